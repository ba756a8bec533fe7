/*
 * Builds a small chain of linked file entries in a fresh volume and checks walking, searching,
 * finding a predecessor and freeing the whole chain. The caller holds the chain as a plain head
 * index, -1 when empty, and the functions report where they stopped through an index reference
 * that becomes -1 at the end. The fixture adds entries at the head and records their indexes in
 * list order, so the tests can name an entry by its position. The last test damages one next index
 * at a time and puts it back, so each case starts from a whole chain.
 */
#include "core/store/file_entry_links.h"
#include "core/store/record_tables.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

using namespace testing_support;

class LinkListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        v_ = OpenVolume::create("links.vol");
        table_ = std::make_unique<FileEntryTable>(
            *v_->file, v_->header, v_->header.firstBlock(VolumeHeader::kEntryDirectorySlot), nullptr);
        // A list of types 1, 6, 2, 6, 18 (added in reverse, so the head is the type-1 entry).
        const std::pair<int, uint32_t> links[] = { { 18, 9 }, { 6, 44 }, { 2, 3 }, { 6, 43 }, { 1, 7 } };
        for (const auto& [type, low] : links) {
            FileEntry e(100 + low, type);
            // The search value sits in the low 24 bits of the type word, beside the type. The
            // constructor gets 100 + low, a different number, so a lookup that compared the wrong
            // field would not find 44.
            e.typeWord |= low;
            int index = -1;
            ASSERT_TRUE(addLink(head_, e, *table_, &index));
            // Each new entry becomes the head, so its index goes in front: the type-18 entry,
            // added first, ends at position 4.
            indexes_.insert(indexes_.begin(), index);
        }
    }

    std::unique_ptr<OpenVolume> v_;
    std::unique_ptr<FileEntryTable> table_;
    int32_t head_ = -1;
    std::vector<int> indexes_; // in list order
};

TEST_F(LinkListFixture, AddLinksInFrontAndWalkInOrder)
{
    EXPECT_EQ(head_, indexes_[0]);
    int index = -1;
    std::vector<int> types;
    // A start of -1 means the head; after that the last index found is passed in as the place to
    // go on from.
    for (auto e = nextLink(head_, -1, index, *table_); e; e = nextLink(head_, index, index, *table_))
        types.push_back(e->type());
    EXPECT_EQ(types, (std::vector<int> { 1, 6, 2, 6, 18 }));
    EXPECT_EQ(index, -1) << "the end of the list";
}

TEST_F(LinkListFixture, FindByTypeAndValueFromTheHeadOrAfterAnEntry)
{
    int index = -1;
    auto first6 = findLink(head_, 6, -1, index, *table_);
    ASSERT_TRUE(first6);
    EXPECT_EQ(index, indexes_[1]);
    EXPECT_EQ(first6->low24(), 43u);
    auto second6 = findLink(head_, 6, index, index, *table_);
    ASSERT_TRUE(second6);
    EXPECT_EQ(index, indexes_[3]);
    // Only the type-18 entry follows position 3, so the search runs off the end.
    EXPECT_FALSE(findLink(head_, 6, index, index, *table_));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(findLink(head_, 99, -1, index, *table_));

    // The first type-6 entry holds 43 and has to be passed over.
    ASSERT_TRUE(findLinkValue(head_, 6, 44, -1, index, *table_));
    EXPECT_EQ(index, indexes_[3]);
    EXPECT_FALSE(findLinkValue(head_, 6, 45, -1, index, *table_));

    ASSERT_TRUE(findPrevious(head_, indexes_[2], index, *table_));
    EXPECT_EQ(index, indexes_[1]);
    EXPECT_FALSE(findPrevious(head_, indexes_[0], index, *table_)) << "the head has no previous entry";
    // Searches that find nothing must not mark the volume as damaged.
    EXPECT_FALSE(v_->header.damaged());
}

TEST_F(LinkListFixture, RemoveAllFreesEveryEntryAndReleasesWhatTheyReferTo)
{
    std::vector<int> released;
    ASSERT_TRUE(removeAll(head_, *table_, [&](int i, const FileEntry&) { released.push_back(i); }));
    EXPECT_EQ(head_, -1);
    EXPECT_EQ(released, indexes_);
    for (int i : indexes_)
        EXPECT_FALSE(table_->inUse(i));
    int index = 0;
    EXPECT_FALSE(nextLink(head_, -1, index, *table_));
}

TEST_F(LinkListFixture, DamagedListsEndTheWalkAndAreNotRemoved)
{
    // Real indexes are known only at run time, so -2 and -3 stand for them here; -7 is stored as
    // it is.
    struct Case {
        const char* name;
        int entry; // whose next is damaged
        int next;
    };
    const Case cases[] = {
        { "loop to the head", 4, -2 }, // -2: the head's index
        { "loop to itself", 2, -3 }, // -3: its own index
        { "an unused entry", 3, 500 },
        { "past every page", 1, 9000000 },
        { "a negative index", 0, -7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int at = indexes_[static_cast<size_t>(c.entry)];
        FileEntry saved = *table_->entryAt(at);
        FileEntry bad = saved;
        bad.next = c.next == -2 ? indexes_[0] : c.next == -3 ? at : c.next;
        ASSERT_TRUE(table_->putEntry(at, bad));

        int index = 0;
        EXPECT_FALSE(findLink(head_, 99, -1, index, *table_)) << "a search for a missing type ends";
        EXPECT_TRUE(table_->damaged());
        // Work on a copy, so that a removal that wrongly moved the head would show and head_ would
        // still serve the next case.
        int32_t head = head_;
        EXPECT_FALSE(removeAll(head, *table_));
        EXPECT_EQ(head, head_);
        for (int i : indexes_)
            EXPECT_TRUE(table_->inUse(i)) << "entry " << i << " kept";
        ASSERT_TRUE(table_->putEntry(at, saved));
    }
}

} // namespace
} // namespace quarn
