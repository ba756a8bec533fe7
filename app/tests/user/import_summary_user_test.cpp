// What an import could not do, told at its end: one summary names the files that were not added
// and the files that could not be read as pictures, each with its reason in plain words, while
// the rest is imported; a picture that could not be read is marked as such in its cell; pictures
// of kinds no reader here takes are named with their kinds, also when opened; a picture named as
// a JPEG whose bytes are another kind, or none, is told the same by the summary, its cell and its
// opening; files the volume held already are counted apart from those added.
#include "app/tests/user/file_list_support.h"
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
    // A whole white page of a few bytes, which its decoder reads to its end while on its first rows.
    copySample("jpeg_flat_white.jpg", folder / "blank page.jpg");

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
    EXPECT_FALSE(summary.contains(QStringLiteral("blank page"))) << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), 301u);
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

// The start of a WebP picture: the RIFF header of form "WEBP" and a VP8 chunk's head.
std::string webpBytes()
{
    std::string b = std::string("RIFF") + std::string("\x2a\x01\x00\x00", 4) + "WEBPVP8 ";
    b += std::string("\x1e\x01\x00\x00\x30\x0a\x00\x9d\x01\x2a\x10\x00\x10\x00", 14);
    return b + std::string(280, '\x5a');
}

// The start of a HEIF picture: its "ftyp" box with the brands, and a "meta" box's head.
std::string heifBytes(const std::string& major, const std::string& compatible)
{
    const auto size = static_cast<char>(16 + compatible.size());
    std::string b = std::string("\0\0\0", 3) + size + "ftyp" + major + std::string(4, '\0') + compatible;
    b += std::string("\0\0\0\x22meta\0\0\0\0\0\0\0\x21hdlr", 20) + std::string(300, '\x11');
    return b;
}

// Files whose bytes are pictures of kinds the program has no reader for, as phones and web
// pages give them, and the kind each is.
struct Foreign {
    const char* name;
    const char* caption;
    const char* kind;
};
const Foreign kForeign[] = {
    { "market.heic", "market", "HEIC" },
    { "tram.avif", "tram", "AVIF" },
    { "harbour.webp", "harbour", "WebP" },
};

TEST(ImportSummaryUser, PicturesOfKindsNotReadAreNamedWithTheirKindWhenImportedAndWhenOpened)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Phone";
    writeGreyBmp(folder / "street.bmp", 40, 30, 1);
    writeBytes(folder / "harbour.webp", webpBytes());
    writeBytes(folder / "market.heic", heifBytes("heic", "mif1heic"));
    writeBytes(folder / "tram.avif", heifBytes("avif", "mif1miafMA1B"));

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original"), true));

    // The summary names each with the kind its bytes show, and says it is not read.
    const QString summary = summaryText(user);
    for (const Foreign& file : kForeign) {
        EXPECT_TRUE(
            summary.contains(QString::fromStdString((folder / file.name).string()) + QStringLiteral(": ")
                + QStringLiteral("%1 %2 picture, a kind Quarn does not read")
                      .arg(file.kind[0] == 'A' ? QStringLiteral("an") : QStringLiteral("a"),
                          QString::fromLatin1(file.kind))))
            << file.name << " in:\n"
            << summary.toStdString();
    }
    EXPECT_FALSE(summary.contains(QStringLiteral("damaged"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("street"))) << summary.toStdString();
    if (!summary.isEmpty()) {
        ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    }

    // Opened from the list, each says the same, and nothing calls it damaged. Imported with
    // automatic categorisation, the files are in the categories of their folders' path, the
    // first of which ("home", under "Subject") shows in the tree.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("home")));
    ASSERT_TRUE(waitForTotal(user, 4));
    for (const Foreign& file : kForeign) {
        SCOPED_TRACE(file.name);
        const Screen screen = user.look();
        const Element* cell = listedFile(screen, QString::fromLatin1(file.caption));
        ASSERT_NE(cell, nullptr);
        user.doubleClick(*cell);
        const std::optional<QString> told
            = user.answer(QStringLiteral("a kind Quarn does not read"), QStringLiteral("OK"));
        EXPECT_TRUE(told);
        if (told) {
            EXPECT_TRUE(told->contains(QString::fromLatin1(file.name))) << told->toStdString();
            EXPECT_TRUE(told->contains(QStringLiteral(" %1 picture").arg(QString::fromLatin1(file.kind))))
                << told->toStdString();
            EXPECT_FALSE(told->contains(QStringLiteral("damaged"))) << told->toStdString();
        }
        user.settle();
        user.keepScreen(std::string("opened ") + file.name);
        EXPECT_EQ(user.look().find([](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
                && e.text.contains(QStringLiteral("damaged"));
        }),
            nullptr);
    }
    ASSERT_TRUE(exitProgram(user));

    // The catalogue keeps them as it did: data files of the type their names give.
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const Foreign& file : kForeign) {
        ASSERT_NE(volume.file(file.caption), nullptr) << file.name;
        EXPECT_EQ(volume.file(file.caption)->type, 1) << file.name;
    }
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

// The picture of a window a double click opened. The main window's preview pane shows the
// selected file's picture as well (as soon as the click that selects it has been read), so a
// picture inside the main window is not one.
bool isOpenedPicture(const Screen& s, const Element& e)
{
    const Element* main = s.window(QStringLiteral("default.vol"));
    return (e.kind == QLatin1String("widget") || e.kind == QLatin1String("window"))
        && e.name == QLatin1String("BitmapClassWin") && !e.visible.isEmpty()
        && (main == nullptr || e.window != main->id);
}

