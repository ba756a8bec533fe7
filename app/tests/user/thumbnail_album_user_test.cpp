// The web album of a category as a user makes it: every file of a list longer than one page
// selected with the list menu's "Select All", then File > Thumbnail Page with a title of accents and
// markup. Every picture of the whole list gets a cell, the sound and the movie among them none,
// and the title stands whole (escaped) on every page.
#include "app/tests/user/file_list_support.h"

#include "media/tests/playback_test_support.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace quarn::user {
namespace {

// More pictures than the list shows on a page (100).
constexpr int kPictures = 104;

std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The volume: the category "Holiday" holding a sound, a movie (first by name) and the pictures.
bool makeHoliday(UserSession& user)
{
    const fs::path folder = user.home() / "Holiday";
    fs::create_directories(folder);
    const fs::path sound = folder / "a sound.wav";
    if (playback_testing::runPipeline("audiotestsrc num-buffers=10 ! audio/x-raw,rate=22050,channels=1 ! "
                                      "wavenc ! filesink location=\""
            + sound.string() + "\"")
        != "") {
        ADD_FAILURE() << "the sound could not be made";
        return false;
    }
    const fs::path movie = folder / "a movie.avi";
    if (playback_testing::runPipeline(
            "videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48 ! jpegenc "
            "! avimux ! filesink location=\""
            + movie.string() + "\"")
        != "") {
        ADD_FAILURE() << "the movie could not be made";
        return false;
    }
    Volume volume(user.defaultVolume().string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int holiday = subject >= 0 ? volume.addCategory("Holiday", subject) : -1;
    if (!volume.loaded() || holiday < 0) {
        ADD_FAILURE() << "the volume could not be made";
        return false;
    }
    volume.selectCategory(holiday);
    std::vector<fs::path> files = { sound, movie };
    for (int i = 1; i <= kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo %03d.bmp", i);
        files.push_back(folder / name);
        writeBmp(files.back(), 16, 12, static_cast<uint32_t>(i));
    }
    for (const fs::path& file : files) {
        FileItem added;
        if (volume.addFileByPath(added, file.c_str()) != 1) {
            ADD_FAILURE() << file << " could not be added: " << volume.lastAddError();
            return false;
        }
    }
    return volume.flush(-1);
}

// The line edit on the same row as the label, right of it.
const Element* fieldBeside(const Screen& s, const QString& label, const Element* window)
{
    const Element* name = s.widget(QStringLiteral("QLabel"), label, window);
    if (name == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit"))
            && e.window == window->id && e.rect.left() > name->rect.left()
            && e.rect.top() <= name->rect.center().y() && e.rect.bottom() >= name->rect.center().y();
    });
}

// Types the text into the field as a user does, and types it again when the field shows
// something else, as a user who looks at the field would: keys typed while the dialog was still
// taking the keyboard, or an accented letter that a loaded X server mapped too late for xdotool.
void typeInto(UserSession& user, const Element& field, const QString& text)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        user.click(field);
        user.press(QStringLiteral("ctrl+a"));
        user.type(text);
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < until;) {
            const Screen screen = user.look();
            if (const Element* shown = screen.byId(field.id); shown != nullptr && shown->text == text)
                return;
            std::this_thread::sleep_for(100ms);
        }
    }
}

