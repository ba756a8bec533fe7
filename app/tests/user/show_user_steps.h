// Steps of the journeys that watch pictures come and go as a user does: pictures of one plain
// colour each (so a grab of the screen tells which is shown), kept in a category of the volume
// made with the engine library before the program starts; the user's display settings written
// before the start, as the option sheets would have left them; and the picture windows found
// on the screen through the probe and told apart by their colour.
//
// Threads: no lock of its own; a test drives it from its own thread.
#pragma once

#include "app/tests/user/file_list_support.h"
#include "app/tests/user/picture_user_steps.h"
#include "app/tests/user/user_session.h"

#include "media/tests/playback_test_support.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quarn::user {

// The colours of the slides, far apart from each other and from black and grey.
inline const std::vector<QColor>& slideColours()
{
    static const std::vector<QColor> colours
        = { QColor(230, 30, 30), QColor(30, 200, 30), QColor(40, 60, 230), QColor(235, 220, 20),
              QColor(20, 210, 220), QColor(220, 40, 220), QColor(250, 140, 0), QColor(140, 70, 20) };
    return colours;
}

// The slide whose colour a pixel has; -1 for any other colour.
inline int slideOf(QRgb pixel)
{
    const std::vector<QColor>& colours = slideColours();
    for (size_t i = 0; i < colours.size(); ++i)
        if (colourDistance(pixel, colours[i].rgb()) < 40)
            return static_cast<int>(i);
    return -1;
}

// Writes n slides "slide1.png" .. into the folder (n at most the number of colours); their paths.
inline std::vector<fs::path> writeSlides(const fs::path& folder, int n, QSize size = QSize(200, 150))
{
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    for (int i = 0; i < n && i < static_cast<int>(slideColours().size()); ++i) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(slideColours()[static_cast<size_t>(i)]);
        const fs::path path = folder / ("slide" + std::to_string(i + 1) + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
        paths.push_back(path);
    }
    return paths;
}

// Writes a movie of the given length at the path (a white ball moving over grey, 160 x 120 at
// 25 frames a second, motion JPEG in AVI, as a camera makes them); its path.
inline fs::path writeShowMovie(const fs::path& path, int seconds)
{
    EXPECT_EQ(
        playback_testing::runPipeline("videotestsrc pattern=ball background-color=0xff808080 num-buffers="
            + std::to_string(seconds * 25)
            + " ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc ! avimux ! filesink location="
            + path.string()),
        "");
    return path;
}

// Adds the files to the volume at the path under a user category of that name; false (and failed)
// when the engine refused anything.
inline bool addToVolume(
    const fs::path& volumePath, const std::string& category, const std::vector<fs::path>& files)
{
    Volume volume(volumePath.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0) {
        ADD_FAILURE() << "the volume " << volumePath << " could not be made";
        return false;
    }
    const int id = volume.addCategory(category.c_str(), subject);
    if (id < 0) {
        ADD_FAILURE() << "the category " << category << " could not be made";
        return false;
    }
    volume.clearSelectedCategories();
    volume.selectCategory(id);
    for (const fs::path& file : files) {
        FileItem added;
        if (volume.addFileByPath(added, file.c_str()) != 1) {
            ADD_FAILURE() << file << " could not be added: " << volume.lastAddError();
            return false;
        }
    }
    volume.clearSelectedCategories();
    return volume.flush(-1) && volume.close();
}

// Writes whole-number settings of the user ("Settings" section) as the option sheets store them,
// before the program starts.
inline void writeSettings(const UserSession& user, const std::vector<std::pair<std::string, int>>& values)
{
    const fs::path folder = user.configFolder() / "quarn";
    fs::create_directories(folder);
    Registry store(folder / Registry::fileName(RegistryRoot::CurrentUser));
    Profile profile(store);
    for (const auto& [name, value] : values)
        EXPECT_TRUE(profile.WriteProfileInt("Settings", name, value)) << name;
    EXPECT_EQ(store.flush(), RegistryStatus::Ok);
}

// The full-screen window while it is shown; null when it is not.
inline const Element* fullScreenWindow(const Screen& screen)
{
    return screen.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); });
}

// The picture windows on the screen (viewers in the preview pane, on the full screen or on the
// desktop); while the full screen is shown, only those on it (it covers the others).
inline std::vector<Element> pictureWindows(const Screen& screen)
{
    const Element* full = fullScreenWindow(screen);
    std::vector<Element> windows;
    for (const Element* e : screen.all([&](const Element& e) {
             return (e.kind == QLatin1String("widget") || e.kind == QLatin1String("window"))
                 && e.name == QLatin1String("BitmapClassWin") && !e.visible.isEmpty()
                 && (full == nullptr || e.window == full->id);
         }))
        windows.push_back(*e);
    return windows;
}

