// The support of the tests that use the program as a user does: the built quarn program started
// on an X server of its own (Xvfb), as an ordinary user with a home of its own, and driven only
// through that X server: key presses go to the focused window and clicks to places on the screen
// (xdotool, which speaks XTest). Where a control is on the screen, and what the program shows, is
// read from the program's probe (see app/ui_probe.h); nothing is ever done to a widget through it.
// Outcomes are checked from outside: the volume read with the engine library once the program has
// ended, files on disk, grabs of the screen, window titles read from the X server.
//
// Each test owns one UserSession; sessions of tests running side by side share nothing (each has
// its own display, folders and program).
//
// Ownership: the session owns its X server, its program process and its folders, and ends and
// removes them when destroyed; its processes also end when the test program is cut short (see
// child_process.h). Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "catalogue/add_problem.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::user {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One thing the probe reports: a window, a widget, an item of an item view, a tab, a menu entry or
// a header section. Places are in screen coordinates.
struct Element {
    QString kind; // "window", "widget", "item", "tab", "action", "section"
    QString id; // the window's or widget's own id; empty for the rest
    QString parent; // the owning widget (a view's items, a bar's tabs, a menu's entries)
    QString window; // the top-level window
    QString cls; // the class chain, most derived first, comma-separated
    QString name; // object name
    QString text; // what it shows (mnemonic marks taken out); a window's title
    QString tip;
    QRect rect; // where it is
    QRect visible; // the part not hidden by its ancestors (widgets; else the rect)
    QRect arrow; // a tree item's branch arrow, a tool button's drop-down arrow
    QRect box; // a category item's check box
    QRect picture; // a category item's picture
    bool enabled = true;
    int checked = -1; // -1 not checkable, 0, 1 partly, 2 (items: Qt::CheckState; widgets 0/1)
    bool focused = false;
    bool isDefault = false; // a dialog's button that Enter presses
    bool selected = false;
    bool current = false; // a view's current item, the tab in front, a menu's lit entry
    bool expanded = false;
    bool hasChildren = false;
    bool bold = false;
    bool active = false;
    bool modal = false;
    int depth = 0;
    int row = -1;
    int data = INT_MIN; // a command id, an item's data
    int value = 0, minimum = 0, maximum = 0;
    int index = -1; // a combo box's current entry
    QStringList entries; // a combo box's entries
    QStringList columns; // an item's further columns
    QString accessible; // an item's accessible name (a thumbnail cell's caption); a widget's
                        // accessible description (the words a picture window paints)
    int textWidth = -1; // a line edit's text, in pixels
    int textArea = -1; // the width a line edit shows text in, in pixels

    // A line edit whose whole text is in view (none of it scrolled out of the box).
    bool showsWholeText() const { return textWidth >= 0 && textArea >= 0 && textWidth <= textArea; }

    bool is(const QString& className) const;
    // Where a click on it lands: the middle of its visible part.
    QPoint centre() const;
    static Element fromJson(const QJsonObject& object);
};

// What the screen shows at one moment, as the probe tells it.
class Screen {
public:
    std::vector<Element> elements;
    QString focus; // id of the widget with the keyboard focus
    QString activeWindow;
    QString modalWindow;
    QString popup;

    using Match = std::function<bool(const Element&)>;
    const Element* find(const Match& match) const;
    std::vector<const Element*> all(const Match& match) const;

    // Windows by (a part of) their title.
    const Element* window(const QString& titlePart) const;
    // The top-level window whose class chain names the class.
    const Element* windowOf(const QString& className) const;
    // A widget of the class whose text is exactly the text (any window unless one is given).
    const Element* widget(
        const QString& className, const QString& text, const Element* inWindow = nullptr) const;
    // A button (push, tool, check or radio) by its text, in the window when given.
    const Element* button(const QString& text, const Element* inWindow = nullptr) const;
    // A tool bar button by the command id it runs.
    const Element* command(int id) const;
    // An entry of the menu bar or of an open menu: by text (before any tab) or by command id.
    const Element* menuEntry(const QString& text) const;
    const Element* menuEntry(int id) const;
    // An item shown by an item view of the class (any view when empty).
    const Element* item(const QString& text, const QString& viewClass = {}) const;
    std::vector<const Element*> items(const QString& viewClass) const;
    const Element* tab(const QString& text) const;
    // Any label, button or box of the window showing text that contains the part.
    const Element* textContaining(const QString& part, const Element* inWindow = nullptr) const;
    // The widget that has the keyboard focus.
    const Element* focused() const;
    // The widget with this id.
    const Element* byId(const QString& id) const;
    // Every text of a window, one per line (for messages).
    QString textsOf(const Element& window) const;
};

