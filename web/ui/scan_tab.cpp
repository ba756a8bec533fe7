#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/file_pictures.h"
#include "platform/qt/ui_thread.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/engine/progress_state.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_address.h"
#include "web/ui/scan_tab_parts.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_file_rows.h"
#include "web/ui/web_pictures.h"
#include "web/web_messages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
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
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {

using namespace scan_tab_parts;

namespace {

ScanTab* gScanTab = nullptr;
// The page's target takes the scanner's notices, the connections' progress and the cataloguing's
// outcomes.
static_assert(
    distinctMessageIds({ kMsgScanNotice, kMsgDownloadPercent, DownloadCataloguer::kMsgCatalogued }));
constexpr int kHttpUnauthorized = 401;

// The source host a downloaded file is catalogued under: the host name, with its port where the
// address names one other than the default 80, so that two sites on one host stay apart.
std::string sourceHost(const Url& url)
{
    const char* hostPort = url.getHostPort();
    if (hostPort == nullptr)
        return url.hostName();
    const std::string text(hostPort);
    const size_t colon = text.rfind(':');
    return colon != std::string::npos && text.substr(colon + 1) == "80" ? text.substr(0, colon) : text;
}

constexpr int kUrlGroupHeight = 42;
constexpr int kModeGroupHeight = 35;
constexpr int kActivityLines = 2;
constexpr int kLineHeight = 16;

} // namespace

ScanTab::ScanTab(CQelApp& app, WebScanService& web, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , web_(web)
    , scanner_(web.scanner())
    , workers_(web.workers())
    , cataloguer_(app.downloadCataloguer())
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
    activity_->setObjectName(QStringLiteral("WebActivityLine"));
    // The files the last download left out, failed or could not catalogue, each with its reason.
    leftOutButton_ = new QPushButton(QStringLiteral("Left out ..."), this);
    leftOutButton_->setObjectName(QStringLiteral("WebLeftOut"));
    leftOutButton_->hide();
    connect(leftOutButton_, &QPushButton::clicked, this, [this] { ShowLeftOut(); });
    WebFileListPane::PageHooks pageHooks;
    pageHooks.runningChanged = [this] { UpdateRunningState(true); };
    pageHooks.failure = [this](const QString& text) { showFailure(text); };
    pageHooks.activity = [this](const QString& text) {
        activity_->setText(text);
        activity_->setToolTip(text);
    };
    pageHooks.planned = [this](const DownloadPlan& plan, bool queued) { noteDownloadPlan(plan, queued); };
    pageHooks.downloadStarted = [this] { pageState_ = kDownloadStarted; };
    pageHooks.listTaken = [this] { directories_->setChecked(true); };
    pageHooks.treeEmpty = [this] { return tree_->topLevelItemCount() == 0; };
    pageHooks.markedNodes = [this] {
        std::vector<uint64_t> nodes;
        for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
            if ((*it)->checkState(0) == Qt::Checked)
                nodes.push_back(siteTree_.nodeIdOf(*it));
        return nodes;
    };
    files_ = std::make_unique<WebFileListPane>(app_, scanner_, workers_, this, std::move(pageHooks));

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
    connect(directories_, &QRadioButton::toggled, this, [this] { siteTree_.switchTreeMode(); });
    // A click on an item's check box marks or unmarks it and everything below it.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (treeQuiet_ || column != 0)
            return;
        siteTree_.setTreeMark(item, item->checkState(0) == Qt::Checked, true);
        files_->RefreshFileList();
    });
    connect(tree_, &QTreeWidget::itemExpanded, this,
        [this](QTreeWidgetItem* item) { siteTree_.noteExpanded(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { siteTree_.noteExpanded(item, false); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
        [this](const QPoint& p) { siteTree_.OnContextMenu(p); });

    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return onMessage(m);
    });
    scanner_.setNotifyTarget(target_.get(), kMsgScanNotice);
    workers_.setNotify(target_.get(), kMsgDownloadPercent);
    // The downloads are catalogued off this thread; each file's thumbnail is made in the same pass.
    const ThumbnailDisplaySettings& thumbs = app_.settings().thumbnails;
    const int thumbWidth = thumbs.thumbnailSizeX;
    const int thumbHeight = thumbs.thumbnailSizeY;
    catalogueClient_ = cataloguer_.addClient(
        target_.get(), DownloadCataloguer::kMsgCatalogued, [thumbWidth, thumbHeight](FileItem& file) {
            std::string why;
            // A file without a thumbnail is still catalogued; its cell shows the file's kind.
            (void)getImage(file, thumbWidth, thumbHeight, &why);
        });

    connect(&timer_, &QTimer::timeout, this, [this] {
        UpdateRunningState(false);
        // The rate as measured: the bytes that came since the last tick over the time it took.
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        const int64_t bytes = view_.activity().bytes;
        rate_ = rateAtMs_ >= 0 && now > rateAtMs_ && bytes >= rateBytes_ && lastWorking_
            ? (bytes - rateBytes_) * 1000 / (now - rateAtMs_)
            : 0;
        rateBytes_ = bytes;
        rateAtMs_ = now;
        updateCatalogueProgress();
        if (rebuildCountdown_ > 0 && --rebuildCountdown_ == 0)
            siteTree_.RebuildTree();
        if (bars_.count() != workers_.connectionCount())
            CreateProgressBars();
        showActivity();
    });
    timer_.start(kTimerPeriodMs);
    shownPercents_.fill(-1);
    percentTimer_.setSingleShot(true);
    connect(&percentTimer_, &QTimer::timeout, this, [this] { showDownloadPercents(); });
    LoadUrlHistory();
    CreateProgressBars();
    UpdateRunningState(true);
}

