// What the UserWait benchmarks share: the waits a user meets, timed from the user's side. Each
// benchmark starts the built quarn program on an X server of its own (app/tests/user/user_session.h),
// finds its controls through the program's read-only probe, acts through the X server (XTest: a
// key or a click is sent when the clock starts, and the server has taken it when the clock's
// start is read) and stops the clock when the screen stops changing: the X server's picture of
// the watched areas is read over and over, and the wait ends at the last change before a quiet
// time (the probe may then confirm what was shown). Peers run as their own processes in the
// same iteration.
//
// Also here: photos made at bench time from drawn sources with noise of each photo's own (so no
// two compress alike), as baseline or progressive JPEG (4:2:0 or 4:4:4) or PNG, kept between runs
// in a cache named by what makes each; the figures a row reports (the median and the least of its
// iterations, the machine's load beside them).
//
// Threads: nothing here has a lock of its own. An XScreen is used by one thread at a time
// (holdCtrlPageDown watches through a connection of its own, on a thread it starts and joins);
// makePhotos makes its photos on every core, each photo under a name of its thread's own.
#pragma once

#include "app/tests/user/user_session.h"

#include <QImage>
#include <QRect>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <png.h>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quarn::userwait {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Keys as the X server names them (keysyms).
constexpr uint32_t kKeyReturn = 0xff0d;
constexpr uint32_t kKeyEscape = 0xff1b;
constexpr uint32_t kKeyBackSpace = 0xff08;
constexpr uint32_t kKeyPageDown = 0xff56;
constexpr uint32_t kKeyHome = 0xff50;
constexpr uint32_t kKeyControl = 0xffe3;
constexpr uint32_t kKeyA = 0x61;

// The benchmark's own connection to the session's X server: input sent through XTest, and the
// server's picture of screen areas read back. Owns the connection.
class XScreen {
public:
    explicit XScreen(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_) != 0)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~XScreen()
    {
        if (symbols_ != nullptr)
            xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool ok() const { return symbols_ != nullptr; }

    // Waits until the server has taken everything sent so far; the moment it answered.
    Clock::time_point sync()
    {
        xcb_flush(connection_);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return Clock::now();
    }

    void keyDown(uint32_t keysym) { fakeKey(XCB_KEY_PRESS, keysym); }
    void keyUp(uint32_t keysym) { fakeKey(XCB_KEY_RELEASE, keysym); }
    // A key pressed and let go (with Control held when asked); the moment the server took it.
    Clock::time_point key(uint32_t keysym, bool control = false)
    {
        if (control)
            keyDown(kKeyControl);
        keyDown(keysym);
        const Clock::time_point taken = sync();
        keyUp(keysym);
        if (control)
            keyUp(kKeyControl);
        sync();
        return taken;
    }
    void moveTo(QPoint place)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
            static_cast<int16_t>(place.x()), static_cast<int16_t>(place.y()), 0);
        sync();
    }
    // A left click at the place; the moment the server took the press.
    Clock::time_point click(QPoint place)
    {
        moveTo(place);
        std::this_thread::sleep_for(20ms);
        return pressAndRelease();
    }
    // A double click at the place (the presses 80 ms apart); the moment the server took the
    // first press, when the user's wait begins.
    Clock::time_point doubleClick(QPoint place)
    {
        moveTo(place);
        std::this_thread::sleep_for(20ms);
        const Clock::time_point first = pressAndRelease();
        std::this_thread::sleep_for(80ms);
        pressAndRelease();
        return first;
    }

    // A value of what the areas show now: it changes when any of their pixels do.
    uint64_t look(const std::vector<QRect>& areas)
    {
        uint64_t hash = 1469598103934665603ull;
        for (const QRect& area : areas) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x()),
                    static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                    static_cast<uint16_t>(area.height()), ~0u),
                nullptr);
            if (reply == nullptr)
                continue;
            const uint8_t* data = xcb_get_image_data(reply);
            const size_t length = static_cast<size_t>(xcb_get_image_data_length(reply));
            size_t i = 0;
            for (; i + 8 <= length; i += 8) {
                uint64_t word;
                std::memcpy(&word, data + i, 8);
                hash = (hash ^ word) * 1099511628211ull;
            }
            for (; i < length; ++i)
                hash = (hash ^ data[i]) * 1099511628211ull;
            free(reply);
        }
        return hash;
    }
    // What the area shows now.
    QImage grab(QRect area)
    {
        QImage image;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u),
            nullptr);
        if (reply == nullptr)
            return image;
        if (xcb_get_image_data_length(reply) >= area.width() * area.height() * 4) {
            image = QImage(area.width(), area.height(), QImage::Format_RGB32);
            for (int y = 0; y < area.height(); ++y)
                std::memcpy(image.scanLine(y),
                    xcb_get_image_data(reply) + static_cast<size_t>(y) * area.width() * 4,
                    static_cast<size_t>(area.width()) * 4);
        }
        free(reply);
        return image;
    }

    // Whether a top-level window is mapped (shown) on the screen.
    bool windowMapped()
    {
        bool mapped = false;
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !mapped; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                && attributes->override_redirect == 0;
            free(attributes);
        }
        free(tree);
        return mapped;
    }

