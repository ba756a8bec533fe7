// A volume whose file another program replaces while it is open (a sync tool, or another program's
// save, moving its own file over the volume's name): the next save writes nothing there, and what
// only the program holds of the volume (its changes, the photos an import moved in, whose
// originals are gone) is saved at once beside the old name as "<name> (kept).vol", before anything
// is asked; the question then says where, and the work goes on there (or the file now at the old
// name is opened instead). A kill at any instant after the replacement, or the X server going
// away, loses no photo either: each is in its folder or in a volume that a name leads to, whole,
// and the next start says where. Where the kept volume cannot be written (a full disk) the user is
// told at once, no further original is deleted, and closing the volume keeps its file (with the
// photos moved in) under a kept name. A file written over in place (cp) is told as replaced, and so
// is a replacement found at Exit or before another volume is opened; with nothing waiting to be
// saved the question says so. A file whose time alone was set anew (touch, or the same bytes copied
// over it) is still the volume.
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarn::user {
namespace {

// The save dialog's name box.
std::optional<Element> saveNameBox(UserSession& user)
{
    return user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QLatin1String("fileNameEdit");
        },
        "the save dialog's name box");
}

// The files of a folder that are still there.
int filesIn(const fs::path& folder)
{
    std::error_code ec;
    int n = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        n += entry.is_regular_file(ec) ? 1 : 0;
    return n;
}

// Another program writes its own volume over the file in place, as cp does (the same file,
// emptied and written anew).
void copyOver(const fs::path& from, const fs::path& to)
{
    const std::vector<uint8_t> bytes = bytesOfFile(from);
    const int fd = ::open(to.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A message box whose text holds the part: its texts and its buttons, once it shows.
struct Question {
    QString text;
    std::vector<Element> buttons;
};
std::optional<Question> questionShown(
    UserSession& user, const QString& part, std::chrono::milliseconds timeout)
{
    std::optional<Question> question;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* label = s.find([&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
                    && e.text.contains(part);
            });
            const Element* window = label != nullptr ? s.byId(label->window) : nullptr;
            if (window == nullptr)
                return false;
            question = Question { s.textsOf(*window), {} };
            for (const Element* b : s.all([&](const Element& e) {
                     return e.kind == QLatin1String("widget") && e.window == window->id
                         && e.is(QStringLiteral("QPushButton"));
                 }))
                question->buttons.push_back(*b);
            return true;
        },
        "a message \"" + part.toStdString() + "\"", timeout);
    return question;
}

const Element* buttonOf(const Question& question, const QString& text)
{
    for (const Element& b : question.buttons)
        if (b.text == text)
            return &b;
    return nullptr;
}

// Names the save dialog a path and saves.
void saveAs(UserSession& user, const fs::path& path)
{
    const std::optional<Element> name = saveNameBox(user);
    ASSERT_TRUE(name);
    user.click(*name);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(QString::fromStdString(path.string()));
    user.press(QStringLiteral("Return"));
}

// The photos of an import and their SHA-256, as they were written.
struct Photos {
    std::vector<fs::path> paths;
    std::map<std::string, std::string> digests; // by name (the file's stem)
};

// Where the photos of an import are found at the end.
struct Found {
    size_t inVolumes = 0; // kept whole in one of the volumes
    size_t lost = 0; // neither in its folder with its bytes nor whole in a volume
};

// After everything: each photo is in its folder with its bytes, or kept whole in one of the
// volumes (by its SHA-256, read through the engine).
Found expectEveryPhotoKept(const Photos& photos, const std::vector<fs::path>& volumes)
{
    std::vector<std::map<std::string, std::string>> stored;
    for (const fs::path& volume : volumes)
        stored.push_back(storedDigests(volume));
    Found found;
    for (const fs::path& photo : photos.paths) {
        SCOPED_TRACE(photo.string());
        const std::string& digest = photos.digests.at(photo.stem().string());
        if (fs::exists(photo)) {
            EXPECT_EQ(digestOfFile(photo), digest);
            found.lost += digestOfFile(photo) == digest ? 0 : 1;
            continue;
        }
        bool kept = false;
        for (const auto& digests : stored) {
            const auto it = digests.find(photo.stem().string());
            kept = kept || (it != digests.end() && it->second == digest);
        }
        EXPECT_TRUE(kept) << "lost: in no volume told of, and not in its folder";
        found.inVolumes += kept ? 1 : 0;
        found.lost += kept ? 0 : 1;
    }
    return found;
}

