// The store's record layer works on tables that belong to the holder of the volume lock and takes
// no lock of its own for that: a call made without the locks its caller must hold stops the
// program at its entry (builds with assertions on).
#include "core/crypto/blowfish.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_chain_check.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/short_list.h"
#include "core/store/thumbnail_chains.h"
#include "core/store/volume_salvage.h"
#include "core/store/volume_state.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/tests/volume_test_support.h"
#include "testing/needs_assertions.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quarn {
namespace {

using testing_support::freshPath;

// A loaded volume with one catalogued file, made and filled with the volume lock held; the
// statement that must stop the program then calls without it.
struct Volume {
    explicit Volume(const std::string& name)
        : store(std::make_unique<VolumeStore>(freshPath(name + ".vol")))
    {
        RecursiveLockGuard hold(store->lock());
        record = store->files().addPathRecord("/pictures/beach.jpg");
    }
    std::unique_ptr<VolumeStore> store;
    FileRecord* record = nullptr;
};

// Each case opens its volume inside the statement that must stop the program, so that the test's
// own process holds no volume while its copies run.
struct Case {
    const char* call;
    std::function<void()> make;
};

TEST(StoreLockRules, ACallMadeWithoutTheVolumeLockStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const Case cases[] = {
        { "a file's key",
            [] {
                Volume v("store_rules_key");
                (void)fileKey(*v.record, *v.store);
            } },
        { "a record's stored path",
            [] {
                Volume v("store_rules_path");
                (void)v.record->storedPath(*v.store);
            } },
        { "a walk of a record's links",
            [] {
                Volume v("store_rules_links");
                int index = -1;
                (void)FileRecordLinks(*v.record).findLink(*v.store, kEntryStoredData, -1, index);
            } },
        { "reading a record's thumbnail",
            [] {
                Volume v("store_rules_thumb");
                uint32_t info[2] = {};
                (void)FileRecordThumbnail(*v.record).readThumbnail(*v.store, info, nullptr, 0, nullptr);
            } },
        { "a key slot's cipher",
            [] {
                Volume v("store_rules_cipher");
                (void)v.store->ciphers().keySlot(0);
            } },
        { "a category looked up by name",
            [] {
                Volume v("store_rules_category");
                (void)v.store->categories()->find("holidays", -1);
            } },
        { "the category chain's block count",
            [] {
                Volume v("store_rules_category_chain");
                (void)v.store->categories()->blockCount();
            } },
        { "an alias looked up",
            [] {
                Volume v("store_rules_alias");
                (void)v.store->aliases()->find(CategoryAlias("beach*", 1));
            } },
        { "the alias chain's flush",
            [] {
                Volume v("store_rules_alias_chain");
                (void)v.store->aliases()->flush();
            } },
        { "a text looked up",
            [] {
                Volume v("store_rules_text");
                (void)v.store->textTable(1)->find("beach.jpg");
            } },
        { "a file entry read, even outside the table",
            [] {
                Volume v("store_rules_entry");
                (void)v.store->fileEntryTable()->entryAt(-1);
            } },
        { "the data records' flush",
            [] {
                Volume v("store_rules_data_flush");
                (void)v.store->dataTable()->flush();
            } },
        { "a file's annotation",
            [] {
                Volume v("store_rules_annotation");
                (void)v.store->attributes()->annotationLength(v.record->id());
            } },
        { "a data record attached to a cursor",
            [] {
                Volume v("store_rules_cursor");
                RecordCursor cursor;
                cursor.Init(v.store.get(), v.record);
                (void)cursor.SetIndex(-1);
            } },
        { "a file's categories checked against the category tree, even with none listed",
            [] {
                Volume v("store_rules_short_list");
                ShortList wanted;
                (void)wanted.add(1);
                (void)ShortList().matchesAll(wanted, v.store->categories());
            } },
        { "the volume file's position moved",
            [] {
                Volume v("store_rules_seek");
                (void)v.store->file().Seek(0);
            } },
        { "the volume file's cipher set for a read of stored data",
            [] {
                Volume v("store_rules_file_scope");
                FileLockScope scope(*v.store, nullptr);
            } },
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.make(), "heldByCurrentThread") << c.call;
}

// The walks over the volume file read it block by block while records may change: the caller
// holds the file lock as well as the volume lock, and one that holds only the volume lock stops
// the program too.
TEST(StoreLockRules, AFileWalkWithoutBothLocksStopsTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    using Walk = std::function<void(VolumeState&)>;
    const struct {
        const char* call;
        Walk walk;
    } walks[] = {
        { "the thumbnails' chains",
            [](VolumeState& state) {
                (void)wholeThumbnailChains(state.volumeLock, state.fileLock, state.file, {});
            } },
        { "a search for lost chains",
            [](VolumeState& state) {
                ChainFinder finder(state.volumeLock, state.fileLock, state.file);
                bool stopped = false;
                (void)finder.find(0, 0, {}, stopped);
            } },
        { "reading a found chain",
            [](VolumeState& state) {
                (void)readFoundChain(state.volumeLock, state.fileLock, state.file, FoundChain {});
            } },
        { "the data chains' check",
            [](VolumeState& state) {
                // Places of its own: the state's are the file lock's, which this call lacks.
                StructurePlaces places;
                DataChainCheck check(state.volumeLock, state.fileLock, state.file, places, {});
                (void)check.finish();
            } },
    };
    for (const auto& w : walks) {
        EXPECT_DEATH(
            {
                VolumeState state(freshPath("store_rules_walk_none.vol"));
                w.walk(state);
            },
            "heldByCurrentThread")
            << w.call << ", no lock";
        EXPECT_DEATH(
            {
                VolumeState state(freshPath("store_rules_walk_volume.vol"));
                RecursiveLockGuard hold(state.volumeLock);
                w.walk(state);
            },
            "heldByCurrentThread")
            << w.call << ", the volume lock alone";
    }
}

// With both locks held the same walks run (an empty file holds nothing to find).
TEST(StoreLockRules, AFileWalkRunsWithBothLocksHeld)
{
    VolumeState state(freshPath("store_rules_walk_both.vol"));
    RecursiveLockGuard hold(state.volumeLock);
    RecursiveLockGuard holdFile(state.fileLock);
    EXPECT_TRUE(wholeThumbnailChains(state.volumeLock, state.fileLock, state.file, {}).empty());
    ChainFinder finder(state.volumeLock, state.fileLock, state.file);
    bool stopped = false;
    EXPECT_TRUE(finder.find(0, 0, {}, stopped).empty());
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(readFoundChain(state.volumeLock, state.fileLock, state.file, FoundChain {}).empty());
    DataChainCheck check(state.volumeLock, state.fileLock, state.file, state.places, {});
    EXPECT_TRUE(check.finish());
}

} // namespace
} // namespace quarn
