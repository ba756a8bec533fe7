// The volume's security as a user meets it: secure deletion of linked files set in the Advanced
// Security Options and carried out by Delete, the sheet's tabs shown whole, the present password
// asked before it is changed, the warning before linked files are enciphered where they lie, the
// start-up password set and cleared, the File Security Tool's report of what it did to each file,
// Unsecure All on files that were never secured, and volumes kept to their owner. Proven from outside: the
// files on disk (the old contents read through a descriptor opened before the deletion), the
// volume read by the engine once the program has ended, the settings file.
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/store/volume_store_password.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::user {
namespace {

TEST(SecurityUser, ALinkedFileDeletedWithRemoveLinkOnlyClearedIsOverwrittenAndGoneUnlessItCannotBeWiped)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Linked";
    const fs::path secret = folder / "secret.bmp";
    const fs::path shared = folder / "shared.bmp";
    writeBmp(secret, 120, 90, 3);
    writeBmp(shared, 120, 90, 5);
    fs::create_hard_link(shared, folder / "shared-again.bmp");
    const std::string secretBytes = bytesOf(secret);
    const std::string sharedBytes = bytesOf(shared);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Linked", { secret, shared }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // Deletion: overwrite 3 times with random fill, and not only the link.
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Advanced ...")));
    ASSERT_TRUE(waitForWindowTitled(user, kSheetTitle));
    const std::optional<Element> deletionTab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text == QLatin1String("Deletion");
        },
        "the Deletion tab");
    ASSERT_TRUE(deletionTab);
    user.click(*deletionTab);
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* tab = s.tab(QStringLiteral("Deletion"));
            return tab != nullptr && tab->current;
        },
        "the Deletion page in front"));
    user.settle();
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("Overwrite 3 times (secure delete)")));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("Random Fill")));
    const QString linkOnly = QStringLiteral("If Linked File, Remove Link Only (leave actual file unchanged)");
    ASSERT_TRUE(clickIn(user, kSheetTitle, linkOnly));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* box = s.button(linkOnly);
            return box != nullptr && box->checked == 0;
        },
        "\"Remove Link Only\" cleared"));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSheetTitle));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));

    ASSERT_TRUE(tickCategory(user, QStringLiteral("Linked")));
    ASSERT_TRUE(waitForTotal(user, 2));

    // The old contents stay reachable through a descriptor opened before the deletion.
    const int held = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(deleteListed(user, QStringLiteral("secret")));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return listedFiles(s).size() == 1 && listedFile(s, QStringLiteral("secret")) == nullptr;
        },
        "the deleted file to leave the list"));
    const std::string after = readAll(held, secretBytes.size());
    ::close(held);
    EXPECT_FALSE(fs::exists(secret));
    ASSERT_EQ(after.size(), secretBytes.size());
    EXPECT_TRUE(after != secretBytes) << "the old contents were not overwritten";
    // Random fill: the picture's header is gone too.
    EXPECT_TRUE(after.substr(0, 54) != secretBytes.substr(0, 54)) << "the header was left";
    EXPECT_NE(std::count(after.begin(), after.end(), after[0]), static_cast<long>(after.size()))
        << "random fill, not one repeated byte";

    // A file whose contents have another name cannot be wiped: it is named, and stays.
    ASSERT_TRUE(deleteListed(user, QStringLiteral("shared")));
    const std::optional<QString> told
        = user.answer(QStringLiteral("could not be deleted"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("shared.bmp"))) << told->toStdString();
    EXPECT_TRUE(told->contains(QStringLiteral("hard link"))) << told->toStdString();
    EXPECT_TRUE(
        user.waitUntil([](const Screen& s) { return listedFile(s, QStringLiteral("shared")) != nullptr; },
            "the kept file listed"));

    ASSERT_TRUE(exitProgram(user));
    EXPECT_EQ(bytesOf(shared), sharedBytes);
    EXPECT_EQ(bytesOf(folder / "shared-again.bmp"), sharedBytes);
    // Nothing of the wiped file is left in its folder, not even under a scrubbed name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "shared-again.bmp", "shared.bmp" }));
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_EQ(volume.file("secret"), nullptr);
    ASSERT_NE(volume.file("shared"), nullptr);
    EXPECT_EQ(volume.file("shared")->path, shared.string());
}