// The kept volumes beside the volume ("trip (kept).vol", "trip (kept 2).vol" ...) that a text
// names.
std::vector<fs::path> keptVolumesNamedIn(const fs::path& volume, const QString& text)
{
    std::vector<fs::path> named;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(volume.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(volume.stem().string() + " (kept", 0) == 0 && entry.path().extension() == ".vol"
            && text.contains(
                QStringLiteral("\"") + QString::fromStdString(entry.path().string()) + QStringLiteral("\"")))
            named.push_back(entry.path());
    }
    return named;
}

// The user's volume "trip.vol" (3 pictures under "Holidays") and, beside it in the same folder,
// another program's "other.vol" (2 pictures), which the tests move or copy over it; "camera" is a
// folder for pictures to import.
class VolumeReplacedUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        user.markSetUp();
        makeVolume(volume, 3);
        makeVolume(other, 2, "harbour");
        otherBytes = bytesOfFile(other);
    }

    // Three photos in "camera", moved into the volume, opened in the program, by an import
    // ("Delete original"). Their old paths; empty when the program did not get that far.
    std::vector<fs::path> startAndMoveThreePhotosIn()
    {
        std::vector<fs::path> photos;
        for (int i = 0; i < 3; ++i) {
            photos.push_back(camera / ("photo " + std::to_string(i) + ".bmp"));
            writeGreyBmp(photos.back(), 200, 100, static_cast<uint32_t>(i));
        }
        if (!user.start({ volume.string() }) || !user.waitForWindow(QStringLiteral("trip.vol"))
            || !importFolder(user, camera, QStringLiteral("Delete original")))
            return {};
        for (const fs::path& photo : photos)
            if (fs::exists(photo))
                return {};
        return photos;
    }

    // `count` photos of w x h pixels in "camera" ("photo 100.bmp" ...), to import.
    Photos makePhotos(int count, int w = 300, int h = 200, const fs::path& in = {})
    {
        Photos photos;
        for (int i = 0; i < count; ++i) {
            photos.paths.push_back(
                (in.empty() ? camera : in) / ("photo " + std::to_string(100 + i) + ".bmp"));
            writeGreyBmp(photos.paths.back(), w, h, static_cast<uint32_t>(i));
            photos.digests[photos.paths.back().stem().string()] = digestOfFile(photos.paths.back());
        }
        return photos;
    }
    // Starts the import of the camera's photos by move, and moves the other program's file over
    // the volume once at least `first` of them are in; the number moved in by then.
    int replaceOnceMoved(int total, int first)
    {
        if (!startImportingFolder(user, camera, QStringLiteral("Delete original")))
            return -1;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (filesIn(camera) > total - first && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        fs::rename(other, volume);
        return total - filesIn(camera);
    }
    fs::path kept(int n = 1) const
    {
        return folder / ("trip (kept" + (n == 1 ? std::string() : " " + std::to_string(n)) + ").vol");
    }

    UserSession user;
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    const fs::path other = folder / "other.vol";
    const fs::path camera = folder / "camera";
    std::vector<uint8_t> otherBytes;
};

