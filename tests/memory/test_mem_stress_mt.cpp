// Eight threads allocate from the three allocators, hand their blocks to
// each other through a shared tray and release the blocks the others made,
// while now and then misusing a block on purpose (a second release, the
// wrong deallocator, an address never issued).  Every misuse is refused
// with the same words as on one thread, every proper release succeeds,
// and at the end the counts are back where they started.
//
// The misuse reports are made one at a time under a test lock (the error
// package's message block is process-wide); the allocations and releases of
// the other threads go on meanwhile.

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mem_report.h"
#include "zel.h"

namespace {

enum Kind { kGeneral, kCategorized, kPooled };
struct Block {
    void *p;
    Kind kind;
    int size;
};

std::mutex tray_mutex;
std::vector<Block> tray;
std::mutex report_mutex;
Zel_Poolmem_Desc *cells = nullptr;

struct Misuse {
    int (*op)(void *);
    Kind kind;
    const char *m1, *m2;
};

int dealloc_memory(void *p) { return Zel_Dealloc_Memory(p); }
int dealloc_cat(void *p) { return Zel_Catmem_Dealloc(p); }
int dealloc_pool(void *p) { return Zel_Dealloc_Object(cells, p); }

Block make(std::mt19937 &rng) {
    const int n = 1 + (int)(rng() % 2000);
    switch (rng() % 3) {
        case 0: return {Zel_Alloc_Memory(n), kGeneral, n};
        case 1: return {Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, n), kCategorized, n};
        default: return {Zel_Alloc_Object(cells), kPooled, 40};
    }
}

int release(const Block &b) {
    switch (b.kind) {
        case kGeneral: return Zel_Dealloc_Memory(b.p);
        case kCategorized: return Zel_Catmem_Dealloc(b.p);
        default: return Zel_Dealloc_Object(cells, b.p);
    }
}

// The report a misuse makes, and its result, under the report lock.
std::string misuse(int (*op)(void *), void *p, int *rc) {
    std::lock_guard<std::mutex> g(report_mutex);
    MemReport r = MemReport::of([&] { *rc = op(p); });
    return r.m1 + " / " + r.m2;
}

// Words of each misuse, as the allocators give them.
const char *const kTwiceGeneral =
    "Illegal attempt to use general memory deallocator. / Address is already deallocated.";
const char *const kTwiceCat = "Illegal use of categorized memory deallocator: / Address has already been deallocated.";
const char *const kTwicePool = "Illegal attempt to deallocate pooled memory. / Address is deallocated.";
const char *const kPoolToGeneral =
    "Illegal attempt to use general memory deallocator. / Address is issued by pooled allocator.";
const char *const kGeneralToPool =
    "Illegal attempt to deallocate pooled memory. / Address is issued by general allocator.";
const char *const kCatToGeneral =
    "Illegal attempt to use general memory deallocator. / Address is issued by categorized allocator.";
const char *const kUnknown =
    "Illegal attempt to use general memory deallocator. / Address is issued by unknown allocator.";

