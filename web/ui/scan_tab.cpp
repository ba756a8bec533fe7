#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "core/debug_printf.h"
#include "media/file_pictures.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_pictures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {
namespace {

ScanTab* gScanTab = nullptr;
constexpr int kHttpUnauthorized = 401;
// A tree item's data: its node (Qt::UserRole), whether its name is a page name, the picture shown.
constexpr int kPageNameRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kTreeImageSize = 16;

constexpr int kUrlGroupHeight = 42;
constexpr int kModeGroupHeight = 35;
constexpr int kActivityLines = 2;
constexpr int kLineHeight = 16;

// Bar height by connection count (1..5); 6 or more stand side by side, 45 high.
int barHeight(int n)
{
    switch (n) {
    case 1:
        return 18;
    case 2:
        return 13;
    case 3:
        return 10;
    case 4:
    case 5:
        return 7;
    default:
        return 45;
    }
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void showStatus(const QString& text)
{
    if (CMainFrame* frame = CMainFrame::instance())
        frame->statusBar()->showMessage(text);
}

// The bits of a node's word that the page keeps per tree mode (0 links, 1 folders).
uint16_t expandBit(int mode)
{
    return static_cast<uint16_t>(1U << mode);
}

uint16_t markBit(int mode)
{
    return static_cast<uint16_t>(1U << (mode + 4));
}

std::string cut(const std::string& text)
{
    return text.size() > static_cast<size_t>(ScanTab::kMaxRowText) ? text.substr(0, ScanTab::kMaxRowText)
                                                                   : text;
}

void noFilesSelected(CQelApp& app)
{
    app.prompts().message(MessageKind::Warning, "No files selected");
}

} // namespace

ScanTab::ScanTab(CQelApp& app, WebScanService& web, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , web_(web)
    , scanner_(web.scanner())
    , workers_(web.workers())
{
    gScanTab = this;
    setObjectName(QStringLiteral("ScanTab"));
    urlGroup_ = new QGroupBox(QStringLiteral(" URL to scan "), this);
    address_ = new QComboBox(this);
    address_->setEditable(true);
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->setMaxCount(kMaxHistory);
    scan_ = new QPushButton(QStringLiteral("Scan"), this);
    download_ = new QPushButton(QStringLiteral("Download"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(12);
    tree_->setIconSize(QSize(kTreeImageSize, kTreeImageSize));
    // The marks of the tree's nodes are the page's own pictures, where a check box would be.
    tree_->setStyle(new MarkStyle(WebBitmap(webbmp::kTreeUnmarked), WebBitmap(webbmp::kTreeMarked), tree_));
    tree_->viewport()->installEventFilter(this);
    modeGroup_ = new QGroupBox(QStringLiteral(" Tree view shows "), this);
    directories_ = new QRadioButton(QStringLiteral("Directories"), this);
    pages_ = new QRadioButton(QStringLiteral("Pages"), this);
    directories_->setChecked(true);
    activityGroup_ = new QGroupBox(QStringLiteral(" Current activity "), this);
    activity_ = new QLabel(QStringLiteral("Ready"), this);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("WebFailureLine"));

    // Enter (the main keyboard's or the keypad's) in the address box sends its address: the box
    // itself has the keyboard's keys (its line edit only shows them), the line edit those sent to
    // it alone. The filter takes the key where it arrives first, so one Enter starts one scan.
    address_->installEventFilter(this);
    // The page, its tree and its address box take dropped bookmarks.
    setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    address_->lineEdit()->setAcceptDrops(true);
    address_->lineEdit()->installEventFilter(this);
    // An address picked from the history's drop-down list is scanned. The box also reports an
    // activation when it loses the focus holding an entry's text (and for the arrow keys); those
    // choose nothing: only what comes while the list is open counts.
    popupFrame_ = address_->view()->window();
    popupFrame_->installEventFilter(this);
    connect(address_, &QComboBox::activated, this, [this](int index) {
        if (popupOpen_)
            OnUrlSelected(index);
    });
    // An address typed is an address entered.
    connect(address_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (pageState_ == kNoAddress && !text.trimmed().isEmpty())
            pageState_ = kAddressEntered;
    });
    connect(scan_, &QPushButton::clicked, this, [this] { OnScan(); });
    connect(download_, &QPushButton::clicked, this, [this] { OnDownload(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(directories_, &QRadioButton::toggled, this, [this] { switchTreeMode(); });
    // A click on an item's check box marks or unmarks it and everything below it.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (treeQuiet_ || column != 0)
            return;
        setTreeMark(item, item->checkState(0) == Qt::Checked, true);
        RefreshFileList();
    });
    connect(
        tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { noteExpanded(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { noteExpanded(item, false); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) { OnContextMenu(p); });

    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) { return onMessage(m); });
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setNotifyTarget(target_.get(), kNoticeMessage);
    }
    workers_.setNotify(target_.get(), kPercentMessage);

    connect(&timer_, &QTimer::timeout, this, [this] {
        UpdateRunningState(false);
        if (rebuildCountdown_ > 0 && --rebuildCountdown_ == 0)
            RebuildTree();
        if (static_cast<int>(bars_.size()) != workers_.connectionCount())
            CreateProgressBars();
        showActivity();
    });
    timer_.start(kTimerPeriodMs);
    LoadUrlHistory();
    CreateProgressBars();
    UpdateRunningState(true);
}

ScanTab::~ScanTab()
{
    timer_.stop();
    delete downloader_.data();
    // The file view keeps its web list; nothing of it may call this page any more.
    if (ThumbnailView* view = ThumbnailView::instance(); view != nullptr && listReady_) {
        ThumbnailViewHooks& hooks = view->hooks();
        hooks.setWebListMode = nullptr;
        hooks.webListClick = nullptr;
        hooks.webListDblClick = nullptr;
        hooks.webListKey = nullptr;
        hooks.webListEnter = nullptr;
        hooks.selectedWebAddress = nullptr;
        list_->DeleteAllItems();
    }
    rows_.clear();
    // Nothing may post to this page once it is gone.
    workers_.stop();
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setNotifyTarget(nullptr);
    }
    workers_.setNotify(nullptr, kPercentMessage);
    target_->close();
    if (gScanTab == this)
        gScanTab = nullptr;
}

ScanTab* ScanTab::instance()
{
    return gScanTab;
}

LParam ScanTab::onMessage(const Message& message)
{
    if (message.id == kNoticeMessage)
        OnScanProgress(static_cast<int>(message.wParam), message.lParam);
    else if (message.id == kPercentMessage)
        ShowDownloadPercent(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
    return 0;
}

std::string ScanTab::NormalizeUrl(const std::string& input)
{
    std::string address = CompleteUrl(input);
    if (address.empty())
        app_.prompts().message(MessageKind::Information, "Invalid URL, please re-enter.");
    return address;
}

std::string ScanTab::CompleteUrl(const std::string& input)
{
    // An address never holds spaces or control characters; it must name a host.
    const bool plain = std::none_of(
        input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
    const auto parses = [](Url& url, const std::string& text) {
        return url.set(text.c_str()) && url.getHostPort() != nullptr && !url.hostName().empty();
    };
    std::string text = input;
    Url url;
    if (!plain || !parses(url, text)) {
        text = "http://" + input;
        if (!plain || !parses(url, text))
            return {};
    }
    if (text.empty() || text.back() == '/')
        return text;
    const size_t from = text.size() > 6 ? text.size() - 6 : 0;
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot < from || text.find('/', dot) != std::string::npos)
        return text + "/";
    const std::string ext = text.substr(dot + 1);
    for (const char* page : { "htm", "html", "asp", "shtml", "cgi", "jsp" })
        if (ext == page)
            return text;
    {
        RecursiveLockGuard guard(scanner_.lock());
        for (const std::string& type : scanner_.pageTypes())
            if (strcasecmp(type.c_str(), ext.c_str()) == 0)
                return text;
    }
    return text + "/";
}

void ScanTab::OnOk()
{
    const QString text = address_->currentText().trimmed();
    if (!text.isEmpty()) {
        if (address_->findText(text, Qt::MatchFixedString) < 0)
            address_->insertItem(0, text);
        pageState_ = kAddressEntered;
    }
    OnScan();
    SaveUrlHistory();
}

void ScanTab::OnUrlSelected(int index)
{
    pageState_ = kAddressEntered;
    if (index >= 0 && index < address_->count())
        address_->setEditText(address_->itemText(index));
    OnScan();
}

void ScanTab::OnScan()
{
    const std::string text = address_->currentText().trimmed().toStdString();
    if (text.empty()) {
        app_.prompts().message(MessageKind::Information, "Please enter a URL first!");
        return;
    }
    const std::string address = NormalizeUrl(text);
    if (address.empty()) {
        failure_->setText(QStringLiteral("Invalid URL: %1").arg(fromUtf8(text)));
        return;
    }
    address_->setEditText(fromUtf8(address));
    ScanChoiceDlg choice(this);
    if (choice.exec() != QDialog::Accepted)
        return;
    // What the user chose is what the scan does: "scan and download" downloads, once the scan
    // has ended, every listed file that passes the filters.
    downloadAfterScan_ = !choice.scanOnly();
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setTreeMode(directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree);
    }
    failures_ = 0;
    failure_->clear();
    lastPageFailure_.clear();
    loginAsked_.clear();
    showStatus(QStringLiteral("Scanning %1 ...").arg(fromUtf8(address)));
    (void)workers_.start();
    if (!scanner_.queuePage(address.c_str(), false)) {
        failure_->setText(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
        downloadAfterScan_ = false;
        return;
    }
    pageState_ = kScanStarted;
    scannedAddress_ = address;
    UpdateRunningState(true);
}

void ScanTab::OnDownload()
{
    DownloadChoiceDlg choice(this);
    if (choice.exec() != QDialog::Accepted)
        return;
    StartDownload(!choice.downloadAll());
}

void ScanTab::StartDownload(bool onlyMarked)
{
    workers_.stop();
    bool queued = false;
    showStatus(QStringLiteral("Downloading selected files ..."));
    (void)workers_.start();
    if (onlyMarked) {
        // Exactly the marked files, whatever the filters say.
        {
            RecursiveLockGuard guard(scanner_.lock());
            scanner_.setAllKinds(0);
            for (int i = 0; i < scanner_.entryCount(); ++i) {
                WebEntry* entry = scanner_.entryAt(i);
                if (entry->flagged && !entry->done)
                    entry->kind = 1;
            }
        }
        queued = scanner_.downloadFiles(nullptr, true, true);
    } else {
        // "Download all (apply filter)": every listed file that the size and kind filters let
        // through; the filters stay on.
        queued = scanner_.downloadFiles(nullptr, false, true);
    }
    DebugPrintf("ScanTab: download %s, queued %d\n", onlyMarked ? "marked" : "all", queued ? 1 : 0);
    if (!queued)
        activity_->setText(QStringLiteral("No files available for download."));
    pageState_ = kDownloadStarted;
    UpdateRunningState(true);
}

void ScanTab::OnCancel()
{
    downloadAfterScan_ = false;
    workers_.stop();
    (void)workers_.cancelJobs(0);
    UpdateRunningState(true);
    RebuildTree();
    showStatus(QStringLiteral("Ready"));
    activity_->setText(QStringLiteral("Stopped"));
}

void ScanTab::OnScanOrDownload()
{
    switch (pageState_) {
    case kNoAddress:
        app_.prompts().message(MessageKind::Warning, "First enter a URL, and then select Scan.");
        break;
    case kScanStarted: {
        // After a scan the button downloads what it found, unless another address has been put
        // into the box since: that one is scanned.
        const std::string text = address_->currentText().trimmed().toStdString();
        if (!text.empty() && CompleteUrl(text) != scannedAddress_)
            OnScan();
        else
            OnDownload();
        break;
    }
    default:
        OnScan();
        break;
    }
}

void ScanTab::ShowSettings()
{
    HTTPOptionsSheet sheet(
        app_.settings().web, web_, [this] { (void)app_.SaveSettings(); }, [this] { CreateProgressBars(); },
        window());
    if (sheet.exec() == QDialog::Accepted)
        Relayout();
}

void ScanTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->SetToolbarMode(kWebToolbarMode);
        frame->UpdateCommandStates();
    }
    SetupFileList();
    if (listReady_) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->SetListMode(ThumbnailView::kWebMode);
        // The preview shows pictures again (another page may have left it showing text).
        if (PreviewView* preview = PreviewView::instance())
            preview->SetMode(1);
        UpdateRunningState(true);
    }
}

void ScanTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The other pages of the left pane use the volume's toolbar.
    if (CMainFrame* frame = CMainFrame::instance();
        frame != nullptr && frame->toolbarMode() == kWebToolbarMode)
        frame->SetToolbarMode(1);
}

void ScanTab::UpdateRunningState(bool force)
{
    const bool working
        = workers_.isRunning() && (workers_.isWorking() || workers_.isBusy() || workers_.hasQueued());
    if (working == lastWorking_ && !force)
        return;
    lastWorking_ = working;
    if (working)
        firstListNotice_ = true;
    download_->setEnabled(!working);
    tree_->setEnabled(!working);
    if (list_ != nullptr)
        list_->setEnabled(!working);
    if (!working)
        for (QProgressBar* bar : bars_)
            bar->setValue(0);
    // Stop is enabled exactly while the workers work; Settings and Scan exactly while they do not.
    if (CMainFrame* frame = CMainFrame::instance())
        frame->UpdateCommandStates();
}

void ScanTab::OnScanProgress(int code, intptr_t item)
{
    UpdateRunningState(false);
    switch (code) {
    case SiteScanner::kPageFetched: {
        if (rebuildCountdown_ < 0)
            RebuildTree();
        rebuildCountdown_ = 1;
        RecursiveLockGuard guard(scanner_.lock());
        const auto* entry = reinterpret_cast<const WebEntry*>(item);
        if (entry != nullptr && scanner_.isLive(entry) && entry->url.getText() != nullptr)
            showStatus(
                QStringLiteral("Scanned file %1").arg(QString::fromUtf8(entry->url.getText()).left(70)));
        // A page without an entry of its own (the page a scan starts from) that could not be
        // fetched; pages with an entry report through their entry.
        const QString failed = entry == nullptr ? fromUtf8(scanner_.lastPageFailure()) : QString();
        if (!failed.isEmpty() && failed != lastPageFailure_) {
            lastPageFailure_ = failed;
            ++failures_;
            failure_->setText(failed);
            if (scanner_.lastFailedPageCode() == kHttpUnauthorized)
                noteLoginRefusal(scanner_.lastFailedPage(), true);
        }
        break;
    }
    case SiteScanner::kEntryChanged: {
        bool page = false;
        {
            RecursiveLockGuard guard(scanner_.lock());
            auto* entry = reinterpret_cast<WebEntry*>(item);
            if (entry == nullptr || !scanner_.isLive(entry))
                break;
            page = entry->type == ScanMediaTypes::kPageType;
            if (page) {
                if (!entry->failure.empty()) {
                    ++failures_;
                    failure_->setText(fromUtf8(entry->failure));
                } else if (entry->status > 0 && (entry->status < 200 || entry->status > 299)) {
                    // A server's refusal (a missing page, a proxy that wants another login).
                    ++failures_;
                    failure_->setText(
                        QStringLiteral("%1: HTTP %2")
                            .arg(QString::fromUtf8(entry->url.getText() ? entry->url.getText() : ""))
                            .arg(entry->status));
                }
                if (entry->status == kHttpUnauthorized && entry->url.getText() != nullptr)
                    noteLoginRefusal(entry->url.getText(), true);
            }
        }
        if (!page)
            noteDownloadEnd(reinterpret_cast<WebEntry*>(item));
        break;
    }
    case SiteScanner::kAllWorkDone:
        showStatus(QStringLiteral("Ready"));
        RebuildTree();
        RefreshFileList();
        UnmarkAllFiles();
        rebuildCountdown_ = -1;
        expandNodeSet_ = false;
        // While a login is asked for, the run goes on once it is given (or refused).
        if (loginPending_ == 0)
            finishRun();
        else
            UpdateRunningState(true);
        break;
    case SiteScanner::kStoppedAfterError:
        workers_.stop();
        app_.prompts().message(MessageKind::Stop, "Disk Full - download cancelled.");
        UpdateRunningState(true);
        break;
    case SiteScanner::kNodeChanged: {
        // A node's files are listed as they are found.
        if (list_ == nullptr)
            break;
        RecursiveLockGuard guard(scanner_.lock());
        auto* node = reinterpret_cast<SiteNode*>(item);
        if (!scanner_.isLive(node))
            break;
        (void)AddFileRows(node, true);
        if (!firstListNotice_) {
            list_->EnsureMinWidths(100, 50, 50, 40, 150);
        } else {
            if (!list_->WidthsChangedByUser())
                list_->FitColumns();
            firstListNotice_ = false;
        }
        break;
    }
    default:
        break;
    }
    showActivity();
}

