// List sorting, blocks, merging, cloning, binary I/O, the backtracking
// builder and printing.

#include <inttypes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "../file/file_test_util.h"

namespace {

// Tests the Zel_Ll doubly linked list (sorting, moving blocks, merging, cloning, file storage,
// backtracking and printing) and the array search and sort that use the same kind of comparator. A
// comparator returns 1 when its first argument belongs first, the reverse of strcmp's sign. Lists
// hold bare element pointers into vectors or locals of the test, so that storage has to outlive
// the list. After cells are relinked, CheckLinks verifies the chain, while Tags and Ints turn the
// order into a value that can be compared in one line.
struct Item {
    int key;
    char tag;
};

// Keys 1 and 2 in that order give 1, meaning "already in order". The keys are compared instead of
// subtracted, so extreme values cannot overflow.
int ByKey(void *a, void *b) {
    const int x = static_cast<Item *>(a)->key, y = static_cast<Item *>(b)->key;
    return x < y ? 1 : x > y ? -1 : 0;
}

// A NaN fails both tests and so counts as equal to 1 and to 5, although 1 and 5 differ from each
// other. The NaN test relies on exactly this contradiction.
int ByDouble(void *a, void *b) {
    const double x = *static_cast<double *>(a), y = *static_cast<double *>(b);
    if (x < y) return 1;
    if (x > y) return -1;
    return 0;  // also for NaN: not a consistent order
}

// Follows only the next links, so a broken prev link, tail or count goes unnoticed here;
// CheckLinks covers those. An empty list gives "".
std::string Tags(Zel_Ll *l) {
    std::string s;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) s += static_cast<Item *>(c->element)->tag;
    return s;
}

// Checks the links, the head, the tail and the count.
void CheckLinks(Zel_Ll *l) {
    int n = 0;
    Zel_Ll_Cell *prev = nullptr;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next, ++n) {
        // For the head this demands a null prev. A failing ASSERT leaves only this helper; the
        // calling test carries on.
        ASSERT_EQ(c->prev, prev);
        prev = c;
    }
    // With no cells prev is still null, so an empty list must have a null tail.
    EXPECT_EQ(prev, l->tail);
    EXPECT_EQ(n, l->count);
}

class LlSort : public FileTest {
protected:
    // Appends the address of each item, hence the reference in the loop: a by-value loop variable
    // would put the address of a temporary copy in the list. The vector must not be resized or
    // destroyed while the list is in use. Such lists are destroyed with 0, since their elements
    // belong to the vector.
    Zel_Ll *Make(std::vector<Item> &items) {
        Zel_Ll *l = Zel_Ll_Create();
        for (Item &i : items) Zel_Ll_Append_Tail(l, &i);
        return l;
    }
};

// The last table row pins down that equal keys may change order: 1a stands before 1b in the input,
// yet "zbax" has b first. A stable sort would give "zabx" and fail this row.
TEST_F(LlSort, SmallCasesAndTheUnstableExample) {
    struct Case {
        std::vector<Item> in;
        const char *want;
    } cases[] = {
        {{}, ""},
        {{{1, 'a'}}, "a"},
        {{{3, 'c'}, {1, 'a'}, {2, 'b'}}, "abc"},
        {{{1, 'a'}, {2, 'x'}, {0, 'z'}, {1, 'b'}}, "zbax"},  // 1a, 2, 0, 1b gives 0, 1b, 1a, 2
    };
    for (Case &c : cases) {
        Zel_Ll *l = Make(c.in);
        Zel_Ll_Sort(l, ByKey);
        EXPECT_EQ(Tags(l), c.want);
        CheckLinks(l);
        Zel_Ll_Destroy(l, 0);
    }
    // Two cells in the wrong order exchange their elements, not the cells.
    std::vector<Item> two = {{2, 'b'}, {1, 'a'}};
    Zel_Ll *l = Make(two);
    // Remembers the head cell so that the check after the sort can tell swapped elements (same
    // cell, new tag) from relinked cells.
    Zel_Ll_Cell *h = l->head;
    Zel_Ll_Sort(l, ByKey);
    EXPECT_EQ(l->head, h);
    EXPECT_EQ(Tags(l), "ab");
    Zel_Ll_Destroy(l, 0);
}

