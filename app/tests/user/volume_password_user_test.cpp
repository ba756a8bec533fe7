// The volume password and the linked photos it protects, as a careful user checks them on disk:
// what a securing pass cut short leaves beside the photos, photos with accented names, encryption
// ticked again after the password was removed and set anew, the windows after a cancelled removal
// and the password prompt while it makes the user wait.
#include "app/tests/user/security_user_steps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarn::user {
namespace {

const QString kEncryptionBox = QStringLiteral("Enable Encryption of Files managed by this Volume");
const QString kManglingBox = QStringLiteral("Enable Name Mangling of Files managed by this Volume");

// Waits until the box of the Security window is ticked (1) or not (0).
bool boxShows(UserSession& user, const QString& box, int checked)
{
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* window = windowTitled(s, kSecurityTitle);
                const Element* b = window != nullptr ? s.button(box, window) : nullptr;
                return b != nullptr && b->checked == checked;
            },
            box.toStdString() + (checked == 1 ? " ticked" : " not ticked"))
        .has_value();
}

// Photos copied from the samples into the folder and linked into the default volume under one
// category named after the folder.
struct LinkedPhotos {
    std::vector<fs::path> paths;
    std::vector<std::string> bytes;
};
LinkedPhotos linkPhotos(UserSession& user, const fs::path& folder, const std::vector<std::string>& names)
{
    LinkedPhotos photos;
    for (const std::string& name : names) {
        photos.paths.push_back(folder / name);
        copySample("jpeg_baseline.jpg", photos.paths.back());
        photos.bytes.push_back(bytesOf(photos.paths.back()));
    }
    EXPECT_TRUE(makeLinkedVolume(user.defaultVolume(), folder.filename().string(), photos.paths));
    return photos;
}

// The same, and the program started on the volume.
LinkedPhotos startWithLinkedPhotos(
    UserSession& user, const fs::path& folder, const std::vector<std::string>& names)
{
    LinkedPhotos photos = linkPhotos(user, folder, names);
    EXPECT_TRUE(user.start());
    EXPECT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    return photos;
}

// Every file of the folder is enciphered (no JPEG start) and its name packed, one for each photo.
void expectSecured(const fs::path& folder, const std::vector<std::string>& names, size_t plainSize)
{
    const std::vector<std::string> now = namesIn(folder);
    EXPECT_EQ(now.size(), names.size());
    for (const std::string& name : now) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".sx!") == 0);
        for (const std::string& original : names) {
            EXPECT_EQ(name.find(original.substr(0, original.find('.'))), std::string::npos);
        }
        const std::string bytes = bytesOf(folder / name);
        EXPECT_FALSE(startsAsJpeg(bytes));
        EXPECT_EQ(bytes.size(), plainSize + 8);
    }
}

// Security, "Set / Change Password ..." with the password; the boxes as they come up after it.
bool setPasswordInSecurity(UserSession& user, const QString& password)
{
    return openSecurity(user) && clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ..."))
        && enterNewPassword(user, password);
}

// A password set with encryption and name packing as they come up (ticked), and OK: the photos
// are secured.
bool secureWithPassword(UserSession& user, const QString& password)
{
    return setPasswordInSecurity(user, password) && boxShows(user, kEncryptionBox, 1)
        && boxShows(user, kManglingBox, 1) && clickIn(user, kSecurityTitle, QStringLiteral("OK"))
        && waitForWindowGone(user, kSecurityTitle, 120s);
}

// Ticks (on) or unticks the box of the Security window, as it is not yet.
bool setBox(UserSession& user, const QString& box, bool on)
{
    const std::optional<Element> shown
        = user.waitFor([&](const Element& e) { return e.text == box && e.enabled && !e.visible.isEmpty(); },
            box.toStdString());
    if (!shown)
        return false;
    if ((shown->checked == 1) != on && !clickIn(user, kSecurityTitle, box))
        return false;
    return boxShows(user, box, on ? 1 : 0);
}

