// The seed corpus of the volume open fuzz target (catalogue/fuzz/corpus/volume_open): small
// volumes made by the program itself: a new one, one with categories, an alias, stored and
// linked files, annotations and a thumbnail, the same protected by the pass phrase "fuzz", and
// the same with more photos kept in it, some of them removed again, so that its free lists hold
// blocks; and that one damaged twice over: a free list bent into the file records, a first
// category block of zeros.
//
// The test checks that every whole seed opens clean and holds what it was made with, and that
// every damaged one opens damaged and is written no more. To make the seeds again:
//   QUARN_WRITE_CORPUS=catalogue/fuzz/corpus/volume_open build/catalogue/catalogue_volume_open_corpus_test
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_sentences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

constexpr const char* kPassPhrase = "fuzz";

fs::path corpusFolder()
{
    return fs::path(QUARN_SOURCE_DIR) / "catalogue" / "fuzz" / "corpus" / "volume_open";
}

enum class Damage { None, FreeListIntoRecords, ZeroedCategories };

struct Seed {
    const char* name;
    bool withFiles;
    bool protectedByPassPhrase;
    bool freed = false; // photos kept in it, some removed again: its free lists hold blocks
    Damage damage = Damage::None;
    const char* damageWords = ""; // what the open says of it
};

const Seed kSeeds[] = {
    { "new.vol", false, false },
    { "files.vol", true, false },
    { "protected.vol", true, true },
    { "freed.vol", true, false, true },
    { "bent-free-list.vol", true, false, true, Damage::FreeListIntoRecords, "free list of size class 2" },
    { "zeroed-categories.vol", true, false, true, Damage::ZeroedCategories, "categor" },
};

// Photos of two sizes (kept in one block of size class 2, in five of class 1), each with a
// thumbnail.
constexpr int kFreedPhotos = 6;
constexpr int kRemovedPhotos = 3;

uint32_t wordIn(const Bytes& bytes, uint32_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | static_cast<uint32_t>(bytes.at(at + 1)) << 8
        | static_cast<uint32_t>(bytes.at(at + 2)) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

void damageSeed(const Seed& seed, const std::string& path)
{
    Bytes bytes = readFile(path);
    if (seed.damage == Damage::FreeListIntoRecords) {
        const uint32_t into = wordIn(bytes, VolumeHeader::kFileRecordSlot) + 2000;
        for (uint32_t b = 0; b < 4; ++b)
            bytes.at(412 + 4 + b) = static_cast<uint8_t>(into >> (8 * b));
    } else {
        const uint32_t block = wordIn(bytes, VolumeHeader::kCategorySlot);
        std::fill(bytes.begin() + block, bytes.begin() + block + 16424, 0);
    }
    writeFile(path, bytes);
}

void makeSeed(const Seed& seed, const std::string& path, const std::string& sources)
{
    fs::remove(path);
    Volume volume(path);
    ASSERT_TRUE(volume.loaded());
    if (seed.withFiles) {
        const int holiday = volume.addCategory("Holiday", -1);
        const int beach = volume.addCategory("Beach", holiday);
        ASSERT_GE(beach, 0);
        ASSERT_GE(storeOf(volume).files().addAlias(CategoryAlias("beach_", beach)), 0);
        storeOf(volume).files().rebuildPatternSet();
        volume.selectCategory(holiday);
        const struct {
            const char* name;
            Bytes bytes;
        } stored[] = {
            { "beach_1.jpg", withHeader(kJpegHeader, 1500, 1) },
            { "map.png", withHeader(kPngHeader, 900, 2) },
            { "notes.txt", textBytes(300, 3) },
        };
        for (const auto& s : stored) {
            const std::string file = sources + "/" + s.name;
            writeFile(file, s.bytes);
            FileItem item;
            ASSERT_TRUE(volume.addFileByPath(item, file.c_str()));
            ASSERT_TRUE(item.properties().setAnnotation(
                (std::string("Title of ") + s.name + "\x01" + "About it").c_str()));
        }
        for (const char* name : { "linked.gif", "song.wav" }) {
            const std::string file = sources + "/" + name;
            writeFile(file, withHeader(name[0] == 'l' ? kGifHeader : kWavHeader, 200, 4));
            FileItem item;
            ASSERT_TRUE(volume.addLinkByPath(item, file.c_str()));
        }
        FileRecord* first = storeOf(volume).fileTable()->usedRecord(0);
        ASSERT_NE(first, nullptr);
        std::vector<uint8_t> thumb(8 * 8 * 3, 0x5A);
        const uint32_t info[2] = { 0x00080008u, static_cast<uint32_t>(thumb.size()) << 8 | 0x18 };
        ASSERT_TRUE(FileRecordThumbnail(*first).storeThumbnail(storeOf(volume), info, thumb.data()));
    }
    if (seed.freed) {
        std::vector<int> ids;
        for (int n = 0; n < kFreedPhotos; ++n) {
            const std::string file = sources + "/trip " + std::to_string(n) + ".jpg";
            writeFile(file, withHeader(kJpegHeader, n % 2 == 0 ? 1500 : 5000, 10 + n));
            FileItem item;
            ASSERT_EQ(volume.addFileByPath(item, file.c_str()), 1);
            FileRecord* record = item.record();
            ASSERT_NE(record, nullptr);
            const std::vector<uint8_t> thumb(1500, static_cast<uint8_t>(n));
            const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumb.size()) << 8 };
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(storeOf(volume), info, thumb.data()));
            ids.push_back(record->id());
        }
        for (int n = 0; n < kRemovedPhotos; ++n)
            ASSERT_TRUE(storeOf(volume).files().removeFile(ids.at(static_cast<size_t>(n))));
    }
    if (seed.protectedByPassPhrase) {
        ASSERT_TRUE(volume.password().SetPassword(kPassPhrase, 0, nullptr));
    }
    ASSERT_TRUE(volume.close());
    if (seed.damage != Damage::None)
        damageSeed(seed, path);
}