void ScanTab::noteDownloadEnd(WebEntry* item)
{
    WebEntry copy;
    bool failed = false;
    {
        RecursiveLockGuard guard(scanner_.lock());
        if (!scanner_.isLive(item))
            return;
        const char* address = item->url.getText() != nullptr ? item->url.getText() : "";
        failed = !item->failure.empty() || (item->status > 0 && (item->status < 200 || item->status > 299));
        if (failed) {
            // Nothing was downloaded: the entry waits to be fetched again, and its row says why.
            item->done = 0;
            ++failures_;
            const std::string why = !item->failure.empty()
                ? item->failure
                : HttpClient::failureText(
                    item->status, item->url.getHostPort() ? item->url.getHostPort() : "");
            downloadFailures_.push_back(std::string(address) + ": " + why);
            failure_->setText(fromUtf8(downloadFailures_.back()));
            if (item->status == kHttpUnauthorized && *address != '\0')
                noteLoginRefusal(address, false);
            if (const int row = rowOf(item); row >= 0)
                list_->SetItemText(row, kColumnState, rowStateText(*item));
            return;
        }
        if (!item->done || item->localPath.empty())
            return;
        copy.url = item->url;
        copy.localPath = item->localPath;
        copy.size = item->size;
    }
    catalogueEntry(copy);
    // The entry takes the size of the file catalogued from it (the server may not have told it),
    // and the row that lists it shows it downloaded, with its catalogued file.
    int fileId = -1;
    std::string path;
    int64_t size = 0;
    if (Volume* volume = app_.openVolume(); volume != nullptr && copy.url.getText() != nullptr) {
        fileId = volume->fileIdForAddress(copy.url.getText());
        if (fileId >= 0) {
            const FileItem file = volume->fileItem(fileId);
            path = file.recordText();
            size = file.fileSize();
        }
    }
    if (size <= 0) {
        std::error_code error;
        const auto onDisk = std::filesystem::file_size(copy.localPath, error);
        size = error ? 0 : static_cast<int64_t>(onDisk);
    }
    RecursiveLockGuard guard(scanner_.lock());
    if (!scanner_.isLive(item))
        return;
    if (size > 0)
        item->size = size;
    if (const int row = rowOf(item); row >= 0) {
        FileRow* record = rowRecord(row);
        record->fileId = fileId;
        record->path = path;
        list_->SetItemText(row, kColumnSize, std::to_string(item->size));
        list_->SetItemText(row, kColumnState, rowStateText(*item));
    }
}

const char* ScanTab::rowStateText(const WebEntry& entry)
{
    // A request that failed (a page that could not be fetched counts as done, yet nothing came)
    // is never shown as downloaded.
    if (!entry.failure.empty() || (entry.status > 0 && (entry.status < 200 || entry.status > 299)))
        return "failed";
    return entry.done ? "downloaded" : "-";
}

void ScanTab::reportDownloadFailures()
{
    if (downloadFailures_.empty())
        return;
    // How many, and why: the first few causes as they came, each with its address.
    constexpr size_t kMostNamed = 5;
    std::string text = std::to_string(downloadFailures_.size())
        + (downloadFailures_.size() == 1 ? " file could not be downloaded:"
                                         : " files could not be downloaded:");
    for (size_t i = 0; i < downloadFailures_.size() && i < kMostNamed; ++i)
        text += "\n" + downloadFailures_[i];
    if (downloadFailures_.size() > kMostNamed)
        text += "\n... and " + std::to_string(downloadFailures_.size() - kMostNamed) + " more.";
    downloadFailures_.clear();
    app_.prompts().message(MessageKind::Warning, text);
}

void ScanTab::finishRun()
{
    reportDownloadFailures();
    if (downloadAfterScan_) {
        downloadAfterScan_ = false;
        StartDownload(false);
        return;
    }
    if (app_.hooks().refreshCategoryTree)
        (void)app_.hooks().refreshCategoryTree();
    UpdateRunningState(true);
}

void ScanTab::noteLoginRefusal(const std::string& address, bool page)
{
    // The site: scheme, host and port, with the '/' that ends them.
    const size_t hostStart = address.find("//");
    if (hostStart == std::string::npos)
        return;
    const size_t pathStart = address.find('/', hostStart + 2);
    const std::string site
        = pathStart == std::string::npos ? address + "/" : address.substr(0, pathStart + 1);
    if (!loginAsked_.insert(site).second)
        return;
    ++loginPending_;
    // Asked from the event loop, not from inside the notice being handled.
    QTimer::singleShot(0, this, [this, site, address, page] { askLogin(site, address, page); });
}

void ScanTab::askLogin(const std::string& site, const std::string& address, bool page)
{
    WebLoginDlg dialog(site, this);
    const bool given = dialog.exec() == QDialog::Accepted && !dialog.userField()->text().isEmpty();
    --loginPending_;
    if (!given) {
        if (loginPending_ == 0 && !workers_.isWorking() && !workers_.hasQueued())
            finishRun();
        return;
    }
    AuthRecord record;
    record.server = site;
    record.user = dialog.user();
    record.password = dialog.password();
    record.urlPrefix = site;
    AuthStore::replace(record);
    dialog.passwordField()->clear();
    (void)workers_.start();
    const bool queued
        = page ? scanner_.queuePage(address.c_str(), false) : scanner_.queueDownload(address.c_str(), true);
    if (!queued && loginPending_ == 0 && !workers_.isWorking() && !workers_.hasQueued())
        finishRun();
    UpdateRunningState(true);
}

void ScanTab::catalogueEntry(const WebEntry& entry)
{
    Volume* volume = app_.openVolume();
    const char* address = entry.url.getText();
    if (volume == nullptr || address == nullptr)
        return;
    DownloadedFile download;
    download.kind = Volume::kSourceWeb;
    download.path = entry.localPath;
    download.host = entry.url.hostName();
    download.address = address;
    DownloadCatalogueResult result = catalogueDownload(*volume, download);
    switch (result.outcome) {
    case DownloadCatalogued::kNoFile:
        DebugPrintf("ScanTab: no file at the download's path\n");
        return;
    case DownloadCatalogued::kAlreadyCatalogued:
        // A file already catalogued from that address is not added twice.
        DebugPrintf("ScanTab: already catalogued\n");
        return;
    case DownloadCatalogued::kNotAdded:
        DebugPrintf("ScanTab: not catalogued: %s\n", result.error.c_str());
        failure_->setText(QStringLiteral("%1: could not be catalogued").arg(QString::fromUtf8(address)));
        return;
    case DownloadCatalogued::kAdded:
        break;
    }
    FileItem& item = result.file;
    const ThumbnailDisplaySettings& thumbs = app_.settings().thumbnails;
    std::string why;
    (void)getImage(item, thumbs.thumbnailSizeX, thumbs.thumbnailSizeY, &why);
    // What arrives is shown as a single click shows a file.
    if (ThumbnailView* view = ThumbnailView::instance())
        view->opener().playRefByMode(item, 0);
    volume->flush(-1);
    ++catalogued_;
    app_.scheduleIdle();
}

void ScanTab::showActivity()
{
    int files = 0;
    int64_t bytes = 0;
    {
        RecursiveLockGuard guard(scanner_.lock());
        files = scanner_.filesQueued();
        bytes = scanner_.pageBytes() + scanner_.downloadBytes();
    }
    const int64_t rate = std::max<int64_t>(bytes - lastBytes_, 0) * 1000 / kTimerPeriodMs;
    lastBytes_ = bytes;
    QString text = QStringLiteral("Files %1, bytes %2, %3 KB/s, queued %4")
                       .arg(files)
                       .arg(bytes)
                       .arg(rate / 1024)
                       .arg(workers_.queuedCount());
    if (failures_ > 0)
        text += QStringLiteral(", failed %1").arg(failures_);
    activity_->setText(text);
}