ScanTab::~ScanTab()
{
    timer_.stop();
    // The page's downloads still queued are catalogued all the same; it is told nothing more.
    cataloguer_.removeClient(catalogueClient_);
    catalogueProgress_.reset();
    files_.reset();
    // Nothing may post to this page once it is gone.
    workers_.stop();
    scanner_.setNotifyTarget(nullptr);
    workers_.setNotify(nullptr, kMsgDownloadPercent);
    target_->close();
    if (gScanTab == this)
        gScanTab = nullptr;
}

bool ScanTab::OpenWebAddress(const std::string& address)
{
    return ThumbnailFileCommands::openWebAddress(address);
}

void ScanTab::SetDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    ThumbnailFileCommands::setDesktopOpener(std::move(opener));
}

ScanTab* ScanTab::instance()
{
    return gScanTab;
}

LParam ScanTab::onMessage(const Message& message)
{
    // A notice that holds the window for long is named in the developers' trace.
    const auto started = std::chrono::steady_clock::now();
    struct Slow {
        const Message& message;
        std::chrono::steady_clock::time_point started;
        ~Slow()
        {
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            if (took.count() >= 50)
                DebugPrintf("ScanTab: message %u (%u) took %lld ms\n", message.id,
                    static_cast<unsigned>(message.wParam), static_cast<long long>(took.count()));
        }
    } slow { message, started };
    if (message.id == kMsgScanNotice)
        OnScanProgress(static_cast<int>(message.wParam), message.lParam);
    else if (message.id == kMsgDownloadPercent)
        ShowDownloadPercent(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
    else if (message.id == DownloadCataloguer::kMsgCatalogued)
        onCatalogued();
    return 0;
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
        showFailure(QStringLiteral("Invalid URL: %1").arg(fromUtf8(text)));
        return;
    }
    address_->setEditText(fromUtf8(address));
    ScanChoiceDlg choice(this);
    if (choice.exec() != QDialog::Accepted)
        return;
    // What the user chose is what the scan does: "scan and download" downloads, once the scan
    // has ended, every listed file that passes the filters.
    downloadAfterScan_ = !choice.scanOnly();
    // Always true: any mode is taken.
    (void)scanner_.setTreeMode(directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree);
    failures_ = 0;
    showFailure(QString());
    lastPageFailure_.clear();
    loginAsked_.clear();
    // What earlier scans found is not this scan's to count.
    foundBefore_ = view_.foundMark();
    showStatus(QStringLiteral("Scanning %1 ...").arg(fromUtf8(address)));
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    if (!scanner_.queuePage(address.c_str(), false)) {
        showFailure(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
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
    // Nothing marked, nothing to download: the user is told, and nothing changes.
    if (onlyMarked && files_->markedRowCount() == 0) {
        app_.prompts().message(MessageKind::Warning, "No files have been marked for download.");
        return;
    }
    workers_.stop();
    bool queued = false;
    showStatus(QStringLiteral("Downloading selected files ..."));
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    DownloadPlan plan;
    if (onlyMarked) {
        // Exactly the marked files, whatever the filters say.
        view_.chooseFlaggedForDownload();
        queued = scanner_.downloads().downloadFiles(nullptr, true, true, &plan);
    } else {
        // "Download all (apply filter)": every listed file that the size and kind filters let
        // through; the filters stay on.
        queued = scanner_.downloads().downloadFiles(nullptr, false, true, &plan);
    }
    DebugPrintf("ScanTab: download %s, queued %d\n", onlyMarked ? "marked" : "all", queued ? 1 : 0);
    pageState_ = kDownloadStarted;
    UpdateRunningState(true);
    noteDownloadPlan(plan, queued);
}

namespace {

// "N files left out: n1 reason1; n2 reason2 ..." for a list of files and their reasons, the
// reasons in the order first met.
std::string leftOutSummary(const std::vector<ScanTab::LeftOutFile>& files)
{
    std::vector<std::pair<std::string, int>> counts;
    for (const ScanTab::LeftOutFile& file : files) {
        auto found = std::find_if(
            counts.begin(), counts.end(), [&](const auto& count) { return count.first == file.reason; });
        if (found == counts.end())
            counts.emplace_back(file.reason, 1);
        else
            ++found->second;
    }
    std::string text
        = std::to_string(files.size()) + (files.size() == 1 ? " file left out: " : " files left out: ");
    for (size_t i = 0; i < counts.size(); ++i)
        text += (i == 0 ? "" : "; ") + std::to_string(counts[i].second) + " " + counts[i].first;
    return text;
}

} // namespace

void ScanTab::noteDownloadPlan(const DownloadPlan& plan, bool queued)
{
    // A new download: what the last one left out is history.
    leftOut_.clear();
    runToCatalogue_ = 0;
    runCatalogued_ = 0;
    runPlanned_ = plan.queued;
    for (const DownloadLeftOut& file : plan.leftOut)
        leftOut_.push_back({ file.address, file.reason });
    leftOutButton_->setVisible(!leftOut_.empty());
    Relayout();
    if (!leftOut_.empty())
        showFailure(fromUtf8(leftOutSummary(leftOut_)));
    // The rows of the files left out say so.
    for (const DownloadLeftOut& file : plan.leftOut)
        if (const std::optional<WebEntryFields> entry = view_.entry(file.entryId))
            files_->UpdateFileRow(*entry);
    if (queued)
        return;
    // Nothing downloads: the user is told why, and where the whole list is.
    showStatus(QStringLiteral("Ready"));
    std::string text = "No files available for download.";
    if (!leftOut_.empty()) {
        text += "\n\n" + leftOutSummary(leftOut_) + ".";
        constexpr size_t kMostNamed = 5;
        for (size_t i = 0; i < leftOut_.size() && i < kMostNamed; ++i)
            text += "\n" + leftOut_[i].address + ": " + leftOut_[i].reason;
        if (leftOut_.size() > kMostNamed)
            text += "\n... and " + std::to_string(leftOut_.size() - kMostNamed) + " more.";
        text += "\n\nThe whole list: \"Left out ...\" on the Web page.";
    }
    app_.prompts().message(MessageKind::Warning, text);
}

void ScanTab::noteLeftOut(const std::string& address, const std::string& reason)
{
    leftOut_.push_back({ address, reason });
    if (leftOutButton_->isHidden()) {
        leftOutButton_->setVisible(true);
        Relayout();
    }
}

void ScanTab::showFailure(const QString& text)
{
    // The line may be cut by the page's width: its whole text is its tooltip.
    failure_->setText(text);
    failure_->setToolTip(text);
}

void ScanTab::ShowLeftOut()
{
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(leftOut_.size());
    for (const LeftOutFile& file : leftOut_)
        rows.emplace_back(file.address, file.reason);
    WebLeftOutDlg dialog(rows, leftOut_.empty() ? std::string() : leftOutSummary(leftOut_), this);
    dialog.exec();
}

void ScanTab::OnCancel()
{
    const bool wasWorking = lastWorking_;
    downloadAfterScan_ = false;
    workers_.stop();
    // How many jobs were cancelled: none is no failure.
    (void)workers_.cancelJobs(0);
    UpdateRunningState(true);
    // What was found so far stays shown: the tree and the list as the stop left them.
    siteTree_.RebuildTree();
    files_->RefreshFileList();
    if (!wasWorking) {
        showStatus(QStringLiteral("Ready"));
        return;
    }
    if (pageState_ == kDownloadStarted) {
        stopped_ = QStringLiteral("Download stopped.");
    } else {
        const ScanFound found = view_.found(foundBefore_);
        stopped_
            = QStringLiteral("Scan stopped. %1 and %2 found so far.")
                  .arg(found.pagesFetched == 1 ? QStringLiteral("1 page scanned")
                                               : QStringLiteral("%1 pages scanned").arg(found.pagesFetched))
                  .arg(found.files == 1 ? QStringLiteral("1 file")
                                        : QStringLiteral("%1 files").arg(found.files));
    }
    showStatus(stopped_);
    activity_->setText(stopped_);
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
    // The sheet saves through SaveSettings, which tells a failure itself, once.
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
        frame->bars().SetToolbarMode(kWebToolbarMode);
        frame->UpdateCommandStates();
    }
    files_->SetupFileList();
    if (files_->ready()) {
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
        frame != nullptr && frame->bars().toolbarMode() == kWebToolbarMode)
        frame->bars().SetToolbarMode(1);
}

void ScanTab::UpdateRunningState(bool force)
{
    const bool working
        = workers_.isRunning() && (workers_.isWorking() || workers_.isBusy() || workers_.hasQueued());
    if (working == lastWorking_ && !force)
        return;
    lastWorking_ = working;
    if (working) {
        firstListNotice_ = true;
        stopped_.clear();
    }
    download_->setEnabled(!working);
    tree_->setEnabled(!working);
    if (WebListCtrl* list = files_->list(); list != nullptr)
        list->setEnabled(!working);
    if (!working)
        bars_.clear();
    // Stop is enabled exactly while the workers work; Settings and Scan exactly while they do not.
    if (CMainFrame* frame = CMainFrame::instance())
        frame->UpdateCommandStates();
}

void ScanTab::OnScanProgress(int code, intptr_t id)
{
    UpdateRunningState(false);
    switch (code) {
    case SiteScanner::kPageFetched: {
        if (rebuildCountdown_ < 0)
            siteTree_.RebuildTree();
        rebuildCountdown_ = 1;
        const std::optional<WebEntryFields> entry = view_.entry(static_cast<uint64_t>(id));
        if (entry && entry->url.getText() != nullptr)
            showStatus(
                QStringLiteral("Scanned file %1").arg(QString::fromUtf8(entry->url.getText()).left(70)));
        // A page without an entry of its own (the page a scan starts from) that could not be
        // fetched; pages with an entry report through their entry.
        if (id != 0)
            break;
        const ScanActivity run = view_.activity();
        const QString failed = fromUtf8(run.lastPageFailure);
        if (!failed.isEmpty() && failed != lastPageFailure_) {
            lastPageFailure_ = failed;
            ++failures_;
            showFailure(failed);
            if (run.lastFailedPageCode == kHttpUnauthorized)
                noteLoginRefusal(run.lastFailedPage, true);
        }
        break;
    }
    case SiteScanner::kEntryChanged: {
        const std::optional<WebEntryFields> entry = view_.entry(static_cast<uint64_t>(id));
        if (!entry)
            break;
        if (entry->type != ScanMediaTypes::kPageType) {
            noteDownloadEnd(entry->id);
            break;
        }
        if (!entry->failure.empty()) {
            // The page and what became of it (a host not found, a reset), as soon as it is known.
            ++failures_;
            const QString failed = QStringLiteral("%1: %2").arg(
                QString::fromUtf8(entry->url.getText() ? entry->url.getText() : ""),
                fromUtf8(HttpClient::failureText(entry->status, {})));
            showFailure(failed);
        } else if (entry->status > 0 && (entry->status < 200 || entry->status > 299)) {
            // A server's refusal (a missing page, a proxy that wants another login).
            ++failures_;
            showFailure(QStringLiteral("%1: HTTP %2")
                            .arg(QString::fromUtf8(entry->url.getText() ? entry->url.getText() : ""))
                            .arg(entry->status));
        }
        if (entry->status == kHttpUnauthorized && entry->url.getText() != nullptr)
            noteLoginRefusal(entry->url.getText(), true);
        break;
    }
    case SiteScanner::kAllWorkDone:
        // The end of work that the user stopped keeps saying that it stopped.
        showStatus(stopped_.isEmpty() ? QStringLiteral("Ready") : stopped_);
        siteTree_.RebuildTree();
        files_->RefreshFileList();
        files_->UnmarkAllFiles();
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
        WebListCtrl* list = files_->list();
        if (list == nullptr)
            break;
        // Every node shows an entry: none means the node is gone.
        const std::optional<WebEntryFields> entry = view_.entryOfNode(static_cast<uint64_t>(id));
        if (!entry)
            break;
        // A file whose size the server would not tell (an error, a redirect loop) is told once,
        // by its address and what went wrong.
        if (!entry->failure.empty() && entry->type != ScanMediaTypes::kPageType
            && sizeFailuresTold_.insert(entry->id).second) {
            ++failures_;
            showFailure(QStringLiteral("%1: %2").arg(
                QString::fromUtf8(entry->url.getText() ? entry->url.getText() : ""),
                fromUtf8(HttpClient::failureText(entry->status, {}))));
        }
        // How many rows were added: none is no failure.
        (void)files_->AddFileRows(static_cast<uint64_t>(id), true);
        if (!firstListNotice_) {
            list->EnsureMinWidths(100, 50, 50, 40, 150);
        } else {
            if (!list->WidthsChangedByUser())
                list->FitColumns();
            firstListNotice_ = false;
        }
        break;
    }
    default:
        break;
    }
    // The figures of a run follow its notices once a second (the timer); a notice of a page, of
    // the run's end or of its stop shows them at once.
    if (code != SiteScanner::kEntryChanged && code != SiteScanner::kNodeChanged)
        showActivity();
}

