// A linked file whose folder went away, as a user meets it: opening it asks where it went, and
// "Repair ..." opens "Volume Link Repair" on the old folder and the file's name, set to repair
// the selected link only. Repairing every link without a new folder is refused and the dialog
// stays; deleting the selected link takes that file out of the volume. Proven from
// outside: the volume read with the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item_stream.h"
#include "resources/resource_ids.h"
#include "security/securing_journal.h"
#include "security/security_options.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCryptographicHash>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include <sys/stat.h>

namespace quarn::user {
namespace {

const QString kRepairTitle = QStringLiteral("Volume Link Repair");
const QString kAccessError = QStringLiteral("File Access Error");
const char* const kMeadowPass = "meadow pass";

// The radio button or check box of the window with that text.
const Element* choiceIn(const Screen& s, const Element* window, const QString& text)
{
    if (window == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window->id && e.text == text
            && e.is(QStringLiteral("QAbstractButton"));
    });
}

const QColor kMeadow(30, 160, 40);

bool nearMeadow(QRgb pixel)
{
    return std::abs(qRed(pixel) - kMeadow.red()) < 24 && std::abs(qGreen(pixel) - kMeadow.green()) < 24
        && std::abs(qBlue(pixel) - kMeadow.blue()) < 24;
}

// The share of an image's pixels that are the meadow's green.
double meadowShare(const QImage& image)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            near += nearMeadow(image.pixel(x, y)) ? 1 : 0;
    return static_cast<double>(near) / (image.width() * image.height());
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the listed file's cell shows the meadow (a good part of it green): its stored
// thumbnail deciphered right.
bool cellShowsMeadow(UserSession& user, const QString& name, const std::string& moment)
{
    const bool shown = user.waitUntil(
                               [&](const Screen& s) {
                                   const Element* cell = listedFile(s, name);
                                   return cell != nullptr && meadowShare(user.grab(cell->visible)) > 0.2;
                               },
                               "the cell of \"" + name.toStdString() + "\" showing the meadow " + moment)
                           .has_value();
    user.keepScreen("meadow cell " + moment);
    return shown;
}

// The meadow photo (plain green) written at the path, its folder made; its bytes, empty when it
// could not be written.
std::string writeMeadow(const fs::path& photo)
{
    fs::create_directories(photo.parent_path());
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(kMeadow);
    if (!image.save(QString::fromStdString(photo.string()), "JPEG", 90))
        return {};
    return fileBytes(photo);
}

// The program started on the default volume (its password typed when it has one), the category
// "Meadows" ticked and its one file listed.
bool listMeadows(UserSession& user, const char* password = nullptr)
{
    const bool started = password != nullptr
        ? startWithPassword(user, QString::fromUtf8(password))
        : user.start() && user.waitForWindow(QStringLiteral("default.vol")).has_value();
    return started && tickCategory(user, QStringLiteral("Meadows")) && waitForTotal(user, 1).has_value();
}

// Double-clicks the listed file whose disk file went away; true once "File Access Error" asks
// where it went.
bool askWhereItWent(UserSession& user, const QString& name)
{
    const Screen listed = user.look();
    const Element* cell = listedFile(listed, name);
    if (cell == nullptr) {
        ADD_FAILURE() << "\"" << name.toStdString() + "\" is not listed";
        return false;
    }
    user.doubleClick(*cell);
    return user
        .waitUntil(
            [](const Screen& s) { return s.window(kAccessError) != nullptr; }, "the question where it went")
        .has_value();
}

// Types the path (nothing when empty) into the path box of the open question where the file
// went, in place of what the box holds.
bool typeWhereItWent(UserSession& user, const std::string& path)
{
    const std::optional<Screen> asked = user.waitUntil(
        [](const Screen& s) { return s.window(kAccessError) != nullptr; }, "the question still open");
    if (!asked)
        return false;
    const Element* window = asked->window(kAccessError);
    const Element* edit = asked->find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == window->id
            && e.is(QStringLiteral("QLineEdit"));
    });
    if (edit == nullptr) {
        ADD_FAILURE() << "the question has no path box";
        return false;
    }
    user.click(*edit);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    if (!path.empty())
        user.type(QString::fromStdString(path));
    user.settle();
    return true;
}

