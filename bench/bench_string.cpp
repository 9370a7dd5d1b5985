// Strings, the string hash table, interning and textlists against their
// peers: strtod and std::from_chars, snprintf("%.15G"),
// std::unordered_map<std::string, intptr_t> / std::unordered_set, and
// std::vector<std::string>.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <charconv>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zel_string.h"
#include "zel_tl.h"

namespace {

// Runs each string operation and its standard-library peer over identical generated data. Numbers
// and Doubles are built once and shared by the conversion benchmarks, while Keys makes a fresh but
// repeatable set for the table, interning and list benchmarks. Generators use fixed seeds, so both
// sides of a comparison see the same input in the same order. The hash and list benchmarks create
// and destroy their container inside the timed loop; the interning ones keep theirs and change the
// keys instead.
const std::vector<std::string> &Numbers() {
    static std::vector<std::string> v = [] {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        std::vector<std::string> out;
        char buf[64];
        for (int i = 0; i < 10000; ++i) {
            snprintf(buf, sizeof buf, "%.15G", d(rng));
            out.emplace_back(buf);
        }
        return out;
    }();
    return v;
}

// Same range as Numbers but another seed, so these are not the values whose text is parsed above.
// The callers' item counts assume exactly 10000 elements.
const std::vector<double> &Doubles() {
    static std::vector<double> v = [] {
        std::mt19937_64 rng(2);
        std::uniform_real_distribution<double> d(-1e6, 1e6);
        std::vector<double> out;
        for (int i = 0; i < 10000; ++i) out.push_back(d(rng));
        return out;
    }();
    return v;
}

// 100k distinct keys: random ones, or ones sharing a 30-character prefix.
std::vector<std::string> Keys(bool shared_prefix, int n) {
    // Each kind of key has its own seed, so calling again with the same arguments returns the same
    // strings.
    std::mt19937_64 rng(shared_prefix ? 4 : 3);
    std::vector<std::string> out;
    const std::string prefix = shared_prefix ? std::string(30, 'p') : std::string();
    // The index after the underscore makes keys distinct even if the generator repeated a number.
    // A key has at most 20 random digits, the underscore and, for 100000 keys, 5 index digits: 26
    // characters, or 56 with the prefix.
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(rng()) + "_" + std::to_string(i));
    return out;
}

void BM_Zel_Str_To_Double(benchmark::State &st) {
    const auto &v = Numbers();
    for (auto _ : st)
        for (const auto &s : v) {
            double d;
            Zel_Str_To_Double(s.c_str(), &d);
            benchmark::DoNotOptimize(d);
        }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(v.size()));
}
void BM_strtod(benchmark::State &st) {
    const auto &v = Numbers();
    for (auto _ : st)
        for (const auto &s : v) benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(v.size()));
}
void BM_from_chars(benchmark::State &st) {
    const auto &v = Numbers();
    for (auto _ : st)
        for (const auto &s : v) {
            double d;
            // Takes an explicit end pointer, so unlike the two parsers above it does not depend on
            // the terminating null.
            std::from_chars(s.data(), s.data() + s.size(), d);
            benchmark::DoNotOptimize(d);
        }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(v.size()));
}

void BM_Zel_Format_Double(benchmark::State &st) {
    char out[64];
    for (auto _ : st)
        for (double d : Doubles()) {
            Zel_Format_Double(d, out);
            benchmark::DoNotOptimize(out);
        }
    // 10000 is the size of Doubles() and must change with it, or the reported rate is wrong.
    st.SetItemsProcessed(st.iterations() * 10000);
}
void BM_Zel_Str_From_Double(benchmark::State &st) {
    char out[64];
    for (auto _ : st)
        for (double d : Doubles()) {
            Zel_Str_From_Double(d, out);
            benchmark::DoNotOptimize(out);
        }
    st.SetItemsProcessed(st.iterations() * 10000);
}
void BM_snprintf_15G(benchmark::State &st) {
    char out[64];
    for (auto _ : st)
        for (double d : Doubles()) {
            snprintf(out, sizeof out, "%.15G", d);
            benchmark::DoNotOptimize(out);
        }
    st.SetItemsProcessed(st.iterations() * 10000);
}

