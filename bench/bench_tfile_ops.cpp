// Typed-file operations against the peers a user would pick instead:
//  - Zel_Tfile_Compare of two 100 MB typed files against cmp(1) over the
//    same contents (cmp -s -i 512 skips the header);
//  - Zel_Tfile_Parse_File_Load of a 100k-line parse file against a
//    hand-written loader: getline, split at ':', trim, and a
//    std::unordered_set per block for the duplicate check;
//  - a single block of 10k (and 20k) entries through both, and through the
//    literal duplicate check that walks the block for every new entry, to
//    show its quadratic growth.
// Medians of 5 repetitions; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bench_mem_ratio.h"
#include "tfile/zel_tfile_parse_int.h"
#include "zel.h"

extern char **environ;

namespace {

// These values are passed as the type argument of the typed-file calls, and the rows of kTypes
// stand in the same order, so an entry added to one needs its counterpart at the same index in the
// other.
enum { kBig, kParse };
const Zel_Tfile_Type_Rec kTypes[] = {
    {".big", "Big file", 0, 0, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0, 0},
    {".prs", "Parse file", 1, 0, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0, 0},
};

// The function-local static runs the lambda once, on the first call, and later calls just return
// the path. BigPair, Case and the walking benchmark call it before they touch the library, because
// it opens the library and describes the file types.
const std::string &Dir() {
    static std::string d = [] {
        char a0[] = "bench_tfile_ops";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        std::string t = (std::filesystem::temp_directory_path() / "zel_bench_tfile_ops").string();
        std::filesystem::create_directories(t + "/models");
        std::filesystem::create_directories(t + "/admin/bk");
        snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s/admin", t.c_str());
        ZelE_Error_Recover_Squelch = 1;  // the build's warnings are not measured
        Zel_Tfile_Dir_Desc(kTypes, 2, 2);
        // The list is static and is not destroyed here, so it outlives the lambda that hands it to
        // Zel_Tfile_Dir_Build.
        static Zel_Ll *dirs = Zel_Textlist_Create();
        Zel_Textlist_Append(dirs, (t + "/models").c_str(), ZELD_TL_END);
        Zel_Tfile_Dir_Build(dirs);
        ZelE_Error_Recover_Squelch = 0;
        return t;
    }();
    return d;
}

void SaveTyped(int type, const char *name, const std::string &contents) {
    const int fd = Zel_Tfile_Open_Write(type, name);
    // The contents go out in pieces of 1 MiB, the last one holding the rest: 100,000,000 bytes
    // make 95 full pieces and one of 385,280 bytes. Each piece therefore fits the int length of
    // the write call.
    for (size_t at = 0; at < contents.size(); at += 1 << 20) {
        const size_t n = std::min<size_t>(1 << 20, contents.size() - at);
        Zel_File_Write_Block(fd, contents.data() + at, static_cast<int>(n));
    }
    Zel_Tfile_Update_Close(fd, type, ZELC_TFILE_UPDATE_MODIFY);
}

std::string PathOf(int type, const char *name) {
    char p[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Path(type, name, p);
    return p;
}

// ---- Compare of 100 MB -------------------------------------------------------

void BigPair() {
    // The static initialiser writes the pair once, for whichever compare benchmark runs first.
    // Both call BigPair before their timed loop, so writing the files is not measured.
    static bool done = [] {
        Dir();
        std::string data(100u * 1000 * 1000, '\0');
        // Takes bits 13 to 20 of a 64-bit product, which gives a varied but repeatable pattern:
        // byte 0 is 0, byte 1 is 187, byte 2 is 119. Both files get the same data, so a comparison
        // has to reach the end to call them equal.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
        SaveTyped(kBig, "big_a", data);
        SaveTyped(kBig, "big_b", data);
        return true;
    }();
    (void)done;
}

void BM_ZelCompare100MB(benchmark::State &state) {
    BigPair();
    for (auto _ : state)
        if (Zel_Tfile_Compare("big_a", "big_b", kBig) != 1) state.SkipWithError("compare said differ");
}
BENCHMARK(BM_ZelCompare100MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Cmp100MB(benchmark::State &state) {
    BigPair();
    const std::string a = PathOf(kBig, "big_a"), b = PathOf(kBig, "big_b");
    const char *argv[] = {"cmp", "-s", "-i", "512", a.c_str(), b.c_str(), nullptr};
    for (auto _ : state) {
        pid_t pid;
        // posix_spawnp looks cmp up in PATH and returns an error number rather than setting errno.
        // Starting the process is inside the timed loop and so is part of the result.
        if (posix_spawnp(&pid, "cmp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
            state.SkipWithError("cmp did not start");
            break;
        }
        int status = 0;
        // Waiting reaps the child before the next iteration starts another. cmp exits with 0 for
        // equal contents, so a signal or another exit code marks the run as failed.
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cmp said differ");
    }
}
BENCHMARK(BM_Cmp100MB)->Unit(benchmark::kMillisecond)->Repetitions(5);

// ---- Parse files ----------------------------------------------------------------

// A header of 10 entries, then blocks of `per_block` entries up to `lines`
// lines, with a comment now and then.
std::string ParseText(int lines, int per_block) {
    // n counts lines of every kind. The limit is tested before a block and before an entry, so a
    // block that is cut short still gets its end_block line and the text can run slightly past
    // `lines`.
    std::string t;
    int n = 0;
    for (int i = 0; i < 10; ++i, ++n) t += "header_" + std::to_string(i) + ": value " + std::to_string(i) + "\n";
    for (int b = 0; n < lines; ++b) {
        t += "start_block\n";
        ++n;
        for (int e = 0; e < per_block && n < lines; ++e, ++n) {
            t += "entry_" + std::to_string(e) + ":  some value " + std::to_string(b * 7 + e) + "  \n";
            // The entry number restarts in each block, so a comment line appears after every 50
            // entries of one block. Blocks of 20 entries contain none.
            if (e % 50 == 49) {
                t += "# a comment line\n";
                ++n;
            }
        }
        t += "end_block\n";
        ++n;
    }
    return t;
}

struct ParseCase {
    const char *name;
    std::string plain;  // the same contents as a plain file for the peer
};

// An empty `plain` means the case has not been built. The first call for an index writes the typed
// file and the plain copy, and later calls return the same static entry, so the reference stays
// valid.
const ParseCase &Case(int which) {
    static ParseCase cases[3] = {{"lines100k", ""}, {"block10k", ""}, {"block20k", ""}};
    ParseCase &c = cases[which];
    if (c.plain.empty()) {
        Dir();
        // Case 0 gives 10 header lines and 4545 blocks of 22 lines, exactly 100000. For the
        // others, 1 << 30 entries per block cannot be reached, so the line limit ends one single
        // block: 10012 lines hold 10 headers, the start line, 9805 entries and 196 comments,
        // before the end line.
        const std::string text = which == 0 ? ParseText(100000, 20) : ParseText(which == 1 ? 10012 : 20012, 1 << 30);
        SaveTyped(kParse, c.name, text);
        c.plain = Dir() + "/" + c.name + ".txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the peer opens it.
        std::ofstream(c.plain, std::ios::binary) << text;
    }
    return c;
}

void BM_ZelParseLoad(benchmark::State &state) {
    const ParseCase &c = Case(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Starting from -1 means that the check below passes only if the loader itself stores 0.
        int32_t status = -1;
        Zel_Tfile_Parse *p = Zel_Tfile_Parse_File_Load(c.name, kParse, &status);
        if (p == nullptr || status != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(p);
        Zel_Tfile_Parse_Destroy(p);
    }
}
BENCHMARK(BM_ZelParseLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The front loses blanks and tabs, the back loses whitespace of any kind, including the newline
// that getline keeps. A line holding nothing but a newline thus becomes empty. The result is a
// view into the caller's buffer.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The hand-written loader: getline, a split at ':', and an unordered_set of
// the names of the block being read.
void BM_GetlineUnorderedSet(benchmark::State &state) {
    const ParseCase &c = Case(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FILE *f = fopen(c.plain.c_str(), "r");
        // With a null pointer and zero capacity, getline allocates the buffer itself, then reuses
        // and grows it from line to line. The views below are valid until the next call, so names
        // and values are copied into strings when stored.
        char *line = nullptr;
        size_t cap = 0;
        ssize_t len;
        using Block = std::vector<std::pair<std::string, std::string>>;
        Block header, current;
        std::vector<Block> blocks;
        std::unordered_set<std::string> names;
        bool in_block = false, bad = false;
        while ((len = getline(&line, &cap, f)) > 0) {
            std::string_view l(line, static_cast<size_t>(len));
            if (l.front() == '#' || Trim(l).empty()) continue;
            const size_t colon = l.find(':');
            // Without a colon, the npos length makes the whole line the name and the value is
            // empty, as for start_block. "entry_3:  some value 10  " gives "entry_3" and "some
            // value 10".
            std::string_view name = Trim(l.substr(0, colon)), value = colon == l.npos ? "" : Trim(l.substr(colon + 1));
            if (name.substr(0, 6) == "start_") {
                in_block = true;
                // Duplicates count within one block, so names from the header or an earlier block
                // must not be carried into this one.
                names.clear();
                current.clear();
            } else if (name.substr(0, 4) == "end_") {
                blocks.push_back(std::move(current));
                // A moved-from vector has no specified contents, so a fresh one is assigned before
                // the next block fills it.
                current = Block();
                in_block = false;
            } else if (!names.emplace(name).second) {
                bad = true;
            } else {
                (in_block ? current : header).emplace_back(std::string(name), std::string(value));
            }
        }
        free(line);
        fclose(f);
        if (bad) state.SkipWithError("duplicate");
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_GetlineUnorderedSet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The duplicate check done literally: each new entry walks the block.
void BM_WalkingDuplicateCheck(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    // The vector keeps its size from here on, so the entry addresses linked into the list stay
    // valid. Filling the names happens before the timed loop.
    std::vector<Zel_Tfile_Parse_Entry> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        snprintf(entries[static_cast<size_t>(i)].name, ZELC_TFILE_PARSE_NAME_SIZE, "entry_%d", i);
    Dir();
    for (auto _ : state) {
        Zel_Ll block;
        Zel_Ll_Init(&block);
        for (auto &e : entries)
            if (zel_tfile_block_entry_add(&block, &e) != 1) state.SkipWithError("refused");
        // Frees the cells alone; the entries belong to the vector and are linked again in the next
        // iteration.
        Zel_Ll_Dealloc_Cells(&block);
    }
}
BENCHMARK(BM_WalkingDuplicateCheck)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char **argv) {
    // Each pair names two results to set against each other. The strings must match the names the
    // benchmark library forms from function, argument and repetitions, so a changed Arg or
    // Repetitions above has to be repeated here. In the last pair n doubles, which for quadratic
    // work means about four times the time.
    return zel_bench_main(argc, argv,
                          {
                              {"BM_ZelCompare100MB/repeats:5", "BM_Cmp100MB/repeats:5"},
                              {"BM_ZelParseLoad/0/repeats:5", "BM_GetlineUnorderedSet/0/repeats:5"},
                              {"BM_ZelParseLoad/1/repeats:5", "BM_GetlineUnorderedSet/1/repeats:5"},
                              {"BM_ZelParseLoad/2/repeats:5", "BM_GetlineUnorderedSet/2/repeats:5"},
                              {"BM_WalkingDuplicateCheck/10000/repeats:5", "BM_ZelParseLoad/1/repeats:5"},
                              {"BM_WalkingDuplicateCheck/20000/repeats:5", "BM_WalkingDuplicateCheck/10000/repeats:5"},
                          });
}
