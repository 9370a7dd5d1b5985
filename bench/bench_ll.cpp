// Lists against std::list<void *> (append, iterate, delete every other
// element while iterating) and ordered insertion against std::multiset.

#include <benchmark/benchmark.h>

#include <list>
#include <random>
#include <set>
#include <vector>

#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// Times two list workloads, each written once for Zel_Ll and once for a standard container, and
// prints the time ratios. The elements are integers cast to pointers, so no element memory is
// allocated or freed. Each timed iteration starts with an empty container and also releases it, so
// teardown counts towards the result.
constexpr int kElements = 1000000;
constexpr int kOrdered = 100000;

// The pointer only carries a number and is never dereferenced. Callers pass values from 1 up,
// because the Zel loops take a null element as the end of the list.
void *E(intptr_t v) { return reinterpret_cast<void *>(v); }
// The sign is the reverse of strcmp's: ascending(E(2), E(5)) gives 1. Comparing rather than
// subtracting keeps a wide difference from being cut down to int.
int ascending(void *a, void *b) {
    const intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? 1 : (x > y ? -1 : 0);
}

void BM_List_AppendIterateDeleteHalf_Zel(benchmark::State &state) {
    zel_mem_init();
    for (auto _ : state) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        for (intptr_t i = 1; i <= kElements; ++i) Zel_Ll_Append_Tail(&l, E(i));
        intptr_t sum = 0;
        for (void *e = Zel_Ll_Position_Head(&l); e; e = Zel_Ll_Forward(&l)) sum += reinterpret_cast<intptr_t>(e);
        benchmark::DoNotOptimize(sum);
        // Delete every other element while iterating.
        bool drop = true;
        // The summing loop ran off the end, so the position must go back to the head first.
        Zel_Ll_Position_Head(&l);
        while (Zel_Ll_Current(&l) != nullptr) {
            // Only the else branch steps forward; the loop relies on the deletion leaving the
            // following element current. Elements 1, 3, 5 and so on go, and 500000 remain.
            if (drop)
                Zel_Ll_Delete_Current(&l);
            else
                Zel_Ll_Forward(&l);
            drop = !drop;
        }
        if (l.count != kElements / 2) state.SkipWithError("wrong count");
        Zel_Ll_Dealloc_Cells(&l);
    }
}

void BM_List_AppendIterateDeleteHalf_StdList(benchmark::State &state) {
    for (auto _ : state) {
        std::list<void *> l;
        for (intptr_t i = 1; i <= kElements; ++i) l.push_back(E(i));
        intptr_t sum = 0;
        for (void *e : l) sum += reinterpret_cast<intptr_t>(e);
        benchmark::DoNotOptimize(sum);
        bool drop = true;
        for (auto it = l.begin(); it != l.end();) {
            // erase returns the iterator after the removed element, so this branch must not
            // advance again.
            if (drop)
                it = l.erase(it);
            else
                ++it;
            drop = !drop;
        }
        if (l.size() != kElements / 2) state.SkipWithError("wrong count");
    }
}

// The fixed seed gives both ordered benchmarks the same keys, from 1 to 1000000000. Keys may
// repeat, hence a multiset as the peer.
std::vector<intptr_t> random_keys() {
    std::mt19937 rng(3);
    std::vector<intptr_t> keys(kOrdered);
    for (auto &k : keys) k = 1 + (intptr_t)(rng() % 1000000000u);
    return keys;
}

void BM_List_OrderedInsert100k_Zel(benchmark::State &state) {
    zel_mem_init();
    const std::vector<intptr_t> keys = random_keys();
    for (auto _ : state) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        for (intptr_t k : keys) Zel_Ll_Ordered_Insert(&l, ascending, E(k));
        benchmark::DoNotOptimize(l.head);
        Zel_Ll_Dealloc_Cells(&l);
    }
}

void BM_List_OrderedInsert100k_StdMultiset(benchmark::State &state) {
    const std::vector<intptr_t> keys = random_keys();
    for (auto _ : state) {
        std::multiset<void *> s;
        for (intptr_t k : keys) s.insert(E(k));
        benchmark::DoNotOptimize(s.size());
    }
}

// Both halves of a pair need the same unit, as the ratio divides times expressed in each
// benchmark's own unit.
BENCHMARK(BM_List_AppendIterateDeleteHalf_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_AppendIterateDeleteHalf_StdList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_OrderedInsert100k_Zel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_List_OrderedInsert100k_StdMultiset)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Names must match the reported ones exactly, including the suffix that Iterations(1) adds; a
    // pair with an unknown name is silently left out.
    return zel_bench_main(argc, argv,
                          {{"BM_List_AppendIterateDeleteHalf_Zel", "BM_List_AppendIterateDeleteHalf_StdList"},
                           {"BM_List_OrderedInsert100k_Zel/iterations:1", "BM_List_OrderedInsert100k_StdMultiset"}});
}