// Points the listed file whose disk file went away at the path in "File Access Error", then
// Apply / Retry.
bool retryAt(UserSession& user, const QString& name, const fs::path& path)
{
    return askWhereItWent(user, name) && typeWhereItWent(user, path.string())
        && clickIn(user, kAccessError, QStringLiteral("Apply / Retry"));
}

TEST(LinkRepairUser, DeletingTheSelectedLinkTakesItOutAndRepairingAllNeedsANewFolder)
{
    UserSession user;
    user.markSetUp();
    const fs::path old = user.home() / "Old Harbour";
    const std::vector<fs::path> files = { old / "boats.bmp", old / "gulls.bmp" };
    writeBmp(files[0], 40, 30, 3);
    writeBmp(files[1], 40, 30, 5);
    writeBmp(user.home() / "kept.bmp", 40, 30, 7);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Harbour", files));
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Home", { user.home() / "kept.bmp" }));
    fs::remove_all(old);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    const std::optional<Screen> listed = waitForTotal(user, 2);
    ASSERT_TRUE(listed);
    ASSERT_TRUE(askWhereItWent(user, QStringLiteral("boats")));
    ASSERT_TRUE(clickIn(user, kAccessError, QStringLiteral("Repair ...")));

    // The dialog opens on the old folder and the file's name, repairing the selected link only.
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return s.window(kRepairTitle) != nullptr; }, "the Volume Link Repair dialog");
    ASSERT_TRUE(shown);
    user.keepScreen("volume link repair");
    const Element* dialog = shown->window(kRepairTitle);
    const QString texts = shown->textsOf(*dialog);
    EXPECT_TRUE(texts.contains(QString::fromStdString(old.string()))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("boats.bmp"))) << texts.toStdString();
    for (const char* on : { "Repair Link(s) Path", "Selected link only" }) {
        const Element* box = choiceIn(*shown, dialog, QString::fromLatin1(on));
        ASSERT_NE(box, nullptr) << on;
        EXPECT_EQ(box->checked, 1) << on;
    }

    // Repairing every link wants a new folder first: told, and the dialog stays.
    user.click(*choiceIn(*shown, dialog, QStringLiteral("All links referencing the 'Old' path")));
    user.settle();
    user.click(*shown->button(QStringLiteral("OK"), dialog));
    const std::optional<Screen> refused = user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("No New Directory Specified")) != nullptr; },
        "the box \"No New Directory Specified\"");
    ASSERT_TRUE(refused);
    const Element* box = refused->window(QStringLiteral("No New Directory Specified"));
    EXPECT_TRUE(
        refused->textsOf(*box).contains(QStringLiteral("Must first Browse for New Directory location")))
        << refused->textsOf(*box).toStdString();
    user.click(*refused->button(QStringLiteral("OK"), box));
    shown = user.waitUntil([](const Screen& s) { return s.window(kRepairTitle) != nullptr; },
        "the Volume Link Repair dialog still open");
    ASSERT_TRUE(shown);

    // Deleting the selected link.
    dialog = shown->window(kRepairTitle);
    user.click(*choiceIn(*shown, dialog, QStringLiteral("Delete Link(s)")));
    user.click(*choiceIn(*shown, dialog, QStringLiteral("Selected link only")));
    user.settle();
    shown = user.look();
    dialog = shown->window(kRepairTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(choiceIn(*shown, dialog, QStringLiteral("Delete Link(s)"))->checked, 1);
    EXPECT_EQ(choiceIn(*shown, dialog, QStringLiteral("Selected link only"))->checked, 1);
    user.click(*shown->button(QStringLiteral("OK"), dialog));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return s.window(kRepairTitle) == nullptr; },
        "the Volume Link Repair dialog to close"));
    const std::optional<Screen> back
        = user.waitUntil([](const Screen& s) { return s.window(kAccessError) != nullptr; },
            "the question where the file went, again");
    ASSERT_TRUE(back);
    user.click(*back->button(QStringLiteral("Apply / Retry"), back->window(kAccessError)));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(kAccessError) == nullptr; }, "the question to close"));
    user.settle();
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.file("boats"), nullptr);
    EXPECT_NE(volume.file("gulls"), nullptr);
    EXPECT_NE(volume.file("kept"), nullptr);
}

