// Mutexes against the locks a C++ user would pick instead: std::mutex and
// std::recursive_mutex (the platform's default mutex underneath both).
#include <benchmark/benchmark.h>

#include <mutex>

#include "zel.h"

// Times one acquire and release per iteration, first without competition on a mutex local to the
// benchmark, then with 2 to 8 threads on a global one. The contended runs increment the shared
// g_counter inside the lock, so that the critical section is not empty.
static void BM_ZelMutexUncontended(benchmark::State &state) {
    Zel_Mutex m = Zel_Mutex_Create();
    for (auto _ : state) {
        Zel_Mutex_Acquire(m);
        Zel_Mutex_Release(m);
    }
    Zel_Mutex_Destroy(m);
}
BENCHMARK(BM_ZelMutexUncontended);

static void BM_StdMutexUncontended(benchmark::State &state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexUncontended);

static void BM_StdRecursiveMutexUncontended(benchmark::State &state) {
    std::recursive_mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutexUncontended);

// Created during static initialisation, so it exists before any benchmark thread starts.
static Zel_Mutex g_zel = Zel_Mutex_Create();
static std::recursive_mutex g_std;
// Not atomic: it relies on the lock held around each increment.
static long g_counter = 0;

static void BM_ZelMutexContended(benchmark::State &state) {
    for (auto _ : state) {
        Zel_Mutex_Acquire(g_zel);
        benchmark::DoNotOptimize(++g_counter);
        Zel_Mutex_Release(g_zel);
    }
}
// Wall-clock time is used because a thread blocked on the lock uses little CPU time, which would
// hide the waiting.
BENCHMARK(BM_ZelMutexContended)->ThreadRange(2, 8)->UseRealTime();

static void BM_StdRecursiveMutexContended(benchmark::State &state) {
    for (auto _ : state) {
        g_std.lock();
        benchmark::DoNotOptimize(++g_counter);
        g_std.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutexContended)->ThreadRange(2, 8)->UseRealTime();
