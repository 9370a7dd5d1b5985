// Every allocation failure point of the allocating container functions:
// lists, dynamic strings, textlists and the string hash table.  Each failure
// gives the documented result and leaves the list or table as it was (or,
// where the function documents it, with the earlier part of its work kept),
// and nothing is lost.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_fault_loop.h"

namespace {

// Carries a small integer in the element pointer itself. Such an element owns no memory and must
// not be dereferenced or freed, so lists built with it are released by their cells alone.
void *E(intptr_t v) { return reinterpret_cast<void *>(v); }

// Reads the integers back in list order and checks on the way that the stored count matches the
// number of linked cells, so a failed insertion that updated just one of the two is noticed.
std::vector<intptr_t> Contents(Zel_Ll *l) {
    std::vector<intptr_t> v;
    int n = 0;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next, ++n) v.push_back(reinterpret_cast<intptr_t>(c->element));
    EXPECT_EQ(n, l->count) << "count and cells disagree";
    return v;
}

// Copies the lines out, so two states of a list can be compared after its memory is gone. The
// elements must be non-null strings; Texts is the variant that accepts null.
std::vector<std::string> Lines(Zel_Ll *tl) {
    std::vector<std::string> v;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next) v.emplace_back(static_cast<const char *>(c->element));
    EXPECT_EQ(static_cast<int>(v.size()), tl->count);
    return v;
}

// The library's ordering convention is the reverse of strcmp: 1 when a belongs before b, -1 when
// it belongs after, 0 when they are equal. Ascending(10, 20) is therefore 1.
int Ascending(void *a, void *b) {
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? 1 : x > y ? -1 : 0;
}
int Same(void *a, void *b) { return a == b; }
// Turns the sign of strcmp into the same convention: "one" against "p" compares below zero and
// gives 1, so "one" stays in front.
int AscendingText(void *a, void *b) {
    const int c = strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    return c < 0 ? 1 : c > 0 ? -1 : 0;
}

// List operations on {10, 20, 30}: on success the list is `after` and the
// result `ok`; on failure the list is unchanged and the result `failed`.
TEST(FaultLoopContainers, ListInsertionsAreWholeOrNothing) {
    // The holder below needs the pooled types to exist, and it is built before ZelFaultLoop makes
    // its own call to zel_mem_init.
    zel_mem_init();
    // One operation with its two permitted endings. The expected contents decide which ending took
    // place; the results serve as a second check, since several operations return the same number
    // either way.
    struct Case {
        const char *name;
        std::function<int(Zel_Ll *)> op;
        std::vector<intptr_t> after;
        int ok, failed;
    };
    const Case cases[] = {
        {"append tail",
         [](Zel_Ll *l) {
             Zel_Ll_Append_Tail(l, E(40));
             return 0;
         },
         {10, 20, 30, 40},
         0,
         0},
        {"append tail cell",
         [](Zel_Ll *l) { return Zel_Ll_Append_Tail_Cell(l, E(40)) != nullptr ? 1 : -1; },
         {10, 20, 30, 40},
         1,
         -1},
        {"append head",
         [](Zel_Ll *l) {
             Zel_Ll_Append_Head(l, E(5));
             return 0;
         },
         {5, 10, 20, 30},
         0,
         0},
        {"insert",
         [](Zel_Ll *l) {
             Zel_Ll_Insert(l, E(15), 1);
             return 0;
         },
         {10, 15, 20, 30},
         0,
         0},
        // These two give the position the element would have gone to, and
        // append-unique its 1, also when the cell could not be obtained (the
        // pooled allocator has reported it); the list is unchanged.
        {"ordered insert",
         [](Zel_Ll *l) { return Zel_Ll_Ordered_Insert(l, Ascending, E(25)); },
         {10, 20, 25, 30},
         2,
         2},
        {"overlay", [](Zel_Ll *l) { return Zel_Ll_Ord_Overlay(l, Ascending, E(25), nullptr); }, {10, 20, 25, 30}, 2, 2},
        {"append unique", [](Zel_Ll *l) { return Zel_Ll_Append_Tail_Unique(l, E(40), Same); }, {10, 20, 30, 40}, 1, 1},
        {"assign pad",
         [](Zel_Ll *l) {
             // Position 5 lies beyond the three elements, so positions 3 and 4 are filled with the
             // pad value 0 and 60 lands at 5. Three cells are needed, and a refusal must not leave
             // the padding behind.
             Zel_Ll_Assign_Pad(l, 5, E(60), E(0));
             return 0;
         },
         {10, 20, 30, 0, 0, 60},
         0,
         0},
    };
    for (const Case &c : cases)
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
            SCOPED_TRACE(c.name);
            Zel_Ll l;
            Zel_Ll_Init(&l);
            for (intptr_t v : {10, 20, 30}) Zel_Ll_Append_Tail(&l, E(v));
            const std::vector<intptr_t> before = Contents(&l);
            // Has to come after the starting list is filled. If it came first, the three appends
            // would fetch a new block, and the cells left in that block could serve the operation
            // without asking the heap, so there would be nothing to refuse.
            ZelPoolFull full(ZelI_Obtype_Ll_Cell);
            int r = 0;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { r = c.op(&l); },
                [&](const ZelFaultRun &run) {
                    const std::vector<intptr_t> now = Contents(&l);
                    // Success is read from the contents, not from r: ordered insert, for example,
                    // returns 2 whether or not its cell was obtained.
                    if (now == c.after) {
                        EXPECT_EQ(r, c.ok);
                        // Undo, so that the next run starts from the same list.
                        Zel_Ll_Dealloc_Cells(&l);
                        for (intptr_t v : before) Zel_Ll_Append_Tail(&l, E(v));
                        return;
                    }
                    // A list that is not in its final state is acceptable just when the hook
                    // refused something; without an injected fault the operation has to complete.
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(now, before) << "half changed";
                    EXPECT_EQ(r, c.failed);
                },
                {.balanced = false});
            ZelFaultPointsPrint(c.name, f, points);
            // Releases the cells and leaves the elements alone, because they are integers in
            // pointer form. The holder goes out of scope at the end of this round and gives its
            // cells back before the next fault kind begins.
            Zel_Ll_Dealloc_Cells(&l);
        }
}

