// FrameHost: what the main frame needs of the application object that owns it: the settings and
// the stores they are written to, the colour schemes, the open volume, the hooks to engines that
// other parts of the program provide, the registry of workers stopped at shut-down, and the
// frame's optional parts. The application object implements it; the frame sees nothing else of
// the application, so the frame's library does not depend on the application's.
//
// Ownership: the host owns the frame and outlives it. References answered by the host live as
// long as the host; the open volume lives until the host closes it, which it does only after the
// frame is gone. Threads: user-interface thread only (checked: UiThreadOnly, held by every host;
// the workers, the kept files and the hooks are registered and called by the frame and the
// application, which hold it too, and the hops from workers that run hooks assert where they
// land). FrameOptions is a value handed over whole.
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"

#include <filesystem>
#include <functional>
#include <string>

namespace quarn {

class ColorSchemes;
class Profile;
class Registry;
class Volume;
struct AppSettings;

// A worker thread the application stops and joins at shut-down, before the volume is closed.
class Stoppable {
public:
    virtual ~Stoppable() = default;
    // Asks the worker to stop; returns at once.
    virtual void requestStop() = 0;
    // Waits until the worker's thread has ended.
    virtual void join() = 0;
};

// Files a part of the program keeps beside the settings (the news configuration and a group's
// read marks), written and closed by the application's shutdown once the workers have stopped.
class KeptFiles {
public:
    virtual ~KeptFiles() = default;
    // Writes and closes what is kept. Empty when everything was written; else what was not, in
    // words for the user.
    virtual std::string saveAndClose() = 0;
};

// Where start-up, the main loop and the main frame reach engines and windows that other parts of
// the program provide. Every member may stay empty.
struct AppHooks {
    // Shows a file that is not a volume (the command line's file) on the desktop.
    std::function<void(const std::string& path)> showFileOnDesktop;
    // Rebuilds the category tree after catalogue changes; answers whether it did. Empty: nothing
    // to rebuild, the change counts as handled.
    std::function<bool()> refreshCategoryTree;
    // Offers a key (virtual key code) to the running slide show; true when taken.
    std::function<bool(int virtualKey)> slideShowKey;
    // Closes every player and picture window.
    std::function<void()> closeAllPlayers;
    // Hot key 2: define a collection of the open pictures (kMsgDefineCollection to the file view).
    std::function<void()> defineCollection;
    // The window picker that captures a screen dump or a bookmark (tray icon, hot key 3).
    std::function<void()> startWindowPicker;
    // The site scanner's messages: kMsgScanNotice (a thread message, for the web tab) and
    // kMsgDownloadPercent (to the main frame, a web list row's percentage).
    std::function<void(WParam, LParam)> scanProgress;
    std::function<void(WParam, LParam)> downloadPercent;
    // News engine events (the thread message kMsgNewsEvent, for the news tab).
    std::function<void(WParam, LParam)> newsEvent;
};

// The frame's optional parts; tests switch off what their machine cannot give.
struct FrameOptions {
    bool trayIcon = true;
    bool handOver = true;
    std::filesystem::path handOverSocket; // empty: $XDG_RUNTIME_DIR/quarn/capture-handover
};

class FrameHost {
    UiThreadOnly uiThread_;

public:
    virtual ~FrameHost() = default;

    virtual AppSettings& settings() = 0;
    // Where the settings are written.
    virtual Profile& profile() = 0;
    virtual Registry& userStore() = 0;
    virtual ColorSchemes& colourSchemes() = 0;
    // The open volume; null when none is open.
    virtual Volume* openVolume() = 0;
    // Seconds of inactivity after which the main window minimises itself; 0 for never.
    virtual int autoMinimiseDelay() const = 0;
    // Tells the user something in a message box with an OK button.
    virtual void showInformation(const std::string& text) = 0;
    virtual AppHooks& hooks() = 0;
    virtual FrameOptions frameOptions() const = 0;
    // Registers a worker stopped and joined at shut-down (not owned; it must live until then).
    virtual void addWorker(Stoppable* worker) = 0;
    // Registers files written at shut-down, after the workers have stopped, in the order given
    // (not owned; they must live until then).
    virtual void addKeptFiles(KeptFiles* files) = 0;
    // Runs the idle handler after the event loop has handled what is queued.
    virtual void scheduleIdle() = 0;
    // The commands the application object carries out (the volume commands and the File
    // menu's recent volumes): whether it takes `id` now, and running it.
    virtual bool handlesCommand(int id) const = 0;
    virtual void runCommand(int id) = 0;
    // The main window is about to close (Exit): false keeps it open (the user chose to stay,
    // for instance because changes to the volume could not be saved yet).
    virtual bool confirmExit() { return true; }
    // The main window has closed (Exit): the program ends, whatever other windows it shows.
    virtual void frameClosed() { }
};

} // namespace quarn