TEST(LinkRepairUser, ALinkedPhotoOfAVolumeWithAPasswordPointedAtItsNewPlaceKeepsItsThumbnail)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path photo = folder / "meadow.jpg";
    const fs::path moved = folder / "kept" / "meadow.jpg";
    fs::create_directories(moved.parent_path());
    const std::string bytes = writeMeadow(photo);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Meadows", { photo }, kMeadowPass));

    ASSERT_TRUE(listMeadows(user, kMeadowPass));
    // The thumbnail is made and stored while the photo is where the volume links it.
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "before the move"));

    fs::rename(photo, moved);
    ASSERT_TRUE(retryAt(user, QStringLiteral("meadow"), moved));
    ASSERT_TRUE(waitForWindowGone(user, kAccessError));
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "after Retry"));
    ASSERT_TRUE(exitProgram(user));

    // The volume keeps the new place and the thumbnail deciphers to the meadow; the photo on disk
    // is untouched.
    {
        const VolumeContents volume = readVolume(user.defaultVolume(), kMeadowPass);
        ASSERT_TRUE(volume.opened);
        const VolumeContents::File* file = volume.file("meadow");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path, moved.string());
        EXPECT_GT(meadowShare(file->thumbnail), 0.9);
    }
    EXPECT_EQ(fileBytes(moved), bytes);
    EXPECT_FALSE(fs::exists(photo));

    // And so after a restart (the program lists the category ticked when it ended again).
    ASSERT_TRUE(startWithPassword(user, QString::fromUtf8(kMeadowPass)));
    ASSERT_TRUE(waitForTotal(user, 1));
    EXPECT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "after a restart"));
    ASSERT_TRUE(exitProgram(user));
}

