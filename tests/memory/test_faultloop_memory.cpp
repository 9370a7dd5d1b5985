// Every allocation failure point of the allocating memory functions: each
// failure gives the documented result, keeps the caller's blocks and
// structures as they were, and loses nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "zel.h"
#include "platform/zel_oe_heap.h"
#include "zel_fault_loop.h"

namespace {

// Runs the allocating memory calls under ZelFaultLoop, which takes a step to repeat with heap
// failures injected and a check to make after each run. The step leaves its result in a local
// variable that the check reads by reference. A failed result is accepted only if run.injected is
// set, and then the caller's data must be as before; a successful result is verified and released
// or undone, so that the next run starts from the same state. Loops whose runs leave something
// behind, such as a registered name, pass balanced = false. The number of points a loop returns is
// printed for each case.
bool AllZero(const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Registering the same name and size again finds the existing category, so a test that uses this
// helper can run twice in one process.
Zel_Catmem_Desc *Category(const char *name, int size) {
    Zel_Catmem_Desc *d = nullptr;
    EXPECT_EQ(Zel_Catmem_Register(name, size, nullptr, &d), 1);
    return d;
}

// The two 4s make blocks of four objects; the test that calls this allocates exactly four to use
// up the first block, so the numbers must change together.
Zel_Poolmem_Desc *PoolType(const char *name, unsigned size) {
    Zel_Poolmem_Desc *d = nullptr;
    EXPECT_EQ(Zel_Define_Object(&d, name, size, 4, 4), 1);
    return d;
}

// The fresh-block allocators: null on failure, a zero-filled block of the
// right kind otherwise.
TEST(FaultLoopMemory, FreshBlocksAreNullOrZeroFilled) {
    Zel_Catmem_Desc *cat = Category("fault loop cat", 24);
    Zel_Poolmem_Desc *pool = PoolType("fault loop obj", 40);
    // Fill the pool's first block so that the next object needs a new one.
    std::vector<void *> held;
    for (int i = 0; i < 4; ++i) held.push_back(Zel_Alloc_Object(pool));
    // bytes is how far the block is read back for zeros, so it must not exceed the request: 10
    // elements of 24 bytes give 240, and a string of 50 characters has 51 with its terminator.
    // Strings are expected to be categorized blocks.
    struct Case {
        const char *name;
        std::function<void *()> alloc;
        size_t bytes;
        int kind;
    };
    const Case cases[] = {
        {"general", [] { return Zel_Alloc_Memory(300); }, 300, ZELD_UNIMEM_GENERAL},
        {"general large", [] { return Zel_Alloc_Memory(1 << 20); }, 1 << 20, ZELD_UNIMEM_GENERAL},
        {"categorized", [&] { return Zel_Catmem_Alloc(cat, 10); }, 240, ZELD_UNIMEM_CATEGORIZED},
        {"pooled, new block", [&] { return Zel_Alloc_Object(pool); }, 40, ZELD_UNIMEM_POOLED},
        {"string", [] { return static_cast<void *>(Zel_String_Alloc(50)); }, 51, ZELD_UNIMEM_CATEGORIZED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *got = nullptr;
        const int points = ZelFaultLoop(
            ZelFault::HeapOnce, [&](int64_t) { got = c.alloc(); },
            [&](const ZelFaultRun &run) {
                // Null is a valid outcome only in a run where a failure was injected; without one
                // it means the allocator gave up for no reason.
                if (got == nullptr) {
                    EXPECT_TRUE(run.injected);
                    return;
                }
                EXPECT_EQ(Zel_Unimem_Identify(got), c.kind);
                EXPECT_TRUE(AllZero(got, c.bytes));
                EXPECT_EQ(Zel_Unimem_Free(got), 1);
            });
        // At least one failure point must be met, otherwise the case would pass without its
        // failure path having run.
        EXPECT_GE(points, 1);
        ZelFaultPointsPrint(c.name, ZelFault::HeapOnce, points);
    }
    // Released only now because these objects have to keep the pool's first block full while the
    // cases run.
    for (void *p : held) EXPECT_EQ(Zel_Poolmem_Dealloc(p), 1);
}

// An exhausted heap is reported by the allocator that met it, as a
// recoverable error naming the request, and changes none of the allocator's
// counts, the caller's block or the type's descriptor.
TEST(FaultLoopMemory, ExhaustedHeapIsReportedWithTheRequest) {
    // Must come before ZelI_Obtype_Int is read below.
    zel_mem_init();
    Zel_Poolmem_Desc *one = nullptr;
    ASSERT_EQ(Zel_Define_Object(&one, "one per block", 64, 1, 1), 1);
    void *first = Zel_Alloc_Object(one);  // the next object needs a new block
    ASSERT_NE(first, nullptr);
    // Plays the caller's block: the reallocation case tries to grow it, and its text is checked
    // after every failure, whichever allocator failed.
    char *block = static_cast<char *>(Zel_Alloc_Memory(32));
    ASSERT_NE(block, nullptr);
    strcpy(block, "still here");
    Zel_Catmem_Desc *ints = ZelI_Obtype_Int;
    // The message must begin with prefix and contain request somewhere after it, since the data
    // segment size between them varies from run to run.
    struct Case {
        const char *name;
        std::function<void *()> op;
        const char *prefix, *request;
    };
    // The request in the message is the size asked of the heap, not always the caller's: 10 ints
    // are 40 bytes, but the categorized case reports 56, which includes 16 bytes of the library's
    // own.
    const Case cases[] = {
        {"general", [] { return Zel_Alloc_Memory(100); },
         "Allocation of memory failed; data segment size = ", "request = 100 bytes"},
        {"reallocation", [&] { return Zel_Realloc_Memory(block, 1 << 20); },
         "Reallocation of memory failed; data segment size = ", "request = 1048576 bytes"},
        {"categorized", [&] { return Zel_Catmem_Alloc(ints, 10); },
         "Allocation of memory failed; data segment size = ", "request = 56 bytes"},
        {"pooled", [&] { return Zel_Alloc_Object(one); }, "Allocation of memory failed; data segment size = ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Zel_Poolmem_Desc type_before = *one;
        // Taken once for the case, not once for each run. A successful categorized run raises
        // allocations for good, so the comparison below holds for failures that come before the
        // first success.
        const int64_t live = ints->live_elements, allocs = ints->allocations;
        int64_t in_use = 0, total = 0;
        void *got = nullptr;
        const int points = ZelFaultLoop(
            ZelFault::Heap,
            [&](int64_t) {
                // The error reserve is given up before the counts are read; released later, during
                // the report, it could pass for a change made by the failed call.
                Zel_Error_Reserve_Release();
                in_use = Zel_Memory_In_Use();
                total = ZelI_Genmem_Total;
                got = c.op();
            },
            [&](const ZelFaultRun &run) {
                if (got != nullptr) {
                    // A successful reallocation may have moved the block, which makes the old
                    // address stale. The case name is compared as well because got differs from
                    // block exactly when it moved.
                    if (got == block || strcmp(c.name, "reallocation") == 0) {
                        // Back to 32 bytes, which still hold the text, so the next run asks for
                        // the same growth again.
                        block = static_cast<char *>(Zel_Realloc_Memory(got, 32));
                        ASSERT_NE(block, nullptr);
                    } else {
                        EXPECT_EQ(Zel_Unimem_Free(got), 1);
                    }
                    return;
                }
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(run.title, ZelI_Error_Recover_Title);
                EXPECT_EQ(run.package, "Zel (Quintara)");
                // rfind with position 0 can match only at the start of the message, so this tests
                // for a prefix.
                EXPECT_EQ(run.message.rfind(c.prefix, 0), 0u) << run.message;
                EXPECT_NE(run.message.find(c.request), std::string::npos) << run.message;
                // The report could not take the error reserve again.
                EXPECT_EQ(ZelI_Error_Reserve_Mem_Ptr, nullptr);
                // Both totals must equal the values read just before the call: a failed request is
                // not booked, and nothing it obtained on the way is kept.
                EXPECT_EQ(Zel_Memory_In_Use(), in_use);
                EXPECT_EQ(ZelI_Genmem_Total, total);
                EXPECT_STREQ(block, "still here");
                EXPECT_EQ(Zel_Unimem_Identify(block), ZELD_UNIMEM_GENERAL);
                EXPECT_EQ(ints->live_elements, live);
                EXPECT_EQ(ints->allocations, allocs);
                // Compares the whole descriptor byte by byte, so a count raised before the heap
                // was asked and not lowered again shows up here.
                EXPECT_EQ(memcmp(&type_before, one, sizeof type_before), 0) << "the type's descriptor changed";
            });
        ZelFaultPointsPrint(c.name, ZelFault::Heap, points);
    }
    // block is whatever address the last successful reallocation gave, not necessarily the one
    // allocated at the top.
    EXPECT_EQ(Zel_Dealloc_Memory(block), 1);
    EXPECT_EQ(Zel_Poolmem_Dealloc(first), 1);
}

// A failed reallocation keeps the old block, live and unchanged.
void ReallocLoop(int from, int to, ZelFault fault) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    char *block = static_cast<char *>(Zel_Alloc_Memory(from));
    ASSERT_NE(block, nullptr);
    // A pattern over the full length, so that a lost or shifted part of the contents is noticed.
    for (int i = 0; i < from; ++i) block[i] = static_cast<char>('a' + i % 26);
    const std::string old(block, from);
    void *got = nullptr;
    const int points = ZelFaultLoop(
        fault, [&](int64_t) { got = Zel_Realloc_Memory(block, to); },
        [&](const ZelFaultRun &run) {
            if (got == nullptr) {
                // After a failure the caller still owns the old block, so it must still be known
                // as a general block and hold every byte.
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(Zel_Unimem_Identify(block), ZELD_UNIMEM_GENERAL);
                EXPECT_EQ(std::string(block, from), old);
                return;
            }
            EXPECT_EQ(Zel_Unimem_Identify(got), ZELD_UNIMEM_GENERAL);
            // Only the shorter length survives a resize: 64 to 512 keeps 64 bytes, 512 to 16 keeps
            // 16.
            const size_t kept = to < from ? to : from;
            EXPECT_EQ(std::string(static_cast<char *>(got), kept), old.substr(0, kept));
            // Back to the old size, so that the next run starts alike.
            block = static_cast<char *>(Zel_Realloc_Memory(got, from));
            ASSERT_NE(block, nullptr);
            // A shrink has cut off the end of the pattern: after 512 to 16 and back, only the
            // first 16 bytes are certain, so the whole pattern is written again for the next run.
            memcpy(block, old.data(), from);
        });
    ZelFaultPointsPrint(("realloc " + std::to_string(from) + " to " + std::to_string(to)).c_str(), fault, points);
    EXPECT_EQ(Zel_Dealloc_Memory(block), 1);
}

TEST(FaultLoopMemory, FailedReallocationKeepsTheOldBlock) {
    // Blocks from the slabs (general blocks up to about 1 KiB).
    const int cases[][2] = {{64, 512}, {64, 4096}, {512, 16}};
    // With slabs serving up to about 1 KiB, 64 to 512 grows below that limit, 64 to 4096 grows
    // past it, and 512 to 16 shrinks below it. Both kinds of fault are tried on each pair.
    for (const auto &c : cases)
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) ReallocLoop(c[0], c[1], f);
}

// Blocks from the heap, which the heap may move (it always does under
// AddressSanitizer).
TEST(FaultLoopMemory, MovedHeapBlockStaysRegistered) {
    const int cases[][2] = {{8192, 1 << 20}, {8192, 2048}, {8192, 16}};
    // The first pair grows, the second shrinks but stays above the slab sizes, and the third
    // shrinks to a size that slabs could serve.
    for (const auto &c : cases)
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) ReallocLoop(c[0], c[1], f);
}

// Copies from each allocator: -1 and *out null, or a copy of the same kind.
TEST(FaultLoopMemory, UnimemCopyOfEachKind) {
    Zel_Catmem_Desc *cat = Category("fault loop copy", 8);
    // One object per block: the copy of the pooled source needs a new block.
    Zel_Poolmem_Desc *pool = nullptr;
    ASSERT_EQ(Zel_Define_Object(&pool, "fault loop copy obj", 32, 1, 1), 1);
    // The three arrays run in parallel: entry k of sources, kinds and sizes describes the same
    // block.
    void *sources[] = {Zel_Alloc_Memory(100), Zel_Catmem_Alloc(cat, 7), Zel_Alloc_Object(pool)};
    const int kinds[] = {ZELD_UNIMEM_GENERAL, ZELD_UNIMEM_CATEGORIZED, ZELD_UNIMEM_POOLED};
    // Usable bytes of each source; the categorized one has 7 elements of 8 bytes, hence 56. The
    // fill and the comparison both rely on these.
    const size_t sizes[] = {100, 56, 32};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(sources[k], nullptr);
        // A non-zero fill, so that a new block that was only zeroed can't pass for a copy.
        memset(sources[k], 0x5A, sizes[k]);
        // Starts non-null, so a failure in the first run has to write the null itself.
        void *out = reinterpret_cast<void *>(1);
        int r = 0;
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { r = Zel_Unimem_Copy_Create(sources[k], &out); },
            [&](const ZelFaultRun &run) {
                if (r == -1) {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(out, nullptr);
                    return;
                }
                ASSERT_EQ(r, 1);
                EXPECT_EQ(Zel_Unimem_Identify(out), kinds[k]);
                EXPECT_EQ(memcmp(out, sources[k], sizes[k]), 0);
                EXPECT_EQ(Zel_Unimem_Free(out), 1);
            });
        ZelFaultPointsPrint("unimem copy", ZelFault::Heap, points);
        // The source outlives its whole loop, because every run copies from it.
        EXPECT_EQ(Zel_Unimem_Free(sources[k]), 1);
    }
}