TEST(VolumeOpenCorpus, EverySeedOpensCleanWithWhatItWasMadeWith)
{
    const std::string sources = freshFolder("corpus-sources");
    if (const char* target = std::getenv("QUARN_WRITE_CORPUS")) {
        fs::create_directories(target);
        for (const Seed& seed : kSeeds)
            makeSeed(seed, (fs::path(target) / seed.name).string(), sources);
    }
    for (const Seed& seed : kSeeds) {
        SCOPED_TRACE(seed.name);
        const fs::path committed = corpusFolder() / seed.name;
        ASSERT_TRUE(fs::exists(committed));
        // Opened from a copy: the store writes what its category manager sets up.
        const std::string copy = freshVolumePath(seed.name);
        fs::copy_file(committed, copy);
        if (seed.damage != Damage::None) {
            // Told at the open, and written no more: an add is refused, the file stays as it is.
            {
                Volume volume(copy, VolumeStore::kOpenExisting);
                ASSERT_TRUE(volume.loaded()) << volume.sentences().openProblem();
                EXPECT_TRUE(volume.damaged());
                EXPECT_NE(volume.damage().find(seed.damageWords), std::string::npos) << volume.damage();
                const std::string file = sources + "/after the damage.jpg";
                writeFile(file, withHeader(kJpegHeader, 1500, 99));
                FileItem item;
                EXPECT_NE(volume.addFileByPath(item, file.c_str()), 1);
                (void)volume.close();
            }
            EXPECT_EQ(readFile(copy), readFile(committed.string()));
            continue;
        }
        Volume volume(copy, VolumeStore::kOpenExisting);
        ASSERT_TRUE(volume.isOpen()) << volume.sentences().openProblem();
        EXPECT_EQ(volume.password().HasPassword(), seed.protectedByPassPhrase);
        if (seed.protectedByPassPhrase) {
            ASSERT_TRUE(volume.password().CheckPassword(kPassPhrase));
        }
        ASSERT_TRUE(volume.loaded());
        EXPECT_FALSE(volume.damaged()) << volume.damage();
        EXPECT_EQ(volume.findFileIndex(),
            (seed.withFiles ? 5 : 0) + (seed.freed ? kFreedPhotos - kRemovedPhotos : 0));
        if (!seed.withFiles)
            continue;
        {
            RecursiveLockGuard hold(storeOf(volume).lock());
            const int holiday = categoryTableOf(volume)->findExact("Holiday", -1);
            EXPECT_GE(categoryTableOf(volume)->findExact("Beach", holiday), 0);
        }
        FileItem beach = volume.fileItem(0);
        EXPECT_EQ(readThroughStream(beach), withHeader(kJpegHeader, 1500, 1));
        EXPECT_EQ(beach.properties().annotationTitle(), "Title of beach_1.jpg");
    }
}

} // namespace
} // namespace quarn
