/*
 * Puts up three dialogs that collect the choices for a thumbnail album, a favourites export and a
 * Netscape bookmark export, and starts the writing from their OK handlers. The album dialog is
 * built, then filled from the profile's settings; at OK its fields are gathered into one options
 * value, a worker writes the files, and the settings are saved after a success. It goes on
 * handling input during the writing and guards itself with running_ and stop_. The two bookmark
 * dialogs leave progress and cancel to RunWithProgress and close once the result has been told.
 */
#include "shell/exchange/exchange_dialogs.h"

#include "catalogue/bookmark_export.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "media/exchange_pictures.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/engine/progress_state.h"
#include "shell/exchange/exchange_commands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace quarn {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ss(const QString& text)
{
    return text.toStdString();
}

// The range has to be set before the value: a new QSpinBox goes from 0 to 99 and would cut 640
// down to 99. A value above maximum is cut too, so a thumbnail side of 2000 starts as 1024. The
// box has no parent until a layout takes it.
QSpinBox* sizeSpin(int value, int maximum)
{
    auto* spin = new QSpinBox;
    spin->setRange(0, maximum);
    spin->setValue(value);
    return spin;
}

// A folder chooser that the user (and a test) can drive: Qt's own dialog, not the platform's.
QString chooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumbnail page creation

