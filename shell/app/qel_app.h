// The application object: one per process, built on the process's QApplication (which main()
// creates first). It owns the settings held in memory, the colour schemes, the open volume (through
// VolumeHolder), the main frame and the system-wide hot keys; it runs the start-up sequence, hooks
// the main loop (pre-translation of keys and mouse input as an event filter on the QApplication,
// batched idle work on a zero-time timer) and shuts everything down in order: settings written,
// workers stopped and joined, windows destroyed, and only then the volume closed.
//
// Start-up, in this order (InitInstance): the settings (installation registered, a damaged
// settings file reported, values read, colour schemes, the one-time proxy import, the file-action,
// index, picture and media records (colour adjustment, display modes, slide show, play actions,
// screen rectangles, magnifier, screen bookmarks) and download folders, the thumbnail painter's
// defaults); the command line (a ".vol" argument replaces the last volume, any other file is shown
// on the desktop (shown_file.h; a file that cannot be shown is told why) and "Start Quarn
// Professional?" asked: No ends start-up, and the program lives on while the file is shown); the volume (the
// last one used, "default.vol" in the installation folder made on the first run, else the choice of another;
// never an exit on bad data; a volume another copy of the program has open is said to be in use at
// once, and this copy ends); the settings saved; the news, download and cache folders; the main frame; the
// hot keys; the title "Quarn Professional - <volume>"; the saved placement; the web scanner's options; the
// colour scheme applied. At exit (ExitInstance) the players and viewers close and the workers
// stop; then what the program keeps is written, in order (SaveKeptFiles): the volume's changes
// not yet saved, the parts' own files (the news configuration), the picture and media records
// and colour schemes, the settings, and the settings stores flushed. A write that failed is told
// once, in one message. Nothing is written later: no static object writes as the process ends.
//
// The end of a desktop session (EndOnSessionEnd): SIGTERM and SIGHUP end the program as File,
// Exit does (the volume saved first, or the user asked), and when the X server goes away, which
// ends the process from within Qt, what the program keeps is still written, its failures to
// standard error (no window can be shown any more).
//
// The engines that do not exist yet are reached through AppHooks; each hook left empty makes its
// step do nothing.
//
// Ownership: the services given must outlive the object. Workers registered with addWorker() are
// not owned; they must live until the destructor has joined them. The object owns the task
// workers windows borrow (TaskWorkers), installed as the shared ones from its construction; its
// destructor shuts them down once the frame has gone and before the volume closes.
// Threads: user-interface thread only (checked: UiThreadOnly), except threadTarget(), which any thread may
// post to.
#pragma once

#include "core/settings/app_settings.h"
#include "core/settings/colour_schemes.h"
#include "core/threads/task_workers.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/app/idle_batcher.h"
#include "shell/app/proxy_import.h"
#include "shell/app/user_prompts.h"
#include "shell/app/volume_commands.h"
#include "shell/app/volume_holder.h"
#include "shell/frame/frame_host.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class CMainFrame;
class DownloadCataloguer;
class QtPasswordPrompt;
class SessionEnd;
class WebScanService;
class WebScannerPort;
class X11HotKeys;

struct AppServices {
    Registry* machine = nullptr; // null: the process-wide machine store
    Registry* user = nullptr; // null: the process-wide user store
    UserPrompts* prompts = nullptr; // null: message boxes and dialogs of Qt
    WebScannerPort* webScanner = nullptr; // null: no scanner to configure
    EnvironmentLookup environment; // empty: the process environment
    bool trayIcon = true;
    bool hotKeys = true;
    bool handOver = true;
    std::filesystem::path handOverSocket; // empty: $XDG_RUNTIME_DIR/quarn/capture-handover
    AppHooks hooks;
};

class CQelApp : public QObject, public FrameHost {
    UiThreadOnly uiThread_;

public:
    // Hot keys.
    static constexpr int kHotKeyPanic = 1;
    static constexpr int kHotKeyCollection = 2;
    static constexpr int kHotKeyBookmark = 3;
    static constexpr int kDefaultPumpLimit = 1000;
    // Added to the main window's title while the open volume can only be read.
    static constexpr const char* kReadOnlyTitle = " (read-only)";

    explicit CQelApp(AppServices services = {});
    ~CQelApp() override;
    CQelApp(const CQelApp&) = delete;
    CQelApp& operator=(const CQelApp&) = delete;

    // The one application object (null when none).
    static CQelApp* instance();