// The slides the picture windows on the screen show now: for each window, the slide whose
// colour fills most of its middle.
inline std::set<int> slidesShown(UserSession& user, const Screen& screen)
{
    std::set<int> shown;
    const QImage shot = user.grab();
    for (const Element& window : pictureWindows(screen)) {
        const QRect r = window.visible.intersected(shot.rect());
        if (r.width() < 8 || r.height() < 8)
            continue;
        std::vector<int> votes(slideColours().size(), 0);
        const QRect middle = r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
        for (int y = middle.top(); y <= middle.bottom(); y += 3)
            for (int x = middle.left(); x <= middle.right(); x += 3)
                if (const int s = slideOf(shot.pixel(x, y)); s >= 0)
                    ++votes[static_cast<size_t>(s)];
        const auto best = std::max_element(votes.begin(), votes.end());
        if (*best > 0)
            shown.insert(static_cast<int>(best - votes.begin()));
    }
    return shown;
}

// Watches the picture windows until `distinct` different slides have come into view, or for
// the given time at most; each slide that came into view, in the order they came. A slide shown
// between two looks is missed (a look can take seconds on a loaded machine): give the time for a
// few rounds of the show.
inline std::vector<int> watchSlides(UserSession& user, size_t distinct, std::chrono::milliseconds span)
{
    std::vector<int> order;
    std::set<int> before;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end
        && std::set<int>(order.begin(), order.end()).size() < distinct) {
        const std::set<int> now = slidesShown(user, user.look());
        for (int s : now)
            if (before.count(s) == 0)
                order.push_back(s);
        before = now;
        std::this_thread::sleep_for(100ms);
    }
    return order;
}

// Waits until the picture windows show a slide other than the ones given; that slide, or -1.
inline int waitForOtherSlide(
    UserSession& user, const std::set<int>& shown, std::chrono::milliseconds timeout = 5s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        for (int s : slidesShown(user, user.look()))
            if (shown.count(s) == 0)
                return s;
        std::this_thread::sleep_for(100ms);
    }
    return -1;
}

// The files of the category listed in the volume list (the Volume tab, the category ticked),
// all of them selected; true once they are.
inline bool listAndSelectCategory(UserSession& user, const QString& category, int count)
{
    if (!showVolumeTab(user))
        return false;
    const std::optional<Element> item = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == category && !e.box.isEmpty();
        },
        "the category in the tree");
    if (!item)
        return false;
    // Ticked already when the program kept the tick from its last run.
    if (item->checked != 2)
        user.click(item->box.center());
    const std::optional<Screen> listed = waitForTotal(user, count);
    if (!listed)
        return false;
    user.click(*listedFiles(*listed).front());
    user.press(QStringLiteral("ctrl+a"));
    return user
        .waitUntil(
            [&](const Screen& s) {
                const std::vector<const Element*> files = listedFiles(s);
                return static_cast<int>(std::count_if(files.begin(), files.end(), [](const Element* e) {
                    return e->selected;
                })) == count;
            },
            "every file of the list selected")
        .has_value();
}

// The files of a folder listed in the Files tab (the folder clicked in its tree by its name), all
// of them selected; true once every file of the folder is listed and selected.
inline bool listAndSelectFolder(UserSession& user, const fs::path& folder)
{
    QStringList names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    const std::optional<Element> files = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    if (!files)
        return false;
    user.click(*files);
    const QString name = QString::fromStdString(folder.filename().string());
    const std::optional<Element> item = user.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("item") && e.text == name; }, "the folder");
    if (!item)
        return false;
    user.click(*item);
    const auto listed = [&](const Screen& s) {
        return s.all([&](const Element& e) {
            return e.kind == QLatin1String("item") && names.contains(e.accessible);
        });
    };
    const std::optional<Screen> shown = user.waitUntil(
        [&](const Screen& s) { return listed(s).size() == static_cast<size_t>(names.size()); },
        "the folder's files in the file list");
    if (!shown)
        return false;
    user.click(*listed(*shown).front());
    user.press(QStringLiteral("ctrl+a"));
    return user
        .waitUntil(
            [&](const Screen& s) {
                const std::vector<const Element*> cells = listed(s);
                return std::count_if(cells.begin(), cells.end(), [](const Element* e) { return e->selected; })
                    == names.size();
            },
            "every file of the folder selected")
        .has_value();
}

// The message the main window's status bar shows now (empty when none, or no status bar).
inline QString statusMessage(const Screen& s)
{
    const Element* bar = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QStatusBar"));
    });
    return bar != nullptr ? bar->text : QString();
}

} // namespace quarn::user