// Apply / Retry with a path naming no readable file: each time the user is told at once which
// path and why, the question stays with its path box for another try, and nothing changes: once
// cancelled and the program ended, the volume still links the photo where it was, with its
// thumbnail.
TEST(LinkRepairUser, ARetryToAPathNamingNoReadableFileSaysWhyKeepsTheQuestionAndChangesNothing)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path photo = folder / "meadow.jpg";
    const fs::path moved = folder / "kept" / "meadow.jpg";
    fs::create_directories(moved.parent_path());
    ASSERT_FALSE(writeMeadow(photo).empty());
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Meadows", { photo }, kMeadowPass));
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const VolumeContents before = readVolume(user.defaultVolume(), kMeadowPass);

    ASSERT_TRUE(listMeadows(user, kMeadowPass));
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "before the move"));
    fs::rename(photo, moved);
    ASSERT_TRUE(askWhereItWent(user, QStringLiteral("meadow")));
    const QString title = kAccessError;

    const struct {
        std::string path;
        QString reason;
    } cases[] = {
        { (folder / "gone.jpg").string(), QStringLiteral("File does not exist") },
        { (folder / "été 写真 🌼.jpg").string(), QStringLiteral("File does not exist") },
        { (folder / "nowhere" / "meadow.jpg").string(), QStringLiteral("Directory does not exist") },
        { moved.parent_path().string(), QStringLiteral("it is a folder, not a file") },
        { pipe.string(), QStringLiteral("it is not a regular file") },
        { "", QStringLiteral("No File Path") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(typeWhereItWent(user, c.path));
        ASSERT_TRUE(clickIn(user, title, QStringLiteral("Apply / Retry")));
        const std::optional<QString> told
            = user.answer(QStringLiteral("nothing was changed"), QStringLiteral("OK"));
        ASSERT_TRUE(told);
        EXPECT_TRUE(
            told->contains(QStringLiteral("\"") + QString::fromStdString(c.path) + QStringLiteral("\"")))
            << told->toStdString();
        EXPECT_TRUE(told->contains(c.reason)) << told->toStdString();
        user.keepScreen("told why path " + std::to_string(&c - cases + 1) + " was not used");
        // The question stays, its path box holding what was typed for another try.
        const std::optional<Screen> still = user.waitUntil(
            [&](const Screen& s) {
                const Element* w = s.window(title);
                return w != nullptr && s.find([&](const Element& e) {
                    return e.window == w->id && e.is(QStringLiteral("QLineEdit"))
                        && e.text == QString::fromStdString(c.path);
                }) != nullptr;
            },
            "the question kept with the path typed");
        EXPECT_TRUE(still);
        EXPECT_TRUE(user.windowTitles().contains(title));
    }
    ASSERT_TRUE(clickIn(user, title, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitForWindowGone(user, title));
    ASSERT_TRUE(exitProgram(user));

    // The record still links the photo where it was, under its name and categories, with the
    // thumbnail made from it.
    const VolumeContents after = readVolume(user.defaultVolume(), kMeadowPass);
    ASSERT_TRUE(before.opened);
    ASSERT_TRUE(after.opened);
    ASSERT_EQ(after.files.size(), 1u);
    ASSERT_EQ(before.files.size(), 1u);
    const VolumeContents::File& file = after.files[0];
    EXPECT_EQ(file.path, photo.string());
    EXPECT_EQ(file.name, before.files[0].name);
    EXPECT_EQ(file.categories, before.files[0].categories);
    EXPECT_GT(meadowShare(file.thumbnail), 0.9);
    EXPECT_TRUE(fs::exists(moved));
}

// Cancel on the question about a shown photo moved away gives up on it and changes nothing: once
// the program has ended, the record keeps the size and time the photo had, its path and the
// thumbnail made from it. The size the engine gives while the photo is away is 0 (no file to
// measure); with the photo back where the record links it, it is the photo's own again.
TEST(LinkRepairUser, CancelOnTheQuestionAboutAMovedPhotoKeepsItsStoredSizeTimeAndThumbnail)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path photo = folder / "meadow.jpg";
    const fs::path away = user.home() / "Elsewhere" / "meadow.jpg";
    fs::create_directories(away.parent_path());
    const std::string bytes = writeMeadow(photo);
    ASSERT_FALSE(bytes.empty());
    struct stat st { };
    ASSERT_EQ(stat(photo.c_str(), &st), 0);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Meadows", { photo }));
    const VolumeContents before = readVolume(user.defaultVolume());
    ASSERT_TRUE(before.opened);
    ASSERT_EQ(before.files.size(), 1u);
    ASSERT_EQ(before.files[0].storedSize, bytes.size());
    ASSERT_EQ(before.files[0].storedTime, static_cast<uint32_t>(st.st_mtime));

    ASSERT_TRUE(listMeadows(user));
    ASSERT_TRUE(cellShowsMeadow(user, QStringLiteral("meadow"), "before the move"));
    // Shown on the full screen while it is there, then the display ended.
    const Screen listed = user.look();
    const Element* cell = listedFile(listed, QStringLiteral("meadow"));
    ASSERT_NE(cell, nullptr);
    user.doubleClick(*cell);
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) { return meadowShare(user.grab()) > 0.01; }, "the photo on the full screen"));
    user.keepScreen("the photo shown");
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); }) == nullptr;
        },
        "the full-screen window to go"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    fs::rename(photo, away);
    ASSERT_TRUE(askWhereItWent(user, QStringLiteral("meadow")));
    const QString title = kAccessError;
    user.keepScreen("asked where the photo went");
    ASSERT_TRUE(clickIn(user, title, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitForWindowGone(user, title));
    user.settle();
    // Given up: the question does not come back for it on its own.
    EXPECT_FALSE(user.windowTitles().contains(title));
    ASSERT_TRUE(exitProgram(user));

    const VolumeContents after = readVolume(user.defaultVolume());
    ASSERT_TRUE(after.opened);
    ASSERT_EQ(after.files.size(), 1u);
    const VolumeContents::File& file = after.files[0];
    EXPECT_EQ(file.path, photo.string());
    EXPECT_EQ(file.name, before.files[0].name);
    EXPECT_EQ(file.categories, before.files[0].categories);
    EXPECT_EQ(file.storedSize, bytes.size());
    EXPECT_EQ(file.storedTime, static_cast<uint32_t>(st.st_mtime));
    EXPECT_EQ(file.size, 0u);
    ASSERT_TRUE(file.hasThumbnail);
    EXPECT_GT(meadowShare(file.thumbnail), 0.9);
    EXPECT_EQ(fileBytes(away), bytes);

    fs::rename(away, photo);
    const VolumeContents back = readVolume(user.defaultVolume());
    ASSERT_EQ(back.files.size(), 1u);
    EXPECT_EQ(back.files[0].size, bytes.size());
    EXPECT_EQ(back.files[0].storedSize, bytes.size());
    EXPECT_EQ(back.files[0].storedTime, static_cast<uint32_t>(st.st_mtime));
    EXPECT_EQ(back.files[0].thumbnail, file.thumbnail);
}