void worker(unsigned seed, int steps, std::vector<std::string> *faults) {
    std::mt19937 rng(seed);
    auto fault = [&](const std::string &what) { faults->push_back(what); };
    for (int i = 0; i < steps; ++i) {
        Block mine = make(rng);
        if (mine.p == nullptr) {
            fault("allocation failed");
            continue;
        }
        Block theirs{nullptr, kGeneral, 0};
        {
            std::lock_guard<std::mutex> g(tray_mutex);
            tray.push_back(mine);
            if (tray.size() > 64) {
                const size_t k = rng() % tray.size();
                theirs = tray[k];
                tray[k] = tray.back();
                tray.pop_back();
            }
        }
        if (theirs.p == nullptr) continue;
        int rc = 0;
        const unsigned what = rng() % 16;
        // A live block given to the wrong deallocator is refused and kept.
        if (what == 0 && theirs.kind == kPooled) {
            if (misuse(dealloc_memory, theirs.p, &rc) != kPoolToGeneral || rc != -1) fault("pooled to general");
        } else if (what == 0 && theirs.kind == kGeneral) {
            if (misuse(dealloc_pool, theirs.p, &rc) != kGeneralToPool || rc != -1) fault("general to pooled");
        } else if (what == 0) {
            if (misuse(dealloc_memory, theirs.p, &rc) != kCatToGeneral || rc != -1) fault("categorized to general");
        }
        {
            int rc2 = 0;
            const std::string said = misuse(theirs.kind == kGeneral       ? dealloc_memory
                                            : theirs.kind == kCategorized ? dealloc_cat
                                                                          : dealloc_pool,
                                            theirs.p, &rc2);
            if (rc2 != 1) fault("release of a live block refused: " + said);
        }
        // A second release is named as long as the address is not issued
        // again: slab-sized and pooled blocks stay with the releasing thread
        // meanwhile; larger blocks go back to the heap at once, where any
        // thread may be given the address (as any later call on one thread).
        const bool kept_local = theirs.kind == kPooled || theirs.size <= 1008;
        if (what == 1 && kept_local) {
            // Released twice: named, refused, nothing corrupted.
            const char *want = theirs.kind == kGeneral       ? kTwiceGeneral
                               : theirs.kind == kCategorized ? kTwiceCat
                                                             : kTwicePool;
            int (*op)(void *) = theirs.kind == kGeneral       ? dealloc_memory
                                : theirs.kind == kCategorized ? dealloc_cat
                                                              : dealloc_pool;
            const std::string said = misuse(op, theirs.p, &rc);
            if (said != want || rc != -1)
                fault(std::string("second release of kind ") + std::to_string(theirs.kind) + ": " + said);
        } else if (what == 2) {
            long never = 0;
            if (misuse(dealloc_memory, &never, &rc) != kUnknown || rc != -1) fault("address never issued");
        }
    }
}

TEST(MemStress, EightThreadsReleaseEachOthersBlocksAndMisuseIsNamed) {
    char a0[] = "test_mem_stress_mt";
    char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
    ASSERT_EQ(Zel_Define_Object(&cells, "stress cell", 40, 100, 100), 1);
    const int64_t in_use = Zel_Memory_In_Use();
    const int64_t strings = ZelI_Obtype_Stringchar->live_elements;

    std::vector<std::vector<std::string>> faults(8);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) threads.emplace_back(worker, 50 + t, 4000, &faults[t]);
    for (auto &th : threads) th.join();
    for (const Block &b : tray) EXPECT_EQ(release(b), 1);
    tray.clear();

    for (unsigned t = 0; t < 8; ++t)
        for (const std::string &f : faults[t]) ADD_FAILURE() << "thread " << t << ": " << f;
    // The merged figures: nothing of the stress is left.
    EXPECT_EQ(ZelI_Obtype_Stringchar->live_elements, strings);
    Zel_Ll rows;
    int listed = 0, unlisted = 0;
    Zel_Poolmem_Stats_List(&rows, &listed, &unlisted, 0, 1);
    bool seen = false;
    for (Zel_Ll_Cell *c = rows.head; c != nullptr; c = c->next) {
        const std::string line = static_cast<const char *>(c->element);
        if (line.rfind("stress cell", 0) != 0) continue;
        seen = true;
        // Name, size, #Alloc, #Dealloc, #Resv, #Use: every object is back.
        long long size = 0, allocs = 0, deallocs = 0, resv = 0, use = 0;
        ASSERT_EQ(sscanf(line.c_str() + 32, "%lld%lld%lld%lld%lld", &size, &allocs, &deallocs, &resv, &use), 5) << line;
        EXPECT_EQ(use, 0) << line;
        EXPECT_EQ(allocs, deallocs) << line;
        EXPECT_GT(allocs, 0) << line;
    }
    EXPECT_TRUE(seen);
    Zel_Textlist_Lines_Dealloc(&rows);
    // Pool blocks may stay (a type keeps its newest block), so the bytes
    // held are not below what they were; general and categorized bytes all
    // came back.
    EXPECT_GE(Zel_Memory_In_Use(), in_use);
}

}  // namespace

