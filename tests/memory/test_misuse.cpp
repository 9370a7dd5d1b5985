// Misuse of the three allocators: every issuer and state of an address given
// to every release, identification and copy.  Each case names the address
// in the report and refuses it, and no freed or foreign memory is read (run
// under AddressSanitizer in CI).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <string>

#include "mem_report.h"
#include "zel.h"

namespace {

// The values pick the recipe that make() follows, and the rows of kRows pair them with expected
// results. A freed value means the address was released before the operation under test sees it,
// while an interior value points past the start of a live block or object.
enum Src {
    kGeneralLive,
    kGeneralFreed,
    kPooledLive,
    kPooledFreed,
    kPooledBlockFreed,
    kPooledInterior,
    kCatLive,
    kCatFreed,
    kCatConst,
    kStack,
    kGeneralInterior,
    kForeignLive,
    kForeignFreed,
    kNull,
};

// Where an address comes from, and what must be done to clean up after.
struct Made {
    // Stays null unless make() fills it in. For the interior cases it differs from the pointer the
    // allocator returned, so cleanup captures that pointer separately.
    void *address = nullptr;
    // Starts as an empty function, so callers can run it for any source without first testing
    // whether there is something to release.
    std::function<void()> cleanup = [] {};
};

// Static storage that no allocator issued. make() hands out the address 16 bytes in, which is
// still 16-byte aligned, so it can't be told from a heap address by its alignment.
alignas(16) char zell_stack_like[64];

Zel_Poolmem_Desc *tiny_type() {
    // One object per block: a released object's block goes back to the heap
    // as soon as another block exists.
    Zel_Poolmem_Desc *d = nullptr;
    // The lookup comes first because make() calls this again for each operation on the same row,
    // and defining a name that already exists returns -1. Both paths leave the descriptor in d.
    if (Zel_Poolmem_Name_To_Desc("misuse tiny", &d) != 1) Zel_Define_Object(&d, "misuse tiny", 24, 1, 1);
    return d;
}

// Builds a fresh address in the requested state and pairs it with the matching cleanup. Callers
// run the cleanup after the operation under test, whether or not that operation released the
// address.
Made make(Src s) {
    Made m;
    switch (s) {
        case kGeneralLive:
            m.address = Zel_Alloc_Memory(40);
            m.cleanup = [p = m.address] {
                // The operation under test may already have released the block, in which case the
                // address no longer identifies as general and a second release would fail. If the
                // operation refused it, the block is still live and is released here.
                if (Zel_Unimem_Identify(p) == ZELD_UNIMEM_GENERAL) {
                    EXPECT_EQ(Zel_Dealloc_Memory(p), 1);
                }
            };
            break;
        case kGeneralFreed:
            m.address = Zel_Alloc_Memory(40);
            Zel_Dealloc_Memory(m.address);
            break;
        case kPooledLive:
            m.address = Zel_Alloc_Object(ZelI_Obtype_Ll_Cell);
            m.cleanup = [p = m.address] {
                // Same guard as for a general block: the object goes back only if the tested
                // operation left it live.
                if (Zel_Unimem_Identify(p) == ZELD_UNIMEM_POOLED) {
                    EXPECT_EQ(Zel_Poolmem_Dealloc(p), 1);
                }
            };
            break;
        case kPooledFreed:
            m.address = Zel_Alloc_Object(ZelI_Obtype_Ll_Cell);
            Zel_Poolmem_Dealloc(m.address);
            break;
        case kPooledBlockFreed: {
            Zel_Poolmem_Desc *d = tiny_type();
            // Has to be allocated before the address under test. With one object per block it
            // fills a block of its own, and its being live means that the block emptied below is
            // not the last one, which the pool would keep.
            void *keep = Zel_Alloc_Object(d);
            m.address = Zel_Alloc_Object(d);  // a second block
            Zel_Poolmem_Dealloc(m.address);   // empties it: released
            m.cleanup = [keep] { EXPECT_EQ(Zel_Poolmem_Dealloc(keep), 1); };
            break;
        }
        case kPooledInterior: {
            void *o = Zel_Alloc_Object(ZelI_Obtype_Ll_Cell);
            // Eight bytes into a live object: memory the pool owns, but not an address it issued.
            // The operations must refuse it, so cleanup can release the real object o without
            // checking its state.
            m.address = static_cast<char *>(o) + 8;
            m.cleanup = [o] { EXPECT_EQ(Zel_Poolmem_Dealloc(o), 1); };
            break;
        }
        case kCatLive:
            m.address = Zel_Catmem_Alloc(ZelI_Obtype_Double, 3);
            m.cleanup = [p = m.address] {
                // A release turns the kind into ZELD_UNIMEM_CATEGORIZED_FREED, so this test fails
                // after a successful release and the block isn't given back twice.
                if (Zel_Unimem_Identify(p) == ZELD_UNIMEM_CATEGORIZED) {
                    EXPECT_EQ(Zel_Catmem_Dealloc(p), 1);
                }
            };
            break;
        case kCatFreed:
            m.address = Zel_Catmem_Alloc(ZelI_Obtype_Double, 3);
            Zel_Catmem_Dealloc(m.address);
            break;
        // No cleanup is set, because a constant block can't be deallocated: the release calls
        // answer -1 and the block keeps its kind.
        case kCatConst: m.address = Zel_Catmem_Alloc(ZelI_Obtype_Stringchar_Const, 6); break;
        case kStack: m.address = zell_stack_like + 16; break;
        case kGeneralInterior: {
            void *g = Zel_Alloc_Memory(64);
            // Sixteen bytes in, so the address keeps the 16-byte alignment of a block start and
            // has to be refused on other grounds. The block itself stays live until cleanup
            // releases it through g.
            m.address = static_cast<char *>(g) + 16;
            m.cleanup = [g] { EXPECT_EQ(Zel_Dealloc_Memory(g), 1); };
            break;
        }
        case kForeignLive:
            m.address = malloc(48);
            // Memory from malloc goes back through free, never through the library. The release is
            // unconditional because the library is expected to refuse the address and leave the
            // block alone.
            m.cleanup = [p = m.address] { free(p); };
            break;
        case kForeignFreed: {
            void *p = malloc(48);
            // The value of a pointer is indeterminate once its block is freed, so the address is
            // saved as an integer beforehand. Reading it back through a volatile keeps the
            // compiler from linking the result to the freed block.
            volatile uintptr_t was = reinterpret_cast<uintptr_t>(p);
            free(p);
            m.address = reinterpret_cast<void *>(was);
            break;
        }
        case kNull: break;
    }
    return m;
}

// Expected outcome per address: its kind, and the name each release gives
// it (null: released with 1).
struct Row {
    Src src;
    const char *label;
    // The kind Zel_Unimem_Identify must report before any operation. It also selects the expected
    // outcome of Zel_Unimem_Free, which has no column of its own.
    int kind;
    // Null also makes the test skip the reallocation step, since a live general block is a valid
    // argument there.
    const char *general;  // "Address is %s." of the general deallocator/reallocator
    // Holds the whole line with its final period, unlike the general and pooled columns, which
    // hold a fragment that the test wraps in "Address is ...".
    const char *catmem;   // second line of the categorized deallocator
    const char *pooled;   // "Address is %s." of the pooled deallocator
    // 1 when a copy is made, -1 when the address is refused and the output pointer is set to null.
    int copy;             // Zel_Unimem_Copy_Create result
};

// A fragment, completed by the test to "Address is issued by unknown allocator." The categorized
// text that follows is a full sentence, so the two can't be swapped between columns.
const char kUnkGen[] = "issued by unknown allocator";
const char kUnkCat[] = "Memory address issued by unknown method.";

// Releases are remembered by the issuer alone. A released general block is "already deallocated"
// to the general deallocator but of unknown origin to the other two, and a released pooled object
// is "deallocated" only to the pooled one. A released categorized block is the one released state
// with a kind of its own.
const Row kRows[] = {
    {kGeneralLive, "general live", ZELD_UNIMEM_GENERAL, nullptr, "Memory address issued by general allocator.",
     "issued by general allocator", 1},
    {kGeneralFreed, "general released", ZELD_UNIMEM_UNKNOWN, "already deallocated", kUnkCat, kUnkGen, -1},
    {kPooledLive, "pooled live", ZELD_UNIMEM_POOLED, "issued by pooled allocator",
     "Memory address issued by pooled allocator.", nullptr, 1},
    {kPooledFreed, "pooled released", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, "deallocated", -1},
    {kPooledBlockFreed, "pooled, block released", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, "deallocated", -1},
    {kPooledInterior, "inside a pooled object", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, kUnkGen, -1},
    {kCatLive, "categorized live", ZELD_UNIMEM_CATEGORIZED, "issued by categorized allocator", nullptr,
     "issued by categorized allocator", 1},
    {kCatFreed, "categorized released", ZELD_UNIMEM_CATEGORIZED_FREED, kUnkGen, "Address has already been deallocated.",
     kUnkGen, -1},
    {kCatConst, "categorized constant", ZELD_UNIMEM_CATEGORIZED_CONST, kUnkGen,
     "Memory address is a constant memory block.", kUnkGen, 1},
    {kStack, "static or stack", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, kUnkGen, -1},
    {kGeneralInterior, "inside a general block", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, kUnkGen, -1},
    {kForeignLive, "foreign malloc", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, kUnkGen, -1},
    {kForeignFreed, "foreign, freed", ZELD_UNIMEM_UNKNOWN, kUnkGen, kUnkCat, kUnkGen, -1},
};

// Compares all four parts of a report with the expected ones. The label goes into each failure
// message so that table-driven callers can tell which row failed.
void expect_report(const MemReport &r, const char *title, const char *package, const std::string &m1,
                   const std::string &m2, const char *label) {
    // A fatal assertion leaves only this helper. Without a report the comparisons below would add
    // noise, but the calling test goes on to its remaining checks and its cleanup.
    ASSERT_TRUE(r.made) << label;
    EXPECT_EQ(r.title, title) << label;
    EXPECT_EQ(r.package, package) << label;
    EXPECT_EQ(r.m1, m1) << label;
    EXPECT_EQ(r.m2, m2) << label;
}

// Runs each row through identification, the releases, reallocation and copying. Each step makes
// its own address, because a successful release would otherwise change the state that the next
// step is meant to see.
TEST(Misuse, EveryIssuerAndStateAgainstEveryOperation) {
    zel_mem_init();
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.label);
        {  // identification
            Made m = make(row.src);
            EXPECT_EQ(Zel_Unimem_Identify(m.address), row.kind);
            m.cleanup();
        }
        {  // general release
            Made m = make(row.src);
            // Zero is neither of the two expected results, so a call that never ran can't pass as
            // a success or as a refusal.
            int rc = 0;
            MemReport r = MemReport::of([&] { rc = Zel_Dealloc_Memory(m.address); });
            // A null entry means this deallocator owns the address: it must return 1 and make no
            // report at all.
            if (row.general == nullptr) {
                EXPECT_EQ(rc, 1);
                EXPECT_FALSE(r.made);
            } else {
                EXPECT_EQ(rc, -1);
                expect_report(r, ZelI_Error_Diag_Title, "zel", "Illegal attempt to use general memory deallocator.",
                              std::string("Address is ") + row.general + ".", row.label);
            }
            m.cleanup();
        }
        if (row.general != nullptr) {  // general reallocation of a foreign address
            Made m = make(row.src);
            // Starts as a non-null dummy, so the check for null proves that the reallocator
            // returned null.
            void *q = reinterpret_cast<void *>(1);
            MemReport r = MemReport::of([&] { q = Zel_Realloc_Memory(m.address, 100); });
            EXPECT_EQ(q, nullptr);
            expect_report(r, ZelI_Error_Diag_Title, "zel", "Illegal attempt to use general memory reallocator.",
                          std::string("Address is ") + row.general + ".", row.label);
            m.cleanup();
        }
        {  // categorized release
            Made m = make(row.src);
            int rc = 0;
            MemReport r = MemReport::of([&] { rc = Zel_Catmem_Dealloc(m.address); });
            if (row.catmem == nullptr) {
                EXPECT_EQ(rc, 1);
                EXPECT_FALSE(r.made);
            } else {
                EXPECT_EQ(rc, -1);
                // The wording differs by state: the first line ends in a colon for an already
                // released block and in a period otherwise. A constant block also gets the
                // recoverable title instead of the diagnostic one.
                const bool freed = row.src == kCatFreed;
                expect_report(r, row.src == kCatConst ? ZelI_Error_Recover_Title : ZelI_Error_Diag_Title, "zel_catmem",
                              freed ? "Illegal use of categorized memory deallocator:"
                                    : "Illegal use of categorized memory deallocator.",
                              row.catmem, row.label);
            }
            m.cleanup();
        }
        {  // pooled release
            Made m = make(row.src);
            int rc = 0;
            MemReport r = MemReport::of([&] { rc = Zel_Poolmem_Dealloc(m.address); });
            if (row.pooled == nullptr) {
                EXPECT_EQ(rc, 1);
                EXPECT_FALSE(r.made);
            } else {
                EXPECT_EQ(rc, -1);
                expect_report(r, ZelI_Error_Diag_Title, "zel", "Illegal attempt to deallocate pooled memory.",
                              std::string("Address is ") + row.pooled + ".", row.label);
            }
            m.cleanup();
        }
        {  // universal release
            Made m = make(row.src);
            int rc = 0;
            MemReport r = MemReport::of([&] { rc = Zel_Unimem_Free(m.address); });
            // The universal release finds the issuer itself, so the outcome follows from the kind
            // alone. Live memory of the three allocators is released, and everything else is
            // refused with a report.
            switch (row.kind) {
                case ZELD_UNIMEM_GENERAL:
                case ZELD_UNIMEM_CATEGORIZED:
                case ZELD_UNIMEM_POOLED:
                    EXPECT_EQ(rc, 1);
                    EXPECT_FALSE(r.made);
                    // Proves that the release took effect. A categorized block is still recognised
                    // afterwards as released, while general and pooled addresses become unknown.
                    EXPECT_EQ(Zel_Unimem_Identify(m.address), row.kind == ZELD_UNIMEM_CATEGORIZED
                                                                  ? ZELD_UNIMEM_CATEGORIZED_FREED
                                                                  : ZELD_UNIMEM_UNKNOWN);
                    break;
                case ZELD_UNIMEM_CATEGORIZED_FREED:
                    EXPECT_EQ(rc, -1);
                    expect_report(r, ZelI_Error_Diag_Title, "zel_catmem",
                                  "Illegal use of categorized memory deallocator:",
                                  "Address has already been deallocated.", row.label);
                    break;
                case ZELD_UNIMEM_CATEGORIZED_CONST:
                    EXPECT_EQ(rc, -1);
                    // These texts differ from the ones Zel_Catmem_Dealloc gives for the same
                    // constant block: the first line ends in a colon and the second says that the
                    // block cannot be deallocated.
                    expect_report(r, ZelI_Error_Recover_Title, "zel_catmem",
                                  "Illegal use of categorized memory deallocator:",
                                  "Address is for a constant memory block which cannot be deallocated.", row.label);
                    // The refused release must leave the constant block as it was.
                    EXPECT_EQ(Zel_Unimem_Identify(m.address), ZELD_UNIMEM_CATEGORIZED_CONST);
                    break;
                // Covers the unknown kind, including general and pooled addresses that were
                // already released. Their own deallocator would name the release, but here they
                // are just an unknown memory type with an empty second line.
                default:
                    EXPECT_EQ(rc, -1);
                    expect_report(r, ZelI_Error_Diag_Title, "Zel (Quintara)",
                                  "Unable to deallocate unknown memory type", "", row.label);
            }
            m.cleanup();
        }
        {  // copy
            Made m = make(row.src);
            // The dummy value shows that the output is written in both outcomes: with the copy on
            // success and with null on refusal.
            void *copy = reinterpret_cast<void *>(1);
            EXPECT_EQ(Zel_Unimem_Copy_Create(m.address, &copy), row.copy);
            if (row.copy == 1) {
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(Zel_Unimem_Identify(copy), row.kind);
                if (row.kind == ZELD_UNIMEM_CATEGORIZED_CONST) {
                    // Copying a constant block yields the same address, so there is no second
                    // block to release.
                    EXPECT_EQ(copy, m.address);
                } else {
                    EXPECT_NE(copy, m.address);
                    // Other copies are separate blocks of the same kind and belong to the caller.
                    // The original is left for cleanup.
                    EXPECT_EQ(Zel_Unimem_Free(copy), 1);
                }
            } else {
                EXPECT_EQ(copy, nullptr);
            }
            m.cleanup();
        }
    }
}

