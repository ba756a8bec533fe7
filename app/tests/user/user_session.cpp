/*
 * Runs the program under test as a user would and reads back what it did. A session makes a
 * throwaway home folder, has an X server to show the program on and starts the program as a child
 * process. What the program shows comes from its probe socket as JSON, which look() turns into a
 * Screen of elements; mouse and keys go through xdotool to the X server. The waiting methods poll
 * look() until a condition holds and record a test failure themselves when it does not, so callers
 * just hand the empty result on. Files the test prepares must be written before start(), which
 * gives the home to the ordinary user. The stored settings and the volume are read straight from
 * the files on disk.
 */
#include "app/tests/user/user_session.h"

#include "app/tests/user/child_process.h"

#include "app/ui_probe.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/file_table.h"
#include "core/store/short_list.h"
#include "core/store/volume_store_password.h"
#include "platform/registry.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quarn::user {

namespace {

// The pause between two looks of a polling loop. Each look is a round trip to the probe as well,
// so the real period is longer than this.
constexpr auto kPollStep = 40ms;
// A menu that has not opened this long after its click on the menu bar is clicked again, at most
// this many clicks in all.
constexpr auto kMenuRetryAfter = 6s;
constexpr int kMenuClickAttempts = 3;
// The settings of the sanitizers a program built with them reads, and what they write at the
// start of each fault they find.
constexpr const char* kSanitizerSettings[] = { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" };
// Searched for anywhere in a log line, since the sanitizers put a process number or a source
// position in front of these words.
constexpr const char* kSanitizerMarks[]
    = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" };

// When true, the files are given to the ordinary user and converse() drops to that user; otherwise
// both keep the identity of whoever runs the tests.
bool runningAsSuperuser()
{
    return geteuid() == 0;
}

// The array holds x, y, width and height in that order: [10, 20, 30, 40] is 30 wide and 40 high at
// (10, 20). A missing key or an array of another length gives an empty rectangle, which the
// callers test with isEmpty().
QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    if (a.size() != 4)
        return {};
    return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
}

// Used as a folder name for the test's output. A parameterised test has a slash in its name, which
// makes a folder within a folder there.
std::string currentTestName()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr)
        return "outside-a-test";
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Gives a folder tree to the ordinary user the program runs as. Only the superuser may give files
// away, so for anyone else this does nothing and the files stay with the one who runs the tests.
// The "l" calls act on a symbolic link itself, so nothing a link points to outside the tree
// changes hands.
void chownTree(const fs::path& root)
{
    if (!runningAsSuperuser())
        return;
    std::error_code ec;
    if (lchown(root.c_str(), kOrdinaryUser, kOrdinaryGroup) != 0)
        return;
    // The walk takes an error code in place of exceptions: a folder that disappears meanwhile ends
    // the walk quietly, and what was given away until then stays given.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        // What the test made stays as it is when it was given to someone else on purpose
        // (another owner than the one who runs the tests).
        struct stat st { };
        if (lstat(it->path().c_str(), &st) == 0 && st.st_uid == geteuid())
            (void)lchown(it->path().c_str(), kOrdinaryUser, kOrdinaryGroup);
    }
}

// Runs a program to its end with the environment given (added to this process's), its output
// into the log; its exit status (-1 when it could not be started).
int runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const fs::path& log)
{
    ChildProgram child;
    child.arguments = arguments;
    child.environment.emplace();
    // The child's environment is a list of its own, so this process's variables are copied in one
    // by one before the additions go behind them.
    for (char** e = environ; *e != nullptr; ++e)
        child.environment->emplace_back(*e);
    child.environment->insert(child.environment->end(), environment.begin(), environment.end());
    child.log = log;
    child.appendToLog = true;
    std::string error;
    const pid_t pid = startChild(child, error);
    if (pid < 0) {
        std::ofstream(log, std::ios::app) << error << "\n";
        return -1;
    }
    // A signal may interrupt the wait, which is then taken up again; otherwise the child would
    // stay unreaped. A program ended by a signal gives -1 as well, the same as one that did not
    // start, so callers that compare with 0 see a failure either way.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A stored thumbnail's pixels read back: the info words say its size (bits 0-11 and 12-23 of
// the first), depth (bits 24-29) and byte size (bits 8-31 of the second); rows bottom-up, 4-byte
// aligned, 5-5-5 at 15 and 16 bits, blue-green-red at 24 and 32.
QImage storedThumbnail(const FileItem& item, const uint32_t info[2], int& depth)
{
    // For example, a first word of 0x0F040060 says 96 wide (0x060), 64 high (0x040) and 15 bits
    // deep (0x0F). The depth goes to the caller even when the picture is then refused.
    const int width = static_cast<int>(info[0] & 0xFFF), height = static_cast<int>((info[0] >> 12) & 0xFFF);
    depth = static_cast<int>((info[0] >> 24) & 0x3F);
    const int pixelBits = depth == 15 ? 16 : depth;
    const uint32_t size = info[1] >> 8;
    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes with one of padding. The test below also refuses a stored size
    // smaller than all the rows together, which keeps the pixel loop inside the buffer.
    const int64_t stride = (static_cast<int64_t>(width) * pixelBits + 31) / 32 * 4;
    if (width < 1 || height < 1 || (pixelBits != 16 && pixelBits != 24 && pixelBits != 32)
        || stride * height > size)
        return {};
    std::vector<uint8_t> bits(size);
    if (!item.values().readStoredThumbnail(bits.data(), size))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // The last stored row is the top of the picture, so y = 0 reads from the end of the
        // buffer.
        const uint8_t* row = bits.data() + stride * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            if (pixelBits == 16) {
                // The low byte comes first. Five bits stretch over the full range by 255 / 31, so
                // 31 becomes 255, 16 becomes 131 and 0x7C00 is pure red.
                const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                image.setPixel(
                    x, y, qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31));
            } else {
                // Three or four bytes a pixel, blue first; the fourth byte at 32 bits is left out.
                const uint8_t* p = row + x * pixelBits / 8;
                image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
            }
        }
    }
    return image;
}