const QColor kPoppies(200, 30, 30);

// The share of an image's pixels near the colour.
double shareOf(const QImage& image, const QColor& colour)
{
    if (image.isNull() || image.width() * image.height() == 0)
        return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            near += std::abs(qRed(p) - colour.red()) < 32 && std::abs(qGreen(p) - colour.green()) < 32
                    && std::abs(qBlue(p) - colour.blue()) < 32
                ? 1
                : 0;
        }
    return static_cast<double>(near) / (image.width() * image.height());
}

// A photo of the colour, with a little noise so that a large one does not pack into a few bytes.
bool writePhoto(const fs::path& path, const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(static_cast<uint32_t>(width * 31 + height));
    std::uniform_int_distribution<int> jitter(-8, 8);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(std::clamp(colour.red() + jitter(random), 0, 255),
                std::clamp(colour.green() + jitter(random), 0, 255),
                std::clamp(colour.blue() + jitter(random), 0, 255));
    }
    return image.save(QString::fromStdString(path.string()), "JPEG", 95);
}

// A volume with a password that secures its linked files (each enciphered where it lies with a
// key of its own), the photo linked under one category: it is enciphered beside itself at once.
bool makeSecuringVolume(
    const fs::path& path, const std::string& category, const fs::path& photo, const char* password)
{
    Volume volume(path.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0 || !volume.password().SetPassword(password, 0, nullptr))
        return false;
    volume.options().setAccessMode(kAccessInternal | kAccessLinked);
    volume.options().setLinkedFileOption(kLinkedRandomPassword);
    const int id = volume.addCategory(category.c_str(), subject);
    volume.clearSelectedCategories();
    volume.selectCategory(id);
    FileItem added;
    if (volume.addLinkByPath(added, photo.c_str()) != 1) {
        ADD_FAILURE() << photo << " could not be linked: " << volume.lastAddError();
        return false;
    }
    volume.clearSelectedCategories();
    return volume.flush(-1);
}

// The meadow photo written at the path and linked under "Meadows" in the default volume, which
// gets the password that secures linked files: the photo is enciphered beside itself at once.
bool linkSecuredMeadow(UserSession& user, const fs::path& meadow)
{
    return writePhoto(meadow, kMeadow, 160, 120)
        && makeSecuringVolume(user.defaultVolume(), "Meadows", meadow, kMeadowPass);
}

// The one file's data as the engine reads it through its record (deciphered when it is
// enciphered), and where its record says it lies; none when the volume does not open.
struct ReadBack {
    bool opened = false;
    bool damaged = false;
    std::string path;
    bool keyed = false;
    std::optional<std::string> bytes; // none when the record's file could not be read
};

ReadBack readTheFile(const fs::path& volumePath, const char* password)
{
    ReadBack back;
    const VolumeContents contents = readVolume(volumePath, password);
    if (!contents.opened || contents.files.size() != 1)
        return back;
    Volume volume(volumePath.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.password().CheckPassword(password) || !volume.loaded())
        return back;
    back.opened = true;
    back.damaged = volume.damaged();
    FileItem item = volume.fileItem(contents.files[0].id);
    if (item.record() == nullptr)
        return back;
    back.path = item.recordText();
    back.keyed = item.isEncrypted();
    FileItemStream stream(&item);
    if (stream.open()) {
        std::string bytes(static_cast<size_t>(stream.size()), '\0');
        if (stream.read(bytes.data(), static_cast<int64_t>(bytes.size()))
            == static_cast<int64_t>(bytes.size()))
            back.bytes = bytes;
    }
    return back;
}

// The first listed cell showing mostly the colour (its thumbnail made from that picture).
bool aCellShows(UserSession& user, const QColor& colour, const std::string& moment)
{
    const bool shown
        = user.waitUntil(
                  [&](const Screen& s) {
                      const std::vector<const Element*> cells = listedFiles(s);
                      return cells.size() == 1 && shareOf(user.grab(cells[0]->visible), colour) > 0.2;
                  },
                  "the cell showing the picture " + moment)
              .has_value();
    user.keepScreen("cell " + moment);
    return shown;
}

std::string sha256Of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