TEST(VolumePasswordUser, UnfinishedCopiesThatACutShortPassLeftBesideThePhotosAreClearedByTheNextPass)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Private";
    const std::vector<std::string> names = { "beach.jpg", "harbour.jpg" };
    const std::vector<std::string> bytes = linkPhotos(user, folder, names).bytes;

    // What a pass killed mid-write leaves: the start of a photo in plain bytes under the
    // program's temp name, beside it. Next to it, names like it
    // that are not the program's: a link to a file elsewhere, a longer name.
    const fs::path leftover = folder / ".quarn-secure-Kx3q9Z";
    {
        std::ofstream out(leftover, std::ios::binary);
        out << bytes[0].substr(0, bytes[0].size() / 2);
    }
    fs::permissions(leftover, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const fs::path diary = user.home() / "diary.txt";
    {
        std::ofstream out(diary);
        out << "dear diary";
    }
    fs::create_symlink(diary, folder / ".quarn-secure-Link01");
    const fs::path notOurs = folder / ".quarn-secure-Notes12";
    {
        std::ofstream out(notOurs);
        out << "notes";
    }

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(secureWithPassword(user, QStringLiteral("Amber lantern 6")));
    ASSERT_TRUE(exitProgram(user));

    // The copy is gone; the link, the file it leads to and the longer name are as they were; the
    // photos are secured.
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
    EXPECT_TRUE(fs::is_symlink(folder / ".quarn-secure-Link01"));
    EXPECT_EQ(bytesOf(diary), "dear diary");
    EXPECT_EQ(bytesOf(notOurs), "notes");
    fs::remove(folder / ".quarn-secure-Link01");
    fs::remove(notOurs);
    expectSecured(folder, names, bytes[0].size());
}

TEST(VolumePasswordUser, UnfinishedCopiesBesideTheLinkedPhotosAreClearedWhenTheVolumeOpens)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Harbour";
    const std::vector<std::string> names = { "quay.jpg", "boats.jpg" };
    const std::vector<std::string> bytes = linkPhotos(user, folder, names).bytes;
    // What a pass killed mid-write left, with no pass started since.
    const fs::path leftover = folder / ".quarn-secure-Pq7Rs2";
    {
        std::ofstream out(leftover, std::ios::binary);
        out << bytes[1].substr(0, bytes[1].size() / 2);
    }
    fs::permissions(leftover, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // Gone once the volume is open, without any securing; the photos are as they were.
    EXPECT_TRUE(user.waitUntil([&](const Screen&) { return !fs::exists(fs::symlink_status(leftover)); },
                        "the unfinished copy cleared")
                    .has_value());
    ASSERT_TRUE(exitProgram(user));
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover)));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(bytesOf(folder / names[i]), bytes[i]) << names[i];
    EXPECT_EQ(namesIn(folder).size(), names.size());
}

TEST(VolumePasswordUser, PhotosWithAccentedNamesArePackedAndComeBackUnderTheirExactNames)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Vacances";
    const std::vector<std::string> names
        = { "caf\xc3\xa9.jpg", "\xc3\x89t\xc3\xa9 \xc3\xa0 N\xc3\xaemes.jpg", "plage.jpg" };
    const LinkedPhotos photos = startWithLinkedPhotos(user, folder, names);
    const QString password = QStringLiteral("Amber lantern 6");
    ASSERT_TRUE(setPasswordInSecurity(user, password));
    ASSERT_TRUE(boxShows(user, kEncryptionBox, 1));
    ASSERT_TRUE(boxShows(user, kManglingBox, 1));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    // Nothing to tell: every photo was secured whole.
    bool told = false;
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            told = windowTitled(s, QStringLiteral("Operation failed")) != nullptr;
            return told || windowTitled(s, kSecurityTitle) == nullptr;
        },
        "the Security window to close", 90s));
    ASSERT_FALSE(told) << "a file could not be secured";
    ASSERT_TRUE(exitProgram(user));
    expectSecured(folder, names, photos.bytes[0].size());

    // Deleting the password gives each photo its exact name and bytes back.
    ASSERT_TRUE(startWithPassword(user, password));
    ASSERT_TRUE(deletePasswordInSecurity(user, password));
    ASSERT_TRUE(exitProgram(user));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(namesIn(folder), sorted);
    for (size_t i = 0; i < photos.paths.size(); ++i) {
        EXPECT_EQ(bytesOf(photos.paths[i]), photos.bytes[i]) << photos.paths[i];
    }
}

