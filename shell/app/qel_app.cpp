#include "shell/app/qel_app.h"

#include "catalogue/download_catalogue.h"
#include "platform/qt/ui_thread.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/index_settings.h"
#include "core/store/volume_store_sentences.h"
#include "media/playback/volume_mixer.h"
#include "media/settings/bookmark_settings.h"
#include "media/settings/media_settings.h"
#include "media/settings/screen_settings.h"
#include "platform/qt/x11_hot_keys.h"
#include "resources/icons.h"
#include "resources/string_table.h"
#include "security/securing_journal.h"
#include "shell/app/command_line.h"
#include "shell/app/file_access_error_dlg.h"
#include "shell/app/proxy_secret.h"
#include "shell/app/session_end.h"
#include "shell/app/shown_file.h"
#include "shell/app/startup_password_asker.h"
#include "shell/app/web_scan_service.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/controls/pass_phrase_dlg.h"
#include "shell/controls/title_room.h"
#include "shell/engine/drag_drop_folder.h"
#include "shell/engine/shell_messages.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/thumb_painter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

namespace quarn {

namespace {

namespace fs = std::filesystem;

CQelApp* gApp = nullptr;

// The longest an idle slice of the volume's left-over load work holds the event loop.
constexpr std::chrono::microseconds kIdleScanSlice { 5000 };

// The desktop's colours for the schemes' "system colour" slots, copied from the application's
// palette on the user-interface thread so that any thread may read them.
std::array<std::atomic<uint32_t>, 6> gSystemColours {};

uint32_t toColorRef(const QColor& c)
{
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8
        | static_cast<uint32_t>(c.blue()) << 16;
}

uint32_t paletteColour(SystemColour which)
{
    return gSystemColours[static_cast<size_t>(which)].load(std::memory_order_relaxed);
}

void capturePalette()
{
    const QPalette palette = QApplication::palette();
    gSystemColours[static_cast<size_t>(SystemColour::WindowText)]
        = toColorRef(palette.color(QPalette::WindowText));
    gSystemColours[static_cast<size_t>(SystemColour::Window)] = toColorRef(palette.color(QPalette::Base));
    gSystemColours[static_cast<size_t>(SystemColour::AppWorkspace)]
        = toColorRef(palette.color(QPalette::Dark));
    gSystemColours[static_cast<size_t>(SystemColour::ButtonText)]
        = toColorRef(palette.color(QPalette::ButtonText));
    gSystemColours[static_cast<size_t>(SystemColour::ButtonHighlight)]
        = toColorRef(palette.color(QPalette::Light));
    gSystemColours[static_cast<size_t>(SystemColour::ButtonShadow)]
        = toColorRef(palette.color(QPalette::Mid));
    ColorSchemes::setSystemColourFunction(&paletteColour);
}

// The desktop's size for the remembered screen rectangles, copied from the primary screen on the
// user-interface thread so that any thread may read it.
std::atomic<int> gDesktopWidth { 0 };
std::atomic<int> gDesktopHeight { 0 };

void captureDesktopSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen != nullptr ? screen->geometry().size() : QSize();
    gDesktopWidth.store(size.width(), std::memory_order_relaxed);
    gDesktopHeight.store(size.height(), std::memory_order_relaxed);
}

bool capturedDesktopSize(int& width, int& height)
{
    width = gDesktopWidth.load(std::memory_order_relaxed);
    height = gDesktopHeight.load(std::memory_order_relaxed);
    return width > 0 && height > 0;
}

// The virtual key code of a Qt key, for the parts that take keys by those codes; 0 when none.
int VirtualKeyFromQtKey(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key; // the same codes
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return 0;
    }
}

uint64_t steadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

// What the user is told when a settings store could not be written.
std::string SettingsNotSavedText(const Registry& store)
{
    const std::string why = store.lastFlushError();
    return "The settings could not be saved" + (why.empty() ? std::string() : ": " + why) + ".";
}

} // namespace

