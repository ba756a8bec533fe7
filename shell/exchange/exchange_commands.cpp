/*
 * Takes the command ids of the exchange with other programs and carries them out on the open
 * volume. run() passes an id through enabled() and handles(), then calls its method, which asks
 * for input in a dialog or reads the screen or the clipboard. Lengthy work goes through
 * RunWithProgress, a progress state around RunOnWorkerWhileHandlingEvents; that function holds the
 * caller in a nested event loop until the worker has ended, so the lambdas may capture locals by
 * reference. The functions in env_ supply the volume, the file view, the messages and the change
 * notice, and are asked again at each use.
 */
#include "shell/exchange/exchange_commands.h"

#include "catalogue/bookmark_export.h"
#include "catalogue/capture_store.h"
#include "catalogue/file_list_export.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/threads/task_workers.h"
#include "media/exchange_pictures.h"
#include "media/playback/media_play_object.h"
#include "media/readers/dib_image.h"
#include "media/settings/bookmark_settings.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "resources/resource_ids.h"
#include "shell/engine/progress_state.h"
#include "shell/exchange/exchange_dialogs.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/thumbnails/screen_picture.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include <memory>

namespace quarn {

namespace {

// List modes of the file view whose lists the exports take.
constexpr int kFolderListMode = 1;
constexpr int kVolumeListMode = 2;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The settings are copied into a plain value on the calling thread, so that a worker can be given
// the copy and need not touch the settings record.
CaptureOptions captureOptions()
{
    const BookmarkSettings& settings = BookmarkSettings::Get();
    CaptureOptions options;
    options.storeThumb = settings.storeThumb;
    options.storeImage = settings.storeImage;
    options.imageQuality = settings.imageQuality;
    return options;
}

// The web address a clipboard or drop carries: the first address of a URL list, the address line
// of a Mozilla URL, else the text itself. Only http and https addresses and addresses without a
// scheme (a host and a path) are taken; name receives a title when the data carries one.
std::string webAddressOf(const QMimeData* data, std::string* name)
{
    if (data == nullptr)
        return {};
    QString address;
    if (data->hasFormat(QStringLiteral("text/x-moz-url"))) {
        const QByteArray raw = data->data(QStringLiteral("text/x-moz-url"));
        // The data is read as UTF-16, two bytes to a unit, so the byte count is halved: 48 bytes
        // give 24 units, and an odd last byte is left out.
        const QString text
            = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
        const QStringList lines = text.split(QLatin1Char('\n'));
        address = lines.value(0).trimmed();
        if (name != nullptr && lines.size() > 1)
            *name = lines.value(1).trimmed().toStdString();
    }
    // The later forms are tried only while address is still empty, so the Mozilla form, which can
    // carry a title, wins over the URL list, and the list wins over plain text. Local files in the
    // list are passed over.
    if (address.isEmpty() && data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (!url.isLocalFile()) {
                address = url.toString();
                break;
            }
    }
    if (address.isEmpty() && data->hasText())
        address = data->text().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    // A space marks the text as prose: "see host.domain" ends here, while "host.domain/path" goes
    // on to the scheme test.
    if (address.isEmpty() || address.contains(QLatin1Char(' ')))
        return {};
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return address.toStdString();
    // "host.domain/path" without a scheme; anything else (file:, javascript: and the like) is no
    // web page.
    if (!address.contains(QLatin1Char(':')) && address.contains(QLatin1Char('.')))
        return address.toStdString();
    return {};
}

} // namespace

void RunOnWorkerWhileHandlingEvents(const std::function<void()>& work)
{
    QEventLoop loop;
    bool ended = false;
    // Told when the job is let go, whether it ran or was dropped unrun by a shutdown: the last
    // copy of the job posts the end to this thread.
    std::shared_ptr<void> endTold(nullptr, [&loop, &ended](void*) {
        // The call is queued, not made directly, because the last copy of the job may be let go on
        // a worker thread. If it is posted before loop.exec() starts, it waits in this thread's
        // event queue and is delivered once the loop runs, so the end cannot be missed.
        QMetaObject::invokeMethod(
            &loop,
            [&loop, &ended] {
                AssertOnUiThread();
                ended = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    TaskGroup group;
    // Only the job holds endTold from here on.
    if (!TaskWorkers::Shared().Post(group, [&work, told = std::move(endTold)](const TaskStop&) {
            (void)told;
            work();
        })) {
        // Post() answered false, so no worker takes the job. The work is done on this thread
        // instead, which handles no events until it returns.
        work();
        return;
    }
    if (!ended)
        loop.exec();
    // The end is posted while the job is being let go, which can be a moment before the workers
    // have finished with it. Waiting for the group keeps loop, ended and the caller's work alive
    // until then.
    group.Wait();
}

void RunWithProgress(const char* title, const std::function<void(ProgressState& state)>& work)
{
    ProgressState state(title);
    // Start() comes before the job is handed over and Stop() after the worker has ended, so the
    // setters that work calls there meet a state that is started and not yet stopped.
    state.Start();
    RunOnWorkerWhileHandlingEvents([&] { work(state); });
    state.Stop();
}

ExchangeCommands::ExchangeCommands(ExchangeEnvironment environment)
    : env_(std::move(environment))
{ }

// This list has to agree with the switch in run(). An id added only there is never reached,
// because enabled() turns down whatever this function does not know.
bool ExchangeCommands::handles(int id)
{
    switch (id) {
    case res::kExportFilesXml:
    case res::kExportFilesCsv:
    case res::kExportFilesText:
    case res::kThumbnailPage:
    case res::kImportNetscapeBookmarks:
    case res::kImportExplorerFavorites:
    case res::kExportNetscapeBookmarks:
    case res::kExportExplorerFavorites:
    case res::kExportTrellisMarks:
    case res::kCaptureScreenDump:
    case res::kBookmarkFromClipboard:
        return true;
    default:
        return false;
    }
}

bool ExchangeCommands::enabled(int id) const
{
    if (!handles(id) || volume() == nullptr)
        return false;
    switch (id) {
    case res::kExportFilesXml:
    case res::kExportFilesCsv:
    case res::kExportFilesText: {
        // Not for the news and web lists.
        ThumbnailView* view = env_.fileView ? env_.fileView() : nullptr;
        return view != nullptr
            && (view->GetListMode() == kFolderListMode || view->GetListMode() == kVolumeListMode);
    }
    case res::kExportTrellisMarks:
        return env_.profile != nullptr && hasFavouritesFolder(*env_.profile);
    default:
        return true;
    }
}

bool ExchangeCommands::run(int id)
{
    // The check is made again here, so a command that arrives by another way than an enabled menu
    // entry is still refused. The two imports rely on it: they dereference the volume without a
    // test of their own.
    if (!enabled(id))
        return false;
    switch (id) {
    case res::kExportFilesXml:
        return SaveFileListing(FileListExport::kXml);
    case res::kExportFilesCsv:
        return SaveFileListing(FileListExport::kCommaSeparated);
    case res::kExportFilesText:
        return SaveFileListing(FileListExport::kTabSeparated);
    case res::kThumbnailPage:
        return ThumbnailPage();
    case res::kImportNetscapeBookmarks:
        return ImportNetscapeBookmarks();
    case res::kImportExplorerFavorites:
        return ImportFavorites();
    case res::kExportNetscapeBookmarks:
        return ExportNetscapeBookmarks();
    case res::kExportExplorerFavorites:
        return ExportFavorites(0);
    case res::kExportTrellisMarks:
        return ExportFavorites(1);
    case res::kCaptureScreenDump:
        return CaptureScreenDump();
    case res::kBookmarkFromClipboard:
        return BookmarkFromClipboard();
    default:
        return false;
    }
}

// The volume is asked for at each call and not kept, so a change of volume between two commands is
// noticed. Null when there is no function or the function answers null.
Volume* ExchangeCommands::volume() const
{
    return env_.volume ? env_.volume() : nullptr;
}

void ExchangeCommands::tell(const std::string& text) const
{
    if (env_.message)
        env_.message(text);
}

// Collects the files into a vector of its own, which later changes of the view do not reach. No
// view, no active list or no volume gives an empty vector.
std::vector<FileItem> ExchangeCommands::listedFiles(bool selectedOnly) const
{
    std::vector<FileItem> files;
    ThumbnailView* view = env_.fileView ? env_.fileView() : nullptr;
    ThumbnailListCtrl* list = view != nullptr ? view->activeList() : nullptr;
    Volume* target = volume();
    if (list == nullptr || target == nullptr)
        return files;
    // An entry comes in two forms. One without a path already has its file item, which is copied;
    // one with a path gets a new item made from that path and the volume. A null entry is skipped,
    // so the result can be shorter than the list.
    auto take = [&](const ThumbnailListEntry* entry) {
        if (entry == nullptr)
            return;
        if (entry->path.empty())
            files.push_back(entry->file());
        else
            files.emplace_back(target, entry->path.c_str());
    };
    if (selectedOnly) {
        // "Select all files" selects every page of the list, not only the one in view.
        for (int entry : list->selectedEntries())
            take(list->entryAt(entry));
        return files;
    }
    for (int i = 0; i < list->entryCount(); ++i)
        take(list->entryAt(i));
    return files;
}

// Asks for a path, collects the listed files on this thread and has the worker write them. False
// can mean that the file dialog was closed, that the progress window was cancelled or that the
// writing failed, and only the last of these is told to the user.
bool ExchangeCommands::SaveFileListing(int format)
{
    QString proposed;
    QFileDialog dialog(env_.parent, QString::fromLatin1(kSaveListingTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    switch (format) {
    case FileListExport::kXml:
        proposed = QStringLiteral("QuarnFileList.xml");
        dialog.setNameFilter(QStringLiteral("XML files (*.xml)"));
        dialog.setDefaultSuffix(QStringLiteral("xml"));
        break;
    case FileListExport::kCommaSeparated:
        proposed = QStringLiteral("QuarnFileList.csv");
        dialog.setNameFilter(QStringLiteral("CSV files (*.csv)"));
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        break;
    // Takes tab-separated text and any other number as well; the number itself is still handed
    // unchanged to setFormat() below.
    default:
        proposed = QStringLiteral("QuarnFileList.txt");
        dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    }
    // The directory is set first because the proposed name has no path and so is offered in the
    // folder the dialog stands in.
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::string path = dialog.selectedFiles().front().toStdString();

    FileListExport list(path);
    list.setFormat(format);
    // Sounds and movies are opened (not played) for their lengths, on the export's thread.
    list.setLengthProbe([](FileItem& file) { return MediaPlayObject::ProbeSeconds(file); });
    // listedFiles() reads the view, so it is called here, before the worker starts; the worker
    // works from what addFile() has taken in.
    for (const FileItem& file : listedFiles(false))
        list.addFile(file);
    bool written = false;
    RunWithProgress(kSaveListingTitle, [&](ProgressState& state) {
        state.SetRange(std::max<int>(static_cast<int>(list.files().size()), 1));
        // SetPos() answers false after a cancel, and passing that answer on is how the export
        // learns of it.
        list.setProgress([&](int done, int) { return state.SetPos(done); });
        written = list.write();
    });
    DebugPrintf("SaveFileListing: %zu files to %s: %s\n", list.files().size(), path.c_str(),
        written ? "written" : list.error().c_str());
    if (!written && !list.cancelled())
        tell("Could not write \"" + path + "\": " + list.error());
    return written;
}

bool ExchangeCommands::ThumbnailPage()
{
    int thumbWidth = Volume::kDefaultThumbnailSide, thumbHeight = Volume::kDefaultThumbnailSide;
    if (Volume* target = volume())
        target->options().thumbnailSize(&thumbWidth, &thumbHeight);
    ThumbnailPageDlg dialog(volume(), env_.profile, env_.message, thumbWidth, thumbHeight, env_.parent);
    for (const FileItem& file : listedFiles(true))
        dialog.addFile(file);
    return dialog.exec() == QDialog::Accepted;
}

bool ExchangeCommands::ImportNetscapeBookmarks()
{
    const std::string proposed
        = findNetscapeBookmarkFile(Registry::forRoot(RegistryRoot::LocalMachine), false);
    QFileDialog dialog(env_.parent, QString::fromLatin1(kImportNetscapeTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(QStringLiteral("Bookmark Files (*.htm *.html)"));
    if (!proposed.empty())
        dialog.selectFile(qs(proposed));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::string path = dialog.selectedFiles().front().toStdString();
    if (path.empty())
        return false;
    DebugPrintf("Selected bookmark file = '%s'\n", path.c_str());
    Volume* target = volume();
    ImportReport report;
    RunWithProgress(kImportNetscapeTitle, [&](ProgressState& state) {
        report = CaptureStore::importNetscapeBookmarks(
            path.c_str(), *target, [&](const std::string& name, int done, int total) {
                // The total arrives only with the reports, so the range is set at each of them; a
                // total of 0 becomes 1.
                state.SetRange(std::max(total, 1));
                state.SetPos(done);
                return state.SetText(name.c_str());
            });
    });
    // Called whatever the report says, because an import that was cancelled or failed midway may
    // already have added bookmarks.
    if (env_.catalogueChanged)
        env_.catalogueChanged();
    if (!report.opened)
        tell(report.error);
    return report.opened && !report.cancelled;
}

bool ExchangeCommands::ImportFavorites()
{
    const QString start = env_.profile != nullptr ? qs(favouritesFolder(*env_.profile)) : QString();
    QFileDialog dialog(env_.parent, QString::fromLatin1(kFavoritesFolderTitle), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::string folder = dialog.selectedFiles().front().toStdString();
    Volume* target = volume();
    ImportReport report;
    RunWithProgress(kImportFavoritesTitle, [&](ProgressState& state) {
        report = CaptureStore::importFavorites(
            folder.c_str(), *target, [&](const std::string& name, int done, int) {
                state.SetPos(done);
                return state.SetText(name.c_str());
            });
    });
    if (env_.catalogueChanged)
        env_.catalogueChanged();
    if (!report.opened)
        tell(report.error);
    return report.opened && !report.cancelled;
}

// The dialog exports and reports by itself. True means that it was closed through OK, which also
// happens after an export that failed or was cancelled.
bool ExchangeCommands::ExportFavorites(int withPictures)
{
    ExportIEFavoritesDlg dialog(volume(), env_.profile, env_.message, env_.parent);
    dialog.setOption(static_cast<unsigned char>(withPictures));
    return dialog.exec() == QDialog::Accepted;
}

// The path found here only fills the dialog's field. The result has the same meaning as in
// ExportFavorites().
bool ExchangeCommands::ExportNetscapeBookmarks()
{
    const std::string proposed
        = findNetscapeBookmarkFile(Registry::forRoot(RegistryRoot::LocalMachine), false);
    ExportNetscapeDlg dialog(volume(), env_.message, proposed, env_.parent);
    return dialog.exec() == QDialog::Accepted;
}

bool ExchangeCommands::CaptureScreenDump()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The screen is grabbed before the progress window opens, so that window is not in the
    // picture. With no primary screen the image is null and the message below follows.
    const QImage grabbed = screen != nullptr ? screen->grabWindow(0).toImage() : QImage();
    std::unique_ptr<DibImage> picture = grabbed.isNull() ? nullptr : pictureFromBitmap(grabbed);
    Volume* target = volume();
    if (picture == nullptr || target == nullptr) {
        tell(kNoScreenPicture);
        return false;
    }
    const std::string title = "Screen " + (screen != nullptr ? screen->name().toStdString() : std::string());
    CapturedPicture captured(std::move(picture));
    // Taken here: the settings record belongs to this thread, the store runs on a worker.
    const CaptureOptions options = captureOptions();
    FileItem entry;
    RunWithProgress("Adding snapshot", [&](ProgressState&) {
        entry = CaptureStore::addScreenDump(*target, title.c_str(), captured, options);
    });
    if (!entry.hasRecord()) {
        tell(kNoScreenPicture);
        return false;
    }
    if (env_.catalogueChanged)
        env_.catalogueChanged();
    tell("Adding snapshot \"" + title + "\"\n\rto Screendumps category in volume.");
    return true;
}

bool ExchangeCommands::CaptureScreenArea(uint32_t window, const QRect& area, const std::string& title)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage grabbed;
    // The window is tried first. The rectangle serves when the id is 0 or the grab gave nothing,
    // and only if both its sides are positive: window 0 with an area of 300 by 200 grabs that
    // area, with 300 by 0 nothing is grabbed and the user is told so.
    if (screen != nullptr && window != 0)
        grabbed = screen->grabWindow(static_cast<WId>(window)).toImage();
    if (screen != nullptr && grabbed.isNull() && area.width() > 0 && area.height() > 0)
        grabbed = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    std::unique_ptr<DibImage> picture = grabbed.isNull() ? nullptr : pictureFromBitmap(grabbed);
    Volume* target = volume();
    if (picture == nullptr || target == nullptr) {
        tell(kNoScreenPicture);
        return false;
    }
    CapturedPicture captured(std::move(picture));
    // Taken here: the settings record belongs to this thread, the store runs on a worker.
    const CaptureOptions options = captureOptions();
    FileItem entry;
    RunWithProgress("Adding snapshot", [&](ProgressState&) {
        entry = CaptureStore::addScreenDump(*target, title.c_str(), captured, options);
    });
    if (!entry.hasRecord()) {
        tell(kNoScreenPicture);
        return false;
    }
    if (env_.catalogueChanged)
        env_.catalogueChanged();
    tell("Adding snapshot \"" + title + "\"\n\rto Screendumps category in volume.");
    return true;
}

bool ExchangeCommands::BookmarkFromClipboard()
{
    std::string name;
    const std::string address = webAddressOf(QGuiApplication::clipboard()->mimeData(), &name);
    if (address.empty()) {
        tell(kNoClipboardAddress);
        return false;
    }
    // A browser's page title names the bookmark; a bare address names itself, so that the
    // bookmark has a name to be exported under.
    return AddBookmark(address, name.empty() ? address : name);
}

bool ExchangeCommands::StoreBookmark(const std::string& address, const std::string& name, bool* added)
{
    Volume* target = volume();
    bool isNew = false;
    // Cleared first, so that the caller finds false there after each early return too.
    if (added != nullptr)
        *added = false;
    if (target == nullptr || address.empty())
        return false;
    CaptureStore::addItem(
        *target, name.empty() ? nullptr : name.c_str(), address, nullptr, captureOptions(), &isNew);
    // Success is read from two signs. A new bookmark sets isNew; one that was there before does
    // not, but is then found by its address. With neither sign nothing counts as stored, and the
    // method fails before the views are told of a change.
    if (!isNew && CaptureStore::findBookmark(*target, address) == CaptureStore::kNoBookmark)
        return false;
    if (added != nullptr)
        *added = isNew;
    if (env_.catalogueChanged)
        env_.catalogueChanged();
    return true;
}

bool ExchangeCommands::AddBookmark(const std::string& address, const std::string& name)
{
    bool added = false;
    if (!StoreBookmark(address, name, &added))
        return false;
    tell(std::string(added ? "Adding web site" : "Updating web site") + " \"" + address
        + "\"\n\rto Bookmarks category in volume.");
    return true;
}

} // namespace quarn
