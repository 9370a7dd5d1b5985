// The general-memory workload shared by the allocator benchmarks: blocks of
// random sizes (16-512 bytes) held in a window of 4096, each iteration
// releasing one at random and allocating its replacement.  Each benchmark
// thread draws its own sequence (seeded by its index), so threads of one
// run do not replay each other's pattern.
#ifndef ZEL_BENCH_MEM_GENERAL_H
#define ZEL_BENCH_MEM_GENERAL_H

#include <benchmark/benchmark.h>
#include <stdint.h>

#include <random>
#include <vector>

template <class Alloc, class Free>
void general(benchmark::State &state, Alloc alloc, Free release) {
    constexpr int kWindow = 4096;
    std::mt19937 rng(7 + (unsigned)state.thread_index());
    std::vector<int> sizes(1 << 16);
    std::vector<uint32_t> slots(1 << 16);
    for (auto &s : sizes) s = 16 + (int)(rng() % 497);
    for (auto &s : slots) s = rng() % kWindow;
    std::vector<void *> window(kWindow);
    for (int i = 0; i < kWindow; ++i) window[(size_t)i] = alloc(sizes[(size_t)i]);
    size_t k = 0;
    for (auto _ : state) {
        const size_t slot = slots[k & 0xFFFF];
        release(window[slot]);
        window[slot] = alloc(sizes[k & 0xFFFF]);
        benchmark::DoNotOptimize(window[slot]);
        ++k;
    }
    for (void *p : window) release(p);
    state.SetItemsProcessed(state.iterations());
}

#endif