// Descriptors and clones.
TEST(FaultLoopContainers, ListCreateAndClone) {
    zel_mem_init();
    for (auto create : {Zel_Ll_Create, Zel_Ll_Short_Term_Create, Zel_Ll_Long_Term_Create}) {
        Zel_Ll *got = nullptr;
        // All three descriptor pools are drained in each round, whichever create function is under
        // test, so that its descriptor has to come from a new block.
        ZelPoolFull d1(ZelI_Obtype_Ll_Desc), d2(ZelI_Obtype_Short_Term_Ll_Desc), d3(ZelI_Obtype_Long_Term_Ll_Desc);
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { got = create(); },
            [&](const ZelFaultRun &run) {
                if (got == nullptr) {
                    EXPECT_TRUE(run.injected);
                    return;
                }
                EXPECT_EQ(got->count, 0);
                // Undoes a successful creation. This loop keeps the balance check on, so a
                // descriptor left behind here would be counted as lost.
                Zel_Ll_Destroy(got, 0);
            });
        ZelFaultPointsPrint("list create", ZelFault::Heap, points);
    }

    // A clone copies the elements; on failure the copies made so far stay
    // in the destination, each a whole copy, and the source is untouched.
    Zel_Ll src;
    Zel_Ll_Init(&src);
    for (int i = 0; i < 3; ++i) {
        char *s = Zel_String_Alloc(20);
        // The size given to Zel_String_Alloc leaves out the terminator: 20 characters are
        // requested and 21 bytes may be written.
        snprintf(s, 21, "element %d", i);
        Zel_Ll_Append_Tail(&src, s);
    }
    // Left uninitialized on purpose of the test's setup: the check reads its count and head even
    // after a failed clone, so it relies on Zel_Ll_Clone_List having prepared the destination
    // before the first refusal.
    Zel_Ll dst;
    int r = 0;
    const int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Ll_Clone_List(&src, &dst); },
        [&](const ZelFaultRun &run) {
            if (r != 1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(r, -1);
                // A failed clone may hold zero, one or two copies. Three would mean that the whole
                // list was copied and still reported as a failure.
                EXPECT_LT(dst.count, 3);
            } else {
                EXPECT_EQ(dst.count, 3);
            }
            int i = 0;
            // Walks whatever was copied and compares it with the source's text by position, so a
            // missing middle element or a half-written copy fails. The final i then confirms the
            // count.
            for (Zel_Ll_Cell *c = dst.head; c != nullptr; c = c->next, ++i)
                EXPECT_STREQ(static_cast<char *>(c->element), ("element " + std::to_string(i)).c_str());
            EXPECT_EQ(i, dst.count);
            // Frees the copied strings along with the cells, since the clone owns its elements.
            // The balance check that follows would show a copy that the failed clone had dropped.
            Zel_Ll_Dealloc(&dst);
            EXPECT_EQ(src.count, 3);
        });
    ZelFaultPointsPrint("list clone", ZelFault::Heap, points);
    Zel_Ll_Dealloc(&src);
}