TEST_F(LlSort, LargeInputsOfEveryShapeComeOutOrdered) {
    // The fixed seed makes every run use the same keys, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int shape = 0; shape < 4; ++shape) {
        std::vector<Item> items(5000);
        for (int i = 0; i < 5000; ++i) {
            // Shape 0 has random keys from 0 to 99999, shape 1 ascends, shape 2 descends from 5000
            // to 1, and shape 3 has just the keys 0, 1 and 2, which gives long runs of equal keys.
            const int k = shape == 0   ? static_cast<int>(rng() % 100000)
                          : shape == 1 ? i
                          : shape == 2 ? 5000 - i
                                       : static_cast<int>(rng() % 3);
            items[i] = {k, 0};
        }
        Zel_Ll *l = Make(items);
        Zel_Ll_Sort(l, ByKey);
        CheckLinks(l);
        std::vector<Item *> got;
        for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) got.push_back(static_cast<Item *>(c->element));
        ASSERT_EQ(got.size(), 5000u);
        // std::is_sorted needs a plain less-than, so the three-way ByKey cannot be passed here.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](Item *a, Item *b) { return a->key < b->key; })) << shape;
        // Sorts by address, which brings a pointer that occurs twice next to its copy. std::unique
        // would then return something before the end.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());  // a permutation: every element once
        if (shape != 1) {
            EXPECT_EQ(l->current, l->head);  // cells moved (in-order input: see below)
        }
        Zel_Ll_Destroy(l, 0);
    }
}

// A sort that moves no cell leaves the cursor on its cell and position; one
// that moves cells leaves it on the head at position 0.
TEST_F(LlSort, CursorStaysWhenNoCellMoves) {
    struct Case {
        // Keys are given in list order. In {1, 3, 2} with the cursor at 2, the cursor keeps its
        // cell, but that cell holds 3 after the sort instead of 2.
        std::vector<int> keys;
        int pos;     // cursor position before the sort
        bool stays;  // the cursor keeps its cell and position
    } cases[] = {
        {{1, 2, 3}, 2, true},        {{1, 2, 3, 4, 5, 6, 7, 8}, 2, true},
        {{4, 4, 4, 4, 4}, 3, true},                      // equal keys are in order
        {{1, 1, 2, 2, 3}, 4, true},  {{2, 1}, 1, true},  // a two-cell run exchanges elements only
        {{1, 3, 2}, 2, true},                            // only the elements of the last two cells change places
        {{3, 1, 2}, 2, false},       {{5, 4, 3, 2, 1}, 2, false},
        {{1, 2, 3, 4, 0}, 3, false},
    };
    for (const Case &c : cases) {
        std::vector<Item> items;
        for (int k : c.keys) items.push_back({k, 0});
        Zel_Ll *l = Make(items);
        // Positions count from 0, so 2 selects the third cell.
        Zel_Ll_Position_N(l, c.pos);
        // The cell's address has to be taken before the sort, because the position alone would not
        // show whether the cursor still refers to the same cell.
        Zel_Ll_Cell *const cell = l->current;
        Zel_Ll_Sort(l, ByKey);
        CheckLinks(l);
        if (c.stays) {
            EXPECT_EQ(l->current, cell) << c.keys.size() << " keys, cursor " << c.pos;
            EXPECT_EQ(l->current_pos, c.pos) << c.keys.size() << " keys, cursor " << c.pos;
        } else {
            EXPECT_EQ(l->current, l->head) << c.keys.size() << " keys, cursor " << c.pos;
            EXPECT_EQ(l->current_pos, 0) << c.keys.size() << " keys, cursor " << c.pos;
        }
        for (Zel_Ll_Cell *x = l->head; x != nullptr && x->next != nullptr; x = x->next)
            EXPECT_LE(static_cast<Item *>(x->element)->key, static_cast<Item *>(x->next->element)->key);
        Zel_Ll_Destroy(l, 0);
    }
}

