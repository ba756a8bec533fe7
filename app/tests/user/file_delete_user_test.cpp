// Deleting files from the volume's file list as a user does: the Delete key of the list asks as
// Edit, Delete does, and the question says what becomes of each file on disk: a linked file's
// original stays where it is, a copy kept inside the volume goes with its entry. Proven from
// outside: the files on disk and the volume read by the engine once the program has ended.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

// Under "Harbour": two files linked where they lie and two copied into the volume.
struct Harbour {
    fs::path linkedA, linkedB, copiedA, copiedB;
};

bool makeHarbour(UserSession& user, Harbour& h)
{
    const fs::path folder = user.home() / "Pictures" / "Harbour";
    h.linkedA = folder / "IMG_0201.bmp";
    h.copiedA = folder / "IMG_0202.bmp";
    h.linkedB = folder / "IMG_0203.bmp";
    h.copiedB = folder / "IMG_0204.bmp";
    uint32_t seed = 1;
    for (const fs::path& file : { h.linkedA, h.copiedA, h.linkedB, h.copiedB })
        writeBmp(file, 48, 32, seed++);
    Volume volume(user.defaultVolume().string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0)
        return false;
    volume.clearSelectedCategories();
    volume.selectCategory(volume.addCategory("Harbour", subject));
    for (const fs::path& file : { h.linkedA, h.copiedA, h.linkedB, h.copiedB }) {
        FileItem added;
        const bool linked = file == h.linkedA || file == h.linkedB;
        const int ok
            = linked ? volume.addLinkByPath(added, file.c_str()) : volume.addFileByPath(added, file.c_str());
        if (ok != 1) {
            ADD_FAILURE() << file << " could not be added: " << volume.lastAddError();
            return false;
        }
    }
    volume.clearSelectedCategories();
    return volume.flush(-1);
}

// Clicks the listed file (once it is listed), holding the modifiers when given.
bool clickListed(UserSession& user, const QString& name, const QString& modifiers = {})
{
    std::optional<Element> file;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* listed = listedFile(s, name))
                file = *listed;
            return file.has_value();
        },
        "the file \"" + name.toStdString() + "\" listed");
    if (!file)
        return false;
    if (modifiers.isEmpty())
        user.click(*file);
    else
        user.clickHolding(modifiers, file->centre());
    user.settle();
    return true;
}

bool waitForListed(UserSession& user, const QStringList& names)
{
    return user
        .waitUntil([&](const Screen& s) { return listedNames(s) == names; },
            "the list to show " + names.join(QStringLiteral(", ")).toStdString())
        .has_value();
}

TEST(FileDeleteUser, TheDeleteKeyAsksWhatBecomesOfTheFilesOnDiskAndDeletesFromTheVolume)
{
    UserSession user;
    user.markSetUp();
    Harbour h;
    ASSERT_TRUE(makeHarbour(user, h));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    ASSERT_TRUE(waitForTotal(user, 4));

    // A linked file: only its entry goes; its original stays on disk, and the question says so.
    ASSERT_TRUE(clickListed(user, QStringLiteral("IMG_0201")));
    user.press(QStringLiteral("Delete"));
    std::optional<QString> asked
        = user.answer(QStringLiteral("Are you sure you want to delete 'IMG_0201'?"), QStringLiteral("Yes"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("the file on disk stays"))) << asked->toStdString();
    EXPECT_TRUE(asked->contains(QString::fromStdString(h.linkedA.string()))) << asked->toStdString();
    ASSERT_TRUE(waitForListed(
        user, { QStringLiteral("IMG_0202"), QStringLiteral("IMG_0203"), QStringLiteral("IMG_0204") }));
    EXPECT_TRUE(fs::exists(h.linkedA));

    // A copy kept inside the volume goes with its entry; nothing on disk is touched.
    ASSERT_TRUE(clickListed(user, QStringLiteral("IMG_0202")));
    user.press(QStringLiteral("Delete"));
    asked = user.answer(QStringLiteral("Are you sure you want to delete 'IMG_0202'?"), QStringLiteral("Yes"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("copy kept inside the volume"))) << asked->toStdString();
    EXPECT_TRUE(asked->contains(QStringLiteral("no file on disk is touched"))) << asked->toStdString();
    ASSERT_TRUE(waitForListed(user, { QStringLiteral("IMG_0203"), QStringLiteral("IMG_0204") }));

    // Several at once: the question counts each kind. No keeps them all.
    ASSERT_TRUE(clickListed(user, QStringLiteral("IMG_0203")));
    ASSERT_TRUE(clickListed(user, QStringLiteral("IMG_0204"), QStringLiteral("ctrl")));
    user.press(QStringLiteral("Delete"));
    asked
        = user.answer(QStringLiteral("Are you sure you want to delete these 2 items?"), QStringLiteral("No"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("1 of them links to a file on disk, which stays")))
        << asked->toStdString();
    EXPECT_TRUE(asked->contains(QStringLiteral("1 of them is kept inside the volume: its copy goes too")))
        << asked->toStdString();
    user.settle();
    EXPECT_EQ(
        listedNames(user.look()), (QStringList { QStringLiteral("IMG_0203"), QStringLiteral("IMG_0204") }));

    // Edit, Delete asks the same.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Edit"), QStringLiteral("Delete") }));
    asked = user.answer(
        QStringLiteral("Are you sure you want to delete these 2 items?"), QStringLiteral("Yes"));
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->contains(QStringLiteral("which stays"))) << asked->toStdString();
    ASSERT_TRUE(waitForListed(user, {}));
    ASSERT_TRUE(exitProgram(user));

    EXPECT_TRUE(fs::exists(h.linkedA));
    EXPECT_TRUE(fs::exists(h.linkedB));
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    EXPECT_TRUE(volume.files.empty());
}

} // namespace
} // namespace quarn::user
