// Linked lists: cursor semantics, insertion, deletion and ordered operations.

#include <gtest/gtest.h>

#include <vector>

#include "zel.h"

namespace {

// Elements are small integers cast to pointers.
void *E(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t V(void *p) { return reinterpret_cast<intptr_t>(p); }

// Returns 1 when a belongs before b and -1 when it belongs after, the opposite sign to strcmp. For
// example ascending(E(3), E(5)) is 1.
int ascending(void *a, void *b) { return V(a) < V(b) ? 1 : (V(a) > V(b) ? -1 : 0); }

std::vector<intptr_t> contents(Zel_Ll *l) {
    std::vector<intptr_t> out;
    for (Zel_Ll_Cell *c = l->head; c; c = c->next) out.push_back(V(c->element));
    return out;
}

class Ll : public ::testing::Test {
protected:
    void SetUp() override {
        zel_mem_init();
        Zel_Ll_Init(&l);
    }
    void TearDown() override { Zel_Ll_Dealloc_Cells(&l); }
    // Appending moves the cursor, so it ends on the last value added. A value of 0 would become a
    // null element, which the tests could not tell from the null returned for no cell.
    void fill(std::initializer_list<intptr_t> v) {
        for (intptr_t x : v) Zel_Ll_Append_Tail(&l, E(x));
    }
    Zel_Ll l;
};

TEST_F(Ll, EmptyList) {
    EXPECT_EQ(Zel_Ll_Position_Head(&l), nullptr);
    EXPECT_EQ(l.current_pos, 0);
    EXPECT_EQ(Zel_Ll_Position_Tail(&l), nullptr);
    // On an empty list the tail position is count - 1, so -1, while the head position is 0. The
    // Forward call further down starts from this -1.
    EXPECT_EQ(l.current_pos, -1);
    EXPECT_EQ(Zel_Ll_Backward(&l), nullptr);
    EXPECT_EQ(Zel_Ll_At_Head(&l), 1);
    EXPECT_EQ(Zel_Ll_At_Tail(&l), 1);
    EXPECT_EQ(Zel_Ll_Delete_Current(&l), nullptr);
    EXPECT_EQ(Zel_Ll_Seek_Element(&l, E(1)), -1);
    EXPECT_EQ(Zel_Ll_Forward(&l), nullptr);
    EXPECT_EQ(Zel_Ll_Is_Empty(&l), 1);
}

TEST_F(Ll, IterateAndStepOffTheEnds) {
    fill({1, 2, 3});
    std::vector<intptr_t> seen;
    for (void *e = Zel_Ll_Position_Head(&l); e; e = Zel_Ll_Forward(&l)) seen.push_back(V(e));
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(l.current, nullptr);
    // Past the tail means no current cell and a position equal to the count. A further Forward
    // stays at 3 rather than counting on, and Backward returns to the tail at 2.
    EXPECT_EQ(l.current_pos, 3);
    EXPECT_EQ(Zel_Ll_At_Tail(&l), 0);
    EXPECT_EQ(Zel_Ll_Forward(&l), nullptr);
    EXPECT_EQ(l.current_pos, 3);
    EXPECT_EQ(V(Zel_Ll_Backward(&l)), 3);
    EXPECT_EQ(l.current_pos, 2);
}

TEST_F(Ll, DeleteCurrentCursor) {
    struct Case {
        int pos;
        std::vector<intptr_t> left;
        int cursor_pos;
        intptr_t cursor;  // 0: past the tail
    } cases[] = {
        {0, {2, 3, 4}, 0, 2},
        {1, {1, 3, 4}, 1, 3},
        {3, {1, 2, 3}, 3, 0},
    };
    for (const Case &c : cases) {
        Zel_Ll_Dealloc_Cells(&l);
        fill({1, 2, 3, 4});
        Zel_Ll_Position_N(&l, c.pos);
        // Positions 0 to 3 hold 1 to 4, hence the plus one. The cursor keeps its position and the
        // following cell moves under it: deleting at 1 leaves 3 there. Deleting at 3 leaves
        // position 3, now equal to the count, with no current cell.
        EXPECT_EQ(V(Zel_Ll_Delete_Current(&l)), c.pos + 1);
        EXPECT_EQ(contents(&l), c.left);
        EXPECT_EQ(l.current_pos, c.cursor_pos);
        EXPECT_EQ(l.current ? V(l.current->element) : 0, c.cursor);
    }
}

TEST_F(Ll, EmptyingAShortTermListClearsFlags) {
    Zel_Ll *s = Zel_Ll_Short_Term_Create();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, ZELD_LL_SHORT_TERM);
    Zel_Ll_Append_Tail(s, E(1));
    EXPECT_EQ(Zel_Ll_Delete_Current(s), E(1));
    EXPECT_EQ(s->flags, 0u);
    Zel_Ll_Destroy(s, 0);
}

TEST_F(Ll, OrderedInsertKeepsEqualsInArrivalOrder) {
    // The low four bits of an element record its arrival. The second 5 arrives when the list holds
    // 3 and 5, and goes behind its equal at position 2.
    intptr_t keys[] = {5, 3, 5, 7};
    int positions[] = {0, 0, 2, 3};
    // Distinct pointers with equal keys: key in the high bits.
    auto cmp = [](void *a, void *b) { return ascending(E(V(a) >> 4), E(V(b) >> 4)); };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Zel_Ll_Ordered_Insert(&l, cmp, E(keys[i] << 4 | i)), positions[i]);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{3 << 4 | 1, 5 << 4 | 0, 5 << 4 | 2, 7 << 4 | 3}));
}