// Insert every key, then obtain every key.  range(0): 1 shared prefix;
// range(1): hashed key length of the Zel table.
void BM_Zel_Hash_Insert_Obtain(benchmark::State &st) {
    const int n = static_cast<int>(st.range(2));
    const auto keys = Keys(st.range(0) != 0, n);
    for (auto _ : st) {
        // A new table for every iteration, so each insert meets a key the table does not hold yet.
        // Creating and destroying it is part of the measured time, as it is for the map below.
        Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(131072, static_cast<int>(st.range(1)));
        intptr_t prev;
        // Values start at 1, so no key is stored with 0. The sum of the lookups for 100000 keys is
        // 5000050000, which needs a 64-bit intptr_t.
        for (int i = 0; i < n; ++i) Zel_String_Hash_Table_Item_Insert(t, keys[i].c_str(), i + 1, &prev);
        intptr_t sum = 0;
        for (int i = 0; i < n; ++i) sum += Zel_String_Hash_Table_Item_Obtain(t, keys[i].c_str());
        benchmark::DoNotOptimize(sum);
        Zel_String_Hash_Table_Destroy(t);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
void BM_unordered_map_Insert_Obtain(benchmark::State &st) {
    const int n = static_cast<int>(st.range(2));
    const auto keys = Keys(st.range(0) != 0, n);
    for (auto _ : st) {
        std::unordered_map<std::string, intptr_t> m;
        for (int i = 0; i < n; ++i) m[keys[i]] = i + 1;
        intptr_t sum = 0;
        // The iterator is used without a check because every key was inserted just above.
        for (int i = 0; i < n; ++i) sum += m.find(keys[i])->second;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

// Interning: each key twice (first adds, second finds).  The table is the
// library's own, so each run interns fresh keys.
void BM_Zel_Intern(benchmark::State &st) {
    const int n = static_cast<int>(st.range(1));
    int round = 0;
    for (auto _ : st) {
        // Key generation is kept out of the measurement, since it costs time of its own on both
        // sides.
        st.PauseTiming();
        auto keys = Keys(st.range(0) != 0, n);
        // Keys returns the same strings each time, so the round number is appended to tell rounds
        // apart: "123_0" becomes "123_0#0" in the first round and "123_0#1" in the second. Without
        // it later rounds would find their keys already interned.
        const std::string tag = std::to_string(round);
        for (auto &k : keys) {
            k.push_back('#');
            k.append(tag);
        }
        ++round;
        st.ResumeTiming();
        for (int pass = 0; pass < 2; ++pass)
            for (const auto &k : keys) {
                // Starts as null for every key, so there is no earlier string to replace.
                char *p = nullptr;
                Zel_Str_Dyn_Replace_Const(&p, k.c_str());
                benchmark::DoNotOptimize(p);
            }
    }
    st.SetItemsProcessed(st.iterations() * n * 2);
}
void BM_unordered_set_Intern(benchmark::State &st) {
    const int n = static_cast<int>(st.range(1));
    int round = 0;
    // Lives outside the loop and keeps growing over the rounds, like a table owned by the library.
    std::unordered_set<std::string> pool;
    for (auto _ : st) {
        st.PauseTiming();
        auto keys = Keys(st.range(0) != 0, n);
        const std::string tag = std::to_string(round);
        for (auto &k : keys) {
            k.push_back('#');
            k.append(tag);
        }
        ++round;
        st.ResumeTiming();
        // insert returns the existing element when the key is present, so the second pass yields
        // the same pointer as the first.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto &k : keys) benchmark::DoNotOptimize(pool.insert(k).first->c_str());
    }
    st.SetItemsProcessed(st.iterations() * n * 2);
}

void BM_Zel_Textlist_Append(benchmark::State &st) {
    // The 100000 here is repeated in the item count at the end, and the two must agree.
    const auto keys = Keys(false, 100000);
    for (auto _ : st) {
        Zel_Ll *tl = Zel_Textlist_Create();
        for (const auto &k : keys) Zel_Textlist_Append(tl, k.c_str(), ZELD_TL_END);
        benchmark::DoNotOptimize(tl->count);
        Zel_Textlist_Destroy(tl);
    }
    st.SetItemsProcessed(st.iterations() * 100000);
}
void BM_vector_string_Append(benchmark::State &st) {
    const auto keys = Keys(false, 100000);
    for (auto _ : st) {
        std::vector<std::string> v;
        // Built from the bare C string, so the length has to be found again just as for a function
        // given only a pointer. Nothing is reserved, so the cost of the vector growing is
        // included.
        for (const auto &k : keys) v.emplace_back(k.c_str());
        benchmark::DoNotOptimize(v.size());
    }
    st.SetItemsProcessed(st.iterations() * 100000);
}

}  // namespace

BENCHMARK(BM_Zel_Str_To_Double);
BENCHMARK(BM_strtod);
BENCHMARK(BM_from_chars);
BENCHMARK(BM_Zel_Format_Double);
BENCHMARK(BM_Zel_Str_From_Double);
BENCHMARK(BM_snprintf_15G);
// Arguments are shared prefix, hashed length and key count. A hashed length of 64 exceeds the
// longest key of 56 characters, while 24 is shorter than the 30-character prefix; that last case
// runs with 10000 keys instead of 100000.
BENCHMARK(BM_Zel_Hash_Insert_Obtain)
    ->Args({0, 24, 100000})
    ->Args({1, 64, 100000})
    ->Args({1, 24, 10000})
    ->Unit(benchmark::kMillisecond);
// The map ignores the second argument. It is kept so that the rows line up with those of the Zel
// table.
BENCHMARK(BM_unordered_map_Insert_Obtain)
    ->Args({0, 24, 100000})
    ->Args({1, 64, 100000})
    ->Args({1, 24, 10000})
    ->Unit(benchmark::kMillisecond);
// Here the arguments are shared prefix and key count; there is no hashed length between them.
BENCHMARK(BM_Zel_Intern)->Args({0, 100000})->Args({1, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set_Intern)->Args({0, 100000})->Args({1, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zel_Textlist_Append)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vector_string_Append)->Unit(benchmark::kMillisecond);