TEST(Misuse, NullAddress) {
    zel_mem_init();
    // The expected texts are exact, and they differ in small ways: the categorized message ends in
    // a period after NIL, the general and pooled ones don't, and the universal release has an
    // empty second line.
    struct Case {
        const char *label;
        std::function<int()> op;
        const char *package, *m1, *m2;
    } cases[] = {
        {"general", [] { return Zel_Dealloc_Memory(nullptr); }, "zel", "Illegal attempt to deallocate memory.",
         "Memory address is NIL"},
        {"categorized", [] { return Zel_Catmem_Dealloc(nullptr); }, "zel_catmem",
         "Illegal attempt to deallocate categorized memory.", "Memory address is NIL."},
        {"pooled", [] { return Zel_Dealloc_Object(ZelI_Obtype_Ll_Cell, nullptr); }, "zel",
         "Illegal attempt to deallocate memory.", "Memory address is NIL"},
        {"universal", [] { return Zel_Unimem_Free(nullptr); }, "Zel (Quintara)",
         "Unable to deallocate unknown memory type", ""},
    };
    for (auto &c : cases) {
        int rc = 0;
        MemReport r = MemReport::of([&] { rc = c.op(); });
        EXPECT_EQ(rc, -1) << c.label;
        expect_report(r, ZelI_Error_Diag_Title, c.package, c.m1, c.m2, c.label);
    }
    EXPECT_EQ(Zel_Unimem_Identify(nullptr), ZELD_UNIMEM_UNKNOWN);
    void *copy = reinterpret_cast<void *>(1);
    EXPECT_EQ(Zel_Unimem_Copy_Create(nullptr, &copy), -1);
    EXPECT_EQ(copy, nullptr);
}

