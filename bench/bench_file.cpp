// File package against the peers a user would pick instead:
//  - Zel_File_Read_Line over 100 MB of 80-character lines (LF and CR LF)
//    against glibc getline on a FILE*;
//  - portable writes and reads of 10M ints and 1M strings against a
//    hand-written byte-swap loop into a buffer plus one write/read;
//  - Zel_Ll_Sort of 1M elements (random, sorted, reversed, many equal)
//    against std::list::sort;
//  - Zel_File_Copy of 1 GB against cp.
// Each peer runs in the same process on the same data; the ratios are
// printed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

// The lambda runs once, on the first call. The file benchmarks build their paths from this
// directory, so asking for a path also opens the library before the first file call is made.
const std::string &Dir() {
    static std::string d = [] {
        char a0[] = "bench_file";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        std::string t = (std::filesystem::temp_directory_path() / "zel_bench_file").string();
        std::filesystem::create_directories(t);
        snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", t.c_str());
        return t;
    }();
    return d;
}

// 100 MB of 80-character lines with the given line end.
const std::string &LineFile(bool crlf) {
    // Indexed by the flag: 0 for LF, 1 for CR LF. An empty entry means that the file has not been
    // written in this process yet, so each variant is made once and shared by the Zel and getline
    // benchmarks.
    static std::string paths[2];
    std::string &p = paths[crlf];
    if (p.empty()) {
        p = Dir() + (crlf ? "/lines_crlf.txt" : "/lines_lf.txt");
        std::string line(80, 'x');
        line += crlf ? "\r\n" : "\n";
        FILE *f = fopen(p.c_str(), "w");
        // The counter advances by whole lines, so the file ends with a complete one at or just
        // past 100,000,000 bytes: 1,234,568 lines of 81 bytes with LF, or 1,219,513 lines of 82
        // bytes with CR LF.
        for (size_t n = 0; n < 100u * 1000 * 1000; n += line.size()) fwrite(line.data(), 1, line.size(), f);
        fclose(f);
    }
    return p;
}