void ScanTab::noteDownloadEnd(uint64_t entryId)
{
    std::optional<WebEntryFields> entry = view_.entry(entryId);
    if (!entry)
        return;
    if (!entry->failure.empty() || (entry->status > 0 && (entry->status < 200 || entry->status > 299))) {
        noteDownloadFailure(*entry);
        return;
    }
    if (!entry->done || entry->localPath.empty())
        return;
    // Catalogued off this thread; the row shows it downloaded once it is in the volume.
    catalogueEntry(*entry, view_.pageAddressOf(entryId));
}

void ScanTab::noteDownloadFailure(WebEntryFields entry)
{
    // Nothing was downloaded: the entry waits to be fetched again, and its row says why.
    if (!view_.makeFetchable(entry.id))
        return;
    entry.done = 0;
    ++failures_;
    const char* address = entry.url.getText() != nullptr ? entry.url.getText() : "";
    const std::string why = !entry.failure.empty()
        ? entry.failure
        : HttpClient::failureText(entry.status, entry.url.getHostPort() ? entry.url.getHostPort() : "");
    // Named as the file list names it: decoded.
    downloadFailures_.push_back(readableAddress(address) + ": " + why);
    noteLeftOut(address, "failed: " + HttpClient::failureText(entry.status, {}));
    showFailure(fromUtf8(downloadFailures_.back()));
    if (entry.status == kHttpUnauthorized && *address != '\0')
        noteLoginRefusal(address, false);
    if (const int row = files_->rowOf(entry.id); row >= 0)
        files_->list()->SetItemText(row, kColumnState, webRowStateText(entry));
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
    // A long address cannot be broken by the box where it has no blank: each line is broken
    // here, so that every one can be read whole.
    for (size_t i = 0; i < downloadFailures_.size() && i < kMostNamed; ++i)
        text += "\n" + brokenIntoLines(downloadFailures_[i], kBoxLineWidth);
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
    // The categories the downloads made show at the idle time that follows, which rebuilds the
    // category tree when the volume's tree changed: not here, where it would wait for the volume
    // while the cataloguing saves it.
    app_.scheduleIdle();
    UpdateRunningState(true);
}

