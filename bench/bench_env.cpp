// Environment attributes against the peer a user would pick instead, GLib's
// GKeyFile (loaded at run time when libglib-2.0 is installed, skipped
// otherwise):
//  - parsing a 1 MB environment database from memory against
//    g_key_file_load_from_data on the same pairs;
//  - Zel_Env_Std_Sources on that database with the process environment
//    (start-up cost, also for a typical 60-pair database);
//  - 200 lookups over 10k pairs (5% wildcards) by linear scan and through
//    the hash index, against g_key_file_get_value.
// Each peer runs in the same process on the same data.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "env/zel_env_int.h"
#include "zel.h"

namespace {

// Entry points of GLib under hand-written signatures, with void pointers for its types, so no GLib
// header is needed to build. The signatures must match the library's C interface, because the
// casts from dlsym are not checked by the compiler.
struct Glib {
    void *(*key_file_new)();
    int (*load_from_data)(void *, const char *, size_t, int, void **);
    char *(*get_value)(void *, const char *, const char *, void **);
    void (*key_file_free)(void *);
    void (*free)(void *);
    bool ok = false;
};

// The static is filled by the lambda on the first call only, so the library is loaded at most
// once. The handle is not closed on success, which keeps the stored pointers valid until the
// process ends. If loading fails, ok stays false and the pointers stay null.
const Glib &G() {
    static Glib g = [] {
        Glib r{};
        void *h = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) return r;
        r.key_file_new = reinterpret_cast<void *(*)()>(dlsym(h, "g_key_file_new"));
        r.load_from_data = reinterpret_cast<int (*)(void *, const char *, size_t, int, void **)>(
            dlsym(h, "g_key_file_load_from_data"));
        r.get_value =
            reinterpret_cast<char *(*)(void *, const char *, const char *, void **)>(dlsym(h, "g_key_file_get_value"));
        r.key_file_free = reinterpret_cast<void (*)(void *)>(dlsym(h, "g_key_file_free"));
        r.free = reinterpret_cast<void (*)(void *)>(dlsym(h, "g_free"));
        // One missing symbol is enough to leave ok false, so callers test this single flag before
        // using any of the five pointers.
        r.ok = r.key_file_new && r.load_from_data && r.get_value && r.key_file_free && r.free;
        return r;
    }();
    return g;
}

struct Data {
    std::string home;
    std::string db_text;       // environment-file form, about 1 MB
    std::string keyfile_text;  // the same pairs as a key file
    // Entry i is the name of pair i in both texts. A pair takes at most 42 bytes in db_text, so 1
    // MB gives more than 24,000 names, enough for the lookups that index the first 10,000.
    std::vector<std::string> names;
};

// One-time set-up shared by the benchmarks here: it opens the library, changes this process's
// environment and writes the database files. Code that needs any of these has to call D() first,
// even if it ignores the result.
const Data &D() {
    static Data d = [] {
        Data r;
        char a0[] = "bench_env";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        r.home = (std::filesystem::temp_directory_path() / "zel_bench_env").string();
        std::filesystem::create_directories(r.home + "/nx_admin/tmp");
        setenv("TAV9_USER_HOME", r.home.c_str(), 1);
        // A typical process environment has a long colour table.
        std::string colours;
        for (int i = 0; i < 150; ++i) colours += "*.ext" + std::to_string(i) + "=01;31:";
        setenv("LS_COLORS", colours.c_str(), 1);
        // The fixed seed makes the values, and so both texts, the same in every run.
        std::mt19937 rng(1);
        r.keyfile_text = "[env]\n";
        int i = 0;
        // The size is tested before a pair is added, so the text ends past 1 MB by less than one
        // line.
        while (r.db_text.size() < (1u << 20)) {
            char name[64], value[64];
            // The running number makes each name unique: i = 8 gives tool1.attr_00008.
            snprintf(name, sizeof name, "tool%d.attr_%05d", i % 7, i);
            snprintf(value, sizeof value, "value_%08u_%d", static_cast<unsigned>(rng()), i);
            r.db_text += std::string(name) + ": " + value + "\r\n";
            r.keyfile_text += std::string(name) + "=" + value + "\n";
            r.names.push_back(name);
            ++i;
        }
        // The unnamed stream closes at the end of this statement and the named one below when the
        // lambda returns, so both files are complete before a benchmark reads them.
        std::ofstream(r.home + "/big_db", std::ios::binary) << r.db_text;
        std::ofstream small(r.home + "/small_db", std::ios::binary);
        for (int k = 0; k < 60; ++k) small << "attr_" << k << ": value " << k << "\r\n";
        return r;
    }();
    return d;
}

// Empties the list but keeps the list itself for reuse. The loop ends only because each deletion
// at position 0 lowers the count.
void Release(Zel_Ll *list) {
    while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
}