ThumbnailPageDlg::ThumbnailPageDlg(
    Volume* volume, Profile* profile, MessageSink message, int thumbWidth, int thumbHeight, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , profile_(profile)
    , message_(std::move(message))
    , displayThumbWidth_(thumbWidth > 0 ? thumbWidth : 100)
    , displayThumbHeight_(thumbHeight > 0 ? thumbHeight : 100)
{
    // build() comes first because load() writes into the widgets it makes. The display sizes are
    // already set by the initialisers, with 100 in place of a side that is 0 or negative, and
    // build() starts the thumbnail boxes from them.
    build();
    load();
}

ThumbnailPageDlg::ThumbnailPageDlg(Volume* volume, Profile* profile, MessageSink message, int thumbWidth,
    int thumbHeight, const std::vector<FileItem>& files, QWidget* parent)
    : ThumbnailPageDlg(volume, profile, std::move(message), thumbWidth, thumbHeight, parent)
{
    files_ = files;
}

// Appends to files_, so files given earlier stay, and a path named twice is in the list twice.
void ThumbnailPageDlg::setFiles(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        files_.emplace_back(volume_, path.c_str());
}

void ThumbnailPageDlg::build()
{
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QFormLayout;
    directory_ = new QLineEdit;
    auto* browse = new QPushButton(QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] { browseDirectory(); });
    auto* directoryRow = new QHBoxLayout;
    directoryRow->addWidget(directory_);
    directoryRow->addWidget(browse);
    top->addRow(QStringLiteral("Output directory"), directoryRow);
    title_ = new QLineEdit;
    top->addRow(QStringLiteral("Main page title"), title_);
    status_ = new QLabel;
    top->addRow(QStringLiteral("Status"), status_);
    layout->addLayout(top);

    auto* pagination = new QGroupBox(QStringLiteral("Pagination"));
    auto* paging = new QGridLayout(pagination);
    columns_ = sizeSpin(4, 1000);
    rows_ = sizeSpin(4, 1000);
    pageName_ = new QLineEdit;
    subfolder_ = new QCheckBox(QStringLiteral("Create subdirectory for each page, start with"));
    subfolderStart_ = new QLineEdit(QStringLiteral("page"));
    paging->addWidget(new QLabel(QStringLiteral("Columns")), 0, 0);
    paging->addWidget(columns_, 0, 1);
    paging->addWidget(new QLabel(QStringLiteral("Rows")), 0, 2);
    paging->addWidget(rows_, 0, 3);
    paging->addWidget(new QLabel(QStringLiteral("Name")), 1, 0);
    paging->addWidget(pageName_, 1, 1, 1, 3);
    paging->addWidget(subfolder_, 2, 0, 1, 3);
    paging->addWidget(subfolderStart_, 2, 3);
    layout->addWidget(pagination);

    auto* images = new QGroupBox(QStringLiteral("Images"));
    auto* imageGrid = new QGridLayout(images);
    imageWidth_ = sizeSpin(640, 8192);
    imageHeight_ = sizeSpin(480, 8192);
    imageDisplay_ = new QCheckBox(QStringLiteral("Use display settings"));
    originalSize_ = new QCheckBox(QStringLiteral("Original size"));
    originalSize_->setChecked(true);
    imageGrid->addWidget(new QLabel(QStringLiteral("Width")), 0, 0);
    imageGrid->addWidget(imageWidth_, 0, 1);
    imageGrid->addWidget(new QLabel(QStringLiteral("Height")), 0, 2);
    imageGrid->addWidget(imageHeight_, 0, 3);
    imageGrid->addWidget(imageDisplay_, 1, 0, 1, 2);
    imageGrid->addWidget(originalSize_, 1, 2, 1, 2);
    layout->addWidget(images);

    auto* thumbnails = new QGroupBox(QStringLiteral("Thumbnails"));
    auto* thumbGrid = new QGridLayout(thumbnails);
    thumbWidth_ = sizeSpin(displayThumbWidth_, 1024);
    thumbHeight_ = sizeSpin(displayThumbHeight_, 1024);
    thumbDisplay_ = new QCheckBox(QStringLiteral("Use display settings"));
    thumbGrid->addWidget(new QLabel(QStringLiteral("Width")), 0, 0);
    thumbGrid->addWidget(thumbWidth_, 0, 1);
    thumbGrid->addWidget(new QLabel(QStringLiteral("Height")), 0, 2);
    thumbGrid->addWidget(thumbHeight_, 0, 3);
    thumbGrid->addWidget(thumbDisplay_, 1, 0, 1, 4);
    layout->addWidget(thumbnails);

    auto* filesBox = new QGroupBox(QStringLiteral("Files"));
    auto* filesLayout = new QVBoxLayout(filesBox);
    launch_ = new QCheckBox(QStringLiteral("Launch browser upon completion"));
    filesLayout->addWidget(launch_);
    layout->addWidget(filesBox);

    auto* colours = new QGroupBox(QStringLiteral("Colours"));
    auto* colourGrid = new QGridLayout(colours);
    background_ = new QComboBox;
    textColour_ = new QComboBox;
    for (const std::string& name : AlbumSettings::colourNames()) {
        background_->addItem(qs(name));
        textColour_->addItem(qs(name));
    }
    // Being editable, the boxes accept a typed colour, and load() can show a saved one that is not
    // among the listed names.
    background_->setEditable(true);
    textColour_->setEditable(true);
    useImage_ = new QCheckBox(QStringLiteral("Use Image"));
    image_ = new QLineEdit;
    auto* browseImage = new QPushButton(QStringLiteral("..."));
    browseImage->setObjectName(QStringLiteral("ImageBrowse"));
    // The local button hides the method of the same name, hence the call through this.
    connect(browseImage, &QPushButton::clicked, this, [this] { this->browseImage(); });
    colourGrid->addWidget(new QLabel(QStringLiteral("Background")), 0, 0);
    colourGrid->addWidget(background_, 0, 1);
    colourGrid->addWidget(new QLabel(QStringLiteral("Text")), 0, 2);
    colourGrid->addWidget(textColour_, 0, 3);
    colourGrid->addWidget(useImage_, 1, 0);
    colourGrid->addWidget(image_, 1, 1, 1, 2);
    colourGrid->addWidget(browseImage, 1, 3);
    layout->addWidget(colours);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    layout->addWidget(buttons);

    // Connected last, when the widgets exist: syncEnabled() reads and sets several of them, so a
    // toggle during the building would reach pointers not yet set. The tick given to originalSize_
    // above therefore starts no update.
    for (QCheckBox* check : { originalSize_, thumbDisplay_, imageDisplay_, useImage_ })
        connect(check, &QCheckBox::toggled, this, [this] { syncEnabled(); });
}

// Without a profile the values of a fresh AlbumSettings are shown. Only part of the dialog comes
// from the settings: the image and thumbnail sizes, the subdirectory choice and the browser launch
// start as build() left them.
void ThumbnailPageDlg::load()
{
    AlbumSettings settings;
    if (profile_ != nullptr)
        settings.load(*profile_);
    if (settings.directory.empty())
        settings.directory = std::filesystem::current_path().string();
    directory_->setText(qs(settings.directory));
    title_->setText(qs(settings.title));
    rows_->setValue(settings.rows);
    columns_->setValue(settings.cols);
    pageName_->setText(qs(settings.pageName.empty() ? std::string("page") : settings.pageName));
    background_->setCurrentText(qs(settings.background));
    textColour_->setCurrentText(qs(settings.textColour));
    // kDefault is the stored mark for "no image". options() writes it back when the box is off or
    // the field is empty, so that choice comes through a save and a load unchanged.
    const bool withImage
        = settings.backgroundImage != AlbumSettings::kDefault && !settings.backgroundImage.empty();
    useImage_->setChecked(withImage);
    image_->setText(withImage ? qs(settings.backgroundImage) : QString());
    // Needed although the boxes are connected: toggled is sent only when a state changes, so a box
    // that load() leaves as it was would start no update.
    syncEnabled();
}