void ScanTab::noteLoginRefusal(const std::string& address, bool page)
{
    const std::string site = siteOfAddress(address);
    if (site.empty() || !loginAsked_.insert(site).second)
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
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    const bool queued = page ? scanner_.queuePage(address.c_str(), false)
                             : scanner_.downloads().queueDownload(address.c_str(), true);
    if (!queued && loginPending_ == 0 && !workers_.isWorking() && !workers_.hasQueued())
        finishRun();
    UpdateRunningState(true);
}

void ScanTab::catalogueEntry(const WebEntryFields& entry, const std::string& page)
{
    const char* address = entry.url.getText();
    if (address == nullptr)
        return;
    DownloadCataloguer::Item item;
    item.ticket = entry.id;
    item.file.kind = Volume::kSourceWeb;
    item.file.path = entry.localPath;
    item.file.namedPath = entry.namedPath;
    item.file.host = sourceHost(entry.url);
    item.file.address = address;
    item.file.page = page;
    std::vector<DownloadCataloguer::Item> items;
    items.push_back(std::move(item));
    if (!cataloguer_.enqueue(catalogueClient_, std::move(items))) {
        // The program is ending: the file stays where it is, and the next scan finds it by its
        // name and bytes.
        noteLeftOut(address, "not catalogued: the program is ending");
        return;
    }
    ++runToCatalogue_;
}

