// Memory that scales: every allocating hot path of the library against the
// peer a user would pick, side by side in one process after Zel_Open (so
// the library's own threads exist and the allocators run in their
// multi-threaded mode).
//
//   general memory, 16-512 B random alloc/free, 1 and 4 threads
//       vs glibc malloc/free and mimalloc (mi_malloc/mi_free)
//   pooled 24-byte cells, random churn, 1 and 4 threads
//       vs malloc, g_slice_alloc and mimalloc
//   pooled: build 1M cells, then free all                vs malloc
//   textlist append, 100k lines of 60 characters
//       vs std::vector<std::string> and GPtrArray + g_strdup
//   string hash table, 100k random keys, insert + lookup
//       vs std::unordered_map and GHashTable
//   reading a 1 MB environment database (26k pairs) into a pair list
//       vs g_key_file_load_from_file on the same pairs
//   start-up: the standard sources with that database, the library's core
//       requests answered during them
//       vs g_key_file_load_from_file and a lookup of each of those names
//   ordered insertion of 100k random keys into a sorted list  vs std::multiset
//   dynamic array grown one element at a time to 10k       vs std::vector
//
// GLib and mimalloc are loaded with dlopen(RTLD_LOCAL) when installed
// (libglib2.0-0, libmimalloc2.0), so mimalloc never replaces the process's
// malloc; a peer that is missing is skipped with a message.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_mem_general.h"
#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// ---- peers loaded at run time ---------------------------------------------

struct Peers {
    // These signatures are written by hand because neither library's header is included. They must
    // agree with the real C functions, since dlsym performs no type check. The two mimalloc
    // pointers are usable only when the mimalloc flag is set.
    void *(*mi_malloc)(size_t) = nullptr;
    void (*mi_free)(void *) = nullptr;
    void *(*g_slice_alloc)(size_t) = nullptr;
    // The size comes first and must equal the size passed to g_slice_alloc, because the slice
    // allocator does not record it with the block.
    void (*g_slice_free1)(size_t, void *) = nullptr;
    // GLib's own structures are handled as void * throughout, and the argument is the function
    // that the array calls on each element it frees.
    void *(*g_ptr_array_new_with_free_func)(void (*)(void *)) = nullptr;
    void (*g_ptr_array_add)(void *, void *) = nullptr;
    void *(*g_ptr_array_free)(void *, int) = nullptr;
    char *(*g_strdup)(const char *) = nullptr;
    void (*g_free)(void *) = nullptr;
    // The hash and equality functions are fetched only to be handed to g_hash_table_new; the
    // benchmarks never call them directly.
    unsigned (*g_str_hash)(const void *) = nullptr;
    int (*g_str_equal)(const void *, const void *) = nullptr;
    void *(*g_hash_table_new)(unsigned (*)(const void *), int (*)(const void *, const void *)) = nullptr;
    int (*g_hash_table_insert)(void *, void *, void *) = nullptr;
    void *(*g_hash_table_lookup)(void *, const void *) = nullptr;
    void (*g_hash_table_destroy)(void *) = nullptr;
    void *(*g_key_file_new)() = nullptr;
    // The last two parameters are the load flags and the address for an error object; passing null
    // for the latter means that no error details are wanted.
    int (*g_key_file_load_from_file)(void *, const char *, int, void **) = nullptr;
    void (*g_key_file_free)(void *) = nullptr;
    // Returns a newly allocated string that the caller releases with g_free, or null if the group
    // or key is absent.
    char *(*g_key_file_get_value)(void *, const char *, const char *, void **) = nullptr;
    // Each flag is true only if every function of that library was found. The need_ helpers test
    // the flags, so the benchmarks do not have to check single pointers.
    bool mimalloc = false, glib = false;
};

