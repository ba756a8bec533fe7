// Movies of kinds the type table knows and of kinds it does not: an AVI imported through the
// program is catalogued as "AVI Media" with its frame size, its cell pictured by its first frame
// (kept as its thumbnail), and a Matroska movie, stored as a data
// file (the table has no place for it), still plays from the volume, recognised by its content,
// its stored type unchanged.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"

#include "catalogue/media_type.h"
#include "media/tests/playback_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace quarn::user {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

const Element* controlWindow(const Screen& screen)
{
    return screen.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.name == QLatin1String("PlaybackControlDlg");
    });
}

std::string movie(const fs::path& path, const std::string& muxer)
{
    return playback_testing::runPipeline("videotestsrc pattern=smpte num-buffers=125 ! video/x-raw,width="
        + std::to_string(kWidth) + ",height=" + std::to_string(kHeight) + ",framerate=25/1 ! jpegenc ! "
        + muxer + " ! filesink location=\"" + path.string() + "\"");
}

// The import dialog's "Files of type" set to the movies, with two clicks.
bool chooseMovieFiles(UserSession& user)
{
    const std::optional<Element> box = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileTypeCombo");
        },
        "the import dialog's file types");
    if (!box)
        return false;
    user.click(*box);
    const std::optional<Element> entry = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text.startsWith(QLatin1String("Movie Files"))
                && e.window != box->window;
        },
        "the movie files among the file types");
    if (!entry)
        return false;
    user.click(*entry);
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* b = s.byId(box->id);
                return b != nullptr && b->text.startsWith(QLatin1String("Movie Files"));
            },
            "the movie files chosen")
        .has_value();
}

TEST(MovieKindsUser, AnAviIsTypedWithItsSizeAndAMatroskaMoviePlaysByItsContent)
{
    UserSession user;
    const fs::path avi = user.home() / "Movies" / "bars.avi";
    const fs::path mkv = user.home() / "Other" / "matroska.mkv";
    fs::create_directories(avi.parent_path());
    fs::create_directories(mkv.parent_path());
    ASSERT_EQ(movie(avi, "avimux"), "");
    ASSERT_EQ(movie(mkv, "matroskamux"), "");
    user.markSetUp();
    {
        // The Matroska movie catalogued as the catalogue alone types it.
        Volume volume(user.defaultVolume().string());
        FileItem added;
        ASSERT_EQ(volume.addFileByPath(added, mkv.string().c_str()), 1) << volume.lastAddError();
        ASSERT_TRUE(volume.close());
    }
    const int storedType = readVolume(user.defaultVolume()).file("matroska") != nullptr
        ? readVolume(user.defaultVolume()).file("matroska")->type
        : -1;
    ASSERT_EQ(fileTypeClass(storedType), MediaType::kClassData) << storedType;

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Link to original")));
    ASSERT_TRUE(chooseMovieFiles(user));
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(avi.parent_path().string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    ASSERT_TRUE(waitForAddingToEnd(user));

    // The Matroska movie, double-clicked in the volume's list, plays in a movie window. It was
    // catalogued uncategorised; the AVI, imported with automatic categorisation, is in the
    // categories of its folders' path ("home" first): both ticked.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Uncategorized")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("home")));
    std::optional<Element> cell = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.accessible == QLatin1String("matroska");
        },
        "the Matroska movie in the file list", 60s);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.accessible == QLatin1String("bars");
        },
        "the AVI movie in the file list", 60s));
    user.doubleClick(*cell);
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return controlWindow(s) != nullptr; }, "the movie's window", 30s);
    ASSERT_TRUE(shown);
    EXPECT_EQ(controlWindow(*shown)->text, QStringLiteral("matroska.mkv"));
    user.press(QStringLiteral("Escape"));
    user.waitUntil([](const Screen& s) { return controlWindow(s) == nullptr; }, "the movie to close");
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    const VolumeContents::File* bars = volume.file("bars");
    ASSERT_NE(bars, nullptr) << [&] {
        std::string names;
        for (const VolumeContents::File& f : volume.files)
            names += " \"" + f.name + "\"";
        return names;
    }();
    EXPECT_STREQ(fileTypeName(bars->type), "AVI Media") << bars->type;
    EXPECT_EQ(bars->width, kWidth);
    EXPECT_EQ(bars->height, kHeight);
    // Its cell showed its first frame, kept as its thumbnail: the colour bars, not one colour.
    ASSERT_TRUE(bars->hasThumbnail);
    ASSERT_FALSE(bars->thumbnail.isNull());
    std::set<QRgb> colours;
    for (int x = 0; x < bars->thumbnail.width(); ++x)
        colours.insert(bars->thumbnail.pixel(x, bars->thumbnail.height() / 4) & 0xF0F0F0);
    EXPECT_GE(colours.size(), 5u);
    const VolumeContents::File* matroska = volume.file("matroska");
    ASSERT_NE(matroska, nullptr);
    EXPECT_EQ(matroska->type, storedType);
}

} // namespace
} // namespace quarn::user