TEST_F(VolumeReplacedUser, ASaveAfterTheFileWasReplacedWritesNothingThereAndKeepsTheChangeBesideItAtOnce)
{
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);

    // Another program puts its own file where the volume is: mv other.vol trip.vol.
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Made after the replacement")));
    // The change is kept beside the volume before anything is asked; the question says where.
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was saved at once beside it as"), 60s);
    ASSERT_TRUE(asked);
    user.keepScreen("kept");
    const std::string told = asked->text.toStdString();
    EXPECT_NE(told.find("\"" + volume.string() + "\" was replaced by another file"), std::string::npos)
        << told;
    EXPECT_NE(told.find("\"" + kept().string() + "\""), std::string::npos) << told;
    EXPECT_TRUE(fs::exists(kept()));
    // Nothing was written to the file now at the volume's name, nor any journal beside it.
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
    const Element* goOn = buttonOf(*asked, QStringLiteral("Go On With Kept Volume"));
    ASSERT_NE(goOn, nullptr) << told;
    EXPECT_TRUE(goOn->isDefault);
    ASSERT_NE(buttonOf(*asked, QStringLiteral("Open File Now at Its Name")), nullptr) << told;
    user.click(*goOn);

    // The kept volume is open from then on, and can be written.
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip (kept).vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));
    user.settle();
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("was replaced")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents keptVolume = readVolume(kept());
    ASSERT_TRUE(keptVolume.opened);
    EXPECT_EQ(keptVolume.files.size(), 3u);
    EXPECT_NE(keptVolume.file("beach 2"), nullptr);
    EXPECT_NE(keptVolume.category("Made after the replacement"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_EQ(readVolume(volume).files.size(), 2u);
    EXPECT_FALSE(fs::exists(folder / ".trip.vol.keep")) << "told, so nothing hidden is left";
}

TEST_F(VolumeReplacedUser, OpeningTheFileNowAtTheOldNameLeavesTheKeptVolumeBesideIt)
{

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Kept aside")));
    ASSERT_TRUE(user.answer(
        QStringLiteral("was saved at once beside it as"), QStringLiteral("Open File Now at Its Name")));
    // The volume now at that name is shown: its own pictures.
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    ASSERT_TRUE(showCategory(user, QStringLiteral("Holidays")));
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    const VolumeContents now = readVolume(volume);
    EXPECT_EQ(now.files.size(), 2u);
    EXPECT_EQ(now.category("Kept aside"), nullptr);
    const VolumeContents keptVolume = readVolume(kept());
    EXPECT_EQ(keptVolume.files.size(), 3u);
    EXPECT_NE(keptVolume.category("Kept aside"), nullptr);
}

// An import by move of 120 photos; another program moves its file over the volume's once a third of
// them are in. The photos moved in before (their only copies in the replaced file) and the volume
// are kept at once beside it; the question says where, and going on, the kept volume is open in
// its place. The import stops there (its summary names the photos it did not reach). Every photo
// is then in its folder or in the kept volume, byte for byte.
TEST_F(VolumeReplacedUser, AnImportByMoveIntoAVolumeReplacedMidWayIsKeptBesideItAtOnceAndGoesOnThere)
{
    constexpr int kPhotos = 120;
    const Photos photos = makePhotos(kPhotos);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    const int movedBefore = replaceOnceMoved(kPhotos, kPhotos / 3);
    ASSERT_GE(movedBefore, kPhotos / 3) << "the import did not move the photos in";

    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was saved at once beside it as"), 120s);
    ASSERT_TRUE(asked);
    user.keepScreen("kept");
    const std::string told = asked->text.toStdString();
    EXPECT_NE(told.find("\"" + kept().string() + "\", which is open now in its place"), std::string::npos)
        << told;
    EXPECT_NE(told.find("files moved into it since it was opened (the move deleted their originals"),
        std::string::npos)
        << told;
    const Element* goOn = buttonOf(*asked, QStringLiteral("Go On With Kept Volume"));
    ASSERT_NE(goOn, nullptr) << told;
    EXPECT_TRUE(goOn->isDefault) << "going on is not the default";
    // Kept before the question was answered: the kept volume holds the photos moved in already.
    EXPECT_TRUE(fs::exists(kept()));
    user.click(*goOn);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip (kept).vol"), 60s));
    // The import ends; its summary, if any, is read and closed.
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(kAddingTitle) == nullptr; }, "the adding to end", 180s));
    user.settle();
    if (user.look().window(QStringLiteral("Import Summary")) != nullptr)
        user.press(QStringLiteral("Escape"));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    // No photo was lost: each is where it was, whole, or in the kept volume, whole.
    EXPECT_GE(expectEveryPhotoKept(photos, { kept() }).inVolumes, static_cast<size_t>(movedBefore));
    const VolumeContents keptVolume = readVolume(kept());
    ASSERT_TRUE(keptVolume.opened);
    EXPECT_NE(keptVolume.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    for (const char* hidden : { ".trip.vol.keep", ".trip (kept).vol.keep" })
        EXPECT_FALSE(fs::exists(folder / hidden)) << hidden;
}

