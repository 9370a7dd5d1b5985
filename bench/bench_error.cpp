// Error reports against writing the same text with fprintf to a discarded
// stream: a disabled diagnostic (composed, not written), and a warning
// written to standard error and the error log.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "zel.h"

static void BM_ZelDisabledDiagnostic(benchmark::State &state) {
    ZelE_Error_Diag_Enable = 0;
    for (auto _ : state) Zel_Error_Print(ZELD_ERROR_DIAG, "bench", "disabled diagnostic", "detail", nullptr);
}
BENCHMARK(BM_ZelDisabledDiagnostic);

static void BM_ZelWarningToStderrAndLog(benchmark::State &state) {
    std::string dir = (std::filesystem::temp_directory_path() / "zel_bench_err").string();
    std::filesystem::create_directories(dir);
    snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", dir.c_str());
    FILE *saved = stderr;
    stderr = fopen("/dev/null", "w");
    for (auto _ : state) Zel_Error_Print(ZELD_ERROR_WARN, "bench", "a warning", "detail", nullptr);
    fclose(stderr);
    stderr = saved;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ZelWarningToStderrAndLog);

static void BM_FprintfSameText(benchmark::State &state) {
    FILE *out = fopen("/dev/null", "w");
    setvbuf(out, nullptr, _IONBF, 0);
    for (auto _ : state)
        fprintf(out, "\n%s\n  * Time:      %s\n  * Program:   %s\n  * Error:     %s\n               %s\n\n",
                "<<< Warning >>>", "00:00:00 Mon Jan 01 2026", "bench (Version 1 )", "a warning", "detail");
    fclose(out);
}
BENCHMARK(BM_FprintfSameText);