TEST(LinkRepairUser, ASecuredLinkPointedAtAnotherPictureIsEncipheredThereAndShowsTheNewPicture)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path meadow = folder / "meadow.jpg";
    // A name as a user may give it: accents, CJK and an emoji, typed into the path box.
    const fs::path poppies = folder / "Champ d'été" / "poppies 罌粟 🌺.jpg";
    const fs::path enciphered = fs::path(poppies.string() + ".se!");
    fs::create_directories(poppies.parent_path());
    ASSERT_TRUE(linkSecuredMeadow(user, meadow));
    const fs::path securedMeadow = fs::path(meadow.string() + ".se!");
    ASSERT_TRUE(fs::exists(securedMeadow)) << "the linked photo was not secured where it lies";
    ASSERT_TRUE(writePhoto(poppies, kPoppies, 200, 100));
    const std::string plain = fileBytes(poppies);

    ASSERT_TRUE(listMeadows(user, kMeadowPass));
    ASSERT_TRUE(aCellShows(user, kMeadow, "before the photo went"));

    // The meadow goes elsewhere; the user points its record at another picture, in the clear.
    fs::create_directories(user.home() / "Elsewhere");
    fs::rename(securedMeadow, user.home() / "Elsewhere" / securedMeadow.filename());
    ASSERT_TRUE(retryAt(user, QStringLiteral("meadow"), poppies));
    ASSERT_TRUE(waitForWindowGone(user, kAccessError));
    EXPECT_TRUE(aCellShows(user, kPoppies, "after Retry"));
    ASSERT_TRUE(exitProgram(user));

    // From outside: the record names the enciphered picture with a key, its stored thumbnail
    // (deciphered with that key) is the poppies' red, and the file on disk is not the plain
    // bytes but reads back as them through the volume.
    {
        const VolumeContents volume = readVolume(user.defaultVolume(), kMeadowPass);
        ASSERT_TRUE(volume.opened);
        ASSERT_EQ(volume.files.size(), 1u);
        EXPECT_EQ(volume.files[0].path, enciphered.string());
        EXPECT_GT(shareOf(volume.files[0].thumbnail, kPoppies), 0.9);
        EXPECT_LT(shareOf(volume.files[0].thumbnail, kMeadow), 0.05);
    }
    EXPECT_FALSE(fs::exists(poppies)) << "the plain picture was left beside its enciphered form";
    const std::string onDisk = fileBytes(enciphered);
    EXPECT_EQ(onDisk.size(), plain.size() + 8);
    EXPECT_EQ(onDisk.find(plain.substr(0, 64)), std::string::npos) << "the picture is on disk in the clear";
    EXPECT_FALSE(startsAsJpeg(onDisk.substr(8)));
    const ReadBack back = readTheFile(user.defaultVolume(), kMeadowPass);
    ASSERT_TRUE(back.opened);
    EXPECT_FALSE(back.damaged);
    EXPECT_TRUE(back.keyed);
    ASSERT_TRUE(back.bytes.has_value());
    EXPECT_EQ(sha256Of(*back.bytes), sha256Of(plain));
}

// Starts the program again after a kill: the password typed, and what the start tells of the
// run cut short (a save, a securing step) answered with OK, its words kept, until the main window
// stands alone.
bool restartAfterKill(UserSession& user, const QString& password, std::vector<std::string>& told)
{
    if (!user.start() || !answerPasswordQuestion(user, password))
        return false;
    // A window of its own with an OK button, other than the main window: a word of the start.
    const auto noticeIn = [](const Screen& s) {
        return s.find([&](const Element& e) {
            return e.kind == QLatin1String("window") && !e.text.contains(QStringLiteral("default.vol"))
                && s.button(QStringLiteral("OK"), &e) != nullptr;
        });
    };
    for (int boxes = 0; boxes < 5; ++boxes) {
        const std::optional<Screen> s = user.waitUntil(
            [&](const Screen& now) {
                return noticeIn(now) != nullptr || now.window(QStringLiteral("default.vol")) != nullptr;
            },
            "the main window or a word of the run cut short");
        if (!s)
            return false;
        const Element* notice = noticeIn(*s);
        if (notice == nullptr) {
            user.settle();
            if (noticeIn(user.look()) == nullptr)
                return true;
            continue;
        }
        told.push_back(s->textsOf(*notice).toStdString());
        user.click(*s->button(QStringLiteral("OK"), notice));
        user.settle();
    }
    return false;
}

