// AddFilesToVolumeDlg, "Add Files to Volume": asks how files are to be added (the import method)
// and under which categories (a category tree of the "Subject" branch), or whether automatic
// categorisation chooses them. OK stores the method as the setting "copyFiles" and writes it to
// the profile.
//
// Ownership: Qt parent/child; the chosen ids are owned by the dialog. The volume and the settings
// must outlive it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;

namespace quarn {

class CategoryTree;
class Profile;
class Volume;
struct AppSettings;

class AddFilesToVolumeDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 273;
    static constexpr int kTree = 1224;
    static constexpr int kAutomatic = 1505;
    static constexpr int kMethod = 1504;
    static constexpr int kAutomaticMarker = -2;

    // settings: "copyFiles" (null: 3, link); profile: where OK writes it (null: nowhere).
    AddFilesToVolumeDlg(Volume* volume, AppSettings* settings, Profile* profile, QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    // -2 when automatic categorisation was chosen; otherwise the next chosen category id (restart
    // begins at the first), -1 after the last.
    int GetNextCategory(bool restart);

    CategoryTree* tree() const { return tree_; }
    QCheckBox* automaticCheck() const { return automatic_; }
    QComboBox* methodCombo() const { return method_; }

protected:
    void accept() override;

private:
    AppSettings* settings_;
    Profile* profile_;
    CategoryTree* tree_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QComboBox* method_ = nullptr;
    bool automaticChosen_ = false;
    std::vector<int> chosen_;
    size_t next_ = 0;
};

} // namespace quarn