TEST(SecurityUser, EveryTabOfTheAdvancedSheetShowsWhole)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Advanced ...")));
    const std::optional<Element> sheet = waitForWindowTitled(user, kSheetTitle);
    ASSERT_TRUE(sheet);
    user.settle();
    const Screen s = user.look();
    const std::vector<const Element*> tabs
        = s.all([&](const Element& e) { return e.kind == QLatin1String("tab") && e.window == sheet->id; });
    QStringList names;
    for (const Element* tab : tabs)
        names << tab->text;
    ASSERT_EQ(names,
        (QStringList { QStringLiteral("Overall Security"), QStringLiteral("Linked Files"),
            QStringLiteral("External Files"), QStringLiteral("Deletion"),
            QStringLiteral("Access Control") }));
    for (const Element* tab : tabs) {
        SCOPED_TRACE(tab->text.toStdString());
        const Element* bar = s.byId(tab->parent);
        ASSERT_NE(bar, nullptr);
        // Inside the bar's visible part and the window, and wide enough for its text.
        EXPECT_TRUE(bar->visible.contains(tab->rect)) << "tab cut off by its bar";
        EXPECT_TRUE(sheet->rect.contains(tab->rect)) << "tab outside the window";
        if (tab->textWidth >= 0) {
            EXPECT_LE(tab->textWidth, tab->textArea) << "text shortened";
        }
    }
    // No scroll arrows on the tab bar: nothing is hidden behind them.
    const Element* arrow = s.find([&](const Element& e) {
        const Element* owner = s.byId(e.parent);
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QToolButton"))
            && !e.visible.isEmpty() && owner != nullptr && owner->is(QStringLiteral("QTabBar"))
            && e.window == sheet->id;
    });
    EXPECT_EQ(arrow, nullptr);
}

// Unsecure All on a category of plain files, in a volume without a password: nothing is to be
// undone, so nothing is told as failed, and the files stay as they are.
TEST(SecurityUser, UnsecureAllOnPlainFilesOfAVolumeWithoutAPasswordTellsNoFailure)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Plain";
    const fs::path quay = folder / "quay.bmp";
    const fs::path boats = folder / "boats.bmp";
    writeBmp(quay, 120, 90, 3);
    writeBmp(boats, 120, 90, 5);
    const std::string quayBytes = bytesOf(quay);
    const std::string boatsBytes = bytesOf(boats);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Plain", { quay, boats }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> plain = user.waitForSteady(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == QLatin1String("Plain"); },
        "the category \"Plain\" in the tree");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(user.chooseContextMenu(plain->centre(), { QStringLiteral("Unsecure All ...") }));
    const QString confirm = QStringLiteral("Disable category file security");
    ASSERT_TRUE(waitForWindowTitled(user, confirm));
    ASSERT_TRUE(clickIn(user, confirm, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, confirm));
    // No box holds the program: the category's files are listed at its tick.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Plain")));
    ASSERT_TRUE(waitForTotal(user, 2));
    EXPECT_EQ(windowTitled(user.look(), QStringLiteral("Operation failed")), nullptr);
    EXPECT_EQ(bytesOf(quay), quayBytes);
    EXPECT_EQ(bytesOf(boats), boatsBytes);
}

TEST(SecurityUser, ChangingTheVolumePasswordAsksForThePresentOneFirst)
{
    UserSession user;
    user.markSetUp();
    const QString present = QStringLiteral("Harbour lights 4");
    const QString next = QStringLiteral("Quiet meadow 9");
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Empty", {}, present.toLatin1().constData()));
    ASSERT_TRUE(user.start());
    // The volume's password is asked at the start.
    const std::optional<Element> asked = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("window") && e.text.contains(QLatin1String("Password"));
        },
        "the volume's password asked at the start");
    ASSERT_TRUE(asked);
    ASSERT_TRUE(typeInto(user, asked->text, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    // The present password first; a wrong one is refused.
    const QString checkTitle = QStringLiteral("Enter QUARN Password:");
    ASSERT_TRUE(waitForWindowTitled(user, checkTitle));
    ASSERT_EQ(windowTitled(user.look(), QStringLiteral("Enter Password:")), nullptr)
        << "a new password asked before the present one";
    ASSERT_TRUE(typeInto(user, checkTitle, QStringLiteral("harbour lights 4")));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.answer(QStringLiteral("Incorrect Password"), QStringLiteral("OK")));
    // The wrong one stays in the box: emptied before the present one is typed.
    ASSERT_TRUE(typeInto(user, checkTitle, QStringLiteral(" ")));
    user.press(QStringLiteral("ctrl+a BackSpace"));
    ASSERT_TRUE(typeInto(user, checkTitle, present));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForWindowGone(user, checkTitle));
    ASSERT_TRUE(enterNewPassword(user, next));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));
    ASSERT_TRUE(exitProgram(user));

    EXPECT_FALSE(volumeTakes(user.defaultVolume(), present.toLatin1().constData()));
    EXPECT_TRUE(volumeTakes(user.defaultVolume(), next.toLatin1().constData()));
}

