/*
 * Keeps the open viewers in one time-stamped vector, with a hash from window to viewer beside it,
 * both reached through accessors that check the thread. Group operations filter the vector by
 * owner, where a null owner matches every viewer. Loops that close viewers walk the copy made by
 * All() and ask Listed() before touching each pointer, since one close may take further viewers
 * out. Raising and the size test are passed on to WindowLayout.
 */
#include "media/ui/viewer_list.h"

#include "media/show/viewer_file.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/full_screen.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/window_layout.h"
#include "platform/qt/ui_thread.h"

#include <QHash>
#include <QWidget>
#include <algorithm>
#include <chrono>

namespace quarn {

namespace {

// The time is more than a creation stamp: Keep and SetTime change it and move the entry to match.
struct Entry {
    ShowPicObject* viewer;
    double time;
};

std::vector<Entry>& viewerList()
{
    AssertOnUiThread();
    static std::vector<Entry> list;
    return list;
}

QHash<const QWidget*, ShowPicObject*>& windowMap()
{
    AssertOnUiThread();
    static QHash<const QWidget*, ShowPicObject*> map;
    return map;
}

int serialCounter = 0;
int mouseMode = 1;
bool manualTimers = false;
ViewerList::KeptCallback keptFunction = nullptr;
void* keptContext = nullptr;

double systemClock()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::function<double()>& listClock()
{
    AssertOnUiThread();
    static std::function<double()> clock = systemClock;
    return clock;
}

// a before b unless a - b >= 0.000001.
bool before(double a, double b)
{
    // Times closer than a microsecond count as before in both directions, so insertSorted puts an
    // entry ahead of one with an equal time.
    return !(a - b >= 0.000001);
}

// Puts the entry ahead of the first one that it counts as before, or at the end when there is
// none: 10 goes into 9, 11 between the two.
void insertSorted(const Entry& e)
{
    auto& list = viewerList();
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& x) { return before(e.time, x.time); });
    list.insert(it, e);
}

bool ofOwner(const ShowPicObject* v, const QObject* owner)
{
    return !owner || v->owner() == owner;
}

} // namespace

QObject* ViewerList::DesktopOwner()
{
    AssertOnUiThread();
    return WindowLayout::DesktopOwner();
}

int ViewerList::NextSerial()
{
    AssertOnUiThread();
    // Counts up before it answers, so the first serial is 1 and 0 is not handed out at the start.
    return ++serialCounter;
}

void ViewerList::Add(ShowPicObject* viewer)
{
    // Appended without a search: the new viewer stands last whatever times the others carry.
    viewerList().push_back(Entry { viewer, listClock()() });
}

void ViewerList::Remove(const ShowPicObject* viewer)
{
    auto& list = viewerList();
    list.erase(
        std::remove_if(list.begin(), list.end(), [viewer](const Entry& e) { return e.viewer == viewer; }),
        list.end());
}

bool ViewerList::Listed(const ShowPicObject* viewer)
{
    for (const Entry& e : viewerList())
        if (e.viewer == viewer)
            return true;
    return false;
}

void ViewerList::MapWindow(const QWidget* window, ShowPicObject* viewer)
{
    windowMap().insert(window, viewer);
}

void ViewerList::UnmapWindow(const QWidget* window)
{
    windowMap().remove(window);
}

void ViewerList::CallKept(ShowPicObject* viewer)
{
    // The slot passed is 0, the one slot that SetKeptCallback accepts.
    if (keptFunction)
        keptFunction(0, viewer, keptContext);
}

std::vector<ShowPicObject*> ViewerList::All()
{
    std::vector<ShowPicObject*> out;
    for (const Entry& e : viewerList())
        out.push_back(e.viewer);
    return out;
}

double ViewerList::TimeOf(const ShowPicObject* viewer)
{
    for (const Entry& e : viewerList())
        if (e.viewer == viewer)
            return e.time;
    // A viewer that is not in the list answers 0.0 and not an error.
    return 0.0;
}

void ViewerList::CloseAllFor(QObject* owner, ShowPicObject* except)
{
    // The order of the tests matters: Listed compares pointers only, while ofOwner reads the
    // viewer and so must come after it.
    for (ShowPicObject* v : All())
        if (v != except && Listed(v) && ofOwner(v, owner))
            v->Close();
}

void ViewerList::CloseFirst(QObject* owner)
{
    if (ShowPicObject* v = GetNth(0, owner))
        v->Close();
}

int ViewerList::CountFor(QObject* owner)
{
    int n = 0;
    for (const Entry& e : viewerList())
        n += ofOwner(e.viewer, owner) ? 1 : 0;
    return n;
}

ShowPicObject* ViewerList::GetNth(int n, QObject* owner)
{
    // The short circuit lets n fall only on viewers of the owner. With n = 1 the first match
    // brings it to 0 and the second match is returned; a negative n finds nothing.
    for (const Entry& e : viewerList())
        if (ofOwner(e.viewer, owner) && n-- == 0)
            return e.viewer;
    return nullptr;
}

ShowPicObject* ViewerList::FindByWindow(const QWidget* window)
{
    return windowMap().value(window, nullptr);
}

void ViewerList::CloseAllForFile(const ViewerFile& file)
{
    CloseAllForFile(file.recordId(), file.fullPath());
}