TEST(VolumePasswordUser, EncryptionTickedAfterThePasswordWasRemovedAndSetAgainSecuresThePhotos)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures" / "Private";
    const std::vector<std::string> names = { "beach.jpg", "garden.jpg", "harbour.jpg" };
    const std::vector<std::string> bytes = startWithLinkedPhotos(user, folder, names).bytes;

    // Set, secured, removed, restored.
    const QString first = QStringLiteral("Amber lantern 6");
    ASSERT_TRUE(secureWithPassword(user, first));
    ASSERT_TRUE(deletePasswordInSecurity(user, first));
    EXPECT_EQ(namesIn(folder), names);

    // Set again: encryption comes up as it did the first time, ticked. Unticked by the user, the
    // photos stay as they are.
    const QString second = QStringLiteral("Copper kettle 9");
    ASSERT_TRUE(setPasswordInSecurity(user, second));
    EXPECT_TRUE(boxShows(user, kEncryptionBox, 1));
    ASSERT_TRUE(setBox(user, kEncryptionBox, false));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 90s));
    EXPECT_EQ(namesIn(folder), names);

    // Ticked in a later showing of the window, the password kept: OK secures the photos.
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(boxShows(user, kEncryptionBox, 0));
    ASSERT_TRUE(setBox(user, kEncryptionBox, true));
    ASSERT_TRUE(setBox(user, kManglingBox, true));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 90s));
    ASSERT_TRUE(exitProgram(user));
    expectSecured(folder, names, bytes[0].size());
    const VolumeContents volume = readVolume(user.defaultVolume(), second.toLatin1().constData());
    ASSERT_TRUE(volume.opened);
    for (const VolumeContents::File& file : volume.files) {
        EXPECT_EQ(fs::path(file.path).parent_path(), folder);
        EXPECT_TRUE(fs::exists(file.path)) << file.path;
    }
}

TEST(VolumePasswordUser, AfterARemovalCancelledMidWayTheSecurityWindowAndTheAdvancedSheetShowTheVolumeAsItIs)
{
    UserSession user;
    user.markSetUp();
    // Enough photos for the removal to be under way when Cancel is pressed.
    const fs::path folder = user.home() / "Pictures" / "Private";
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i)
        names.push_back("photo" + std::to_string(1000 + i) + ".jpg");
    (void)startWithLinkedPhotos(user, folder, names);
    const QString password = QStringLiteral("Amber lantern 6");
    ASSERT_TRUE(secureWithPassword(user, password));

    // Delete Password, OK, and Cancel while the files are being unsecured.
    ASSERT_TRUE(askPasswordDeletion(user, password));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(clickIn(user, QStringLiteral("Securing Progress"), QStringLiteral("Cancel")));
    ASSERT_TRUE(user.answer(QStringLiteral("cancel this operation"), QStringLiteral("Yes")));
    const std::optional<QString> told
        = user.answer(QStringLiteral("password was kept"), QStringLiteral("OK"), 60s);
    EXPECT_TRUE(told);

    // The password is still there, and so is encryption: the window says so...
    EXPECT_TRUE(boxShows(user, kEncryptionBox, 1));
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, kSecurityTitle);
            const Element* b
                = window != nullptr ? s.button(QStringLiteral("Delete Password"), window) : nullptr;
            return b != nullptr && b->enabled;
        },
        "Delete Password enabled"));
    // ...and so does the Advanced sheet.
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Advanced ...")));
    ASSERT_TRUE(waitForWindowTitled(user, kSheetTitle));
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* window = windowTitled(s, kSheetTitle);
            const Element* linked = window != nullptr
                ? s.button(QStringLiteral("Secure Linked Files (see `Linked Files' properties)"), window)
                : nullptr;
            const Element* notSet = window != nullptr ? s.find([&](const Element& e) {
                return e.window == window->id && e.text == QLatin1String("not set") && !e.visible.isEmpty();
            })
                                                      : nullptr;
            return linked != nullptr && linked->checked == 1 && notSet == nullptr;
        },
        "the sheet showing the password set and linked files secured"));
    ASSERT_TRUE(clickIn(user, kSheetTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitForWindowGone(user, kSheetTitle));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Cancel")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle));
    ASSERT_TRUE(exitProgram(user));
    EXPECT_TRUE(volumeTakes(user.defaultVolume(), password.toLatin1().constData()));
}

} // namespace
} // namespace quarn::user
