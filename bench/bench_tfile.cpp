// Typed files against the peers a user would pick instead, in the same run:
//  - a verified read open (load, header, checksum, byte count) of 1 KB,
//    1 MB and 100 MB files, against open + read of the same bytes and
//    against mmap + a big-endian word-sum loop;
//  - Zel_Tfile_Checksum of a memory-resident 100 MB file against a plain
//    word-sum loop over the same bytes in memory;
//  - Zel_Tfile_Dir_Build over 100k files of 50 types, against a directory
//    listing with each lowered suffix looked up in std::unordered_map;
//  - name lookup among 10k names against std::map (case-insensitive);
//  - Zel_Tfile_Hdr_Get against one pread of the header.
// The ratios are printed at the end.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// Sets up files on disk once and then times library operations and hand-written peers on them.
// Model creates single files of a given size and ManyDir a large directory; both go through Dir,
// which opens the library and registers the types on its first call. Files stay in the temporary
// directory and are reused by later runs. The library's table of known files is shared state:
// BM_TfileDirBuild replaces it and afterwards rebuilds it for the model directory, so that the
// other benchmarks find their files by name.
constexpr int kTypes = 50;
Zel_Tfile_Type_Rec g_types[kTypes];

// Two letters count in base 26: type 0 gives ".taa", type 26 ".tba" and type 49 ".tbx".
std::string Suffix(int t) {
    // Letters only: the suffix hash does not tell digits apart.
    return std::string(".t") + static_cast<char>('a' + t / 26) + static_cast<char>('a' + t % 26);
}

// The setup order matters: open the library, make the directories, describe the types, then build
// the table from the models directory. Being a static initialiser, it runs once, and later calls
// just return the path.
const std::string &Dir() {
    static std::string d = [] {
        char a0[] = "bench_tfile";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        std::string t = (std::filesystem::temp_directory_path() / "zel_bench_tfile").string();
        // Creates both levels and accepts directories left by an earlier run.
        std::filesystem::create_directories(t + "/models");
        snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", t.c_str());
        for (int i = 0; i < kTypes; ++i) {
            Zel_Tfile_Type_Rec &r = g_types[i];
            // Fields not assigned below stay zero, also when a field is added to the record later.
            memset(&r, 0, sizeof r);
            snprintf(r.suffix, sizeof r.suffix, "%s", Suffix(i).c_str());
            snprintf(r.description, sizeof r.description, "type %d", i);
            r.header_type = ZELC_TFILE_HDR_FULL;
            // Current and oldest version are equal, so the types describe a single version.
            r.current_version = r.oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
            r.checksum_flag = ZELC_TFILE_CHECKSUM_ON;
        }
        Zel_Tfile_Dir_Desc(g_types, kTypes, kTypes);
        Zel_Ll *l = Zel_Textlist_Create();
        Zel_Textlist_Append(l, (t + "/models").c_str(), ZELD_TL_END);
        Zel_Tfile_Dir_Build(l);
        return t;
    }();
    return d;
}

// A typed file of type 0 with `bytes` of contents; its path.
std::string Model(int64_t bytes) {
    // Called for its side effects: the types must be registered before a file of type 0 can be
    // looked up or created.
    Dir();
    const std::string name = "m" + std::to_string(bytes);
    char path[ZELC_TFILE_PATH_SIZE];
    // An existing file is reused when its path is found and its check returns 1; otherwise it is
    // written anew.
    if (Zel_Tfile_Path(0, name.c_str(), path) == 1 && Zel_Tfile_Check(0, name.c_str(), 0) == 1) return path;
    const int fd = Zel_Tfile_Open_Write(0, name.c_str());
    std::vector<char> chunk(1 << 20);
    // With a fixed seed the contents are the same on every machine and run. The one chunk is
    // written repeatedly, so a 100 MB file is 100 copies of it.
    std::mt19937 rng(7);
    for (char &c : chunk) c = static_cast<char>(rng());
    for (int64_t done = 0; done < bytes;) {
        // The last piece may be shorter than a chunk: 1 KB takes one write of 1024 bytes. The
        // minimum is taken in 64 bits and then fits an int, as a chunk is 1 MB.
        const int n = static_cast<int>(std::min<int64_t>(bytes - done, static_cast<int64_t>(chunk.size())));
        Zel_File_Write_Block(fd, chunk.data(), n);
        done += n;
    }
    Zel_Tfile_Update_Close(fd, 0, 0);
    // Asked again after the file is closed, because the first lookup may have failed and left no
    // usable path.
    Zel_Tfile_Path(0, name.c_str(), path);
    return path;
}

// Indexed by the benchmark argument, so /0, /1 and /2 in the benchmark names stand for 1 KB, 1 MB
// and 100 MB.
const int64_t kSizes[] = {1 << 10, 1 << 20, 100 << 20};