// A menu text carries its shortcut behind a tab: "Exit\tCtrl+Q" becomes "Exit". Comparing without
// it lets the tests name an entry by its words alone.
QString withoutShortcut(const QString& text)
{
    const int tab = text.indexOf(QLatin1Char('\t'));
    return (tab < 0 ? text : text.left(tab)).trimmed();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Element and Screen

bool Element::is(const QString& className) const
{
    // The class field is a list parted by commas, and whole names are compared. With
    // "QPushButton,QAbstractButton,QWidget" an element is a QAbstractButton, but not a "Button".
    const QStringList chain = cls.split(QLatin1Char(','));
    return chain.contains(className);
}

QPoint Element::centre() const
{
    // The visible part is preferred, since the middle of a half-covered or scrolled element may
    // lie where something else shows. Without a visible part the whole rectangle has to do.
    const QRect r = visible.isEmpty() ? rect : visible;
    return r.center();
}

Element Element::fromJson(const QJsonObject& o)
{
    // Keys missing from the JSON get a value that says so where it matters: an element counts as
    // enabled unless told otherwise, while the check state, row, index and text measures become
    // -1, which differs from a real 0.
    Element e;
    e.kind = o.value(QStringLiteral("k")).toString();
    e.id = o.value(QStringLiteral("id")).toString();
    e.parent = o.value(QStringLiteral("p")).toString();
    e.window = o.value(QStringLiteral("win")).toString();
    // A window belongs to itself, so a search limited to one window's id finds the window's own
    // element too. Searches that want just its contents must also ask for the kind.
    if (e.kind == QLatin1String("window"))
        e.window = e.id;
    e.cls = o.value(QStringLiteral("cls")).toString();
    e.name = o.value(QStringLiteral("name")).toString();
    e.text = o.contains(QStringLiteral("title")) ? o.value(QStringLiteral("title")).toString()
                                                 : o.value(QStringLiteral("text")).toString();
    e.tip = o.value(QStringLiteral("tip")).toString();
    e.rect = rectOf(o.value(QStringLiteral("r")));
    // No "vr" key means that the whole element shows; a key with an empty rectangle means that
    // nothing of it does. Callers rely on the difference when they test visible.isEmpty().
    e.visible = o.contains(QStringLiteral("vr")) ? rectOf(o.value(QStringLiteral("vr"))) : e.rect;
    e.arrow = rectOf(o.value(QStringLiteral("arrow")));
    e.box = rectOf(o.value(QStringLiteral("box")));
    e.picture = rectOf(o.value(QStringLiteral("pic")));
    e.enabled = o.value(QStringLiteral("en")).toInt(1) != 0;
    e.checked = o.value(QStringLiteral("chk")).toInt(-1);
    e.focused = o.value(QStringLiteral("foc")).toInt() != 0;
    e.isDefault = o.value(QStringLiteral("dflt")).toInt() != 0;
    e.selected = o.value(QStringLiteral("sel")).toInt() != 0;
    e.current = o.value(QStringLiteral("cur")).toInt() != 0;
    e.expanded = o.value(QStringLiteral("exp")).toInt() != 0;
    e.hasChildren = o.value(QStringLiteral("kids")).toInt() != 0;
    e.bold = o.value(QStringLiteral("bold")).toInt() != 0;
    e.active = o.value(QStringLiteral("active")).toInt() != 0;
    e.modal = o.value(QStringLiteral("modal")).toInt() != 0;
    e.depth = o.value(QStringLiteral("depth")).toInt();
    e.row = o.value(QStringLiteral("row")).toInt(-1);
    // Set only when the key is there, so that a command id of 0 is not mixed up with an element
    // that carries no id.
    if (o.contains(QStringLiteral("data")))
        e.data = o.value(QStringLiteral("data")).toInt();
    e.value = o.value(QStringLiteral("value")).toInt();
    e.minimum = o.value(QStringLiteral("min")).toInt();
    e.maximum = o.value(QStringLiteral("max")).toInt();
    e.index = o.value(QStringLiteral("index")).toInt(-1);
    for (const QJsonValue& v : o.value(QStringLiteral("items")).toArray())
        e.entries << v.toString();
    for (const QJsonValue& v : o.value(QStringLiteral("cols")).toArray())
        e.columns << v.toString();
    e.accessible = o.value(QStringLiteral("acc")).toString();
    e.textWidth = o.value(QStringLiteral("tw")).toInt(-1);
    e.textArea = o.value(QStringLiteral("ta")).toInt(-1);
    return e;
}

// Gives the first match in the order of the probe's answer. The pointer leads into this Screen's
// own list and must not outlive it; whatever has to last longer is copied, as waitFor() does.
const Element* Screen::find(const Match& match) const
{
    for (const Element& e : elements)
        if (match(e))
            return &e;
    return nullptr;
}

std::vector<const Element*> Screen::all(const Match& match) const
{
    std::vector<const Element*> found;
    for (const Element& e : elements)
        if (match(e))
            found.push_back(&e);
    return found;
}

// A part of the title is enough, and the first window that contains it wins. A part shared by two
// open windows, or an empty one, can therefore pick the wrong window.
const Element* Screen::window(const QString& titlePart) const
{
    return find(
        [&](const Element& e) { return e.kind == QLatin1String("window") && e.text.contains(titlePart); });
}

const Element* Screen::windowOf(const QString& className) const
{
    return find([&](const Element& e) { return e.kind == QLatin1String("window") && e.is(className); });
}

// The text has to match exactly, unlike a window's title. Without a window to search in, the first
// such widget of any window is taken.
const Element* Screen::widget(const QString& className, const QString& text, const Element* inWindow) const
{
    return find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(className) && e.text == text
            && (inWindow == nullptr || e.window == inWindow->id);
    });
}

const Element* Screen::button(const QString& text, const Element* inWindow) const
{
    return find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QAbstractButton")) && e.text == text
            && (inWindow == nullptr || e.window == inWindow->id);
    });
}

const Element* Screen::command(int id) const
{
    return find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton")) && e.data == id;
    });
}

const Element* Screen::menuEntry(const QString& text) const
{
    // The newest menu first: an open menu's entries come after the menu bar's in the answer.
    const Element* found = nullptr;
    for (const Element& e : elements)
        if (e.kind == QLatin1String("action") && withoutShortcut(e.text) == text)
            found = &e;
    return found;
}

const Element* Screen::menuEntry(int id) const
{
    const Element* found = nullptr;
    // As with the search by text, the loop runs on after a match, so the last one stands and an
    // entry of an open menu wins over an earlier one with the same id.
    for (const Element& e : elements)
        if (e.kind == QLatin1String("action") && e.data == id)
            found = &e;
    return found;
}

const Element* Screen::item(const QString& text, const QString& viewClass) const
{
    return find([&](const Element& e) {
        if (e.kind != QLatin1String("item") || e.text != text)
            return false;
        if (viewClass.isEmpty())
            return true;
        // An item names its view by id, so the view is looked up to test its class. An item whose
        // view is not in the same answer does not match once a class is asked for.
        const Element* view = byId(e.parent);
        return view != nullptr && view->is(viewClass);
    });
}

std::vector<const Element*> Screen::items(const QString& viewClass) const
{
    return all([&](const Element& e) {
        if (e.kind != QLatin1String("item"))
            return false;
        const Element* view = byId(e.parent);
        return view != nullptr && view->is(viewClass);
    });
}

const Element* Screen::tab(const QString& text) const
{
    return find([&](const Element& e) {
        return e.kind == QLatin1String("tab") && e.text.trimmed() == text.trimmed();
    });
}

const Element* Screen::textContaining(const QString& part, const Element* inWindow) const
{
    // Windows are left out, since a dialog's title often holds the same words as the text being
    // looked for inside it.
    return find([&](const Element& e) {
        return e.kind != QLatin1String("window") && e.text.contains(part)
            && (inWindow == nullptr || e.window == inWindow->id);
    });
}

const Element* Screen::focused() const
{
    return focus.isEmpty() ? nullptr : byId(focus);
}

const Element* Screen::byId(const QString& id) const
{
    // The probe's fields for focus and popup may be empty or "0" when there is none. Both give
    // null here, before the search, so that they cannot match an element that has no id itself.
    if (id.isEmpty() || id == QLatin1String("0"))
        return nullptr;
    return find([&](const Element& e) { return e.id == id; });
}

QString Screen::textsOf(const Element& window) const
{
    // The texts come in the order of the probe's answer, one to a line, so a caller can look for a
    // sentence without knowing which label shows it.
    QStringList texts;
    for (const Element& e : elements)
        if (e.window == window.id && e.kind == QLatin1String("widget") && !e.text.isEmpty())
            texts << e.text;
    return texts.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// The session

UserSession::UserSession(QSize screen)
    : screen_(screen.isEmpty() ? QSize(kScreenWidth, kScreenHeight) : screen)
{
    // The folders come first, because the server's log is written into the output folder. A
    // constructor has no result to return, so a server that does not start is recorded as a test
    // failure and the session stays without a display.
    makeFolders(fs::path(QUARN_TEST_OUTPUT_DIR) / "user" / currentTestName());
    if (!startServer())
        ADD_FAILURE() << "the X server did not start (see " << (output_ / "xvfb.log") << ")";
}

UserSession::UserSession(const UserSession& screen, SameScreen)
    : screen_(screen.screen_)
{
    // This session borrows the display and starts no server of its own, so the first session has
    // to live as long as this one is used: its destructor ends the server. The output goes into
    // "another" within the first one's folder, which is emptied here, so a further session on the
    // same screen would clear it again.
    makeFolders(screen.output_ / "another");
    display_ = screen.display_;
}

void UserSession::makeFolders(const fs::path& output)
{
    // The home lies under a short path on purpose of the socket in it: a Unix socket's address
    // holds 108 bytes on Linux, and this name with "/home/.run/quarn-probe" behind it takes 44. A
    // folder named after the test could pass that limit.
    char pattern[] = "/tmp/quarn-user-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        ADD_FAILURE() << "no temporary folder: " << std::strerror(errno);
        return;
    }
    root_ = made;
    // Removed by the session's end; and when the test program does not end cleanly, at its end.
    test::removeAtEnd(root_);
    // mkdtemp() lets only the owner in. The right to pass through is added for others, so that the
    // ordinary user reaches the home below while the root folder stays with the one who runs the
    // tests.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    home_ = root_ / "home";
    for (const fs::path& folder :
        { home_, home_ / ".config", home_ / ".local/share", home_ / ".cache", home_ / ".run" })
        fs::create_directories(folder);
    fs::permissions(home_, fs::perms::owner_all);
    fs::permissions(home_ / ".run", fs::perms::owner_all);
    probeSocket_ = home_ / ".run/quarn-probe";
    traceFile_ = home_ / ".cache/quarn-trace.log";

    // Unlike the home, this folder stays after the test for whoever looks into a failure. It is
    // emptied at the start, so that what lies there comes from the latest run.
    output_ = output;
    std::error_code ec;
    fs::remove_all(output_, ec);
    fs::create_directories(output_);
}

