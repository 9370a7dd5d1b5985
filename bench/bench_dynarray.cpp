// Dynamic arrays and planked lists against the standard containers a C++
// user would pick: growing one element at a time (std::vector), and
// element access by index as the list grows (std::deque).
#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "zel.h"

static void BM_Dynarray_GrowByOne_Zel(benchmark::State &state) {
    Zel_Open(0, nullptr);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Creation and destruction sit inside the timed loop, so each iteration pays for the whole
        // growth again, as with the vector declared inside its peer's loop.
        Zel_Dynarray *a = nullptr;
        Zel_Dynarray_Create(&a, ZelI_Obtype_Int);
        for (int i = 1; i <= n; ++i) {
            Zel_Dynarray_Resize(a, i, &i);
        }
        benchmark::DoNotOptimize(a->data);
        Zel_Dynarray_Destroy(a);
    }
}
BENCHMARK(BM_Dynarray_GrowByOne_Zel)->Arg(1000)->Arg(10000);

static void BM_Dynarray_GrowByOne_Vector(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<int> v;
        // Each resize adds one element whose value is the new size: after i = 3 the vector holds
        // 1, 2, 3.
        for (int i = 1; i <= n; ++i) v.resize(static_cast<size_t>(i), i);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_Dynarray_GrowByOne_Vector)->Arg(1000)->Arg(10000);

static void BM_Pl_Sequential_Zel(benchmark::State &state) {
    Zel_Open(0, nullptr);
    for (auto _ : state) {
        Zel_Pl *pl = nullptr;
        Zel_Pl_Create(&pl, ZelI_Obtype_Int, 1024);
        // Nothing is appended first. The positions run upward from 0, so the call itself has to
        // make room for the next element before its pointer is written through.
        for (int i = 0; i < 1000000; ++i) *static_cast<int *>(Zel_Pl_Position_N(pl, i)) = i;
        Zel_Pl_Destroy(pl);
    }
}
BENCHMARK(BM_Pl_Sequential_Zel);

static void BM_Pl_Sequential_Deque(benchmark::State &state) {
    for (auto _ : state) {
        std::deque<int> d;
        for (int i = 0; i < 1000000; ++i) {
            d.emplace_back();
            // The value goes in through operator[] after an empty emplace_back, which puts access
            // by index into the measured work, as in the Zel loop.
            d[static_cast<size_t>(i)] = i;
        }
        benchmark::DoNotOptimize(d.back());
    }
}
BENCHMARK(BM_Pl_Sequential_Deque);