// With NaN keys no order is well defined, so none is checked. What must hold is that the sort
// ends, the links are intact and each element is still there once.
TEST_F(LlSort, NanKeysEndAndKeepEveryElement) {
    std::mt19937 rng(3);
    std::vector<double> v(3000);
    // Every fifth value from index 0 is NaN, which makes 3000 / 5 = 600 of them, the number
    // counted after the array sort.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(rng() % 1000);
    Zel_Ll *l = Zel_Ll_Create();
    for (double &d : v) Zel_Ll_Append_Tail(l, &d);
    Zel_Ll_Sort(l, ByDouble);
    CheckLinks(l);
    std::vector<double *> got;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) got.push_back(static_cast<double *>(c->element));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
    // No duplicates together with the full size means that no element was lost.
    EXPECT_EQ(got.size(), v.size());
    // The array sort over the same values ends too and keeps the multiset.
    std::vector<double> a = v;
    EXPECT_EQ(Zel_Array_Sort(a.data(), static_cast<int>(a.size()), sizeof(double), ByDouble), 1);
    // NaN is unequal even to itself, so std::count could not find these values and isnan is used.
    EXPECT_EQ(std::count_if(a.begin(), a.end(), [](double d) { return std::isnan(d); }), 600);
    Zel_Ll_Destroy(l, 0);
}

// Each step starts from the order the previous one left, so steps cannot be reordered or removed
// without working out the later strings again.
TEST_F(LlSort, BlockPrimitives) {
    std::vector<Item> items = {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}, {4, 'e'}, {5, 'f'}};
    Zel_Ll *l = Make(items);
    // Walks from the present head, so the index is a current position and not the letter's
    // original place. It must be below the count, or the result is null or the walk runs past the
    // end.
    auto cell = [&](int i) {
        Zel_Ll_Cell *c = l->head;
        while (i-- > 0) c = c->next;
        return c;
    };
    // Apart, adjacent in both orders.
    Zel_Ll_Swap_Blocks(l, cell(0), cell(1), cell(4), cell(5));
    EXPECT_EQ(Tags(l), "efcdab");
    // The blocks cd and ab touch here, with the first one given also first in the list.
    Zel_Ll_Swap_Blocks(l, cell(2), cell(3), cell(4), cell(5));
    EXPECT_EQ(Tags(l), "efabcd");
    // The first block given, abcd, now lies behind the second, ef. The lengths also differ, 4
    // cells against 2.
    Zel_Ll_Swap_Blocks(l, cell(2), cell(5), cell(0), cell(1));
    EXPECT_EQ(Tags(l), "abcdef");
    CheckLinks(l);
    EXPECT_EQ(l->current_pos, 0);
    // The pointers are saved because cell() can no longer reach these two once they are out of the
    // list.
    Zel_Ll_Cell *b = cell(1), *c = cell(2);
    EXPECT_EQ(Zel_Ll_Extract_Block(l, b, c), 2);
    EXPECT_EQ(Tags(l), "adef");
    // Inserts behind the tail f, so c must become the new tail. The caller passes the block's
    // length, 2, and CheckLinks compares the resulting count with the real number of cells.
    Zel_Ll_Insert_Block(l, b, c, l->tail, 2);
    EXPECT_EQ(Tags(l), "adefbc");
    EXPECT_EQ(l->tail, c);
    CheckLinks(l);
    // Merging the sorted block b c into the sorted run a d e f.
    Zel_Ll_Insert_Ordered_Block(l, ByKey, cell(0), cell(3), b, c);
    EXPECT_EQ(Tags(l), "abcdef");
    CheckLinks(l);
    // Taking out everything from head to tail is the edge case in which nothing remains on either
    // side to be joined.
    EXPECT_EQ(Zel_Ll_Extract_Block(l, l->head, l->tail), 6);
    EXPECT_EQ(l->count, 0);
    EXPECT_EQ(l->head, nullptr);
    Zel_Ll_Destroy(l, 0);
}

