// VolOptSheet: the "Volume/File Options" sheet - where downloaded and captured files are stored
// ("Directories"), which categories files get automatically ("Auto-Categorise"), which index
// categories the volume builds ("Cat Index", "Series Index") and what happens to files of the
// same name ("Files"). Pages read the present records when first shown and write them back on
// OK or Apply; a page never shown writes nothing, Cancel leaves every record as it was. The
// index categories are rebuilt only when an index setting changed, since a rebuild walks every
// file of the volume.
//
// Ownership: built on the caller's stack, run modally. The profile, and the volume when one is
// given (it may be null), must outlive the sheet; `indexRebuilding` is called just before the
// index categories are rebuilt (the index parent's id is still the old one), `treeChanged`
// after. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/download_dirs.h"
#include "core/settings/index_settings.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace quarn {

class NumEdit;

class Profile;
class Volume;

struct VolOptContext {
    Profile* profile = nullptr;
    Volume* volume = nullptr; // null: no volume is open
    // Given the id of the index parent category whose branch is about to be made anew.
    std::function<void(int indexParent)> indexRebuilding;
    std::function<void()> treeChanged;
    // Runs the "Category Aliases" dialog (empty: the button is disabled).
    std::function<void(QWidget* parent)> editAliases;
    // The shared download-folder records were changed (empty: nobody to tell).
    std::function<void()> downloadFoldersChanged;
};

class VolOptPage : public QWidget {
    UiThreadOnly uiThread_;

public:
    explicit VolOptPage(VolOptContext& context)
        : context_(context)
    { }
    virtual void fill() = 0;
    virtual void apply() = 0;
    bool filled() const { return filled_; }
    void ensureFilled();
    bool modified() const { return modified_; }
    void setModified(bool on);
    std::function<void()> onModified;

protected:
    VolOptContext& context_;
    bool filled_ = false;
    bool modified_ = false;
};

class VolOptDownloadDir : public VolOptPage {
public:
    static constexpr int kSourceCombo = 1800;
    // The sort kinds in the order of the page's rows: group name, file type, date, letter, count.
    static constexpr std::array<int, 5> kRowLevels = { DownloadDirs::kSourceLevel, DownloadDirs::kClassLevel,
        DownloadDirs::kDateLevel, DownloadDirs::kLetterLevel, DownloadDirs::kNumberLevel };
    static constexpr const char* kEmptyBase = "/downloads/Web";
    static constexpr int kShownSources = 7;

    using VolOptPage::VolOptPage;
    void fill() override;
    void apply() override;
    void showSource(int source);

    QComboBox* sourceCombo() const { return sources_; }
    QLineEdit* baseEdit() const { return base_; }
    QCheckBox* sortBox(int row) const { return sort_[static_cast<size_t>(row)]; }
    QCheckBox* dirBox(int row) const { return dir_[static_cast<size_t>(row)]; }
    QComboBox* dateCombo() const { return dateFormat_; }
    QLineEdit* suffixEdit() const { return suffix_; }
    NumEdit* limitField() const { return limit_; }
    QLabel* examples() const { return examples_; }
    const DownloadDirs& working(int source) const { return working_[static_cast<size_t>(source)]; }
    bool changed(int source) const { return changed_[static_cast<size_t>(source)]; }

private:
    void rowClicked(int row);
    void enableRows();
    void edited();
    void drawExamples();

    std::array<DownloadDirs, DownloadDirs::kKinds> working_ {};
    std::array<bool, DownloadDirs::kKinds> changed_ {};
    int shown_ = 0;
    bool loading_ = false;
    QComboBox* sources_ = nullptr;
    QLineEdit* base_ = nullptr;
    QPushButton* browse_ = nullptr;
    std::array<QCheckBox*, 5> sort_ {};
    std::array<QCheckBox*, 5> dir_ {};
    QComboBox* dateFormat_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    NumEdit* limit_ = nullptr;
    QLabel* examples_ = nullptr;
};

class VolOptAutoCat : public VolOptPage {
public:
    using VolOptPage::VolOptPage;
    void fill() override;
    void apply() override;
    // The example path with the folders that would become categories marked (rich text).
    static QString PathExample(bool pathOn, int ignore, int levels);

