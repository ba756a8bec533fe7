// Renaming a file of the volume list, as a user does it from the list's menu: the name the cell
// shows is what the user edits; the file on disk keeps its kind (its extension), so other programs
// and other volumes linking it still know it; the cell shows the new name at once. Proven from
// outside: the folder on disk, the list on the screen, a keyword search by the new name and the
// old, the volume read by the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/security_user_steps.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::user {
namespace {

TEST(RenameFileUser, ALinkedFileRenamedInTheVolumeListKeepsItsExtensionOnDiskAndShowsTheNewNameAtOnce)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Sky";
    copySample("jpeg_baseline.jpg", folder / "blue.jpg");
    copySample("jpeg_baseline.jpg", folder / "grey.jpg");
    const std::string bytes = bytesOf(folder / "blue.jpg");
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Sky", { folder / "blue.jpg", folder / "grey.jpg" }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Sky")));
    ASSERT_TRUE(waitForTotal(user, 2));
    // A moment at rest, as a user looks before acting: the program reads the file names ahead
    // for keyword searches meanwhile.
    std::this_thread::sleep_for(1500ms);

    // The cell says "blue"; the list's menu renames it.
    std::optional<Element> blue;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* e = listedFile(s, QStringLiteral("blue")))
                blue = *e;
            return blue.has_value();
        },
        "the file \"blue\" listed");
    ASSERT_TRUE(blue);
    user.click(*blue);
    user.settle();
    ASSERT_TRUE(user.chooseContextMenu(blue->centre(), { QStringLiteral("Rename") }));
    const std::optional<Element> dialog = user.waitForWindow(QStringLiteral("Rename File"));
    ASSERT_TRUE(dialog);
    const std::optional<Element> edit = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.window == dialog->id
                && e.is(QStringLiteral("QLineEdit"));
        },
        "the name box of \"Rename File\"");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text, QStringLiteral("blue"));
    user.click(*edit);
    user.press(QStringLiteral("ctrl+a"));
    user.type(QStringLiteral("azure"));
    user.press(QStringLiteral("Return"));

    // At once, without F5: the cell says "azure", the other file is as it was.
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return listedFile(s, QStringLiteral("azure")) != nullptr
                && listedFile(s, QStringLiteral("blue")) == nullptr
                && listedFile(s, QStringLiteral("grey")) != nullptr;
        },
        "the cell captioned \"azure\"", 5s));
    // On disk the picture is still a JPEG file by its name, with its contents.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> { "azure.jpg", "grey.jpg" }));
    EXPECT_TRUE(bytesOf(folder / "azure.jpg") == bytes) << "the picture's contents changed";

    // The keyword search goes by the new name on disk, not by the name read ahead before.
    ASSERT_TRUE(searchKeyword(user, QStringLiteral("azure.jpg")));
    const std::optional<Screen> renamed = waitForTotal(user, 1);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(listedNames(*renamed), QStringList { QStringLiteral("azure") });
    ASSERT_TRUE(searchKeyword(user, QStringLiteral("blue.jpg")));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return categoryTotal(s) == totalText(0); }, "no file found by the old name"));

    ASSERT_TRUE(exitProgram(user));
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_NE(volume.file("azure"), nullptr);
    EXPECT_EQ(volume.file("azure")->path, (folder / "azure.jpg").string());
    EXPECT_EQ(volume.file("blue"), nullptr);
    ASSERT_NE(volume.file("grey"), nullptr);
    EXPECT_EQ(volume.file("grey")->path, (folder / "grey.jpg").string());
}

TEST(RenameFileUser, ANameTypedWithAccentsCjkAndEmojiPastWhatTheCellKeepsIsCutBeforeAWholeCharacter)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Sky";
    copySample("jpeg_baseline.jpg", folder / "blue.jpg");
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Sky", { folder / "blue.jpg" }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Sky")));
    ASSERT_TRUE(waitForTotal(user, 1));
    std::optional<Element> blue;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* e = listedFile(s, QStringLiteral("blue")))
                blue = *e;
            return blue.has_value();
        },
        "the file \"blue\" listed");
    ASSERT_TRUE(blue);
    user.click(*blue);
    user.settle();
    ASSERT_TRUE(user.chooseContextMenu(blue->centre(), { QStringLiteral("Rename") }));
    const std::optional<Element> dialog = user.waitForWindow(QStringLiteral("Rename File"));
    ASSERT_TRUE(dialog);
    user.press(QStringLiteral("ctrl+a"));
    // 24 bytes of UTF-8; a file's stored name keeps 20, so the emoji that would straddle the
    // limit goes whole.
    const QString typed = QString::fromUtf8("\xC3\xBCn\xC3\xAF"
                                            "c\xC3\xB8"
                                            "d\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8E\xA8");
    const QString kept = QString::fromUtf8("\xC3\xBCn\xC3\xAF"
                                           "c\xC3\xB8"
                                           "d\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 ");
    user.type(typed);
    ASSERT_TRUE(user.waitFor(
        [&](const Element& e) {
            return e.window == dialog->id && e.is(QStringLiteral("QLineEdit")) && e.text == typed;
        },
        "the new name typed"));
    user.press(QStringLiteral("Return"));
    // On disk the whole name; in the list the name kept, never half a character.
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return fs::exists(folder / (typed.toStdString() + ".jpg"))
                && listedFile(s, QStringLiteral("blue")) == nullptr;
        },
        "the file renamed on disk", 10s));
    ASSERT_TRUE(exitProgram(user));
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_EQ(volume.files.size(), 1u);
    EXPECT_EQ(volume.files[0].name, kept.toStdString());
}

// A name pasted past what a file's name on disk takes here (128 bytes before its extension), in
// CJK signs of three bytes: the linked file takes the whole signs that fit (it took 128 bytes,
// the last sign cut in two, a name that is not UTF-8), and the volume still leads to it.
TEST(RenameFileUser, ALongNameInCjkRenamesTheFileOnDiskToWholeSignsOnly)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Sky";
    copySample("jpeg_baseline.jpg", folder / "blue.jpg");
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Sky", { folder / "blue.jpg" }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Sky")));
    ASSERT_TRUE(waitForTotal(user, 1));
    std::optional<Element> blue;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* e = listedFile(s, QStringLiteral("blue")))
                blue = *e;
            return blue.has_value();
        },
        "the file \"blue\" listed");
    ASSERT_TRUE(blue);
    user.click(*blue);
    user.settle();
    ASSERT_TRUE(user.chooseContextMenu(blue->centre(), { QStringLiteral("Rename") }));
    const std::optional<Element> dialog = user.waitForWindow(QStringLiteral("Rename File"));
    ASSERT_TRUE(dialog);
    // 50 signs: 150 bytes; 42 of them (126 bytes) fit whole.
    const QString typed(50, QChar(0x6771));
    const std::string onDisk = QString(42, QChar(0x6771)).toStdString() + ".jpg";
    user.press(QStringLiteral("ctrl+a"));
    user.type(typed);
    ASSERT_TRUE(user.waitFor(
        [&](const Element& e) {
            return e.window == dialog->id && e.is(QStringLiteral("QLineEdit")) && e.text == typed;
        },
        "the new name typed"));
    user.press(QStringLiteral("Return"));
    EXPECT_TRUE(user.waitUntil([&](const Screen&) { return fs::exists(folder / onDisk); },
        "the file renamed on disk to whole signs", 10s));
    ASSERT_TRUE(exitProgram(user));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { onDisk });
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    ASSERT_EQ(volume.files.size(), 1u);
    EXPECT_EQ(volume.files[0].path, (folder / onDisk).string());
}

} // namespace
} // namespace quarn::user
