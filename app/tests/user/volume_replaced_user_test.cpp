// A volume whose file another program replaces while it is open (a sync tool, or another program's
// save, moving its own file over the volume's name): the next save writes nothing, the user is
// told once that the volume was replaced by another file, and the changes kept in memory are
// saved to a new volume when the user asks, while the file now at the volume's name is left as
// the other program put it. Files an import moved in before exist only in memory then: the
// question names them and keeps them by default, and closing without them asks once more. A file
// written over in place (cp) is told as replaced too, and so is a replacement found at Exit or
// before another volume is opened; with nothing waiting to be saved the question says so. A file
// whose time alone was set anew (touch, or the same bytes copied over it) is still the volume.
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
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

    UserSession user;
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "trip.vol";
    const fs::path other = folder / "other.vol";
    const fs::path camera = folder / "camera";
    std::vector<uint8_t> otherBytes;
};

TEST_F(VolumeReplacedUser, ASaveAfterTheFileWasReplacedWritesNothingSaysSoAndTheChangesGoToANewVolume)
{

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);

    // Another program puts its own file where the volume is: mv other.vol trip.vol.
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Made after the replacement")));
    const std::optional<QString> told = user.answer(
        QStringLiteral("was replaced by another file"), QStringLiteral("Save to New Volume ..."));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(volume.string()))) << told->toStdString();
    // Nothing was written to the file now at the volume's name, nor any journal beside it.
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));

    // Saved to a new volume, which is open from then on.
    const fs::path saved = folder / "trip kept.vol";
    const std::optional<Element> name = saveNameBox(user);
    ASSERT_TRUE(name);
    user.click(*name);
    user.press(QStringLiteral("ctrl+a BackSpace"));
    user.type(QString::fromStdString(saved.string()));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip kept.vol")));
    EXPECT_FALSE(titleSaysReadOnly(user));
    user.settle();
    EXPECT_FALSE(everyText(user.look()).contains(QStringLiteral("was replaced")));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents kept = readVolume(saved);
    ASSERT_TRUE(kept.opened);
    EXPECT_EQ(kept.files.size(), 3u);
    EXPECT_NE(kept.file("beach 2"), nullptr);
    EXPECT_NE(kept.category("Made after the replacement"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
    EXPECT_EQ(readVolume(volume).files.size(), 2u);
}

TEST_F(VolumeReplacedUser, ClosingAVolumeThatWasReplacedOpensTheFileNowAtItsName)
{

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    fs::rename(other, volume);

    ASSERT_TRUE(createCategoryBelow(user, *holidays, QStringLiteral("Dropped")));
    ASSERT_TRUE(user.answer(QStringLiteral("was replaced by another file"), QStringLiteral("Close Volume")));
    // The volume now at that name is shown: its own pictures.
    ASSERT_TRUE(showVolumeTab(user));
    ASSERT_TRUE(showCategory(user, QStringLiteral("Holidays")));
    user.settle();
    EXPECT_EQ(exitFromTheFileMenu(user), 0);
    const VolumeContents now = readVolume(volume);
    EXPECT_EQ(now.files.size(), 2u);
    EXPECT_EQ(now.category("Dropped"), nullptr);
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

TEST_F(VolumeReplacedUser, AnImportByMoveNeverLosesAPhotoWhenTheVolumeIsReplacedMidWay)
{
    constexpr int kPhotos = 30;
    std::vector<fs::path> photos;
    std::vector<std::string> bytes;
    for (int i = 0; i < kPhotos; ++i) {
        photos.push_back(camera / ("photo " + std::to_string(100 + i) + ".bmp"));
        writeGreyBmp(photos.back(), 1000, 500, static_cast<uint32_t>(i));
        bytes.push_back(bytesOf(photos.back()));
    }

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip.vol")));
    ASSERT_TRUE(startImportingFolder(user, camera, QStringLiteral("Delete original")));
    // Another program puts its own file at the volume's name once a third of the photos are in.
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (filesIn(camera) > kPhotos - 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_LE(filesIn(camera), kPhotos - 10) << "the import did not move the photos in";
    fs::rename(other, volume);

    // The question names the photos that now exist only in memory, and offers to keep them.
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was replaced by another file"), 120s);
    ASSERT_TRUE(asked);
    user.keepScreen("replaced");
    std::vector<fs::path> movedIn;
    for (const fs::path& photo : photos)
        if (!fs::exists(photo))
            movedIn.push_back(photo);
    ASSERT_FALSE(movedIn.empty());
    const std::string told = asked->text.toStdString();
    EXPECT_NE(told.find(std::to_string(movedIn.size())
                  + " files moved into the volume since it was opened exist "
                    "only in memory"),
        std::string::npos)
        << told;
    size_t named = 0;
    for (const fs::path& photo : movedIn)
        named += told.find(photo.string()) != std::string::npos ? 1 : 0;
    EXPECT_EQ(named, std::min<size_t>(movedIn.size(), 10)) << told;
    const Element* keep = buttonOf(*asked, QStringLiteral("Save to New Volume ..."));
    ASSERT_NE(keep, nullptr) << told;
    EXPECT_TRUE(keep->isDefault) << "keeping them is not the default";
    const Element* close = buttonOf(*asked, QStringLiteral("Close Volume"));
    ASSERT_NE(close, nullptr) << told;

    // Closing without them asks once more, naming what would be lost; the user goes back.
    user.click(*close);
    const std::optional<QString> lost = user.answer(QStringLiteral("are lost"), QStringLiteral("No"));
    ASSERT_TRUE(lost);
    for (const fs::path& photo : movedIn)
        EXPECT_TRUE(lost->contains(QString::fromStdString(photo.string()))) << photo;

    // Back at the question; its default keeps them in a new volume.
    const std::optional<Question> again
        = questionShown(user, QStringLiteral("was replaced by another file"), 20s);
    ASSERT_TRUE(again);
    ASSERT_NE(buttonOf(*again, QStringLiteral("Save to New Volume ...")), nullptr);
    user.click(*buttonOf(*again, QStringLiteral("Save to New Volume ...")));
    const fs::path saved = folder / "trip kept.vol";
    saveAs(user, saved);
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("trip kept.vol"), 60s));
    // The rest of the import goes on into the new volume; its summary, if any, is read and closed.
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(kAddingTitle) == nullptr; }, "the adding to end", 120s));
    user.settle();
    if (user.look().window(QStringLiteral("Import Summary")) != nullptr)
        user.press(QStringLiteral("Escape"));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    // No photo was lost: each is where it was, whole, or in the new volume.
    const VolumeContents kept = readVolume(saved);
    ASSERT_TRUE(kept.opened);
    for (size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i].string());
        const VolumeContents::File* inside = kept.file(photos[i].stem().string());
        if (fs::exists(photos[i]))
            EXPECT_EQ(bytesOf(photos[i]), bytes[i]);
        else
            ASSERT_TRUE(inside != nullptr && inside->size == bytes[i].size()) << "lost";
    }
    EXPECT_NE(kept.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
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

TEST_F(VolumeReplacedUser, OpeningAnotherVolumeAfterAReplacementAsksFirstAndKeepsTheMovedPhotos)
{
    const fs::path third = folder / "third.vol";
    makeVolume(third, 1, "third");
    const std::vector<fs::path> photos = startAndMoveThreePhotosIn();
    ASSERT_FALSE(photos.empty());
    fs::rename(other, volume);

    // Another volume is chosen: before the replaced one goes, the user is asked, and keeps it.
    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kOpenVolume) }));
    saveAs(user, third);
    const std::optional<Question> asked
        = questionShown(user, QStringLiteral("was replaced by another file"), 30s);
    ASSERT_TRUE(asked);
    for (const fs::path& photo : photos)
        EXPECT_TRUE(asked->text.contains(QString::fromStdString(photo.string()))) << photo;
    const Element* keep = buttonOf(*asked, QStringLiteral("Save to New Volume ..."));
    ASSERT_NE(keep, nullptr) << asked->text.toStdString();
    user.click(*keep);
    const fs::path saved = folder / "trip kept.vol";
    saveAs(user, saved);
    // Then the chosen volume opens.
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("third.vol"), 60s));
    EXPECT_EQ(exitFromTheFileMenu(user), 0);

    const VolumeContents kept = readVolume(saved);
    ASSERT_TRUE(kept.opened);
    for (const fs::path& photo : photos)
        EXPECT_NE(kept.file(photo.stem().string()), nullptr) << photo;
    EXPECT_NE(kept.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
}

TEST_F(VolumeReplacedUser, AVolumeReplacedWhenNoOneCanBeAskedIsKeptBesideItsName)
{
    const std::vector<fs::path> photos = startAndMoveThreePhotosIn();
    ASSERT_FALSE(photos.empty());
    // Another program moves its file over the volume's, and the desktop session ends at once.
    fs::rename(other, volume);
    user.endDisplay();
    ASSERT_TRUE(user.waitForExit(40s)) << "the program did not end";

    // Nobody could be asked: the volume as the program had it is beside its old name.
    const VolumeContents kept = readVolume(folder / "trip (kept).vol");
    ASSERT_TRUE(kept.opened);
    for (const fs::path& photo : photos)
        EXPECT_NE(kept.file(photo.stem().string()), nullptr) << photo;
    EXPECT_NE(kept.file("beach 2"), nullptr);
    EXPECT_EQ(bytesOfFile(volume), otherBytes);
}

} // namespace
} // namespace quarn::user
