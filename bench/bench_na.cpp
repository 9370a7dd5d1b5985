// Column formatting of doubles against snprintf("%*.*f"), the call a C
// programmer would write for the same column (without the comma groups).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "zel.h"

// Formats the same 4096 pseudo-random doubles with each formatter, one value per iteration. The
// fixed seed makes the inputs identical in every benchmark and run, and they are generated before
// the timed loop.
static std::vector<double> Values() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(4096);
    for (double &x : v) x = d(rng);
    return v;
}

static void BM_Na_Double_To_String(benchmark::State &state) {
    Zel_Open(0, nullptr);
    const std::vector<double> v = Values();
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, 4095 being followed by 0; this works because the vector's size
        // is a power of two.
        Zel_Na_Double_To_String_Lim(v[i++ & 4095], 9, 3, 0, 1, 0, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_Na_Double_To_String);

static void BM_Na_Double_To_String_Commas(benchmark::State &state) {
    Zel_Open(0, nullptr);
    const std::vector<double> v = Values();
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        // Differs from the plain run in the fifth and sixth arguments, the sixth asking for
        // commas.
        Zel_Na_Double_To_String_Lim(v[i++ & 4095], 9, 3, 0, 0, ZELD_NA_COMMAS, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_Na_Double_To_String_Commas);

static void BM_Snprintf_Fixed(benchmark::State &state) {
    const std::vector<double> v = Values();
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        // Width 12 with 3 decimals: -1234.5 becomes "-1234.500" with three spaces in front.
        snprintf(buf, sizeof buf, "%*.*f", 12, 3, v[i++ & 4095]);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_Snprintf_Fixed);