// A failed resize leaves the array as it was.
TEST(FaultLoopMemory, DynarrayCreateAndResize) {
    Zel_Catmem_Desc *cat = Category("fault loop dyn", sizeof(int32_t));
    // A non-null start value: if creation fails in the first run, the null must have been stored
    // by the call.
    Zel_Dynarray *made = reinterpret_cast<Zel_Dynarray *>(1);
    int r = 0;
    int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Dynarray_Create(&made, cat); },
        [&](const ZelFaultRun &run) {
            if (r == -1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(made, nullptr);
                return;
            }
            ASSERT_EQ(r, 1);
            Zel_Dynarray_Destroy(made);
        });
    ZelFaultPointsPrint("dynarray create", ZelFault::Heap, points);

    Zel_Dynarray *a = nullptr;
    ASSERT_EQ(Zel_Dynarray_Create(&a, cat), 1);
    const int32_t fill = 7;
    ASSERT_EQ(Zel_Dynarray_Resize(a, 3, &fill), 1);
    // One element that differs from the fill value, to tell kept contents from an array that was
    // merely filled again.
    static_cast<int32_t *>(a->data)[1] = 42;
    void *data_before = a->data;
    // Checks the address as well as the values 7, 42, 7: pointers into the array that a caller
    // holds must survive a failed resize.
    auto unchanged = [&] {
        ASSERT_EQ(a->count, 3);
        EXPECT_EQ(a->data, data_before) << "a failed resize moved the elements";
        const int32_t *d = static_cast<const int32_t *>(a->data);
        EXPECT_EQ(d[0], 7);
        EXPECT_EQ(d[1], 42);
        EXPECT_EQ(d[2], 7);
    };
    // One growth and one shrink from the same three elements.
    for (int to : {1000, 2}) {
        SCOPED_TRACE(to);
        points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { r = Zel_Dynarray_Resize(a, to, &fill); },
            [&](const ZelFaultRun &run) {
                if (r == -1) {
                    EXPECT_TRUE(run.injected);
                    unchanged();
                    return;
                }
                ASSERT_EQ(r, 1);
                ASSERT_EQ(a->count, to);
                // Growing to 1000 makes element 999 a new one with the fill value 7; shrinking to
                // 2 leaves element 1, the kept 42, as the last.
                EXPECT_EQ(static_cast<int32_t *>(a->data)[to - 1], to > 3 ? 7 : 42);
                // Returns to three elements holding 7, 42, 7 for the next run.
                ASSERT_EQ(Zel_Dynarray_Resize(a, 3, &fill), 1);
                static_cast<int32_t *>(a->data)[1] = 42;
                static_cast<int32_t *>(a->data)[2] = 7;
                // The successful resizes may have moved the elements, so later failures must be
                // compared with the new address.
                data_before = a->data;
            });
        ZelFaultPointsPrint(("dynarray resize to " + std::to_string(to)).c_str(), ZelFault::Heap, points);
    }
    Zel_Dynarray_Destroy(a);
}