void ScanTab::onCatalogued()
{
    const auto taken = std::chrono::steady_clock::now();
    const std::vector<DownloadCataloguer::Outcome> outcomes = cataloguer_.take(catalogueClient_);
    if (outcomes.empty())
        return;
    std::string lastAdded;
    for (const DownloadCataloguer::Outcome& outcome : outcomes) {
        ++runCatalogued_;
        const bool inVolume = outcome.outcome == DownloadCatalogued::kAdded
            || outcome.outcome == DownloadCatalogued::kAlreadyCatalogued;
        if (outcome.outcome == DownloadCatalogued::kAdded) {
            ++catalogued_;
            lastAdded = outcome.path;
        }
        if (inVolume) {
            // The entry is the catalogued file now: its place, size and picture size.
            if (!view_.noteCatalogued(
                    outcome.ticket, outcome.path, outcome.size, outcome.width, outcome.height))
                continue;
        } else if (outcome.outcome == DownloadCatalogued::kNoFile) {
            // The file went before it could be catalogued: the entry may be fetched again.
            (void)view_.makeFetchable(outcome.ticket);
            (void)view_.resetDownload(outcome.ticket);
        }
        if (outcome.leftOutside || outcome.outcome == DownloadCatalogued::kNoFile) {
            const std::string why = outcome.outcome == DownloadCatalogued::kNoFile
                ? "not catalogued: the file was gone before it could be catalogued"
                : "not catalogued: "
                    + (outcome.error.empty() ? std::string("the volume refused it") : outcome.error);
            ++failures_;
            (void)view_.setLeftOut(outcome.ticket, why);
            noteLeftOut(outcome.address, why);
            showFailure(fromUtf8(outcome.address + ": " + why));
        }
        const std::optional<WebEntryFields> entry = view_.entry(outcome.ticket);
        const int row = entry ? files_->rowOf(outcome.ticket) : -1;
        if (row < 0)
            continue;
        WebFileListPane::FileRow* record = files_->rowRecord(row);
        record->fileId = inVolume ? outcome.fileId : -1;
        record->path = inVolume ? outcome.path : std::string();
        files_->UpdateFileRow(*entry);
        files_->list()->SetItemText(row, kColumnFile, cut(webRowName(*entry)));
    }
    const auto rowsDone = std::chrono::steady_clock::now();
    // What arrived last is shown as a single click shows a file (once a batch: a run of
    // thousands of files shows its newest, not each in turn). A download is linked where it lies:
    // it is read from there, off this thread, and shown once read, so that the window never
    // waits for it nor for the volume the cataloguing is writing meanwhile.
    if (!lastAdded.empty())
        if (ThumbnailView* view = ThumbnailView::instance())
            view->opener().previewByMode(lastAdded, 0);
    const auto shown = std::chrono::steady_clock::now();
    updateCatalogueProgress();
    showActivity();
    app_.scheduleIdle();
    const auto ms = [](auto from, auto to) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    if (const auto now = std::chrono::steady_clock::now(); ms(taken, now) >= 50)
        DebugPrintf("ScanTab: %zu files catalogued: rows %lld ms, shown %lld ms, the rest %lld ms\n",
            outcomes.size(), ms(taken, rowsDone), ms(rowsDone, shown), ms(shown, now));
}