TEST_F(VolumeReplacedUser, AVolumeWrittenOverInPlaceIsToldAsReplacedAndNothingIsWritten)
{
    for (int i = 0; i < 3; ++i)
        writeGreyBmp(camera / ("photo " + std::to_string(i) + ".bmp"), 200, 100, static_cast<uint32_t>(i));

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    // cp other.vol trip.vol: the same file, other contents.
    copyOver(other, volume);
    const std::vector<uint8_t> written = bytesOfFile(volume);

    ASSERT_TRUE(startImportingFolder(user, camera, QStringLiteral("Keep original")));
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was written over by another program"), 60s);
    ASSERT_TRUE(asked);
    user.keepScreen("written over");
    EXPECT_TRUE(titleSaysReadOnly(user));
    const QString shown = everyText(user.look());
    for (const QString& wrong : { QStringLiteral("the disk reported an error"),
             QStringLiteral("Operation not supported"), QStringLiteral("damaged") })
        EXPECT_FALSE(shown.contains(wrong)) << wrong.toStdString() << " in " << shown.toStdString();
    ASSERT_NE(buttonOf(*asked, QStringLiteral("Close Volume")), nullptr) << asked->text.toStdString();
    // Its bytes are the other program's: nothing of the volume as it was can be saved elsewhere.
    EXPECT_EQ(buttonOf(*asked, QStringLiteral("Save to New Volume ...")), nullptr);
    user.click(*buttonOf(*asked, QStringLiteral("Close Volume")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(kAddingTitle) == nullptr; }, "the adding to end", 60s));
    user.settle();
    if (user.look().window(QStringLiteral("Import Summary")) != nullptr)
        user.press(QStringLiteral("Escape"));
    // The file now at the name is what is open, and it can be written.
    EXPECT_FALSE(titleSaysReadOnly(user));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    EXPECT_EQ(bytesOfFile(volume), written) << "the program wrote into the other program's file";
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
    EXPECT_EQ(readVolume(volume).files.size(), 2u);
}