TEST_F(Ll, OrderedSearchNeighbours) {
    fill({10, 20, 30, 40, 50, 60});
    Zel_Ll_Cell *fc, *lc;
    int fp, lp;
    // For an absent key the positions are those of its neighbours: 35 gives 2 and 3, which hold 30
    // and 40. A key beyond either end gives that end twice, as 5 gives 0 and 0. A key found once
    // gives its own position twice.
    struct Case {
        intptr_t key;
        int result, fp, lp;
    } cases[] = {{35, -1, 2, 3}, {5, -1, 0, 0}, {70, -1, 5, 5}, {40, 1, 3, 3}, {10, 1, 0, 0}, {60, 1, 5, 5}};
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_Ll_Ordered_Search(&l, ascending, E(c.key), &fc, &lc, &fp, &lp), c.result) << c.key;
        EXPECT_EQ(fp, c.fp) << c.key;
        EXPECT_EQ(lp, c.lp) << c.key;
        Zel_Ll_Position_N(&l, fp);
        EXPECT_EQ(fc, l.current);
        Zel_Ll_Position_N(&l, lp);
        EXPECT_EQ(lc, l.current);
    }
}

TEST_F(Ll, SeverReleasesTheCutCells) {
    fill({1, 2, 3, 4, 5});
    const int64_t cells = ZelI_Obtype_Ll_Cell->in_use;
    // The argument is the number of cells to keep, from 1 to the count, so 0 and 6 are refused for
    // a list of five.
    EXPECT_EQ(Zel_Ll_Sever(&l, 0), -1);
    EXPECT_EQ(Zel_Ll_Sever(&l, 6), -1);
    EXPECT_EQ(Zel_Ll_Sever(&l, 2), 1);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(l.tail->next, nullptr);
    EXPECT_EQ(l.current, l.tail);
    EXPECT_EQ(l.current_pos, 1);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->in_use, cells - 3);
    // Appending after the cut links to the new tail.
    Zel_Ll_Append_Tail(&l, E(9));
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1, 2, 9}));
}

TEST_F(Ll, InsertAfterTheTailKeepsACursorPastTheTail) {
    fill({1, 2});
    Zel_Ll_Position_Tail(&l);
    Zel_Ll_Forward(&l);  // past the tail
    // Appending and then excising yields an unlinked cell to insert later. Both calls move the
    // cursor, so it has to be put past the tail again before the insertion.
    Zel_Ll_Cell *c = Zel_Ll_Append_Tail_Cell(&l, E(3));
    Zel_Ll_Cell_Excise(&l, c);
    Zel_Ll_Position_Tail(&l);
    Zel_Ll_Forward(&l);
    ASSERT_EQ(l.current_pos, 2);
    Zel_Ll_Cell_Insert_After(&l, c, l.tail);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(l.current, nullptr);
    // The position follows the count from 2 to 3. Had it stayed at 2, it would name the new tail
    // while no cell is current.
    EXPECT_EQ(l.current_pos, 3);
    EXPECT_EQ(Zel_Ll_Forward(&l), nullptr);
    EXPECT_EQ(V(Zel_Ll_Backward(&l)), 3);
}

