// Compare mode against its peer: checking 100k records (three lines each)
// against a reference file, against reading the same file with glibc
// getline on a FILE*.  Both run in the same process on the same file; the
// ratios (median of the repetitions) are printed at the end.
//
// Two forms of ours: BM_ZelCompareRecords/0 builds each record's list of
// lines as a client does (list cells from the pooled allocator, released
// after the call); BM_ZelCompareRecords/1 hands over lists built
// beforehand, so that it measures the comparison alone.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_mem_ratio.h"
#include "zel.h"

namespace {

constexpr int kRecords = 100000;

struct Data {
    std::string dir;
    std::string ref;
    std::vector<std::string> lines;  // three per record
    std::vector<Zel_Ll> lists;       // one per record, over lines
};

const Data &Setup() {
    static Data d = [] {
        Data x;
        char a0[] = "bench_test";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        x.dir = (std::filesystem::temp_directory_path() / "zel_bench_test").string();
        std::filesystem::create_directories(x.dir);
        snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", x.dir.c_str());
        snprintf(ZelI_Test_Ref_Dir, sizeof ZelI_Test_Ref_Dir, "%s", x.dir.c_str());
        snprintf(ZelI_Test_Log_Dir, sizeof ZelI_Test_Log_Dir, "%s", x.dir.c_str());
        ZelI_Test_Dump_Enable = 0;
        x.ref = x.dir + "/bench.ref";
        FILE *f = fopen(x.ref.c_str(), "wb");
        char buf[128];
        for (int i = 1; i <= kRecords; ++i) {
            x.lines.push_back("action: select node " + std::to_string(i));
            x.lines.push_back("state: position " + std::to_string(i * 7) + " of model router");
            x.lines.push_back("attributes: width 12 height 40 colour blue");
            fprintf(f, "===BEGIN=== %d\r\n", i);
            for (int k = 0; k < 3; ++k) {
                snprintf(buf, sizeof buf, "%s\r\n", x.lines[(i - 1) * 3 + k].c_str());
                fputs(buf, f);
            }
            fprintf(f, "====END==== %d\r\n", i);
        }
        fclose(f);
        x.lists.resize(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            Zel_Ll_Init(&x.lists[i]);
            for (int k = 0; k < 3; ++k) Zel_Ll_Append_Tail(&x.lists[i], const_cast<char *>(x.lines[i * 3 + k].c_str()));
        }
        return x;
    }();
    return d;
}

void BM_ZelCompareRecords(benchmark::State &state) {
    Data &d = const_cast<Data &>(Setup());
    const bool prebuilt = state.range(0) != 0;
    for (auto _ : state) {
        ZelE_Test_Mode = ZELD_TEST_MODE_COMPARE;
        ZelE_Test_Continue = 1;
        ZelI_Test_Num_Successful_Records = 0;
        ZelI_Test_Num_Failed_Records = 0;
        Zel_Test_Files_Open("bench");
        for (int i = 1; i <= kRecords; ++i) {
            ZelI_Test_Num_Entries = i;
            if (prebuilt) {
                Zel_Test_State_Write_or_Verify(&d.lists[i - 1], 0);
                continue;
            }
            Zel_Ll list;
            Zel_Ll_Init(&list);
            for (int k = 0; k < 3; ++k) Zel_Ll_Append_Tail(&list, const_cast<char *>(d.lines[(i - 1) * 3 + k].c_str()));
            Zel_Test_State_Write_or_Verify(&list, 0);
            Zel_Ll_Dealloc_Cells(&list);
        }
        const int matched = ZelI_Test_Num_Successful_Records;
        Zel_Test_Files_Close();
        if (matched != kRecords) state.SkipWithError("records did not match");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(d.ref)));
}
BENCHMARK(BM_ZelCompareRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

void BM_GetlineReadFile(benchmark::State &state) {
    const Data &d = Setup();
    for (auto _ : state) {
        FILE *f = fopen(d.ref.c_str(), "r");
        char *line = nullptr;
        size_t cap = 0;
        long n = 0;
        while (getline(&line, &cap, f) >= 0) ++n;
        free(line);
        fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(d.ref)));
}
BENCHMARK(BM_GetlineReadFile)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char **argv) {
    return zel_bench_main(
        argc, argv,
        {{"BM_ZelCompareRecords/0/iterations:3/repeats:5", "BM_GetlineReadFile/iterations:3/repeats:5"},
         {"BM_ZelCompareRecords/1/iterations:3/repeats:5", "BM_GetlineReadFile/iterations:3/repeats:5"}});
}
