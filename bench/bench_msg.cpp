// Listing rows through the message language against snprintf of the same
// aligned row ("%-39s%-15s%s\n"); both hand each row to a sink.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include "zel_console.h"
#include "zel_msg.h"

namespace {

size_t g_bytes = 0;
int Sink(const char *text, void *) {
    g_bytes += strlen(text);
    return 1;
}

void BM_Zel_Message_Print_Row(benchmark::State &st) {
    Zel_Console_Stdout_Handler_Set(Sink, nullptr);
    Zel_Message_Tab_Set(40, 55, -1);
    for (auto _ : st) Zel_Message_Print(" $:^(0)$^(1)$|", "mod_dirs", "command line", "/home/user/models");
    benchmark::DoNotOptimize(g_bytes);
    st.SetItemsProcessed(st.iterations());
}

void BM_snprintf_Row(benchmark::State &st) {
    char line[256];
    for (auto _ : st) {
        char name[64];
        snprintf(name, sizeof name, " %s:", "mod_dirs");
        snprintf(line, sizeof line, "%-40s%-15s%s\n", name, "command line", "/home/user/models");
        Sink(line, nullptr);
    }
    benchmark::DoNotOptimize(g_bytes);
    st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_Zel_Message_Print_Row);
BENCHMARK(BM_snprintf_Row);