void ScanTab::RebuildTree()
{
    const int mode = treeMode();
    const QSignalBlocker quiet(tree_);
    tree_->setUpdatesEnabled(false);
    // The selected node stays selected (a pop-up menu may be open on it).
    const SiteNode* selected = nullptr;
    {
        RecursiveLockGuard guard(scanner_.lock());
        selected = liveNode(tree_->currentItem());
    }
    tree_->clear();
    std::unordered_map<const SiteNode*, QTreeWidgetItem*> items;
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setTreeMode(mode);
        for (int i = 0;; ++i) {
            SiteNode* node = scanner_.nodeAt(mode, i);
            if (node == nullptr)
                break;
            const WebEntry* entry = node->entry;
            const bool page = entry != nullptr && entry->type == ScanMediaTypes::kPageType;
            const bool pageName = entry != nullptr && isPageName(entry->name);
            QString label;
            if (node->parent == nullptr) {
                const std::string text = entry && entry->url.getText() ? entry->url.getText() : "";
                const size_t slashes = text.find("//");
                label = fromUtf8(slashes == std::string::npos ? text : text.substr(slashes));
            } else {
                // The link tree shows pages, the folder tree folders; the files of both are
                // listed in the file view.
                if (mode == SiteScanner::kLinkTree && node->isFolder && !page && !pageName)
                    continue;
                if (mode == SiteScanner::kFolderTree && !node->isFolder)
                    continue;
                if (node->firstChild == nullptr && !page && !pageName)
                    continue;
                label = entry ? fromUtf8(entry->name) : QString();
            }
            auto parent = node->parent ? items.find(node->parent) : items.end();
            auto* item
                = parent != items.end() ? new QTreeWidgetItem(parent->second) : new QTreeWidgetItem(tree_);
            item->setText(0, label.left(kMaxRowText));
            item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(node)));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setData(0, kPageNameRole, pageName);
            // Each tree mode keeps its own marks and expansion in the node's word.
            item->setCheckState(0, (node->ownerBits & markBit(mode)) != 0 ? Qt::Checked : Qt::Unchecked);
            items[node] = item;
        }
        tree_->expandToDepth(0);
        // The node of a one-page fetch stays open until the work is done.
        for (const auto& [node, item] : items)
            if ((node->ownerBits & expandBit(mode)) != 0 || (expandNodeSet_ && node == expandNode_))
                item->setExpanded(true);
        for (const auto& [node, item] : items)
            setTreeImage(item, item->isExpanded());
        if (const auto again = items.find(selected); selected != nullptr && again != items.end())
            tree_->setCurrentItem(again->second);
    }
    tree_->setUpdatesEnabled(true);
}

void ScanTab::OnContextMenu(const QPoint& point)
{
    if (QTreeWidgetItem* item = tree_->itemAt(point))
        tree_->setCurrentItem(item);
    QMenu menu(this);
    const auto add = [&](int id, const char* text) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { RunTreeCommand(id); });
    };
    add(kCmdExpandTree, "&Expand Tree");
    add(kCmdCollapseTree, "&Collapse Tree");
    menu.addSeparator();
    add(kCmdMarkTree, "&Mark");
    add(kCmdUnmarkTree, "&Unmark");
    add(kCmdMarkAllTree, "M&ark All");
    add(kCmdUnmarkAllTree, "U&nmark All");
    menu.addSeparator();
    add(kCmdScanItem, "&Scan Item");
    add(kCmdDisplayPage, "&Display Page");
    menu.addSeparator();
    add(kCmdDeleteSubtree, "&Delete Subtree");
    add(kCmdDeleteAllTree, "Delete &All");
    menu.addSeparator();
    add(kCmdTreeProperties, "&Properties");
    const bool selected = tree_->currentItem() != nullptr;
    const bool any = tree_->topLevelItemCount() > 0;
    for (QAction* action : menu.actions()) {
        const int id = action->data().toInt();
        action->setEnabled(
            id == kCmdMarkAllTree || id == kCmdUnmarkAllTree || id == kCmdDeleteAllTree ? any : selected);
    }
    menu.exec(tree_->viewport()->mapToGlobal(point));
}

void ScanTab::RunTreeCommand(int id)
{
    switch (id) {
    case kCmdExpandTree:
        ExpandTreeItem(true);
        break;
    case kCmdCollapseTree:
        ExpandTreeItem(false);
        break;
    case kCmdScanItem:
        ScanTreeItem();
        break;
    case kCmdDisplayPage:
        DisplayTreePage();
        break;
    case kCmdTreeProperties:
        ShowTreeItemProperties();
        break;
    case kCmdMarkTree:
    case kCmdUnmarkTree:
        MarkTreeItem(id == kCmdMarkTree);
        break;
    case kCmdMarkAllTree:
    case kCmdUnmarkAllTree:
        MarkAllTreeItems(id == kCmdMarkAllTree);
        break;
    case kCmdDeleteSubtree:
        DeleteTreeSubtree();
        break;
    case kCmdDeleteAllTree:
        DeleteAllTree();
        break;
    default:
        break;
    }
}

void ScanTab::ExpandTreeItem(bool expand)
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    std::vector<QTreeWidgetItem*> pending { item };
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        next->setExpanded(expand);
        noteExpanded(next, expand);
        for (int i = 0; i < next->childCount(); ++i)
            pending.push_back(next->child(i));
    }
}

std::string ScanTab::selectedAddress(bool folderSlash)
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return {};
    const auto* node = reinterpret_cast<const SiteNode*>(item->data(0, Qt::UserRole).value<quintptr>());
    RecursiveLockGuard guard(scanner_.lock());
    if (!scanner_.isLive(node) || node->entry == nullptr || node->entry->url.getText() == nullptr)
        return {};
    std::string address = node->entry->url.getText();
    if (folderSlash && node->isFolder && !address.empty() && address.back() != '/')
        address += '/';
    return address;
}

void ScanTab::ScanTreeItem()
{
    const std::string address = selectedAddress(true);
    if (!address.empty())
        queueOnePage(address);
}

void ScanTab::queueOnePage(const std::string& address)
{
    // One page, without following its links.
    workers_.stop();
    (void)workers_.start();
    if (!scanner_.queuePage(address.c_str(), true))
        failure_->setText(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
    UpdateRunningState(true);
}

QRect ScanTab::treeLabelRect(QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return {};
    // Where the item's delegate puts its text, as wide as the text itself.
    QStyleOptionViewItem option;
    option.initFrom(tree_);
    option.rect = tree_->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    option.text = item->text(0);
    if (!item->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = item->icon(0);
        option.decorationSize = tree_->iconSize();
    }
    const QRect text = tree_->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree_);
    const int margin = tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int width = std::min(option.fontMetrics.horizontalAdvance(option.text) + 2 * margin, text.width());
    return { text.left(), option.rect.top(), std::max(width, 0), option.rect.height() };
}

int ScanTab::treeImageOf(const QTreeWidgetItem* item)
{
    return item != nullptr ? item->data(0, kImageRole).toInt() : 0;
}

int ScanTab::OnTreeDblClick(const QPoint& viewportPoint)
{
    QTreeWidgetItem* item = tree_->itemAt(viewportPoint);
    if (item == nullptr || !treeLabelRect(item).contains(viewportPoint))
        return 0;
    setTreeMark(item, true, true);
    RefreshFileList();
    std::string address;
    {
        RecursiveLockGuard guard(scanner_.lock());
        const SiteNode* node = liveNode(item);
        if (node == nullptr || node->entry == nullptr || node->entry->done
            || node->entry->url.getText() == nullptr)
            return 0;
        address = node->entry->url.getText();
        if (node->isFolder && !address.empty() && address.back() != '/')
            address += '/';
        expandNode_ = node;
    }
    expandNodeSet_ = true;
    queueOnePage(address);
    return 1;
}

void ScanTab::DropBookmark(const QMimeData* data)
{
    if (data == nullptr || !data->hasText())
        return;
    const QString text = data->text().trimmed();
    if (text.isEmpty()) {
        app_.prompts().message(MessageKind::Warning, "Failed to get bookmark");
        return;
    }
    // Plain text that is not in the encoding of text on this system cannot be read as an address.
    if (const QString plain = QStringLiteral("text/plain"); data->hasFormat(plain)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        static_cast<void>(QString(utf8(data->data(plain))));
        if (utf8.hasError()) {
            app_.prompts().message(MessageKind::Warning, "Failed to get bookmark(2)");
            return;
        }
    }
    address_->setEditText(text);
}

void ScanTab::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScanTab::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScanTab::dropEvent(QDropEvent* event)
{
    DropBookmark(event->mimeData());
    event->acceptProposedAction();
}

bool ScanTab::OpenWebAddress(const std::string& address)
{
    return ThumbnailView::OpenWebAddress(address);
}

void ScanTab::SetDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    ThumbnailView::SetDesktopOpener(std::move(opener));
}

void ScanTab::DisplayTreePage()
{
    const std::string address = selectedAddress(false);
    if (address.empty())
        return;
    if (!OpenWebAddress(address))
        failure_->setText(QStringLiteral("%1: cannot be opened").arg(fromUtf8(address)));
}

void ScanTab::ShowTreeItemProperties()
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    const auto* node = reinterpret_cast<const SiteNode*>(item->data(0, Qt::UserRole).value<quintptr>());
    std::unique_ptr<WebTreePropertiesDlg> dialog;
    {
        RecursiveLockGuard guard(scanner_.lock());
        if (!scanner_.isLive(node))
            return;
        dialog = std::make_unique<WebTreePropertiesDlg>(*node, this);
    }
    dialog->exec();
}