CQelApp::CQelApp(AppServices services)
    : services_(std::move(services))
    , machine_(
          services_.machine != nullptr ? services_.machine : &Registry::forRoot(RegistryRoot::LocalMachine))
    , user_(services_.user != nullptr ? services_.user : &Registry::forRoot(RegistryRoot::CurrentUser))
    , profile_(*user_)
    , taskWorkers_(std::make_unique<TaskWorkers>())
{
    sharedBefore_ = TaskWorkers::Install(taskWorkers_.get());
    cataloguer_ = std::make_unique<DownloadCataloguer>();
    // The application owns the site scanner unless the caller brings its own.
    if (services_.webScanner == nullptr) {
        webScan_ = std::make_unique<WebScanService>();
        services_.webScanner = webScan_.get();
    }
    if (services_.prompts == nullptr) {
        ownPrompts_ = std::make_unique<QtUserPrompts>();
        prompts_ = ownPrompts_.get();
        if (CurrentPasswordPrompt() == nullptr) {
            passwordPrompt_ = std::make_unique<QtPasswordPrompt>(
                [this] { return frame_ ? static_cast<QWidget*>(frame_.get()) : nullptr; });
            SetPasswordPrompt(passwordPrompt_.get());
        }
    } else {
        prompts_ = services_.prompts;
    }
    threadTarget_ = std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return OnThreadMessage(m);
    });
    // A linked file out of reach asks the user, through "File Access Error", where it went. What
    // the repair changed (a link deleted, paths moved) shows in the tree and the file list.
    volume_.setFileAccessCallback([this](FileItem& file, const std::string& path, int status) {
        AssertOnUiThread();
        return FileAccessErrorDlg::AskCallback(
            &file, path, status, frame_.get(),
            [this] {
                if (frame_ != nullptr && frame_->categoryPage() != nullptr)
                    frame_->categoryPage()->RefreshKeepingExpansion(true);
            },
            [this]() -> Volume* { return volume_.isOpen() ? volume_.get() : nullptr; });
    });
    // Failed saves and damage found later are told when they happen, whatever thread found them.
    volume_.setNoticeCallback([this](const VolumeNotice& notice) { TellVolumeNotice(notice); });
    // The sweep of leftover copies (a walk of every linked file) waits for the idle time after
    // the window is up, as the walk of the thumbnails' chains does.
    volume_.setLeftoversAfterStart(true);
    // Unfinished copies kept beside the linked files after an open (they may be the only copy of
    // a missing file) are told once the clearing has found them.
    volume_.setLeftoversCallback([this](const std::string& text) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                AssertOnUiThread();
                if (!exited_ && !leaving_)
                    prompts_->message(MessageKind::Warning, text);
            },
            Qt::QueuedConnection);
    });
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { runIdle(); });
    // The command line's file is shown as the file view shows files, unless the caller shows it.
    if (!services_.hooks.showFileOnDesktop)
        services_.hooks.showFileOnDesktop = [](const std::string& path) { ShowFileOnDesktop(path); };
    gApp = this;
}

void CQelApp::WaitForShownFile()
{
    if (!fileShownOnly_ || !DesktopViewersOpen())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kShownFilePollMs);
    connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (!DesktopViewersOpen())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

CQelApp::~CQelApp()
{
    // The program's own shutdown has run (or never will): nothing is left for the exit handler.
    sessionEnd_.reset();
    if (!exited_)
        CloseAllPlayers();
    idleTimer_.stop();
    if (filterInstalled_ && qApp != nullptr)
        qApp->removeEventFilter(this);
    hotKeys_.reset();
    // Every worker stops before any window or the volume goes.
    threadTarget_->close();
    stopWorkers();
    frame_.reset();
    // The windows have cancelled and waited for their tasks; what is left ends before the volume.
    TaskWorkers::Install(sharedBefore_);
    taskWorkers_->Shutdown();
    volumeForWorkers(nullptr);
    volume_.close();
    // The sound mixer the media panel used is let go here, not as the process ends.
    VolumeMixer::Reset();
    // Files dragged out of the volume were only lent to other programs for the drag.
    EmptyDragDropFolder(settings_.installationFolder);
    ColorSchemes::setSystemColourFunction(nullptr);
    if (desktopWatched_)
        setDesktopSizeFunction({});
    if (passwordPrompt_ && CurrentPasswordPrompt() == passwordPrompt_.get())
        SetPasswordPrompt(nullptr);
    if (gApp == this)
        gApp = nullptr;
}

CQelApp* CQelApp::instance()
{
    return gApp;
}