void BM_Parse1MB_Zel(benchmark::State &state) {
    const Data &d = D();
    ZelE_Env_Admin_Dir[0] = '\0';
    Zel_Ll *list = Zel_Ll_Create();
    for (auto _ : state) {
        zel_env_file_parse(d.db_text.data(), d.db_text.size(), "db", "db", list);
        // Freeing the pairs is part of the timed work, as key_file_free is for the peer, and each
        // parse starts with an empty list.
        Release(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.db_text.size()));
}
BENCHMARK(BM_Parse1MB_Zel)->Unit(benchmark::kMillisecond);

void BM_Parse1MB_GKeyFile(benchmark::State &state) {
    const Data &d = D();
    if (!G().ok) {
        state.SkipWithError("libglib-2.0 not installed");
        return;
    }
    for (auto _ : state) {
        void *kf = G().key_file_new();
        G().load_from_data(kf, d.keyfile_text.data(), d.keyfile_text.size(), 0, nullptr);
        G().key_file_free(kf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.keyfile_text.size()));
}
BENCHMARK(BM_Parse1MB_GKeyFile)->Unit(benchmark::kMillisecond);

void StdSources(benchmark::State &state, const char *db) {
    const Data &d = D();
    const std::string path = d.home + "/" + db;
    for (auto _ : state) {
        // The argument strings are built anew in each iteration because argv points into their
        // writable buffers, so a change made by one call cannot reach the next.
        std::string a0 = "bench", a1 = "-env_db", a2 = path;
        char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        Zel_Env_Std_Sources(3, argv, "nx_admin", 0x87);
    }
}
void BM_StdSources_1MB(benchmark::State &state) { StdSources(state, "big_db"); }
void BM_StdSources_Typical(benchmark::State &state) { StdSources(state, "small_db"); }
BENCHMARK(BM_StdSources_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSources_Typical)->Unit(benchmark::kMillisecond);

// 10k pairs, 5% of them wildcard names; 200 request names.
std::vector<std::string> LookupSetUp() {
    const Data &d = D();
    Zel_Ll *list = zel_env_pair_list();
    // The hash index is released before the pairs are freed, so no index built over the old pairs
    // outlives them.
    zel_env_hash_release();
    Release(list);
    std::mt19937 rng(2);
    for (int i = 0; i < 10000; ++i) {
        std::string name = d.names[static_cast<size_t>(i)];
        // One draw in 20 swaps the name for a pattern: i = 40 would give tool*.attr_100040. The
        // six-digit tail differs from the five-digit numbers in the requests, so a request for a
        // replaced name finds no exact pair.
        if (rng() % 20 == 0) name = "tool*.attr_" + std::to_string(100000 + i);
        zel_env_pair_add(0, 0, name.c_str(), zel_env_str_new("v"));
    }
    std::vector<std::string> reqs;
    // These draws follow exactly 10,000 earlier ones. The GKeyFile peer skips the same number to
    // arrive at the same requests, so a change in the draws per pair must be made there too.
    for (int i = 0; i < 200; ++i) reqs.push_back(d.names[rng() % 10000]);
    return reqs;
}

// Set-up and index building stay outside the timed loop, so only the 200 lookups are measured. The
// linear case relies on LookupSetUp having released the index.
void Lookups(benchmark::State &state, bool indexed) {
    const std::vector<std::string> reqs = LookupSetUp();
    if (indexed) {
        Zel_Env_Hash_Build();
        if (ZelI_Env_Pair_Hash_Table_Array == nullptr) {
            state.SkipWithError("no hash index in this build");
            return;
        }
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string &r : reqs) found += Zel_Env_Attr_Exists(r.c_str());
        benchmark::DoNotOptimize(found);
    }
    zel_env_hash_release();
}
void BM_Lookup200_Linear(benchmark::State &state) { Lookups(state, false); }
void BM_Lookup200_Index(benchmark::State &state) { Lookups(state, true); }
BENCHMARK(BM_Lookup200_Linear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup200_Index)->Unit(benchmark::kMicrosecond);

void BM_Lookup200_GKeyFile(benchmark::State &state) {
    const Data &d = D();
    if (!G().ok) {
        state.SkipWithError("libglib-2.0 not installed");
        return;
    }
    std::string text = "[env]\n";
    for (int i = 0; i < 10000; ++i) text += d.names[static_cast<size_t>(i)] + "=v\n";
    void *kf = G().key_file_new();
    G().load_from_data(kf, text.data(), text.size(), 0, nullptr);
    std::mt19937 rng(2);
    std::vector<std::string> reqs;
    for (int i = 0; i < 10000; ++i) rng();  // the same draws as the Zel set-up
    for (int i = 0; i < 200; ++i) reqs.push_back(d.names[rng() % 10000]);
    for (auto _ : state) {
        int found = 0;
        for (const std::string &r : reqs) {
            char *v = G().get_value(kf, "env", r.c_str(), nullptr);
            // A key that is not found gives a null pointer, which counts as 0. A found value is a
            // new string that the caller owns, so g_free is part of the cost of each lookup.
            found += v != nullptr;
            G().free(v);
        }
        benchmark::DoNotOptimize(found);
    }
    G().key_file_free(kf);
}
BENCHMARK(BM_Lookup200_GKeyFile)->Unit(benchmark::kMicrosecond);

}  // namespace