void ScanTab::CreateProgressBars()
{
    for (QProgressBar* bar : bars_)
        delete bar;
    bars_.clear();
    const int n = std::clamp(workers_.connectionCount(), 1, DownloadWorkers::kMaxConnections);
    for (int i = 0; i < n; ++i) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setOrientation(n >= 6 ? Qt::Vertical : Qt::Horizontal);
        bars_.push_back(bar);
    }
    Relayout();
}

void ScanTab::ShowDownloadPercent(int connection, int percent)
{
    if (connection < 0 || connection >= static_cast<int>(bars_.size()))
        return;
    bars_[static_cast<size_t>(connection)]->setValue(tree_->isEnabled() ? 0 : std::clamp(percent, 0, 100));
    if (list_ == nullptr)
        return;
    // The row of the file that the connection is downloading.
    RecursiveLockGuard guard(scanner_.lock());
    const int row = rowOf(scanner_.entryOfConnection(connection));
    if (row >= 0)
        list_->SetItemText(row, kColumnState, std::to_string(percent) + "%");
}

bool ScanTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == popupFrame_) {
        // The list reports its pick right after it has closed: the pick still finds it open.
        if (event->type() == QEvent::Show)
            popupOpen_ = true;
        else if (event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [this] { popupOpen_ = false; });
    }
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && OnTreeDblClick(mouse->position().toPoint()) == 1)
            return true;
    }
    if (watched == tree_->viewport() || watched == address_->lineEdit()) {
        switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    if ((watched == address_ || watched == address_->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnOk();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScanTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void ScanTab::Relayout()
{
    const QRect client = rect().adjusted(2, 2, -2, -2);
    const int L = client.left();
    const int T = client.top();
    const int R = client.right();
    const int B = client.bottom();
    const int W = R - L;
    const int n = static_cast<int>(bars_.size());
    const int h = barHeight(n);
    const int lines = kActivityLines * kLineHeight;
    const int A = (n <= 5 ? (h + 2) * n + 24 : h + 20) + lines;
    for (QPushButton* button : { scan_, download_, cancel_ })
        button->hide();
    urlGroup_->setGeometry(L, T + 1, W, kUrlGroupHeight);
    address_->setGeometry(L + 4, T + 17, W - 8, address_->sizeHint().height());
    const int Y = B - A - 35;
    tree_->setGeometry(L, T + 47, W, std::max(Y - (T + 47), 0));
    modeGroup_->setGeometry(L, Y + 2, W, kModeGroupHeight);
    const int half = (W - 16) / 2;
    directories_->setGeometry(L + 4, Y + 14, W - half - 8, 19);
    pages_->setGeometry(R - half, Y + 14, half, 19);
    activityGroup_->setGeometry(L, Y + 37, W, A);
    int y = Y + 53;
    if (n <= 5) {
        for (QProgressBar* bar : bars_) {
            bar->setGeometry(L + 4, y, W - 8, h);
            bar->show();
            y += h + 2;
        }
    } else {
        const int bw = (W - (2 * n + 6)) / n;
        for (int i = 0; i < n; ++i) {
            bars_[static_cast<size_t>(i)]->setGeometry(L + 4 + i * (bw + 2), y, bw, 45);
            bars_[static_cast<size_t>(i)]->show();
        }
        y += 47;
    }
    activity_->setGeometry(L + 4, y, W - 8, kLineHeight);
    failure_->setGeometry(L + 4, y + kLineHeight, W - 8, kLineHeight);
}

void ScanTab::SaveUrlHistory()
{
    Profile& profile = app_.profile();
    for (int slot = 0; slot < kMaxHistory; ++slot) {
        char key[16];
        std::snprintf(key, sizeof key, "WebScanURL%02d", slot);
        const std::string text
            = slot < address_->count() ? address_->itemText(slot).toStdString() : std::string();
        (void)profile.WriteProfileString("Settings", key, text);
    }
}

void ScanTab::LoadUrlHistory()
{
    Profile& profile = app_.profile();
    for (int slot = 0; slot < kMaxHistory; ++slot) {
        char key[16];
        std::snprintf(key, sizeof key, "WebScanURL%02d", slot);
        const std::string text = profile.GetProfileString("Settings", key, "");
        if (text.empty())
            continue;
        address_->addItem(fromUtf8(text));
        // Each site scanned before is a root of the tree again (not fetched until asked).
        if (const std::string address = CompleteUrl(text); !address.empty())
            (void)scanner_.addLinkText(address.c_str(), nullptr);
    }
    address_->setEditText(QString());
    RebuildTree();
}

void ScanTab::switchTreeMode()
{
    // Each tree keeps its own pair of the file view's web-form values.
    const int mode = treeMode();
    if (ThumbnailView* view = ThumbnailView::instance()) {
        auto& other = formValues_[static_cast<size_t>(1 - mode)];
        view->GetFormOptions(other[0], other[1]);
        const auto& chosen = formValues_[static_cast<size_t>(mode)];
        view->SetFormOptions(chosen[0], chosen[1]);
    }
    clearRows();
    tree_->clear();
    RebuildTree();
    RefreshFileList();
}

// ---------------------------------------------------------------------------------------------
// The site tree's marks and deletions

int ScanTab::treeMode() const
{
    return directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree;
}

SiteNode* ScanTab::liveNode(QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return nullptr;
    auto* node = reinterpret_cast<SiteNode*>(item->data(0, Qt::UserRole).value<quintptr>());
    return scanner_.isLive(node) ? node : nullptr;
}

void ScanTab::noteExpanded(QTreeWidgetItem* item, bool expanded)
{
    setTreeImage(item, expanded);
    if (treeQuiet_)
        return;
    RecursiveLockGuard guard(scanner_.lock());
    if (SiteNode* node = liveNode(item)) {
        const uint16_t bit = expandBit(treeMode());
        node->ownerBits = static_cast<uint16_t>(expanded ? node->ownerBits | bit : node->ownerBits & ~bit);
    }
}

void ScanTab::setTreeImage(QTreeWidgetItem* item, bool open)
{
    bool done = false;
    {
        RecursiveLockGuard guard(scanner_.lock());
        const SiteNode* node = liveNode(item);
        done = node != nullptr && node->entry != nullptr && node->entry->done != 0;
    }
    const int id = TreeNodeBitmap(item->data(0, kPageNameRole).toBool(), done, open);
    if (item->data(0, kImageRole).toInt() == id)
        return;
    // A new picture is no new mark.
    const bool wasQuiet = treeQuiet_;
    treeQuiet_ = true;
    item->setIcon(0, QIcon(WebBitmap(id)));
    item->setData(0, kImageRole, id);
    treeQuiet_ = wasQuiet;
}

bool ScanTab::isPageName(const std::string& name) const
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot + 1);
    for (const char* page : { "htm", "html", "shtml", "asp" })
        if (strcasecmp(ext.c_str(), page) == 0)
            return true;
    return std::any_of(scanner_.pageTypes().begin(), scanner_.pageTypes().end(),
        [&](const std::string& type) { return strcasecmp(type.c_str(), ext.c_str()) == 0; });
}

void ScanTab::setTreeMark(QTreeWidgetItem* item, bool mark, bool recursive)
{
    const bool wasQuiet = treeQuiet_;
    treeQuiet_ = true;
    const uint16_t bit = markBit(treeMode());
    RecursiveLockGuard guard(scanner_.lock());
    std::vector<QTreeWidgetItem*> pending { item };
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        next->setCheckState(0, mark ? Qt::Checked : Qt::Unchecked);
        if (SiteNode* node = liveNode(next))
            node->ownerBits = static_cast<uint16_t>(mark ? node->ownerBits | bit : node->ownerBits & ~bit);
        if (recursive)
            for (int i = 0; i < next->childCount(); ++i)
                pending.push_back(next->child(i));
    }
    treeQuiet_ = wasQuiet;
}

void ScanTab::MarkTreeItem(bool mark)
{
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    setTreeMark(item, mark, false);
    RefreshFileList();
}

void ScanTab::MarkAllTreeItems(bool mark)
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        setTreeMark(tree_->topLevelItem(i), mark, true);
    RefreshFileList();
}

void ScanTab::forgetUrlHistory(const std::string& address)
{
    Url target;
    const bool hasHost = !address.empty() && target.set(address.c_str());
    for (int i = address_->count() - 1; i >= 0; --i) {
        std::string text = address_->itemText(i).toStdString();
        if (text.find("://") == std::string::npos)
            text = "http://" + text;
        Url slot;
        if (!hasHost || (slot.set(text.c_str()) && slot.hostName() == target.hostName()))
            address_->removeItem(i);
    }
    SaveUrlHistory();
}