bool CQelApp::LoadSettings()
{
    const fs::path folder = AppSettings::defaultInstallationFolder();
    // Stands in for the installer: the installation folder is recorded on the first start.
    if (!AppSettings::registerInstallation(*machine_, folder))
        DebugPrintf("settings: the installation folder %s could not be recorded\n", folder.c_str());
    // A settings file that was damaged, missing or unreadable is the user's to know: the trace is
    // not theirs to read.
    for (const Registry* store : { machine_, user_ })
        if (store->loadStatus() != RegistryStatus::Ok)
            prompts_->message(MessageKind::Warning, store->loadMessage());
    SettingsLoadResult result = settings_.load(*machine_, profile_);
    for (const std::string& text : result.messages)
        prompts_->message(
            result.status == SettingsLoadStatus::Ok ? MessageKind::Warning : MessageKind::Stop, text);
    if (result.status != SettingsLoadStatus::Ok)
        return false;

    loadProxySecret();
    colourSchemes_.Load(profile_);
    EnvironmentLookup environment = services_.environment
        ? services_.environment
        : EnvironmentLookup([](const char* name) { return std::getenv(name); });
    ImportProxySettingsOnce(settings_, profile_, environment);
    // The owners' program-wide records, in the order they depend on each other: what happens to
    // clashing file names, the automatic categories, the pictures' colour adjustment, display
    // modes, slide show, play actions, screen rectangles, magnifier and screen bookmarks, then the
    // download folders.
    FileActionSettings::shared().load(profile_);
    IndexSettings::get().load(profile_);
    AutoCatSettings::get().load(profile_);
    loadMediaSettings(profile_);
    DownloadDirs::loadAll(profile_);

    // The thumbnail painter's frame pictures and defaults, with the text and background of the
    // current scheme.
    registerDrawnFrameImages();
    const ThumbnailDisplaySettings& thumbnails = settings_.thumbnails;
    ThumbPainter::setDefaultEdge(thumbnails.thumbnailEdge);
    ThumbPainter::setDefaultStyle(thumbnails.thumbnailStyle);
    ThumbPainter::setDefaultColourScheme(thumbnails.thumbnailColor);
    ThumbPainter::setColourScheme(thumbnails.painterPreset());
    ThumbPainter::setColour(
        ThumbPainter::kBackgroundSlot, colourSchemes_.GetColor(ColorScheme::kThumbnailBackground));
    ThumbPainter::setColour(
        ThumbPainter::kCaptionTextSlot, colourSchemes_.GetColor(ColorScheme::kThumbnailText));
    return true;
}

bool CQelApp::SaveViewerSettings()
{
    saveMediaSettings(profile_);
    return colourSchemes_.SaveCurrent(profile_);
}

bool CQelApp::SaveSettings()
{
    const std::string failure = WriteSettings();
    if (failure.empty()) {
        toldSettingsFailure_.clear();
        return true;
    }
    // Told once per cause, as the volume's own save failures are; the settings stay in memory
    // and are written by the next save that succeeds.
    if (failure != toldSettingsFailure_) {
        toldSettingsFailure_ = failure;
        prompts_->message(MessageKind::Warning, failure);
    }
    return false;
}

std::string CQelApp::WriteSettings()
{
    // The proxy password goes to its own owner-only file; the settings file never holds it.
    const fs::path secret = ProxySecretPath(user_->path());
    const bool secretWritten = secret.empty() || WriteProxySecret(secret, settings_.web.httpProxyAuthPasswd);
    AppSettings plain = settings_;
    if (!secret.empty())
        plain.web.httpProxyAuthPasswd.clear();
    if (!plain.save(profile_))
        return SettingsNotSavedText(*user_);
    if (!secretWritten)
        return "The proxy password could not be saved in \"" + secret.string() + "\".";
    return {};
}

void CQelApp::loadProxySecret()
{
    const fs::path secret = ProxySecretPath(user_->path());
    if (secret.empty())
        return;
    std::string& password = settings_.web.httpProxyAuthPasswd;
    if (!password.empty()) {
        // Kept in the settings file by an earlier start: it moves to its own file.
        if (WriteProxySecret(secret, password))
            // In memory: the next settings save writes it, and tells a failure.
            (void)profile_.WriteProfileString("Settings", "httpProxyAuthPasswd", "");
        return;
    }
    if (std::optional<std::string> stored = ReadProxySecret(secret))
        password = std::move(*stored);
    else
        DebugPrintf("settings: the proxy password could not be read\n");
}

fs::path CQelApp::defaultVolumePath() const
{
    return fs::path(settings_.installationFolder) / "default.vol";
}