UserSession::~UserSession()
{
    // The order matters. The program ends first, so that its log holds what it wrote while ending
    // and it still has a display until then; the logs are searched after that, and the server goes
    // next. The trace is copied out before the folder that holds it is removed.
    stopProgram();
    reportSanitizerFindings();
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        int status = 0;
        waitpid(serverPid_, &status, 0);
    }
    std::error_code ec;
    if (fs::exists(traceFile_, ec))
        fs::copy_file(traceFile_, output_ / "trace.log", fs::copy_options::overwrite_existing, ec);
    if (!root_.empty())
        fs::remove_all(root_, ec);
}

void UserSession::reportSanitizerFindings()
{
    // Each start wrote a log of its own, numbered from 1, so faults of earlier starts in the same
    // test are found too. A line counts once, even if it holds two of the marks.
    for (int start = 1; start <= startCount_; ++start) {
        const fs::path log = output_ / ("program-" + std::to_string(start) + ".log");
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            for (const char* mark : kSanitizerMarks) {
                if (line.find(mark) != std::string::npos) {
                    ADD_FAILURE() << "the program met a memory or undefined-behaviour fault: " << line
                                  << " (see " << log << ")";
                    break;
                }
            }
        }
    }
}

bool UserSession::startServer()
{
    // Xvfb writes the number of the display it took to descriptor 3, then a line's end.
    int pipeEnds[2];
    // Both ends close in any program started later. A copy of the write end left open in another
    // child would keep the read below from seeing that the server has gone.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const std::string screen
        = std::to_string(screen_.width()) + "x" + std::to_string(screen_.height()) + "x24";
    ChildProgram server;
    // With -displayfd the server picks a free display number itself, so tests can run side by
    // side. -ac lets the ordinary user's program connect, and -noreset keeps the server's state,
    // such as a changed keyboard map, when its last client leaves, which a short-lived xdotool may
    // well be. The fixed 96 dpi keeps text the same size on every machine.
    server.arguments = { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-ac", "-nolisten", "tcp",
        "-noreset", "-dpi", "96" };
    server.log = output_ / "xvfb.log";
    server.descriptor3 = pipeEnds[1];
    std::string error;
    const pid_t pid = startChild(server, error);
    // This process must give up its copy of the write end: only then does a server that dies early
    // show as the end of the pipe, where the loop below stops at once and not after 20 seconds.
    close(pipeEnds[1]);
    if (pid < 0) {
        ADD_FAILURE() << "the X server could not be started: " << error;
        close(pipeEnds[0]);
        return false;
    }
    serverPid_ = pid;
    std::string number;
    pollfd wait { pipeEnds[0], POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Reads one byte at a time up to the line's end, so "99" and a newline give the display ":99".
    // A server that ends first leaves the number empty, which is the failure tested below.
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&wait, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(pipeEnds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(pipeEnds[0]);
    if (number.empty())
        return false;
    display_ = ":" + number;
    return true;
}

std::string UserSession::trace() const
{
    std::ifstream in(traceFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void UserSession::markSetUp()
{
    // The machine settings the first start leaves behind: where the program keeps its data, and
    // that it has been set up.
    const fs::path folder = dataFolder();
    // To be called before start(), which hands these files to the ordinary user along with the
    // rest of the home. The settings file is written anew, so whatever an earlier start stored in
    // it is gone.
    fs::create_directories(folder);
    const fs::path config = configFolder() / "quarn";
    fs::create_directories(config);
    std::ofstream machine(config / "machine.ini", std::ios::trunc);
    machine << "; Quarn registry, format 1\n\n"
            << "[Software\\Morvane Software\\Quarn Professional\\1.0\\Settings]\n"
            << "\"InstallationLocation\"=sz:\"" << folder.string() << "\"\n"
            << "\"Initialized\"=dword:00000001\n\n; end\n";
}

void UserSession::handOver()
{
    chownTree(home_);
}

void UserSession::giveSoundCard()
{
    // The file plugin writes what is played into a pipe whose reader drains a tenth of a second
    // of sound every tenth of a second, so a player waits on it as on a card.
    std::ofstream alsa(home_ / ".asoundrc", std::ios::trunc);
    // The reader takes 4410 bytes every 0.1 s, that is 44100 bytes a second: real time for 16-bit
    // mono sound at 22050 Hz. A format with more bytes a second plays slower, four times so for
    // 44100 Hz stereo. The reader ends by itself when the player closes the pipe.
    alsa << "pcm.!default {\n"
            "    type file\n"
            "    slave.pcm \"null\"\n"
            "    file \"|exec perl -e 'while (sysread(STDIN, $b, 4410) > 0) { select(undef, undef, undef, "
            "0.1) }'\"\n"
            "    format \"raw\"\n"
            "}\n";
}

bool UserSession::start(const std::vector<std::string>& arguments)
{
    if (!launch(arguments))
        return false;
    const fs::path log = output_ / ("program-" + std::to_string(startCount_) + ".log");
    // Ready once the probe answers.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The program is tested for life before it is asked, so a crash at the start is reported at
    // once with its status and not as 30 seconds of silence. One answer of the probe is enough;
    // whether the main window shows yet is for the test to wait for.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) {
            ADD_FAILURE() << "the program ended at its start (status " << exitStatus_.value_or(-1) << "; see "
                          << log << ")";
            return false;
        }
        if (!ask("dump\n").isEmpty())
            return true;
        std::this_thread::sleep_for(kPollStep);
    }
    ADD_FAILURE() << "the program's probe did not answer within 30 s";
    return false;
}

bool UserSession::launch(const std::vector<std::string>& arguments)
{
    // An earlier program of this session is ended first, so that two do not work on the same home.
    // The files are handed over after that, so that those the test has written since the last
    // start are included. The old socket goes too, so that an answer on that path can only come
    // from the new program.
    stopProgram();
    handOver();
    exitStatus_.reset();
    ++startCount_;
    std::error_code ec;
    fs::remove(probeSocket_, ec);

    // QUARN_USER_PROGRAM runs the journeys against another build of the program (the one before
    // a change, to watch a journey fail first).
    const char* other = std::getenv("QUARN_USER_PROGRAM");
    const std::string program = other != nullptr && *other != '\0' ? other : QUARN_PROGRAM;
    std::vector<std::string> argv = { program };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The environment is built from nothing, not copied from the tests' own, so that the desktop
    // settings of whoever runs them do not change what the program shows. A variable the program
    // should get from outside has to be named below.
    std::vector<std::string> env = {
        "DISPLAY=" + display_,
        "HOME=" + home_.string(),
        "XDG_CONFIG_HOME=" + configFolder().string(),
        "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
        "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
        "XDG_RUNTIME_DIR=" + (home_ / ".run").string(),
        "QT_QPA_PLATFORM=xcb",
        "QT_ACCESSIBILITY=0",
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",
        "LC_ALL=C.UTF-8",
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "USER=nobody",
        "LOGNAME=nobody",
        std::string(UiProbe::kEnvironmentName) + "=" + probeSocket_.string(),
        "QUARN_TRACE=" + traceFile_.string(),
        "GST_REGISTRY=" + (home_ / ".cache/gst-registry.bin").string(),
    };
    if (const char* inn = std::getenv("QUARN_INN_PEER"))
        env.push_back(std::string("QUARN_INN_PEER=") + inn);
    // A program built with the sanitizers takes their settings from the tests' environment.
    for (const char* name : kSanitizerSettings)
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    // A variable the test sets takes the place of the one set above.
    for (const std::string& added : environment_) {
        // The name is kept with its "=", so that "LANG=de_DE.UTF-8" replaces "LANG=C.UTF-8" but
        // would leave a "LANGUAGE=" entry alone. setEnvironment() puts the "=" in; without it the
        // name would be empty and match every entry.
        const std::string name = added.substr(0, added.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(added);
    }
    const fs::path log = output_ / ("program-" + std::to_string(startCount_) + ".log");

    ChildProgram child;
    child.arguments = std::move(argv);
    child.environment = std::move(env);
    child.log = log;
    // Its own process group, so that a kill ends what it started with it.
    child.ownGroup = true;
    child.asOrdinaryUser = true;
    child.folder = home_;
    std::string error;
    const pid_t pid = startChild(child, error);
    if (pid < 0) {
        ADD_FAILURE() << "the program could not be started: " << error;
        return false;
    }
    programPid_ = pid;
    return true;
}

std::optional<long> UserSession::residentKb()
{
    if (!running())
        return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(programPid_) + "/status");
    std::string line;
    // The line reads like "VmRSS:    51200 kB". The number is read from behind the six characters
    // of the name; strtol() skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return std::nullopt;
}

bool UserSession::running()
{
    if (programPid_ <= 0)
        return false;
    int status = 0;
    // Asks without waiting, and in doing so reaps a program that has ended. That works once for a
    // process, so the status is stored here for everybody else. A signal counts as 128 plus its
    // number, as in a shell: a segmentation fault (11) gives 139.
    const pid_t done = waitpid(programPid_, &status, WNOHANG);
    if (done == programPid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Forgetting the number keeps later signals from reaching a stranger, since the system may
        // give it to another process once the program has been reaped.
        programPid_ = -1;
        return false;
    }
    return true;
}

std::optional<int> UserSession::waitForExit(std::chrono::milliseconds timeout)
{
    // An empty result after the loop's time is up means that the program still runs. When it has
    // ended already, the stored status comes back at once.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollStep);
    }
    return exitStatus_;
}

void UserSession::setEnvironment(const std::string& name, const std::string& value)
{
    // Takes effect at the next launch; a program that is running keeps the environment it was
    // started with.
    environment_.push_back(name + "=" + value);
}

void UserSession::kill()
{
    if (programPid_ <= 0)
        return;
    ::kill(-programPid_, SIGKILL);
    ::kill(programPid_, SIGKILL);
    // The signal went to the program's process group and to the program itself, so what it started
    // ends as well. SIGKILL cannot be caught, so this wait needs no time limit. The status is set
    // to 137 (128 + 9) as running() would have given it.
    int status = 0;
    waitpid(programPid_, &status, 0);
    exitStatus_ = 128 + SIGKILL;
    programPid_ = -1;
}

void UserSession::sendSignal(int number)
{
    // Goes to the program alone and does not wait; use waitForExit() to see what came of it.
    if (programPid_ > 0)
        ::kill(programPid_, number);
}

void UserSession::endDisplay()
{
    // Takes the screen away under the running program, as when an X server crashes. The program's
    // process is left as it is, so that a test can watch how it ends.
    if (serverPid_ <= 0)
        return;
    ::kill(serverPid_, SIGKILL);
    int status = 0;
    waitpid(serverPid_, &status, 0);
    serverPid_ = -1;
}

bool UserSession::startDisplayAgain()
{
    // Does nothing while the server runs. A new server may take another display number; display_
    // then changes, and the next launch and xdotool call use the new one.
    return serverPid_ > 0 || startServer();
}

void UserSession::stopProgram()
{
    if (programPid_ <= 0)
        return;
    ::kill(programPid_, SIGTERM);
    // The program has 5 seconds to end in its own way after SIGTERM, then it is killed. When this
    // returns it is gone and reaped in either case.
    if (!waitForExit(5s))
        kill();
}

QByteArray UserSession::ask(const QByteArray& request)
{
    // Every request has its own connection, so no state is carried from one to the next. Any
    // failure gives an empty answer and no test failure, because while the program starts or ends
    // this is to be expected; the callers decide what it means.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts as zeros and the copy stops one byte short, so the path is ended properly
    // whatever its length.
    std::strncpy(address.sun_path, probeSocket_.c_str(), sizeof address.sun_path - 1);
    QByteArray answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL)
            == request.size()) {
        // The answer is complete when the probe closes the connection. After 10 seconds whatever
        // has come so far is returned; a JSON text cut off there does not parse and becomes a
        // Screen without elements, which waitUntil() passes over.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait { fd, POLLIN, 0 };
            if (poll(&wait, 1, 200) <= 0)
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<qsizetype>(n));
        }
    }
    close(fd);
    return answer;
}