void ScanTab::DeleteTreeSubtree()
{
    QTreeWidgetItem* item = tree_->currentItem();
    const std::string address = selectedAddress(false);
    if (item == nullptr || address.empty())
        return;
    forgetUrlHistory(address);
    // The rows point into the scanner's entries: they go before the entries do.
    clearRows();
    expandNodeSet_ = false;
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.removeNode(address.c_str());
    }
    RebuildTree();
    RefreshFileList();
}

void ScanTab::DeleteAllTree()
{
    clearRows();
    expandNodeSet_ = false;
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.clearAll();
    }
    address_->clear();
    SaveUrlHistory();
    tree_->clear();
    RefreshFileList();
}

// ---------------------------------------------------------------------------------------------
// The web file list

void ScanTab::SetupFileList()
{
    if (listReady_)
        return;
    ThumbnailView* view = ThumbnailView::instance();
    if (view == nullptr)
        return;
    list_ = view->webList();
    // The rows' marks are the page's own pictures, where a check box would be.
    QTreeView* report = list_->reportView();
    report->setStyle(new MarkStyle(ListMarkPicture(false), ListMarkPicture(true), report));
    static constexpr uint8_t kTypes[] = { ListCtrlEx::kNoCase, ListCtrlEx::kInteger, ListCtrlEx::kNoCase,
        ListCtrlEx::kNoCase, ListCtrlEx::kNoCase };
    (void)list_->SetColumnTypes(kTypes, static_cast<int>(std::size(kTypes)));
    (void)list_->EnableSorting(true);
    if (list_->GetColumnCount() == 0) {
        list_->InsertColumn(kColumnFile, "File", 70, Qt::AlignLeft);
        list_->InsertColumn(kColumnSize, "Size", 60, Qt::AlignRight);
        list_->InsertColumn(kColumnState, "State", 60, Qt::AlignRight);
        list_->InsertColumn(kColumnType, "Type", 60, Qt::AlignRight);
        list_->InsertColumn(kColumnUrl, "URL", 300, Qt::AlignLeft);
    }
    ThumbnailViewHooks& hooks = view->hooks();
    hooks.setWebListMode = [this](int choice) { SetListMode(choice); };
    hooks.webListClick = [this](int row, bool onCheckBox, Qt::KeyboardModifiers modifiers) {
        OnFileListClick(row, onCheckBox, modifiers);
    };
    hooks.webListDblClick
        = [this](int row, Qt::KeyboardModifiers modifiers) { OnFileListDblClick(row, modifiers); };
    hooks.webListKey = [this] { OnFileListKey(); };
    // Enter in the list acts on the selected file as a click on its label does.
    hooks.webListEnter = [this] { OnFileListKey(); };
    hooks.selectedWebAddress = [this] { return SelectedFileAddress(); };
    listFilter_ = std::clamp(view->webChoice()->currentIndex(), 0, static_cast<int>(kTextOrOther));
    directories_->setChecked(true);
    listReady_ = true;
}

void ScanTab::SetListMode(int choice)
{
    listFilter_ = std::clamp(choice, 0, static_cast<int>(kTextOrOther));
    RefreshFileList();
}

bool ScanTab::passesFilter(const WebEntry& entry, int type) const
{
    const int typeClass = fileTypeClass(type);
    switch (listFilter_) {
    case kFlaggedOnly:
        return entry.flagged != 0;
    case kImages:
        return typeClass == 1;
    case kSounds:
        return typeClass == 2;
    case kMovies:
        return typeClass == 3;
    case kDataFiles:
        return typeClass == 5;
    case kExecutables:
        return typeClass == 6;
    case kTextOrOther:
        return typeClass == 0 || typeClass == 4;
    default:
        return true;
    }
}

ScanTab::FileRow* ScanTab::rowRecord(int row) const
{
    if (list_ == nullptr || row < 0 || row >= list_->GetItemCount())
        return nullptr;
    return reinterpret_cast<FileRow*>(list_->GetItemData(row));
}

int ScanTab::rowOf(const WebEntry* entry) const
{
    if (entry == nullptr || list_ == nullptr || !entry->selected)
        return -1;
    // The remembered index, unless a sort has moved the rows since.
    if (const FileRow* record = rowRecord(entry->rowIndex); record != nullptr && record->entry == entry)
        return entry->rowIndex;
    for (int row = 0; row < list_->GetItemCount(); ++row)
        if (const FileRow* record = rowRecord(row); record != nullptr && record->entry == entry)
            return row;
    return -1;
}

void ScanTab::clearRows()
{
    if (list_ != nullptr)
        (void)list_->DeleteAllItems();
    rows_.clear();
}

void ScanTab::UpdateFileRow(WebEntry* entry)
{
    const int row = rowOf(entry);
    if (row < 0)
        return;
    const std::string size = std::to_string(entry->size);
    const std::string state = rowStateText(*entry);
    if (list_->GetItemText(row, kColumnSize) != size)
        list_->SetItemText(row, kColumnSize, size);
    if (list_->GetItemText(row, kColumnState) != state)
        list_->SetItemText(row, kColumnState, state);
}

int ScanTab::AddFileRows(SiteNode* node, bool scrollIntoView)
{
    if (node == nullptr || list_ == nullptr)
        return 0;
    Volume* volume = app_.openVolume();
    TreeWalker walker(node);
    walker.setSkipPages(false);
    int added = 0;
    int last = -1;
    while (WebEntry* entry = walker.next()) {
        if (entry->selected) {
            UpdateFileRow(entry);
            continue;
        }
        entry->setSelected(1);
        const int type = entry->type != 0 ? entry->type : ScanMediaTypes::Detect(entry->name.c_str());
        if (!passesFilter(*entry, type))
            continue;
        auto record = std::make_unique<FileRow>();
        record->entry = entry;
        const char* address = entry->url.getText() != nullptr ? entry->url.getText() : "";
        if (entry->done && volume != nullptr && *address != '\0') {
            record->fileId = volume->fileIdForAddress(address);
            if (record->fileId >= 0)
                record->path = volume->fileItem(record->fileId).recordText();
        }
        const int row = list_->InsertItem(list_->GetItemCount(), cut(entry->name));
        (void)list_->SetItemData(row, reinterpret_cast<std::uintptr_t>(record.get()));
        (void)list_->SetCheckState(row, entry->flagged ? 2 : 1);
        (void)list_->SetItemText(row, kColumnSize, std::to_string(entry->size));
        (void)list_->SetItemText(row, kColumnState, rowStateText(*entry));
        const std::string_view text(address);
        const bool link = (type == ScanMediaTypes::kPageType || type == 1)
            && ((!text.empty() && text.back() == '/') || Url::looksLikeAddress(entry->name));
        const char* typeName = fileTypeName(type);
        (void)list_->SetItemText(row, kColumnType, link ? "URL" : (typeName != nullptr ? typeName : ""));
        (void)list_->SetItemText(row, kColumnUrl, cut(address));
        entry->rowIndex = row;
        rows_.push_back(std::move(record));
        last = row;
        ++added;
    }
    if (scrollIntoView && last >= 0)
        list_->reportView()->scrollTo(list_->model()->index(last, 0), QAbstractItemView::EnsureVisible);
    return added;
}

void ScanTab::RefreshFileList()
{
    if (list_ == nullptr)
        return;
    QTreeView* view = list_->reportView();
    view->setUpdatesEnabled(false);
    const std::vector<int> selected = list_->selectedRows();
    const int mark = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    clearRows();
    if (tree_->topLevelItemCount() == 0) {
        view->setUpdatesEnabled(true);
        return;
    }
    int count = 0;
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setAllSelected(0);
        // Every marked item, in display order, collapsed branches included.
        for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
            if ((*it)->checkState(0) == Qt::Checked)
                count += AddFileRows(liveNode(*it), false);
        list_->Resort();
        for (int row = 0; row < list_->GetItemCount(); ++row)
            rowRecord(row)->entry->rowIndex = row;
    }
    if (list_->WidthsChangedByUser())
        view->setUpdatesEnabled(true);
    else
        list_->FitColumns();
    view->setUpdatesEnabled(true);
    showStatus(QStringLiteral("Total %1 files").arg(count));
    for (int row : selected)
        list_->selectRow(row, true);
    if (mark >= 0 && mark < list_->GetItemCount())
        view->selectionModel()->setCurrentIndex(
            list_->model()->index(mark, 0), QItemSelectionModel::NoUpdate);
}

std::optional<ScanTab::RowState> ScanTab::rowState(const FileRow& record)
{
    RecursiveLockGuard guard(scanner_.lock());
    if (!scanner_.isLive(record.entry))
        return std::nullopt;
    const char* address = record.entry->url.getText();
    return RowState { address != nullptr ? address : "", record.entry->type == ScanMediaTypes::kPageType,
        record.entry->done != 0 };
}