TEST(FaultLoopContainers, DynamicStrings) {
    // A variable's starting text, the operation on it and the text expected afterwards. The two
    // functions differ on failure: a replace of "old" ends with null, while an append to "old"
    // keeps it.
    struct Case {
        const char *name;
        const char *initial;
        std::function<int(char **)> op;
        const char *after;    // on success
        const char *on_fail;  // on failure (null: *variable null)
    };
    const Case cases[] = {
        {"replace, longer", "old", [](char **v) { return Zel_Str_Dyn_Replace(v, "a longer text than before"); },
         "a longer text than before", nullptr},
        {"replace, from null", nullptr, [](char **v) { return Zel_Str_Dyn_Replace(v, "new"); }, "new", nullptr},
        {"append", "old", [](char **v) { return Zel_Str_Dyn_Append(v, " and more"); }, "old and more", "old"},
        {"append to null", nullptr, [](char **v) { return Zel_Str_Dyn_Append(v, "text"); }, "text", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *s = nullptr;
        if (c.initial != nullptr) {
            ASSERT_EQ(Zel_Str_Dyn_Replace(&s, c.initial), 1);
        }
        int r = 0;
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { r = c.op(&s); },
            [&](const ZelFaultRun &run) {
                if (r == 1) {
                    EXPECT_STREQ(s, c.after);
                } else {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(r, -1);
                    if (c.on_fail == nullptr) {
                        EXPECT_EQ(s, nullptr);
                    } else {
                        EXPECT_STREQ(s, c.on_fail);
                    }
                }
                // Puts the variable back to its starting text for the next run. The pointer is
                // cleared after the free, so that the replace below starts from null and does not
                // see a released string. The hook is disarmed by now, so this allocation meets no
                // injected fault.
                if (s != nullptr) Zel_Unimem_Free(s);
                s = nullptr;
                if (c.initial != nullptr) {
                    ASSERT_EQ(Zel_Str_Dyn_Replace(&s, c.initial), 1);
                }
            },
            {.balanced = false});
        if (s != nullptr) Zel_Unimem_Free(s);
        ZelFaultPointsPrint(c.name, ZelFault::Heap, points);
    }

    // Interned strings: -1 and nothing interned, or the shared copy.
    char *v = nullptr;
    int r = 0;
    const int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Str_Dyn_Replace_Const(&v, "a constant only this test interns"); },
        [&](const ZelFaultRun &run) {
            if (r != 1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(r, -1);
                // The lookup gives 0 for a string that is not in the table. This proves the failed
                // attempt left no entry behind; it also requires that nothing else in the process
                // has interned the same text.
                EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(ZelI_String_Constant_String_Table,
                                                            "a constant only this test interns"),
                          0);
                return;
            }
            EXPECT_STREQ(v, "a constant only this test interns");
            // Interning the text a second time must give the same pointer, not just equal
            // characters. Neither pointer is freed here, because the copy is shared through the
            // constant table; that is why the balance check is off.
            char *again = nullptr;
            EXPECT_EQ(Zel_Str_Dyn_Replace_Const(&again, "a constant only this test interns"), 1);
            EXPECT_EQ(again, v);
        },
        {.balanced = false});
    ZelFaultPointsPrint("replace const", ZelFault::Heap, points);
}

TEST(FaultLoopContainers, HashTable) {
    // The package's start-up (its object types, the constant table), as
    // Zel_Open runs it: kept for good, so not part of any run.
    Zel_String_Init();
    Zel_String_Hash_Table *t = nullptr;
    // Creation takes several allocations, so a refusal can come when the table is partly built.
    // The balance check, on by default here, verifies that a null result has released the earlier
    // parts.
    int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { t = Zel_String_Hash_Table_Create(64, 16); },
        [&](const ZelFaultRun &run) {
            if (t == nullptr) {
                EXPECT_TRUE(run.injected);
                return;
            }
            Zel_String_Hash_Table_Destroy(t);
        });
    ZelFaultPointsPrint("hash create", ZelFault::Heap, points);

    t = Zel_String_Hash_Table_Create(64, 16);
    ASSERT_NE(t, nullptr);
    // An entry made without faults. The later checks look it up after each run to see that a
    // failed operation has not disturbed what the table already held.
    ASSERT_EQ(Zel_String_Hash_Table_Item_Insert(t, "kept", 11, nullptr), 1);
    // These three holders drain the pools for hash cells, long-term list descriptors and long-term
    // list cells. They are set up after "kept" is stored, so that blocks fetched for that entry do
    // not leave spare objects for the insertion under test.
    ZelPoolFull cells(ZelI_String_Hash_Cell_Pmhandle);
    ZelPoolFull lists(ZelI_Obtype_Long_Term_Ll_Desc);
    ZelPoolFull list_cells(ZelI_Obtype_Long_Term_Ll_Cell);
    int r = 0;
    // A marker that differs from each value the test expects. A successful insertion of a new key
    // writes 0, for no earlier value, while a failed one must leave the -5 untouched.
    intptr_t prev = -5;
    points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_String_Hash_Table_Item_Insert(t, "a new key", 22, &prev); },
        [&](const ZelFaultRun &run) {
            EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "kept"), 11);
            if (r == 1) {
                EXPECT_EQ(prev, 0);
                EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "a new key"), 22);
                // The new key stays in the table on success and goes away with it at the end of
                // the test, so this loop runs without the balance check.
                return;
            }
            EXPECT_TRUE(run.injected);
            EXPECT_EQ(r, -1);
            EXPECT_EQ(prev, -5);
            // 0 stands for a missing key, which is why the stored values 11 and 22 are non-zero: a
            // stored 0 could not be told from absence.
            EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "a new key"), 0);
        },
        {.balanced = false});
    ZelFaultPointsPrint("hash insert", ZelFault::Heap, points);

    Zel_Ll *bucket = nullptr;
    points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { bucket = Zel_String_Hash_Table_Bucket_Obtain(t, "another key"); },
        [&](const ZelFaultRun &run) {
            // A null bucket is acceptable only when a fault was injected. Either way the existing
            // entry must still be found.
            if (bucket == nullptr) {
                EXPECT_TRUE(run.injected);
            }
            EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "kept"), 11);
        },
        {.balanced = false});
    ZelFaultPointsPrint("hash bucket obtain", ZelFault::Heap, points);
    Zel_String_Hash_Table_Destroy(t);
}