Screen UserSession::look()
{
    Screen screen;
    const QByteArray answer = ask("dump\n");
    // Without an answer the last one is kept, so keepScreen() can still write down what the
    // program showed before it fell silent.
    if (answer.isEmpty())
        return screen;
    lastAnswer_ = answer;
    const QJsonObject root = QJsonDocument::fromJson(answer).object();
    for (const QJsonValue& v : root.value(QStringLiteral("elements")).toArray())
        screen.elements.push_back(Element::fromJson(v.toObject()));
    screen.focus = root.value(QStringLiteral("focus")).toString();
    screen.activeWindow = root.value(QStringLiteral("active")).toString();
    screen.modalWindow = root.value(QStringLiteral("modal")).toString();
    screen.popup = root.value(QStringLiteral("popup")).toString();
    return screen;
}

std::optional<Screen> UserSession::waitUntil(const std::function<bool(const Screen&)>& shown,
    const std::string& what, std::chrono::milliseconds timeout)
{
    // At least one look is taken, however short the time. The condition is called again for each
    // look that has elements, so it must stand being repeated: anything it collects has to be
    // cleared or overwritten on the next call.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Screen screen = look();
        if (!screen.elements.empty() && shown(screen))
            return screen;
        // Tested after the look, so a state that showed just before the end is still accepted. A
        // program that has ended cannot show anything new, and the wait stops without using up its
        // time.
        if (!running()) {
            ADD_FAILURE() << "waited for " << what << ", but the program ended (status "
                          << exitStatus_.value_or(-1) << ")";
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollStep);
    }
    // Counts on through the whole test program, so that several waits in vain, even in one test,
    // do not overwrite each other's screens.
    static int kept = 0;
    const std::string moment = "waited-" + std::to_string(++kept);
    keepScreen(moment);
    ADD_FAILURE() << "waited in vain for " << what << " (the screen is kept as "
                  << (output_ / (moment + ".png")) << ")";
    return std::nullopt;
}

std::optional<Element> UserSession::waitFor(
    const Screen::Match& match, const std::string& what, std::chrono::milliseconds timeout)
{
    // The element is copied out, because the Screen it was found on is gone when waitUntil()
    // returns.
    std::optional<Element> found;
    waitUntil(
        [&](const Screen& screen) {
            if (const Element* e = screen.find(match)) {
                found = *e;
                return true;
            }
            return false;
        },
        what, timeout);
    return found;
}

std::optional<Element> UserSession::waitForWindow(const QString& titlePart, std::chrono::milliseconds timeout)
{
    return waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("window") && e.text.contains(titlePart); },
        "a window titled \"" + titlePart.toStdString() + "\"", timeout);
}