// The program as a user has it. Tests call the methods in order; a wait that runs out fails the
// test with what was waited for, and leaves a grab of the screen and the probe's last answer in
// the test's output folder.
class UserSession {
public:
    // On an X server whose screen has the given size (the default one when empty).
    explicit UserSession(QSize screen = {});
    // Another user session on the X server of `screen` (which must outlive this one): folders,
    // a probe and a program of its own, on the same screen as the other session's program (a
    // second copy of the program started beside the first). Its grabs and logs go to a folder
    // "another" in the other session's output folder.
    struct SameScreen { };
    UserSession(const UserSession& screen, SameScreen);
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // The user's folders (owned by the user the program runs as).
    const fs::path& home() const { return home_; }
    fs::path configFolder() const { return home_ / ".config"; }
    // Where the program keeps its data and the default volume.
    fs::path dataFolder() const { return home_ / ".local/share/quarn"; }
    fs::path defaultVolume() const { return dataFolder() / "default.vol"; }
    // Where this test's grabs, traces and logs go.
    const fs::path& outputFolder() const { return output_; }
    // The X server's display name (":12"), for the tools that act on the screen as a desktop does
    // and for a benchmark's own connection to it.
    const std::string& display() const { return display_; }
    // The program's trace of its last run (QUARN_TRACE).
    std::string trace() const;

    // The first start's setup as done: the program starts with its main window (the default
    // volume made at the start), not with the setup wizard.
    void markSetUp();
    // Gives the user's folders (and what was put in them since) to the user the program runs as.
    void handOver();
    // Gives the user a sound card that plays nowhere (the test machine may have none): ALSA's
    // default device, set in the user's own ALSA settings, takes sound at the pace a real card
    // plays it (16-bit mono at 22050 Hz) and drops it. For what plays through ALSA (speech).
    void giveSoundCard();

    // Starts the program with these arguments; true once its probe answers. Hands the folders over
    // first. The program is the one built with the tests, or the one the environment variable
    // QUARN_USER_PROGRAM names (a build with the sanitizers takes ASAN_OPTIONS, UBSAN_OPTIONS
    // and LSAN_OPTIONS from the tests' environment; a fault they report in the program's output
    // fails the test when the session ends).
    bool start(const std::vector<std::string>& arguments = {});
    // As start, but returns as soon as the program is started, without waiting for its probe
    // (nor asking it anything): for the benchmarks that time the start as a user waits for it.
    bool launch(const std::vector<std::string>& arguments = {});
    bool running();
    // Adds NAME=value to the program's environment from its next start on (in place of a value the
    // session sets itself, such as PATH).
    void setEnvironment(const std::string& name, const std::string& value);
    // Waits for the program to end by itself; its exit status, or nullopt when it did not end.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 20s);
    // Ends the program at once (SIGKILL), as a crash does.
    void kill();
    // Sends the program a signal, as the desktop session or the system does when it ends
    // (SIGTERM, SIGHUP).
    void sendSignal(int number);
    // The X server goes away under the program (as when the desktop session ends or the display
    // dies). Nothing can be looked at or done on the screen afterwards.
    void endDisplay();
    // A new X server in place of one that endDisplay ended (the next desktop session), for the
    // program's next start; true once it runs (at once when one runs already).
    bool startDisplayAgain();
    // The program's resident memory in KiB as the system reports it (/proc); nullopt while it
    // does not run.
    std::optional<long> residentKb();