TEST(SecurityUser, TheFirstLinkThatWouldEncipherFilesInPlaceSaysSoAndNoLeavesThemAsTheyAre)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Originals";
    const fs::path original = folder / "beach.bmp";
    writeBmp(original, 100, 80, 7);
    const std::string bytes = bytesOf(original);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // A password for the volume: encryption and name packing come ticked with it.
    const QString password = QStringLiteral("Seven swans 7");
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(enterNewPassword(user, password));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* box
                = s.button(QStringLiteral("Enable Encryption of Files managed by this Volume"));
            return box != nullptr && box->checked == 1;
        },
        "encryption ticked"));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));

    // Linking the folder: the program says what would happen to the originals; No keeps them.
    ASSERT_TRUE(openImportDialog(user));
    ASSERT_TRUE(chooseMethod(user, QStringLiteral("Link to original")));
    ASSERT_TRUE(typeIntoNameBox(user, QString::fromStdString(folder.string())));
    ASSERT_TRUE(user.clickButton(kImportDialogTitle, QStringLiteral("Import")));
    const std::optional<QString> told = user.answer(QStringLiteral("in place"), QStringLiteral("No"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("encipher"))) << told->toStdString();
    ASSERT_TRUE(waitForAddingToEnd(user));
    ASSERT_TRUE(exitProgram(user));

    EXPECT_EQ(bytesOf(original), bytes);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "beach.bmp" });
    const VolumeContents volume = readVolume(user.defaultVolume(), password.toLatin1().constData());
    ASSERT_TRUE(volume.opened);
    ASSERT_NE(volume.file("beach"), nullptr);
    EXPECT_EQ(volume.file("beach")->path, original.string());
}

TEST(SecurityUser, AStartUpPasswordSetInTheSecurityWindowIsAskedAtTheNextStartUntilDeleted)
{
    UserSession user;
    user.markSetUp();
    const QString password = QStringLiteral("Morning tide 3");
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change ...")));
    ASSERT_TRUE(enterNewPassword(user, password));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));
    ASSERT_TRUE(exitProgram(user));

    // Only a hash is kept.
    std::string settings;
    for (const auto& entry : fs::recursive_directory_iterator(user.configFolder()))
        if (entry.is_regular_file())
            settings += bytesOf(entry.path());
    EXPECT_NE(settings.find("$argon2id$"), std::string::npos);
    EXPECT_EQ(settings.find(password.toStdString()), std::string::npos);

    // The next start asks it; then the user deletes it (asked once more for it).
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(waitForWindowTitled(user, QStringLiteral("Password")));
    ASSERT_TRUE(typeInto(user, QStringLiteral("Password"), password));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Delete")));
    ASSERT_TRUE(user.answer(QStringLiteral("startup password"), QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowTitled(user, QStringLiteral("Password")));
    ASSERT_TRUE(typeInto(user, QStringLiteral("Password"), password));
    user.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitForWindowGone(user, QStringLiteral("Password")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));
    ASSERT_TRUE(exitProgram(user));

    // And the start after that goes straight to the main window.
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    EXPECT_EQ(windowTitled(user.look(), QStringLiteral("Password")), nullptr);
    ASSERT_TRUE(exitProgram(user));
}