// Textlist additions.  The documented partial result of the several-line
// forms: -1 with the earlier lines stored.
TEST(FaultLoopContainers, TextlistAdditions) {
    zel_mem_init();
    // The ".END" line closes the array and is not stored: the expected list has b1, b2 and b3
    // after the two starting lines. Without it the function would have no way to know where the
    // array stops.
    static const char *const block[] = {"b1", "b2", "b3", ".END"};
    // One textlist operation on the lines one and two. The two flags select how strict the failure
    // check is: whether added lines may remain, and whether the returned number means anything.
    struct Case {
        const char *name;
        std::function<int(Zel_Ll *)> op;
        std::vector<std::string> after;
        bool prefix_on_failure;  // the earlier added lines may stay
        bool has_result;         // false: a void function (the 1 is the test's)
    };
    const Case cases[] = {
        {"append",
         [](Zel_Ll *t) { return Zel_Textlist_Append(t, "x", "y", "z", ZELD_TL_END); },
         {"one", "two", "x", "y", "z"},
         true,
         true},
        {"append head",
         [](Zel_Ll *t) { return Zel_Textlist_Append_Head(t, "x", ZELD_TL_END); },
         {"x", "one", "two"},
         false,
         true},
        {"insert",
         [](Zel_Ll *t) { return Zel_Textlist_Insert(t, 1, "x", ZELD_TL_END); },
         {"one", "x", "two"},
         false,
         true},
        {"ordered insert",
         [](Zel_Ll *t) { return Zel_Textlist_Ordered_Insert(t, AscendingText, "p", ZELD_TL_END); },
         {"one", "p", "two"},
         false,
         true},
        {"block append",
         [](Zel_Ll *t) { return Zel_Textlist_Block_Append(t, block); },
         {"one", "two", "b1", "b2", "b3"},
         true,
         true},
        {"append unique",
         [](Zel_Ll *t) { return Zel_Textlist_Append_Unique(t, "three"); },
         {"one", "two", "three"},
         false,
         true},
        {"line insert",
         [](Zel_Ll *t) {
             // The function returns nothing, so the lambda supplies 1 to satisfy the success
             // check. After a failure has_result keeps that same 1 from being compared with -1.
             Zel_Textlist_Line_Insert(t, 1, "x");
             return 1;
         },
         {"one", "x", "two"},
         false,
         false},
    };
    for (const Case &c : cases)
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
            SCOPED_TRACE(c.name);
            Zel_Ll tl;
            Zel_Ll_Init(&tl);
            ASSERT_EQ(Zel_Textlist_Append(&tl, "one", "two", ZELD_TL_END), 1);
            const std::vector<std::string> before = Lines(&tl);
            // Drains the cell pool after the two starting lines have taken their cells, so the
            // first added line has to ask the heap for a block as well as for its text.
            ZelPoolFull full(ZelI_Obtype_Ll_Cell);
            int r = 0;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { r = c.op(&tl); },
                [&](const ZelFaultRun &run) {
                    const std::vector<std::string> now = Lines(&tl);
                    if (now == c.after) {
                        EXPECT_EQ(r, 1);
                    } else {
                        EXPECT_TRUE(run.injected);
                        if (c.has_result) {
                            EXPECT_EQ(r, -1) << "a failure reported as success";
                        }
                        if (c.prefix_on_failure) {
                            // The size is asserted because the next line slices the expected list
                            // by it. A fatal failure leaves just this lambda and skips the rebuild
                            // below, but ZelFaultLoop sees it and ends before another run could
                            // start from the wrong list.
                            ASSERT_GE(now.size(), before.size());
                            // If appending x, y and z fails at the third line, the list is one,
                            // two, x, y, and it is compared with the first four expected lines.
                            // Gaps and reordering fail as well as foreign lines.
                            EXPECT_EQ(now, std::vector<std::string>(c.after.begin(), c.after.begin() + now.size()));
                        } else {
                            EXPECT_EQ(now, before) << "half changed";
                        }
                    }
                    // Runs after success and failure alike, so that the next run starts from the
                    // same two lines whatever this one left.
                    Zel_Textlist_Lines_Dealloc(&tl);
                    ASSERT_EQ(Zel_Textlist_Append(&tl, "one", "two", ZELD_TL_END), 1);
                },
                {.balanced = false});
            ZelFaultPointsPrint(c.name, f, points);
            Zel_Textlist_Lines_Dealloc(&tl);
        }
}