bool CQelApp::InitInstance(const std::vector<std::string>& arguments)
{
    InitResources();
    capturePalette();
    watchDesktop();
    if (qApp != nullptr && !filterInstalled_) {
        qApp->installEventFilter(this);
        filterInstalled_ = true;
    }
    // Every dialog is made wide enough for its title to read whole on a title bar.
    TitleRoom::Install();

    DebugPrintf("Load settings\n");
    if (!LoadSettings())
        return false;
    if (!AskStartupPassword())
        return false;

    DebugPrintf("Processing shell options\n");
    CommandLineInfo command = CommandLineInfo::Parse(arguments);
    if (command.command == CommandLineInfo::ShellCommand::FileOpen) {
        if (CommandLineInfo::IsVolumeName(command.fileName)) {
            std::error_code ec;
            settings_.volume.volumeLocation = fs::absolute(command.fileName, ec).lexically_normal().string();
            settings_.volume.useDefaultVolume = 0;
        } else {
            if (const std::string problem = ShownFileProblem(command.fileName); !problem.empty())
                prompts_->message(MessageKind::Warning, problem);
            else if (services_.hooks.showFileOnDesktop)
                services_.hooks.showFileOnDesktop(command.fileName);
            if (!prompts_->askYesNo("Start " + std::string(kApplicationName) + "?")) {
                // What is shown stays until the user closes it, a sound until it has played
                // (WaitForShownFile).
                PlayShownSoundsOnce();
                fileShownOnly_ = true;
                return false;
            }
        }
    }

    if (settings_.volume.useDefaultVolume == -1 && !settings_.firstRun)
        settings_.volume.useDefaultVolume = 0;

    DebugPrintf("Init vol\n");
    if (!OpenStartupVolume())
        return false;
    SaveSettings();

    DebugPrintf("Init news\n");
    MakeEngineFolders();

    DebugPrintf("proc shell\n");
    frame_ = std::make_unique<CMainFrame>(*this);
    if (!frame_->create()) {
        frame_.reset();
        return false;
    }
    if (ownPrompts_)
        ownPrompts_->setParent(frame_.get());

    DebugPrintf("define hot\n");
    DefineHotKeys();

    DebugPrintf("pos window\n");
    UpdateTitle();
    frame_->placement().ApplyPlacement(settings_.window, title_);

    // The window opens on the first page of the left pane, the category tree (the pane's set-up
    // made every page once and left the folder page in front).
    DebugPrintf("set active page\n");
    frame_->leftPane()->setCurrentIndex(LeftCtrl::kCategoryPage);

    if (services_.webScanner != nullptr)
        ConfigureWebScanner(settings_.web, *services_.webScanner);
    if (webScan_) {
        // Seconds a begun reply may pause and a connect may take before the request fails.
        webScan_->setTimeouts(std::clamp(profile_.GetProfileInt("Settings", "httpStallTimeout", 60), 1, 3600),
            std::clamp(profile_.GetProfileInt("Settings", "httpConnectTimeout", 60), 1, 3600));
        addWorker(webScan_.get());
    }

    frame_->ApplyColourScheme();
    DebugPrintf("init done\n");
    scheduleIdle();
    return true;
}

bool CQelApp::AskStartupPassword()
{
    const StartupPassword& password = settings_.volume.password;
    if (!password.isSet()) {
        if (password.needsReset())
            DebugPrintf("start-up password: not stored as a hash; not asked until it is set again\n");
        return true;
    }
    const StartupPasswordAsker& asker = CurrentStartupPasswordAsker();
    if (!asker) {
        // Nothing can check the password: the program does not start rather than start unasked.
        prompts_->message(MessageKind::Stop, kStartupPasswordCannotBeAsked);
        return false;
    }
    if (!asker(password)) {
        DebugPrintf("start-up password not given: the program ends\n");
        return false;
    }
    return true;
}

bool CQelApp::OpenStartupVolume()
{
    fs::path path = settings_.volume.volumeLocation;
    if (path.empty())
        path = defaultVolumePath();
    // The installation folder's own volume is made when it is not there (the first run, or after
    // the user removed it); any other missing volume is the user's to find.
    VolumeOpenResult result;
    std::error_code ec;
    if (sameFile(path, defaultVolumePath()) && !fs::exists(path, ec))
        result = volume_.create(path);
    else
        result = volume_.open(path, prompts_);
    if (result.problem == VolumeProblem::InUse) {
        // Another copy of the program (or another program) has it: said at once, and this copy
        // ends rather than offer the busy volume again.
        prompts_->message(MessageKind::Stop, result.message);
        DebugPrintf("the volume is in use: the program ends\n");
        return false;
    }
    if (!result.ok()) {
        // What was kept of that volume is told with why it did not open: the user may choose it.
        std::string message = result.message;
        for (const std::string& notice : volume_.takeKeptNotices())
            message += "\n\n" + notice;
        const bool chosen = prompts_->selectVolume(volume_, settings_, message);
        volume_.keptNoticesShown();
        if (!chosen) {
            DebugPrintf("no volume chosen: the program ends\n");
            return false;
        }
    }
    GiveVolumeItsDefaults();
    settings_.volume.volumeLocation = volume_.path();
    volumeCommands_.RememberRecentVolume(volume_.path());
    volumeForWorkers(volume_.get());
    TellOpenNotices();
    return true;
}