    // What the screen shows now (empty when the program does not answer).
    Screen look();
    // Waits until the screen shows what the test waits for; the screen that did, or nullopt (the
    // test has then failed with `what`).
    std::optional<Screen> waitUntil(const std::function<bool(const Screen&)>& shown, const std::string& what,
        std::chrono::milliseconds timeout = 20s);
    // Waits until the match finds an element; a copy of it.
    std::optional<Element> waitFor(
        const Screen::Match& match, const std::string& what, std::chrono::milliseconds timeout = 20s);
    std::optional<Element> waitForWindow(const QString& titlePart, std::chrono::milliseconds timeout = 20s);
    // Waits until the match finds an element that has stopped moving (two looks a moment apart show
    // it in the same place): what a user aims at once the screen is still, as a view that fills in
    // after the window shows (the category tree growing its index) moves the rows below.
    std::optional<Element> waitForSteady(
        const Screen::Match& match, const std::string& what, std::chrono::milliseconds timeout = 20s);
    // The same for an element found by looking at the whole screen (nullptr while not shown).
    std::optional<Element> waitForSteady(const std::function<const Element*(const Screen&)>& find,
        const std::string& what, std::chrono::milliseconds timeout = 20s);
    // Lets the program take in what was just done: waits until two looks in a row agree.
    void settle();

    // Acting through the X server.
    void moveTo(QPoint place);
    void click(QPoint place, int button = 1);
    // A window or widget is clicked where it stands at rest now (see restingPlace); the rest where
    // they were seen.
    void click(const Element& element, int button = 1) { click(restingPlace(element), button); }
    void doubleClick(QPoint place);
    void doubleClick(const Element& element) { doubleClick(restingPlace(element)); }
    void rightClick(const Element& element) { click(restingPlace(element), 3); }
    // Where a window or widget stands once two looks in a row agree (at most 2 s): a window just
    // shown is mapped first and placed by the window manager a moment later (on a loaded machine
    // seconds later), and a click where it was first seen lands beside it. Other elements, and one
    // that has gone, give the place where they were seen.
    QPoint restingPlace(const Element& element);
    // Clicks a widget until it has the keyboard's focus (a dialog that comes up is not always made
    // active at once: the window manager may still be placing it); false, the screen kept, when it
    // has not within the timeout. `what` names it in the failure.
    bool clickUntilFocused(
        const Element& element, const std::string& what, std::chrono::milliseconds timeout = 20s);
    // Presses the button at `from`, moves to `to` in steps and lets go; modifiers held throughout
    // ("ctrl", "shift").
    void drag(QPoint from, QPoint to, const QString& modifiers = {});
    // Turns the mouse wheel over the place: up when steps > 0.
    void wheel(QPoint place, int steps);
    // Keys as xdotool names them: "Return", "ctrl+End", "space", "KP_Enter".
    void press(const QString& keys);
    // Types the text (any characters) into the focused window.
    void type(const QString& text);
    // A click with modifier keys held throughout ("ctrl", "shift", "ctrl+shift").
    void clickHolding(const QString& modifiers, QPoint place);

    // Higher steps built from the above: a click on the menu bar's entry, then on each further
    // entry by its text (before any tab) or, as "#<id>", by its command id. False (and failed)
    // when an entry did not come up or was disabled.
    bool chooseMenu(const QStringList& path);
    // Opens the menus along the path as chooseMenu does, but only looks at the last entry (by
    // text or "#<id>"), enabled or not, and closes the menus again; nullopt (and failed) when an
    // entry did not come up.
    std::optional<Element> menuEntryAsShown(const QStringList& path);
    // Clicks the enabled entry (by text before any tab, or "#<id>") of the menu that is open now,
    // such as a context menu. False (and failed) when it did not come up or was disabled.
    bool chooseMenuEntry(const QString& entry);
    // Clicks the enabled button (by text) of the window whose title contains the part.
    bool clickButton(const QString& windowTitlePart, const QString& buttonText);
    // Waits for a message box whose text contains the part and answers it with the button; the
    // box's whole text.
    std::optional<QString> answer(
        const QString& textPart, const QString& buttonText, std::chrono::milliseconds timeout = 20s);
    // The read-only fields of a properties window (by a part of its title) as it shows them: each
    // label's text and the text of the line edit beside it, once at least `count` such pairs show;
    // empty (and failed) when they did not come up.
    std::map<QString, QString> formFields(
        const QString& windowTitlePart, size_t count, std::chrono::milliseconds timeout = 20s);
    // A right click at the place, then a click on each entry of the context menu that opens
    // (by text before any tab or, as "#<id>", by command id), sub-menus opened on the way. False
    // (and failed) when no menu opened or an entry did not come up or was disabled.
    bool chooseContextMenu(QPoint place, const QStringList& path);