// Whole-list textlist functions: a copy is whole or null; transfers add a
// prefix of the source's lines; nothing is lost either way.
TEST(FaultLoopContainers, TextlistCopyAndTransfer) {
    Zel_Ll src;
    Zel_Ll_Init(&src);
    ASSERT_EQ(Zel_Textlist_Append(&src, "alpha", "beta", "gamma", ZELD_TL_END), 1);
    Zel_Ll *copy = nullptr;
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        const int points = ZelFaultLoop(
            f, [&](int64_t) { copy = Zel_Textlist_Copy(&src); },
            [&](const ZelFaultRun &run) {
                if (copy == nullptr) {
                    EXPECT_TRUE(run.injected);
                    return;
                }
                // Compares the lines as text, since a copy has its own strings at other addresses.
                EXPECT_EQ(Lines(copy), Lines(&src));
                // Releases the copy's lines, cells and descriptor, which brings the live memory
                // back to its level before the run; the balance check is on for this loop.
                Zel_Textlist_Destroy(copy);
            });
        ZelFaultPointsPrint("textlist copy", f, points);
    }

    // The destination's one line does not occur in the source, so the plain and the unique form
    // must give the same four lines and can share one check.
    for (auto transfer : {Zel_Textlist_Transfer_Append, Zel_Textlist_Transfer_Append_Unique}) {
        Zel_Ll dst;
        Zel_Ll_Init(&dst);
        ASSERT_EQ(Zel_Textlist_Append(&dst, "kept", ZELD_TL_END), 1);
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { transfer(&src, &dst); },
            [&](const ZelFaultRun &run) {
                const std::vector<std::string> now = Lines(&dst);
                const std::vector<std::string> full = {"kept", "alpha", "beta", "gamma"};
                ASSERT_GE(now.size(), 1u);
                // The bounds come first because the next line takes that many elements from the
                // expected list; a fifth line would make the slice run past its end.
                ASSERT_LE(now.size(), full.size());
                EXPECT_EQ(now, std::vector<std::string>(full.begin(), full.begin() + now.size()));
                if (now.size() < full.size()) {
                    EXPECT_TRUE(run.injected);
                }
                Zel_Textlist_Lines_Dealloc(&dst);
                // The rebuild belongs inside the check. The loop measures live memory after the
                // check returns, and the balance comes out even just when the destination holds
                // its one starting line again.
                ASSERT_EQ(Zel_Textlist_Append(&dst, "kept", ZELD_TL_END), 1);
            });
        ZelFaultPointsPrint("textlist transfer append", ZelFault::Heap, points);
        Zel_Textlist_Lines_Dealloc(&dst);
    }
    Zel_Textlist_Lines_Dealloc(&src);
}

// Word wrapping splits lines into new ones: when a new line cannot be
// obtained, no word is lost and no line is left longer than it was.
TEST(FaultLoopContainers, WordwrapLosesNoWord) {
    zel_mem_init();
    // The lines are 43 and 13 characters long, both over the limit of 12 used below, so each has
    // to be split and needs at least one new line.
    const std::vector<std::string> text = {"the quick brown fox jumps over the lazy dog", "and runs away"};
    // Reduces a text to its words in order, so that two texts with different line breaks can be
    // compared. The blank added after each line keeps words at a line end from running together,
    // and it guarantees that the search for the end of a word finds one.
    auto Words = [](const std::vector<std::string> &lines) {
        std::string all;
        for (const std::string &l : lines) all += l + " ";
        std::vector<std::string> words;
        size_t i = 0;
        while ((i = all.find_first_not_of(' ', i)) != std::string::npos) {
            const size_t j = all.find(' ', i);
            words.push_back(all.substr(i, j - i));
            i = j;
        }
        return words;
    };
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        Zel_Ll tl;
        Zel_Ll_Init(&tl);
        auto Fill = [&] {
            for (const std::string &l : text) ASSERT_EQ(Zel_Textlist_Append(&tl, l.c_str(), ZELD_TL_END), 1);
        };
        // The text is stored before the cell pool is drained, so that the cells for the split
        // lines have to come from a new block.
        Fill();
        ZelPoolFull full(ZelI_Obtype_Ll_Cell);
        int r = 0;
        const int points = ZelFaultLoop(
            f,
            [&](int64_t) {
                r = Zel_Textlist_Wordwrap_Inplace(&tl, 0, 12, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            },
            [&](const ZelFaultRun &run) {
                const std::vector<std::string> now = Lines(&tl);
                EXPECT_EQ(Words(now), Words(text)) << "a word was lost or changed";
                // With no allocation at all, no line could be split: the text stands as it was.
                if (f == ZelFault::Heap && run.point == 0) {
                    // Limited to Heap at point 0, where the first request and all later ones are
                    // refused. HeapOnce grants requests after its single refusal, so some lines
                    // may be split there.
                    EXPECT_EQ(now, text);
                }
                if (!run.injected) {
                    // The result and the line width are checked for a clean run alone. After a
                    // refusal the text may be partly wrapped, and just the words are compared.
                    EXPECT_EQ(r, 1);
                    // A line may keep the blank after its last word.
                    for (const std::string &l : now) EXPECT_LE(l.find_last_not_of(' ') + 1, 12u) << l;
                }
                Zel_Textlist_Lines_Dealloc(&tl);
                Fill();
            },
            {.balanced = false});
        ZelFaultPointsPrint("wordwrap", f, points);
        Zel_Textlist_Lines_Dealloc(&tl);
    }
}

// What an operation left, as text, with its result: the fault loop compares
// it with what the operation leaves when nothing fails.
struct Outcome {
    int result = 0;
    std::vector<std::string> lines;
    // Compares the result and the lines together, so a run counts as whole in RunAppendCases when
    // both match.
    bool operator==(const Outcome &) const = default;
};