// An equality test that returns 1 for equal text, not an ordering like the comparators above.
int StrEq(void *a, void *b) { return strcmp(static_cast<char *>(a), static_cast<char *>(b)) == 0; }
// Dispose gets no user pointer, so its record has to live in a static. It lasts for the whole run
// and must be cleared before use.
std::vector<std::string> &Disposed() {
    static std::vector<std::string> d;
    return d;
}
// Records a copy of the text and frees nothing, since the elements are local arrays of the test.
void Dispose(void *e) { Disposed().emplace_back(static_cast<char *>(e)); }
// Here the pointer itself holds the integer and is never followed. 1 still means that a comes
// first.
int IntCmp(void *a, void *b) {
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? 1 : x > y ? -1 : 0;
}
// Returning the pointer is a full copy, because the value is stored in the pointer.
void *IntCopy(void *e) { return e; }
void Progress(void *ud) { ++*static_cast<int *>(ud); }

// A null element reads as 0, which cannot be told from a stored 0.
std::vector<intptr_t> Ints(Zel_Ll *l) {
    std::vector<intptr_t> v;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) v.push_back(reinterpret_cast<intptr_t>(c->element));
    return v;
}

TEST_F(LlSort, MergingConcatenatingCloning) {
    // Separate arrays give b1 and b2 equal text at different addresses, so the result shows which
    // of two equal strings was kept.
    char a[] = "a", b1[] = "b", b2[] = "b", c1[] = "c", c2[] = "c";
    Zel_Ll *dst = Zel_Ll_Create(), *src = Zel_Ll_Create();
    Zel_Ll_Append_Tail(dst, a);
    Zel_Ll_Append_Tail(dst, b1);
    Zel_Ll_Append_Tail(src, b2);
    Zel_Ll_Append_Tail(src, c1);
    Zel_Ll_Append_Tail(src, c2);
    Disposed().clear();
    // b2 matches b1 and is disposed of, c1 is new and moves over, and c2 then matches the c1 that
    // has just arrived. That leaves a, b1, c1 and the disposals "b", "c".
    Zel_Ll_Merge_Lists(dst, src, StrEq, Dispose);
    EXPECT_EQ(dst->count, 3);
    EXPECT_EQ(dst->tail->element, c1);
    EXPECT_EQ(Disposed(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(src->count, 0);

    Zel_Ll *d = Zel_Ll_Create(), *s = Zel_Ll_Create();
    for (intptr_t v : {1, 3, 5}) Zel_Ll_Append_Tail(d, reinterpret_cast<void *>(v));
    for (intptr_t v : {0, 3, 4, 6}) Zel_Ll_Append_Tail(s, reinterpret_cast<void *>(v));
    int calls = 0;
    // The 3 is in both lists and appears once in the result. Progress still runs 4 times, once per
    // source element and not per insertion. Unlike Zel_Ll_Merge_Lists, this call leaves the source
    // with its 4 elements.
    Zel_Ll_Merge_Sorted_Lists(d, s, IntCmp, IntCopy, Progress, &calls);
    EXPECT_EQ(Ints(d), (std::vector<intptr_t>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(s->count, 4);
    CheckLinks(d);

    Zel_Ll cat{};
    Zel_Ll_Concat_Lists(&cat, s);
    // Asks for 6 elements of a list that has 4. The two missing ones are filled with null, the
    // final 0, 0 in the expected values.
    Zel_Ll_Sub_Lists_Concat(&cat, s, 6);
    EXPECT_EQ(Ints(&cat), (std::vector<intptr_t>{0, 3, 4, 6, 0, 3, 4, 6, 0, 0}));
    Zel_Ll_Dealloc_Cells(&cat);
    Zel_Ll shallow{};
    Zel_Ll_Clone_Addresses(s, &shallow);
    EXPECT_EQ(Ints(&shallow), Ints(s));
    Zel_Ll_Dealloc_Cells(&shallow);

    // A deep clone copies every element and the flags.
    Zel_Ll *strs = Zel_Ll_Create();
    for (const char *t : {"x", "yy", "zzz"}) {
        char *m = static_cast<char *>(Zel_Alloc_Memory(static_cast<int>(strlen(t)) + 1));
        strcpy(m, t);
        Zel_Ll_Append_Tail(strs, m);
    }
    strs->flags |= ZELD_LL_SORTED;
    Zel_Ll deep{};
    ASSERT_EQ(Zel_Ll_Clone_List(strs, &deep), 1);
    ASSERT_EQ(deep.count, 3);
    EXPECT_NE(deep.head->element, strs->head->element);
    EXPECT_STREQ(static_cast<char *>(deep.tail->element), "zzz");
    EXPECT_EQ(deep.flags & ZELD_LL_SORTED, ZELD_LL_SORTED);
    // Cloning from position 1 skips "x" and leaves "yy" and "zzz".
    Zel_Ll part{};
    ASSERT_EQ(Zel_Ll_Partial_List_Clone(strs, &part, 1), 1);
    EXPECT_EQ(part.count, 2);
    EXPECT_STREQ(static_cast<char *>(part.head->element), "yy");
    // The clones own their strings, so these are released one by one, before strs and
    // independently of it.
    Zel_Ll_Dealloc_Proc(&deep, [](void *e) { Zel_Unimem_Free(e); });
    Zel_Ll_Dealloc_Proc(&part, [](void *e) { Zel_Unimem_Free(e); });
    // This list alone is destroyed with 1, because its elements were allocated for it.
    Zel_Ll_Destroy(strs, 1);
    Zel_Ll_Destroy(dst, 0);
    Zel_Ll_Destroy(src, 0);
    Zel_Ll_Destroy(d, 0);
    Zel_Ll_Destroy(s, 0);
}

TEST_F(LlSort, BinaryWriteReadSkipOnBothFileKinds) {
    for (int flag : {0, ZELC_FILE_MEMORY}) {
        SCOPED_TRACE(flag);
        const std::string p = Path("recs.bin");
        int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC | flag);
        Zel_Ll *l = Zel_Ll_Create();
        int32_t v[3] = {10, 20, 30};
        for (int32_t &x : v) Zel_Ll_Append_Tail(l, &x);
        Zel_Ll empty{};
        // The file holds the empty list, the three records and then the address list. The reads
        // below must follow the same order.
        EXPECT_EQ(Zel_Ll_Binary_Write(fd, &empty, 4), 1);
        EXPECT_EQ(Zel_Ll_Binary_Write(fd, l, 4), 1);
        Zel_Ll addrs{};
        // The -3 shows that the sign survives being stored in 32 bits.
        for (intptr_t a : {7, -3}) Zel_Ll_Append_Tail(&addrs, reinterpret_cast<void *>(a));
        EXPECT_EQ(Zel_Ll_Addresses_Write(fd, &addrs), 1);
        Zel_Ll_Dealloc_Cells(&addrs);
        EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
        EXPECT_EQ(Zel_Ll_Binary_Skip(fd), 1);  // the empty list: 8 bytes
        EXPECT_EQ(Zel_File_Position(fd), 8);
        Zel_Ll got{};
        ASSERT_EQ(Zel_Ll_Binary_Read(fd, &got, 0), 1);
        ASSERT_EQ(got.count, 3);
        EXPECT_EQ(*static_cast<int32_t *>(got.tail->element), 30);
        Zel_Ll back{};
        ASSERT_EQ(Zel_Ll_Addresses_Read(fd, &back), 1);
        EXPECT_EQ(Ints(&back), (std::vector<intptr_t>{7, -3}));
        Zel_Ll_Dealloc_Cells(&back);
        Zel_Ll_Dealloc_Proc(&got, [](void *e) { Zel_Dealloc_Memory(e); });
        // Addresses that need more than 32 bits are refused, not cut.
        Zel_Ll wide{};
        // Uses the list's own address as a likely large value. Where it happens to fit in 32 bits
        // the refusal cannot be tested, hence the condition.
        Zel_Ll_Append_Tail(&wide, l);
        if (reinterpret_cast<intptr_t>(l) > INT32_MAX) {
            EXPECT_EQ(Zel_Ll_Addresses_Write(fd, &wide), -1);
        }
        Zel_Ll_Dealloc_Cells(&wide);
        Zel_File_Close(fd);
        Zel_Ll_Destroy(l, 0);
    }
    // Counts and sizes from the file are checked before anything is read.
    const struct {
        std::vector<int32_t> ints;
        // {3, 4, 1, 2} is a valid address list, count 3 and then the addresses 4, 1 and 2. As
        // records it would need 3 * 4 = 12 bytes after the header, but only 8 follow.
        int addresses;  // the same bytes read as an address list
    } bad[] = {
        {{-1, 4}, -1}, {{2, 0}, -1}, {{1000000, 1000000}, -1}, {{3, 4, 1, 2}, 1}, {{0x7fffffff, 0x7fffffff}, -1}};
    for (const auto &b : bad) {
        // The length is passed explicitly because the data contains zero bytes, at which a plain C
        // string would end.
        WriteFile(Path("bad.bin"), std::string(reinterpret_cast<const char *>(b.ints.data()), b.ints.size() * 4));
        const int fd = Zel_File_Open(Path("bad.bin").c_str(), ZELC_FILE_READ);
        Zel_Ll got{};
        EXPECT_EQ(Zel_Ll_Binary_Read(fd, &got, 0), -1);
        // A refused read must leave the list empty, as the same list is used for the address read
        // below.
        EXPECT_EQ(got.count, 0);
        EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
        EXPECT_EQ(Zel_Ll_Binary_Skip(fd), -1);
        EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
        EXPECT_EQ(Zel_Ll_Addresses_Read(fd, &got), b.addresses);
        Zel_Ll_Dealloc_Cells(&got);
        Zel_File_Close(fd);
    }
}

struct Search {
    std::vector<int> tried;
    int answer;
};
// Needs at least one choice on the path, as it reads the tail without a check. A null choice is
// logged as -1. With answer 4 it accepts only the value 2 and rejects the rest with 0; any other
// answer is returned unchanged for each choice.
int Decide(Zel_Ll *path, void *ud) {
    auto *s = static_cast<Search *>(ud);
    void *last = path->tail->element;
    s->tried.push_back(last == nullptr ? -1 : *static_cast<int *>(last));
    if (s->answer == 4 && last != nullptr && *static_cast<int *>(last) == 2) return 4;
    return s->answer == 4 ? 0 : s->answer;
}

TEST_F(LlSort, BuildListTriesEveryCandidateAndTheNullChoice) {
    int c1 = 1, c2 = 2;
    Zel_Ll *stage = Zel_Ll_Create();
    Zel_Ll_Append_Tail(stage, &c1);
    Zel_Ll_Append_Tail(stage, &c2);
    Zel_Ll *stages = Zel_Ll_Create();
    Zel_Ll_Append_Tail(stages, stage);
    Zel_Ll *path = Zel_Ll_Create();
    Search none{{}, 0};
    EXPECT_EQ(Zel_Ll_Build_List(stages, path, Decide, &none), -1);
    // Rejecting everything tries 1, 2 and finally the null choice, and each one is taken off the
    // path again.
    EXPECT_EQ(none.tried, (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(path->count, 0);
    Search found{{}, 4};
    EXPECT_EQ(Zel_Ll_Build_List(stages, path, Decide, &found), 1);
    EXPECT_EQ(path->count, 1);
    // 1 was rejected and removed before 2 was accepted, so the path holds 2 alone.
    EXPECT_EQ(path->tail->element, &c2);
    // Any other answer keeps each choice on the path; running off the end
    // of the stage is reported.
    Zel_Ll_Dealloc_Cells(path);
    Search keep{{}, 7};
    EXPECT_EQ(Zel_Ll_Build_List(stages, path, Decide, &keep), -1);
    // Answer 7 neither accepts nor rejects, so 1, 2 and the null choice all remain.
    EXPECT_EQ(path->count, 3);
    EXPECT_TRUE(Composed("Exiting Zel_Ll_Build_List() from unexpected location."));
    Zel_Ll empty{};
    EXPECT_EQ(Zel_Ll_Build_List(&empty, path, Decide, &found), -1);
    Zel_Ll_Destroy(path, 0);
    Zel_Ll_Destroy(stages, 0);
    Zel_Ll_Destroy(stage, 0);
}

void PrintItem(void *e) { printf("<%d>\n", static_cast<Item *>(e)->key); }

TEST_F(LlSort, Printing) {
    std::vector<Item> items = {{5, 'a'}, {6, 'b'}};
    Zel_Ll *l = Make(items);
    // Moves the cursor off the head first; otherwise the check that printing restores it would
    // prove little.
    Zel_Ll_Position_N(l, 1);
    ::testing::internal::CaptureStdout();
    Zel_Ll_Print(l);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Just the first 38 characters are compared, as cell addresses follow that differ from run to
    // run.
    EXPECT_EQ(out.substr(0, 38), "-----Linked List: 002 elements-----\n[0");
    char cellptr[64];
    snprintf(cellptr, sizeof cellptr, "[1]: cellptr=<%016" PRIXPTR ">", reinterpret_cast<uintptr_t>(l->tail));
    EXPECT_NE(out.find(cellptr), std::string::npos);
    EXPECT_EQ(l->current_pos, 1);  // the cursor is restored
    EXPECT_EQ(l->current, l->tail);
    Zel_Ll *lists = Zel_Ll_Create();
    Zel_Ll_Append_Tail(lists, l);
    ::testing::internal::CaptureStdout();
    Zel_Ll_List_Print(lists, PrintItem);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n\n---------------------------------------------------\nLIST 1 of 1\n"
              "---------------------------------------------------\n\nELEMENT 1 of 2\n<5>\nELEMENT 2 of 2\n<6>\n");
    // The outer list goes first and with 0, so l is still valid for its own destroy.
    Zel_Ll_Destroy(lists, 0);
    Zel_Ll_Destroy(l, 0);
}

// The element comes first and the wanted value arrives through ud. Looking for 5 at element 3
// gives 1, meaning further up the array.
int Probe(void *e, void *ud) {
    const int x = *static_cast<int *>(e), want = *static_cast<int *>(ud);
    return want > x ? 1 : want < x ? -1 : 0;
}
int IntArrCmp(void *a, void *b) {
    const int x = *static_cast<int *>(a), y = *static_cast<int *>(b);
    return x < y ? 1 : x > y ? -1 : 0;
}

TEST(Array, SearchAndSort) {
    int arr[] = {1, 3, 5, 7};
    // Covers hits at both ends and inside, a gap (4), and values below and above the whole range.
    // A miss gives -1.
    const struct { int key, want; } cases[] = {{5, 2}, {4, -1}, {0, -1}, {9, -1}, {1, 0}, {7, 3}, {3, 1}};
    for (const auto &c : cases) {
        int k = c.key;
        EXPECT_EQ(Zel_Array_Search(arr, 4, sizeof(int), Probe, &k), c.want) << c.key;
    }
    int k = 1;
    // The key 1 is in the array, so -1 shows that the count of 0 is respected.
    EXPECT_EQ(Zel_Array_Search(arr, 0, sizeof(int), Probe, &k), -1);
    std::vector<int> v = {9, -2, 7, 7, 0, 3, 11, -5};
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Zel_Array_Sort(v.data(), static_cast<int>(v.size()), sizeof(int), IntArrCmp), 1);
    EXPECT_EQ(v, want);
    // An element size of 0 is refused with -1.
    EXPECT_EQ(Zel_Array_Sort(v.data(), 3, 0, IntArrCmp), -1);
}

}  // namespace
