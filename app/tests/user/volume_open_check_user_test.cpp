// A volume whose tables were emptied or bent from outside: photos kept in it, filed in no category,
// and the user's own categories, then either its first category block zeroed (as a disk that lost the block
// leaves it) or the free list of the photos' size class bent into its file records. The start says the volume
// is damaged, in words, before anything is written. Opened for reading only, the import is not offered and
// the file stays as it is; repaired, the import that follows writes where nothing is kept: the two photos
// stored before and the six new ones all read whole, byte for byte.
#include "app/tests/user/import_user_steps.h"
#include "app/tests/user/volume_user_steps.h"

#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "core/store/data_blocks.h"
#include "core/store/file_table.h"
#include "core/store/volume_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace quarn::user {
namespace {

using Bytes = std::vector<uint8_t>;

// Every file of the volume read through its stream, as the program reads it.
std::vector<Bytes> filesOf(const fs::path& path)
{
    std::vector<Bytes> files;
    Volume volume(path.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.loaded())
        return files;
    // The volume is read as the program reads it: its records with the volume lock held.
    RecursiveLockGuard hold(storeOf(volume).lock());
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        FileItemStream stream(&item);
        Bytes bytes;
        uint8_t piece[8192];
        for (int64_t n = stream.open() ? stream.read(piece, sizeof piece) : 0; n > 0;
             n = stream.read(piece, sizeof piece))
            bytes.insert(bytes.end(), piece, piece + n);
        files.push_back(std::move(bytes));
        return true;
    });
    (void)volume.close();
    return files;
}

uint32_t wordIn(const Bytes& bytes, uint32_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8
        | static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

void writeWhole(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(VolumeOpenCheckUser, AVolumeWhoseTablesWereEmptiedOrBentIsToldAtTheStartAndNeverWrittenIntoThere)
{
    struct Case {
        const char* file;
        const char* damage;
        QString toldWords; // in the question at the start
        bool categoriesKept; // the user's categories after the repair
    };
    const Case cases[] = {
        { "zeroed.vol", "a zeroed first category block", QStringLiteral("categor"), false },
        { "bent.vol", "a free list bent into the file records", QStringLiteral("free list"), true },
    };
    UserSession user;
    user.markSetUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const fs::path volume = user.home() / "Pictures" / c.file;
        // Two photos kept in the volume, filed in no category; the user's categories beside them.
        const fs::path sources = user.home() / "Pictures" / (std::string(c.file) + " photos");
        fs::create_directories(sources);
        std::vector<Bytes> photos;
        {
            Volume v(volume.string());
            ASSERT_TRUE(v.loaded());
            for (const char* name : { "Holidays", "Family", "Work" })
                ASSERT_GE(v.addCategory(name, v.idArrayAt(CategoryKind::kUser)), 0);
            for (int i = 0; i < 2; ++i) {
                const fs::path photo = sources / ("beach " + std::to_string(i) + ".bmp");
                writeBmp(photo, 48, 36, static_cast<uint32_t>(i));
                photos.push_back(bytesOfFile(photo));
                FileItem item;
                ASSERT_EQ(v.addFileByPath(item, photo.c_str()), 1) << v.lastAddError();
            }
            ASSERT_TRUE(v.close());
        }
        // The damage, made from outside.
        Bytes bytes = bytesOfFile(volume);
        if (c.categoriesKept) {
            const int sizeClass = chooseClass(static_cast<int64_t>(photos[0].size()));
            const uint32_t records = wordIn(bytes, VolumeHeader::kFileRecordSlot);
            for (uint32_t b = 0; b < 4; ++b)
                bytes.at(412 + 4 * static_cast<uint32_t>(sizeClass - 1) + b)
                    = static_cast<uint8_t>(records >> (8 * b));
        } else {
            const uint32_t block = wordIn(bytes, VolumeHeader::kCategorySlot);
            std::fill(bytes.begin() + block, bytes.begin() + block + 16424, 0);
        }
        writeWhole(volume, bytes);
        const fs::path newPhotos = user.home() / "Pictures" / (std::string(c.file) + " new photos");
        for (int i = 0; i < 6; ++i) {
            const fs::path photo = newPhotos / ("harbour " + std::to_string(i) + ".bmp");
            fs::create_directories(newPhotos);
            writeBmp(photo, 48, 36, static_cast<uint32_t>(100 + i));
            photos.push_back(bytesOfFile(photo));
        }

        // Told at the start; for reading only, nothing can be imported and nothing is written.
        ASSERT_TRUE(user.start({ volume.string() }));
        const std::optional<QString> told
            = user.answer(QStringLiteral("is damaged"), QStringLiteral("Open Read-Only"));
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->contains(c.toldWords)) << told->toStdString();
        ASSERT_TRUE(user.waitForWindow(QString::fromLatin1(c.file)));
        EXPECT_TRUE(titleSaysReadOnly(user));
        const std::optional<Element> import = user.menuEntryAsShown(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kImportFiles) });
        ASSERT_TRUE(import);
        EXPECT_FALSE(import->enabled);
        EXPECT_EQ(exitFromTheFileMenu(user), 0);
        EXPECT_EQ(bytesOfFile(volume), bytes) << "the damaged volume was written";

        // Repaired, the import writes only where nothing is kept.
        ASSERT_TRUE(user.start({ volume.string() }));
        ASSERT_TRUE(user.answer(QStringLiteral("is damaged"), QStringLiteral("Repair")));
        ASSERT_TRUE(user.answer(QStringLiteral("was repaired"), QStringLiteral("OK")));
        ASSERT_TRUE(user.waitForWindow(QString::fromLatin1(c.file)));
        ASSERT_TRUE(importFolder(user, newPhotos, QStringLiteral("Keep original")));
        EXPECT_EQ(exitFromTheFileMenu(user), 0);

        {
            VolumeStore store(volume.string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
            ASSERT_TRUE(store.loaded());
            EXPECT_FALSE(store.damaged()) << store.damage();
        }
        const std::vector<Bytes> kept = filesOf(volume);
        for (size_t i = 0; i < photos.size(); ++i)
            EXPECT_EQ(std::count(kept.begin(), kept.end(), photos[i]), 1)
                << "photo " << i << " is not kept whole";
        EXPECT_EQ(kept.size(), photos.size());
        const VolumeContents contents = readVolume(volume);
        for (const char* name : { "Holidays", "Family", "Work" })
            EXPECT_EQ(contents.category(name) != nullptr, c.categoriesKept) << name;
    }
}

} // namespace
} // namespace quarn::user