// Runs the table's operations under the heap faults.  Each run gives what a
// run without faults gives, or (only where a fault was injected, and with a
// report) the failure result, with, for the functions that append, the
// elements added before the failure, whole and in order.
struct AppendCase {
    const char *name;
    std::function<Outcome()> run;  // performs the operation and releases what it made
    bool prefix;                   // a failure may keep the earlier part of the result
    int failed;                    // the failure result (for void functions, the test's 0)
};

// The expected outcome is not written in the table: a first run without faults supplies it. The
// fault runs are then measured against it, which means this function checks behaviour under
// failure and not whether the fault-free contents are right.
void RunAppendCases(const std::vector<AppendCase> &cases) {
    for (const AppendCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = c.run();
        // Guards the comparison below. If the fault-free run looked like a failure, a failing run
        // would equal it and pass unnoticed.
        ASSERT_FALSE(whole.lines.empty() && whole.result == c.failed) << "the operation fails without faults";
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
            // Cells and descriptors then come from new pool blocks: failure points.
            ZelPoolFull cells(ZelI_Obtype_Ll_Cell), descs(ZelI_Obtype_Ll_Desc);
            ZelPoolFull long_cells(ZelI_Obtype_Long_Term_Ll_Cell), long_descs(ZelI_Obtype_Long_Term_Ll_Desc);
            Outcome got;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { got = c.run(); },
                [&](const ZelFaultRun &run) {
                    // A run that matches the reference is accepted even if a request was refused
                    // during it, for the operation may have managed without that memory.
                    if (got == whole) return;
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0) << "failure not reported";
                    // For void functions both outcomes carry 0, so this line says little about
                    // them; the report and the lines do the work.
                    EXPECT_EQ(got.result, c.failed);
                    // Bounds the slice taken below. With a reference of four lines, a failed run
                    // that kept two is compared with the first two.
                    ASSERT_LE(got.lines.size(), whole.lines.size());
                    if (c.prefix) {
                        EXPECT_EQ(got.lines, std::vector<std::string>(whole.lines.begin(),
                                                                      whole.lines.begin() + got.lines.size()));
                    } else {
                        EXPECT_EQ(got.lines, std::vector<std::string>{}) << "half made";
                    }
                });
            ZelFaultPointsPrint(c.name, f, points);
        }
    }
}

// Strings of a textlist-like list, whatever owns them.
std::vector<std::string> Texts(Zel_Ll *l) {
    std::vector<std::string> v;
    // A null element is shown as "(null)" instead of being read as a string, so a cell added after
    // a failed copy appears as a wrong line and does not crash the test.
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next)
        v.emplace_back(c->element != nullptr ? static_cast<const char *>(c->element) : "(null)");
    EXPECT_EQ(static_cast<int>(v.size()), l->count);
    return v;
}

// The copy callback for the merge. It passes a refused allocation on as null, leaving the library
// to deal with it. The requested length leaves out the terminator, as Zel_String_Alloc adds room
// for it.
void *CopyText(void *e) {
    const char *t = static_cast<const char *>(e);
    char *s = Zel_String_Alloc(static_cast<int>(strlen(t)));
    if (s != nullptr) strcpy(s, t);
    return s;
}