void ScanTab::updateCatalogueProgress()
{
    constexpr int kProgressFromFiles = 20;
    const size_t pending = cataloguer_.pending(catalogueClient_);
    if (catalogueProgress_ != nullptr && catalogueProgress_->IsCancelled()) {
        // Cancel in the progress window: the downloads stop; what has come is still catalogued,
        // so that no file stays beside the volume.
        catalogueProgress_.reset();
        if (lastWorking_)
            OnCancel();
        return;
    }
    if (catalogueProgress_ == nullptr && pending > 0 && runToCatalogue_ >= kProgressFromFiles) {
        catalogueProgress_ = std::make_unique<ProgressState>("Cataloguing downloads");
        // Beside the main window: the user goes on meanwhile; nothing waits on it.
        catalogueProgress_->SetBeside(true);
        catalogueProgress_->SetCoalesced(true);
        catalogueProgress_->Start();
    }
    if (catalogueProgress_ == nullptr)
        return;
    if (pending == 0 && !lastWorking_) {
        catalogueProgress_.reset();
        return;
    }
    const int total = std::max({ runToCatalogue_, runPlanned_, runCatalogued_ + 1 });
    // Answers false only once cancelled, which the next call handles.
    (void)catalogueProgress_->SetRange(total);
    (void)catalogueProgress_->SetPos(runCatalogued_);
    (void)catalogueProgress_->SetText(
        ("Cataloguing " + std::to_string(runCatalogued_) + " of " + std::to_string(total)).c_str());
}