void BM_ZelReadLine(benchmark::State &state) {
    const std::string &p = LineFile(state.range(0) != 0);
    char buf[ZELC_FILE_LINE_MAX];
    for (auto _ : state) {
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
        long n = 0;
        while (Zel_File_Read_Line(fd, buf) == 1) ++n;
        Zel_File_Close(fd);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(p));
}
BENCHMARK(BM_ZelReadLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetlineReadLine(benchmark::State &state) {
    const std::string &p = LineFile(state.range(0) != 0);
    for (auto _ : state) {
        FILE *f = fopen(p.c_str(), "r");
        // With a null pointer and zero capacity, getline allocates the buffer itself and then
        // reuses it, enlarging it when needed. One free after the loop is therefore enough, and it
        // is needed even when nothing was read.
        char *line = nullptr;
        size_t cap = 0;
        long n = 0;
        ssize_t len;
        while ((len = getline(&line, &cap, f)) >= 0) {
            // The same work as the library: drop LF and a CR before it.
            if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
            // Must follow the LF step, since only then is the CR the last character: a CR LF line
            // goes from 82 to 81 to 80 characters. The length test guards against an empty line.
            if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
            ++n;
        }
        free(line);
        fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(p));
}
BENCHMARK(BM_GetlineReadLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kInts = 10 * 1000 * 1000;
constexpr int kStrings = 1000 * 1000;

// range(0): 0 OS file (one write per item), 1 memory-resident file written
// back with Zel_File_Write_Sync, 2 one Zel_File_Ptbl_Write_Int_Array.
void BM_ZelPtblWriteInts(benchmark::State &state) {
    const std::string p = Dir() + "/ints.bin";
    std::vector<int32_t> v(kInts);
    // The largest value is 9,999,999 * 7 = 69,999,993, which fits in 32 bits.
    for (int i = 0; i < kInts; ++i) v[i] = i * 7;
    for (auto _ : state) {
        const int mode = state.range(0);
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE | (mode == 1 ? ZELC_FILE_MEMORY : 0));
        if (mode == 2) {
            Zel_File_Ptbl_Write_Int_Array(fd, v.data(), kInts);
        } else {
            for (int i = 0; i < kInts; ++i) Zel_File_Ptbl_Write_Int(fd, v[i]);
            // The write-back happens inside the timed loop, so the memory-resident mode is also
            // charged for bringing its data to the file.
            if (mode == 1) Zel_File_Write_Sync(fd, 0, INT32_MAX);
        }
        Zel_File_Close(fd);
    }
}
BENCHMARK(BM_ZelPtblWriteInts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SwapLoopWriteInts(benchmark::State &state) {
    const std::string p = Dir() + "/ints_peer.bin";
    std::vector<int32_t> v(kInts);
    for (int i = 0; i < kInts; ++i) v[i] = i * 7;
    for (auto _ : state) {
        // The buffer is allocated in each iteration, so its allocation and zero filling count
        // towards the peer's time.
        std::vector<uint32_t> buf(kInts);
        // On a little-endian machine this puts the most significant byte first: 7 becomes
        // 0x07000000 and is stored as the bytes 00 00 00 07. The cast to unsigned lets negative
        // values pass through with their bits unchanged.
        for (int i = 0; i < kInts; ++i) buf[i] = __builtin_bswap32(static_cast<uint32_t>(v[i]));
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(write(fd, buf.data(), buf.size() * 4));
        close(fd);
    }
}
BENCHMARK(BM_SwapLoopWriteInts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ZelPtblReadInts(benchmark::State &state) {
    const std::string p = Dir() + "/ints.bin";
    {
        // Writes the input afresh with the values 0 to 9,999,999, so this benchmark does not
        // depend on the write benchmarks having run. It is closed before the timed reads open it
        // again.
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE | ZELC_FILE_MEMORY);
        for (int i = 0; i < kInts; ++i) Zel_File_Ptbl_Write_Int(fd, i);
        Zel_File_Write_Sync(fd, 0, INT32_MAX);
        Zel_File_Close(fd);
    }
    for (auto _ : state) {
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | (state.range(0) ? ZELC_FILE_MEMORY : 0));
        // Needs 64 bits: the sum of 0 to 9,999,999 is 49,999,995,000,000.
        int64_t sum = 0;
        int32_t x;
        while (Zel_File_Ptbl_Read_Int(fd, &x) == 1) sum += x;
        Zel_File_Close(fd);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ZelPtblReadInts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reads ints.bin without creating it. The file comes from the Zel benchmarks, which are registered
// earlier, so when running with a filter keep BM_ZelPtblReadInts in the selection.
void BM_SwapLoopReadInts(benchmark::State &state) {
    const std::string p = Dir() + "/ints.bin";
    for (auto _ : state) {
        std::vector<uint32_t> buf(kInts);
        const int fd = open(p.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(fd, buf.data(), buf.size() * 4));
        close(fd);
        int64_t sum = 0;
        // The cast back to signed comes after the swap, so that negative values are added with the
        // right sign.
        for (uint32_t u : buf) sum += static_cast<int32_t>(__builtin_bswap32(u));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SwapLoopReadInts)->Unit(benchmark::kMillisecond)->Iterations(3);

// One iteration covers both directions: a million strings are written, then the file is reopened
// and read until a read fails. The string has 32 characters, so the 64-byte buffer has room for it
// and its terminator.
void BM_ZelPtblStrings(benchmark::State &state) {
    const std::string p = Dir() + "/strings.bin";
    const char *s = "a portable string of some length";
    char buf[64];
    for (auto _ : state) {
        int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE | (state.range(0) ? ZELC_FILE_MEMORY : 0));
        for (int i = 0; i < kStrings; ++i) Zel_File_Ptbl_Write_String(fd, s);
        if (state.range(0)) Zel_File_Write_Sync(fd, 0, INT32_MAX);
        Zel_File_Close(fd);
        fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | (state.range(0) ? ZELC_FILE_MEMORY : 0));
        long n = 0;
        while (Zel_File_Ptbl_Read_String_Lim(fd, buf, sizeof buf) == 1) ++n;
        Zel_File_Close(fd);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ZelPtblStrings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SwapLoopStrings(benchmark::State &state) {
    const std::string p = Dir() + "/strings_peer.bin";
    const char *s = "a portable string of some length";
    const uint32_t len = static_cast<uint32_t>(strlen(s));
    char out[64];
    for (auto _ : state) {
        std::vector<char> buf;
        // Each record is a 4-byte length and 32 characters without a terminator, 36 bytes in all.
        // Reserving 36,000,000 bytes up front keeps the vector from moving its contents while it
        // fills.
        buf.reserve(static_cast<size_t>(kStrings) * (4 + len));
        for (int i = 0; i < kStrings; ++i) {
            const uint32_t be = __builtin_bswap32(len);
            buf.insert(buf.end(), reinterpret_cast<const char *>(&be), reinterpret_cast<const char *>(&be) + 4);
            buf.insert(buf.end(), s, s + len);
        }
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(write(fd, buf.data(), buf.size()));
        close(fd);
        std::vector<char> in(buf.size());
        fd = open(p.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(fd, in.data(), in.size()));
        close(fd);
        long n = 0;
        // The condition makes sure that a whole length field is left before it is read. The count
        // goes up in the loop header, so a record that ends the loop through break is not counted.
        for (size_t pos = 0; pos + 4 <= in.size(); ++n) {
            uint32_t be;
            // Copied out with memcpy, so the length field may start at any offset without regard
            // to alignment.
            memcpy(&be, in.data() + pos, 4);
            const uint32_t l = __builtin_bswap32(be);
            // Refuses a length of 64 or more, because the terminator needs the last byte of out,
            // and one that would run past the end of the data.
            if (l >= sizeof out || pos + 4 + l > in.size()) break;
            memcpy(out, in.data() + pos + 4, l);
            out[l] = '\0';
            pos += 4 + l;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_SwapLoopStrings)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kSort = 1000 * 1000;

// The fixed seed gives both sorts the same keys. Reversed keys run from 1,000,000 down to 1, and
// the last shape has only 16 different values, about 62,500 copies of each.
std::vector<int> Keys(int shape) {
    std::mt19937 rng(42);
    std::vector<int> k(kSort);
    for (int i = 0; i < kSort; ++i)
        k[i] = shape == 0   ? static_cast<int>(rng())
               : shape == 1 ? i
               : shape == 2 ? kSort - i
                            : static_cast<int>(rng() % 16);
    return k;
}

// The sign is the opposite of strcmp's: comparing 3 with 5 gives 1. A qsort-style sort would
// produce descending order with it. Comparing instead of subtracting matters because the random
// keys span the whole int range, where a difference can overflow.
int CmpInt(void *a, void *b) {
    const int x = *static_cast<int *>(a), y = *static_cast<int *>(b);
    return x < y ? 1 : x > y ? -1 : 0;
}

// range(0): 0 random, 1 sorted, 2 reversed, 3 many equal.
void BM_ZelLlSort(benchmark::State &state) {
    std::vector<int> keys = Keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The list is rebuilt with the clock stopped in every iteration. Sorting the same list
        // again would measure the already sorted shape, whatever shape was asked for.
        state.PauseTiming();
        Zel_Ll *l = Zel_Ll_Create();
        // The address of the key is passed, not its value, so keys has to stay alive and must not
        // be resized while the list is in use.
        for (int &k : keys) Zel_Ll_Append_Tail(l, &k);
        state.ResumeTiming();
        Zel_Ll_Sort(l, CmpInt);
        state.PauseTiming();
        Zel_Ll_Destroy(l, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZelLlSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_StdListSort(benchmark::State &state) {
    std::vector<int> keys = Keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Holding pointers rather than ints gives the peer the same indirection in each comparison
        // as CmpInt has.
        std::list<int *> l;
        for (int &k : keys) l.push_back(&k);
        state.ResumeTiming();
        l.sort([](int *a, int *b) { return *a < *b; });
        state.PauseTiming();
        l.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StdListSort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Writes one block of 1 MiB of random bytes 1024 times, which gives 1 GiB without holding it all
// in memory. The path is set on the first call, so both copy benchmarks share one source file.
const std::string &BigFile() {
    static std::string p;
    if (p.empty()) {
        p = Dir() + "/big.bin";
        std::vector<char> block(1 << 20);
        std::mt19937 rng(1);
        for (char &c : block) c = static_cast<char>(rng());
        FILE *f = fopen(p.c_str(), "w");
        for (int i = 0; i < 1024; ++i) fwrite(block.data(), 1, block.size(), f);
        fclose(f);
    }
    return p;
}

void BM_ZelFileCopy1G(benchmark::State &state) {
    const std::string &src = BigFile();
    const std::string dst = Dir() + "/big_copy_zel.bin";
    for (auto _ : state) {
        // Zero is the failure result here, the reverse of the exit status tested for cp.
        if (Zel_File_Copy_Quiet(src.c_str(), dst.c_str()) == 0) state.SkipWithError("copy failed");
    }
    // Removed only after the last iteration, so the first copy creates the target and the later
    // ones replace an existing file. The cp benchmark does the same.
    std::filesystem::remove(dst);
}
BENCHMARK(BM_ZelFileCopy1G)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CpCopy1G(benchmark::State &state) {
    const std::string &src = BigFile();
    const std::string dst = Dir() + "/big_copy_cp.bin";
    // The single quotes keep a path with spaces together as one argument. The command runs through
    // a shell, so the peer's time includes starting the shell and cp.
    const std::string cmd = "cp '" + src + "' '" + dst + "'";
    for (auto _ : state) {
        if (system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
    }
    std::filesystem::remove(dst);
}
BENCHMARK(BM_CpCopy1G)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Each pair names a Zel benchmark and its peer by full run name. The library appends the argument
// and, where Iterations is set, a suffix such as /iterations:3, so a change to a registration
// above must be repeated here. The sorts set no iteration count and so carry no suffix. One peer
// may serve several rows, as BM_SwapLoopWriteInts does for the three write modes.
int main(int argc, char **argv) {
    return zel_bench_main(argc, argv,
                          {
                              {"BM_ZelReadLine/0/iterations:3", "BM_GetlineReadLine/0/iterations:3"},
                              {"BM_ZelReadLine/1/iterations:3", "BM_GetlineReadLine/1/iterations:3"},
                              {"BM_ZelPtblWriteInts/0/iterations:1", "BM_SwapLoopWriteInts/iterations:3"},
                              {"BM_ZelPtblWriteInts/1/iterations:1", "BM_SwapLoopWriteInts/iterations:3"},
                              {"BM_ZelPtblWriteInts/2/iterations:1", "BM_SwapLoopWriteInts/iterations:3"},
                              {"BM_ZelPtblReadInts/0/iterations:3", "BM_SwapLoopReadInts/iterations:3"},
                              {"BM_ZelPtblReadInts/1/iterations:3", "BM_SwapLoopReadInts/iterations:3"},
                              {"BM_ZelPtblStrings/0/iterations:1", "BM_SwapLoopStrings/iterations:3"},
                              {"BM_ZelPtblStrings/1/iterations:1", "BM_SwapLoopStrings/iterations:3"},
                              {"BM_ZelLlSort/0", "BM_StdListSort/0"},
                              {"BM_ZelLlSort/1", "BM_StdListSort/1"},
                              {"BM_ZelLlSort/2", "BM_StdListSort/2"},
                              {"BM_ZelLlSort/3", "BM_StdListSort/3"},
                              {"BM_ZelFileCopy1G/iterations:3", "BM_CpCopy1G/iterations:3"},
                          });
}
