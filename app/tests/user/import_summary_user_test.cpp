// What an import could not do, told at its end: one summary names the files that were not added
// and the files that could not be read as pictures, each with its reason in plain words, while
// the rest is imported; a picture that could not be read is marked as such in its cell.
#include "app/tests/user/import_user_steps.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quarn::user {
namespace {

const QString kSummaryTitle = QStringLiteral("Import Summary");

// The summary's texts once it shows.
QString summaryText(UserSession& user)
{
    const std::optional<Element> window = user.waitForWindow(kSummaryTitle);
    if (!window)
        return {};
    user.settle();
    user.keepScreen("summary");
    return user.look().textsOf(*window);
}

// A PCX file of 2 bits per pixel in one plane (the four-colour kind), 8 x 8 pixels.
std::string fourColourPcx()
{
    std::string b(128, '\0');
    b[0] = 10; // manufacturer
    b[1] = 5; // version
    b[2] = 1; // run-length encoded
    b[3] = 2; // bits per pixel
    b[8] = 7; // xmax
    b[10] = 7; // ymax
    b[65] = 1; // planes
    b[66] = 2; // bytes per line
    b[68] = 1;
    for (int row = 0; row < 8; ++row)
        b += std::string("\x1b\x1b", 2);
    return b;
}

// The first half of a JPEG picture.
std::string halfJpeg()
{
    const std::string whole = bytesOf(samplePicture("jpeg_baseline.jpg"));
    return whole.substr(0, whole.size() / 2);
}

// The pictures of a folder that cannot be read as pictures, with the reason the summary gives.
struct Unreadable {
    const char* name;
    const char* reason;
};
const Unreadable kUnreadable[] = {
    { "empty.jpg", "empty" },
    { "notes.jpg", "not a picture" },
    { "four colours.pcx", "a kind not read" },
    { "half.jpg", "damaged" },
};

void writeUnreadable(const fs::path& folder)
{
    writeBytes(folder / "empty.jpg", "");
    writeBytes(folder / "notes.jpg", "Shopping: bread, apples, tea.\nCall the garage on Monday.\n");
    writeBytes(folder / "four colours.pcx", fourColourPcx());
    writeBytes(folder / "half.jpg", halfJpeg());
}

TEST(ImportSummaryUser, PicturesThatCannotBeReadAreNamedWithTheirReasonsAndTheRestIsImported)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Holiday";
    for (int i = 0; i < 296; ++i)
        writeGreyBmp(folder / ("beach" + std::to_string(i) + ".bmp"), 24, 16, static_cast<uint32_t>(i));
    writeUnreadable(folder);

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original")));

    const QString summary = summaryText(user);
    for (const Unreadable& file : kUnreadable) {
        EXPECT_TRUE(summary.contains(QString::fromStdString((folder / file.name).string())
            + QStringLiteral(": ") + QString::fromLatin1(file.reason)))
            << file.name << " in:\n"
            << summary.toStdString();
    }
    EXPECT_TRUE(summary.contains(QStringLiteral("could not be read as pictures"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("beach"))) << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), 300u);
    EXPECT_NE(volume.file("beach295"), nullptr);
}

TEST(ImportSummaryUser, FilesThatCannotBeAddedAreNamedWithTheirReasonsAndTheRestIsImported)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Mixed";
    for (int i = 0; i < 10; ++i)
        writeGreyBmp(folder / ("garden" + std::to_string(i) + ".bmp"), 24, 16, static_cast<uint32_t>(i));
    const fs::path secret = folder / "secret.jpg";
    copySample("jpeg_baseline.jpg", secret);
    const fs::path huge = folder / "huge.tif";
    {
        std::ofstream(huge, std::ios::binary) << "II*";
    }
    fs::resize_file(huge, 2ull * 1024 * 1024 * 1024);
    const fs::path pipe = folder / "pipe.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const fs::path loopA = folder / "loopA.jpg";
    const fs::path loopB = folder / "loopB.jpg";
    fs::create_symlink("loopB.jpg", loopA);
    fs::create_symlink("loopA.jpg", loopB);
    user.handOver();
    // No one but the superuser may read it: no mode bit is set, and it belongs to another user
    // than the one the program runs as.
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(secret.c_str(), 1, 1), 0);
    }
    fs::permissions(secret, fs::perms::none);

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original")));

    const QString summary = summaryText(user);
    const std::pair<fs::path, const char*> leftOut[] = {
        { secret, "no right to read it" },
        { huge, "too large" },
        { pipe, "not a regular file" },
        { loopA, "not a regular file" },
        { loopB, "not a regular file" },
    };
    for (const auto& [path, reason] : leftOut) {
        EXPECT_TRUE(summary.contains(
            QString::fromStdString(path.string()) + QStringLiteral(": ") + QString::fromLatin1(reason)))
            << path << " in:\n"
            << summary.toStdString();
    }
    EXPECT_TRUE(summary.contains(QStringLiteral("not added"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("garden"))) << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), 10u);
    EXPECT_NE(volume.file("garden9"), nullptr);
}

// Cells whose picture shows the mark of a picture that could not be read: a band of pure red
// across the cell, at least 40 pixels long.
bool markedCell(const QImage& cell)
{
    for (int y = 0; y < cell.height(); ++y) {
        int run = 0;
        for (int x = 0; x < cell.width(); ++x) {
            const QRgb p = cell.pixel(x, y);
            run = qRed(p) > 200 && qGreen(p) < 50 && qBlue(p) < 50 ? run + 1 : 0;
            if (run >= 40)
                return true;
        }
    }
    return false;
}

TEST(ImportSummaryUser, APictureThatCannotBeReadIsMarkedInItsCell)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Album";
    for (int i = 0; i < 3; ++i)
        writeGreyBmp(folder / ("hill" + std::to_string(i) + ".bmp"), 60, 40, static_cast<uint32_t>(i));
    writeUnreadable(folder);

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Link to original")));
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));

    // The Volume tab, its files not yet categorised.
    const std::optional<Element> volumeTab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("Volume");
        },
        "the Volume tab");
    ASSERT_TRUE(volumeTab);
    user.click(*volumeTab);
    const std::optional<Element> uncategorised = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Uncategorized");
        },
        "the category \"Uncategorized\"");
    ASSERT_TRUE(uncategorised);
    user.click(uncategorised->box.isEmpty() ? uncategorised->centre() : uncategorised->box.center());

    // The file view lists the seven new files; their cells drawn, four carry the mark.
    int marked = -1, cells = 0;
    user.waitUntil(
        [&](const Screen& s) {
            const std::vector<const Element*> items = s.items(QStringLiteral("QListView"));
            std::vector<const Element*> shown;
            for (const Element* item : items) {
                const Element* window = s.byId(item->window);
                if (window != nullptr && window->text.contains(QStringLiteral("default.vol")))
                    shown.push_back(item);
            }
            cells = static_cast<int>(shown.size());
            if (cells != 7)
                return false;
            marked = 0;
            for (const Element* item : shown)
                marked += markedCell(user.grab(item->rect)) ? 1 : 0;
            return marked == 4;
        },
        "seven cells, four of them marked", 30s);
    EXPECT_EQ(cells, 7);
    EXPECT_EQ(marked, 4);
    user.keepScreen("cells");
    ASSERT_TRUE(exitProgram(user));
}

} // namespace
} // namespace quarn::user