void ScanTab::actOnRow(int row, bool fromClick)
{
    const FileRow* record = rowRecord(row);
    if (record == nullptr)
        return;
    const std::optional<RowState> state = rowState(*record);
    if (!state)
        return;
    const auto& [address, page, done] = *state;
    if (page && !address.empty())
        return; // a page is only selected
    if (!done) {
        (void)workers_.start();
        if (!address.empty() && !scanner_.queueDownload(address.c_str(), true))
            failure_->setText(QStringLiteral("%1: cannot be downloaded").arg(fromUtf8(address)));
        UpdateRunningState(true);
    } else if (!record->path.empty()) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->opener().playByMode(record->path, 0);
    }
    if (fromClick)
        list_->reportView()->setFocus();
}

void ScanTab::OnFileListClick(int row, bool onCheckBox, Qt::KeyboardModifiers modifiers)
{
    FileRow* record = rowRecord(row);
    if (record == nullptr)
        return;
    if (onCheckBox) {
        // The row's mark flips; every other selected row takes the same mark.
        const bool mark = list_->GetCheckState(row) != 2;
        std::vector<int> rows = list_->selectedRows();
        if (rows.size() <= 1 || std::find(rows.begin(), rows.end(), row) == rows.end())
            rows = { row };
        RecursiveLockGuard guard(scanner_.lock());
        for (int r : rows) {
            (void)list_->SetCheckState(r, mark ? 2 : 1);
            if (FileRow* each = rowRecord(r); each != nullptr && scanner_.isLive(each->entry))
                each->entry->flagged = mark ? 1 : 0;
        }
        return;
    }
    if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
        return;
    actOnRow(row, true);
}

void ScanTab::OnFileListDblClick(int row, Qt::KeyboardModifiers modifiers)
{
    const FileRow* record = rowRecord(row);
    if (record == nullptr || (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
        return;
    const std::optional<RowState> state = rowState(*record);
    if (!state)
        return;
    const auto& [address, page, done] = *state;
    if (page && !address.empty()) {
        if (done) {
            if (!OpenWebAddress(address))
                failure_->setText(QStringLiteral("%1: cannot be opened").arg(fromUtf8(address)));
        } else {
            (void)workers_.start();
            (void)scanner_.queuePage(address.c_str(), true);
            UpdateRunningState(true);
        }
    } else if (done && !record->path.empty()) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->opener().playByMode(record->path, 1);
    }
    list_->reportView()->setFocus();
}

void ScanTab::OnFileListKey()
{
    if ((QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        != 0)
        return;
    const std::vector<int> rows = list_->selectedRows();
    if (rows.empty())
        return;
    const int row = rows.front();
    actOnRow(row, false);
    list_->selectRow(row, true);
    list_->reportView()->selectionModel()->setCurrentIndex(
        list_->model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

std::string ScanTab::SelectedFileAddress() const
{
    if (list_ == nullptr)
        return {};
    for (int row : list_->selectedRows()) {
        const FileRow* record = rowRecord(row);
        RecursiveLockGuard guard(scanner_.lock());
        if (record != nullptr && scanner_.isLive(record->entry) && record->entry->url.getText() != nullptr)
            return record->entry->url.getText();
    }
    return {};
}

void ScanTab::RunFileCommand(int id)
{
    switch (id) {
    case ThumbnailView::kWebMarkAllFiles:
        MarkAllFiles();
        break;
    case ThumbnailView::kWebUnmarkAllFiles:
        UnmarkAllFiles();
        break;
    case ThumbnailView::kWebMarkFiles:
    case ThumbnailView::kWebUnmarkFiles:
        ForSelectedFiles(id == ThumbnailView::kWebMarkFiles);
        break;
    case ThumbnailView::kWebDownloadMarked:
        DownloadMarked();
        break;
    case ThumbnailView::kWebDownloadAll:
        DownloadAll();
        break;
    case ThumbnailView::kWebDisplayFile:
        OpenSelectedFiles();
        break;
    case ThumbnailView::kWebFileProperties:
        ShowFileProperties();
        break;
    case ThumbnailView::kWebResetDownload:
        ResetSelectedDownloads();
        break;
    case ThumbnailView::kWebResetAllDownloads:
        ResetAllDownloads();
        break;
    case ThumbnailView::kWebDownloader:
        ShowDownloader();
        break;
    default:
        break;
    }
}

void ScanTab::MarkAllFiles()
{
    setAllFileMarks(true);
}

void ScanTab::UnmarkAllFiles()
{
    setAllFileMarks(false);
}

void ScanTab::setAllFileMarks(bool mark)
{
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setAllFlagged(mark ? 1 : 0);
        scanner_.setAllKinds(0);
    }
    if (list_ != nullptr)
        for (int row = 0; row < list_->GetItemCount(); ++row)
            (void)list_->SetCheckState(row, mark ? 2 : 1);
    showDownloaderLists();
}

void ScanTab::ForSelectedFiles(bool mark)
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    RecursiveLockGuard guard(scanner_.lock());
    for (int row : rows) {
        (void)list_->SetCheckState(row, mark ? 2 : 1);
        if (FileRow* record = rowRecord(row); record != nullptr && scanner_.isLive(record->entry))
            record->entry->flagged = mark ? 1 : 0;
    }
    showDownloaderLists();
}

void ScanTab::OpenSelectedFiles()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    for (int row : rows) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        const std::optional<RowState> state = rowState(*record);
        if (!state)
            continue;
        if (state->page && !state->address.empty())
            (void)OpenWebAddress(state->address);
        else
            actOnRow(row, false);
    }
}

void ScanTab::ShowFileProperties()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    for (int row : rows) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr)
            continue;
        std::unique_ptr<WebFilePropertiesDlg> dialog;
        {
            RecursiveLockGuard guard(scanner_.lock());
            if (!scanner_.isLive(record->entry))
                continue;
            // The page that links the file: its node's parent in the link tree.
            std::string page;
            const char* address = record->entry->url.getText();
            if (const SiteNode* node
                = address != nullptr ? scanner_.findNode(address, SiteScanner::kLinkTree) : nullptr;
                node != nullptr && node->parent != nullptr && node->parent->entry != nullptr
                && node->parent->entry->url.getText() != nullptr)
                page = node->parent->entry->url.getText();
            dialog = std::make_unique<WebFilePropertiesDlg>(
                *record->entry, page.empty() ? nullptr : page.c_str(), this);
        }
        dialog->exec();
    }
}

void ScanTab::downloadRows(bool everyRow)
{
    workers_.stop();
    {
        RecursiveLockGuard guard(scanner_.lock());
        scanner_.setAllKinds(0);
        for (int row = 0; row < list_->GetItemCount(); ++row) {
            FileRow* record = rowRecord(row);
            if (record == nullptr || !scanner_.isLive(record->entry))
                continue;
            if (everyRow) {
                record->entry->flagged = 1;
                (void)list_->SetCheckState(row, 2);
            }
            if (list_->GetCheckState(row) == 2 && !record->entry->done)
                record->entry->kind = 1;
        }
    }
    showStatus(QStringLiteral("Downloading selected files ..."));
    (void)workers_.start();
    // Exactly the chosen entries, whatever the size and kind filters say.
    if (!scanner_.downloadFiles(nullptr, true, true))
        activity_->setText(QStringLiteral("No files available for download."));
    pageState_ = kDownloadStarted;
    UpdateRunningState(true);
}

void ScanTab::DownloadMarked()
{
    int marked = 0;
    for (int row = 0; list_ != nullptr && row < list_->GetItemCount(); ++row)
        marked += list_->GetCheckState(row) == 2;
    if (marked == 0) {
        app_.prompts().message(MessageKind::Warning, "No files have been marked for download.");
        return;
    }
    downloadRows(false);
}

void ScanTab::DownloadAll()
{
    if (list_ == nullptr || list_->GetItemCount() == 0) {
        app_.prompts().message(MessageKind::Warning, "No files available for download.");
        return;
    }
    downloadRows(true);
}