void ThumbnailPageDlg::syncEnabled()
{
    // The entered image size counts only when neither box replaces it. With "Original size" ticked
    // the two fields are off, whatever "Use display settings" says.
    const bool fixedImage = !originalSize_->isChecked() && !imageDisplay_->isChecked();
    imageWidth_->setEnabled(fixedImage);
    imageHeight_->setEnabled(fixedImage);
    thumbWidth_->setEnabled(!thumbDisplay_->isChecked());
    thumbHeight_->setEnabled(!thumbDisplay_->isChecked());
    // The button beside the field stays on, since browseImage() ticks the box itself once an image
    // is chosen.
    image_->setEnabled(useImage_->isChecked());
}

void ThumbnailPageDlg::browseDirectory()
{
    const QString folder = chooseFolder(this, QStringLiteral("Output directory"), directory_->text());
    if (!folder.isEmpty())
        directory_->setText(folder);
}

namespace {

// One picker shared by all album dialogs, made on first use. While it is empty, browseImage()
// opens Qt's file dialog.
ThumbnailPageDlg::ImagePicker& imagePicker()
{
    static ThumbnailPageDlg::ImagePicker picker;
    return picker;
}

} // namespace

void ThumbnailPageDlg::SetImagePicker(ImagePicker picker)
{
    imagePicker() = std::move(picker);
}

void ThumbnailPageDlg::browseImage()
{
    QStringList chosen;
    if (imagePicker()) {
        for (const std::string& path : imagePicker()(this))
            chosen.push_back(qs(path));
    } else {
        QFileDialog dialog(this, QStringLiteral("Background image"), image_->text());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        if (dialog.exec() != QDialog::Accepted)
            return;
        chosen = dialog.selectedFiles();
    }
    if (chosen.size() > 1) {
        if (message_)
            message_(kOneImageOnly);
        return;
    }
    if (!chosen.isEmpty()) {
        image_->setText(chosen.front());
        useImage_->setChecked(true);
    }
}

// Gathers the fields into one value. A successful run calls it twice: before the writing, for the
// album, and after it, in saveSettings(). A cleared page name becomes "page", as in load().
AlbumOptions ThumbnailPageDlg::options() const
{
    AlbumOptions options;
    AlbumSettings& s = options.settings;
    s.directory = ss(directory_->text());
    s.title = ss(title_->text());
    s.rows = rows_->value();
    // The box allows 0 columns, which becomes 1 here. The rows above are passed on as entered, 0
    // included.
    s.cols = std::max(1, columns_->value());
    s.pageName = ss(pageName_->text());
    if (s.pageName.empty())
        s.pageName = "page";
    s.background = ss(background_->currentText());
    s.textColour = ss(textColour_->currentText());
    s.backgroundImage = useImage_->isChecked() && !image_->text().isEmpty()
        ? ss(image_->text())
        : std::string(AlbumSettings::kDefault);
    options.originalSize = originalSize_->isChecked();
    // "Original size" wins when both boxes are ticked; the width and height are then still filled
    // in from the number boxes. With the display choice alone, a screen of 1920 by 1080 gives
    // those two numbers, and with no screen 640 by 480 stands in.
    if (imageDisplay_->isChecked() && !options.originalSize) {
        const QScreen* screen = this->screen();
        const QSize size = screen != nullptr ? screen->size() : QSize(640, 480);
        options.imageWidth = size.width();
        options.imageHeight = size.height();
    } else {
        options.imageWidth = std::max(1, imageWidth_->value());
        options.imageHeight = std::max(1, imageHeight_->value());
    }
    options.thumbWidth = thumbDisplay_->isChecked() ? displayThumbWidth_ : std::max(1, thumbWidth_->value());
    options.thumbHeight
        = thumbDisplay_->isChecked() ? displayThumbHeight_ : std::max(1, thumbHeight_->value());
    options.subfolderPerPage = subfolder_->isChecked();
    options.subfolderStart = ss(subfolderStart_->text());
    return options;
}