TEST(FaultLoopContainers, ListCopiesAndConcatenationsKeepAWholePrefix) {
    zel_mem_init();
    Zel_String_Init();
    Zel_Ll src;
    Zel_Ll_Init(&src);
    ASSERT_EQ(Zel_Textlist_Append(&src, "alpha", "beta", "Gamma", "delta", ZELD_TL_END), 1);
    // Each line twice, the second time in capitals.
    Zel_Ll twice;
    Zel_Ll_Init(&twice);
    ASSERT_EQ(Zel_Textlist_Append(&twice, "one", "ONE", "two", "Two", "three", ZELD_TL_END), 1);
    // The lambdas hold references to src and twice, so both lists must stay alive and unchanged
    // until RunAppendCases returns. Each lambda also has to release all that it made, whole or
    // partial, because the loop's balance check is on.
    const std::vector<AppendCase> cases = {
        {"partial list clone",
         [&] {
             Zel_Ll d;
             Outcome o;
             o.result = Zel_Ll_Partial_List_Clone(&src, &d, 1);
             o.lines = Texts(&d);
             // The clone has its own copies of the strings, so the elements are freed together
             // with the cells.
             Zel_Ll_Dealloc(&d);
             return o;
         },
         true, -1},
        {"clone addresses",
         [&] {
             Zel_Ll d;
             Zel_Ll_Clone_Addresses(&src, &d);
             Outcome o{0, Texts(&d)};
             // This list shares the source's strings. Freeing the elements as well would leave src
             // with dangling pointers for the next run, so the cells go alone.
             Zel_Ll_Dealloc_Cells(&d);
             return o;
         },
         true, 0},
        {"partial addresses clone",
         [&] {
             Zel_Ll d;
             Zel_Ll_Partial_Addresses_Clone(&src, &d, 2);
             Outcome o{0, Texts(&d)};
             Zel_Ll_Dealloc_Cells(&d);
             return o;
         },
         true, 0},
        {"concat lists",
         [&] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Ll_Concat_Lists(&d, &src);
             // The second call repeats the same four lines. If a single refusal costs the whole
             // first call and spares the second, the four lines that remain are still a prefix of
             // the full eight.
             Zel_Ll_Concat_Lists(&d, &src);
             Outcome o{0, Texts(&d)};
             Zel_Ll_Dealloc_Cells(&d);
             return o;
         },
         true, 0},
        {"sub lists concat",
         [&] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Ll_Sub_Lists_Concat(&d, &src, 3);
             Outcome o{0, Texts(&d)};
             Zel_Ll_Dealloc_Cells(&d);
             return o;
         },
         true, 0},
        {"merge sorted lists",
         [&] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Ll_Merge_Sorted_Lists(&d, &src, AscendingText, CopyText, nullptr, nullptr);
             Outcome o{0, Texts(&d)};
             // CopyText gave the destination strings of its own, so here the elements are released
             // too, unlike after the concatenations above.
             Zel_Ll_Dealloc(&d);
             return o;
         },
         true, 0},
        // The source's elements move: none is lost, those with an equal
        // already in the destination go to dispose, and an element that
        // could not be moved stays in the source.
        {"merge lists",
         [&] {
             // The source on short-term cells: only the destination's cells
             // (from a full pool) meet the faults.
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Ll *from = Zel_Ll_Short_Term_Create();
             // Two separate arrays hold "alpha", so the duplicate is recognized by its text and
             // not by its address. Static arrays are not heap blocks, which is why the list is
             // released by its cells and the elements are not freed.
             static char a[] = "alpha", a2[] = "alpha", b[] = "beta", g[] = "gamma";
             static int disposed;
             // The counter is static because the dispose lambda captures nothing and can still
             // reach it. It keeps its value between runs, so it has to be reset here.
             disposed = 0;
             Outcome o;
             if (from != nullptr)
                 for (char *e : {a, a2, b, g}) Zel_Ll_Append_Tail(from, e);
             if (from == nullptr || from->count != 4) {
                 o.result = -1;  // the test's own list could not be made
             } else {
                 Zel_Ll_Merge_Lists(
                     &d, from, [](void *x, void *y) { return strcmp((char *)x, (char *)y) == 0 ? 1 : 0; },
                     [](void *) { ++disposed; });
                 // When nothing fails, the destination holds alpha, beta and gamma, the source is
                 // empty and one duplicate was disposed of: 3 + 0 + 1 = 4.
                 o.lines = Texts(&d);
                 // Every element is in one place exactly, and only the
                 // duplicate goes to dispose (an element that could not be
                 // moved stays in the source).
                 EXPECT_EQ(d.count + from->count + disposed, 4);
                 EXPECT_LE(disposed, 1) << "an element to keep was disposed of";
             }
             Zel_Ll_Dealloc_Cells(&d);
             Zel_Ll_Destroy(from, 0);
             return o;
         },
         true, 0},
        {"string to list",
         [] {
             Zel_Ll d;
             Zel_String_To_List("one \"two three\"  four", " ", &d);
             Outcome o{0, Texts(&d)};
             // The list has its own strings cut from the input, so the lines are freed with their
             // cells.
             Zel_Textlist_Lines_Dealloc(&d);
             return o;
         },
         true, 0},
        {"extract fields",
         [] {
             Zel_Ll d;
             Zel_Str_Extract_Fields("a,b,,c", ',', &d, 5);
             Outcome o{0, Texts(&d)};
             Zel_Textlist_Lines_Dealloc(&d);
             return o;
         },
         true, 0},
        {"textlist create",
         [] {
             Zel_Ll *t = Zel_Textlist_Create();
             // The pointer is reduced to 1 or -1 and the line "made", because addresses differ
             // from run to run and could not be compared with the reference.
             Outcome o{t != nullptr ? 1 : -1, {}};
             if (t != nullptr) o.lines = {"made"};
             Zel_Textlist_Destroy(t);
             return o;
         },
         false, -1},
        {"textlist transfer",
         [&] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Textlist_Transfer(&src, &d);
             Outcome o{0, Texts(&d)};
             Zel_Textlist_Lines_Dealloc(&d);
             return o;
         },
         true, 0},
        {"append unique, case-insensitive",
         [] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Outcome o;
             o.result = Zel_Textlist_Append_Unique_Case_Insens(&d, "New");
             o.lines = Texts(&d);
             Zel_Textlist_Lines_Dealloc(&d);
             return o;
         },
         false, -1},
        {"transfer append unique, case-insensitive",
         [&] {
             Zel_Ll d;
             Zel_Ll_Init(&d);
             Zel_Textlist_Transfer_Append_Unique_Case_Insens(&twice, &d);
             Outcome o{0, Texts(&d)};
             Zel_Textlist_Lines_Dealloc(&d);
             return o;
         },
         true, 0},
        {"parse object create",
         [] {
             Zel_String_Parse_Object *p = Zel_String_Parse_Object_Create("a b c", " ");
             Outcome o{p != nullptr ? 1 : -1, {}};
             if (p != nullptr) o.lines = {"made"};
             Zel_String_Parse_Object_Destroy(p);
             return o;
         },
         false, -1},
        {"hash bucket create",
         [] {
             // Starts as a failure and turns into success at the end, so a refused table and a
             // refused bucket give the same outcome.
             Outcome o{-1, {}};
             Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(8, 16);
             if (t == nullptr) return o;
             Zel_String_Hash_Table_Bucket_Create_Nth(t, 3);
             // The creation's own result is not used; the bucket is looked up afterwards, and its
             // presence decides between success and failure.
             if (Zel_String_Hash_Table_Bucket_Nth(t, 3) != nullptr) o = {1, {"bucket"}};
             // Destroying the table also has to release the new bucket, or the balance check would
             // report it.
             Zel_String_Hash_Table_Destroy(t);
             return o;
         },
         false, -1},
    };
    RunAppendCases(cases);
    Zel_Textlist_Lines_Dealloc(&src);
    Zel_Textlist_Lines_Dealloc(&twice);
}