std::optional<Element> UserSession::waitForSteady(
    const Screen::Match& match, const std::string& what, std::chrono::milliseconds timeout)
{
    return waitForSteady([&](const Screen& screen) { return screen.find(match); }, what, timeout);
}

std::optional<Element> UserSession::waitForSteady(const std::function<const Element*(const Screen&)>& find,
    const std::string& what, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::optional<Element> seen;
    for (;;) {
        // The time is shared by all rounds: each one gets what is left of it, but no less than 100
        // ms, so that the last round can still look properly.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        std::optional<Element> now;
        waitUntil(
            [&](const Screen& screen) {
                if (const Element* e = find(screen))
                    now = *e;
                return now.has_value();
            },
            what, std::max(left, 100ms));
        // No second failure is recorded here, since waitUntil() has done so.
        if (!now)
            return std::nullopt;
        // Steady means that two looks at least 100 ms apart agree on the element, its box and its
        // arrow. An element still sliding or being laid out differs between them, and a click
        // aimed at its first place would miss.
        if (seen && now->rect == seen->rect && now->box == seen->box && now->arrow == seen->arrow)
            return now;
        if (std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << what << " kept moving";
            return std::nullopt;
        }
        seen = now;
        std::this_thread::sleep_for(100ms);
    }
}

void UserSession::settle()
{
    // Compares the raw answers, so any change in what the probe reports counts as movement. It
    // gives up after 50 rounds, about 5 seconds and the time of the looks, without a failure: a
    // window that keeps changing does not stop the test.
    QByteArray previous;
    for (int i = 0; i < 50; ++i) {
        look();
        if (!previous.isEmpty() && previous == lastAnswer_)
            return;
        previous = lastAnswer_;
        std::this_thread::sleep_for(100ms);
    }
}

QPoint UserSession::restingPlace(const Element& element)
{
    // The place is the best known so far at every return: the element as handed in at first, then
    // as last seen. So there is always a point to use, even when the element cannot be found
    // again.
    QPoint place = element.centre();
    if (element.id.isEmpty())
        return place;
    std::optional<QRect> seen;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        const Screen screen = look();
        const Element* now = screen.byId(element.id);
        // An id alone is not enough: it may have passed to a new element since. Kind and class
        // must still agree, otherwise the last known place stands.
        if (now == nullptr || now->kind != element.kind || now->cls != element.cls)
            return place;
        place = now->centre();
        const QRect at = now->visible.isEmpty() ? now->rect : now->visible;
        if (seen == at)
            return place;
        seen = at;
        std::this_thread::sleep_for(50ms);
    }
    return place;
}

bool UserSession::clickUntilFocused(
    const Element& element, const std::string& what, std::chrono::milliseconds timeout)
{
    click(element);
    // The condition has a side effect: each look that does not find the focus clicks again. A
    // first click may come before the window takes the keyboard, and waiting alone would not bring
    // the focus then.
    return waitUntil(
        [&](const Screen& s) {
            const Element* has = s.focused();
            if (has != nullptr && has->id == element.id)
                return true;
            click(element);
            return false;
        },
        what + " to take the keys", timeout)
        .has_value();
}

void UserSession::xdotool(const QStringList& arguments)
{
    std::vector<std::string> argv = { "xdotool" };
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    // Waits for xdotool to end, so its events have reached the X server, but the program may not
    // have handled them yet; callers wait for what they expect to see. A failure is recorded and
    // the test runs on.
    const int status = runProgram(argv, { "DISPLAY=" + display_ }, output_ / "xdotool.log");
    if (status != 0)
        ADD_FAILURE() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << " failed (" << status
                      << ")";
}

void UserSession::moveTo(QPoint place)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y()) });
}

void UserSession::click(QPoint place, int button)
{
    // Two clicks on one place in quick succession are a double click to the program: a test's
    // separate clicks keep apart as a user's do.
    const auto now = std::chrono::steady_clock::now();
    // For example, a click 5 pixels away and 200 ms after the last one first waits another 500 ms.
    // Clicks 8 pixels or more apart, the two distances added, go out at once.
    if ((place - lastClick_).manhattanLength() < 8 && now - lastClickTime_ < 700ms)
        std::this_thread::sleep_for(700ms - (now - lastClickTime_));
    xdotool({ QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y()),
        QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"), QString::number(button) });
    lastClick_ = place;
    lastClickTime_ = std::chrono::steady_clock::now();
}

void UserSession::doubleClick(QPoint place)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y()),
        QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"), QStringLiteral("--repeat"),
        QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1") });
    // Remembered as a click, so that a single click on the same place soon after is held back and
    // does not count as a third one.
    lastClick_ = place;
    lastClickTime_ = std::chrono::steady_clock::now();
}

void UserSession::drag(QPoint from, QPoint to, const QString& modifiers)
{
    // The whole drag is one xdotool run, so the button is not left pressed between two processes.
    // The modifiers go down before the button and up after it, so that the drop itself still sees
    // them.
    QStringList steps = { QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
        QStringLiteral("sleep"), QStringLiteral("0.1") };
    if (!modifiers.isEmpty())
        steps << QStringLiteral("keydown") << modifiers;
    steps << QStringLiteral("mousedown") << QStringLiteral("1");
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        // Moves in eight equal steps that end exactly on the target: from (100, 100) to (180, 140)
        // the first stop is (110, 105). A toolkit starts a drag only after the pointer has moved
        // some way with the button down, which a single jump would show it just once.
        const QPoint at = from + (to - from) * i / kSteps;
        steps << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
              << QString::number(at.x()) << QString::number(at.y());
    }
    steps << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    if (!modifiers.isEmpty())
        steps << QStringLiteral("keyup") << modifiers;
    xdotool(steps);
    lastClick_ = to;
    lastClickTime_ = std::chrono::steady_clock::now();
}

void UserSession::wheel(QPoint place, int steps)
{
    // X knows the wheel as buttons: 4 turns it up and 5 down, one click for each notch. So 3
    // scrolls up three notches and -3 down three.
    xdotool({ QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y()),
        QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"), QStringLiteral("--repeat"),
        QString::number(std::abs(steps)), QStringLiteral("--delay"), QStringLiteral("30"),
        steps > 0 ? QStringLiteral("4") : QStringLiteral("5") });
}

void UserSession::press(const QString& keys)
{
    QStringList arguments = { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40") };
    // Blanks part the keys pressed one after the other, as in "Escape Escape"; a chord such as
    // "ctrl+a" is one word.
    arguments << keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    xdotool(arguments);
}

void UserSession::type(const QString& text)
{
    // Letters of the keyboard's map are typed as xdotool types them. A letter outside it is first
    // given a spare key of its own, kept for the rest of the session, and then pressed by its
    // name: xdotool's own way maps a key, presses it and maps it back at once, and a program that
    // reads the new map only after that (on a loaded machine it may) reads nothing or another
    // letter. A letter no spare key is left for goes xdotool's way, slowly.
    auto plain = [](QChar c) { return c.unicode() < 0x80; };
    for (qsizetype from = 0; from < text.size();) {
        const bool fast = plain(text.at(from));
        qsizetype to = from;
        while (to < text.size() && plain(text.at(to)) == fast)
            ++to;
        const QString run = text.mid(from, to - from);
        from = to;
        if (fast) {
            // The "--" keeps a text that begins with a dash from being read as an option.
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
                QStringLiteral("--"), run });
            continue;
        }
        // Whole code points are needed here, since a letter beyond 0xFFFF takes two QChars. Both
        // halves lie above 0x80, so a run does not split them.
        const std::u32string letters = run.toStdU32String();
        const std::u32string unkept = keepKeysFor(letters);
        const QStringList pressKeys
            = { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40") };
        QStringList keys = pressKeys;
        for (char32_t letter : letters) {
            if (unkept.find(letter) == std::u32string::npos) {
                // The key's name is the code point in at least four hex digits: 0xE9 becomes
                // "U00E9".
                keys << QStringLiteral("U%1")
                            .arg(static_cast<uint>(letter), 4, 16, QLatin1Char('0'))
                            .toUpper();
                continue;
            }
            // What has been gathered is pressed before the slow letter is typed; otherwise the
            // letters would come out in the wrong order.
            if (keys.size() > pressKeys.size())
                xdotool(keys);
            keys = pressKeys;
            xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"),
                QStringLiteral("--"), QString::fromStdU32String(std::u32string(1, letter)) });
        }
        if (keys.size() > pressKeys.size())
            xdotool(keys);
    }
}

