// Call-source tracking and profiling overhead.  Pooled allocations from 100
// distinct function stacks of depth 20, with "mem_track" on and off, against
// glibc malloc/free on the same pattern; an instrumented profiled call
// against timing the call with std::chrono::steady_clock only.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// Measures two costs: pooled alloc/free pairs made under changing call stacks, and the bookkeeping
// around one profiled call. Stacks prepares 100 synthetic stacks once. from_stacks installs the
// next one before each allocation, so the stack switch is timed equally for tracked, untracked and
// malloc runs. The tracked run sets the global ZelE_Mem_Src_Track and clears it again, because the
// other benchmarks share that flag. The profiled-call pair shares no state with the pool runs
// except the thread's own stack depth.
constexpr int kStacks = 100, kDepth = 20;

// The three vectors point into each other: entries hold addresses in funs, and funs hold c_str
// pointers into names. None may be resized or copied once the constructor has run.
struct Stacks {
    std::vector<std::string> names;
    std::vector<Zel_Fstack_Fun_Desc> funs;
    std::vector<Zel_Fstack_Entry> entries;  // kStacks x kDepth, outermost first
    Stacks() {
        names.reserve(kStacks * kDepth);
        // The outer 17 frames have the same names in every stack and the last three differ: frame
        // 5 is "fun_5" everywhere, while frame 17 is "fun_17" in stack 0 and "fun_217" in stack 2.
        for (int s = 0; s < kStacks; ++s)
            for (int d = 0; d < kDepth; ++d) names.push_back("fun_" + std::to_string(d < kDepth - 3 ? d : s * 100 + d));
        funs.resize(names.size());
        entries.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            funs[i].name = names[i].c_str();
            entries[i] = {&funs[i], 0, 0};
        }
    }
    // Makes stack s the current thread's stack.
    void enter(int s) {
        // Overwrites slots 0 to 19 whatever they held and then sets the depth, so entering a new
        // stack needs no leave for the previous one.
        Zel_Fstack_Entry **slots = zel_oe_fstack();
        for (int d = 0; d < kDepth; ++d) slots[d] = &entries[(size_t)(s * kDepth + d)];
        *zel_oe_fstack_size() = kDepth;
    }
};

// Built on the first call and returned by reference, which keeps the internal pointers valid.
Stacks &stacks() {
    static Stacks s;
    return s;
}

Zel_Poolmem_Desc *bench_type() {
    static Zel_Poolmem_Desc *d = [] {
        zel_mem_init();
        Zel_Poolmem_Desc *t = nullptr;
        Zel_Define_Object(&t, "bench tracked", 24, 1000, 1000);
        return t;
    }();
    return d;
}

template <class Alloc, class Free>
void from_stacks(benchmark::State &state, Alloc alloc, Free release) {
    // Fetched before the loop, so that building the strings is not timed.
    Stacks &st = stacks();
    int s = 0;
    for (auto _ : state) {
        st.enter(s);
        // Cycles through the stacks: 0, 1, up to 99, then 0 again.
        s = s + 1 == kStacks ? 0 : s + 1;
        void *p = alloc();
        benchmark::DoNotOptimize(p);
        release(p);
    }
    *zel_oe_fstack_size() = 0;
    state.SetItemsProcessed(state.iterations());
}

void BM_Pool_Stacks_Tracked(benchmark::State &state) {
    Zel_Poolmem_Desc *d = bench_type();
    // Set after bench_type, so the first creation of the type runs before tracking is switched on
    // here.
    ZelE_Mem_Src_Track = 1;
    from_stacks(
        state, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
    ZelE_Mem_Src_Track = 0;
}
void BM_Pool_Stacks_Untracked(benchmark::State &state) {
    Zel_Poolmem_Desc *d = bench_type();
    from_stacks(
        state, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
}
void BM_Pool_Stacks_Malloc(benchmark::State &state) {
    from_stacks(
        state, [] { return malloc(24); }, [](void *p) { free(p); });
}

// A profiled call as client code makes it, around an empty body.
void BM_Prof_Call_Zel(benchmark::State &state) {
    // Static, so the function is registered once however many times the benchmark body is run.
    static Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register("bench_fun (void)");
    static const Zel_Fstack_Fun_Desc fun = {"bench_fun (void)"};
    Zel_Fstack_Entry e = {&fun, 0, 0};
    int32_t *depth = zel_oe_fstack_size();
    for (auto _ : state) {
        // The slot is filled before the depth is raised, so a reader going by the depth finds a
        // valid entry. The modulo keeps the index inside the slot array when the depth exceeds it.
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &e;
        ++*depth;
        d->calls += 1;
        Zel_Prof_Fun_Begin(d);
        d->active += 1;
        double t0;
        Zel_Timer_Start(&t0);
        benchmark::ClobberMemory();
        const double elapsed = Zel_Timer_Value(t0) / 1e6;
        // The active count and the depth are both undone in every iteration; otherwise they would
        // grow with the iteration count.
        d->active -= 1;
        Zel_Prof_Fun_Call_Track(d, elapsed);
        --*depth;
    }
}
void BM_Prof_Call_Chrono(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(total);
}

BENCHMARK(BM_Pool_Stacks_Tracked);
BENCHMARK(BM_Pool_Stacks_Untracked);
BENCHMARK(BM_Pool_Stacks_Malloc);
BENCHMARK(BM_Prof_Call_Zel);
BENCHMARK(BM_Prof_Call_Chrono);

}  // namespace

// Each pair names a benchmark and then its peer. The untracked run appears in both roles: as the
// base for tracking and as the contender against malloc.
int main(int argc, char **argv) {
    return zel_bench_main(argc, argv,
                          {{"BM_Pool_Stacks_Tracked", "BM_Pool_Stacks_Untracked"},
                           {"BM_Pool_Stacks_Untracked", "BM_Pool_Stacks_Malloc"},
                           {"BM_Prof_Call_Zel", "BM_Prof_Call_Chrono"}});
}