// The folder list of the Files tab ("List3") and the file it shows captioned with the name.
const Element* folderListFile(const Screen& s, const QString& name)
{
    const Element* list = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QLatin1String("List3");
    });
    if (list == nullptr)
        return nullptr;
    return s.find([&](const Element& e) {
        if (e.kind != QLatin1String("item") || (e.accessible != name && e.text != name))
            return false;
        const Element* view = s.byId(e.parent);
        return view != nullptr && view->parent == list->id && !e.visible.isEmpty();
    });
}

TEST(SecurityUser, TheFileSecurityToolSaysFileByFileWhatItDidAndWhatItCouldNot)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Outside";
    const fs::path first = folder / "first.bmp";
    const fs::path second = folder / "second.bmp";
    writeBmp(first, 60, 40, 1);
    writeBmp(second, 60, 40, 2);
    const std::string firstBytes = bytesOf(first);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The volume gets a password.
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(enterNewPassword(user, QStringLiteral("Lantern bay 5")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));

    // The two files of a folder outside the volume, chosen in the Files tab.
    const std::optional<Element> filesTab = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(filesTab);
    user.click(*filesTab);
    const std::optional<Element> outside = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Outside")
                && !e.visible.isEmpty();
        },
        "the folder \"Outside\"");
    ASSERT_TRUE(outside);
    user.click(*outside);
    std::optional<Screen> listed = user.waitUntil(
        [](const Screen& s) {
            return folderListFile(s, QStringLiteral("first.bmp")) != nullptr
                && folderListFile(s, QStringLiteral("second.bmp")) != nullptr;
        },
        "the folder's two files listed");
    ASSERT_TRUE(listed);
    user.click(*folderListFile(*listed, QStringLiteral("first.bmp")));
    user.settle();
    user.clickHolding(
        QStringLiteral("ctrl"), folderListFile(user.look(), QStringLiteral("second.bmp"))->centre());
    user.settle();

    // Encipher and make read-only.
    ASSERT_TRUE(user.chooseContextMenu(folderListFile(user.look(), QStringLiteral("second.bmp"))->centre(),
        { QStringLiteral("Security Tool ...") }));
    const QString tool = QStringLiteral("File Security Tool");
    ASSERT_TRUE(waitForWindowTitled(user, tool));
    ASSERT_TRUE(clickIn(user, tool, QStringLiteral("Encrypt Contents")));
    ASSERT_TRUE(clickIn(user, tool, QStringLiteral("Read-Only Attribute")));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.widget(QStringLiteral("QLabel"), QStringLiteral("Action = encrypt file contents"))
                != nullptr
                && s.widget(QStringLiteral("QLabel"), QStringLiteral("Action = make file read-only"))
                != nullptr;
        },
        "both actions ticked"));
    ASSERT_TRUE(clickIn(user, tool, QStringLiteral("Apply")));

    // The report names each file with what was done to it; the disk shows the same.
    const std::optional<QString> told
        = user.answer(QString::fromStdString(first.string()), QStringLiteral("OK"), 60s);
    ASSERT_TRUE(told);
    for (const fs::path& file : { first, second }) {
        SCOPED_TRACE(file.string());
        const fs::path enciphered = file.string() + ".se!";
        const QString line = QString::fromStdString(file.string()) + QStringLiteral(": ");
        EXPECT_TRUE(told->contains(line + QStringLiteral("enciphered, made read-only (now ")
            + QString::fromStdString(enciphered.filename().string()) + QStringLiteral(")")))
            << told->toStdString();
        ASSERT_TRUE(fs::exists(enciphered));
        struct stat st { };
        ASSERT_EQ(::stat(enciphered.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u) << std::oct << (st.st_mode & 0777);
    }
    EXPECT_FALSE(told->contains(QStringLiteral("left as they were"))) << told->toStdString();
    EXPECT_EQ(bytesOf(first.string() + ".se!").size(), firstBytes.size() + 8);
    ASSERT_TRUE(exitProgram(user));
}

