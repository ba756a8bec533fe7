// The dialogs of the exchange commands:
//   ThumbnailPageDlg      "Thumbnail page creation": writes a web album of the given files
//   ExportIEFavoritesDlg  "Export Bookmarks To IE Favorites Format": the favourites export
//   ExportNetscapeDlg     "Export Bookmarks To Netscape Format": the bookmark file export
// Each runs its writer on a worker thread when OK is pressed; Cancel stops a running writer.
//
// Ownership: the caller owns the dialog (modal, on the stack); the volume and profile given must
// outlive it. Threads: user-interface thread only (checked: UiThreadOnly, held by each dialog).
#pragma once

#include "catalogue/file_item.h"
#include "catalogue/thumbnail_album.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace quarn {

class Profile;
class Volume;

// Tells the user something in a message box with an OK button.
using MessageSink = std::function<void(const std::string& text)>;

class ThumbnailPageDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kTitle = "Thumbnail page creation";
    static constexpr const char* kOneImageOnly = "Only one image may be selected.";
    // Told once the album is written when pictures of the selection could not be read: "%d" the
    // number left out.
    static constexpr const char* kLeftOutFormat
        = "%d of the selected pictures could not be read and were left out of the album.";
    static std::string LeftOutText(int count);
    // Told at OK when no file was handed over (nothing selected in the list): no album is written.
    static constexpr const char* kNothingSelected
        = "No files are selected: select the pictures for the album in the list, then choose "
          "Thumbnail Page again.";

    // thumbWidth/thumbHeight: the display settings' thumbnail size ("Use display settings").
    ThumbnailPageDlg(Volume* volume, Profile* profile, MessageSink message, int thumbWidth, int thumbHeight,
        QWidget* parent = nullptr);
    ThumbnailPageDlg(Volume* volume, Profile* profile, MessageSink message, int thumbWidth, int thumbHeight,
        const std::vector<FileItem>& files, QWidget* parent = nullptr);

    // What "Use Image"'s "..." opens: the paths of the images the user chose (empty: none).
    // Installed by the options room (its selection dialog); a plain file dialog when none is set.
    using ImagePicker = std::function<std::vector<std::string>(QWidget* parent)>;
    static void SetImagePicker(ImagePicker picker);

    // Disk files, each as a file item on the volume.
    void setFiles(const std::vector<std::string>& paths);
    void addFile(const FileItem& file) { files_.push_back(file); }
    const std::vector<FileItem>& files() const { return files_; }

    // Validates and writes the album; the dialog closes when it is written.
    void OnOK();
    void saveSettings();
    const AlbumResult& result() const { return result_; }

    QLineEdit* directoryEdit() const { return directory_; }
    QLineEdit* titleEdit() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QSpinBox* columnsSpin() const { return columns_; }
    QSpinBox* rowsSpin() const { return rows_; }
    QLineEdit* pageNameEdit() const { return pageName_; }
    QCheckBox* originalSizeCheck() const { return originalSize_; }
    QCheckBox* launchBrowserCheck() const { return launch_; }
    QComboBox* backgroundCombo() const { return background_; }
    QComboBox* textColourCombo() const { return textColour_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void reject() override;

private:
    void build();
    void load();
    void syncEnabled();
    void browseDirectory();
    void browseImage();
    AlbumOptions options() const;

    Volume* volume_;
    Profile* profile_;
    MessageSink message_;
    int displayThumbWidth_;
    int displayThumbHeight_;
    std::vector<FileItem> files_;
    AlbumResult result_;
    std::atomic<bool> stop_ { false };
    bool running_ = false;

    QLineEdit* directory_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* status_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QLineEdit* pageName_ = nullptr;
    QCheckBox* subfolder_ = nullptr;
    QLineEdit* subfolderStart_ = nullptr;
    QSpinBox* imageWidth_ = nullptr;
    QSpinBox* imageHeight_ = nullptr;
    QCheckBox* imageDisplay_ = nullptr;
    QCheckBox* originalSize_ = nullptr;
    QSpinBox* thumbWidth_ = nullptr;
    QSpinBox* thumbHeight_ = nullptr;
    QCheckBox* thumbDisplay_ = nullptr;
    QCheckBox* launch_ = nullptr;
    QComboBox* background_ = nullptr;
    QComboBox* textColour_ = nullptr;
    QCheckBox* useImage_ = nullptr;
    QLineEdit* image_ = nullptr;
    QPushButton* ok_ = nullptr;
};

class ExportIEFavoritesDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 593;
    static constexpr const char* kTitle = "Export Bookmarks To IE Favorites Format";
    static constexpr const char* kBrowseTitle = "IE Favourites Export Directory";
    static constexpr const char* kNoFolder = "Must select a directory to export favorites to.";
    static constexpr const char* kProgressTitle = "Exporting to Internet-Explorer Bookmarks";

    ExportIEFavoritesDlg(Volume* volume, Profile* profile, MessageSink message, QWidget* parent = nullptr);
    // 1: the shortcuts get the bookmarks' pictures beside them.
    void setOption(unsigned char withPictures) { withPictures_ = withPictures != 0; }
    void OnOK();

    QLineEdit* folderEdit() const { return folder_; }
    QRadioButton* mergeButton() const { return merge_; }
    QRadioButton* replaceButton() const { return replace_; }

private:
    Volume* volume_;
    Profile* profile_;
    MessageSink message_;
    bool withPictures_ = false;
    QLineEdit* folder_ = nullptr;
    QRadioButton* merge_ = nullptr;
    QRadioButton* replace_ = nullptr;
};

class ExportNetscapeDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 594;
    static constexpr const char* kTitle = "Export Bookmarks To Netscape Format";
    static constexpr const char* kNoPath = "Must enter a path to write the Bookmarks file to.";
    static constexpr const char* kProgressTitle = "Exporting to Netscape Bookmarks";

    ExportNetscapeDlg(
        Volume* volume, MessageSink message, const std::string& defaultPath, QWidget* parent = nullptr);
    void OnOK();

    QLineEdit* pathEdit() const { return path_; }

private:
    Volume* volume_;
    MessageSink message_;
    QLineEdit* path_ = nullptr;
};

} // namespace quarn
