// The allocators against their peers: pooled 24-byte cells against glibc
// malloc/free and std::pmr::unsynchronized_pool_resource; general memory
// (with its address registry, which recognises misuse) against glibc
// malloc/free and calloc/free for random sizes of 16 to 512 bytes.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory_resource>
#include <random>
#include <vector>

#include "bench_mem_general.h"
#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// Measures allocation and release through three templates that take the allocator as a pair of
// callables, so each peer runs the same loop. lifo and build_free handle fixed 24-byte cells,
// while general handles blocks of varying size. Random choices are drawn before the timed loop,
// which keeps the generator out of the measurements. main then divides the library's times by
// those of its peers.
constexpr int kBuild = 1000000;

// The static initialiser runs once, on the first call, so the memory system is initialised before
// the object type is defined and both pool benchmarks share one descriptor. The size of 24 matches
// what the malloc and pmr variants request.
Zel_Poolmem_Desc *cell_type() {
    static Zel_Poolmem_Desc *d = [] {
        zel_mem_init();
        Zel_Poolmem_Desc *t = nullptr;
        Zel_Define_Object(&t, "bench cell", 24, 1000, 1000);
        return t;
    }();
    return d;
}

// ---- LIFO churn: a stack of up to 64 objects grows and shrinks ----------

template <class Alloc, class Free>
void lifo(benchmark::State &state, Alloc alloc, Free release) {
    void *stack[64];
    std::mt19937 rng(1);
    std::vector<uint8_t> pattern(4096);
    // Depths run from 1 to 64: the upper bound fits stack exactly, and the lower one means
    // stack[0] is always set when it is read below.
    for (auto &p : pattern) p = (uint8_t)(rng() % 64 + 1);
    size_t k = 0;
    for (auto _ : state) {
        // The mask works because the pattern length, 4096, is a power of two; index 4096 wraps to
        // 0.
        const int depth = pattern[k++ & 4095];
        for (int i = 0; i < depth; ++i) stack[i] = alloc();
        benchmark::DoNotOptimize(stack[0]);
        // Releasing from the top down makes the most recently allocated object the first to go.
        for (int i = depth - 1; i >= 0; --i) release(stack[i]);
        // Depth varies between iterations, so the total is accumulated here: depths of 10 and 40
        // add up to 50 items.
        state.SetItemsProcessed(state.items_processed() + depth);
    }
}

void BM_Pool_Lifo_Zel(benchmark::State &state) {
    Zel_Poolmem_Desc *d = cell_type();
    lifo(
        state, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
}
void BM_Pool_Lifo_Malloc(benchmark::State &state) {
    lifo(
        state, [] { return malloc(24); }, [](void *p) { free(p); });
}
void BM_Pool_Lifo_Pmr(benchmark::State &state) {
    std::pmr::unsynchronized_pool_resource pool;
    // The pmr interface requires deallocate to receive the same size and alignment as allocate,
    // hence 24 and 8 in both callables.
    lifo(
        state, [&] { return pool.allocate(24, 8); }, [&](void *p) { pool.deallocate(p, 24, 8); });
}

// ---- Build 1M objects, then free them all --------------------------------

template <class Alloc, class Free>
void build_free(benchmark::State &state, Alloc alloc, Free release) {
    // Allocated once before timing, so the array that holds the pointers adds no allocation to the
    // measured loop.
    std::vector<void *> held(kBuild);
    for (auto _ : state) {
        for (int i = 0; i < kBuild; ++i) held[(size_t)i] = alloc();
        // Objects are released oldest first, the opposite order to lifo.
        for (int i = 0; i < kBuild; ++i) release(held[(size_t)i]);
    }
    // An item is one allocation together with its release, so 3 iterations report 3000000 items.
    state.SetItemsProcessed(state.iterations() * kBuild);
}

void BM_Pool_Build1M_Zel(benchmark::State &state) {
    Zel_Poolmem_Desc *d = cell_type();
    build_free(
        state, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
}
void BM_Pool_Build1M_Malloc(benchmark::State &state) {
    build_free(
        state, [] { return malloc(24); }, [](void *p) { free(p); });
}
void BM_Pool_Build1M_Pmr(benchmark::State &state) {
    std::pmr::unsynchronized_pool_resource pool;
    build_free(
        state, [&] { return pool.allocate(24, 8); }, [&](void *p) { pool.deallocate(p, 24, 8); });
}

// ---- General memory: random sizes, random replacement in a window --------
// (the workload is `general` of bench_mem_general.h)

void BM_General_Random_Zel(benchmark::State &state) {
    zel_mem_init();
    general(
        state, [](int n) { return Zel_Alloc_Memory(n); }, [](void *p) { Zel_Dealloc_Memory(p); });
}
void BM_General_Random_Zel_Protected(benchmark::State &state) {
    zel_mem_init();
    // The flag is global. It is saved before protection is enabled and put back only after general
    // has released its whole window, so every block here is both allocated and released under
    // protection and later benchmarks find the earlier setting.
    const int was = ZelE_Mem_Protect_Enable;
    Zel_Mem_Prot_Enable();
    general(
        state, [](int n) { return Zel_Alloc_Memory(n); }, [](void *p) { Zel_Dealloc_Memory(p); });
    ZelE_Mem_Protect_Enable = was;
}
void BM_General_Random_Malloc(benchmark::State &state) {
    general(
        state, [](int n) { return malloc((size_t)n); }, [](void *p) { free(p); });
}
// calloc returns zeroed memory, so this peer's time includes providing it, unlike the malloc
// variant.
void BM_General_Random_Calloc(benchmark::State &state) {
    general(
        state, [](int n) { return calloc(1, (size_t)n); }, [](void *p) { free(p); });
}

BENCHMARK(BM_Pool_Lifo_Zel);
BENCHMARK(BM_Pool_Lifo_Malloc);
BENCHMARK(BM_Pool_Lifo_Pmr);
BENCHMARK(BM_Pool_Build1M_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_Build1M_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_Build1M_Pmr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_General_Random_Zel);
BENCHMARK(BM_General_Random_Zel_Protected);
BENCHMARK(BM_General_Random_Malloc);
BENCHMARK(BM_General_Random_Calloc);

}  // namespace

int main(int argc, char **argv) {
    // One benchmark may appear in several pairs, as its time is looked up by name. A ratio is
    // printed only if both names ran, so a command-line filter can shorten the list.
    return zel_bench_main(argc, argv,
                          {{"BM_Pool_Lifo_Zel", "BM_Pool_Lifo_Malloc"},
                           {"BM_Pool_Lifo_Zel", "BM_Pool_Lifo_Pmr"},
                           {"BM_Pool_Build1M_Zel", "BM_Pool_Build1M_Malloc"},
                           {"BM_Pool_Build1M_Zel", "BM_Pool_Build1M_Pmr"},
                           {"BM_General_Random_Zel", "BM_General_Random_Malloc"},
                           {"BM_General_Random_Zel", "BM_General_Random_Calloc"},
                           {"BM_General_Random_Zel_Protected", "BM_General_Random_Malloc"}});
}
