// Pictures with see-through parts (a PNG with a soft alpha edge, a GIF with a transparent
// colour), imported as a user imports them: in their thumbnail cells the see-through parts show
// the cell behind the picture, never the colour the file hides under them, and the thumbnails
// stored in the volume are made that way.
#include "app/tests/user/picture_user_steps.h"

#include <gtest/gtest.h>

#include <map>

namespace quarn::user {
namespace {

// A square picture, clear (what is hidden under it is magenta), a red disc in the middle and an
// opaque blue square in each corner, which mark where the picture lies on the screen. A soft
// picture's disc has a blurred edge (magenta under its half-clear ring). The format is ImageMagick's
// output prefix: PNG32 (colour with alpha), PNG8 (a palette with transparent entries), GIF.
bool writeFixture(const fs::path& path, const std::string& format, int side, bool soft, const fs::path& log)
{
    const int r = side * 3 / 16, c = side / 2, corner = side / 10, far = side - 1 - corner;
    auto square = [](int x0, int y0, int x1, int y1) {
        return "rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + ","
            + std::to_string(y1);
    };
    std::vector<std::string> command = { "convert", "-size",
        std::to_string(side) + "x" + std::to_string(side), "xc:#FF00FF00", "-fill", "red", "-draw",
        "circle " + std::to_string(c) + "," + std::to_string(c) + " " + std::to_string(c) + ","
            + std::to_string(c - r) };
    if (soft)
        command.insert(command.end(), { "-channel", "A", "-blur", "0x3", "+channel" });
    command.insert(command.end(),
        { "-fill", "blue", "-draw", square(0, 0, corner, corner), "-draw", square(far, 0, side - 1, corner),
            "-draw", square(0, far, corner, side - 1), "-draw", square(far, far, side - 1, side - 1),
            // The tool writes a white background colour chunk, as many do: it must not stand in
            // for the cell.
            format + ":" + path.string() });
    return runTool(command, log) == 0;
}

// The fixtures, in the order of their names.
const char* const kNames[] = { "badge.gif", "glow.png", "icon.png" };

bool magenta(QRgb c)
{
    return qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < 110;
}

struct Seen {
    QRgb clearTop = 0; // the middle of the picture's top edge, clear in the file
    QRgb clearLeft = 0; // the middle of its left edge
    QRgb behind = 0; // the cell beside the picture, outside its frame
    QRgb middle = 0;
    int magentaPixels = 0; // anywhere on the picture
};

TEST(TransparencyUser, TheSeeThroughPartsOfPicturesShowTheCellBehindThem)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Logos";
    fs::create_directories(folder);
    const fs::path log = user.outputFolder() / "convert.log";
    ASSERT_TRUE(writeFixture(folder / "glow.png", "PNG32", 64, true, log));
    ASSERT_TRUE(writeFixture(folder / "icon.png", "PNG8", 48, true, log));
    ASSERT_TRUE(writeFixture(folder / "badge.gif", "GIF", 64, false, log));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolderIntoCategory(user, folder, QStringLiteral("Subject")));
    ASSERT_TRUE(showCategory(user, QStringLiteral("Subject")));

    // Each cell once drawn: the picture lies between its blue corners.
    std::map<std::string, Seen> seen;
    user.waitUntil(
        [&](const Screen& screen) {
            seen.clear();
            for (const Element& cell : fileCells(screen)) {
                const QImage grab = user.grab(cell.rect);
                const QRect picture = colouredArea(grab, "B", 16);
                if (picture.width() < 24 || picture.height() < 24
                    || colourLetter(grab.pixel(picture.center())) != 'R')
                    return false;
                // Imported and listed in the order of their names.
                if (cell.row < 0 || cell.row >= static_cast<int>(std::size(kNames)))
                    return false;
                Seen& s = seen[kNames[cell.row]];
                s.clearTop = grab.pixel(picture.center().x(), picture.top() + picture.height() / 10);
                s.clearLeft = grab.pixel(picture.left() + picture.width() / 10, picture.center().y());
                s.behind = grab.pixel(picture.left() - 4, picture.center().y());
                s.middle = grab.pixel(picture.center());
                for (int y = picture.top(); y <= picture.bottom(); ++y)
                    for (int x = picture.left(); x <= picture.right(); ++x)
                        s.magentaPixels += magenta(grab.pixel(x, y));
            }
            return seen.size() == 3;
        },
        "the three cells drawn");
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& [name, s] : seen) {
        SCOPED_TRACE(name);
        EXPECT_EQ(colourLetter(s.middle), 'R');
        EXPECT_EQ(s.magentaPixels, 0) << "no halo of the hidden colour";
        EXPECT_GT(qGray(s.behind), 64) << "the cell beside the picture is light in every look";
        // Five bits a colour in a stored thumbnail.
        EXPECT_LE(colourDistance(s.clearTop, s.behind), 10)
            << QColor(s.clearTop).name().toStdString() << " over " << QColor(s.behind).name().toStdString();
        EXPECT_LE(colourDistance(s.clearLeft, s.behind), 10)
            << QColor(s.clearLeft).name().toStdString() << " over " << QColor(s.behind).name().toStdString();
    }
    const QRgb cellColour = seen.begin()->second.behind;

    ASSERT_TRUE(exitProgram(user));
    // The stored thumbnails are made against the cell's colour: what the files hide is not in them.
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const std::string name : kNames) {
        SCOPED_TRACE(name);
        const VolumeContents::File* file = volume.file(name);
        if (file == nullptr)
            file = volume.file(name.substr(0, name.find('.')));
        ASSERT_NE(file, nullptr);
        ASSERT_FALSE(file->thumbnail.isNull());
        const QImage& thumbnail = file->thumbnail;
        const QRgb clear = thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 10);
        EXPECT_LE(colourDistance(clear, cellColour), 10) << QColor(clear).name().toStdString();
        EXPECT_EQ(colourLetter(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)), 'R');
    }
}

} // namespace
} // namespace quarn::user
