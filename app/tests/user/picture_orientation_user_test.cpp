// Photos whose Exif orientation tag says how they lie, imported as a user imports them: each
// shows upright in its thumbnail cell and full screen after a double click, is catalogued with
// the upright picture's size, and its stored thumbnail is upright.
#include "app/tests/user/picture_user_steps.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace quarn::user {
namespace {

// The upright picture of orientation k: (64 + 8k) x 48, four quarters red, green over blue,
// yellow; the width tells the files apart on the screen.
constexpr int kHeight = 48;
int widthOf(int orientation)
{
    return 64 + 8 * orientation;
}
constexpr const char* kUpright = "RGBY";

// The Exif APP1 segment of a camera that stored the picture with this orientation tag, in the
// byte order given: "Exif", the TIFF header, a first directory with the orientation entry.
std::string exifSegment(int orientation, bool bigEndian)
{
    std::string tiff;
    auto put16 = [&](unsigned v) {
        const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
        tiff += bigEndian ? std::string { hi, lo } : std::string { lo, hi };
    };
    auto put32 = [&](unsigned v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put16(42);
    put32(8);
    put16(1); // one entry
    put16(0x0112); // orientation, SHORT, one value
    put16(3);
    put32(1);
    put16(static_cast<unsigned>(orientation));
    put16(0);
    put32(0);
    const std::string data = std::string("Exif\0\0", 6) + tiff;
    const size_t length = data.size() + 2;
    return std::string { '\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF) }
    + data;
}

// Writes the upright picture of orientation k as the camera stores it (turned the other way)
// with ImageMagick, then puts the orientation tag in after the start marker.
bool writeTaggedJpeg(const fs::path& path, int orientation, const fs::path& log)
{
    static const std::map<int, std::vector<std::string>> kStored = {
        { 1, {} },
        { 2, { "-flop" } },
        { 3, { "-rotate", "180" } },
        { 4, { "-flip" } },
        { 5, { "-transpose" } },
        { 6, { "-rotate", "270" } },
        { 7, { "-transverse" } },
        { 8, { "-rotate", "90" } },
    };
    const int w = widthOf(orientation), h = kHeight;
    auto rectangle = [](int x0, int y0, int x1, int y1) {
        return "rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + ","
            + std::to_string(y1);
    };
    std::vector<std::string> command = { "convert", "-size", std::to_string(w) + "x" + std::to_string(h),
        "xc:red", "-fill", "lime", "-draw", rectangle(w / 2, 0, w - 1, h / 2 - 1), "-fill", "blue", "-draw",
        rectangle(0, h / 2, w / 2 - 1, h - 1), "-fill", "yellow", "-draw",
        rectangle(w / 2, h / 2, w - 1, h - 1) };
    const std::vector<std::string>& turn = kStored.at(orientation);
    command.insert(command.end(), turn.begin(), turn.end());
    const fs::path plain = path.string() + ".plain.jpg";
    command.insert(command.end(), { "-quality", "95", plain.string() });
    if (runTool(command, log) != 0)
        return false;
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    fs::remove(plain);
    if (bytes.size() < 4 || bytes[0] != '\xFF' || bytes[1] != '\xD8')
        return false;
    bytes.insert(2, exifSegment(orientation, orientation % 2 == 0));
    std::ofstream(path, std::ios::binary) << bytes;
    return true;
}

// Which fixture a cell shows: the files are imported in the order of their names and listed in
// that order. The size the cell's resolution column tells, once known (either way round), agrees.
int orientationOf(const Element& cell)
{
    const int k = cell.row + 1;
    const QSize size = resolutionOf(cell);
    if (size.isValid() && size.width() > 0 && std::max(size.width(), size.height()) != widthOf(k))
        return 0;
    return k;
}

TEST(PictureOrientationUser, PhotosWithAnOrientationTagStandUprightInCellsFullScreenAndTheVolume)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Camera";
    fs::create_directories(folder);
    for (int k = 1; k <= 8; ++k)
        ASSERT_TRUE(writeTaggedJpeg(
            folder / ("turned" + std::to_string(k) + ".jpg"), k, user.outputFolder() / "convert.log"))
            << k;

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolderIntoCategory(user, folder, QStringLiteral("Subject")));
    ASSERT_TRUE(showCategory(user, QStringLiteral("Subject")));

    // Every cell drawn: each shows its four colours, and each the right way up.
    std::map<int, std::string> shown;
    std::map<int, Element> cellOf;
    user.waitUntil(
        [&](const Screen& screen) {
            shown.clear();
            for (const Element& cell : fileCells(screen)) {
                const QImage grab = user.grab(cell.rect);
                // The marks above the picture are left out.
                const QRect picture = colouredArea(grab, "RGBY", 16);
                if (picture.width() < 8 || picture.height() < 8)
                    return false;
                const int k = orientationOf(cell);
                shown[k] = quarterLetters(grab, picture)
                    + (picture.width() > picture.height() ? " wide" : " tall");
                cellOf[k] = cell;
            }
            return shown.size() == 8 && shown.count(0) == 0;
        },
        "eight drawn cells");
    ASSERT_EQ(shown.size(), 8u);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(shown[k], std::string(kUpright) + " wide") << "the cell of orientation " << k;

    // A double click shows the picture full screen, upright.
    user.doubleClick(cellOf[6]);
    std::optional<Screen> full = user.waitUntil(
        [&](const Screen& screen) {
            return screen.find([&](const Element& e) {
                return e.kind == QLatin1String("window") && e.rect.size() == user.screenSize();
            }) != nullptr;
        },
        "the picture full screen");
    ASSERT_TRUE(full);
    QImage screenGrab;
    QRect picture;
    user.waitUntil(
        [&](const Screen&) {
            screenGrab = user.grab();
            picture = colouredArea(screenGrab, "RGBY");
            return picture.width() >= 16 && picture.height() >= 16;
        },
        "the picture on the screen");
    EXPECT_EQ(quarterLetters(screenGrab, picture), kUpright);
    EXPECT_GT(picture.width(), picture.height()) << picture.width() << " x " << picture.height();
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& screen) {
            return screen.find([&](const Element& e) {
                return e.kind == QLatin1String("window") && e.rect.size() == user.screenSize();
            }) == nullptr;
        },
        "full screen to end"));

    ASSERT_TRUE(exitProgram(user));
    // The volume keeps the upright size and an upright thumbnail of every photo.
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(::testing::Message() << "orientation " << k);
        const std::string name = "turned" + std::to_string(k);
        const VolumeContents::File* file = volume.file(name);
        if (file == nullptr)
            file = volume.file(name + ".jpg");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->width, widthOf(k));
        EXPECT_EQ(file->height, kHeight);
        ASSERT_FALSE(file->thumbnail.isNull());
        EXPECT_GT(file->thumbnail.width(), file->thumbnail.height());
        EXPECT_EQ(quarterLetters(file->thumbnail, file->thumbnail.rect()), kUpright);
    }
}

} // namespace
} // namespace quarn::user