namespace {

// With the library's threads running, reused memory still comes back
// zero-filled where the allocators promise it (general, categorized, and
// pooled types that clear), and a Dont_Clear type keeps all but its links.
TEST(MemStress, ReusedBlocksComeBackClearedWithThreadsRunning) {
    char a0[] = "test_mem_stress_mt";
    char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
    Zel_Poolmem_Desc *clears = nullptr, *keeps = nullptr;
    ASSERT_EQ(Zel_Define_Object(&clears, "stress clears", 48, 8, 8), 1);
    ASSERT_EQ(Zel_Define_Object(&keeps, "stress keeps", 48, 8, 8), 1);
    Zel_Poolmem_Class_Option_Dont_Clear(keeps);
    struct Case {
        const char *label;
        void *(*make)(Zel_Poolmem_Desc *);
        int bytes;
        Zel_Poolmem_Desc *type;
        int kept_from;  // bytes from here on keep their contents (-1: none)
    } cases[] = {
        {"general", [](Zel_Poolmem_Desc *) { return Zel_Alloc_Memory(200); }, 200, nullptr, -1},
        {"categorized", [](Zel_Poolmem_Desc *) { return Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, 300); }, 300, nullptr,
         -1},
        {"pooled", [](Zel_Poolmem_Desc *d) { return Zel_Alloc_Object(d); }, 48, clears, -1},
        {"pooled, dont clear", [](Zel_Poolmem_Desc *d) { return Zel_Alloc_Object(d); }, 48, keeps, 16},
    };
    for (const Case &c : cases) {
        auto *p = static_cast<unsigned char *>(c.make(c.type));
        ASSERT_NE(p, nullptr) << c.label;
        for (int i = 0; i < c.bytes; ++i) ASSERT_EQ(p[i], 0) << c.label << " fresh byte " << i;
        memset(p, 0xAB, (size_t)c.bytes);
        ASSERT_EQ(Zel_Unimem_Free(p), 1) << c.label;
        auto *q = static_cast<unsigned char *>(c.make(c.type));
        ASSERT_EQ(q, p) << c.label << ": the thread's cache gives the block back";
        for (int i = 0; i < c.bytes; ++i)
            ASSERT_EQ(q[i], c.kept_from >= 0 && i >= c.kept_from ? 0xAB : 0) << c.label << " byte " << i;
        EXPECT_EQ(Zel_Unimem_Free(q), 1);
    }
}

}  // namespace

namespace {

// Blocks released by another thread than the one that made them wait for
// their maker, still named as released by a second release from either
// thread, and come back to the maker's allocations zero-filled.
TEST(MemStress, BlocksReleasedElsewhereComeBackToTheirMakerCleared) {
    char a0[] = "test_mem_stress_mt";
    char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
    constexpr int kBlocks = 64, kBytes = 200;
    struct Case {
        const char *label;
        void *(*make)();
        int (*release)(void *);
        const char *second_m1, *second_m2;
    } cases[] = {
        {"general", [] { return Zel_Alloc_Memory(kBytes); }, dealloc_memory,
         "Illegal attempt to use general memory deallocator.", "Address is already deallocated."},
        {"categorized", [] { return Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, kBytes); }, dealloc_cat,
         "Illegal use of categorized memory deallocator:", "Address has already been deallocated."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<unsigned char *> made;
        for (int i = 0; i < kBlocks; ++i) {
            auto *p = static_cast<unsigned char *>(c.make());
            ASSERT_NE(p, nullptr);
            memset(p, 0xAB, kBytes);
            made.push_back(p);
        }
        std::thread other([&] {
            for (unsigned char *p : made) {
                EXPECT_EQ(c.release(p), 1);
                const MemReport r = MemReport::of([&] { EXPECT_EQ(c.release(p), -1); });
                EXPECT_EQ(r.m1, c.second_m1);
                EXPECT_EQ(r.m2, c.second_m2);
            }
        });
        other.join();
        for (unsigned char *p : made) {
            const MemReport r = MemReport::of([&] { EXPECT_EQ(c.release(p), -1); });
            EXPECT_EQ(r.m2, c.second_m2);
        }
        // The maker's allocations take the released blocks again once its
        // own free slots run out.
        std::set<unsigned char *> waiting(made.begin(), made.end());
        std::vector<unsigned char *> held;
        for (int i = 0; i < 4096 && !waiting.empty(); ++i) {
            auto *q = static_cast<unsigned char *>(c.make());
            ASSERT_NE(q, nullptr);
            held.push_back(q);
            if (waiting.erase(q) == 0) continue;
            for (int b = 0; b < kBytes; ++b) ASSERT_EQ(q[b], 0) << "byte " << b;
        }
        EXPECT_TRUE(waiting.empty()) << waiting.size() << " blocks never came back";
        for (unsigned char *q : held) EXPECT_EQ(c.release(q), 1);
    }
}

}  // namespace