// The words an opened picture window shows in place of a picture not read, or empty.
QString unreadPictureWords(const Screen& s)
{
    const Element* window
        = s.find([&s](const Element& e) { return isOpenedPicture(s, e) && !e.accessible.isEmpty(); });
    return window != nullptr ? window->accessible : QString();
}

TEST(ImportSummaryUser, APictureNamedAsAJpegIsToldAsItsBytesAreByTheSummaryItsCellAndItsOpening)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Downloads";
    writeGreyBmp(folder / "street.bmp", 40, 30, 1);
    writeBytes(folder / "harbour.jpg", webpBytes()); // a WebP saved under a JPEG's name
    writeBytes(folder / "empty.jpg", "");

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original")));
    const QString summary = summaryText(user);
    const QString webp = QStringLiteral("a WebP picture, a kind Quarn does not read");
    EXPECT_TRUE(summary.contains(
        QString::fromStdString((folder / "harbour.jpg").string()) + QStringLiteral(": ") + webp))
        << summary.toStdString();
    EXPECT_TRUE(
        summary.contains(QString::fromStdString((folder / "empty.jpg").string()) + QStringLiteral(": empty")))
        << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));

    // Their cells drawn (the list makes a cell's picture when it first shows it), both marked;
    // the files are in the categories of their folders' path ("home" first).
    ASSERT_TRUE(tickCategory(user, QStringLiteral("home")));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            int marked = 0;
            for (const char* name : { "harbour", "empty" })
                if (const Element* cell = listedFile(s, QString::fromLatin1(name)))
                    marked += markedCell(user.grab(cell->rect)) ? 1 : 0;
            return marked == 2;
        },
        "both cells marked", 30s));
    user.keepScreen("cells");

    // Opened, each says what the summary said.
    const struct {
        const char* caption;
        QString words;
    } opened[] = {
        { "harbour", QStringLiteral("The file is ") + webp + QStringLiteral(".") },
        { "empty", QStringLiteral("The picture could not be read: the file is empty.") },
    };
    for (const auto& file : opened) {
        SCOPED_TRACE(file.caption);
        const Screen screen = user.look();
        const Element* cell = listedFile(screen, QString::fromLatin1(file.caption));
        ASSERT_NE(cell, nullptr);
        user.doubleClick(*cell);
        std::optional<Screen> told = user.waitUntil(
            [](const Screen& s) { return !unreadPictureWords(s).isEmpty(); }, "the window's words");
        user.keepScreen(std::string("opened ") + file.caption);
        const QString words = told ? unreadPictureWords(*told) : QString();
        EXPECT_TRUE(words.contains(file.words)) << words.toStdString();
        EXPECT_FALSE(words.contains(QStringLiteral("damaged"))) << words.toStdString();
        user.press(QStringLiteral("Escape"));
        ASSERT_TRUE(user.waitUntil(
            [](const Screen& s) {
                return s.find([&s](const Element& e) { return isOpenedPicture(s, e); }) == nullptr;
            },
            "the window to close"));
    }
    ASSERT_TRUE(exitProgram(user));

    // The files keep what their cells show: the kind the bytes are, and empty.
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_NE(volume.file("harbour"), nullptr);
    EXPECT_EQ(volume.file("harbour")->pictureState, AddProblem::kWebP);
    ASSERT_NE(volume.file("empty"), nullptr);
    EXPECT_EQ(volume.file("empty")->pictureState, AddProblem::kEmpty);
}

TEST(ImportSummaryUser, AFolderImportedAgainCountsTheFilesAddedApartFromThoseTheVolumeHeld)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Trip";
    for (int i = 0; i < 6; ++i)
        writeGreyBmp(folder / ("day" + std::to_string(i) + ".bmp"), 24, 16, static_cast<uint32_t>(i));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original")));
    user.settle();
    EXPECT_EQ(user.look().window(kSummaryTitle), nullptr) << "a summary with nothing to tell";

    // Two more files in the folder, one of them empty; the folder imported again.
    writeGreyBmp(folder / "day6.bmp", 24, 16, 6);
    writeBytes(folder / "empty.jpg", "");
    ASSERT_TRUE(importFolder(user, folder, QStringLiteral("Keep original")));
    const QString summary = summaryText(user);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("2 files were added.\n"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("6 files were in the volume already")))
        << summary.toStdString();
    EXPECT_TRUE(
        summary.contains(QString::fromStdString((folder / "empty.jpg").string()) + QStringLiteral(": empty")))
        << summary.toStdString();
    ASSERT_TRUE(user.clickButton(kSummaryTitle, QStringLiteral("OK")));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.files.size(), 8u);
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

    // The Volume tab, its files in the categories of their folders' path ("home" first, under
    // "Subject").
    const std::optional<Element> volumeTab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("Volume");
        },
        "the Volume tab");
    ASSERT_TRUE(volumeTab);
    user.click(*volumeTab);
    const std::optional<Element> home = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == QLatin1String("home"); },
        "the category \"home\"");
    ASSERT_TRUE(home);
    user.click(home->box.isEmpty() ? home->centre() : home->box.center());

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