private:
    void fakeKey(uint8_t type, uint32_t keysym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        if (codes == nullptr)
            return;
        xcb_test_fake_input(connection_, type, codes[0], XCB_CURRENT_TIME, root_, 0, 0, 0);
        free(codes);
    }
    Clock::time_point pressAndRelease()
    {
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        const Clock::time_point taken = sync();
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
        return taken;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

// Bands across the screen (a few rows each, every tenth of its height): what a window that
// fills the screen shows, read cheaply.
inline std::vector<QRect> screenBands(QSize screen, int bands = 9)
{
    std::vector<QRect> areas;
    for (int i = 1; i <= bands; ++i)
        areas.emplace_back(0, screen.height() * i / (bands + 1), screen.width(), 4);
    return areas;
}

// How the watched areas changed after an input: the moments (seconds after the input) at which
// a look saw them changed.
struct Changes {
    std::vector<double> at;
    bool rested = false; // quiet for the quiet time before the limit
    double last() const { return at.empty() ? -1 : at.back(); }
    double first() const { return at.empty() ? -1 : at.front(); }
    // The longest time between two changes (and from the input to the first) up to `until`.
    double longestGap(double until) const
    {
        double longest = 0, previous = 0;
        for (double t : at) {
            if (t > until)
                break;
            longest = std::max(longest, t - previous);
            previous = t;
        }
        return longest;
    }
};

// Looks at groups of areas over and over from the input on until none has changed for `quiet`
// (and `done`, when given, says the outcome is there: else the watch goes on) or the limit
// passes; each group's changes. `before` holds what each group showed before the input. A
// change is placed halfway between the look that saw it and the one before.
inline std::vector<Changes> watchGroupsUntilRest(XScreen& x, const std::vector<std::vector<QRect>>& groups,
    Clock::time_point input, std::vector<uint64_t> before, std::chrono::milliseconds quiet,
    std::chrono::seconds limit, const std::function<bool()>& done = {})
{
    std::vector<Changes> changes(groups.size());
    Clock::time_point previousLook = input;
    Clock::time_point lastChange = input;
    bool changed = false;
    for (;;) {
        std::vector<uint64_t> now;
        for (const std::vector<QRect>& areas : groups)
            now.push_back(x.look(areas));
        const Clock::time_point at = Clock::now();
        const double seen = std::max(0.0, secondsBetween(input, previousLook + (at - previousLook) / 2));
        for (size_t g = 0; g < groups.size(); ++g)
            if (now[g] != before[g]) {
                before[g] = now[g];
                changes[g].at.push_back(seen);
                lastChange = at;
                changed = true;
            }
        previousLook = at;
        if (at - lastChange >= quiet && changed && (!done || done())) {
            for (Changes& c : changes)
                c.rested = true;
            return changes;
        }
        if (at - input > limit)
            return changes;
        std::this_thread::sleep_for(2ms);
    }
}

inline Changes watchUntilRest(XScreen& x, const std::vector<QRect>& areas, Clock::time_point input,
    uint64_t before, std::chrono::milliseconds quiet, std::chrono::seconds limit,
    const std::function<bool()>& done = {})
{
    return watchGroupsUntilRest(x, { areas }, input, { before }, quiet, limit, done).front();
}

// Waits until the areas show what they showed in `wanted` (a look's value); the moment they
// first did, or nullopt at the limit.
inline std::optional<Clock::time_point> waitUntilShown(
    XScreen& x, const std::vector<QRect>& areas, uint64_t wanted, std::chrono::seconds limit)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point previousLook = start;
    while (Clock::now() - start < limit) {
        const uint64_t now = x.look(areas);
        const Clock::time_point at = Clock::now();
        if (now == wanted)
            return previousLook + (at - previousLook) / 2;
        previousLook = at;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// ---- a held key ----

// A held key's repeat: 30 keys a second.
constexpr int kHeldKeys = 30;
constexpr auto kRepeatEvery = 33ms;

// How Ctrl+PageDown held over a list went: the longest time the list's cells went without a
// repaint from the first key until the page of the last key was shown (gap; the page label
// changing meanwhile does not count: it keeps up while the cells may not), how long after the
// last key that page's label came (lag), and how long after the last key the list last changed:
// that page's cells complete (complete).
struct HeldKeys {
    bool ok = false;
    std::string problem;
    double gap = 0;
    double lag = 0;
    double complete = 0;
    double wait() const { return std::max(gap, lag); }
};

// The page number a page label ("Page 3 of 40") tells; 0 when none.
inline int shownPage(user::UserSession& user)
{
    const user::Screen s = user.look();
    const user::Element* label = s.find([](const user::Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.startsWith(QLatin1String("Page "));
    });
    const QStringList words = label != nullptr ? label->text.split(QLatin1Char(' ')) : QStringList();
    return words.size() >= 2 ? words[1].toInt() : 0;
}

// Holds Ctrl and presses PageDown `keys` times, one every `every`, as a held key repeats, while
// another connection watches the list and its page label; then waits until the list has changed
// after the last key (the last page's cells came) and both have been at rest for `quiet`, and
// checks that every key moved the list a page on.
inline HeldKeys holdCtrlPageDown(user::UserSession& user, XScreen& x, const std::vector<QRect>& listArea,
    const std::vector<QRect>& labelArea, int keys, std::chrono::milliseconds every,
    std::chrono::milliseconds quiet)
{
    HeldKeys held;
    const int startPage = shownPage(user);
    XScreen watcher(user.display());
    std::vector<Clock::time_point> listChanges, labelChanges;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> newest { Clock::now().time_since_epoch().count() };
    std::atomic<int64_t> newestOfList { newest.load() };
    std::thread watch([&] {
        uint64_t listBefore = watcher.look(listArea), labelBefore = watcher.look(labelArea);
        Clock::time_point previous = Clock::now();
        while (!stop) {
            const uint64_t l = watcher.look(listArea), p = watcher.look(labelArea);
            const Clock::time_point at = Clock::now();
            const Clock::time_point seen = previous + (at - previous) / 2;
            if (l != listBefore) {
                listChanges.push_back(seen);
                newestOfList = at.time_since_epoch().count();
            }
            if (p != labelBefore)
                labelChanges.push_back(seen);
            if (l != listBefore || p != labelBefore)
                newest = at.time_since_epoch().count();
            listBefore = l;
            labelBefore = p;
            previous = at;
            std::this_thread::sleep_for(1ms);
        }
    });
    x.keyDown(kKeyControl);
    x.sync();
    const Clock::time_point start = Clock::now();
    Clock::time_point lastKey = start;
    for (int k = 0; k < keys; ++k) {
        std::this_thread::sleep_until(start + k * every);
        x.keyDown(kKeyPageDown);
        lastKey = x.sync();
        x.keyUp(kKeyPageDown);
        x.sync();
    }
    x.keyUp(kKeyControl);
    x.sync();
    for (;;) {
        std::this_thread::sleep_for(100ms);
        const Clock::time_point changed { Clock::duration(newest.load()) };
        const bool listCame = Clock::time_point(Clock::duration(newestOfList.load())) > lastKey;
        if ((listCame && Clock::now() - std::max(changed, lastKey) > quiet) || Clock::now() - start > 120s)
            break;
    }
    stop = true;
    watch.join();
    const int endPage = shownPage(user);
    if (endPage != startPage + keys || labelChanges.empty()) {
        held.problem = "the keys moved the list from page " + std::to_string(startPage) + " to page "
            + std::to_string(endPage);
        return held;
    }
    // The page of the last key was shown when the label last changed.
    const Clock::time_point shown = labelChanges.back();
    Clock::time_point previous = start;
    for (const Clock::time_point at : listChanges) {
        if (at > shown)
            break;
        held.gap = std::max(held.gap, secondsBetween(previous, at));
        previous = at;
    }
    // A list that had not changed since a moment before the label's last change went without a
    // repaint until then at least.
    held.gap = std::max(held.gap, secondsBetween(previous, shown));
    held.lag = std::max(0.0, secondsBetween(lastKey, shown));
    held.complete = listChanges.empty() ? 0 : std::max(0.0, secondsBetween(lastKey, listChanges.back()));
    held.ok = true;
    return held;
}

// ---- peers ----

// Runs a program to its end, its output thrown away; its time in seconds (negative when it
// failed). posix_spawn shares the bench's memory until the exec.
inline double timeProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    const double seconds = secondsBetween(start, Clock::now());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

inline double timeShell(const std::string& command)
{
    return timeProgram({ "/bin/sh", "-c", command });
}

// ---- figures ----

// The machine's load over the last minute, for the row's label.
inline std::string loadNote()
{
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    char text[32];
    std::snprintf(text, sizeof text, "load %.1f", one);
    return text;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double least(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// A counter's median under its name and its least value as name_min.
inline void report(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    state.counters[name] = median(values);
    state.counters[name + "_min"] = least(values);
}

// ---- photos ----

// How one photo is made: its size, its drawn source (0-5) and seed, and how it is written.
struct PhotoSpec {
    enum class Kind { Baseline, Progressive, Png };
    fs::path path;
    int width = 0;
    int height = 0;
    int source = 0;
    uint32_t seed = 1;
    Kind kind = Kind::Baseline;
    bool fullChroma = false; // 4:4:4 rather than 4:2:0
    int quality = 90;
};

inline uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A smooth random field: values on a coarse lattice, blended between its points.
class LatticeField {
public:
    LatticeField(uint32_t seed, int cells)
        : cells_(cells)
        , values_(static_cast<size_t>((cells + 2) * (cells + 2)))
    {
        for (float& v : values_)
            v = static_cast<float>(nextRandom(seed) % 1000) / 1000.0f;
    }
    float at(double u, double v) const
    {
        const double x = u * cells_, y = v * cells_;
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        auto value = [&](int i, int j) { return values_[static_cast<size_t>(j * (cells_ + 2) + i)]; };
        const double top = value(ix, iy) * (1 - sx) + value(ix + 1, iy) * sx;
        const double bottom = value(ix, iy + 1) * (1 - sx) + value(ix + 1, iy + 1) * sx;
        return static_cast<float>(top * (1 - sy) + bottom * sy);
    }

private:
    int cells_;
    std::vector<float> values_;
};

// Draws the photo's rows one at a time: one of six sources (bands and rings, clouds, tiles,
// stripes under a vignette, a sky over hills, a mosaic of soft discs), each with noise of the
// photo's own seed on every pixel.
class PhotoPainter {
public:
    explicit PhotoPainter(const PhotoSpec& spec)
        : spec_(spec)
        , noise_(spec.seed * 2654435761u + 7)
        , coarse_(spec.seed * 7919u + 1, 6)
        , fine_(spec.seed * 104729u + 3, 40)
        , colour_(spec.seed * 31u + 11, 3)
    {
        if (noise_ == 0)
            noise_ = 1;
        grain_ = 6 + static_cast<int>(spec.seed % 14);
    }
    void row(int y, std::vector<uint8_t>& out)
    {
        const int w = spec_.width, h = spec_.height;
        const double v = static_cast<double>(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w;
            double r = 0, g = 0, b = 0;
            shade(u, v, x, y, r, g, b);
            const uint32_t n = nextRandom(noise_);
            const int span = 2 * grain_ + 1;
            out[3 * x] = clamp(r + static_cast<int>(n % span) - grain_);
            out[3 * x + 1] = clamp(g + static_cast<int>((n >> 8) % span) - grain_);
            out[3 * x + 2] = clamp(b + static_cast<int>((n >> 16) % span) - grain_);
        }
    }

private:
    static uint8_t clamp(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }

    void shade(double u, double v, int x, int y, double& r, double& g, double& b) const
    {
        const int s = spec_.source % 6;
        const double k = 1 + spec_.seed % 5;
        switch (s) {
        case 0: { // bands and rings
            const double d = std::hypot(u - 0.3 - 0.1 * k / 5, v - 0.6);
            r = 128 + 90 * std::sin((3 + k) * 6.283 * u + k);
            g = 255 * v * (1 - u) + 60 * std::cos(d * (40 + 8 * k));
            b = 128 + 100 * std::sin((2 + k) * 6.283 * v + u * k);
            break;
        }
        case 1: { // clouds
            const double c = 0.6 * coarse_.at(u, v) + 0.4 * fine_.at(u, v);
            r = 90 + 150 * c;
            g = 110 + 140 * c;
            b = 170 + 80 * c;
            break;
        }
        case 2: { // tiles, each of its own colour
            const int tx = static_cast<int>(u * 24), ty = static_cast<int>(v * 16);
            uint32_t t = static_cast<uint32_t>(tx * 73856093 ^ ty * 19349663) ^ spec_.seed;
            const uint32_t c = nextRandom(t);
            r = c & 255;
            g = (c >> 8) & 255;
            b = (c >> 16) & 255;
            break;
        }
        case 3: { // stripes under a vignette
            const int step = static_cast<int>(k);
            const double stripe = ((x + y * (step + 1)) / (17 + 3 * step)) % 2;
            const double vignette = 1 - 0.8 * std::hypot(u - 0.5, v - 0.5);
            r = (120 + 100 * stripe) * vignette;
            g = (80 + 60 * coarse_.at(u, v)) * vignette;
            b = (200 - 90 * stripe) * vignette;
            break;
        }
        case 4: { // a sky over hills
            const double ridge = 0.55 + 0.15 * coarse_.at(u, 0.3) + 0.05 * fine_.at(u, 0.7);
            if (v < ridge) {
                r = 110 + 80 * v;
                g = 150 + 70 * v;
                b = 235 - 20 * v;
            } else {
                const double grass = fine_.at(u, v);
                r = 50 + 60 * grass;
                g = 100 + 90 * grass;
                b = 30 + 30 * colour_.at(u, v);
            }
            break;
        }
        default: { // soft discs on a mosaic
            const double cu = std::fmod(u * 12, 1.0) - 0.5, cv = std::fmod(v * 9, 1.0) - 0.5;
            const double disc = std::max(0.0, 1 - 3 * std::hypot(cu, cv));
            r = 200 * colour_.at(u, v) + 55 * disc;
            g = 180 * disc + 40 * fine_.at(u, v);
            b = 220 * colour_.at(v, u) * (1 - disc);
            break;
        }
        }
    }

    const PhotoSpec& spec_;
    uint32_t noise_;
    LatticeField coarse_;
    LatticeField fine_;
    LatticeField colour_;
    int grain_ = 8;
};

inline bool writeJpegPhoto(const PhotoSpec& spec)
{
    FILE* out = std::fopen(spec.path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(spec.width);
    c.image_height = static_cast<JDIMENSION>(spec.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.fullChroma)
        for (int i = 0; i < 3; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (spec.kind == PhotoSpec::Kind::Progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(3 * static_cast<size_t>(spec.width));
    PhotoPainter painter(spec);
    while (c.next_scanline < c.image_height) {
        painter.row(static_cast<int>(c.next_scanline), row);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

inline bool writePngPhoto(const PhotoSpec& spec)
{
    FILE* out = std::fopen(spec.path.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(3 * static_cast<size_t>(spec.width));
    PhotoPainter painter(spec);
    for (int y = 0; y < spec.height; ++y) {
        painter.row(y, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

inline bool writePhoto(const PhotoSpec& spec)
{
    fs::create_directories(spec.path.parent_path());
    return spec.kind == PhotoSpec::Kind::Png ? writePngPhoto(spec) : writeJpegPhoto(spec);
}

// The i-th of a user's own photos (i from 0), at `folder`/`stem` with its extension: 8 to 24
// megapixels in the sizes cameras and phones make (landscape and portrait), drawn from the six
// sources with a seed of its own; mostly baseline JPEG 4:2:0, every fourth progressive, every
// seventh at full chroma, one in 25 a PNG (a camera's photos are JPEG; a PNG of this size is
// an edited or exported one), the quality 80 to 95. No two are alike.
inline PhotoSpec userPhoto(int i, const fs::path& folder, const std::string& stem)
{
    constexpr int kSizes[][2] = { { 3264, 2448 }, { 4000, 3000 }, { 3000, 4000 }, { 4608, 3456 },
        { 5472, 3648 }, { 6000, 4000 }, { 4032, 3024 }, { 3648, 5472 } };
    PhotoSpec spec;
    const auto& size = kSizes[static_cast<size_t>(i) % std::size(kSizes)];
    spec.width = size[0];
    spec.height = size[1];
    spec.source = i;
    spec.seed = static_cast<uint32_t>(1000 + i);
    spec.kind = i % 25 == 24 ? PhotoSpec::Kind::Png
        : i % 4 == 1         ? PhotoSpec::Kind::Progressive
                             : PhotoSpec::Kind::Baseline;
    spec.fullChroma = i % 7 == 3;
    spec.quality = 80 + i % 16;
    spec.path = folder / (stem + (spec.kind == PhotoSpec::Kind::Png ? ".png" : ".jpg"));
    return spec;
}

// The photos outlive a run in a cache folder (QUARN_BENCH_PHOTOS, else
// /var/tmp/quarn-bench-photos), each named by everything that makes it, so a later run links to
// the one drawn before instead of drawing it again. A change to the drawing changes
// kPhotoDrawing and with it every name. Empty when the folder cannot be made: the photos are
// then drawn where they go.
constexpr int kPhotoDrawing = 1;

inline fs::path photoCache()
{
    const char* named = std::getenv("QUARN_BENCH_PHOTOS");
    const fs::path folder
        = named != nullptr && *named != '\0' ? fs::path(named) : "/var/tmp/quarn-bench-photos";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

// The cached photo's name: "<w>x<h>-s<source>-r<seed>-<kind>-<chroma>-q<quality>-d<drawing>.<ext>".
inline std::string photoCacheName(const PhotoSpec& spec)
{
    const bool png = spec.kind == PhotoSpec::Kind::Png;
    const char* kind = png ? "png" : spec.kind == PhotoSpec::Kind::Progressive ? "prog" : "base";
    char name[160];
    std::snprintf(name, sizeof name, "%dx%d-s%d-r%u-%s-%s-q%d-d%d.%s", spec.width, spec.height, spec.source,
        spec.seed, kind, spec.fullChroma ? "444" : "420", spec.quality, kPhotoDrawing, png ? "png" : "jpg");
    return name;
}

// Puts the photo at its path: a hard link to the cached one (a copy when the link cannot be
// made), drawn into the cache first when it is not there yet.
inline bool placePhoto(const PhotoSpec& spec, const fs::path& cache)
{
    if (cache.empty())
        return writePhoto(spec);
    const fs::path cached = cache / photoCacheName(spec);
    std::error_code ec;
    if (!fs::exists(cached, ec)) {
        // Drawn under a name of this thread's own and renamed when whole, so a run cut short
        // leaves no half photo under the cached name.
        PhotoSpec drawn = spec;
        drawn.path = cached;
        drawn.path += ".part-" + std::to_string(getpid()) + "-"
            + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
        if (!writePhoto(drawn)) {
            fs::remove(drawn.path, ec);
            return false;
        }
        fs::rename(drawn.path, cached, ec);
        if (ec)
            return false;
    }
    fs::create_directories(spec.path.parent_path(), ec);
    fs::remove(spec.path, ec);
    ec.clear();
    fs::create_hard_link(cached, spec.path, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(cached, spec.path, ec);
    }
    return !ec;
}

// Makes the photos on every core (through the cache); false when one could not be written.
inline bool makePhotos(const std::vector<PhotoSpec>& specs)
{
    const fs::path cache = photoCache();
    std::atomic<size_t> next { 0 };
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < cores; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < specs.size() && ok; i = next++)
                if (!placePhoto(specs[i], cache))
                    ok = false;
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

// A folder the program (running as another user when the bench is the superuser) may read:
// "/tmp/quarn-<tag>-XXXXXX", removed by the caller.
inline fs::path makeSharedFolder(const std::string& tag)
{
    std::string pattern = "/tmp/quarn-" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    fs::permissions(pattern,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    return pattern;
}

} // namespace quarn::userwait