void ScanTab::showActivity()
{
    // After a stop the line says so until work runs again.
    if (!stopped_.isEmpty()) {
        activity_->setText(stopped_);
        activity_->setToolTip(stopped_);
        return;
    }
    const ScanActivity run = view_.activity();
    // The files saved whole, the bytes that came, and the rate measured over the last second.
    QString text = QStringLiteral("Files %1, bytes %2, %3 KB/s, queued %4")
                       .arg(run.filesSaved)
                       .arg(run.bytes)
                       .arg(rate_ / 1024)
                       .arg(workers_.queuedCount());
    if (failures_ > 0)
        text += QStringLiteral(", failed %1").arg(failures_);
    if (const size_t pending = cataloguer_.pending(catalogueClient_); pending > 0)
        text += QStringLiteral(", cataloguing %1").arg(pending);
    activity_->setText(text);
    activity_->setToolTip(text);
}

void ScanTab::CreateProgressBars()
{
    bars_.create(std::clamp(workers_.connectionCount(), 1, DownloadWorkers::kMaxConnections));
    Relayout();
}

void ScanTab::ShowDownloadPercent(int connection, int percent)
{
    if (connection < 0 || connection >= DownloadWorkers::kMaxConnections)
        return;
    // The connections report many times a second: what each reported last is shown at most every
    // kPercentEveryMs, so that the window never falls behind its input.
    shownPercents_[static_cast<size_t>(connection)] = percent;
    if (percentTimer_.isActive())
        return;
    percentTimer_.start(kPercentEveryMs);
}

void ScanTab::showDownloadPercents()
{
    WebListCtrl* list = files_->list();
    for (int connection = 0; connection < DownloadWorkers::kMaxConnections; ++connection) {
        const int percent = std::exchange(shownPercents_[static_cast<size_t>(connection)], -1);
        if (percent < 0 || !bars_.setPercent(connection, tree_->isEnabled() ? 0 : percent) || list == nullptr)
            continue;
        // The row of the file that the connection is downloading.
        const int row = files_->rowOf(view_.entryOfConnection(connection));
        if (row >= 0)
            list->SetItemText(row, kColumnState, std::to_string(percent) + "%");
    }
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
        if (mouse->button() == Qt::LeftButton && siteTree_.OnTreeDblClick(mouse->position().toPoint()) == 1)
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
    const int A = bars_.areaHeight() + kActivityLines * kLineHeight;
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
    const int y = bars_.place(L + 4, Y + 53, W - 8);
    activity_->setGeometry(L + 4, y, W - 8, kLineHeight);
    // The button that opens the files left out stands at the failure line's right end.
    const int buttonWidth = leftOutButton_->isHidden() ? 0 : leftOutButton_->sizeHint().width();
    failure_->setGeometry(
        L + 4, y + kLineHeight, W - 8 - (buttonWidth > 0 ? buttonWidth + 2 : 0), kLineHeight);
    if (buttonWidth > 0)
        leftOutButton_->setGeometry(R - 4 - buttonWidth, y + kLineHeight - 2, buttonWidth, kLineHeight + 4);
}

} // namespace quarn
