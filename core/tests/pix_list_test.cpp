/*
 * Checks a circular doubly linked list whose positions are node pointers. CountingList supplies
 * the node operations and counts them, so a test can compare the contents, the raw links and the
 * number of nodes made and freed after the same call. The tests move from appending through
 * removal and null positions to clearing and copying, and end with HeapPixList, which can be
 * copied and assigned as a value.
 */
#include "core/containers/pix_list.h"
#include "core/debug_printf.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarn {
namespace {

// A list that counts its node operations, to show that every node goes through them.
class CountingList : public PixList<int> {
public:
    // Clearing must happen here: once the base destructor runs, virtual calls no longer reach this
    // class's freeNode().
    ~CountingList() override { clear(); }
    int allocated = 0;
    int freed = 0;
    int assigned = 0;

protected:
    void freeNode(Node* node) override
    {
        ++freed;
        delete node;
    }
    Node* allocNode(const int& element) override
    {
        ++allocated;
        return new Node(element);
    }
    // Replaces the element inside the existing node, so a Pix that points to it stays valid.
    void assignNode(Node* node, const int& element) override
    {
        ++assigned;
        node->element = element;
    }
};

std::vector<int> elements(const PixList<int>& list)
{
    std::vector<int> out;
    // next() gives null after the last node although the links run round, and that ends the loop.
    for (Pix p = list.head(); p != nullptr; p = list.next(p))
        out.push_back(list.at(p));
    return out;
}

// Checks the circle both ways: every node's neighbours point back at it.
void expectCircular(const PixList<int>& list)
{
    Pix head = list.head();
    if (head == nullptr)
        return;
    Pix p = head;
    int n = 0;
    // The walk starts and stops at the head, so the test has to come after the step; tested first,
    // it would visit nothing.
    do {
        EXPECT_EQ(p->next->prev, p);
        EXPECT_EQ(p->prev->next, p);
        p = p->next;
        // Stops a broken circle that never returns to the head from looping forever.
        ASSERT_LT(++n, 1000);
    } while (p != head);
    EXPECT_EQ(n, list.count());
}

TEST(PixList, AppendLinksACircleInOrder)
{
    CountingList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.head(), nullptr);
    Pix one = list.append(1);
    // A lone node is its own neighbour on both sides.
    EXPECT_EQ(one->next, one);
    EXPECT_EQ(one->prev, one);
    list.append(2);
    Pix three = list.append(3);
    EXPECT_EQ(elements(list), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(list.head(), one);
    EXPECT_EQ(list.last(), three);
    EXPECT_EQ(one->prev, three);
    EXPECT_EQ(three->next, one);
    // The raw links wrap, but next() and prev() stop at the ends: three->next is one, while
    // next(three) is null.
    EXPECT_EQ(list.next(three), nullptr);
    EXPECT_EQ(list.prev(one), nullptr);
    expectCircular(list);
    EXPECT_EQ(list.allocated, 3);

    list.assign(three, 30);
    EXPECT_EQ(list.assigned, 1);
    EXPECT_EQ(list.at(three), 30);
}

struct RemoveCase {
    int removeAt; // index in the list 1, 2, 3
    int direction;
    int movedTo; // element the position moves to, 0 for none
    std::vector<int> left;
};

TEST(PixList, RemoveMovesThePositionByDirection)
{
    const RemoveCase cases[] = {
        { 0, 1, 2, { 2, 3 } },
        { 0, -1, 0, { 2, 3 } }, // head removed backwards: no position, head moves on
        { 2, 1, 0, { 1, 2 } }, // last removed forwards: no position
        { 2, -1, 2, { 1, 2 } },
        { 1, 1, 3, { 1, 3 } },
        { 1, -1, 1, { 1, 3 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "remove " << c.removeAt << " direction " << c.direction);
        CountingList list;
        Pix nodes[3] = { list.append(1), list.append(2), list.append(3) };
        Pix pix = nodes[c.removeAt];
        // remove() rewrites pix to the neighbour on the chosen side. Taking index 1 out of 1, 2, 3
        // with direction -1 leaves pix on 1; with direction 1 it lands on 3.
        EXPECT_TRUE(list.remove(pix, c.direction));
        if (c.movedTo == 0) {
            EXPECT_EQ(pix, nullptr);
        } else {
            ASSERT_NE(pix, nullptr);
            EXPECT_EQ(list.at(pix), c.movedTo);
        }
        EXPECT_EQ(elements(list), c.left);
        // Matters most when index 0 goes: the head must then be the node holding 2, whichever
        // direction was asked for.
        EXPECT_EQ(list.at(list.head()), c.left.front());
        expectCircular(list);
        EXPECT_EQ(list.freed, 1);
    }
}

TEST(PixList, RemovingTheOnlyNodeEmptiesTheList)
{
    // The only node's neighbours are itself, so simply following a link would leave pix on a freed
    // node. Both directions must give null.
    for (int direction : { 1, -1 }) {
        CountingList list;
        Pix pix = list.append(7);
        EXPECT_TRUE(list.remove(pix, direction));
        EXPECT_EQ(pix, nullptr);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.head(), nullptr);
        EXPECT_EQ(list.freed, 1);
    }
}

TEST(PixList, NullPixIsReportedAndRemovesNothing)
{
    CountingList list;
    list.append(1);
    Pix none = nullptr;
    ScopedTraceToStandardError trace;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(list.remove(none, 1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "null Pix\n");
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.freed, 0);
}

TEST(PixList, ClearAndCopyGoThroughTheNodeOperations)
{
    CountingList source;
    for (int i = 1; i <= 4; ++i)
        source.append(i);

    CountingList copy;
    copy.append(99);
    copy.copyFrom(source);
    EXPECT_EQ(elements(copy), (std::vector<int> { 1, 2, 3, 4 }));
    // One allocation for 99 and four for the copied elements.
    EXPECT_EQ(copy.allocated, 5);
    EXPECT_EQ(copy.freed, 1) << "the old node is freed, not leaked";
    expectCircular(copy);
    EXPECT_NE(copy.head(), source.head());

    // Copying a list onto itself must not clear the elements before they are read.
    copy.copyFrom(copy);
    EXPECT_EQ(elements(copy), (std::vector<int> { 1, 2, 3, 4 }));

    CountingList empty;
    copy.copyFrom(empty);
    EXPECT_TRUE(copy.isEmpty());

    source.clear();
    EXPECT_TRUE(source.isEmpty());
    EXPECT_EQ(source.freed, 4);
    // Clearing an empty list frees nothing, so the count stays at 4.
    source.clear();
    EXPECT_EQ(source.freed, 4);
}

TEST(HeapPixList, CopiesAreIndependent)
{
    HeapPixList<std::string> list;
    list.append("a");
    list.append("b");
    HeapPixList<std::string> copy(list);
    copy.at(copy.head()) = "changed";
    EXPECT_EQ(list.at(list.head()), "a");
    Pix pix = copy.last();
    copy.remove(pix, -1);
    EXPECT_EQ(copy.count(), 1);
    EXPECT_EQ(list.count(), 2);
    // Assignment replaces both old elements with the single one left in copy.
    list = copy;
    EXPECT_EQ(list.at(list.head()), "changed");
    EXPECT_EQ(list.count(), 1);
}

} // namespace
} // namespace quarn
