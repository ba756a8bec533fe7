// Deleting photos kept inside the volume gives their room back: the photos imported next take the
// blocks the deleted ones held, so the volume's file does not grow for them, and every photo
// imported reads back whole. Proven from outside once the program has ended: the size of the
// volume's file and each stored photo read back by the engine. A kill at a random instant of the
// deleting and the import after it loses no photo that was not deleted.
//
// The number of kills is small in CI; run by hand with more:
//   QUARN_USER_FREED_KILLS=25 user_freed_space_user_test
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"

#include "catalogue/file_item_stream.h"

#include "core/store/volume_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

namespace quarn::user {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 8;
// About 360 KB a photo: far more than what the records and thumbnails of a file take.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

std::string photoName(const char* stem, int i)
{
    return std::string(stem) + "0" + std::to_string(i + 1);
}

fs::path photoPath(UserSession& user, const char* folder, int i)
{
    return user.home() / "Pictures" / folder / (photoName(folder, i) + ".bmp");
}

// Everything the engine reads back of a stored file.
std::string storedBytes(FileItem& item)
{
    FileItemStream stream(&item);
    std::string out;
    if (!stream.open())
        return out;
    char piece[65536];
    for (;;) {
        const int64_t n = stream.read(piece, sizeof piece);
        if (n <= 0)
            break;
        out.append(piece, static_cast<size_t>(n));
    }
    return out;
}

// Starts the program, shows the "Harbour" photos (ticking their category unless it is), chooses them all (one
// clicked, then Edit, Select All) and deletes them (Edit, Delete, Yes); true once Yes was clicked.
bool startDeletingEveryHarbourPhoto(UserSession& user)
{
    if (!user.start() || !user.waitForWindow(QStringLiteral("default.vol")) || !showVolumeTab(user))
        return false;
    // A start after one that ended with the category ticked shows it ticked already.
    const std::optional<Element> harbour = user.waitForSteady(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String("Harbour") && !e.box.isEmpty();
        },
        "the category \"Harbour\" in the tree");
    if (!harbour)
        return false;
    if (harbour->checked != Qt::Checked)
        user.click(harbour->box.center());
    if (!waitForTotal(user, kPhotos))
        return false;
    std::optional<Element> first;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* a = listedFile(s, QString::fromStdString(photoName("Harbour", 0))))
                first = *a;
            return first.has_value();
        },
        "the first photo listed");
    if (!first)
        return false;
    user.click(*first);
    user.settle();
    if (!user.chooseMenu(
            { QStringLiteral("Edit"), QStringLiteral("#") + QString::number(res::kEditSelectAll) }))
        return false;
    user.settle();
    if (!user.chooseMenu({ QStringLiteral("Edit"), QStringLiteral("Delete") }))
        return false;
    return user
        .answer(QStringLiteral("Are you sure you want to delete these %1 items?").arg(kPhotos),
            QStringLiteral("Yes"))
        .has_value();
}

// As startDeletingEveryHarbourPhoto, then waits until the list is empty.
bool deleteEveryHarbourPhoto(UserSession& user)
{
    return startDeletingEveryHarbourPhoto(user)
        && user.waitUntil([](const Screen& s) { return listedNames(s).isEmpty(); }, "the list emptied")
               .has_value();
}

// The photos of both folders written, and the volume made holding copies of the "Harbour" ones
// under a category of that name.
bool makeHarbourVolume(UserSession& user)
{
    for (int i = 0; i < kPhotos; ++i) {
        writeBmp(photoPath(user, "Harbour", i), kWidth, kHeight, static_cast<uint32_t>(i + 1));
        writeBmp(photoPath(user, "Fresh", i), kWidth, kHeight, static_cast<uint32_t>(i + 100));
    }
    Volume volume(user.defaultVolume().string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    if (!volume.loaded() || subject < 0)
        return false;
    volume.clearSelectedCategories();
    volume.selectCategory(volume.addCategory("Harbour", subject));
    for (int i = 0; i < kPhotos; ++i) {
        FileItem added;
        if (volume.addFileByPath(added, photoPath(user, "Harbour", i).c_str()) != 1) {
            ADD_FAILURE() << volume.lastAddError();
            return false;
        }
    }
    volume.clearSelectedCategories();
    return volume.close();
}

TEST(FreedSpaceUser, PhotosDeletedFromTheVolumeGiveTheirRoomToTheNextImport)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeHarbourVolume(user));
    std::vector<fs::path> fresh;
    for (int i = 0; i < kPhotos; ++i)
        fresh.push_back(photoPath(user, "Fresh", i));
    const uintmax_t sizeBefore = fs::file_size(user.defaultVolume());
    uintmax_t photoBytes = 0;
    std::vector<std::string> bytes;
    for (const fs::path& file : fresh) {
        bytes.push_back(bytesOf(file));
        photoBytes += bytes.back().size();
    }
    user.handOver();

    ASSERT_TRUE(deleteEveryHarbourPhoto(user));

    ASSERT_TRUE(importFolder(user, user.home() / "Pictures" / "Fresh", QStringLiteral("Keep original")));
    ASSERT_TRUE(exitProgram(user));

    // The new photos lie where the deleted ones lay: the file grew by no more than what their
    // records and thumbnails take, far less than their bytes.
    const uintmax_t sizeAfter = fs::file_size(user.defaultVolume());
    EXPECT_LT(sizeAfter, sizeBefore + photoBytes / 4)
        << "before " << sizeBefore << ", after " << sizeAfter << ", photos " << photoBytes;

    const VolumeContents contents = readVolume(user.defaultVolume());
    ASSERT_TRUE(contents.opened);
    EXPECT_EQ(contents.files.size(), static_cast<size_t>(kPhotos));
    Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting);
    ASSERT_TRUE(volume.loaded());
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    for (int i = 0; i < kPhotos; ++i) {
        const VolumeContents::File* stored = contents.file(photoName("Fresh", i));
        ASSERT_NE(stored, nullptr) << photoName("Fresh", i);
        EXPECT_EQ(stored->path, "");
        FileItem item = volume.fileItem(stored->id);
        EXPECT_TRUE(storedBytes(item) == bytes[static_cast<size_t>(i)])
            << photoName("Fresh", i) << " is not whole";
    }
}