// A planked list that could not grow keeps its elements and grows later.
TEST(FaultLoopMemory, PlankedListGrowth) {
    Zel_Catmem_Desc *cat = Category("fault loop pl", sizeof(int64_t));
    Zel_Pl *pl = nullptr;
    int r = 0;
    int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Pl_Create(&pl, cat, 16); },
        [&](const ZelFaultRun &run) {
            if (r == -1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(pl, nullptr);
                return;
            }
            ASSERT_EQ(r, 1);
            Zel_Pl_Destroy(pl);
        });
    ZelFaultPointsPrint("planked list create", ZelFault::Heap, points);
    // The list for the growth loop; those made in the loop above were destroyed by its check.
    ASSERT_EQ(Zel_Pl_Create(&pl, cat, 16), 1);
    *static_cast<int64_t *>(Zel_Pl_Position_N(pl, 3)) = 33;
    void *got = nullptr;
    // With 16 elements to a plank, index 100 is element 4 of the seventh plank (6 * 16 = 96), so
    // the growth takes several allocations and can fail between two planks.
    points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { got = Zel_Pl_Position_N(pl, 100); },
        [&](const ZelFaultRun &run) {
            if (got == nullptr) {
                EXPECT_TRUE(run.injected);
            }
            // Checked after success and failure alike: the value 33 in the first plank must
            // survive a growth that stopped halfway.
            EXPECT_EQ(*static_cast<int64_t *>(Zel_Pl_Position_N(pl, 3)), 33);
            // The planks a failed growth added before it failed are whole.
            EXPECT_GE(pl->planks.count, 1);
            // After a failure the list is kept as it is, with the planks it gained, and the next
            // run carries on from there. Memory in use may therefore differ between runs, and the
            // loop is called with balanced = false.
            if (got == nullptr) return;
            // Elements of a newly added plank read as zero.
            EXPECT_EQ(*static_cast<int64_t *>(got), 0);
            // Start the next run from one plank again.
            Zel_Pl_Destroy(pl);
            pl = nullptr;
            ASSERT_EQ(Zel_Pl_Create(&pl, cat, 16), 1);
            *static_cast<int64_t *>(Zel_Pl_Position_N(pl, 3)) = 33;
        },
        {.balanced = false});
    ZelFaultPointsPrint("planked list growth", ZelFault::Heap, points);
    Zel_Pl_Destroy(pl);
}