void ThumbnailPageDlg::OnOK()
{
    // The nested event loop below keeps this dialog handling input while the album is written, so
    // OnOK() could be entered again; running_ keeps a second writer from starting on the same
    // files_.
    if (running_)
        return;
    // An album of no pictures would be a page with an empty table, written as if it were done.
    if (files_.empty()) {
        status_->setText(QString::fromLatin1(kNothingSelected));
        if (message_)
            message_(kNothingSelected);
        return;
    }
    // Taken before the worker starts, so the worker reads no widget and later edits of the fields
    // do not reach the album being written.
    const AlbumOptions chosen = options();
    running_ = true;
    // Cleared for each run; otherwise the Cancel of an earlier run would stop this one at its
    // first status text.
    stop_ = false;
    ok_->setEnabled(false);
    AlbumResult result;
    // The status texts come from the worker; the label takes them on this thread.
    QPointer<QLabel> status(status_);
    // files_ and result are used by reference on the worker. This call returns only when the
    // worker has ended, so result may be read below without a lock.
    RunOnWorkerWhileHandlingEvents([&] {
        AlbumPictureMaker pictures;
        result = ThumbnailAlbum::write(files_, chosen, pictures, [&](const std::string& text) {
            // The text is turned into a QString on the worker, because the reference is good only
            // during this call while the label is set later, on the dialog's thread.
            QMetaObject::invokeMethod(
                this,
                [status, shown = qs(text)] {
                    AssertOnUiThread();
                    if (status)
                        status->setText(shown);
                },
                Qt::QueuedConnection);
            // A Cancel takes effect at the writer's next status text: false tells it to stop.
            return !stop_.load();
        });
    });
    // Status texts still queued for this dialog are delivered now. Left in the queue, a late one
    // would overwrite the error or the final texts set below.
    QCoreApplication::sendPostedEvents(this);
    running_ = false;
    ok_->setEnabled(true);
    result_ = result;
    DebugPrintf("ThumbnailPageDlg: %d pages, %d pictures, %d left out%s\n", result.pages, result.pictures,
        result.skipped, result.cancelled ? ", cancelled" : "");
    if (result.cancelled) {
        QDialog::reject();
        return;
    }
    // The dialog stays open with OK enabled again, so the user can change the choice and retry;
    // the settings are not saved.
    if (!result.written) {
        status_->setText(qs(result.error));
        if (message_)
            message_(result.error);
        return;
    }
    saveSettings();
    // The album stands without them, but the user learns which part of the choice is missing.
    if (result.skipped > 0 && message_)
        message_(LeftOutText(result.skipped));
    if (launch_->isChecked() && !result.firstPage.empty()) {
        status_->setText(QStringLiteral("Launching browser"));
        QDesktopServices::openUrl(QUrl::fromLocalFile(qs(result.firstPage)));
    }
    status_->setText(QStringLiteral("Finished"));
    accept();
}

// kLeftOutFormat has to take exactly one int. The buffer holds 159 characters and the end mark; a
// longer text is cut short by snprintf.
std::string ThumbnailPageDlg::LeftOutText(int count)
{
    char text[160];
    std::snprintf(text, sizeof text, kLeftOutFormat, count);
    return text;
}

// QDialog sends Escape and the closing of the window here as well, so both follow the same rule as
// the Cancel button.
void ThumbnailPageDlg::reject()
{
    // While the album is written, Cancel stops it; the dialog closes when the writer has.
    if (running_) {
        stop_ = true;
        return;
    }
    QDialog::reject();
}

void ThumbnailPageDlg::saveSettings()
{
    if (profile_ == nullptr)
        return;
    // The fields are read anew, so what is saved is what they show once the writing has ended.
    AlbumOptions chosen = options();
    if (!chosen.settings.save(*profile_))
        DebugPrintf("ThumbnailPageDlg: the settings could not be saved\n");
}

// ---------------------------------------------------------------------------------------------
// Favourites export