TEST(ThumbnailAlbumUser, TheWholeSelectedListBecomesAnAlbumOfItsPicturesUnderTheWholeTitle)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeHoliday(user));
    const fs::path out = user.home() / "album";
    fs::create_directories(out);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Holiday")));
    const std::optional<Screen> listed = user.waitUntil(
        [](const Screen& s) {
            return categoryTotal(s) == totalText(kPictures + 2) && listedFile(s, QStringLiteral("photo 001"))
                && pageLabel(s).startsWith(QLatin1String("Page 1 of 2"));
        },
        "the category's first page", 60s);
    ASSERT_TRUE(listed);

    // Select All, from the list's own menu.
    const Element* first = listedFile(*listed, QStringLiteral("photo 001"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(user.chooseContextMenu(first->centre(), { QStringLiteral("Select All") }));
    user.settle();

    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kThumbnailPage) }));
    std::optional<Element> dialog = user.waitForWindow(QStringLiteral("Thumbnail page creation"));
    ASSERT_TRUE(dialog);
    Screen screen = user.look();
    const Element* directory = fieldBeside(screen, QStringLiteral("Output directory"), &*dialog);
    const Element* title = fieldBeside(screen, QStringLiteral("Main page title"), &*dialog);
    ASSERT_TRUE(directory != nullptr && title != nullptr);
    const QString wholeTitle = QStringLiteral("My Caf\u00e9 Album & <Test>");
    typeInto(user, *directory, QString::fromStdString(out.string()));
    typeInto(user, *title, wholeTitle);
    screen = user.look();
    if (const Element* launch
        = screen.widget(QStringLiteral("QCheckBox"), QStringLiteral("Launch browser upon completion"));
        launch != nullptr && launch->checked == 1)
        user.click(*launch);
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* t = fieldBeside(s, QStringLiteral("Main page title"), &*dialog);
            return t != nullptr && t->text == wholeTitle;
        },
        "the title typed"));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Thumbnail page creation"), QStringLiteral("OK")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("Thumbnail page creation")) == nullptr; },
        "the album to be written", 120s));

    // The pages, read from outside.
    std::set<std::string> cells;
    int pages = 0;
    int cellCount = 0;
    std::vector<int> perPage; // cells of each page, in page order
    for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().extension() != ".htm")
            continue;
        ++pages;
        const std::string html = textOf(entry.path());
        int onPage = 0;
        EXPECT_NE(html.find("My Caf&#233; Album &amp; &lt;Test&gt;"), std::string::npos)
            << entry.path() << "\n"
            << html.substr(0, 600);
        for (size_t at = html.find(" name=\""); at != std::string::npos; at = html.find(" name=\"", at + 1)) {
            const size_t end = html.find('"', at + 7);
            const std::string name = html.substr(at + 7, end - at - 7);
            if (name == "GENERATOR")
                continue;
            cells.insert(name);
            ++cellCount;
            ++onPage;
        }
        const std::string stem = entry.path().stem().string(); // "page<n>"
        const size_t number = static_cast<size_t>(std::stoi(stem.substr(stem.find_first_of("0123456789"))));
        if (perPage.size() < number)
            perPage.resize(number);
        perPage[number - 1] = onPage;
    }
    // Pages are filled with pictures (4 rows of 4 by default) up to the last.
    ASSERT_FALSE(perPage.empty());
    for (size_t page = 0; page + 1 < perPage.size(); ++page)
        EXPECT_EQ(perPage[page], 16) << "page " << page + 1;
    EXPECT_GT(pages, 1);
    EXPECT_EQ(cellCount, kPictures);
    EXPECT_EQ(cells.size(), static_cast<size_t>(kPictures));
    EXPECT_EQ(cells.count("a sound.wav"), 0u);
    EXPECT_EQ(cells.count("a movie.avi"), 0u);
    EXPECT_EQ(cells.count("photo 104.bmp"), 1u);
}

// With the category's files listed and none selected, OK says that no files are selected and
// writes nothing (it wrote a page of an empty table, as if the album were done); the dialog stays
// for Cancel.
TEST(ThumbnailAlbumUser, NoFileSelectedIsToldAndNoPageIsWritten)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeHoliday(user));
    const fs::path out = user.home() / "album";
    fs::create_directories(out);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Holiday")));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return listedFile(s, QStringLiteral("photo 001")) != nullptr; },
            "the category's files listed", 60s));

    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kThumbnailPage) }));
    std::optional<Element> dialog = user.waitForWindow(QStringLiteral("Thumbnail page creation"));
    ASSERT_TRUE(dialog);
    const Screen now = user.look();
    const Element* directory = fieldBeside(now, QStringLiteral("Output directory"), &*dialog);
    ASSERT_NE(directory, nullptr);
    typeInto(user, *directory, QString::fromStdString(out.string()));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Thumbnail page creation"), QStringLiteral("OK")));
    // The words show in a message and on the dialog's status line: the message's own OK is clicked.
    std::optional<Element> ok;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* box = s.windowOf(QStringLiteral("QMessageBox"));
            const Element* button = box != nullptr ? s.button(QStringLiteral("OK"), box) : nullptr;
            if (button == nullptr || !s.textsOf(*box).contains(QStringLiteral("No files are selected")))
                return false;
            ok = *button;
            return true;
        },
        "the message that no files are selected");
    ASSERT_TRUE(ok);
    user.click(*ok);
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return s.windowOf(QStringLiteral("QMessageBox")) == nullptr; },
            "the message closed"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("Thumbnail page creation")));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Thumbnail page creation"), QStringLiteral("Cancel")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("Thumbnail page creation")) == nullptr; },
        "the dialog closed"));
    EXPECT_TRUE(fs::is_empty(out)) << "a page was written for no pictures";
}

} // namespace
} // namespace quarn::user