// Zel_Dealloc_Object takes the type as well as the address and must refuse a live object of a
// different type.
TEST(Misuse, PooledObjectGivenToAnotherType) {
    zel_mem_init();
    void *cell = Zel_Alloc_Object(ZelI_Obtype_Ll_Cell);
    ASSERT_NE(cell, nullptr);
    int rc = 0;
    MemReport r = MemReport::of([&] { rc = Zel_Dealloc_Object(ZelI_Obtype_Ll_Desc, cell); });
    EXPECT_EQ(rc, -1);
    expect_report(r, ZelI_Error_Diag_Title, "zel", "Illegal attempt to deallocate pooled memory.",
                  "Address is issued by pooled allocator for another object type.", "wrong type");
    // Succeeds only if the refused call left the object live and still belonging to its own type.
    EXPECT_EQ(Zel_Dealloc_Object(ZelI_Obtype_Ll_Cell, cell), 1);
}

TEST(Misuse, ReissuedAddressIsLiveAgain) {
    // A released address that the heap hands out again is judged by its new
    // owner, not by the record of its release.
    zel_mem_init();
    std::vector<void *> released;
    // Sixteen released blocks give the heap several addresses it may hand out again for the
    // requests of the same size below.
    for (int i = 0; i < 16; ++i) released.push_back(Zel_Alloc_Memory(40));
    for (void *p : released) ASSERT_EQ(Zel_Dealloc_Memory(p), 1);
    void *a = nullptr;
    std::vector<void *> others;
    // Blocks that don't match are held in others until the loop ends, so the heap can't keep
    // offering the same unsuitable address. The loop stops at the first match or after 64 tries.
    for (int i = 0; i < 64 && a == nullptr; ++i) {
        void *b = Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, 40);
        if (std::find(released.begin(), released.end(), b) != released.end())
            a = b;
        else
            others.push_back(b);
    }
    for (void *o : others) Zel_Catmem_Dealloc(o);
    // Reuse is up to the heap, and AddressSanitizer delays it by holding freed blocks back, so
    // finding no match is no failure. The other blocks are released before this point, so skipping
    // leaves none of them behind.
    if (a == nullptr) GTEST_SKIP() << "the heap did not reuse an address";
    EXPECT_EQ(Zel_Unimem_Identify(a), ZELD_UNIMEM_CATEGORIZED);
    EXPECT_EQ(Zel_Catmem_Dealloc(a), 1);
    // The newest release decides the answer: the address was first a general block, but it now
    // counts as a released categorized one.
    EXPECT_EQ(Zel_Unimem_Identify(a), ZELD_UNIMEM_CATEGORIZED_FREED);
}

}  // namespace