TEST(SecurityUser, APasswordSetInTheSecurityWindowSecuresTheLinkedFilesWhereTheyLieAndItsRemovalRestoresThem)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Private";
    const fs::path lockedFolder = user.home() / "Pictures" / "Attic";
    const std::vector<std::string> names = { "beach.jpg", "garden.jpg", "harbour.jpg" };
    std::vector<fs::path> photos;
    std::vector<std::string> bytes;
    for (const std::string& name : names) {
        photos.push_back(folder / name);
        copySample(name == "garden.jpg" ? "jpeg_comment.jpg" : "jpeg_baseline.jpg", photos.back());
        bytes.push_back(bytesOf(photos.back()));
        ASSERT_TRUE(startsAsJpeg(bytes.back()));
    }
    // A photo in a folder the user may not write: it cannot be secured where it lies.
    const fs::path attic = lockedFolder / "attic.jpg";
    copySample("jpeg_grey.jpg", attic);
    const std::string atticBytes = bytesOf(attic);
    std::vector<fs::path> linked = photos;
    linked.push_back(attic);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Private", linked));
    fs::permissions(lockedFolder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // A password, with encryption and name packing ticked.
    const QString password = QStringLiteral("Amber lantern 6");
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(enterNewPassword(user, password));
    for (const QString& box : { QStringLiteral("Enable Encryption of Files managed by this Volume"),
             QStringLiteral("Enable Name Mangling of Files managed by this Volume") }) {
        ASSERT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* b = s.button(box);
                return b != nullptr && b->checked == 1;
            },
            box.toStdString() + " ticked"));
    }
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));

    // The one file that could not be secured is named, with why; the others are not.
    const std::optional<QString> told
        = user.answer(QStringLiteral("could not be secured"), QStringLiteral("OK"), 60s);
    EXPECT_TRUE(told);
    if (told) {
        EXPECT_TRUE(told->contains(QString::fromStdString(attic.string()) + QStringLiteral(": ")))
            << told->toStdString();
        for (const fs::path& photo : photos) {
            EXPECT_FALSE(told->contains(QString::fromStdString(photo.string()))) << told->toStdString();
        }
    }
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));
    ASSERT_TRUE(exitProgram(user));

    // On disk: no photo is left under its own name or with a readable header; each lies packed
    // and enciphered in its folder (8 bytes of check record more).
    const std::vector<std::string> secured = namesIn(folder);
    ASSERT_EQ(secured.size(), names.size());
    std::vector<size_t> sizes;
    for (const std::string& name : secured) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".sx!") == 0);
        for (const std::string& original : names) {
            EXPECT_EQ(name.find(original.substr(0, original.find('.'))), std::string::npos);
        }
        const std::string now = bytesOf(folder / name);
        EXPECT_FALSE(startsAsJpeg(now));
        sizes.push_back(now.size());
    }
    std::vector<size_t> expected;
    for (const std::string& b : bytes)
        expected.push_back(b.size() + 8);
    std::sort(sizes.begin(), sizes.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(bytesOf(attic), atticBytes);
    // The volume, opened with the password, leads to the files where they now lie.
    {
        const VolumeContents volume = readVolume(user.defaultVolume(), password.toLatin1().constData());
        ASSERT_TRUE(volume.opened);
        ASSERT_EQ(volume.files.size(), linked.size());
        for (const VolumeContents::File& file : volume.files) {
            SCOPED_TRACE(file.name);
            if (file.path == attic.string())
                continue;
            EXPECT_EQ(fs::path(file.path).parent_path(), folder);
            EXPECT_TRUE(fs::exists(file.path));
        }
    }

    // Deleting the password gives every file back its name and its bytes.
    ASSERT_TRUE(startWithPassword(user, password));
    ASSERT_TRUE(deletePasswordInSecurity(user, password));
    ASSERT_TRUE(exitProgram(user));
    EXPECT_EQ(namesIn(folder), names);
    for (size_t i = 0; i < photos.size(); ++i) {
        EXPECT_EQ(bytesOf(photos[i]), bytes[i]) << photos[i];
    }
    EXPECT_EQ(bytesOf(attic), atticBytes);
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    for (const VolumeContents::File& file : volume.files) {
        EXPECT_TRUE(std::find(linked.begin(), linked.end(), fs::path(file.path)) != linked.end())
            << file.path;
    }
}

TEST(SecurityUser, TheDefaultVolumeIsReadableByItsOwnerOnly)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(exitProgram(user));
    struct stat st { };
    ASSERT_EQ(::stat(user.defaultVolume().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
}

} // namespace
} // namespace quarn::user