ExportIEFavoritesDlg::ExportIEFavoritesDlg(
    Volume* volume, Profile* profile, MessageSink message, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , profile_(profile)
    , message_(std::move(message))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setObjectName(QStringLiteral("dialog%1").arg(kTemplate));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    folder_ = new QLineEdit(profile_ != nullptr ? qs(favouritesFolder(*profile_)) : QString());
    folder_->setObjectName(QStringLiteral("control2100"));
    auto* browse = new QPushButton(QStringLiteral("Browse"));
    browse->setObjectName(QStringLiteral("control2101"));
    row->addWidget(folder_);
    row->addWidget(browse);
    layout->addLayout(row);
    merge_ = new QRadioButton(QStringLiteral("Merge With Existing Favorites"));
    merge_->setObjectName(QStringLiteral("control2104"));
    replace_ = new QRadioButton(QStringLiteral("Replace Existing Favorites (existing directory is renamed)"));
    replace_->setObjectName(QStringLiteral("control2105"));
    // The two buttons share a parent, so Qt keeps just one of them on; OnOK() therefore needs to
    // ask merge_ alone.
    replace_->setChecked(true);
    layout->addWidget(merge_);
    layout->addWidget(replace_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    // Goes straight to QDialog::reject(): unlike the album dialog, this one has no stop flag to
    // set, since the progress window has its own Cancel.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = chooseFolder(this, QString::fromLatin1(kBrowseTitle), folder_->text());
        if (!folder.isEmpty())
            folder_->setText(folder);
    });
}

// Checks the folder and the volume, exports under a progress window and closes. An export that
// fails or is cancelled also ends in accept(), so the text from bookmarkExportMessage() is what
// tells the user how it went.
void ExportIEFavoritesDlg::OnOK()
{
    const std::string folder = ss(folder_->text().trimmed());
    if (folder.empty()) {
        if (message_)
            message_(kNoFolder);
        return;
    }
    if (volume_ == nullptr) {
        reject();
        return;
    }
    FavouritesExportOptions options;
    options.merge = merge_->isChecked();
    options.withPictures = withPictures_;
    options.thumbnailWriter = writeBookmarkThumbnail;
    // The picture folder is worked out here, before the worker starts; without pictures it stays
    // empty.
    const std::string pictureFolder = withPictures_
        ? siblingThumbnailFolder(Registry::forRoot(RegistryRoot::LocalMachine))
        : std::string();
    BookmarkExportResult result;
    RunWithProgress(kProgressTitle, [&](ProgressState& state) {
        result = exportFavourites(
            *volume_, folder, pictureFolder, options, [&](const std::string& name, int done, int total) {
                state.SetRange(std::max(total, 1));
                state.SetPos(done);
                return state.SetText(name.c_str());
            });
    });
    const std::string text = bookmarkExportMessage(result);
    if (!text.empty() && message_)
        message_(text);
    accept();
}

// ---------------------------------------------------------------------------------------------
// Netscape bookmark file export

ExportNetscapeDlg::ExportNetscapeDlg(
    Volume* volume, MessageSink message, const std::string& defaultPath, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , message_(std::move(message))
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setObjectName(QStringLiteral("dialog%1").arg(kTemplate));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit(qs(defaultPath));
    path_->setObjectName(QStringLiteral("control2106"));
    auto* browse = new QPushButton(QStringLiteral("Browse"));
    browse->setObjectName(QStringLiteral("control2107"));
    row->addWidget(path_);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder
            = chooseFolder(this, QString::fromLatin1(ExportIEFavoritesDlg::kBrowseTitle), path_->text());
        if (!folder.isEmpty())
            path_->setText(folder);
    });
}

// Follows the same steps as the favourites export: a blank path keeps the dialog open, a missing
// volume closes it as rejected, and after the export it closes as accepted whatever the result.
void ExportNetscapeDlg::OnOK()
{
    const std::string path = ss(path_->text().trimmed());
    if (path.empty()) {
        if (message_)
            message_(kNoPath);
        return;
    }
    if (volume_ == nullptr) {
        reject();
        return;
    }
    BookmarkExportResult result;
    RunWithProgress(kProgressTitle, [&](ProgressState& state) {
        result = exportNetscapeBookmarks(*volume_, path, [&](const std::string& name, int done, int total) {
            state.SetRange(std::max(total, 1));
            state.SetPos(done);
            // The answer goes back to the export, which gets false at its next report after a
            // cancel.
            return state.SetText(name.c_str());
        });
    });
    const std::string text = bookmarkExportMessage(result);
    if (!text.empty() && message_)
        message_(text);
    accept();
}

} // namespace quarn