// Sorting a plain array takes its scratch room first: -1 with a report and
// the array as it was, or the sorted array.
TEST(FaultLoopContainers, ArraySortFailsBeforeItMovesAnElement) {
    zel_mem_init();
    // The value 3 occurs twice, so the comparison also meets equal elements. The sorted order is
    // 1, 3, 3, 5, 7, 8, 9.
    const std::vector<int> initial = {5, 3, 9, 1, 7, 3, 8};
    std::vector<int> a = initial, sorted = initial;
    std::sort(sorted.begin(), sorted.end());
    // Uses the same convention as Ascending, 1 for "belongs before", but here the arguments are
    // addresses of array elements and must be dereferenced.
    auto Cmp = [](void *x, void *y) {
        const int p = *static_cast<int *>(x), q = *static_cast<int *>(y);
        return p < q ? 1 : p > q ? -1 : 0;
    };
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        int r = 0;
        const int points = ZelFaultLoop(
            f, [&](int64_t) { r = Zel_Array_Sort(a.data(), static_cast<int>(a.size()), sizeof(int), Cmp); },
            [&](const ZelFaultRun &run) {
                if (r == 1) {
                    EXPECT_EQ(a, sorted);
                } else {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(r, -1);
                    // Text joins the messages of the first report with a bar, so this checks two
                    // separate message arguments at once.
                    EXPECT_EQ(run.Text(), "Unable to allocate sufficient memory | to sort an array");
                    EXPECT_EQ(a, initial) << "a failed sort moved elements";
                }
                // Restores the unsorted order. Otherwise a sorted array would enter the next run,
                // and the comparison with the initial order could not tell a failed sort from a
                // moved element.
                a = initial;
            });
        ZelFaultPointsPrint("array sort", f, points);
    }
}

// A long list keeps a position index beside its cells (heap containers):
// when the index cannot be built or grown, the list is walked instead, and
// the ordered operations still give the right position and order.
TEST(FaultLoopContainers, LongListWithoutItsIndexIsWalked) {
    zel_mem_init();
    Zel_Ll l;
    Zel_Ll_Init(&l);
    std::vector<intptr_t> want;
    // Stores the even numbers from 0 to 598, which makes 300 elements. Position p holds 2p, so
    // expected positions can be worked out directly.
    for (intptr_t v = 0; v < 600; v += 2) {
        Zel_Ll_Append_Tail(&l, E(v));
        want.push_back(v);
    }
    // 298 sits at position 149 and 300 at 150, so 299 belongs at 150 and moves the rest up by one.
    want.insert(want.begin() + 150, 299);
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        int at = -1;
        void *found = nullptr;
        const int points = ZelFaultLoop(
            f,
            [&](int64_t) {
                at = Zel_Ll_Ordered_Insert(&l, Ascending, E(299));
                Zel_Ll_Cell *first = nullptr, *last = nullptr;
                int fp = 0, lp = 0;
                // The cell is read only when the search returns 1, since otherwise first may still
                // be null. 400 is in the list from the start, so it must be found whether or not
                // the insertion before it succeeded.
                found = Zel_Ll_Ordered_Search(&l, Ascending, E(400), &first, &last, &fp, &lp) == 1 ? first->element
                                                                                                   : nullptr;
            },
            [&](const ZelFaultRun &run) {
                EXPECT_EQ(found, E(400));
                // The position is expected to be 150 even when the cell was refused, as ordered
                // insert reports where the element would have gone.
                EXPECT_EQ(at, 150);
                const std::vector<intptr_t> now = Contents(&l);
                if (now != want) {
                    // Only the new cell itself can be missing (reported).
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0);
                    // The one other permitted state is the full list without 299. The remaining
                    // 300 elements must be present and in order.
                    std::vector<intptr_t> without = want;
                    without.erase(without.begin() + 150);
                    EXPECT_EQ(now, without);
                    return;
                }
                // Takes 299 out again by its position, so the next run, and the next fault kind on
                // this same list, starts from the 300 even numbers.
                Zel_Ll_Delete_Position(&l, 150);
            },
            {.balanced = false});
        ZelFaultPointsPrint("long list ordered insert", f, points);
    }
    Zel_Ll_Dealloc_Cells(&l);
}

}  // namespace