void CQelApp::volumeForWorkers(Volume* volume)
{
    if (webScan_)
        webScan_->setVolume(volume);
    // The downloads queued for the volume that goes are catalogued into it first.
    cataloguer_->setVolume(volume);
}

void CQelApp::GiveVolumeItsDefaults()
{
    Volume* volume = volume_.get();
    if (volume == nullptr)
        return;
    // Thumbnails made for the volume from now on take the size the user chose for stored ones.
    volume->options().setThumbnailSize(
        settings_.thumbnails.defaultThumbnailSizeX, settings_.thumbnails.defaultThumbnailSizeY);
    // A volume without a category of the user's own gets the two the import files into; one
    // that can only be read is left as it is.
    if (volume->canWrite() && volume->selection().categoryIdList(true) == 0) {
        const int all = volume->addCategory("All Categories", -1);
        if (all >= 0)
            volume->addCategory("New Addition", all);
    }
}

void CQelApp::TellOpenNotices()
{
    // Everything the open has to say, in one message: where volumes kept beside a replaced one
    // are (a program that ended before it could say so, a close), then a repair's words.
    std::string text;
    for (const std::string& notice : volume_.takeKeptNotices())
        text += (text.empty() ? "" : "\n\n") + notice;
    if (volume_.get() != nullptr) {
        if (const std::string repair = volume_.takeRepairNotice(); !repair.empty())
            text += (text.empty() ? "" : "\n\n") + repair;
        for (const std::string& notice : volume_.takeOpenNotices())
            text += (text.empty() ? "" : "\n\n") + notice;
    }
    if (!text.empty()) {
        prompts_->message(MessageKind::Warning, text);
        volume_.keptNoticesShown();
    }
    volume_.openNoticesTold();
}

void CQelApp::TellVolumeNotice(const VolumeNotice& notice)
{
    const std::string text = notice.text;
    const bool damaged = notice.kind == VolumeNotice::Kind::Damaged;
    const bool replaced = notice.kind == VolumeNotice::Kind::Replaced;
    QMetaObject::invokeMethod(
        this,
        [this, text, damaged, replaced] {
            AssertOnUiThread();
            if (exited_ || leaving_)
                return;
            if (replaced) {
                UpdateTitle();
                volumeCommands_.OnSaveReplacedVolume();
                return;
            }
            // A damaged volume is written no more: the title says so from now on.
            if (damaged)
                UpdateTitle();
            prompts_->message(damaged ? MessageKind::Stop : MessageKind::Warning, text);
        },
        Qt::QueuedConnection);
}

bool CQelApp::confirmExit()
{
    // The question about a replaced volume is up, or the volume is being kept (a signal comes
    // then): the program ends once it has been answered, not under it.
    if (volumeCommands_.AskingAboutReplaced()) {
        DebugPrintf("Exit waits for the answer about the replaced volume\n");
        return false;
    }
    Volume* volume = volume_.get();
    // A file replaced since the last save is looked for now, changes or not: what only this
    // program still holds of the volume would end with it.
    if (volume != nullptr && volume->ownFileLost()) {
        if (!volumeCommands_.OnSaveReplacedVolume(VolumeCommands::ClosingReplaced::Exit))
            return false;
        volume = volume_.get();
        if (volume != nullptr && volume->replaced()) {
            // The user chose to exit without it.
            leaving_ = true;
            return true;
        }
    }
    if (volume == nullptr || !volume->canWrite() || volume->flush(-1))
        return true;
    const int cause = volume->notices().saveFailureCause();
    std::string question = "The volume \"" + volume_.path() + "\" has changes that could not be saved";
    if (cause != 0)
        question += " (" + VolumeStoreNotices::saveFailureReason(cause) + ")";
    question += ". If you exit now, they are lost.\nExit anyway?";
    // What is told meanwhile is in the question already.
    leaving_ = prompts_->askYesNo(question);
    return leaving_;
}

void CQelApp::watchDesktop()
{
    if (desktopWatched_ || qApp == nullptr)
        return;
    desktopWatched_ = true;
    captureDesktopSize();
    setDesktopSizeFunction(&capturedDesktopSize);
    auto follow = [this](QScreen* screen) {
        captureDesktopSize();
        if (screen != nullptr)
            connect(screen, &QScreen::geometryChanged, this, [] { captureDesktopSize(); });
    };
    follow(QGuiApplication::primaryScreen());
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, follow);
}