    // The start-up sequence; arguments are the command line after the program's name (Qt's own
    // options already removed). False when the program is to end at once.
    [[nodiscard]] bool InitInstance(const std::vector<std::string>& arguments);
    // After InitInstance: the end of the desktop session ends the program as Exit does (see
    // above). For the program's main() only (it takes the process's SIGTERM and SIGHUP).
    void EndOnSessionEnd();
    // Runs the event loop until the program ends (Exit, the main window closed, the session's
    // end); its result.
    int Run();
    // The program's shutdown (Shutdown), telling what could not be written, save what was told
    // already; returns the exit code. Runs once.
    int ExitInstance();
    // The one shutdown of every way the program ends (Exit, the main window closed, the end
    // signals, the X server gone): the players and viewers close, the main window's place is
    // kept, every worker stops (the registered ones, the main window's thumbnail engine, the task
    // workers), then SaveKeptFiles. What could not be written, one sentence per thing. Runs once
    // (later calls answer nothing).
    std::vector<std::string> Shutdown();
    // Writes what the program keeps, in order (see above); what could not be written, one
    // sentence per thing, for the user. Runs at ExitInstance, and when the process ends without
    // one (the X server gone).
    std::vector<std::string> SaveKeptFiles();
    // After InitInstance answered false because the user chose not to start the main window
    // for the file named on the command line: runs the event loop until the last viewer or
    // player of that file has closed. Returns at once in every other case.
    void WaitForShownFile();
    // How often WaitForShownFile looks whether anything is still shown.
    static constexpr int kShownFilePollMs = 200;

    [[nodiscard]] bool LoadSettings();
    // Writes the settings and flushes their store (with whatever else was written to it, such
    // as an option sheet's records); the proxy password goes to its own owner-only file
    // (proxy_secret.h). False when a write failed, which is told to the user, once per cause.
    bool SaveSettings();
    // Writes what the viewers and the colour schemes keep (colour adjustment, display modes, slide
    // show, play actions, screen rectangles, magnifier, screen bookmarks, the schemes and the
    // working scheme); run at exit. False when a write or the flush failed.
    bool SaveViewerSettings();
    // Registers the three hot keys; answers how many were registered.
    int DefineHotKeys();
    void OnHotKey(int id);
    // One idle call (count: idle calls since the last message).
    IdleBatcher::Step OnIdle(int count);
    void CloseAllPlayers();
    // Lets pending events through during a long operation on the user-interface thread: at most
    // n rounds of the event loop (1000 when n is below 1).
    static void PumpPendingMessages(int n);

    AppSettings& settings() override { return settings_; }
    Profile& profile() override { return profile_; }
    Registry& userStore() override { return *user_; }
    ColorSchemes& colourSchemes() override { return colourSchemes_; }
    VolumeHolder& volume() { return volume_; }
    Volume* openVolume() override { return volume_.get(); }
    int autoMinimiseDelay() const override { return volume_.autoMinimiseDelay(); }
    void showInformation(const std::string& text) override;
    FrameOptions frameOptions() const override;
    CMainFrame* mainFrame() const { return frame_.get(); }
    UserPrompts& prompts() { return *prompts_; }
    const AppServices& services() const { return services_; }
    // The site scanner and its download workers that the application owns; null when the caller
    // brought a scanner of its own.
    WebScanService* webScan() const { return webScan_.get(); }
    // The worker that catalogues downloaded files (web and news) into the open volume, in
    // batches; it follows the volume that is open and ends with the other workers.
    DownloadCataloguer& downloadCataloguer() { return *cataloguer_; }
    AppHooks& hooks() override { return services_.hooks; }
    // Thread messages for the user-interface thread (kMsgScanNotice, kMsgNewsEvent).
    MessageTarget& threadTarget() { return *threadTarget_; }

    // "Quarn Professional - <volume location>", and " (read-only)" for a volume that can only
    // be read (its file, its folder or its medium cannot be written, or it is damaged).
    const std::string& mainWindowTitle() const { return title_; }
    void UpdateTitle();

    // ---- volume commands ----
    // New, open, recent, repair and replaced volumes (volume_commands.h).
    VolumeCommands& volumeCommands() { return volumeCommands_; }
    // The File menu's volume commands and the recent volumes, run through volumeCommands().
    bool handlesCommand(int id) const override;
    void runCommand(int id) override;