std::u32string UserSession::keepKeysFor(const std::u32string& letters)
{
    // The keysym of a letter: Latin-1 as itself, the rest as its code point above 0x01000000, as
    // xdotool reads the names U00E9 and U1F600.
    auto keysymOf = [](char32_t letter) -> xcb_keysym_t {
        // So 0xE9 stays 0xE9, while the euro sign, 0x20AC, becomes 0x010020AC.
        return letter < 0x100 ? letter : (0x01000000u | static_cast<xcb_keysym_t>(letter));
    };
    std::u32string unkept;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // XCB gives a connection object even when connecting failed, and it has to be released all
        // the same. All letters are handed back as not kept, so type() falls back to xdotool's own
        // way for them.
        xcb_disconnect(connection);
        return letters;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (map == nullptr) {
        xcb_disconnect(connection);
        return letters;
    }
    const int width = map->keysyms_per_keycode;
    std::vector<xcb_keysym_t> keysyms(xcb_get_keyboard_mapping_keysyms(map),
        xcb_get_keyboard_mapping_keysyms(map) + xcb_get_keyboard_mapping_keysyms_length(map));
    free(map);
    // The search for a free key goes on from where the last one ended. That is enough, because a
    // key passed over was in use and one given away is marked in the local map.
    int spare = 0;
    for (char32_t letter : letters) {
        const xcb_keysym_t keysym = keysymOf(letter);
        if (std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end())
            continue; // on the map already (or kept earlier in this session)
        auto empty = [&](int key) {
            return std::all_of(keysyms.begin() + key * width, keysyms.begin() + (key + 1) * width,
                [](xcb_keysym_t k) { return k == 0; });
        };
        while (spare < count && !empty(spare))
            ++spare;
        // A map without any columns would make every key look empty, so that case is caught here
        // together with running out of keys.
        if (spare == count || width == 0) {
            unkept += letter;
            continue;
        }
        // The letter goes into every column of the key, so it comes out whichever shift level or
        // group is in force. The local copy is changed as well, so a letter that occurs twice in
        // the text finds its key the second time.
        std::fill(keysyms.begin() + spare * width, keysyms.begin() + (spare + 1) * width, keysym);
        xcb_change_keyboard_mapping(connection, 1, static_cast<xcb_keycode_t>(setup->min_keycode + spare),
            static_cast<uint8_t>(width), keysyms.data() + spare * width);
    }
    // A round trip: the server has taken every change before a key is pressed.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return unkept;
}