    // The X server's side.
    QImage grab(QRect area = {});
    // The titles of the X server's mapped top-level windows, read from the server itself.
    QStringList windowTitles();
    QSize screenSize() const { return screen_; }
    // Keeps a grab and the probe's answer in the output folder, named after the moment.
    void keepScreen(const std::string& moment);

    // Another program's side: connects to a local stream socket as the user the program runs as
    // (a helper of that user would), writes the bytes and returns what comes back until the
    // program closes the connection or ends a line; empty when no connection was made.
    std::string converse(
        const fs::path& socket, const std::string& bytes, std::chrono::milliseconds timeout = 20s) const;
    // A text setting of the user's settings file (section "Settings" and its siblings), read
    // from the file as the program left it; empty when absent.
    std::string setting(const std::string& section, const std::string& name) const;
    // A whole-number setting read the same way; the fallback when absent.
    int settingNumber(const std::string& section, const std::string& name, int fallback = INT_MIN) const;

    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 1024;

private:
    // Fails the test for every fault the sanitizers reported in the program's output.
    void reportSanitizerFindings();
    // The session's own folders, and its output folder (emptied).
    void makeFolders(const fs::path& output);
    bool startServer();
    void stopProgram();
    void xdotool(const QStringList& arguments);
    // Gives each letter that the X server's keyboard map lacks a spare key of its own for the rest
    // of the session; returns the letters no spare key was left for.
    std::u32string keepKeysFor(const std::u32string& letters);
    QByteArray ask(const QByteArray& request);

    fs::path root_;
    fs::path home_;
    fs::path output_;
    fs::path probeSocket_;
    fs::path traceFile_;
    std::string display_;
    QSize screen_;
    int serverPid_ = -1;
    int programPid_ = -1;
    std::optional<int> exitStatus_;
    int startCount_ = 0;
    QByteArray lastAnswer_;
    QPoint lastClick_;
    std::chrono::steady_clock::time_point lastClickTime_ {};
    std::vector<std::string> environment_; // added to the program's own
};

// The catalogue of a volume file as the engine reads it once the program has ended.
struct VolumeContents {
    struct File {
        int id = -1;
        std::string name;
        std::string path; // where a linked file lies; empty for one kept inside
        int type = 0;
        uint32_t size = 0; // the file's size as the engine gives it (0 for a linked file out of reach)
        uint32_t storedSize = 0; // the size and time its record holds, as stored
        uint32_t storedTime = 0;
        int width = 0;
        int height = 0;
        bool hasThumbnail = false;
        std::vector<int> categories;
        // The stored thumbnail as the engine reads it back (null when none): its own size, top
        // row first.
        QImage thumbnail;
        int thumbnailDepth = 0;
        std::string address; // the address it came from (downloads, bookmarks)
        std::string page; // the page that linked it (web downloads)
        std::string host; // its source host (web downloads: with the port where not 80)
        bool bookmark = false;
        std::string title; // its annotation's title and description (empty when none)
        std::string description;
        // Why its picture could not be read, as the file keeps it (what its cell marks).
        AddProblem pictureState = AddProblem::kNone;
    };
    struct Category {
        int id = -1;
        int parent = -1;
        std::string name;
    };
    bool opened = false;
    std::vector<File> files;
    std::vector<Category> categories;

    const File* file(const std::string& name) const;
    // The user category with this name (the first when several have it).
    const Category* category(const std::string& name) const;
};
VolumeContents readVolume(const fs::path& path, const char* passPhrase = nullptr);

// Pictures to import, written by the engine's own writer or simply as BMP files.
void writeBmp(const fs::path& path, int width, int height, uint32_t seed);

// Runs a tool that makes a test's inputs (ImageMagick's convert, cjpeg ...) to its end, its
// output into the log; its exit status (-1 when it could not be started).
int runTool(const std::vector<std::string>& arguments, const fs::path& log);

} // namespace quarn::user