// Exit after another program moved its file over the volume's, with nothing changed since: the
// question says the volume was replaced and that nothing waits to be saved, and exiting is its
// default. The file the volume was saved in is gone from the disk then (the move took its name):
// a copy of the volume as last saved is still kept when the user asks.
TEST_F(VolumeReplacedUser, ExitAfterAReplacementWithNothingUnsavedSaysSoAndKeepsACopyWhenAsked)
{

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    user.settle();
    // Nothing is changed; another program moves its file over the volume's.
    fs::rename(other, volume);
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was replaced by another file"), 20s);
    ASSERT_TRUE(asked);
    user.keepScreen("replaced, nothing unsaved");
    const std::string told = asked->text.toStdString();
    EXPECT_NE(told.find("Nothing waits to be saved"), std::string::npos) << told;
    EXPECT_NE(told.find("That file is no longer on the disk"), std::string::npos) << told;
    for (const char* wrong :
        { "kept in memory", "will be lost", "changes made since the volume's last save" })
        EXPECT_EQ(told.find(wrong), std::string::npos) << wrong << " in " << told;
    EXPECT_EQ(buttonOf(*asked, QStringLiteral("Exit Without Saving")), nullptr) << told;
    const Element* exit = buttonOf(*asked, QStringLiteral("Exit"));
    ASSERT_NE(exit, nullptr) << told;
    EXPECT_TRUE(exit->isDefault);
    const Element* keep = buttonOf(*asked, QStringLiteral("Save to New Volume ..."));
    ASSERT_NE(keep, nullptr) << told;
    EXPECT_FALSE(keep->isDefault);
    user.click(*keep);
    const fs::path saved = folder / "trip kept.vol";
    saveAs(user, saved);
    EXPECT_EQ(user.waitForExit(30s), 0);

    const VolumeContents kept = readVolume(saved);
    ASSERT_TRUE(kept.opened);
    EXPECT_EQ(kept.files.size(), 3u);
    EXPECT_NE(kept.category("Holidays"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
}

// The same with the volume's file moved away first (it is still on the disk, under another name):
// the question says that nothing of the session is lost and offers nothing to save; Exit ends
// the program and leaves both files as they are.
TEST_F(VolumeReplacedUser, ExitAfterTheVolumeWasMovedAwayWithNothingUnsavedOffersOnlyToExit)
{
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    user.settle();
    const fs::path away = folder / "trip old.vol";
    const std::vector<uint8_t> before = bytesOfFile(volume);
    fs::rename(volume, away);
    fs::rename(other, volume);
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was replaced by another file"), 20s);
    ASSERT_TRUE(asked);
    const std::string told = asked->text.toStdString();
    EXPECT_NE(told.find("Nothing waits to be saved"), std::string::npos) << told;
    EXPECT_NE(told.find("nothing of this session is lost"), std::string::npos) << told;
    EXPECT_EQ(told.find("kept in memory"), std::string::npos) << told;
    ASSERT_EQ(asked->buttons.size(), 1u) << told;
    ASSERT_NE(buttonOf(*asked, QStringLiteral("Exit")), nullptr) << told;
    user.click(*buttonOf(*asked, QStringLiteral("Exit")));
    EXPECT_EQ(user.waitForExit(30s), 0);
    EXPECT_EQ(bytesOfFile(away), before);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
}

// Sets a file's modification time, as touch does; the access time is left as it is.
void setModified(const fs::path& path, std::chrono::seconds fromNow)
{
    const auto when = std::chrono::system_clock::now().time_since_epoch() + fromNow;
    const timespec times[2] = { { 0, UTIME_OMIT },
        { static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(when).count()), 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Another program sets only the open volume's time (touch), then a backup tool copies the same
// bytes over it with an older time (cp -p): the volume is still its file. Nothing is told, the
// edits made after each are saved in it, and Exit asks nothing.
TEST_F(VolumeReplacedUser, AVolumeWhoseTimeAloneWasSetAnewKeepsEveryEdit)
{
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    user.settle();

    setModified(volume, 90s);
    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Made after a touch")));
    user.settle();
    const fs::path journal = VolumeJournal::pathFor(volume.string());
    ASSERT_TRUE(user.waitUntil([&](const Screen&) { return !fs::exists(journal); }, "the save to end", 20s));
    const fs::path backup = user.home() / "backup.vol";
    fs::copy_file(volume, backup);
    copyOver(backup, volume);
    setModified(volume, -3600s);
    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Made after a backup copy")));
    user.settle();

    const QString shown = everyText(user.look());
    for (const QString& wrong : { QStringLiteral("was replaced"), QStringLiteral("written over"),
             QStringLiteral("could not be saved") })
        EXPECT_FALSE(shown.contains(wrong)) << wrong.toStdString() << " in " << shown.toStdString();
    EXPECT_FALSE(titleSaysReadOnly(user));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents kept = readVolume(volume);
    ASSERT_TRUE(kept.opened);
    EXPECT_EQ(kept.files.size(), 3u);
    EXPECT_NE(kept.category("Made after a touch"), nullptr);
    EXPECT_NE(kept.category("Made after a backup copy"), nullptr);
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(VolumeReplacedUser, OpeningAnotherVolumeAfterAReplacementKeepsTheMovedPhotosAndSaysWhereFirst)
{
    const fs::path third = folder / "third.vol";
    makeVolume(third, 1, "third");
    const std::vector<fs::path> photos = startAndMoveThreePhotosIn();
    ASSERT_FALSE(photos.empty());
    fs::rename(other, volume);

    // Another volume is chosen: before the replaced one goes, it is kept, and the user is told where.
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kOpenVolume) }));
    saveAs(user, third);
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was saved at once beside it as"), 30s);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->text.contains(QString::fromStdString(kept().string()))) << asked->text.toStdString();
    EXPECT_TRUE(asked->text.contains(QStringLiteral("the 3 files moved into it")))
        << asked->text.toStdString();
    ASSERT_NE(buttonOf(*asked, QStringLiteral("OK")), nullptr) << asked->text.toStdString();
    user.click(*buttonOf(*asked, QStringLiteral("OK")));
    // Then the chosen volume opens.
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("third.vol"), 60s));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents keptVolume = readVolume(kept());
    ASSERT_TRUE(keptVolume.opened);
    for (const fs::path& photo : photos)
        EXPECT_NE(keptVolume.file(photo.stem().string()), nullptr) << photo;
    EXPECT_NE(keptVolume.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
}