// F is deduced from the field, so the cast always yields that field's own type. The test of h
// matters: with glibc a null handle is RTLD_DEFAULT, and dlsym would search the whole process
// instead of reporting that the library is absent.
template <class F>
void sym(void *h, F &f, const char *name) {
    f = h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

// Loads both libraries on the first call and returns the same table afterwards. C++ runs the
// initialiser of a local static once even if several benchmark threads arrive together. The
// handles are never closed, so the function pointers stay valid until the process ends.
const Peers &P() {
    static Peers p = [] {
        Peers r;
        // dlopen returns null when the library is not installed; sym then sets every pointer to
        // null and the flag below stays false.
        void *mi = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        sym(mi, r.mi_malloc, "mi_malloc");
        sym(mi, r.mi_free, "mi_free");
        r.mimalloc = r.mi_malloc && r.mi_free;
        void *g = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        sym(g, r.g_slice_alloc, "g_slice_alloc");
        sym(g, r.g_slice_free1, "g_slice_free1");
        sym(g, r.g_ptr_array_new_with_free_func, "g_ptr_array_new_with_free_func");
        sym(g, r.g_ptr_array_add, "g_ptr_array_add");
        sym(g, r.g_ptr_array_free, "g_ptr_array_free");
        sym(g, r.g_strdup, "g_strdup");
        sym(g, r.g_free, "g_free");
        sym(g, r.g_str_hash, "g_str_hash");
        sym(g, r.g_str_equal, "g_str_equal");
        sym(g, r.g_hash_table_new, "g_hash_table_new");
        sym(g, r.g_hash_table_insert, "g_hash_table_insert");
        sym(g, r.g_hash_table_lookup, "g_hash_table_lookup");
        sym(g, r.g_hash_table_destroy, "g_hash_table_destroy");
        sym(g, r.g_key_file_new, "g_key_file_new");
        sym(g, r.g_key_file_load_from_file, "g_key_file_load_from_file");
        sym(g, r.g_key_file_free, "g_key_file_free");
        sym(g, r.g_key_file_get_value, "g_key_file_get_value");
        // One missing symbol turns off all the GLib benchmarks, so a function added to Peers and
        // used by them belongs in this condition too.
        r.glib = r.g_slice_alloc && r.g_slice_free1 && r.g_ptr_array_new_with_free_func && r.g_ptr_array_add &&
                 r.g_ptr_array_free && r.g_strdup && r.g_free && r.g_str_hash && r.g_str_equal && r.g_hash_table_new &&
                 r.g_hash_table_insert && r.g_hash_table_lookup && r.g_hash_table_destroy && r.g_key_file_new &&
                 r.g_key_file_load_from_file && r.g_key_file_free && r.g_key_file_get_value;
        return r;
    }();
    return p;
}

// On false the benchmark is already marked as skipped, and the caller must return at once, before
// it calls through a pointer that may be null. Such a run has no iterations, so the ratio printer
// leaves out its pairs.
bool need_glib(benchmark::State &st) {
    if (P().glib) return true;
    st.SkipWithError("libglib-2.0 not installed");
    return false;
}
bool need_mimalloc(benchmark::State &st) {
    if (P().mimalloc) return true;
    st.SkipWithError("libmimalloc not installed");
    return false;
}

// ---- the library, opened once with a private home ---------------------------

struct Setup {
    // db_path and kf_path name two files with the same pairs, one in the library's database format
    // and one as a GLib key file, so both readers get equal content.
    std::string home, db_path, kf_path;
    // Descriptor of the 24-byte object type, shared by the churn and build benchmarks and by all
    // their threads.
    Zel_Poolmem_Desc *cell = nullptr;
};

// Prepares everything the library benchmarks share, once per process. The order matters: the
// directories and environment variables come before Zel_Open, and the object type is defined after
// it. Benchmarks call S() ahead of their timed loop, so the opening and the writing of the files
// are not measured. With several threads, the first to arrive does the work and the others wait
// for it.
const Setup &S() {
    static Setup s = [] {
        Setup r;
        r.home = (std::filesystem::temp_directory_path() / "zel_bench_mem_scale").string();
        // Creates missing parents as well and accepts directories left by an earlier run.
        std::filesystem::create_directories(r.home + "/nx_admin/tmp");
        // The final 1 overwrites a value already in the environment, so the user's own home
        // directory is not used through these variables.
        setenv("TAV9_USER_HOME", r.home.c_str(), 1);
        setenv("HOME", r.home.c_str(), 1);
        // A writable array rather than a string literal, because argv holds char * elements. The
        // null after it ends the list, as in main.
        char a0[] = "bench_mem_scale";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        Zel_Define_Object(&r.cell, "bench scale cell", 24, 1000, 1000);
        // 1 MB of pairs, and the same pairs as a key file.
        std::mt19937 rng(1);
        // A key file needs a group header before its first pair. BM_EnvStartup_GKeyFile looks its
        // names up in this same group, env.
        std::string db, kf = "[env]\n";
        // The size of the database text alone ends the loop. The last pair may pass 1048576 bytes,
        // as the size is tested only before a pair is added.
        for (int i = 0; db.size() < (1u << 20); ++i) {
            char name[64], value[64];
            // The index makes each name unique, while i % 7 spreads the names over seven prefixes:
            // i = 8 gives tool1.attr_00008.
            snprintf(name, sizeof name, "tool%d.attr_%05d", i % 7, i);
            snprintf(value, sizeof value, "value_%08u_%d", static_cast<unsigned>(rng()), i);
            // The two formats differ in separator and line ending: a colon, a space and CR LF
            // here, an equals sign and a bare LF in the key file.
            db += std::string(name) + ": " + value + "\r\n";
            kf += std::string(name) + "=" + value + "\n";
        }
        r.db_path = r.home + "/big_db";
        r.kf_path = r.home + "/big_db.ini";
        // Binary mode writes the CR LF pairs unchanged. The temporary stream is destroyed at the
        // end of the statement, so the file is flushed and closed before any benchmark can open
        // it.
        std::ofstream(r.db_path, std::ios::binary) << db;
        std::ofstream(r.kf_path, std::ios::binary) << kf;
        return r;
    }();
    return s;
}

// ---- general memory: random sizes, random replacement in a window ----------
// (the workload is `general` of bench_mem_general.h)

void BM_General_Zel(benchmark::State &st) {
    // Called for its effect only: the library must be open before the first allocation.
    S();
    general(
        st, [](int n) { return Zel_Alloc_Memory(n); }, [](void *p) { Zel_Dealloc_Memory(p); });
}
void BM_General_Malloc(benchmark::State &st) {
    general(
        st, [](int n) { return malloc((size_t)n); }, [](void *p) { free(p); });
}
void BM_General_Mimalloc(benchmark::State &st) {
    // This has to come before general, which fills its window through the mimalloc pointers right
    // away.
    if (!need_mimalloc(st)) return;
    general(
        st, [](int n) { return P().mi_malloc((size_t)n); }, [](void *p) { P().mi_free(p); });
}

// ---- pooled 24-byte cells: random churn in a window --------------------------

template <class Alloc, class Free>
void churn(benchmark::State &state, Alloc alloc, Free release) {
    // The number of live cells: the window is full before timing starts, so every release in the
    // loop gets an allocated cell.
    constexpr int kWindow = 4096;
    // Each thread has its own seed, 11 for thread 0 and 14 for thread 3, so threads replace cells
    // in different orders while repeated runs stay comparable.
    std::mt19937 rng(11 + (unsigned)state.thread_index());
    // Slot numbers are drawn in advance to keep the generator out of the timing. The length is a
    // power of two, so the mask below wraps index 65536 back to 0.
    std::vector<uint32_t> slots(1 << 16);
    for (auto &s : slots) s = rng() % kWindow;
    std::vector<void *> window(kWindow);
    for (auto &w : window) w = alloc();
    size_t k = 0;
    for (auto _ : state) {
        const size_t slot = slots[k++ & 0xFFFF];
        // The old cell goes back before its replacement is requested, so a thread never holds more
        // than 4096 cells, and the allocator may hand the same cell out again.
        release(window[slot]);
        window[slot] = alloc();
        benchmark::DoNotOptimize(window[slot]);
    }
    // Returns every cell still held. This matters most for the library's pool, whose descriptor
    // outlives the benchmark.
    for (void *p : window) release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_Pool_Churn_Zel(benchmark::State &st) {
    // Fetched once before timing, so the loop uses the captured pointer and does not go through
    // S() for each cell. In the run with four threads all of them use this one descriptor.
    Zel_Poolmem_Desc *d = S().cell;
    churn(
        st, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
}
void BM_Pool_Churn_Malloc(benchmark::State &st) {
    churn(
        st, [] { return malloc(24); }, [](void *p) { free(p); });
}
void BM_Pool_Churn_GSlice(benchmark::State &st) {
    if (!need_glib(st)) return;
    // Both callables name the size 24, since g_slice_free1 has to be told what g_slice_alloc was
    // given.
    churn(
        st, [] { return P().g_slice_alloc(24); }, [](void *p) { P().g_slice_free1(24, p); });
}
void BM_Pool_Churn_Mimalloc(benchmark::State &st) {
    if (!need_mimalloc(st)) return;
    churn(
        st, [] { return P().mi_malloc(24); }, [](void *p) { P().mi_free(p); });
}

// ---- pooled: build 1M, then free all ------------------------------------------

template <class Alloc, class Free>
void build_free(benchmark::State &state, Alloc alloc, Free release) {
    constexpr int kBuild = 1000000;
    // Sized before the timed loop and reused by each iteration, so only the cells themselves are
    // allocated while the clock runs.
    std::vector<void *> held(kBuild);
    for (auto _ : state) {
        for (int i = 0; i < kBuild; ++i) held[(size_t)i] = alloc();
        // Cells are released in the order of their allocation, when all one million are live,
        // which differs from the random replacement in churn.
        for (int i = 0; i < kBuild; ++i) release(held[(size_t)i]);
    }
    state.SetItemsProcessed(state.iterations() * kBuild);
}
void BM_Pool_Build1M_Zel(benchmark::State &st) {
    Zel_Poolmem_Desc *d = S().cell;
    build_free(
        st, [d] { return Zel_Alloc_Object(d); }, [d](void *p) { Zel_Dealloc_Object(d, p); });
}
void BM_Pool_Build1M_Malloc(benchmark::State &st) {
    build_free(
        st, [] { return malloc(24); }, [](void *p) { free(p); });
}

// ---- textlist append: 100k lines of 60 characters ------------------------------

const std::vector<std::string> &Lines() {
    // Built on first use and then shared, so all three textlist benchmarks append the same lines
    // and none of them times the generation.
    static std::vector<std::string> v = [] {
        std::mt19937 rng(5);
        std::vector<std::string> r;
        for (int i = 0; i < 100000; ++i) {
            std::string s(60, ' ');
            // Only the letters a to z occur, so no line contains a null byte and c_str() gives the
            // full 60 characters.
            for (char &c : s) c = (char)('a' + rng() % 26);
            r.push_back(s);
        }
        return r;
    }();
    return v;
}

void BM_Textlist_Zel(benchmark::State &st) {
    S();
    const auto &lines = Lines();
    for (auto _ : st) {
        Zel_Ll *tl = Zel_Textlist_Create();
        // The call takes a variable number of arguments, and ZELD_TL_END marks their end; without
        // it the callee could not tell where the lines stop.
        for (const auto &k : lines) Zel_Textlist_Append(tl, k.c_str(), ZELD_TL_END);
        benchmark::DoNotOptimize(tl->count);
        // Destroying the list is part of the measured time, as it is for the vector, whose
        // destructor runs at the end of each iteration.
        Zel_Textlist_Destroy(tl);
    }
}
void BM_Textlist_Vector(benchmark::State &st) {
    const auto &lines = Lines();
    for (auto _ : st) {
        std::vector<std::string> v;
        // Passing c_str() makes std::string determine the length itself, so this variant starts
        // from a plain C string like the other two.
        for (const auto &k : lines) v.emplace_back(k.c_str());
        benchmark::DoNotOptimize(v.size());
    }
}
void BM_Textlist_GPtrArray(benchmark::State &st) {
    if (!need_glib(st)) return;
    const auto &lines = Lines();
    for (auto _ : st) {
        // With g_free as the element function, the array owns the copies made by g_strdup and
        // releases them when it is freed.
        void *a = P().g_ptr_array_new_with_free_func(P().g_free);
        for (const auto &k : lines) P().g_ptr_array_add(a, P().g_strdup(k.c_str()));
        // The 1 asks GLib to free the element storage too, and the function set at creation is
        // called on each string.
        P().g_ptr_array_free(a, 1);
    }
}

// ---- string hash table: 100k random keys, insert then look each up ----------------

const std::vector<std::string> &Keys() {
    // The same keys serve all three hash benchmarks. The index after the underscore keeps them
    // distinct even if the generator repeats a number, so each table ends up with 100000 entries.
    static std::vector<std::string> v = [] {
        std::mt19937_64 rng(3);
        std::vector<std::string> r;
        for (int i = 0; i < 100000; ++i) r.push_back(std::to_string(rng()) + "_" + std::to_string(i));
        return r;
    }();
    return v;
}

void BM_Hash_Zel(benchmark::State &st) {
    S();
    const auto &keys = Keys();
    for (auto _ : st) {
        Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(131072, 24);
        // Receives what the insertion reports through its last argument; the value is not used
        // here.
        intptr_t prev;
        for (size_t i = 0; i < keys.size(); ++i)
            Zel_String_Hash_Table_Item_Insert(t, keys[i].c_str(), (intptr_t)i + 1, &prev);
        // Stored values run from 1 to 100000, so the sum is 5000050000 when each lookup returns
        // its own value. It is not checked, only kept alive so that the lookups cannot be
        // optimised away.
        intptr_t sum = 0;
        for (const auto &k : keys) sum += Zel_String_Hash_Table_Item_Obtain(t, k.c_str());
        benchmark::DoNotOptimize(sum);
        Zel_String_Hash_Table_Destroy(t);
    }
}
void BM_Hash_UnorderedMap(benchmark::State &st) {
    const auto &keys = Keys();
    for (auto _ : st) {
        std::unordered_map<std::string, intptr_t> m;
        // operator[] copies the key into the map on first insertion, so the copying of strings is
        // part of this peer's time.
        for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = (intptr_t)i + 1;
        intptr_t sum = 0;
        // The result of find is dereferenced without a test against end(), which holds only
        // because the loop above inserted every one of these keys.
        for (const auto &k : keys) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
}
void BM_Hash_GHashTable(benchmark::State &st) {
    if (!need_glib(st)) return;
    const auto &keys = Keys();
    for (auto _ : st) {
        // Created without functions to free keys or values, so destroying the table releases only
        // its own storage.
        void *h = P().g_hash_table_new(P().g_str_hash, P().g_str_equal);
        for (size_t i = 0; i < keys.size(); ++i)
            P().g_hash_table_insert(h, P().g_strdup(keys[i].c_str()), (void *)((intptr_t)i + 1));
        intptr_t sum = 0;
        // The values are integers stored in the pointer itself. A missing key would give null and
        // add 0, which no stored value can be, as they start at 1.
        for (const auto &k : keys) sum += (intptr_t)P().g_hash_table_lookup(h, k.c_str());
        benchmark::DoNotOptimize(sum);
        P().g_hash_table_destroy(h);  // the keys are leaked the same way each round
    }
}

// ---- reading a 1 MB environment database ------------------------------------------

void BM_EnvFile_Zel(benchmark::State &st) {
    // The first call also writes the database file, so it must stay outside the timed loop.
    const Setup &s = S();
    for (auto _ : st) {
        Zel_Ll *list = Zel_Ll_Create();
        // Each iteration reads into a new list, so pairs from an earlier round cannot affect the
        // cost of the next.
        Zel_Env_Pair_List_File_Read(s.db_path.c_str(), list);
        benchmark::DoNotOptimize(list->count);
        while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
        // The list goes last: its pairs have been taken off and deallocated one at a time by the
        // loop above, so it is empty here.
        Zel_Ll_Destroy(list, 0);
    }
}
void BM_EnvFile_GKeyFile(benchmark::State &st) {
    if (!need_glib(st)) return;
    const Setup &s = S();
    for (auto _ : st) {
        void *kf = P().g_key_file_new();
        // Flags of 0 select plain loading, and the null means that GLib reports no error details.
        P().g_key_file_load_from_file(kf, s.kf_path.c_str(), 0, nullptr);
        P().g_key_file_free(kf);
    }
}

// ---- start-up: the standard sources with the 1 MB database ------------------------
// The sources answer the library's core requests (ZelI_Env_Core_Reqs, none
// of them in the database) while the 26k pairs are in the list.

void BM_EnvStartup_Zel(benchmark::State &st) {
    const Setup &s = S();
    // The strings live outside the loop and supply writable, null-terminated text through data(),
    // as argv needs char * elements.
    std::string a0 = "bench_mem_scale", a1 = "-env_db", a2 = s.db_path;
    for (auto _ : st) {
        // The array is filled again for every iteration, so a change to its entries would not
        // carry over. The count of 3 passed below leaves out the closing null.
        char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        Zel_Env_Std_Sources(3, argv, "nx_admin", ZELD_ENV_USE_ENV_DB | ZELD_ENV_NON_INTERACTIVE);
        benchmark::DoNotOptimize(ZelI_Env_Pair_List->count);
    }
}
void BM_EnvStartup_GKeyFile(benchmark::State &st) {
    if (!need_glib(st)) return;
    const Setup &s = S();
    for (auto _ : st) {
        void *kf = P().g_key_file_new();
        P().g_key_file_load_from_file(kf, s.kf_path.c_str(), 0, nullptr);
        for (const Zel_Env_Request &r : ZelI_Env_Core_Reqs) {
            // The group must match the [env] header written by S(). The names come from the
            // library's own request table, so both start-up benchmarks follow any change to that
            // table.
            char *v = P().g_key_file_get_value(kf, "env", r.name, nullptr);
            benchmark::DoNotOptimize(v);
            // The requested names are not in the generated file, so v is normally null here; a
            // string that is found belongs to the caller.
            if (v != nullptr) P().g_free(v);
        }
        P().g_key_file_free(kf);
    }
}

// ---- ordered insertion of 100k random keys ------------------------------------------

int ascending(void *a, void *b) { return (intptr_t)a < (intptr_t)b ? 1 : ((intptr_t)a > (intptr_t)b ? -1 : 0); }

// One sequence for both ordered benchmarks, drawn with a fixed seed. Keys lie between 1 and
// 1000000000, so none becomes a null pointer when cast to an element, and two of them may be
// equal.
const std::vector<intptr_t> &OrderKeys() {
    static std::vector<intptr_t> v = [] {
        std::mt19937 rng(3);
        std::vector<intptr_t> r(100000);
        for (auto &k : r) k = 1 + (intptr_t)(rng() % 1000000000u);
        return r;
    }();
    return v;
}
void BM_Ordered_Zel(benchmark::State &st) {
    S();
    const auto &keys = OrderKeys();
    for (auto _ : st) {
        // The list header lives on the stack and needs Zel_Ll_Init before use; at the end only the
        // cells have to be released.
        Zel_Ll l;
        Zel_Ll_Init(&l);
        for (intptr_t k : keys) Zel_Ll_Ordered_Insert(&l, ascending, (void *)k);
        benchmark::DoNotOptimize(l.head);
        Zel_Ll_Dealloc_Cells(&l);
    }
}
void BM_Ordered_Multiset(benchmark::State &st) {
    const auto &keys = OrderKeys();
    for (auto _ : st) {
        // A multiset keeps equal keys, whereas a set would drop them and hold fewer elements than
        // the list.
        std::multiset<intptr_t> s;
        for (intptr_t k : keys) s.insert(k);
        benchmark::DoNotOptimize(s.size());
    }
}

// ---- dynamic array grown one element at a time --------------------------------------

void BM_Dynarray_Zel(benchmark::State &st) {
    S();
    for (auto _ : st) {
        Zel_Dynarray *a = nullptr;
        Zel_Dynarray_Create(&a, ZelI_Obtype_Int);
        // The array is resized 10000 times, by one element each time, with the address of i passed
        // along; this is the counterpart of push_back(i) in the vector variant.
        for (int i = 1; i <= 10000; ++i) Zel_Dynarray_Resize(a, i, &i);
        benchmark::DoNotOptimize(a->data);
        Zel_Dynarray_Destroy(a);
    }
}
void BM_Dynarray_Vector(benchmark::State &st) {
    for (auto _ : st) {
        // No reserve call, so the vector's own reallocations as it grows are part of the time.
        std::vector<int> v;
        for (int i = 1; i <= 10000; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
}

// Registers a benchmark for 1 and for 4 threads and measures wall-clock time, since CPU time says
// little about threads that wait for each other. These calls also extend the reported names, for
// example to BM_General_Zel/real_time/threads:4, and main has to spell them that way.
#define THREADED(f) BENCHMARK(f)->Threads(1)->Threads(4)->UseRealTime()
THREADED(BM_General_Zel);
THREADED(BM_General_Malloc);
THREADED(BM_General_Mimalloc);
THREADED(BM_Pool_Churn_Zel);
THREADED(BM_Pool_Churn_Malloc);
THREADED(BM_Pool_Churn_GSlice);
THREADED(BM_Pool_Churn_Mimalloc);
// The two sides of a ratio must share a unit, because the reporter divides the adjusted times
// without converting them. Milliseconds against microseconds would be off by a factor of 1000.
BENCHMARK(BM_Pool_Build1M_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_Build1M_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Textlist_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Textlist_Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Textlist_GPtrArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash_GHashTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvFile_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvFile_GKeyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvStartup_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvStartup_GKeyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ordered_Zel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ordered_Multiset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dynarray_Zel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dynarray_Vector)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    // These suffixes repeat what THREADED adds to the names, in the same order. If the macro
    // changes, they must follow, or the ratios for the threaded benchmarks vanish without a
    // message.
    const char *t1 = "/real_time/threads:1", *t4 = "/real_time/threads:4";
    auto n = [](const char *base, const char *suffix) { return std::string(base) + suffix; };
    // The left name is divided by the right one, so 30 ms against 40 ms prints 0.750. The fifth
    // pair sets the library against itself, 4 threads over 1, to show how it scales.
    return zel_bench_main(argc, argv,
                          {{n("BM_General_Zel", t1), n("BM_General_Malloc", t1)},
                           {n("BM_General_Zel", t1), n("BM_General_Mimalloc", t1)},
                           {n("BM_General_Zel", t4), n("BM_General_Malloc", t4)},
                           {n("BM_General_Zel", t4), n("BM_General_Mimalloc", t4)},
                           {n("BM_General_Zel", t4), n("BM_General_Zel", t1)},
                           {n("BM_Pool_Churn_Zel", t1), n("BM_Pool_Churn_Malloc", t1)},
                           {n("BM_Pool_Churn_Zel", t1), n("BM_Pool_Churn_GSlice", t1)},
                           {n("BM_Pool_Churn_Zel", t1), n("BM_Pool_Churn_Mimalloc", t1)},
                           {n("BM_Pool_Churn_Zel", t4), n("BM_Pool_Churn_Malloc", t4)},
                           {n("BM_Pool_Churn_Zel", t4), n("BM_Pool_Churn_GSlice", t4)},
                           {n("BM_Pool_Churn_Zel", t4), n("BM_Pool_Churn_Mimalloc", t4)},
                           {"BM_Pool_Build1M_Zel", "BM_Pool_Build1M_Malloc"},
                           {"BM_Textlist_Zel", "BM_Textlist_Vector"},
                           {"BM_Textlist_Zel", "BM_Textlist_GPtrArray"},
                           {"BM_Hash_Zel", "BM_Hash_UnorderedMap"},
                           {"BM_Hash_Zel", "BM_Hash_GHashTable"},
                           {"BM_EnvFile_Zel", "BM_EnvFile_GKeyFile"},
                           {"BM_EnvStartup_Zel", "BM_EnvStartup_GKeyFile"},
                           {"BM_Ordered_Zel", "BM_Ordered_Multiset"},
                           {"BM_Dynarray_Zel", "BM_Dynarray_Vector"}});
}