void BM_TfileReadOpen(benchmark::State &state) {
    const int64_t bytes = kSizes[state.range(0)];
    // Called so that the file exists before timing starts; the open below goes by type and name,
    // not by path.
    Model(bytes);
    const std::string name = "m" + std::to_string(bytes);
    for (auto _ : state) {
        int st = 0;
        const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, 0, name.c_str(), 0, nullptr, &st, 0);
        if (fd < 0 || st != 0) state.SkipWithError("open failed");
        Zel_Tfile_Close(fd);
    }
    // Counts contents without the header, in the peers too, so the throughput figures share one
    // base.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_TfileReadOpen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_OpenRead(benchmark::State &state) {
    const int64_t bytes = kSizes[state.range(0)];
    const std::string path = Model(bytes);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        fstat(fd, &st);
        // Plain new leaves the chars uninitialised, so the peer does not pay for zeroing a buffer
        // that read fills anyway.
        std::unique_ptr<char[]> buf(new char[static_cast<size_t>(st.st_size)]);
        size_t done = 0;
        while (done < static_cast<size_t>(st.st_size)) {
            // A read may return fewer bytes than asked, so it goes on from where it stopped; an
            // error or early end of file leaves the loop.
            const ssize_t n = read(fd, buf.get() + done, static_cast<size_t>(st.st_size) - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buf.get());
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OpenRead)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Adds big-endian 32-bit words modulo 2^32, assuming a little-endian host: bytes 0, 0, 1, 2 add
// 258. One to three bytes left at the end are ignored, so n = 10 adds two words. memcpy allows p
// to be unaligned.
uint32_t WordSum(const unsigned char *p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t w;
        memcpy(&w, p + i, 4);
        s += __builtin_bswap32(w);
    }
    return s;
}

void BM_MmapSum(benchmark::State &state) {
    const int64_t bytes = kSizes[state.range(0)];
    const std::string path = Model(bytes);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        fstat(fd, &st);
        // Mapped and unmapped in every iteration, so the page faults of touching the file are part
        // of the time.
        void *m = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        benchmark::DoNotOptimize(
            WordSum(static_cast<const unsigned char *>(m) + 512, static_cast<size_t>(st.st_size) - 512));
        munmap(m, static_cast<size_t>(st.st_size));
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MmapSum)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_TfileChecksum(benchmark::State &state) {
    const std::string path = Model(100 << 20);
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_MEMORY);
    for (auto _ : state) {
        // The position is put back for every iteration, so each checksum begins at the same byte.
        // 512 is also the offset at which the word-sum peers start.
        Zel_File_Seek(fd, 512);
        benchmark::DoNotOptimize(Zel_Tfile_Checksum(fd));
    }
    Zel_File_Close(fd);
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_TfileChecksum)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_WordSumLoop(benchmark::State &state) {
    const std::string path = Model(100 << 20);
    // Loaded before the loop, so the timed part touches memory and no file.
    std::vector<unsigned char> data(std::filesystem::file_size(path));
    FILE *f = fopen(path.c_str(), "rb");
    if (fread(data.data(), 1, data.size(), f) != data.size()) state.SkipWithError("read");
    fclose(f);
    for (auto _ : state) benchmark::DoNotOptimize(WordSum(data.data() + 512, data.size() - 512));
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_WordSumLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// 100k empty files of the 50 types.
const std::string &ManyDir() {
    static std::string d = [] {
        const std::string p = Dir() + "/many";
        std::filesystem::create_directories(p);
        // The files are created when fewer than 100000 entries are present. A partly filled
        // directory is completed, since O_CREAT without O_EXCL accepts files that already exist.
        if (std::distance(std::filesystem::directory_iterator(p), std::filesystem::directory_iterator{}) < 100000)
            for (int i = 0; i < 100000; ++i) {
                // Types are dealt out in turn, so each gets 100000 / 50 = 2000 files; both scan
                // benchmarks check that count. File 51 becomes "file51.tab".
                const std::string f = p + "/file" + std::to_string(i) + Suffix(i % kTypes);
                close(open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            }
        return p;
    }();
    return d;
}

void BM_TfileDirBuild(benchmark::State &state) {
    const std::string &p = ManyDir();
    Zel_Ll *l = Zel_Textlist_Create();
    Zel_Textlist_Append(l, p.c_str(), ZELD_TL_END);
    for (auto _ : state) {
        Zel_Tfile_Dir_Build(l);
        // The count must be 2000 after every build, which also shows that a repeated build does
        // not add to the previous one.
        if (Zel_Tfile_Count(0) != 2000) state.SkipWithError("wrong count");
    }
    Zel_Textlist_Destroy(l);
    // Back to the model directory of the other benchmarks.
    static Zel_Ll *models = [] {
        Zel_Ll *m = Zel_Textlist_Create();
        Zel_Textlist_Append(m, (Dir() + "/models").c_str(), ZELD_TL_END);
        return m;
    }();
    // Without this rebuild, the table would still describe the 100k files, and benchmarks run
    // later would look for their models in it.
    Zel_Tfile_Dir_Build(models);
}
BENCHMARK(BM_TfileDirBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_UnorderedMapDirScan(benchmark::State &state) {
    const std::string &p = ManyDir();
    std::unordered_map<std::string, int> by_suffix;
    for (int t = 0; t < kTypes; ++t) by_suffix[Suffix(t)] = t;
    for (auto _ : state) {
        // New vectors in every iteration, so names do not pile up and the count check holds.
        std::vector<std::vector<std::string>> names(kTypes);
        DIR *d = opendir(p.c_str());
        while (struct dirent *e = readdir(d)) {
            // Skips "." and ".." along with hidden files.
            if (e->d_name[0] == '.') continue;
            const char *dot = strrchr(e->d_name, '.');
            if (dot == nullptr) continue;
            std::string suf = dot;
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF.
            for (char &c : suf) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            auto it = by_suffix.find(suf);
            // The string is built from the range between the start of the name and the dot, so
            // "file51.tab" is stored as "file51" under type 1.
            if (it != by_suffix.end())
                names[static_cast<size_t>(it->second)].emplace_back(static_cast<const char *>(e->d_name), dot);
        }
        closedir(d);
        if (names[0].size() != 2000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_UnorderedMapDirScan)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// 10007 is prime and does not divide 7919, so the 10000 names are distinct yet not in numeric
// order: 0, 7919, 5831 and so on.
std::vector<std::string> &TenK() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 10000; ++i) v.push_back("Model_" + std::to_string(i * 7919 % 10007));
        return v;
    }();
    return names;
}

void BM_TfileLookup(benchmark::State &state) {
    Dir();
    // Added under type 1, which keeps these names apart from the model files of type 0.
    for (const std::string &n : TenK()) zel_tfile_add(1, n.c_str(), "/x", 0);
    std::vector<std::string> probe = TenK();
    // Both lookup benchmarks shuffle with the same seed, so they probe the same names in the same
    // order, and that order differs from the order of insertion.
    std::shuffle(probe.begin(), probe.end(), std::mt19937(3));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel_tfile_search(1, probe[i].c_str()));
        if (++i == probe.size()) i = 0;
    }
}
BENCHMARK(BM_TfileLookup)->Repetitions(5)->ReportAggregatesOnly();

