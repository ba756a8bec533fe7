// RandomPlayDlg: "Random Play" - the user checks the categories whose files the program's slide
// show plays (optionally with the files of their sub-categories) and starts the show. Opening it
// stops a running show; OK starts the new one and closes the dialog only when it runs, otherwise
// it says why and stays open. The checked categories and the sub-category box are remembered
// while the program runs.
//
// Ownership: a modal dialog on the caller's stack. The volume and the show player must outlive
// it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/show/slide_show.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;

namespace quarn {

class CategoryTree;
class FileItem;
class SlideShowPlayer;
class Volume;

class RandomPlayDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kDialogId = 313;
    static constexpr int kTreeId = 1431;
    static constexpr int kSubCategoriesId = 5209;
    static constexpr const char* kNoKindsText = SlideShow::kNoKindsText;
    static constexpr const char* kNoCategoriesText = "Must select one or more categories.";
    static constexpr const char* kNoFilesText = SlideShow::kNoFilesText;

    // random: the show picks its files at random (else in the volume's order). `tell` shows a
    // message box with an OK button.
    RandomPlayDlg(bool random, Volume* volume, SlideShowPlayer& player,
        std::function<void(const std::string&)> tell, QWidget* parent = nullptr);

    CategoryTree* tree() const { return tree_; }
    QCheckBox* subCategories() const { return subCategories_; }

    // The files of the volume filed under any of the categories (or, with sub-categories, under a
    // category below one of them), in the volume's order.
    static std::vector<FileItem> FilesOf(Volume* volume, const std::vector<int>& categories, bool sub);

    void accept() override;

private:
    bool random_;
    Volume* volume_;
    SlideShowPlayer& player_;
    std::function<void(const std::string&)> tell_;
    CategoryTree* tree_ = nullptr;
    QCheckBox* subCategories_ = nullptr;
};

} // namespace quarn