TEST_F(Ll, RefusedAndNoOpEditsLeaveTheListAsItWas) {
    fill({1, 2, 3});
    // Delete with the cursor on no cell changes nothing.
    Zel_Ll_Seek_Element(&l, E(42));
    EXPECT_EQ(Zel_Ll_Delete_Current(&l), nullptr);
    EXPECT_EQ(l.count, 3);
    Zel_Ll_Sorted_Set(&l, 1);
    EXPECT_EQ(Zel_Ll_Sorted_Get(&l), 1);
    Zel_Ll_Sorted_Set(&l, 2);
    EXPECT_EQ(Zel_Ll_Sorted_Get(&l), 0);
    EXPECT_EQ(Zel_Ll_Swap(&l, 1, 1), 1);
    EXPECT_EQ(l.current_pos, 1);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(Zel_Ll_Swap(&l, 0, 3), -1);
    EXPECT_EQ(Zel_Ll_Element_Unique(
                  &l, [](void *a, void *b) { return (int)(a == b); }, E(2)),
              0);
    // This predicate returns nonzero for equal elements, whereas the ordering comparisons return 0
    // for them.
    EXPECT_EQ(Zel_Ll_Append_Tail_Unique(&l, E(2), [](void *a, void *b) { return (int)(a == b); }), -1);
    EXPECT_EQ(l.current_pos, 1);
    EXPECT_EQ(Zel_Ll_Delete_Element(&l, E(2)), 1);
    EXPECT_EQ(Zel_Ll_Delete_Element(&l, E(2)), -1);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1, 3}));
}

// Starts at -1 so that the later check for 0 fails if the callback did not run.
int g_seen_count = -1;
Zel_Ll *g_list = nullptr;
void dispose_sees_list(void *e) {
    g_seen_count = g_list->count;
    Zel_Unimem_Free(e);
}

TEST_F(Ll, ReleaseWithElements) {
    // Dealloc_Proc unlinks before it disposes; Destroy frees elements through
    // the universal release.
    for (int i = 0; i < 3; ++i) Zel_Ll_Append_Tail(&l, Zel_Catmem_Alloc(ZelI_Obtype_Int, 2));
    l.flags = ZELD_LL_SORTED;
    g_list = &l;
    const int64_t live = ZelI_Obtype_Int->live_elements;
    Zel_Ll_Dealloc_Proc(&l, dispose_sees_list);
    EXPECT_EQ(g_seen_count, 0);
    EXPECT_EQ(ZelI_Obtype_Int->live_elements, live - 6);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.flags, 0u);
    Zel_Ll *d = Zel_Ll_Long_Term_Create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Zel_Unimem_Identify(d), ZELD_UNIMEM_POOLED);
    Zel_Ll_Append_Tail(d, Zel_Alloc_Memory(10));
    EXPECT_EQ(ZelI_Obtype_Long_Term_Ll_Cell->in_use, 1);
    Zel_Ll_Destroy(d, 1);
    EXPECT_EQ(ZelI_Obtype_Long_Term_Ll_Cell->in_use, 0);
    EXPECT_EQ(Zel_Unimem_Identify(d), ZELD_UNIMEM_UNKNOWN);
    Zel_Ll_Dealloc(nullptr);  // accepted, nothing happens
}

TEST_F(Ll, OverlayReplacesTheLastOfARunInTheMiddle) {
    auto cmp = [](void *a, void *b) { return ascending(E(V(a) >> 4), E(V(b) >> 4)); };
    for (intptr_t k : {1, 2, 2, 3}) Zel_Ll_Ordered_Insert(&l, cmp, E(k << 4 | (intptr_t)l.count));
    // Static, so that the lambda can use it without a capture and still convert to a function
    // pointer.
    static std::vector<intptr_t> disposed;
    disposed.clear();
    // The list holds keys 1, 2, 2, 3 with serials 0 to 3. The new 2 with serial 9 takes position
    // 2, and the 2 with serial 2 goes to the callback.
    EXPECT_EQ(Zel_Ll_Ord_Overlay(&l, cmp, E(2 << 4 | 9), [](void *e) { disposed.push_back(V(e)); }), 2);
    EXPECT_EQ(contents(&l), (std::vector<intptr_t>{1 << 4 | 0, 2 << 4 | 1, 2 << 4 | 9, 3 << 4 | 3}));
    EXPECT_EQ(disposed, (std::vector<intptr_t>{2 << 4 | 2}));
    EXPECT_EQ(l.current_pos, 2);
}

}  // namespace