// Registration of a category or an object type: -1 and *out null, and the
// name stays unknown, until it succeeds.
TEST(FaultLoopMemory, RegistrationFailsWithoutAHalfRegisteredName) {
    // Starts non-null, so that a failed registration must store null. The name used below must not
    // be registered anywhere else, or the call would find that category instead of building one.
    Zel_Catmem_Desc *cat = reinterpret_cast<Zel_Catmem_Desc *>(1);
    int r = 0;
    int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Catmem_Register("fault loop reg", 12, nullptr, &cat); },
        [&](const ZelFaultRun &run) {
            Zel_Catmem_Desc *found = nullptr;
            if (r == -1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(cat, nullptr);
                // The name must not be found after a failure, or a later registration would pick
                // up an incomplete category.
                EXPECT_EQ(Zel_Catmem_Name_To_Desc("fault loop reg", &found), -1);
                return;
            }
            ASSERT_EQ(r, 1);
            ASSERT_EQ(Zel_Catmem_Name_To_Desc("fault loop reg", &found), 1);
            EXPECT_EQ(found, cat);
        },
        {.balanced = false});
    ZelFaultPointsPrint("category register", ZelFault::Heap, points);

    Zel_Poolmem_Desc *type = nullptr;
    points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Define_Object(&type, "fault loop type", 24, 8, 8); },
        [&](const ZelFaultRun &run) {
            Zel_Poolmem_Desc *found = nullptr;
            if (r == -1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(type, nullptr);
                EXPECT_EQ(Zel_Poolmem_Name_To_Desc("fault loop type", &found), -1);
                return;
            }
            ASSERT_EQ(r, 1);
            ASSERT_EQ(Zel_Poolmem_Name_To_Desc("fault loop type", &found), 1);
            EXPECT_EQ(found, type);
            // Allocates from the new type to show that its descriptor can be used, not just found
            // by name.
            void *o = Zel_Alloc_Object(type);
            EXPECT_NE(o, nullptr);
            EXPECT_EQ(Zel_Poolmem_Dealloc(o), 1);
        },
        {.balanced = false});
    ZelFaultPointsPrint("object type define", ZelFault::Heap, points);
}