void CQelApp::MakeEngineFolders()
{
    if (settings_.installationFolder.empty())
        return;
    const fs::path base = settings_.installationFolder;
    const fs::path news = base / "news";
    for (const fs::path& folder : { news, base / DownloadDirs::kRootFolderName, news / "cache" }) {
        std::error_code ec;
        if (!fs::exists(folder, ec) && fs::create_directories(folder, ec))
            fs::permissions(folder, fs::perms::owner_all, ec);
        if (ec)
            DebugPrintf("cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    }
}

void CQelApp::UpdateTitle()
{
    title_ = std::string(kApplicationName) + " - " + settings_.volume.volumeLocation;
    // A volume whose file, folder or medium cannot be written (or that is damaged) is browsed
    // only; the title says so.
    if (volume_.get() != nullptr && !volume_.get()->canWrite())
        title_ += kReadOnlyTitle;
    if (frame_)
        frame_->setWindowTitle(QString::fromStdString(title_));
}

int CQelApp::DefineHotKeys()
{
    if (!services_.hotKeys || !X11HotKeys::available()) {
        DebugPrintf("hot keys are not available here\n");
        return 0;
    }
    hotKeys_ = std::make_unique<X11HotKeys>([this](int id) { OnHotKey(id); });
    const int bookmarkKey = BookmarkSettings::Get().hotVirtualKey;
    const std::pair<int, int> keys[] = {
        { kHotKeyPanic, settings_.window.panicKey & 0xFF },
        { kHotKeyCollection, settings_.window.collectionHotKey & 0xFF },
        { kHotKeyBookmark, bookmarkKey & 0xFF },
    };
    int registered = 0;
    for (const auto& [id, key] : keys)
        if (key != 0 && hotKeys_->registerHotKey(id, key))
            ++registered;
    return registered;
}

bool CQelApp::hotKeysAvailable() const
{
    return hotKeys_ != nullptr;
}

void CQelApp::OnHotKey(int id)
{
    switch (id) {
    case kHotKeyPanic:
        if (frame_)
            QMetaObject::invokeMethod(frame_.get(), &QWidget::close, Qt::QueuedConnection);
        break;
    case kHotKeyCollection:
        if (services_.hooks.defineCollection)
            services_.hooks.defineCollection();
        break;
    case kHotKeyBookmark:
        if (frame_)
            frame_->messageTarget().post(kMsgTrayIcon, 0, kTrayLeftButtonUp);
        break;
    default:
        break;
    }
    resetInactivity();
}

void CQelApp::resetInactivity()
{
    if (frame_)
        frame_->resetInactivity();
}

bool CQelApp::eventFilter(QObject* watched, QEvent* event)
{
    return PreTranslateMessage(watched, event) || QObject::eventFilter(watched, event);
}

bool CQelApp::PreTranslateMessage(QObject* watched, QEvent* event)
{
    // Input reaches a top-level window first and is then passed to its widgets; handling it at
    // the window sees each key or click once.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        scheduleIdle();
        resetInactivity();
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F5 && key->modifiers() == Qt::NoModifier) {
            if (frame_ && frame_->leftPane() != nullptr)
                frame_->leftPane()->refreshActivePage();
            return true;
        }
        // While a menu or a modal dialog is open its keys are its own: an Escape closes it, not
        // the show, nor (on its release) the pictures under it.
        if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) {
            keyTaken_ = key->key();
            return false;
        }
        // Every other key (Page Up and Page Down too, which raise or lower the picture windows)
        // is offered to the running slide show; while a dialog waits for the user (the file
        // properties of a picture of the show), the keys are the dialog's.
        if (services_.hooks.slideShowKey && QApplication::activeModalWidget() == nullptr) {
            int virtualKey = VirtualKeyFromQtKey(key->key());
            if (virtualKey != 0 && services_.hooks.slideShowKey(virtualKey)) {
                keyTaken_ = key->key();
                return true;
            }
        }
        return false;
    }
    case QEvent::KeyRelease: {
        // A picture window acts on a key's release: not on one whose press stepped the show or
        // closed a menu.
        auto* key = static_cast<QKeyEvent*>(event);
        if (keyTaken_ == 0 || key->key() != keyTaken_)
            return false;
        if (!key->isAutoRepeat())
            keyTaken_ = 0;
        return true;
    }
    case QEvent::MouseButtonPress:
        scheduleIdle();
        resetInactivity();
        return false;
    default:
        return false;
    }
}