int killCount()
{
    const char* text = std::getenv("QUARN_USER_FREED_KILLS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

TEST(FreedSpaceUser, AKillWhileDeletingAndImportingLosesNoOtherPhoto)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(makeHarbourVolume(user));
    std::map<std::string, std::string> photos; // by name: the bytes of every photo of both folders
    for (const char* folder : { "Harbour", "Fresh" })
        for (int i = 0; i < kPhotos; ++i)
            photos[photoName(folder, i)] = bytesOf(photoPath(user, folder, i));
    const std::string before = bytesOf(user.defaultVolume());
    user.handOver();
    const fs::path freshFolder = user.home() / "Pictures" / "Fresh";

    // Once whole: how long the deleting takes from Yes on, and the adding from Import on.
    ASSERT_TRUE(startDeletingEveryHarbourPhoto(user));
    auto began = Clock::now();
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return listedNames(s).isEmpty(); }, "the list emptied"));
    const double deleting = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_TRUE(startImportingFolder(user, freshFolder, QStringLiteral("Keep original")));
    began = Clock::now();
    ASSERT_TRUE(waitForAddingToEnd(user));
    const double adding = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_TRUE(exitProgram(user));

    // Every other kill falls in the deleting, the rest in the adding.
    std::mt19937 random(74);
    std::uniform_real_distribution<double> share(0, 1.2);
    int deleted = 0;
    for (int k = 0; k < killCount(); ++k) {
        std::ofstream(user.defaultVolume(), std::ios::binary | std::ios::trunc) << before;
        fs::remove(VolumeJournal::pathFor(user.defaultVolume().string()));
        ASSERT_TRUE(startDeletingEveryHarbourPhoto(user));
        auto from = Clock::now();
        double at = share(random) * deleting;
        const char* during = "deleting";
        if (k % 2 == 1) {
            ASSERT_TRUE(
                user.waitUntil([](const Screen& s) { return listedNames(s).isEmpty(); }, "the list emptied"));
            ASSERT_TRUE(startImportingFolder(user, freshFolder, QStringLiteral("Keep original")));
            from = Clock::now();
            at = share(random) * adding;
            during = "adding";
        }
        std::this_thread::sleep_until(from + std::chrono::duration<double>(at));
        user.kill();
        SCOPED_TRACE("killed " + std::to_string(at) + " s into the " + during);

        const VolumeContents contents = readVolume(user.defaultVolume());
        ASSERT_TRUE(contents.opened) << "the volume does not open";
        Volume volume(user.defaultVolume().string(), VolumeStore::kOpenExisting);
        ASSERT_TRUE(volume.loaded());
        EXPECT_FALSE(volume.damaged()) << volume.damage();
        int harbour = 0;
        for (const VolumeContents::File& file : contents.files) {
            const auto known = photos.find(file.name);
            ASSERT_NE(known, photos.end()) << "a file that was never added: " << file.name;
            FileItem item = volume.fileItem(file.id);
            EXPECT_TRUE(storedBytes(item) == known->second) << file.name << " is not whole";
            harbour += file.name.rfind("Harbour", 0) == 0 ? 1 : 0;
        }
        deleted += harbour == 0 ? 1 : 0;
        // What the import copies stays in its folder whatever became of the volume.
        for (int i = 0; i < kPhotos; ++i)
            EXPECT_EQ(bytesOf(photoPath(user, "Fresh", i)), photos[photoName("Fresh", i)]);
        if (::testing::Test::HasFailure())
            break;
    }
    std::printf("deleting and importing, killed %d times: every photo whole; the deleting saved whole in %d "
                "(deleting takes %.2f s, adding %.2f s)\n",
        killCount(), deleted, deleting, adding);
}

} // namespace
} // namespace quarn::user