// Each recorder of call sources makes its record whole or not at all: a
// record is returned and on the list, or nothing is left behind.
TEST(FaultLoopMemory, CallSourceRecordersGiveWholeRecordsOrNone) {
    zel_mem_init();
    // The lambdas give the three recorders one signature. Each passes 5 objects, the figure
    // checked in object_count below.
    struct Case {
        const char *name;
        std::function<Zel_Call_Src *(Zel_Ll *)> track;
        bool counted;  // the record also counts its calls and names the stack
    };
    const Case cases[] = {
        {"call source track", [](Zel_Ll *l) { return Zel_Call_Src_Track(l, 5, 0.25); }, true},
        {"memstats alloc source", [](Zel_Ll *l) { return Zel_Memstats_Alloc_Src_Track(l, 5); }, false},
        {"profile call source", [](Zel_Ll *l) { return Zel_Profile_Call_Src_Track(l, 5, 0.5); }, false},
    };
    for (const Case &c : cases)
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
            SCOPED_TRACE(c.name);
            Zel_Ll list;
            Zel_Ll_Init(&list);
            Zel_Call_Src *rec = nullptr;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { rec = c.track(&list); },
                [&](const ZelFaultRun &run) {
                    if (rec == nullptr) {
                        EXPECT_TRUE(run.injected);
                        EXPECT_EQ(list.count, 0) << "a record left behind without being returned";
                        return;
                    }
                    // Stops here if the count is wrong, since the next line follows head, which is
                    // null in an empty list.
                    ASSERT_EQ(list.count, 1);
                    EXPECT_EQ(list.head->element, rec);
                    EXPECT_EQ(rec->object_count, 5);
                    if (c.counted) {
                        EXPECT_EQ(rec->call_count, 1);
                        // A record may have no stack at all, and then needs no names; once it has
                        // a length, the names must be there.
                        EXPECT_TRUE(rec->length == 0 || rec->names != nullptr);
                    }
                    // Empties the list again: the next run expects either no record or exactly
                    // one.
                    Zel_Call_Srclist_Dealloc(&list);
                });
            ZelFaultPointsPrint(c.name, f, points);
        }
}