void CQelApp::scheduleIdle()
{
    idleCount_ = 0;
    if (!idleTimer_.isActive())
        idleTimer_.start(0);
}

void CQelApp::runIdle()
{
    switch (OnIdle(idleCount_++)) {
    case IdleBatcher::Step::Done:
        idleCount_ = 0;
        break;
    case IdleBatcher::Step::Again:
        idleTimer_.start(0);
        break;
    case IdleBatcher::Step::AgainAfterPause:
        idleTimer_.start(IdleBatcher::kPauseMs);
        break;
    }
}

IdleBatcher::Step CQelApp::OnIdle(int count)
{
    // What the volume's load left for later, in slices short enough that input waits for none;
    // a volume busy on another thread is left alone for a while, never waited for.
    if (Volume* volume = volume_.get(); volume != nullptr) {
        switch (volume->settleCategories(kIdleScanSlice)) {
        case Volume::Settling::MoreLeft:
            return IdleBatcher::Step::Again;
        case Volume::Settling::VolumeBusy:
            return IdleBatcher::Step::AgainAfterPause;
        case Volume::Settling::Done:
            break;
        }
    }
    // Then what the open left to check in the background, once the start is over.
    volume_.runDeferredChecks();
    treeChangePending_ = volume_.takeTreeChanged() || treeChangePending_;
    IdleBatcher::Step step = idle_.onIdle(count, steadyMs(), treeChangePending_, [this] {
        // With no category tree there is nothing to rebuild: the change is handled.
        return services_.hooks.refreshCategoryTree ? services_.hooks.refreshCategoryTree() : true;
    });
    if (step == IdleBatcher::Step::Done)
        treeChangePending_ = false;
    return step;
}

void CQelApp::PumpPendingMessages(int n)
{
    const int limit = n < 1 ? kDefaultPumpLimit : n;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    for (int i = 0; i < limit; ++i)
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
}

LParam CQelApp::OnThreadMessage(const Message& message)
{
    scheduleIdle();
    switch (message.id) {
    case kMsgScanNotice:
        if (services_.hooks.scanProgress)
            services_.hooks.scanProgress(message.wParam, message.lParam);
        return 0;
    case kMsgNewsEvent:
        if (services_.hooks.newsEvent)
            services_.hooks.newsEvent(message.wParam, message.lParam);
        return 0;
    default:
        return 0;
    }
}

void CQelApp::CloseAllPlayers()
{
    if (services_.hooks.closeAllPlayers)
        services_.hooks.closeAllPlayers();
}

int CQelApp::ExitInstance()
{
    if (exited_)
        return 0;
    const bool frameShown = frame_ && frame_->isVisible();
    std::vector<std::string> failures = Shutdown();
    // What was told already (a settings write that failed at an OK, for the same cause) is not
    // told again.
    std::erase_if(failures, [this](const std::string& failure) { return failure == toldSettingsFailure_; });
    if (!failures.empty()) {
        std::string text;
        for (const std::string& failure : failures)
            text += (text.empty() ? "" : "\n\n") + failure;
        // The main window has gone: the message stands on its own.
        if (ownPrompts_ && !frameShown)
            ownPrompts_->setParent(nullptr);
        prompts_->message(MessageKind::Warning, text);
    }
    return 0;
}

std::vector<std::string> CQelApp::Shutdown()
{
    if (exited_)
        return {};
    // Every way the program ends comes here, in this order: the players and viewers close, the
    // main window's place is kept, every worker stops, and only then is what the program keeps
    // written, once.
    CloseAllPlayers();
    // A frame still open (the program ends without its window being closed) saves its placement
    // as closing it would have.
    if (frame_ && frame_->isVisible() && !frame_->closing())
        frame_->placement().SaveWindowPlacement(settings_.window);
    // The workers end before what they change is written for the last time.
    stopWorkers();
    std::vector<std::string> failures = SaveKeptFiles();
    exited_ = true;
    return failures;
}

