// The file table's path and name indexes, and the annotation cache.
#include "core/store/file_attribute_table.h"
#include "core/store/file_record.h"
#include "core/store/file_table.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace quarn {
namespace {

TEST(PathIndexTest, PathsMatchCaseBlindWithEitherSeparatorNamesExactly)
{
    std::map<int, std::string> texts = { { 1, "D:/Pics/A.JPG" }, { 2, "d:/pics/b.jpg" } };
    // Gives the indexes the text of an id, or an empty string for an unknown one. It refers to
    // texts, which therefore has to outlive both indexes.
    auto keyOf = [&](int id) { return texts.count(id) ? texts[id] : std::string(); };
    PathIndex paths(PathIndex::kPaths, keyOf);
    PathIndex names(PathIndex::kNames, keyOf);
    for (const auto& [id, text] : texts) {
        paths.add(text, id);
        names.add(text, id);
    }
    // Spellings that count as equal must fall into the same bucket, or the lookup would search the
    // wrong chain.
    EXPECT_EQ(PathIndex::bucketOf("D:/Pics/A.JPG", PathIndex::kPaths),
        PathIndex::bucketOf("d:\\pics\\a.jpg", PathIndex::kPaths));
    EXPECT_EQ(paths.find("d:\\pics\\a.jpg"), 1);
    EXPECT_EQ(paths.find("D:\\PICS\\B.JPG"), 2);
    EXPECT_EQ(names.find("d:\\pics\\a.jpg"), -1);
    EXPECT_EQ(names.find("D:/Pics/A.JPG"), 1);
    EXPECT_EQ(paths.find(""), -1);
    EXPECT_EQ(paths.find("d:/pics/c.jpg"), -1);
    EXPECT_EQ(PathIndex::hashSum("", PathIndex::kPaths), 0u);
    // An empty text is not indexed, so the count stays at 2.
    paths.add("", 9);
    EXPECT_EQ(paths.count(), 2);

    // Removing unlinks the node of that id only.
    EXPECT_FALSE(paths.remove("D:/Pics/A.JPG", 2));
    EXPECT_TRUE(paths.remove("D:/Pics/A.JPG", 1));
    EXPECT_EQ(paths.find("D:/Pics/A.JPG"), -1);
    EXPECT_EQ(paths.count(), 1);
}

TEST(PathIndexTest, TheHashRotatesTenBitsAndSumsBytes)
{
    // h: 53 -> 106 -> 212 -> 424 -> 848 -> 673 (the tenth bit comes round to the first).
    // "ab": (97 | 106) + (98 | 212) = 107 + 246.
    EXPECT_EQ(PathIndex::hashSum("ab", PathIndex::kPaths), 353u);
    // "abcde": 107 + 246 + (99 | 424) + (100 | 848) + (101 | 673) = 107 + 246 + 491 + 884 + 741.
    EXPECT_EQ(PathIndex::hashSum("abcde", PathIndex::kPaths), 2469u);
    EXPECT_EQ(PathIndex::hashSum("AB", PathIndex::kPaths), PathIndex::hashSum("ab", PathIndex::kPaths));
    EXPECT_NE(PathIndex::hashSum("AB", PathIndex::kNames), PathIndex::hashSum("ab", PathIndex::kNames));
    // Names hash alike with either slash although they match exactly: an equal hash only picks the
    // bucket, and the comparison of the texts decides.
    EXPECT_EQ(PathIndex::hashSum("a/b", PathIndex::kNames), PathIndex::hashSum("a\\b", PathIndex::kNames));
}

// The tables belong to the holder of the volume lock: the test holds it, as every caller does.
struct TableFixture : test::VolumeFixture {
    void SetUp() override
    {
        // The base fixture comes first; the volume path is asked for only after it has run.
        VolumeFixture::SetUp();
        store = std::make_unique<VolumeStore>(volumePath());
        hold = std::make_unique<RecursiveLockGuard>(store->lock());
        ASSERT_TRUE(store->loaded());
        table = store->fileTable();
        attributes = store->attributes();
    }
    std::unique_ptr<VolumeStore> store;
    // Declared after store so that the lock is released before the store is destroyed.
    std::unique_ptr<RecursiveLockGuard> hold;
    // Both tables belong to the store and must not be used after it.
    FileTable* table = nullptr;
    FileAttributeTable* attributes = nullptr;
};

using FileTableTest = TableFixture;

TEST_F(FileTableTest, TheNameIndexFollowsTitlesAndPaths)
{
    FileRecord* r = store->files().addPathRecord("/pics/First.jpg");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(table->findByName("First"), r);
    // The record updates the name index itself, so the old name stops matching at once.
    r->setTitle("Renamed");
    EXPECT_EQ(table->findByName("First"), nullptr);
    EXPECT_EQ(table->findByName("Renamed"), r);
    // Without a title the name is the last component of the path.
    r->setTitle("");
    // The fallback name keeps its extension, unlike a title made from a path.
    EXPECT_EQ(table->findByName("First.jpg"), r);
    ASSERT_TRUE(r->setPath(*store, "/pics/moved/Second.png"));
    EXPECT_EQ(table->findByName("Second.png"), r);
    EXPECT_EQ(table->findByPath("/PICS/MOVED/second.png"), r);
    EXPECT_EQ(table->findByPath("/pics/First.jpg"), nullptr);
    // Rebuilding gives the same answers.
    table->rebuildIndexes();
    EXPECT_EQ(table->findByName("Second.png"), r);
    EXPECT_EQ(table->findByPath("/pics/moved/second.png"), r);
    // One entry in each index: the earlier titles and paths have left nothing behind.
    EXPECT_EQ(table->pathIndex().count(), 1);
    EXPECT_EQ(table->nameIndex().count(), 1);
}

TEST_F(FileTableTest, RecordsFillPagesOfAHundredAndIdsNameTheirSlot)
{
    for (int i = 0; i < 250; ++i) {
        FileRecord* r = store->files().addPathRecord("/many/file" + std::to_string(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id(), i);
    }
    // 250 records need three pages of 100, which gives slots 0 to 299.
    EXPECT_EQ(table->pageCount(), 3);
    EXPECT_EQ(table->fileCount(), 250);
    EXPECT_EQ(table->recordById(299)->id(), -1); // a free slot of an existing page
    EXPECT_EQ(table->usedRecord(299), nullptr);
    // Slot 300 would lie on a fourth page, so there is no record at all, unlike the free slot 299.
    EXPECT_EQ(table->recordById(300), nullptr);
    EXPECT_EQ(table->recordById(-1), nullptr);
    EXPECT_TRUE(store->files().removeFile(42));
    // The freed slot 42 is used again before the untouched slots from 250 on.
    EXPECT_EQ(store->files().addPathRecord("/many/again")->id(), 42);
}

TEST_F(FileTableTest, RemovingACategoryFromAllFilesRecategorisesThem)
{
    ShortList list;
    list.add(3);
    list.add(9);
    list.add(4);
    for (int i = 0; i < 3; ++i)
        store->files().addPathRecord("/c/" + std::to_string(i))->setCategories(*store, list);
    table->removeCategoryFromAll(9);
    table->forEachRecord([](FileRecord& r) {
        // The gap closes and the order stays: 3, 9, 4 becomes 3, 4.
        EXPECT_EQ(r.categories().count(), 2);
        EXPECT_EQ(r.categories().getAt(0), 3);
        EXPECT_EQ(r.categories().getAt(1), 4);
        return true;
    });
}

TEST_F(FileTableTest, AnnotationsAreCutAtTheSeparatorAndMeasured)
{
    FileRecord* r = store->files().addPathRecord("/notes/file.txt");
    ASSERT_NE(r, nullptr);
    const int id = r->id();
    EXPECT_EQ(attributes->annotationLength(id), 0);
    // -1 marks an id without a file, as opposed to 0 for a file without an annotation.
    EXPECT_EQ(attributes->annotationLength(-1), -1);
    EXPECT_EQ(attributes->annotationLength(5000), -1);

    EXPECT_TRUE(attributes->setAnnotation(id, nullptr, "x"));
    // The length is both texts plus two, for the separator and the terminator: 0 + 1 + 2. A
    // missing text counts as empty.
    EXPECT_EQ(attributes->annotationLength(id), 3);
    EXPECT_TRUE(attributes->setAnnotation(id, "Title\x01tail", "Description"));
    // Byte 1 separates the two texts in the joined form, so a text that contains it is cut there.
    EXPECT_EQ(attributes->annotation(id)->first.value_or(""), "Title");
    EXPECT_EQ(attributes->annotationLength(id), 5 + 11 + 2);

    char buffer[64];
    int length = 0;
    EXPECT_TRUE(attributes->getAnnotation(id, buffer, sizeof buffer, &length));
    // The literal is split because D is a hex digit and would be read as part of the escape.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), std::string("Title\x01") + "Description");
    EXPECT_EQ(buffer[length], 0);
    // A short buffer takes what fits, without a terminator when full.
    EXPECT_TRUE(attributes->getAnnotation(id, buffer, 6, &length));
    // Six bytes could hold the five letters and the separator but nothing of the second text, so
    // the separator is left out. Seven bytes hold the first letter as well.
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(attributes->getAnnotation(id, buffer, 7, &length));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)),
        "Title\x01"
        "D");

    // The texts come back from the volume after the cache is cleared.
    attributes->clearAnnotation(id);
    // getAnnotation() looks only in the cache; annotation() is the call that loads the texts
    // again.
    EXPECT_FALSE(attributes->getAnnotation(id, buffer, sizeof buffer, &length));
    const FileAttribute* a = attributes->annotation(id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->first.value_or(""), "Title");
    EXPECT_EQ(a->second.value_or(""), "Description");

    // Shorter texts leave no tail of the longer ones behind.
    EXPECT_TRUE(attributes->setAnnotation(id, "T", nullptr));
    attributes->clearAnnotation(id);
    EXPECT_EQ(attributes->annotationLength(id), 3);
    // The second text comes back as absent, not as an empty string.
    EXPECT_FALSE(attributes->annotation(id)->second.has_value());
    // No file has this id, so nothing is stored.
    EXPECT_FALSE(attributes->setAnnotation(4000, "no", "file"));
}

TEST_F(FileTableTest, TextMatchingLooksAtTheChosenTexts)
{
    FileRecord* r = store->files().addPathRecord("/m/Sunset Beach.jpg");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(attributes->setAnnotation(r->id(), "Evening walk", "Red sky over the harbour"));
    // The flags are bits: 1 looks at the file's name, 2 at the first annotation text and 4 at the
    // second, so 6 leaves out the name. Case is ignored. An empty or null search text matches even
    // when no flag is set.
    const struct {
        const char* text;
        int flags;
        bool match;
    } cases[] = {
        { "", 0, true },
        { nullptr, 0, true },
        { "sunset", 1, true },
        { "sunset", 6, false },
        { "EVENING", 2, true },
        { "evening", 4, false },
        { "HARBOUR", 4, true },
        { "harbour", 3, false },
        { "nowhere", 7, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(attributes->matchText(r, c.text, c.flags), c.match)
            << (c.text ? c.text : "(none)") << " " << c.flags;
    // Without a record there is no match, whatever the flags.
    EXPECT_FALSE(attributes->matchText(nullptr, "x", 7));
}

} // namespace
} // namespace quarn
