#include "web/ui/scan_tab.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "core/debug_printf.h"
#include "media/file_pictures.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/pane_stand_ins.h"
#include "web/ui/web_choice_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {
namespace {

ScanTab* gScanTab = nullptr;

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
    modeGroup_ = new QGroupBox(QStringLiteral(" Tree view shows "), this);
    directories_ = new QRadioButton(QStringLiteral("Directories"), this);
    pages_ = new QRadioButton(QStringLiteral("Pages"), this);
    directories_->setChecked(true);
    activityGroup_ = new QGroupBox(QStringLiteral(" Current activity "), this);
    activity_ = new QLabel(QStringLiteral("Ready"), this);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("WebFailureLine"));

    // One Enter starts one scan: the line edit reports it, and the key that it passes on to the
    // combo box (which would hand it to the line edit a second time) stops here.
    address_->installEventFilter(this);
    connect(address_->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnOk(); });
    connect(scan_, &QPushButton::clicked, this, [this] { OnScan(); });
    connect(download_, &QPushButton::clicked, this, [this] { OnDownload(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(directories_, &QRadioButton::toggled, this, [this] { RebuildTree(); });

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
        if (!plain || !parses(url, text)) {
            app_.prompts().message(MessageKind::Information, "Invalid URL, please re-enter.");
            return {};
        }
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
    showStatus(QStringLiteral("Scanning %1 ...").arg(fromUtf8(address)));
    (void)workers_.start();
    if (!scanner_.queuePage(address.c_str(), false)) {
        failure_->setText(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
        downloadAfterScan_ = false;
        return;
    }
    pageState_ = kScanStarted;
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

void ScanTab::UpdateRunningState(bool force)
{
    const bool working
        = workers_.isRunning() && (workers_.isWorking() || workers_.isBusy() || workers_.hasQueued());
    if (working == lastWorking_ && !force)
        return;
    lastWorking_ = working;
    download_->setEnabled(!working);
    tree_->setEnabled(!working);
    if (!working)
        for (QProgressBar* bar : bars_)
            bar->setValue(0);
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
        break;
    }
    case SiteScanner::kEntryChanged: {
        WebEntry copy;
        {
            RecursiveLockGuard guard(scanner_.lock());
            const auto* entry = reinterpret_cast<const WebEntry*>(item);
            if (entry == nullptr || !scanner_.isLive(entry))
                break;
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
            if (!entry->done || entry->localPath.empty())
                break;
            copy.url = entry->url;
            copy.localPath = entry->localPath;
            copy.size = entry->size;
        }
        catalogueEntry(copy);
        break;
    }
    case SiteScanner::kAllWorkDone:
        showStatus(QStringLiteral("Ready"));
        RebuildTree();
        rebuildCountdown_ = -1;
        if (downloadAfterScan_) {
            downloadAfterScan_ = false;
            StartDownload(false);
            break;
        }
        if (app_.hooks().refreshCategoryTree)
            (void)app_.hooks().refreshCategoryTree();
        UpdateRunningState(true);
        break;
    case SiteScanner::kStoppedAfterError:
        workers_.stop();
        app_.prompts().message(MessageKind::Stop, "Disk Full - download cancelled.");
        UpdateRunningState(true);
        break;
    case SiteScanner::kNodeChanged:
    default:
        break;
    }
    showActivity();
}

void ScanTab::catalogueEntry(const WebEntry& entry)
{
    Volume* volume = app_.openVolume();
    const char* address = entry.url.getText();
    if (volume == nullptr || address == nullptr)
        return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(entry.localPath, error)) {
        DebugPrintf("ScanTab: no file at the download's path\n");
        return;
    }
    // A file already catalogued from that address is not added twice.
    if (volume->fileIdForAddress(address) >= 0) {
        DebugPrintf("ScanTab: already catalogued\n");
        return;
    }
    std::string host = entry.url.hostName();
    if (host.size() > static_cast<size_t>(kMaxHostName))
        host.resize(kMaxHostName);
    FileItem item;
    if (volume->addDownloadedFile(
            item, entry.localPath.c_str(), host.c_str(), nullptr, nullptr, nullptr, Volume::kSourceWeb)
        != 1) {
        DebugPrintf("ScanTab: not catalogued: %s\n", volume->lastAddError().c_str());
        failure_->setText(QStringLiteral("%1: could not be catalogued").arg(QString::fromUtf8(address)));
        return;
    }
    (void)item.setSourceUrl(address);
    const ThumbnailDisplaySettings& thumbs = app_.settings().thumbnails;
    std::string why;
    (void)getImage(item, thumbs.thumbnailSizeX, thumbs.thumbnailSizeY, &why);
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
    const int mode = directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree;
    tree_->setUpdatesEnabled(false);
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
            QString label;
            if (node->parent == nullptr) {
                const std::string text = entry && entry->url.getText() ? entry->url.getText() : "";
                const size_t slashes = text.find("//");
                label = fromUtf8(slashes == std::string::npos ? text : text.substr(slashes));
            } else {
                if (mode == SiteScanner::kFolderTree && !node->isFolder)
                    continue;
                label = entry ? fromUtf8(entry->name) : QString();
            }
            auto parent = node->parent ? items.find(node->parent) : items.end();
            auto* item
                = parent != items.end() ? new QTreeWidgetItem(parent->second) : new QTreeWidgetItem(tree_);
            item->setText(0, label.left(259));
            item->setData(0, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(node)));
            items[node] = item;
        }
    }
    tree_->expandToDepth(0);
    tree_->setUpdatesEnabled(true);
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
}

bool ScanTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == address_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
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
        if (!text.empty())
            address_->addItem(fromUtf8(text));
    }
    address_->setEditText(QString());
}

void InstallWebTab()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    AddFrameStartHook([](CMainFrame& frame) {
        CQelApp* app = CQelApp::instance();
        if (app == nullptr || app->webScan() == nullptr)
            return;
        auto* page = new ScanTab(*app, *app->webScan());
        frame.leftPane()->setWebPage(page, page->tree());
    });
}

} // namespace quarn