std::vector<std::string> CQelApp::SaveKeptFiles()
{
    std::vector<std::string> failures;
    // The volume's changes not saved yet (unless the user chose at Exit to leave them).
    Volume* volume = volume_.get();
    // A volume whose file was replaced, with no answer from the user (the program ends without
    // Exit's question): nobody can be asked where to save it, so it is saved beside its old name.
    if (volume != nullptr && !leaving_ && volume->ownFileLost())
        failures.push_back(volumeCommands_.KeepReplacedVolumeUnasked());
    volume = volume_.get();
    if (volume != nullptr && volume->canWrite() && !leaving_ && !volume->flush(-1)) {
        std::string text = "The volume \"" + volume_.path() + "\" has changes that could not be saved";
        if (const int cause = volume->notices().saveFailureCause(); cause != 0)
            text += " (" + VolumeStoreNotices::saveFailureReason(cause) + ")";
        failures.push_back(text + ".");
    }
    // The parts' own files, in the order they were registered.
    for (KeptFiles* files : keptFiles_)
        if (std::string failure = files->saveAndClose(); !failure.empty())
            failures.push_back(std::move(failure));
    keptFiles_.clear();
    // The settings last, with whatever else was written to their stores since the last flush;
    // one store, one sentence.
    const bool viewers = SaveViewerSettings();
    std::string settings = WriteSettings();
    if (settings.empty() && (!viewers || user_->flush() != RegistryStatus::Ok))
        settings = SettingsNotSavedText(*user_);
    if (!settings.empty())
        failures.push_back(settings);
    if (machine_->flush() != RegistryStatus::Ok)
        failures.push_back(SettingsNotSavedText(*machine_));
    for (const std::string& failure : failures)
        DebugPrintf("at exit: %s\n", failure.c_str());
    return failures;
}

void CQelApp::EndOnSessionEnd()
{
    sessionEnd_ = std::make_unique<SessionEnd>([this](int signal) { OnSessionEnd(signal); },
        [this] {
            // Qt ends the process (the X server has gone): the program's own shutdown, as Exit
            // runs it, but no window can tell anything now.
            for (const std::string& failure : Shutdown())
                std::fprintf(stderr, "%s: %s\n", std::string(kApplicationName).c_str(), failure.c_str());
        });
}

int CQelApp::Run()
{
    running_ = true;
    const int result = QApplication::exec();
    running_ = false;
    return result;
}

void CQelApp::OnSessionEnd(int signal)
{
    DebugPrintf("signal %d: the program ends as Exit ends it\n", signal);
    // A securing pass or a change of the volume's password under way is stopped after the file
    // it is working on, and the next start tells where (securing_journal.h).
    SecuringJournal::NoteProgramEnding();
    if (exited_ || endingBySignal_)
        return;
    if (volumeCommands_.AskingAboutReplaced()) {
        DebugPrintf(
            "signal %d: the program ends once the question about the replaced volume is answered\n", signal);
        sessionEndAfterQuestion_ = signal;
        return;
    }
    endingBySignal_ = true;
    // As File, Exit: the main window closes (the volume saved first, or the user asked), and its
    // closing ends the event loop. Without one, the loop simply ends.
    if (frame_ && !frame_->closing())
        frame_->close();
    else if (running_)
        QCoreApplication::exit(0);
    endingBySignal_ = false;
}

void CQelApp::EndIfSessionEnded()
{
    const int signal = std::exchange(sessionEndAfterQuestion_, 0);
    if (signal != 0)
        QMetaObject::invokeMethod(
            this,
            [this, signal] {
                AssertOnUiThread();
                OnSessionEnd(signal);
            },
            Qt::QueuedConnection);
}

void CQelApp::frameClosed()
{
    if (running_)
        QCoreApplication::exit(0);
}

void CQelApp::addKeptFiles(KeptFiles* files)
{
    uiThread_.AssertOn();
    if (files != nullptr && std::find(keptFiles_.begin(), keptFiles_.end(), files) == keptFiles_.end())
        keptFiles_.push_back(files);
}

void CQelApp::showInformation(const std::string& text)
{
    prompts_->message(MessageKind::Information, text);
}

FrameOptions CQelApp::frameOptions() const
{
    return FrameOptions { services_.trayIcon, services_.handOver, services_.handOverSocket };
}

void CQelApp::addWorker(Stoppable* worker)
{
    uiThread_.AssertOn();
    if (worker != nullptr)
        workers_.push_back(worker);
}

void CQelApp::stopWorkers()
{
    for (Stoppable* worker : workers_)
        worker->requestStop();
    for (auto it = workers_.rbegin(); it != workers_.rend(); ++it)
        (*it)->join();
    workers_.clear();
    // What has been downloaded is catalogued before the volume is written for the last time.
    cataloguer_->stop();
    // The main window's thumbnail engine and the jobs windows gave the task workers (a picture
    // decoded ahead, thumbnails brought up to date) end too: their windows find them stopped.
    if (frame_)
        frame_->StopBackgroundWork();
    taskWorkers_->Shutdown();
}

} // namespace quarn