// A picture that cannot be enciphered where it lies (it has a second name, so a copy beside it
// would leave the other name in the clear): the Retry still points the record at it, and the
// user is told at once that it is not secured; the record names it in the clear with no key,
// so it reads back and shows as it is.
TEST(LinkRepairUser, ARetryToAPictureThatCannotBeSecuredSaysSoAndLeavesItReadable)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path meadow = folder / "meadow.jpg";
    const fs::path poppies = folder / "Field" / "poppies.jpg";
    fs::create_directories(poppies.parent_path());
    ASSERT_TRUE(linkSecuredMeadow(user, meadow));
    fs::remove(fs::path(meadow.string() + ".se!"));
    ASSERT_TRUE(writePhoto(poppies, kPoppies, 200, 100));
    fs::create_hard_link(poppies, folder / "Field" / "poppies again.jpg");
    const std::string plain = fileBytes(poppies);

    ASSERT_TRUE(listMeadows(user, kMeadowPass));
    ASSERT_TRUE(retryAt(user, QStringLiteral("meadow"), poppies));
    const std::optional<QString> told
        = user.answer(QStringLiteral("could not be secured"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(poppies.string()))) << told->toStdString();
    user.keepScreen("told the picture is not secured");
    ASSERT_TRUE(waitForWindowGone(user, kAccessError));
    EXPECT_TRUE(aCellShows(user, kPoppies, "after Retry"));
    ASSERT_TRUE(exitProgram(user));

    const ReadBack back = readTheFile(user.defaultVolume(), kMeadowPass);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.path, poppies.string());
    EXPECT_FALSE(back.keyed);
    ASSERT_TRUE(back.bytes.has_value());
    EXPECT_EQ(*back.bytes, plain);
    EXPECT_EQ(fileBytes(poppies), plain);
    EXPECT_FALSE(fs::exists(poppies.string() + ".se!"));
    const VolumeContents volume = readVolume(user.defaultVolume(), kMeadowPass);
    ASSERT_EQ(volume.files.size(), 1u);
    EXPECT_GT(shareOf(volume.files[0].thumbnail, kPoppies), 0.9);
}