    void addWorker(Stoppable* worker) override;
    void addKeptFiles(KeptFiles* files) override;
    // Exit: once the main window has closed the event loop ends (other windows, such as a
    // picture shown on the desktop, close with it).
    void frameClosed() override;
    // Exit: the volume is saved first; when that fails, the user is warned that the changes not
    // saved would be lost and may stay.
    bool confirmExit() override;
    // User input: the main frame's inactivity countdown starts again.
    void resetInactivity();
    bool hotKeysAvailable() const;
    // Runs the idle handler after the event loop has handled what is queued.
    void scheduleIdle() override;
    // The installation folder's "default.vol".
    std::filesystem::path defaultVolumePath() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool PreTranslateMessage(QObject* watched, QEvent* event);
    // Reads the proxy password from its own file (moving one left in the settings file there).
    void loadProxySecret();
    // SaveSettings without telling: empty when written, else the sentence for the user.
    std::string WriteSettings();
    // The start-up password, when one is set: false when it was not given (the program ends).
    bool AskStartupPassword();
    bool OpenStartupVolume();
    // The volume just opened at the start takes the stored thumbnail size of the settings, and
    // gets "All Categories" with "New Addition" under it when it has no category of the user's.
    void GiveVolumeItsDefaults();
    // Tells what the volume just opened has to say (a save cut short and undone, why it can
    // only be read).
    void TellOpenNotices();
    // A notice of the volume (from any thread): shown on the user-interface thread.
    void TellVolumeNotice(const VolumeNotice& notice);
    void MakeEngineFolders();
    // Keeps the desktop's size for the screen rectangles, following the primary screen.
    void watchDesktop();
    LParam OnThreadMessage(const Message& message);
    void runIdle();
    void stopWorkers();
    // What works with the open volume beside the windows (the scanner's look-ups, the cataloguing
    // of downloads) is given the volume now open, or let go of it (null) before it closes.
    void volumeForWorkers(Volume* volume);
    // SIGTERM or SIGHUP: the program ends as File, Exit ends it.
    void OnSessionEnd(int signal);
    // The question about a replaced volume was answered: a signal that came meanwhile ends the
    // program now (from the event loop).
    void EndIfSessionEnded();

    // The volume commands work on the volume, the settings, the prompts and the frame.
    friend class VolumeCommands;

    AppServices services_;
    Registry* machine_ = nullptr;
    Registry* user_ = nullptr;
    Profile profile_;
    std::unique_ptr<QtUserPrompts> ownPrompts_;
    // The pass-phrase prompt of the volume store, installed while the application runs with its own
    // dialogs.
    std::unique_ptr<QtPasswordPrompt> passwordPrompt_;
    UserPrompts* prompts_ = nullptr;
    AppSettings settings_;
    ColorSchemes colourSchemes_;
    VolumeHolder volume_;
    VolumeCommands volumeCommands_ { *this };
    std::unique_ptr<QtMessageTarget> threadTarget_;
    // The workers windows borrow, and those shared before this object installed its own.
    std::unique_ptr<TaskWorkers> taskWorkers_;
    TaskWorkers* sharedBefore_ = nullptr;
    // Made before the frame and destroyed after it: the web page and the news reader detach from
    // it on their way out.
    std::unique_ptr<DownloadCataloguer> cataloguer_;
    // Made before the frame and destroyed after it: the web page detaches from it on its way out.
    std::unique_ptr<WebScanService> webScan_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<X11HotKeys> hotKeys_;
    std::unique_ptr<SessionEnd> sessionEnd_;
    std::vector<Stoppable*> workers_;
    std::vector<KeptFiles*> keptFiles_;
    // The settings' last failure told (empty after a save that succeeded).
    std::string toldSettingsFailure_;
    std::string title_;
    IdleBatcher idle_;
    QTimer idleTimer_;
    int idleCount_ = 0;
    // The key whose press the slide show or an open menu took: its release is theirs too (0 none).
    int keyTaken_ = 0;
    bool treeChangePending_ = false;
    bool filterInstalled_ = false;
    bool exited_ = false;
    // The event loop of Run() is running.
    bool running_ = false;
    // A signal's end is under way (its Exit may ask the user).
    bool endingBySignal_ = false;
    // A signal that came while the question about a replaced volume was handled: the program
    // ends once it has been answered (0: none).
    int sessionEndAfterQuestion_ = 0;
    // The user chose to exit with changes not saved: notices still queued are not shown.
    bool leaving_ = false;
    // The user declined the main window for the command line's file.
    bool fileShownOnly_ = false;
    bool desktopWatched_ = false;
};

} // namespace quarn