void UserSession::clickHolding(const QString& modifiers, QPoint place)
{
    // Modifier and click go out in one run, so the modifier is up again when this returns and
    // cannot colour the next action.
    xdotool({ QStringLiteral("mousemove"), QString::number(place.x()), QString::number(place.y()),
        QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("keydown"), modifiers,
        QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"), modifiers });
    lastClick_ = place;
    lastClickTime_ = std::chrono::steady_clock::now();
}

bool UserSession::chooseMenu(const QStringList& path)
{
    QString owner; // the menu bar first, then each menu opened
    for (int step = 0; step < path.size(); ++step) {
        const QString& wanted = path[step];
        // A step is either an entry's words or "#" and a command id: "#120" looks for the id 120.
        // Ids serve where the words are not unique or may change.
        const bool byId = wanted.startsWith(QLatin1Char('#'));
        const int id = byId ? wanted.mid(1).toInt() : 0;
        const bool last = step + 1 == path.size();
        std::optional<Element> entry = waitFor(
            [&](const Element& e) {
                // Entries of the menu that was just clicked in are passed over, so that a
                // submenu's entry is not mistaken for one of the same name in the menu above it,
                // which still shows.
                if (e.kind != QLatin1String("action") || (!owner.isEmpty() && e.parent == owner))
                    return false;
                // At the first step an entry that has a parent must look like one of the menu bar:
                // named by words, with no command id, less than 40 pixels high and in the top 200
                // pixels of the screen. Entries without a parent go on to the plain comparison
                // below.
                if (step == 0 && !e.parent.isEmpty()) {
                    // Only the menu bar's own entries at the first step.
                    return !byId && withoutShortcut(e.text) == wanted && e.data == INT_MIN && e.rect.y() < 200
                        && e.rect.height() < 40;
                }
                return byId ? e.data == id : withoutShortcut(e.text) == wanted;
            },
            "the menu entry \"" + wanted.toStdString() + "\"");
        if (!entry)
            return false;
        // A click on a disabled entry would do nothing and leave the menus open. The screen is
        // kept first, then Escape closes up to three levels, so that the next step of the test
        // does not type into a menu.
        if (!entry->enabled) {
            keepScreen("menu-entry-disabled");
            ADD_FAILURE() << "the menu entry \"" << wanted.toStdString() << "\" is disabled";
            press(QStringLiteral("Escape Escape Escape"));
            return false;
        }
        click(*entry);
        if (!last) {
            // The next menu is open once an entry of a menu other than this entry's owner shows.
            const QString current = entry->parent;
            const auto opened = [&](const Screen& s) {
                const Element* popup = s.byId(s.popup);
                return popup != nullptr && popup->id != current;
            };
            // On a machine loaded far beyond its cores a click on the menu bar is now and then
            // lost between the X server and the program (the program answers every look
            // meanwhile); a user clicks again, and so does this step, keeping the screen of each
            // lost click. A menu that never opens still fails.
            const auto waitQuietly = [&](const auto& match, std::chrono::milliseconds timeout) {
                // Looks as waitUntil() does, but records no failure, since a lost click is not one
                // yet.
                const auto deadline = std::chrono::steady_clock::now() + timeout;
                for (;;) {
                    Screen screen = look();
                    if (!screen.elements.empty() && match(screen))
                        return std::optional<Screen>(std::move(screen));
                    if (!running() || std::chrono::steady_clock::now() >= deadline)
                        return std::optional<Screen>();
                    std::this_thread::sleep_for(kPollStep);
                }
            };
            std::optional<Screen> shown;
            // Three clicks in all: the one above and two in here. The first two waits last 6
            // seconds each and are quiet; the last goes through waitUntil(), which records the
            // failure if the menu still does not open.
            for (int attempt = 1; attempt <= kMenuClickAttempts && !shown; ++attempt) {
                const bool lastAttempt = attempt == kMenuClickAttempts;
                shown = lastAttempt ? waitUntil(opened, "the menu under \"" + wanted.toStdString() + "\"")
                                    : waitQuietly(opened, kMenuRetryAfter);
                if (!shown && !lastAttempt) {
                    static int lost = 0;
                    const std::string moment = "menu-click-lost-" + std::to_string(++lost);
                    keepScreen(moment);
                    std::printf("the menu under \"%s\" did not open after a click (screen kept as %s); "
                                "clicked again\n",
                        wanted.toUtf8().constData(), (output_ / (moment + ".png")).string().c_str());
                    click(*entry);
                }
            }
            if (!shown)
                return false;
            // From here on this menu counts as used, and the next step looks at entries outside
            // it.
            owner = current;
        }
    }
    return true;
}

std::optional<Element> UserSession::menuEntryAsShown(const QStringList& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Opens the menus down to the one that holds the entry, without choosing the entry itself. A
    // path of a single step expects its menu to be open already.
    if (path.size() > 1 && !chooseMenu(path.mid(0, path.size() - 1)))
        return std::nullopt;
    const QString& wanted = path.back();
    const bool byId = wanted.startsWith(QLatin1Char('#'));
    const int id = byId ? wanted.mid(1).toInt() : 0;
    // An entry of the menu now open.
    std::optional<Element> entry;
    waitUntil(
        [&](const Screen& s) {
            const Element* found = s.find([&](const Element& e) {
                return e.kind == QLatin1String("action") && !s.popup.isEmpty() && e.parent == s.popup
                    && (byId ? e.data == id : withoutShortcut(e.text) == wanted);
            });
            if (found != nullptr)
                entry = *found;
            return found != nullptr;
        },
        "the menu entry \"" + wanted.toStdString() + "\"");
    // The menus are closed again and nothing has been chosen. The copy returned shows the entry as
    // it was while open, with its check mark and whether it was enabled; a disabled entry is no
    // failure here.
    press(QStringLiteral("Escape Escape Escape"));
    settle();
    return entry;
}

bool UserSession::chooseMenuEntry(const QString& wanted)
{
    const bool byId = wanted.startsWith(QLatin1Char('#'));
    const int id = byId ? wanted.mid(1).toInt() : 0;
    std::optional<Element> entry;
    waitUntil(
        [&](const Screen& s) {
            // Works on a menu that is already open and looks at that menu's entries alone, so the
            // same words in the menu bar do not match.
            const Element* popup = s.byId(s.popup);
            if (popup == nullptr)
                return false;
            const Element* e = s.find([&](const Element& e) {
                return e.kind == QLatin1String("action") && e.parent == popup->id
                    && (byId ? e.data == id : withoutShortcut(e.text) == wanted);
            });
            if (e != nullptr)
                entry = *e;
            return e != nullptr;
        },
        "the entry \"" + wanted.toStdString() + "\" of the open menu");
    if (!entry)
        return false;
    if (!entry->enabled) {
        keepScreen("menu-entry-disabled");
        ADD_FAILURE() << "the menu entry \"" << wanted.toStdString() << "\" is disabled";
        press(QStringLiteral("Escape"));
        return false;
    }
    click(*entry);
    return true;
}

bool UserSession::clickButton(const QString& windowTitlePart, const QString& buttonText)
{
    std::optional<Element> button;
    waitUntil(
        [&](const Screen& s) {
            const Element* window = s.window(windowTitlePart);
            const Element* b = window != nullptr ? s.button(buttonText, window) : nullptr;
            // A disabled button is waited for, since a dialog may enable it only after checking
            // its fields. If it stays disabled, the wait records the failure.
            if (b == nullptr || !b->enabled)
                return false;
            button = *b;
            return true;
        },
        "the button \"" + buttonText.toStdString() + "\" of \"" + windowTitlePart.toStdString() + "\"");
    if (!button)
        return false;
    click(*button);
    return true;
}

std::optional<QString> UserSession::answer(
    const QString& textPart, const QString& buttonText, std::chrono::milliseconds timeout)
{
    std::optional<Element> button;
    QString texts;
    waitUntil(
        [&](const Screen& s) {
            const Element* label = s.find([&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
                    && e.text.contains(textPart);
            });
            if (label == nullptr)
                return false;
            // The button is looked for in the window the label stands in, so an "OK" of another
            // open dialog is not clicked. The first label with the words decides which window that
            // is.
            const Element* window = s.byId(label->window);
            const Element* b = window != nullptr ? s.button(buttonText, window) : nullptr;
            if (b == nullptr)
                return false;
            button = *b;
            // Read before the click, because the window and its texts are likely to be gone after
            // it.
            texts = s.textsOf(*window);
            return true;
        },
        "a message \"" + textPart.toStdString() + "\" with the button \"" + buttonText.toStdString() + "\"",
        timeout);
    if (!button)
        return std::nullopt;
    click(*button);
    return texts;
}

std::map<QString, QString> UserSession::formFields(
    const QString& windowTitlePart, size_t count, std::chrono::milliseconds timeout)
{
    std::map<QString, QString> fields;
    waitUntil(
        [&](const Screen& s) {
            // Started afresh at each look, so that values of a half-filled dialog do not mix with
            // later ones.
            fields.clear();
            const Element* dialog = s.window(windowTitlePart);
            if (dialog == nullptr)
                return false;
            const std::vector<const Element*> labels = s.all(
                [&](const Element& e) { return e.window == dialog->id && e.is(QStringLiteral("QLabel")); });
            const std::vector<const Element*> values = s.all([&](const Element& e) {
                return e.window == dialog->id && e.is(QStringLiteral("QLineEdit"));
            });
            // A value stands on its label's line.
            for (const Element* label : labels)
                for (const Element* value : values)
                    if (std::abs(label->rect.center().y() - value->rect.center().y()) < label->rect.height())
                        fields[label->text] = value->text;
            return fields.size() >= count;
        },
        "the fields of " + windowTitlePart.toStdString(), timeout);
    // All or nothing: a caller gets either the number of fields it asked for or an empty map.
    if (fields.size() < count)
        fields.clear();
    return fields;
}

bool UserSession::chooseContextMenu(QPoint place, const QStringList& path)
{
    // The popup open before the click is remembered, so that it is not taken for the menu the
    // click brings up.
    const QString before = look().popup;
    click(place, 3);
    QString menu = before;
    for (const QString& wanted : path) {
        const bool byId = wanted.startsWith(QLatin1Char('#'));
        const int id = byId ? wanted.mid(1).toInt() : 0;
        // The next menu is the popup that opened since the last step.
        std::optional<Element> entry;
        waitUntil(
            [&](const Screen& s) {
                if (s.popup.isEmpty() || s.popup == QLatin1String("0") || s.popup == menu)
                    return false;
                const Element* e = s.find([&](const Element& a) {
                    return a.kind == QLatin1String("action") && a.parent == s.popup
                        && (byId ? a.data == id : withoutShortcut(a.text) == wanted);
                });
                if (e == nullptr)
                    return false;
                entry = *e;
                return true;
            },
            "the context menu entry \"" + wanted.toStdString() + "\"");
        if (!entry) {
            press(QStringLiteral("Escape Escape Escape"));
            return false;
        }
        if (!entry->enabled) {
            keepScreen("context-menu-entry-disabled");
            ADD_FAILURE() << "the context menu entry \"" << wanted.toStdString() << "\" is disabled";
            press(QStringLiteral("Escape Escape Escape"));
            return false;
        }
        // The menu this entry stood in becomes the old one, and the next step waits for a popup
        // other than that.
        menu = entry->parent;
        click(*entry);
    }
    return true;
}

QImage UserSession::grab(QRect area)
{
    // An empty area stands for the whole screen.
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), screen_);
    QImage image;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u),
            nullptr);
        // The server refuses an area that reaches beyond the screen; there is no reply then, and
        // the picture comes back null.
        if (reply != nullptr) {
            const uint8_t* data = xcb_get_image_data(reply);
            const int length = xcb_get_image_data_length(reply);
            // Expects four bytes a pixel, as the server sends for its 24-bit screen. On a
            // little-endian machine they lie as QImage's RGB32 has them, so whole rows can be
            // copied. A shorter reply leaves the picture null.
            if (length >= area.width() * area.height() * 4) {
                image = QImage(area.width(), area.height(), QImage::Format_RGB32);
                for (int y = 0; y < area.height(); ++y)
                    std::memcpy(image.scanLine(y), data + static_cast<size_t>(y) * area.width() * 4,
                        static_cast<size_t>(area.width()) * 4);
            }
            free(reply);
        }
    }
    xcb_disconnect(connection);
    return image;
}