// An import by move, the volume replaced mid-way, and the desktop session ends at once (the X
// server goes): nobody can be asked, so the volume (with the photos moved in) is kept beside its
// name, and the next start, on the next desktop session, says where.
TEST_F(VolumeReplacedUser, AVolumeReplacedWhenNoOneCanBeAskedIsKeptBesideItsNameAndTheNextStartSaysWhere)
{
    constexpr int kPhotos = 80;
    const Photos photos = makePhotos(kPhotos);
    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_GE(replaceOnceMoved(kPhotos, kPhotos / 3), kPhotos / 3);
    user.endDisplay();
    ASSERT_TRUE(user.waitForExit(60s)) << "the program did not end";

    ASSERT_TRUE(user.startDisplayAgain());
    ASSERT_TRUE(user.start());
    const std::optional<QString> told
        = user.answer(QStringLiteral("before that was settled"), QStringLiteral("OK"), 60s);
    ASSERT_TRUE(told);
    user.keepScreen("told at the next start");
    const std::vector<fs::path> keptVolumes = keptVolumesNamedIn(volume, *told);
    ASSERT_FALSE(keptVolumes.empty()) << told->toStdString();
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    EXPECT_GE(expectEveryPhotoKept(photos, keptVolumes).inVolumes, static_cast<size_t>(kPhotos / 3));
    const VolumeContents keptVolume = readVolume(keptVolumes.front());
    ASSERT_TRUE(keptVolume.opened);
    EXPECT_NE(keptVolume.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_FALSE(fs::exists(folder / ".trip.vol.keep")) << "told, so nothing hidden is left";
}

// Kills (SIGKILL) at random instants after another program moved its file over the volume in the
// middle of an import by move: before the program finds it, while the volume is kept, while the
// question is up. The next start says where the volume went, and every photo is in its folder or
// in a volume it names, byte for byte. One trial here; QUARN_REPLACED_KILL_TRIALS runs more (and
// QUARN_REPLACED_KILL_SEED repeats a run), each trial's instant and outcome in the test's log;
// QUARN_REPLACED_KILL_SIGNAL=TERM or HUP ends the program as the desktop session does instead (it
// ends as Exit does, which may ask: killed when it has not ended 10 s later), and =DISPLAY takes
// the X server away under it (killed when it has not ended 60 s later; the next start is on a new
// X server); QUARN_REPLACED_KILL_PHOTOS imports that many photos in place of 60.
TEST_F(
    VolumeReplacedUser, AKillAtAnyInstantAfterTheVolumeWasReplacedMidImportLosesNoPhotoAndTheRestartSaysWhere)
{
    const char* trialsText = std::getenv("QUARN_REPLACED_KILL_TRIALS");
    const int trials = trialsText != nullptr && std::atoi(trialsText) > 0 ? std::atoi(trialsText) : 1;
    const char* seedText = std::getenv("QUARN_REPLACED_KILL_SEED");
    const uint32_t seed = seedText != nullptr ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                                              : static_cast<uint32_t>(std::random_device {}());
    std::mt19937 random(seed);
    const std::string signalName
        = std::getenv("QUARN_REPLACED_KILL_SIGNAL") ? std::getenv("QUARN_REPLACED_KILL_SIGNAL") : "";
    const bool displayGone = signalName == "DISPLAY";
    const int signal = signalName == "TERM" ? SIGTERM : signalName == "HUP" ? SIGHUP : SIGKILL;
    const char* photosText = std::getenv("QUARN_REPLACED_KILL_PHOTOS");
    const int photoCount = photosText != nullptr && std::atoi(photosText) >= 10 ? std::atoi(photosText) : 60;
    std::ofstream log(user.outputFolder() / "trials.log", std::ios::app);
    int lost = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // A third of the kills come at once or within a few ms (before the program finds the
        // replacement, or while it keeps the volume), a third within 400 ms, the rest later.
        const int moveFirst = 5 + static_cast<int>(random() % static_cast<uint32_t>(photoCount * 7 / 12));
        const int spans[] = { 30, 400, 3000 };
        const int killAfterMs = static_cast<int>(random() % static_cast<uint32_t>(spans[trial % 3]));
        SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(seed)
            + ": replaced after " + std::to_string(moveFirst) + " photos, killed "
            + std::to_string(killAfterMs) + " ms later");
        if (trial > 0) {
            std::error_code ec;
            fs::remove_all(folder, ec);
            makeVolume(volume, 3);
            makeVolume(other, 2, "harbour");
            otherBytes = bytesOfFile(other);
        }
        const Photos photos = makePhotos(photoCount);
        ASSERT_TRUE(user.start({ volume.string() }));
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
        const int moved = replaceOnceMoved(photoCount, moveFirst);
        ASSERT_GE(moved, moveFirst);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        // Looking takes a moment: only before the later kills.
        const bool looked = killAfterMs >= spans[1];
        const bool asked
            = looked && everyText(user.look()).contains(QStringLiteral("was saved at once beside it as"));
        bool endedBySignal = false;
        if (displayGone) {
            user.endDisplay();
            endedBySignal = user.waitForExit(60s).has_value();
        } else if (signal != SIGKILL) {
            user.sendSignal(signal);
            endedBySignal = user.waitForExit(10s).has_value();
        }
        user.kill();
        if (displayGone) {
            ASSERT_TRUE(user.startDisplayAgain());
        }

        // The next start: the last volume, as the user starts the program again.
        ASSERT_TRUE(user.start());
        const std::optional<QString> told
            = user.answer(QStringLiteral("before that was settled"), QStringLiteral("OK"), 60s);
        ASSERT_TRUE(told);
        const std::vector<fs::path> keptVolumes = keptVolumesNamedIn(volume, *told);
        EXPECT_FALSE(keptVolumes.empty()) << told->toStdString();
        // A copy to a kept volume that the kill cut short is not left beside it.
        for (int n = 1; n <= 3; ++n)
            EXPECT_FALSE(fs::exists(kept(n).string() + ".part")) << kept(n);
        user.settle();
        EXPECT_EQ(exitFromTheFileMenu(user), 0);
        const Found found = expectEveryPhotoKept(photos, keptVolumes);
        const size_t inVolumes = found.inVolumes;
        const bool whole = found.lost == 0;
        lost += whole ? 0 : 1;
        EXPECT_EQ(bytesOfFile(volume), otherBytes);
        log << "seed " << seed << " trial " << trial << ": replaced after " << moved << " moved in, "
            << (displayGone                ? "X server gone"
                       : signal == SIGKILL ? "killed"
                                           : "SIG" + signalName)
            << " " << killAfterMs << " ms later"
            << (signal == SIGKILL && !displayGone ? ""
                       : endedBySignal            ? " (ended by it)"
                                                  : " (not ended: killed)")
            << (asked           ? " (question up)"
                       : looked ? " (no question yet)"
                                : "")
            << "; told " << keptVolumes.size() << " kept volume(s)";
        for (const fs::path& v : keptVolumes)
            log << " \"" << v.filename().string() << "\"";
        log << "; " << inVolumes << " photos in them, " << (photoCount - static_cast<int>(inVolumes))
            << " in their folder; " << (whole ? "nothing lost" : "LOST") << "\n";
        log.flush();
        if (::testing::Test::HasFatalFailure())
            break;
    }
    log << "seed " << seed << ": " << trials << " trials, " << lost << " with a photo lost\n";
    EXPECT_EQ(lost, 0);
}

