// The stored form of the chained tables (categories, category aliases, file records): each case
// builds a table with a fixed script of records, writes it into a volume and compares a
// checksum of every stored block of its chain (body and links, exactly as on disk) with the
// value recorded when the form was settled. These blocks are the stored form kept by every
// version of the program: volumes written by one version are opened by every other, so a
// change here is a change of the file format, never a refactoring.
#include "core/crypto/blowfish.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using H = VolumeHeader;

// What a case leaves in the file: each block of the table's chain, in chain order.
struct StoredBlocks {
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> bytes;

    void add(VolumeFile& file, uint32_t offset, uint32_t length)
    {
        offsets.push_back(offset);
        const size_t at = bytes.size();
        bytes.resize(at + length);
        EXPECT_EQ(file.readAt(offset, bytes.data() + at, length), length) << "block at " << offset;
    }
    // FNV-1a over the bytes and the offsets of the blocks.
    uint64_t checksum() const
    {
        uint64_t h = 14695981039346656037ull;
        auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (uint8_t b : bytes)
            mix(b);
        for (uint32_t o : offsets)
            for (int i = 0; i < 4; ++i)
                mix(static_cast<uint8_t>(o >> (8 * i)));
        return h;
    }
};

template <class Chain> StoredBlocks chainBlocks(VolumeFile& file, const Chain& chain)
{
    StoredBlocks s;
    for (int i = 0; i < chain.count(); ++i)
        s.add(file, chain.at(i).offset, chain.at(i).bodyBytes() + 8);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Categories

// Names whose lower-cased character sums agree fall into one bucket of the name index.
void fillCategories(CategoryTable& t)
{
    int created = 0;
    const int photos = t.findOrAdd("Photos", -1, created);
    const int music = t.findOrAdd("Music", -1, created);
    t.findOrAdd("ab", -1, created);
    t.findOrAdd("BA", -1, created);
    t.findOrAdd("ab", photos, created);
    const int trips = t.findOrAdd("Trips", photos, created);
    t.findOrAdd("Beach", trips, created);
    t.findOrAdd("Alps", trips, created);
    for (int i = 0; i < 300; ++i)
        t.findOrAdd(("Name" + std::to_string(i)).c_str(), i % 3 == 0 ? music : -1, created);
    // Freed slots are taken again by later adds.
    t.erase(trips);
    t.erase(photos + 300);
    t.findOrAdd("Again", -1, created);
    t.findOrAdd("Again2", music, created);
    t.get(music)->flags |= CategoryRecord::kExpandedFlag;
    t.markDirtyById(music);
}

StoredBlocks categoriesWritten(const char* name, const Blowfish* cipher, const Blowfish* rekeyTo)
{
    auto v = OpenVolume::create(name);
    CategoryTable t(*v->file, v->header, nullptr);
    EXPECT_TRUE(t.load(v->header.firstBlock(H::kCategorySlot)));
    // A new volume's block is plain; a keyed table is enciphered before it is filled.
    if (cipher) {
        EXPECT_TRUE(t.rekey(cipher));
    }
    fillCategories(t);
    EXPECT_TRUE(t.writeAll());
    if (rekeyTo) {
        EXPECT_TRUE(t.rekey(rekeyTo));
    }
    return chainBlocks(*v->file, t.chain());
}

StoredBlocks categoriesMended()
{
    auto v = OpenVolume::create("categories_mended.vol");
    CategoryTable t(*v->file, v->header, nullptr);
    EXPECT_TRUE(t.load(v->header.firstBlock(H::kCategorySlot)));
    int created = 0;
    for (int i = 0; i < 600; ++i)
        t.findOrAdd(("C" + std::to_string(i)).c_str(), -1, created);
    EXPECT_TRUE(t.writeAll());
    // The second block's forward link points past the end of the file.
    const ChainBlock& second = t.chain().at(1);
    const uint32_t bad = static_cast<uint32_t>(v->file->size()) + 4096;
    CipherScope plain(*v->file, nullptr);
    v->file->Seek(second.offset + second.bodyBytes() + 4);
    EXPECT_EQ(v->file->writeWords(&bad, 1), 4u);
    CategoryTable again(*v->file, v->header, nullptr);
    EXPECT_FALSE(again.load(v->header.firstBlock(H::kCategorySlot)));
    again.mend();
    again.findOrAdd("AfterMend", -1, created);
    EXPECT_TRUE(again.writeAll());
    return chainBlocks(*v->file, again.chain());
}

// ---------------------------------------------------------------------------------------------
// Category aliases

void fillAliases(CategoryAliasTable& t)
{
    t.add(CategoryAlias("*.jpg", 3));
    t.add(CategoryAlias("*.JPG", 4));
    t.add(CategoryAlias("ab*", 7));
    t.add(CategoryAlias("ba*", 7));
    for (int i = 0; i < 280; ++i)
        t.add(CategoryAlias(("alias" + std::to_string(i) + "*").c_str(), i % 5));
    // Deletes free slots across both blocks; later adds take them again.
    t.deleteCategory(2);
    t.add(CategoryAlias("again*", 9));
    CategoryAlias referenced("ref*", 11);
    referenced.reference = 77;
    t.add(referenced);
}

StoredBlocks aliasesWritten(const char* name, const Blowfish* cipher, const Blowfish* rekeyTo)
{
    auto v = OpenVolume::create(name);
    CategoryAliasTable t(*v->file, v->header, nullptr);
    EXPECT_TRUE(t.load(v->header.firstBlock(H::kAliasSlot)));
    if (cipher) {
        EXPECT_TRUE(t.rekey(cipher));
    }
    fillAliases(t);
    EXPECT_TRUE(t.flush());
    if (rekeyTo) {
        EXPECT_TRUE(t.rekey(rekeyTo));
    }
    return chainBlocks(*v->file, t.chain());
}

StoredBlocks aliasesMended()
{
    auto v = OpenVolume::create("aliases_mended.vol");
    CategoryAliasTable t(*v->file, v->header, nullptr);
    EXPECT_TRUE(t.load(v->header.firstBlock(H::kAliasSlot)));
    for (int i = 0; i < 600; ++i)
        t.add(CategoryAlias(("a" + std::to_string(i)).c_str(), i));
    EXPECT_TRUE(t.flush());
    // The third block's back link names another block.
    const ChainBlock& third = t.chain().at(2);
    const uint32_t bad = third.offset;
    CipherScope plain(*v->file, nullptr);
    v->file->Seek(third.offset + third.bodyBytes());
    EXPECT_EQ(v->file->writeWords(&bad, 1), 4u);
    CategoryAliasTable again(*v->file, v->header, nullptr);
    EXPECT_FALSE(again.load(v->header.firstBlock(H::kAliasSlot)));
    again.mend();
    again.add(CategoryAlias("after*", 1));
    EXPECT_TRUE(again.flush());
    return chainBlocks(*v->file, again.chain());
}

// ---------------------------------------------------------------------------------------------
// File records

StoredBlocks fileBlocks(VolumeStore& store, FileTable& t)
{
    StoredBlocks s;
    for (int i = 0; i < t.pageCount(); ++i)
        s.add(store.file(), t.pageAt(i).offset, RecordPage::kBodyBytes + 8);
    return s;
}

void fillFiles(FileTable& t, int count)
{
    std::vector<FileRecord*> added;
    for (int i = 0; i < count; ++i) {
        // "/p/ab" and "/p/ba" share a bucket of the path index.
        const std::string path = i == 0 ? "/p/ab"
            : i == 1                    ? "/p/ba"
                                        : "/pics/img" + std::to_string(i) + ".jpg";
        FileRecord* r = t.addPath(path);
        ASSERT_NE(r, nullptr) << path;
        r->setImported(1000000 + static_cast<uint32_t>(i));
        r->setCreated(2000000 + static_cast<uint32_t>(i));
        r->setModified(3000000 + static_cast<uint32_t>(i));
        added.push_back(r);
    }
    // Removed records free their slots; later adds take them again.
    for (int i = 3; i < count; i += 7)
        EXPECT_TRUE(t.removeRecord(added[static_cast<size_t>(i)]));
    for (int i = 0; i < 5; ++i) {
        FileRecord* r = t.addPath("/again/" + std::to_string(i));
        ASSERT_NE(r, nullptr);
        r->setImported(4000000);
        r->setCreated(4000001);
        r->setModified(4000002);
    }
}

StoredBlocks filesWritten(const char* name, const Blowfish* rekeyTo)
{
    const std::string path = freshPath(name);
    VolumeStore store(path);
    RecursiveLockGuard hold(store.lock());
    EXPECT_TRUE(store.loaded());
    FileTable& t = *store.fileTable();
    fillFiles(t, 250);
    EXPECT_TRUE(t.flush());
    if (rekeyTo) {
        EXPECT_TRUE(t.rekey(rekeyTo));
        StoredBlocks s = fileBlocks(store, t);
        EXPECT_TRUE(t.rekey(nullptr)) << "the store closes with its own cipher";
        return s;
    }
    return fileBlocks(store, t);
}

StoredBlocks filesMended()
{
    const std::string path = freshPath("files_mended.vol");
    VolumeStore store(path);
    RecursiveLockGuard hold(store.lock());
    EXPECT_TRUE(store.loaded());
    FileTable& t = *store.fileTable();
    fillFiles(t, 320);
    EXPECT_TRUE(t.flush());
    const uint32_t first = t.pageAt(0).offset;
    // The third page's forward link points into the header.
    const uint32_t bad = 100;
    {
        FileLockScope scope(store, nullptr);
        store.file().Seek(t.pageAt(2).offset + RecordPage::kBodyBytes + 4);
        EXPECT_EQ(store.file().writeWords(&bad, 1), 4u);
    }
    FileTable again(store, first, nullptr);
    EXPECT_TRUE(again.damaged());
    // As the store's repair does: mend in memory, then let writes through again.
    again.mend();
    store.file().holdWrites(false);
    EXPECT_NE(again.addPath("/after/mend"), nullptr);
    EXPECT_TRUE(again.flush());
    StoredBlocks s = fileBlocks(store, again);
    // The store's own table still holds the pages as they were; it writes them back so that
    // the store closes over a sound chain.
    for (int i = 0; i < t.pageCount(); ++i)
        t.pageAt(i).changed = true;
    EXPECT_TRUE(t.flush());
    return s;
}

// ---------------------------------------------------------------------------------------------

struct Case {
    const char* name;
    std::function<StoredBlocks()> build;
    size_t blocks;
    uint64_t checksum;
};

TEST(StoredTableBytes, EveryTableWritesTheFormItAlwaysWrote)
{
    const Blowfish first = keyed("first key");
    const Blowfish second = keyed("second key");
    const Case cases[] = {
        { "categories", [] { return categoriesWritten("categories.vol", nullptr, nullptr); }, 2,
            0x01c3aeb6101d99c6ull },
        { "categories enciphered", [&] { return categoriesWritten("categories_keyed.vol", &first, nullptr); },
            2, 0x5cafa9ec02028541ull },
        { "categories rekeyed", [&] { return categoriesWritten("categories_rekeyed.vol", &first, &second); },
            2, 0xd37ef1270b7106eaull },
        { "categories mended", [] { return categoriesMended(); }, 3, 0x660ae00122757495ull },
        { "aliases", [] { return aliasesWritten("aliases.vol", nullptr, nullptr); }, 2,
            0x54d62f887b9cdec5ull },
        { "aliases enciphered", [&] { return aliasesWritten("aliases_keyed.vol", &first, nullptr); }, 2,
            0xe69ef13488b4f609ull },
        { "aliases rekeyed", [&] { return aliasesWritten("aliases_rekeyed.vol", &first, &second); }, 2,
            0x24ebbc1e0f507c5full },
        { "aliases mended", [] { return aliasesMended(); }, 3, 0x50037014bd91aedaull },
        { "file records", [] { return filesWritten("files.vol", nullptr); }, 3, 0x94cd0b69b13dd19bull },
        { "file records rekeyed", [&] { return filesWritten("files_rekeyed.vol", &second); }, 3,
            0xc3897db9a023c333ull },
        { "file records mended", [] { return filesMended(); }, 3, 0x1603dbd911369991ull },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredBlocks stored = c.build();
        EXPECT_EQ(stored.offsets.size(), c.blocks);
        EXPECT_EQ(stored.checksum(), c.checksum) << c.name << ": 0x" << std::hex << stored.checksum()
                                                 << std::dec << " over " << stored.bytes.size() << " bytes";
    }
}

} // namespace
} // namespace quarn