// The other registrations and the same-type allocation.
TEST(FaultLoopMemory, RegistrationFormsAndSameTypeObjects) {
    zel_mem_init();
    // name labels the case in the output, while category is the name being registered; it must be
    // new to the process, so that the failing runs can find it unknown.
    struct Case {
        const char *name, *category;
        std::function<int(const char *, Zel_Catmem_Desc **)> reg;
    };
    const Case cases[] = {
        {"category register const", "fault loop const",
         [](const char *n, Zel_Catmem_Desc **d) { return Zel_Catmem_Register_Const(n, 8, nullptr, d); }},
        {"category register core", "fault loop core",
         [](const char *n, Zel_Catmem_Desc **d) { return Zel_Catmem_Register_Core(n, 8, nullptr, d, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Zel_Catmem_Desc *cat = reinterpret_cast<Zel_Catmem_Desc *>(1);
        int r = 0;
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { r = c.reg(c.category, &cat); },
            [&](const ZelFaultRun &run) {
                Zel_Catmem_Desc *found = nullptr;
                if (r == -1) {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(cat, nullptr);
                    EXPECT_EQ(Zel_Catmem_Name_To_Desc(c.category, &found), -1);
                    return;
                }
                ASSERT_EQ(r, 1);
                ASSERT_EQ(Zel_Catmem_Name_To_Desc(c.category, &found), 1);
                EXPECT_EQ(found, cat);
            },
            {.balanced = false});
        ZelFaultPointsPrint(c.name, ZelFault::Heap, points);
    }

    // One object per block: the new object needs a new block.
    Zel_Poolmem_Desc *one = nullptr;
    ASSERT_EQ(Zel_Define_Object(&one, "same type, one per block", 48, 1, 1), 1);
    void *o = Zel_Alloc_Object(one);
    ASSERT_NE(o, nullptr);
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        // Neither of the two expected results, 0 after a failure and 48 after a success, so both
        // must be written by the call.
        int size = -1;
        void *got = nullptr;
        const int points = ZelFaultLoop(
            f, [&](int64_t) { got = Zel_Poolmem_Alloc_Same_Type(o, &size); },
            [&](const ZelFaultRun &run) {
                if (got == nullptr) {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(size, 0);
                    return;
                }
                EXPECT_EQ(size, 48);
                EXPECT_EQ(Zel_Unimem_Identify(got), ZELD_UNIMEM_POOLED);
                // Leaves o as the type's only object again; o itself has to stay, because the call
                // takes the type from it.
                EXPECT_EQ(Zel_Dealloc_Object(one, got), 1);
            });
        ZelFaultPointsPrint("pooled same type", f, points);
    }
    EXPECT_EQ(Zel_Poolmem_Dealloc(o), 1);
}

// Statistics listings into textlists: the lines a run without faults gives,
// or the first of them (a listing cut short by a line that could not be
// stored), with the failure reported.
TEST(FaultLoopMemory, StatisticsListingsAreWholeOrCutShort) {
    zel_mem_init();
    Zel_Ll sources;
    Zel_Ll_Init(&sources);
    // One record, made before faults are injected, gives the three source listings something to
    // print.
    ASSERT_NE(Zel_Call_Src_Track(&sources, 3, 0.0), nullptr);
    struct Case {
        const char *name;
        std::function<void(Zel_Ll *)> list;
    };
    const Case cases[] = {
        {"category statistics", [](Zel_Ll *t) { Zel_Catmem_Stats_List(t, nullptr, nullptr, 0, 1); }},
        {"object type statistics", [](Zel_Ll *t) { Zel_Poolmem_Stats_List(t, nullptr, nullptr, 0, 1); }},
        {"call source listing", [&](Zel_Ll *t) { Zel_Memstats_Srclist_Desc_Get(&sources, t); }},
        {"call source listing, unsuspended", [&](Zel_Ll *t) { Zel_Call_Srclist_Desc_Get(&sources, t); }},
        {"profile source listing", [&](Zel_Ll *t) { Zel_Profile_Srclist_Desc_Get(&sources, t); }},
    };
    // Builds a listing in a list of its own, copies the first 32 characters of each line and
    // releases the lines, so that nothing is left over from a run, even one cut short.
    auto Listed = [](const Case &c) {
        Zel_Ll t;
        Zel_Ll_Init(&t);
        c.list(&t);
        std::vector<std::string> lines;
        // The names only: the figures include the listing's own lines.
        for (Zel_Ll_Cell *cell = t.head; cell != nullptr; cell = cell->next)
            lines.emplace_back(std::string(static_cast<const char *>(cell->element)).substr(0, 32));
        Zel_Textlist_Lines_Dealloc(&t);
        return lines;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference for the comparison, taken without faults. It must not be empty, or a
        // listing cut to nothing would pass as complete.
        const std::vector<std::string> whole = Listed(c);
        ASSERT_FALSE(whole.empty());
        std::vector<std::string> got;
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { got = Listed(c); },
            [&](const ZelFaultRun &run) {
                // A complete listing passes even if a failure was injected during the run; the
                // checks below are for shortened ones.
                if (got == whole) return;
                EXPECT_TRUE(run.injected);
                EXPECT_GT(run.reports, 0) << "failure not reported";
                // Besides requiring a shorter listing, this keeps the range in the next line
                // inside whole.
                ASSERT_LT(got.size(), whole.size());
                // Lines may be missing only at the end: if three were stored, they must be the
                // first three of the full listing, in order.
                EXPECT_EQ(got, std::vector<std::string>(whole.begin(), whole.begin() + got.size()));
            });
        ZelFaultPointsPrint(c.name, ZelFault::Heap, points);
    }
    Zel_Call_Srclist_Dealloc(&sources);
}

