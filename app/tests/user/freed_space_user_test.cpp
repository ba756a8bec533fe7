// Deleting photos kept inside the volume gives their room back: the photos imported next take the
// blocks the deleted ones held, so the volume's file does not grow for them, and every photo
// imported reads back whole. Proven from outside once the program has ended: the size of the
// volume's file and each stored photo read back by the engine.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"

#include "catalogue/file_item_stream.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

constexpr int kPhotos = 8;
// About 360 KB a photo: far more than what the records and thumbnails of a file take.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

std::string photoName(const char* stem, int i)
{
    return std::string(stem) + "0" + std::to_string(i + 1);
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

TEST(FreedSpaceUser, PhotosDeletedFromTheVolumeGiveTheirRoomToTheNextImport)
{
    UserSession user;
    user.markSetUp();
    std::vector<fs::path> fresh;
    for (int i = 0; i < kPhotos; ++i) {
        const fs::path old = user.home() / "Pictures" / "Harbour" / (photoName("Harbour", i) + ".bmp");
        writeBmp(old, kWidth, kHeight, static_cast<uint32_t>(i + 1));
        const fs::path file = user.home() / "Pictures" / "Fresh" / (photoName("Fresh", i) + ".bmp");
        writeBmp(file, kWidth, kHeight, static_cast<uint32_t>(i + 100));
        fresh.push_back(file);
    }
    {
        Volume volume(user.defaultVolume().string());
        const int subject = volume.idArrayAt(CategoryKind::kUser);
        ASSERT_TRUE(volume.loaded());
        ASSERT_GE(subject, 0);
        volume.clearSelectedCategories();
        volume.selectCategory(volume.addCategory("Harbour", subject));
        for (int i = 0; i < kPhotos; ++i) {
            const fs::path file = user.home() / "Pictures" / "Harbour" / (photoName("Harbour", i) + ".bmp");
            FileItem added;
            ASSERT_EQ(volume.addFileByPath(added, file.c_str()), 1) << volume.lastAddError();
        }
        volume.clearSelectedCategories();
        ASSERT_TRUE(volume.close());
    }
    const uintmax_t sizeBefore = fs::file_size(user.defaultVolume());
    uintmax_t photoBytes = 0;
    std::vector<std::string> bytes;
    for (const fs::path& file : fresh) {
        bytes.push_back(bytesOf(file));
        photoBytes += bytes.back().size();
    }
    user.handOver();

    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Harbour")));
    ASSERT_TRUE(waitForTotal(user, kPhotos));
    // One photo clicked, then Edit, Select All and Edit, Delete.
    std::optional<Element> first;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* a = listedFile(s, QString::fromStdString(photoName("Harbour", 0))))
                first = *a;
            return first.has_value();
        },
        "the first photo listed");
    ASSERT_TRUE(first);
    user.click(*first);
    user.settle();
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Edit"), QStringLiteral("#") + QString::number(res::kEditSelectAll) }));
    user.settle();
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Edit"), QStringLiteral("Delete") }));
    const std::optional<QString> asked
        = user.answer(QStringLiteral("Are you sure you want to delete these %1 items?").arg(kPhotos),
            QStringLiteral("Yes"));
    ASSERT_TRUE(asked);
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return listedNames(s).isEmpty(); }, "the list emptied"));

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

} // namespace
} // namespace quarn::user