QStringList UserSession::windowTitles()
{
    QStringList titles;
    xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // Asks the X server and not the probe, so titles can be read even when the program does
        // not answer. The numbers are the lengths of the two names.
        xcb_intern_atom_reply_t* nameAtom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 12, "_NET_WM_NAME"), nullptr);
        xcb_intern_atom_reply_t* utf8Atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "UTF8_STRING"), nullptr);
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (tree != nullptr && nameAtom != nullptr && utf8Atom != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            // Goes through the children of the root window, lowest in the stack first. Windows
            // that exist but do not show are passed over, as are those without a title. A title is
            // read up to 1024 four-byte units, that is 4096 bytes.
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, children[i]), nullptr);
                const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
                if (!mapped)
                    continue;
                xcb_get_property_reply_t* property = xcb_get_property_reply(connection,
                    xcb_get_property(connection, 0, children[i], nameAtom->atom, utf8Atom->atom, 0, 1024),
                    nullptr);
                if (property != nullptr && xcb_get_property_value_length(property) > 0)
                    titles << QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property)),
                        xcb_get_property_value_length(property));
                free(property);
            }
        }
        free(tree);
        free(nameAtom);
        free(utf8Atom);
    }
    xcb_disconnect(connection);
    return titles;
}

void UserSession::keepScreen(const std::string& moment)
{
    // The picture is taken now, while the JSON beside it is the last answer of the probe, so the
    // two may differ by what happened since the last look.
    grab().save(QString::fromStdString((output_ / (moment + ".png")).string()));
    std::ofstream probe(output_ / (moment + ".json"), std::ios::trunc);
    probe.write(lastAnswer_.constData(), lastAnswer_.size());
}

std::string UserSession::converse(
    const fs::path& socketPath, const std::string& bytes, std::chrono::milliseconds timeout) const
{
    int answerPipe[2];
    if (pipe(answerPipe) != 0)
        return {};
    const pid_t starter = getpid();
    // Speaks to the socket from a child process: giving up the superuser's rights cannot be
    // undone, and the tests still need them. The child sends its answer back through the pipe.
    const pid_t pid = fork();
    if (pid < 0) {
        close(answerPipe[0]);
        close(answerPipe[1]);
        return {};
    }
    if (pid == 0) {
        close(answerPipe[0]);
        // The order is fixed: groups, then group, then user, because after setuid() the right to
        // change the other two is gone. If one fails the child ends and does not go on as the
        // superuser. _exit() leaves out the cleanup and buffers copied from the test program.
        if (runningAsSuperuser()
            && (setgroups(0, nullptr) != 0 || setgid(kOrdinaryGroup) != 0 || setuid(kOrdinaryUser) != 0))
            _exit(126);
        // Ends with the test, also when it is cut short while this waits for the answer.
        if (!endWithStarter(starter))
            _exit(126);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(1);
        if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            _exit(1);
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[512];
        // Reads until the answer has a line's end, the other side closes, or the time is up; what
        // has come by then is passed on.
        while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait { fd, POLLIN, 0 };
            if (poll(&wait, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        const ssize_t written = write(answerPipe[1], answer.data(), answer.size());
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    // As long as this process held the write end, the loop below would not see the pipe end when
    // the child is done.
    close(answerPipe[1]);
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t n = read(answerPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(answerPipe[0]);
    int status = 0;
    // Reaps the child. Its status is not used: a child that failed before writing shows as an
    // empty answer.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return answer;
}

std::string UserSession::setting(const std::string& section, const std::string& name) const
{
    // The settings file is opened anew at each call, so the value is what stands on disk now. Ask
    // after the program has ended if it may still have changes to write.
    Registry store(configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
    return Profile(store).GetProfileString(section, name, "");
}

int UserSession::settingNumber(const std::string& section, const std::string& name, int fallback) const
{
    Registry store(configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
    return Profile(store).GetProfileInt(section, name, fallback);
}

// ---------------------------------------------------------------------------------------------
// Outcomes

const VolumeContents::File* VolumeContents::file(const std::string& name) const
{
    for (const File& f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

const VolumeContents::Category* VolumeContents::category(const std::string& name) const
{
    for (const Category& c : categories)
        if (c.name == name)
            return &c;
    return nullptr;
}

VolumeContents readVolume(const fs::path& path, const char* passPhrase)
{
    VolumeContents contents;
    // Opened for reading only, so that looking at the outcome does not change the volume it
    // describes.
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    // The phrase as a user types it: proven and loaded as the program does (a wrong one loads
    // nothing).
    if (passPhrase != nullptr && !volume.password().CheckPassword(passPhrase))
        return contents;
    FileTable* files = storeOf(volume).fileTable();
    CategoryTable* categories = categoryTableOf(volume);
    // Returning here leaves opened false, as a wrong pass phrase does above. Tests have to check
    // it first, since an empty list of files alone may also be an empty volume.
    if (files == nullptr || categories == nullptr)
        return contents;
    contents.opened = true;
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    files->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        VolumeContents::File file;
        file.id = item.fileId();
        file.name = item.name();
        // The path is filled in for linked files alone; for the others it stays empty, which tells
        // the two apart.
        if (item.isLinked())
            file.path = record.storedPath(storeOf(volume));
        file.type = item.fileType();
        file.size = item.fileSize();
        file.storedSize = record.size();
        file.storedTime = record.modified();
        file.width = item.values().pixelWidth();
        file.height = item.values().pixelHeight();
        uint32_t info[2] = { 0, 0 };
        // Called without a buffer, this fetches just the two info words. They start as zeros, so a
        // file without a thumbnail is left with a byte size of 0 in the upper 24 bits of the
        // second word.
        item.values().readStoredThumbnail(nullptr, 0, info);
        file.hasThumbnail = (info[1] >> 8) != 0;
        if (file.hasThumbnail)
            file.thumbnail = storedThumbnail(item, info, file.thumbnailDepth);
        file.address = item.properties().sourceUrl();
        file.page = item.properties().pageUrl();
        file.host = item.properties().host();
        file.bookmark = item.values().isBookmark();
        file.title = item.properties().annotationTitle();
        file.description = item.properties().annotationDescription();
        file.pictureState = item.values().pictureState();
        ShortList list;
        item.categories(list);
        for (int i = 0; i < list.count(); ++i)
            file.categories.push_back(list.at(i));
        contents.files.push_back(file);
        return true;
    });
    // Slots not in use are left out, so the list can be shorter than the number of slots, and a
    // position in it is not a slot number.
    for (int slot = 0; slot < categories->slotCount(); ++slot) {
        const CategoryRecord* record = categories->slotRecord(slot);
        if (record != nullptr && record->inUse())
            contents.categories.push_back({ record->id, record->parent, record->name });
    }
    return contents;
}

int runTool(const std::vector<std::string>& arguments, const fs::path& log)
{
    return runProgram(arguments, {}, log);
}

void writeBmp(const fs::path& path, int width, int height, uint32_t seed)
{
    // A 24-bit bottom-up BMP: the 54-byte headers, then rows padded to four bytes.
    const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // A picture of 16 by 12 has rows of 48 bytes and needs no padding: 576 bytes of pixels and a
    // file of 630. One 5 pixels wide has 15 bytes a row, padded to 16.
    const uint32_t image = row * static_cast<uint32_t>(height);
    std::string bytes = "BM";
    // Writes a number with its lowest byte first, as the format wants: 630 in four bytes is 76 02
    // 00 00 in hex.
    auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(54 + image, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    // The last six fields of the header; all are zero but the second, the size of the pixels.
    for (int i = 0; i < 6; ++i)
        put(i == 1 ? image : 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The bytes are blue, green and red. Blue grows from left to right, green from the
            // bottom row up, red is the same all over, and the seed shifts all three, so pictures
            // with different seeds differ. Everything is taken modulo 256, so seeds 1 and 257 give
            // the same picture.
            bytes.push_back(static_cast<char>(
                (seed * 53 + static_cast<uint32_t>(x) * 255 / static_cast<uint32_t>(width)) & 0xFF));
            bytes.push_back(static_cast<char>(
                (seed * 97 + static_cast<uint32_t>(y) * 255 / static_cast<uint32_t>(height)) & 0xFF));
            bytes.push_back(static_cast<char>((seed * 29 + 128) & 0xFF));
        }
        bytes.append(row - static_cast<uint32_t>(width) * 3, '\0');
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace quarn::user