int retryKills()
{
    const char* text = std::getenv("QUARN_RETRY_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 2;
}

// The Retry above, killed (SIGKILL) at a random instant from the click on "Apply / Retry" to a
// little after it is over, on a large picture: the volume, read from outside, opens undamaged
// and its record names either the old place (the Retry not saved), the new picture in the clear
// with no key, or its enciphered form with a key; whatever it names reads back as the picture,
// and the picture is whole on disk. The next start settles what was cut short: afterwards only
// the file the record names is there. The count is small in CI; by hand:
//   QUARN_RETRY_KILLS=20 [QUARN_RETRY_WITHIN_MS=600] build/app/user_link_repair_user_test
//   --gtest_filter='*Killed*'
TEST(LinkRepairUser, ARetryToAnotherPictureKilledAtAnyInstantLeavesThePictureWholeAndTheRecordTrue)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Photos";
    const fs::path meadow = folder / "meadow.jpg";
    const fs::path poppies = folder / "Field" / "poppies.jpg";
    const fs::path enciphered = fs::path(poppies.string() + ".se!");
    fs::create_directories(poppies.parent_path());
    ASSERT_TRUE(linkSecuredMeadow(user, meadow));
    const fs::path securedMeadow = fs::path(meadow.string() + ".se!");
    const std::string oldPath = securedMeadow.string();
    fs::remove(securedMeadow);
    ASSERT_TRUE(writePhoto(poppies, kPoppies, 4000, 3000));
    const std::string plain = fileBytes(poppies);
    const std::string plainSum = sha256Of(plain);
    // The program lists the ticked category at its next start.
    ASSERT_TRUE(listMeadows(user, kMeadowPass));
    ASSERT_TRUE(exitProgram(user));
    const std::string volumeBefore = fileBytes(user.defaultVolume());
    const fs::path journal = SecuringJournal::pathFor(user.defaultVolume().string());
    auto putBack = [&]() {
        // The volume as it was, without what a save or a securing step cut short left beside it.
        for (const fs::directory_entry& e : fs::directory_iterator(user.defaultVolume().parent_path()))
            if (e.path() != user.defaultVolume()
                && e.path().filename().string().rfind(user.defaultVolume().filename().string(), 0) == 0)
                fs::remove(e.path());
        std::ofstream(user.defaultVolume(), std::ios::binary | std::ios::trunc) << volumeBefore;
        fs::remove(journal);
        fs::remove(enciphered);
        std::ofstream(poppies, std::ios::binary | std::ios::trunc) << plain;
    };

    // Once whole: how long the Retry takes from the click to the new picture shown.
    ASSERT_TRUE(startWithPassword(user, QString::fromUtf8(kMeadowPass)));
    ASSERT_TRUE(waitForTotal(user, 1));
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(retryAt(user, QStringLiteral("meadow"), poppies));
    ASSERT_TRUE(waitForWindowGone(user, kAccessError, 120s));
    ASSERT_TRUE(aCellShows(user, kPoppies, "after a whole Retry"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(exitProgram(user));
    EXPECT_EQ(readTheFile(user.defaultVolume(), kMeadowPass).path, enciphered.string());

    std::mt19937 random(20261217);
    // By hand the kills may be kept to the first milliseconds (QUARN_RETRY_WITHIN_MS).
    const char* within = std::getenv("QUARN_RETRY_WITHIN_MS");
    const double span
        = within != nullptr && std::atoi(within) > 0 ? std::atoi(within) / 1000.0 : seconds * 1.2;
    std::uniform_real_distribution<double> instant(0, span);
    int asBefore = 0, plainNamed = 0, secured = 0;
    std::vector<std::string> told;
    for (int k = 0; k < retryKills(); ++k) {
        putBack();
        ASSERT_TRUE(startWithPassword(user, QString::fromUtf8(kMeadowPass)));
        ASSERT_TRUE(waitForTotal(user, 1));
        ASSERT_TRUE(retryAt(user, QStringLiteral("meadow"), poppies));
        const double at = instant(random);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        user.kill();
        SCOPED_TRACE("killed " + std::to_string(at) + " s after the click (the Retry takes "
            + std::to_string(seconds) + " s)");

        // At the instant of the kill: what the record names reads back as the picture.
        const ReadBack back = readTheFile(user.defaultVolume(), kMeadowPass);
        ASSERT_TRUE(back.opened);
        EXPECT_FALSE(back.damaged);
        if (back.path == oldPath) {
            ++asBefore;
            EXPECT_EQ(sha256Of(fileBytes(poppies)), plainSum);
        } else if (back.path == poppies.string()) {
            ++plainNamed;
            EXPECT_FALSE(back.keyed);
            ASSERT_TRUE(back.bytes.has_value());
            EXPECT_EQ(sha256Of(*back.bytes), plainSum);
        } else {
            ++secured;
            EXPECT_EQ(back.path, enciphered.string());
            EXPECT_TRUE(back.keyed);
            ASSERT_TRUE(back.bytes.has_value());
            EXPECT_EQ(sha256Of(*back.bytes), plainSum);
        }

        // The next start settles a step cut short: only the file the record names is left.
        ASSERT_TRUE(restartAfterKill(user, QString::fromUtf8(kMeadowPass), told));
        if (!exitProgram(user)) {
            user.keepScreen("after the restart");
            user.kill();
        }
        const ReadBack settled = readTheFile(user.defaultVolume(), kMeadowPass);
        ASSERT_TRUE(settled.opened);
        EXPECT_FALSE(settled.damaged);
        if (settled.path == enciphered.string()) {
            EXPECT_FALSE(fs::exists(poppies));
            ASSERT_TRUE(settled.bytes.has_value());
            EXPECT_EQ(sha256Of(*settled.bytes), plainSum);
        } else {
            EXPECT_FALSE(fs::exists(enciphered)) << "a copy was left beside the picture";
            EXPECT_EQ(sha256Of(fileBytes(poppies)), plainSum);
        }
    }
    std::printf("Retry killed %d times: the picture whole each time; %d as before, %d named in the clear, "
                "%d enciphered (the Retry takes %.2f s)\n",
        retryKills(), asBefore, plainNamed, secured, seconds);
    for (const std::string& words : told)
        std::printf("told at the next start: %s\n", words.c_str());
}

} // namespace
} // namespace quarn::user