    QCheckBox* pathBox() const { return path_; }
    NumEdit* ignoreField() const { return ignore_; }
    NumEdit* levelsField() const { return levels_; }
    QCheckBox* sequenceBox() const { return sequence_; }
    QCheckBox* aliasBox() const { return alias_; }
    QCheckBox* aliasFileNameBox() const { return aliasFileName_; }
    QCheckBox* aliasDirNameBox() const { return aliasDirName_; }
    QPushButton* aliasButton() const { return aliasButton_; }

private:
    void enable();
    QCheckBox* path_ = nullptr;
    NumEdit* ignore_ = nullptr;
    NumEdit* levels_ = nullptr;
    QCheckBox* sequence_ = nullptr;
    QCheckBox* alias_ = nullptr;
    QCheckBox* aliasFileName_ = nullptr;
    QCheckBox* aliasDirName_ = nullptr;
    QPushButton* aliasButton_ = nullptr;
    QLabel* pathExample_ = nullptr;
    QLabel* sequenceExample_ = nullptr;
    std::array<QLabel*, 2> numberLabels_ {};
};

// "Cat Index" and "Series Index" edit one record; each applies its own fields and rebuilds the
// index categories when (and only when) one of its fields differs from the record.
class VolOptIndex : public VolOptPage {
public:
    struct Row {
        const char* label;
        uint8_t IndexSettings::*flag;
        int32_t IndexSettings::*bin; // null: no bin size
        const char* binLabel;
        const char* hint;
        int maximum;
    };
    static const std::array<Row, 17> kRows;

    using VolOptPage::VolOptPage;
    void fill() override;
    void apply() override;
    QCheckBox* box(int row) const { return boxes_[static_cast<size_t>(row)]; }
    NumEdit* bin(int row) const { return bins_[static_cast<size_t>(row)]; }
    QLabel* binLabel(int row) const { return binLabels_[static_cast<size_t>(row)]; }
    QLabel* hint(int row) const { return hints_[static_cast<size_t>(row)]; }
    // Rebuilds made by this page (for tests).
    int rebuilds() const { return rebuilds_; }

private:
    std::array<QCheckBox*, 17> boxes_ {};
    std::array<NumEdit*, 17> bins_ {};
    std::array<QLabel*, 17> binLabels_ {};
    std::array<QLabel*, 17> hints_ {};
    int rebuilds_ = 0;

    void enableBin(size_t row);
};

class VolOptSeries : public VolOptPage {
public:
    using VolOptPage::VolOptPage;
    void fill() override;
    void apply() override;
    QCheckBox* nameBox() const { return nameOn_; }
    NumEdit* nameMinChars() const { return nameChars_; }
    NumEdit* nameMinFiles() const { return nameFiles_; }
    QCheckBox* titleBox() const { return titleOn_; }
    NumEdit* titleMinChars() const { return titleChars_; }
    NumEdit* titleMinFiles() const { return titleFiles_; }
    int rebuilds() const { return rebuilds_; }

private:
    QCheckBox* nameOn_ = nullptr;
    NumEdit* nameChars_ = nullptr;
    NumEdit* nameFiles_ = nullptr;
    QCheckBox* titleOn_ = nullptr;
    NumEdit* titleChars_ = nullptr;
    NumEdit* titleFiles_ = nullptr;
    int rebuilds_ = 0;
};

class GenOptDirectories : public VolOptPage {
public:
    using VolOptPage::VolOptPage;
    void fill() override;
    void apply() override;
    QRadioButton* clashRadio(int action) const { return clash_[static_cast<size_t>(action)]; }
    QCheckBox* updateThumbnailsBox() const { return update_; }

private:
    std::array<QRadioButton*, 3> clash_ {};
    QCheckBox* update_ = nullptr;
};

class VolOptSheet : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kCaption = "Volume/File Options";
    enum Page { kDirectories, kAutoCategorise, kCatIndex, kSeriesIndex, kFiles, kPageCount };

    // A start page of 1 to 4 is shown first; any other value shows "Directories".
    VolOptSheet(int startPage, VolOptContext context, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    VolOptDownloadDir* directories() const { return directories_; }
    VolOptAutoCat* autoCategorise() const { return autoCat_; }
    VolOptIndex* catIndex() const { return index_; }
    VolOptSeries* seriesIndex() const { return series_; }
    GenOptDirectories* files() const { return files_; }
    QPushButton* applyButton() const;
    QDialogButtonBox* buttons() const { return buttons_; }
    void applyAll();
    void accept() override;

private:
    VolOptContext context_;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    VolOptDownloadDir* directories_ = nullptr;
    VolOptAutoCat* autoCat_ = nullptr;
    VolOptIndex* index_ = nullptr;
    VolOptSeries* series_ = nullptr;
    GenOptDirectories* files_ = nullptr;
};

} // namespace quarn