// Names that differ just in case compare as equal keys, so "Model_1" and "model_1" are one entry.
struct CaseLess {
    bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

void BM_StdMapLookup(benchmark::State &state) {
    std::map<std::string, int, CaseLess> m;
    for (const std::string &n : TenK()) m[n] = 1;
    std::vector<std::string> probe = TenK();
    std::shuffle(probe.begin(), probe.end(), std::mt19937(3));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(probe[i]));
        if (++i == probe.size()) i = 0;
    }
}
BENCHMARK(BM_StdMapLookup)->Repetitions(5)->ReportAggregatesOnly();

void BM_TfileHdrGet(benchmark::State &state) {
    const std::string path = Model(1 << 20);
    // Argument 0 opens the file for plain reading, 1 adds the memory flag.
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ | (state.range(0) ? ZELC_FILE_MEMORY : 0));
    Zel_Tfile_Hdr h;
    for (auto _ : state) {
        // Reset for each call because it is passed by address and may come back changed.
        int pos = 0;
        benchmark::DoNotOptimize(Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT));
    }
    Zel_File_Close(fd);
}
BENCHMARK(BM_TfileHdrGet)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly();

void BM_PreadHeader(benchmark::State &state) {
    const std::string path = Model(1 << 20);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[512];
    // pread takes its offset as an argument and leaves the file position alone, so no seek is
    // needed between iterations.
    for (auto _ : state) benchmark::DoNotOptimize(pread(fd, buf, sizeof buf, 0));
    close(fd);
}
BENCHMARK(BM_PreadHeader)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

// The names must match the reported ones exactly, including "/repeats:5", so a change to
// Repetitions or to an argument has to be made here too. Both forms of the header read are set
// against the same pread.
int main(int argc, char **argv) {
    return zel_bench_main(argc, argv,
                          {
                              {"BM_TfileReadOpen/0/repeats:5", "BM_OpenRead/0/repeats:5"},
                              {"BM_TfileReadOpen/1/repeats:5", "BM_OpenRead/1/repeats:5"},
                              {"BM_TfileReadOpen/2/repeats:5", "BM_OpenRead/2/repeats:5"},
                              {"BM_TfileReadOpen/0/repeats:5", "BM_MmapSum/0/repeats:5"},
                              {"BM_TfileReadOpen/1/repeats:5", "BM_MmapSum/1/repeats:5"},
                              {"BM_TfileReadOpen/2/repeats:5", "BM_MmapSum/2/repeats:5"},
                              {"BM_TfileChecksum/repeats:5", "BM_WordSumLoop/repeats:5"},
                              {"BM_TfileDirBuild/repeats:5", "BM_UnorderedMapDirScan/repeats:5"},
                              {"BM_TfileLookup/repeats:5", "BM_StdMapLookup/repeats:5"},
                              {"BM_TfileHdrGet/0/repeats:5", "BM_PreadHeader/repeats:5"},
                              {"BM_TfileHdrGet/1/repeats:5", "BM_PreadHeader/repeats:5"},
                          });
}