// The volume is replaced on a full disk: the kept volume cannot be written. The user is told so
// at once, in the question, with the photos moved in before, which are safe in the replaced file;
// the import going on deletes no original. Closed without a new volume, the replaced file (as last
// saved, with the photos) is kept beside the old name, which is told; every photo is whole.
TEST_F(VolumeReplacedUser, AKeepThatFindsTheDiskFullIsToldAtOnceAndNoFurtherOriginalIsDeleted)
{
    FillableDisk disk(user, user.home() / "Small disk");
    const fs::path small = user.home() / "Small disk";
    const fs::path trip = small / "trip.vol";
    const fs::path theirs = small / "other.vol";
    makeVolume(trip, 3);
    makeVolume(theirs, 2, "harbour");
    const std::vector<uint8_t> theirBytes = bytesOfFile(theirs);
    const Photos first = makePhotos(20, 150, 100);
    const fs::path later = user.home() / "camera 2";
    const Photos second = makePhotos(10, 100, 80, later);

    ASSERT_TRUE(user.start({ trip.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(importFolder(user, camera, QStringLiteral("Delete original")));
    ASSERT_EQ(filesIn(camera), 0);

    // Room is left for the second import's photos, not for a copy of the volume.
    disk.fill(512 * 1024);
    fs::rename(theirs, trip);
    ASSERT_TRUE(startImportingFolder(user, later, QStringLiteral("Delete original")));
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("could not be kept beside it"), 60s);
    ASSERT_TRUE(asked);
    user.keepScreen("no room to keep");
    const std::string told = asked->text.toStdString();
    for (const std::string& part :
        { std::string("the disk is full"), std::string("no other original is deleted"),
            std::string("The 20 files moved into it are safe") })
        EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    ASSERT_NE(buttonOf(*asked, QStringLiteral("Save to New Volume ...")), nullptr) << told;
    ASSERT_NE(buttonOf(*asked, QStringLiteral("Close Volume")), nullptr) << told;
    user.click(*buttonOf(*asked, QStringLiteral("Close Volume")));
    // The photos are not lost, so nothing more is asked; where they are is told.
    const fs::path keptHere = small / "trip (kept).vol";
    const std::optional<QString> where
        = user.answer(QStringLiteral("is kept beside it as"), QStringLiteral("OK"), 60s);
    ASSERT_TRUE(where);
    EXPECT_TRUE(where->contains(QString::fromStdString(keptHere.string()))) << where->toStdString();
    user.settle();
    if (user.look().window(QStringLiteral("Import Summary")) != nullptr)
        user.press(QStringLiteral("Escape"));
    disk.free();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    // No original of the second import went; the first import's photos are in the kept file.
    for (const fs::path& photo : second.paths)
        EXPECT_EQ(digestOfFile(photo), second.digests.at(photo.stem().string())) << photo;
    EXPECT_EQ(expectEveryPhotoKept(first, { keptHere }).inVolumes, 20u);
    EXPECT_EQ(bytesOfFile(trip), theirBytes);
}

} // namespace
} // namespace quarn::user