void ViewerList::CloseAllForFile(std::int32_t recordId, const std::string& fullPath)
{
    for (ShowPicObject* v : All()) {
        // An earlier close in this loop may have taken this viewer out, so this test must come
        // before file() and title() are called.
        if (!Listed(v))
            continue;
        const ViewerFile* shown = v->file();
        // A negative id stands for no record, so two files without records do not match here; the
        // comparison of the title with the path below can still find them.
        const bool sameRecord = shown && recordId >= 0 && shown->recordId() == recordId;
        if (sameRecord || SamePathLoosely(v->title().toStdString(), fullPath))
            v->Close();
    }
}

void ViewerList::SetFileInfoAll(const std::shared_ptr<ViewerFile>& info)
{
    for (const Entry& e : viewerList())
        e.viewer->info().details = info;
}

// Turning on and turning off are not mirror images: on frames just the newest viewer of the owner,
// off unframes all of them. The answer is false when the owner has no viewer.
bool ViewerList::SetModeAll(QObject* owner, bool on, int mode)
{
    bool changed = false;
    auto& list = viewerList();
    if (on) {
        bool newestDone = false;
        // Walks from the back, where the newest stands. The walk goes on after that one is framed,
        // because ShowHidden(false) is meant for each bitmap window of the owner.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            ShowPicObject* v = it->viewer;
            if (!ofOwner(v, owner))
                continue;
            if (v->bitmapWindow())
                v->bitmapWindow()->ShowHidden(false);
            if (!newestDone) {
                v->SetFramed(true, mode);
                newestDone = true;
                changed = true;
            }
        }
    } else {
        for (ShowPicObject* v : All()) {
            if (!ofOwner(v, owner))
                continue;
            v->SetFramed(false, mode);
            changed = true;
        }
    }
    return changed;
}

void ViewerList::RelayoutAll(QObject* owner)
{
    for (ShowPicObject* v : All()) {
        if (!ofOwner(v, owner) || !v->bitmapWindow())
            continue;
        const WinRect area = v->ownerArea();
        WinRect r;
        // A viewer for which recordedRect answers false keeps its present place and size.
        if (v->info().recordedRect(area.width(), area.height(), r))
            v->bitmapWindow()->MoveResize(r.left, r.top, r.width(), r.height());
    }
}

bool ViewerList::AnySmallerThanWindow(QObject* owner)
{
    return WindowLayout::AnySmallerThanWindow(owner);
}

void ViewerList::RaiseAll(QObject* owner, bool on)
{
    // The owner counts only when raising the pictures; otherwise the main window is raised,
    // whoever the owner is.
    if (on)
        WindowLayout::RaisePictures(owner);
    else
        WindowLayout::RaiseMainWindow();
}

void ViewerList::Keep(ShowPicObject* viewer)
{
    auto& list = viewerList();
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.viewer == viewer; });
    if (it == list.end())
        return;
    // One day in seconds: a viewer stamped 1000 becomes 87400 and moves behind those with earlier
    // times.
    it->time += 86400.0;
    // The last entry has nothing to move past, so the new time in place is enough.
    if (it + 1 == list.end())
        return;
    // Copied before the erase, which makes the iterator invalid.
    Entry e = *it;
    list.erase(it);
    insertSorted(e);
}

double ViewerList::GetTime(QObject* owner)
{
    // The first match stands nearest the front, so its time is the answer; an owner without
    // viewers gives 0.0.
    for (const Entry& e : viewerList())
        if (ofOwner(e.viewer, owner))
            return e.time;
    return 0.0;
}

void ViewerList::SetTime(ShowPicObject* viewer, double t)
{
    auto& list = viewerList();
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.viewer == viewer; });
    if (it == list.end())
        return;
    Entry e = *it;
    e.time = t;
    list.erase(it);
    insertSorted(e);
}

int ViewerList::CountSince(QObject* owner, double t)
{
    int n = 0;
    // The limit is included: a viewer stamped exactly t counts.
    for (const Entry& e : viewerList())
        n += (ofOwner(e.viewer, owner) && e.time >= t) ? 1 : 0;
    return n;
}

bool ViewerList::ExistsSerial(int serial)
{
    for (const Entry& e : viewerList())
        if (e.viewer->serial() == serial)
            return true;
    return false;
}

void ViewerList::SetKeptCallback(int slot, KeptCallback function, void* context)
{
    // Other slots are ignored without a word. In slot 0 a null function turns the notice off, as
    // CallKept tests for it.
    if (slot != 0)
        return;
    keptFunction = function;
    keptContext = context;
}

void ViewerList::RemoveCallbackEverywhere(void* context)
{
    for (const Entry& e : viewerList())
        e.viewer->callbacks().RemoveCallback(context);
}

void ViewerList::SetMouseMode(int mode)
{
    AssertOnUiThread();
    mouseMode = mode;
}

int ViewerList::MouseMode()
{
    AssertOnUiThread();
    return mouseMode;
}

void ViewerList::SetClock(std::function<double()> clock)
{
    // An empty function brings the system clock back. Storing it as it is would make the next Add
    // throw when it calls the clock.
    listClock() = clock ? std::move(clock) : std::function<double()>(systemClock);
}

void ViewerList::SetManualTimers(bool manual)
{
    AssertOnUiThread();
    manualTimers = manual;
    FullScreen::SetManualTimers(manual);
}

bool ViewerList::ManualTimers()
{
    AssertOnUiThread();
    return manualTimers;
}

} // namespace quarn
