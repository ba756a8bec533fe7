// ViewerList: the process-wide list of open picture viewers, ordered by age (creation time in
// seconds since 1970, pushed a day ahead by Keep), and what is done to them as a group: count,
// find, close, keep, re-frame and re-place the viewers of an owner (a window, or DesktopOwner()
// for the desktop; none means every owner). It also holds the viewers' process-wide switches:
// the mouse mode, the list's clock and the manual timers of deterministic tests.
//
// Ownership: the list only points at the viewers; each viewer puts itself in when it opens and
// takes itself out when it closes (ShowPicObject owns itself), so a pointer got from here is
// valid until that viewer closes. ExistsSerial tells whether a viewer is still open.
// User-interface thread only (checked: every reach of the list, the window map, the clock and the
// switches asserts AssertOnUiThread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace quarn {

class ShowPicObject;
class ViewerFile;

struct ViewerList {
    using KeptCallback = void (*)(int slot, ShowPicObject* viewer, void* context);

    static QObject* DesktopOwner();
    static void CloseAllFor(QObject* owner, ShowPicObject* except);
    static void CloseFirst(QObject* owner);
    static int CountFor(QObject* owner);
    static ShowPicObject* GetNth(int n, QObject* owner);
    // The viewer whose window this is: the stand-in for the window property "ShowPicObject".
    static ShowPicObject* FindByWindow(const QWidget* window);
    static void CloseAllForFile(const ViewerFile& file);
    // The same by the file's record id (-1: none) and full path.
    static void CloseAllForFile(std::int32_t recordId, const std::string& fullPath);
    static void SetFileInfoAll(const std::shared_ptr<ViewerFile>& info);
    static bool SetModeAll(QObject* owner, bool on, int mode);
    static void RelayoutAll(QObject* owner);
    static bool AnySmallerThanWindow(QObject* owner);
    static void RaiseAll(QObject* owner, bool on);
    static void Keep(ShowPicObject* viewer);
    static double GetTime(QObject* owner);
    static void SetTime(ShowPicObject* viewer, double t);
    static int CountSince(QObject* owner, double t);
    static bool ExistsSerial(int serial);
    static void SetKeptCallback(int slot, KeptCallback function, void* context);
    static void RemoveCallbackEverywhere(void* context);
    // All viewers, oldest first.
    static std::vector<ShowPicObject*> All();
    static double TimeOf(const ShowPicObject* viewer);

    // The mouse mode (default 1: left-button drags zoom, pan or move; any other value lets the
    // owner's rubber band take the mouse).
    static void SetMouseMode(int mode);
    static int MouseMode();
    // The clock of the list (seconds since 1970); tests give their own.
    static void SetClock(std::function<double()> clock);
    // With manual timers set, a viewer's animation timer is only armed on paper (timerId,
    // timerInterval) and OnTimer is called by the caller: deterministic tests. The full-screen
    // window's Escape watch follows the same switch.
    static void SetManualTimers(bool manual);
    static bool ManualTimers();

    // What a viewer does to the list as it opens and closes (ShowPicObject alone calls these).
    // A serial number for a new viewer.
    static int NextSerial();
    // Puts the viewer in at the clock's time (as the newest) and takes it out.
    static void Add(ShowPicObject* viewer);
    static void Remove(const ShowPicObject* viewer);
    // Whether the viewer is still open; compares pointers only, so it is safe for a viewer that
    // a close in the same loop has already freed.
    static bool Listed(const ShowPicObject* viewer);
    // Maps the viewer's window back to it (FindByWindow) and forgets it.
    static void MapWindow(const QWidget* window, ShowPicObject* viewer);
    static void UnmapWindow(const QWidget* window);
    // Tells the kept callback that the viewer was kept.
    static void CallKept(ShowPicObject* viewer);
};

} // namespace quarn