void ScanTab::resetRows(const std::vector<int>& rows, const char* question)
{
    if (!app_.prompts().askYesNo(question))
        return;
    Volume* volume = app_.openVolume();
    std::vector<std::string> kept;
    {
        RecursiveLockGuard guard(scanner_.lock());
        for (int row : rows) {
            FileRow* record = rowRecord(row);
            if (record == nullptr)
                continue;
            // The files the reset gives up: the one catalogued from the row (when it lies outside
            // the volume) and the one the download made.
            std::vector<std::string> doomed;
            if (record->fileId >= 0 && volume != nullptr) {
                FileItem file = volume->fileItem(record->fileId);
                const bool linked = file.isLinked();
                const std::string path = file.recordText();
                if (!file.removeFromVolume())
                    failure_->setText(QStringLiteral("%1: could not be removed from the volume")
                                          .arg(fromUtf8(record->path)));
                else if (linked && !path.empty())
                    doomed.push_back(path);
            }
            record->fileId = -1;
            record->path.clear();
            if (scanner_.isLive(record->entry)) {
                WebEntry* entry = record->entry;
                if (!entry->localPath.empty()
                    && std::find(doomed.begin(), doomed.end(), entry->localPath) == doomed.end())
                    doomed.push_back(entry->localPath);
                entry->done = 0;
                entry->localPath.clear();
            }
            for (const std::string& path : doomed) {
                std::string why;
                if (!deleteDownloadedFile(path, &why))
                    kept.push_back(path + ": " + why);
            }
        }
    }
    if (volume != nullptr)
        volume->flush(-1);
    RefreshFileList();
    app_.scheduleIdle();
    if (!kept.empty()) {
        std::string text = "Not deleted:";
        for (const std::string& line : kept)
            text += "\n" + line;
        app_.prompts().message(MessageKind::Warning, text);
    }
}

bool ScanTab::deleteDownloadedFile(const std::string& path, std::string* why)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return true; // gone already
    if (error) {
        *why = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *why = "not a file";
        return false;
    }
    if (!std::filesystem::remove(path, error) && error) {
        *why = error.message();
        return false;
    }
    return true;
}

void ScanTab::ResetSelectedDownloads()
{
    const std::vector<int> rows = list_ != nullptr ? list_->selectedRows() : std::vector<int>();
    if (rows.empty()) {
        noFilesSelected(app_);
        return;
    }
    resetRows(rows,
        rows.size() == 1 ? "Confirm reset and deletion of selected file"
                         : "Confirm reset and deletion of selected files");
}

void ScanTab::ResetAllDownloads()
{
    if (list_ == nullptr || list_->GetItemCount() == 0)
        return;
    std::vector<int> rows(static_cast<size_t>(list_->GetItemCount()));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    resetRows(rows, "Confirm reset and deletion of all listed files");
}

WebDownloaderDlg* ScanTab::downloader() const
{
    return downloader_.data();
}

void ScanTab::ShowDownloader()
{
    if (downloader_ == nullptr) {
        downloader_ = new WebDownloaderDlg([this] { DownloadMarked(); }, window());
        downloader_->setObjectName(QStringLiteral("WebDownloader"));
    }
    showDownloaderLists();
    // Shown again where the user left it.
    downloader_->show();
    downloader_->raise();
}

void ScanTab::showDownloaderLists()
{
    if (downloader_ == nullptr || list_ == nullptr)
        return;
    std::vector<std::string> waiting;
    std::vector<std::string> downloaded;
    RecursiveLockGuard guard(scanner_.lock());
    for (int row = 0; row < list_->GetItemCount(); ++row) {
        const FileRow* record = rowRecord(row);
        if (record == nullptr || !scanner_.isLive(record->entry) || record->entry->url.getText() == nullptr)
            continue;
        if (record->fileId >= 0)
            downloaded.emplace_back(record->entry->url.getText());
        else if (list_->GetCheckState(row) == 2)
            waiting.emplace_back(record->entry->url.getText());
    }
    downloader_->setAddresses(waiting, downloaded);
}

void ShowDialUpState(CMainFrame& frame)
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr || app->webScan() == nullptr)
        return;
    const RasApi& ras = app->webScan()->dialUp();
    for (QAction* action : frame.menuBar()->findChildren<QAction*>()) {
        if (!action->data().isValid())
            continue;
        const int id = action->data().toInt();
        if (id == res::kOfflineMode) {
            action->setCheckable(true);
            action->setChecked(ras.isOffline());
        } else if ((id == res::kDialConnect || id == res::kDialHangUp) && !ras.isAvailable()) {
            const QString reason = QString::fromStdString(ras.unavailableReason());
            action->setStatusTip(reason);
            action->setToolTip(reason);
        }
    }
}

void InstallWebTab()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The boxes of a page the user asked for that cannot be reached, shown on the user-interface
    // thread (the sink is called on the workers' thread).
    HttpClient::setErrorBoxSink([](const std::string& caption, const std::string& text) {
        QCoreApplication* qt = QCoreApplication::instance();
        if (qt == nullptr)
            return;
        QMetaObject::invokeMethod(
            qt,
            [caption, text] {
                if (CQelApp* app = CQelApp::instance())
                    app->prompts().message(MessageKind::Stop, caption + "\n" + text);
            },
            Qt::QueuedConnection);
    });
    const auto idle = [] {
        ScanTab* page = ScanTab::instance();
        return page != nullptr && !page->isWorking();
    };
    const auto onPage = [](void (ScanTab::*operation)()) {
        return [operation](CMainFrame&) {
            if (ScanTab* page = ScanTab::instance())
                (page->*operation)();
        };
    };
    // The web toolbar's Volume button says so in a box; its drop-down holds the volume commands.
    InstallFrameCommand(ScanTab::kCmdWebVolume,
        { [](CMainFrame&) {
             if (CQelApp* app = CQelApp::instance())
                 app->prompts().message(MessageKind::Warning, ScanTab::kWebVolumeText);
         },
            idle });
    InstallFrameCommand(ScanTab::kCmdSettings, { onPage(&ScanTab::ShowSettings), idle });
    InstallFrameCommand(ScanTab::kCmdOptionsWeb, { onPage(&ScanTab::ShowSettings), idle });
    InstallFrameCommand(ScanTab::kCmdScanWebSite, { onPage(&ScanTab::OnScanOrDownload), idle });
    InstallFrameCommand(ScanTab::kCmdStopWebScan, { onPage(&ScanTab::OnCancel), [] {
                                                       ScanTab* page = ScanTab::instance();
                                                       return page != nullptr && page->isWorking();
                                                   } });
    // The web file list's pop-up: each command acts on the page's rows.
    for (const int id : { ThumbnailView::kWebMarkAllFiles, ThumbnailView::kWebUnmarkAllFiles,
             ThumbnailView::kWebMarkFiles, ThumbnailView::kWebUnmarkFiles, ThumbnailView::kWebDownloadMarked,
             ThumbnailView::kWebDownloadAll, ThumbnailView::kWebDisplayFile,
             ThumbnailView::kWebFileProperties, ThumbnailView::kWebResetDownload,
             ThumbnailView::kWebResetAllDownloads, ThumbnailView::kWebDownloader })
        InstallFrameCommand(id,
            { [id](CMainFrame&) {
                 if (ScanTab* page = ScanTab::instance())
                     page->RunFileCommand(id);
             },
                [] {
                    return ScanTab::instance() != nullptr && ScanTab::instance()->fileList() != nullptr;
                } });
    // Dial-up: Connect and Hang Up are offered only where the platform has dial-up; elsewhere
    // they stay grey and say why. Offline Mode toggles the flag that the web functions read.
    const auto dialUp = []() -> RasApi* {
        CQelApp* app = CQelApp::instance();
        return app != nullptr && app->webScan() != nullptr ? &app->webScan()->dialUp() : nullptr;
    };
    const auto dialUpAvailable = [dialUp] { return dialUp() != nullptr && dialUp()->isAvailable(); };
    InstallFrameCommand(res::kDialConnect,
        { [dialUp](CMainFrame&) {
             if (RasApi* ras = dialUp())
                 (void)ras->connect();
         },
            dialUpAvailable });
    InstallFrameCommand(res::kDialHangUp,
        { [dialUp](CMainFrame&) {
             if (RasApi* ras = dialUp())
                 (void)ras->hangUp();
         },
            dialUpAvailable });
    InstallFrameCommand(res::kOfflineMode,
        { [dialUp](CMainFrame& frame) {
             RasApi* ras = dialUp();
             if (ras == nullptr)
                 return;
             ras->setOfflineMode(!ras->isOffline());
             ShowDialUpState(frame);
         },
            [dialUp] { return dialUp() != nullptr; } });
    // The frame builds its menu after its start hooks: the state is shown once it is there.
    AddFrameStartHook([](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [frame = &frame] { ShowDialUpState(*frame); });
    });
    AddFrameStartHook([](CMainFrame& frame) {
        CQelApp* app = CQelApp::instance();
        if (app == nullptr || app->webScan() == nullptr)
            return;
        auto* page = new ScanTab(*app, *app->webScan());
        frame.leftPane()->setWebPage(page, page->tree());
    });
}

} // namespace quarn