// A memory start-up that runs short of memory is run again by a later
// allocation: the library's own object types and categories are not left
// missing for good.  In a fresh process (the start-up has not run yet).
TEST(FaultLoopMemoryDeathTest, StartUpShortOfMemoryIsRunAgain) {
    // The threadsafe style starts the test program anew for the child, so start-up has not been
    // run there by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's only result is its exit code: 0 if the library ended up complete after at least
    // one failed attempt, 1 otherwise.
    EXPECT_EXIT(
        {
            Zel_Error_Reg_Recov_Handler([](const char *, const char *, const char *, const char *) {});
            int failed_runs = 0;
            Zel_Ll *l = nullptr;
            for (int n = 0; n < 1000 && l == nullptr; ++n) {
                // Each attempt lets one more heap request through than the one before, so the
                // failure moves step by step through start-up until a list is created. The limit
                // of 1000 ends the loop if that never happens.
                zel_oe_heap_fail_after(n);
                l = Zel_Ll_Create();
                // Lifts the fault before anything else runs, since the hash table created after
                // the loop needs a working heap.
                zel_oe_heap_fail_after(-1);
                // Must end above zero: if the first attempt succeeded, no start-up was interrupted
                // and the test would have shown nothing.
                if (l == nullptr) ++failed_runs;
            }
            Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(64, 16);
            const bool whole = l != nullptr && t != nullptr && ZelI_Obtype_Stringchar != nullptr &&
                               ZelI_Obtype_Catmem_Textline != nullptr && ZelI_Obtype_Long_Term_Ll_Desc != nullptr;
            exit(whole && failed_runs > 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
