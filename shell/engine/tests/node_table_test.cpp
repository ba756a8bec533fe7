// The category tree's node table: growth from 500 slots in steps of 100, lookups and removal by
// category id, parents linked by id, the walks (plain and parents-before-children), and nodes
// that leave the table when deleted.
#include "shell/engine/node_table.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

TEST(NodeTable, StartsWithRoomForFiveHundredAndGrowsByAHundred)
{
    NodeTable table;
    EXPECT_EQ(table.capacity(), 500);
    for (int i = 0; i < 500; ++i)
        new CatTreeNode(nullptr, i, -1, &table);
    EXPECT_EQ(table.capacity(), 500);
    new CatTreeNode(nullptr, 500, -1, &table);
    EXPECT_EQ(table.count(), 501);
    EXPECT_EQ(table.capacity(), 600);
    for (int i = 501; i < 601; ++i)
        new CatTreeNode(nullptr, i, -1, &table);
    EXPECT_EQ(table.capacity(), 700);
    EXPECT_EQ(table.at(-1), nullptr);
    EXPECT_EQ(table.at(601), nullptr);
    EXPECT_EQ(table.at(600)->categoryId(), 600);
    table.clear();
    EXPECT_EQ(table.count(), 0);
}

TEST(NodeTable, NodesStartEmptyAndLinkToTheirParentById)
{
    NodeTable table;
    auto* bare = new CatTreeNode(&table);
    EXPECT_STREQ(bare->name(), "");
    EXPECT_EQ(bare->categoryId(), -1);
    EXPECT_EQ(bare->parentId(), -1);
    EXPECT_EQ(bare->parent(), nullptr);
    EXPECT_FALSE(bare->hasChildren());
    EXPECT_EQ(bare->mark(), 0);

    const std::string longName(80, 'n');
    auto* subject = new CatTreeNode("Subject", 10, 0, &table);
    auto* holiday = new CatTreeNode(longName.c_str(), 11, 10, &table);
    auto* orphan = new CatTreeNode(nullptr, 12, 99, &table);
    EXPECT_EQ(std::string(holiday->name()), std::string(50, 'n'));
    EXPECT_STREQ(orphan->name(), "");
    EXPECT_EQ(holiday->parent(), subject);
    EXPECT_TRUE(subject->hasChildren());
    EXPECT_EQ(orphan->parent(), nullptr);
    EXPECT_EQ(orphan->parentId(), 99);

    // -1 and -65536 mean no parent.
    holiday->setParentId(-65536);
    EXPECT_EQ(holiday->parent(), nullptr);
    holiday->setParentId(10);
    EXPECT_EQ(holiday->parent(), subject);
    holiday->setParentId(-1);
    EXPECT_EQ(holiday->parent(), nullptr);
    holiday->setParentId(10);

    EXPECT_EQ(table.findById(11), holiday);
    EXPECT_EQ(table.findById(77), nullptr);

    // A parent that goes leaves no child pointing at it; the later nodes move down.
    EXPECT_TRUE(table.removeById(10));
    EXPECT_FALSE(table.removeById(10));
    EXPECT_EQ(holiday->parent(), nullptr);
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.at(1), holiday);
    delete orphan;
    EXPECT_EQ(table.count(), 2);
    EXPECT_EQ(table.findById(12), nullptr);
}

TEST(NodeTable, TheTreeOrderWalkReturnsParentsBeforeTheirChildren)
{
    NodeTable table;
    // Made children first, as a catalogue of moved categories can list them; the parent ids are
    // set again once every node exists.
    struct Made {
        int id;
        int parent;
    };
    const Made made[] = { { 5, 3 }, { 4, 3 }, { 3, 1 }, { 2, -1 }, { 1, -1 }, { 6, 5 } };
    std::vector<CatTreeNode*> nodes;
    for (const Made& s : made)
        nodes.push_back(new CatTreeNode(("c" + std::to_string(s.id)).c_str(), s.id, s.parent, &table));
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->setParentId(made[i].parent);

    table.resetWalk();
    std::vector<int> order;
    while (CatTreeNode* node = table.nextInTreeOrder())
        order.push_back(node->categoryId());
    EXPECT_EQ(order, (std::vector<int> { 2, 1, 3, 5, 4, 6 }));

    table.resetWalk();
    std::vector<int> plain;
    while (CatTreeNode* node = table.nextUnvisited())
        plain.push_back(node->categoryId());
    EXPECT_EQ(plain, (std::vector<int> { 5, 4, 3, 2, 1, 6 }));
    EXPECT_EQ(table.nextUnvisited(), nullptr);

    // Seeded with a parent, only its subtree is walked.
    table.resetWalk({ 3 });
    std::vector<int> subtree;
    while (CatTreeNode* node = table.nextInTreeOrder())
        subtree.push_back(node->categoryId());
    EXPECT_EQ(subtree, (std::vector<int> { 5, 4, 6 }));
}

TEST(NodeTable, MarkedIdsComeInTableOrder)
{
    NodeTable table;
    for (int id : { 7, 3, 9, 1 })
        new CatTreeNode("x", id, -1, &table);
    table.findById(9)->setMark(1);
    table.findById(3)->setMark(1);
    EXPECT_EQ(table.markedIds(), (std::vector<int32_t> { 3, 9 }));
    table.findById(3)->setMark(0);
    EXPECT_EQ(table.markedIds(), (std::vector<int32_t> { 9 }));
}

// A table made on a worker thread belongs to that thread: nodes made, walked and deleted there
// are its owner's.
TEST(NodeTable, ATableMadeOnAnotherThreadIsThatThreadsOwn)
{
    std::vector<int32_t> marked;
    std::thread other([&] {
        NodeTable table;
        auto* node = new CatTreeNode("A", 4, -1, &table);
        node->setMark(1);
        marked = table.markedIds();
        delete node;
    });
    other.join();
    EXPECT_EQ(marked, std::vector<int32_t> { 4 });
}

// Every operation on a table, a node's making and deleting included, belongs to the thread that
// made the table: from another thread it stops the program where assertions are on.
TEST(NodeTable, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    NodeTable table;
    auto* parent = new CatTreeNode("Parent", 1, -1, &table);
    new CatTreeNode("Child", 2, 1, &table);
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "count", [&] { (void)table.count(); } },
        { "capacity", [&] { (void)table.capacity(); } },
        { "at", [&] { (void)table.at(0); } },
        { "findById", [&] { (void)table.findById(1); } },
        { "resetWalk", [&] { table.resetWalk(); } },
        { "nextUnvisited", [&] { (void)table.nextUnvisited(); } },
        { "nextInTreeOrder", [&] { (void)table.nextInTreeOrder(); } },
        { "markedIds", [&] { (void)table.markedIds(); } },
        { "a node made", [&] { new CatTreeNode("Other", 3, -1, &table); } },
        { "a node linked by id", [&] { parent->setParentId(2); } },
        { "a node deleted", [&] { delete table.findById(3); } },
        { "removeById", [&] { (void)table.removeById(3); } },
        { "clear", [&] { table.clear(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    // On its own thread each is answered.
    for (const auto& c : calls)
        c.make();
    EXPECT_EQ(table.count(), 0);
}

} // namespace
} // namespace quarn
