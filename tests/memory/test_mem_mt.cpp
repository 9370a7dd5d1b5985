// The three allocators from several threads: with protection on, and with
// protection off once the library has announced threads of its own.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "memory/zel_mem_threads.h"
#include "zel.h"

namespace {

// Random allocations and releases of all three kinds, each thread with a
// list of its own; returns the number of blocks that failed a check.
int churn(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    std::vector<void *> held;
    Zel_Ll list;
    Zel_Ll_Init(&list);
    int bad = 0;
    for (int i = 0; i < steps; ++i) {
        if (held.size() > 200 || (!held.empty() && rng() % 2)) {
            const size_t k = rng() % held.size();
            if (Zel_Unimem_Free(held[k]) != 1) ++bad;
            held[k] = held.back();
            held.pop_back();
            continue;
        }
        void *p = nullptr;
        switch (rng() % 4) {
            case 0: p = Zel_Alloc_Memory(1 + (int)(rng() % 300)); break;
            case 1: p = Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, 1 + (int)(rng() % 64)); break;
            case 2: p = Zel_Alloc_Object(ZelI_Obtype_Short_Term_Ll_Desc); break;
            case 3:
                Zel_Ll_Append_Tail(&list, &held);
                if (list.count > 50) Zel_Ll_Dealloc_Cells(&list);
                break;
        }
        if (p != nullptr) held.push_back(p);
    }
    for (void *p : held)
        if (Zel_Unimem_Free(p) != 1) ++bad;
    Zel_Ll_Dealloc_Cells(&list);
    return bad;
}

void run_threads() {
    const int64_t in_use = Zel_Memory_In_Use();
    const int64_t genmem = ZelI_Genmem_Total;
    const int64_t cells = ZelI_Obtype_Ll_Cell->in_use;
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) threads.emplace_back([t, &bad] { bad[(size_t)t] = churn(100 + (unsigned)t, 20000); });
    for (auto &th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
    EXPECT_EQ(ZelI_Genmem_Total, genmem);
    // Pool blocks may stay behind (a type keeps its newest block).
    EXPECT_GE(Zel_Memory_In_Use(), in_use);
    EXPECT_EQ(ZelI_Obtype_Short_Term_Ll_Desc->in_use, 0);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->in_use, cells);
}

// Protection, once on, stays on for the rest of the process: the test that
// needs it off comes first, so that the binary also passes as one process.
TEST(MemThreads, LibraryThreadsStarted) {
    zel_mem_init();
    ASSERT_EQ(ZelE_Mem_Protect_Enable, 0);
    zel_mem_threads_started();
    run_threads();
}

TEST(MemThreads, ProtectionOn) {
    zel_mem_init();
    Zel_Mem_Prot_Enable();
    EXPECT_EQ(ZelE_Mem_Protect_Enable, 1);
    run_threads();
}

}  // namespace
