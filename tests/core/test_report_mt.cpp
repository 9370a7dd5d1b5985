// Reports made by several threads at the same moment: each report's text is
// composed on its own thread's stack, so the report that wins the reporter
// carries its own text and no two threads write one buffer.

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/zel_error_int.h"
#include "memory/zel_mem_threads.h"
#include "zel.h"

namespace {

constexpr int kThreads = 8;
constexpr int kReports = 3000;

thread_local unsigned tl_request = 0;
std::atomic<int> g_handled{0};
std::atomic<int> g_foreign{0};

// The recoverable handler runs on the thread that made the report: the
// request in the text must be that thread's own.
void own_text_handler(const char *, const char *m1, const char *, const char *) {
    g_handled.fetch_add(1, std::memory_order_relaxed);
    char want[64];
    snprintf(want, sizeof want, ", request = %u bytes", tl_request);
    const size_t n = strlen(m1), k = strlen(want);
    if (n < k || strcmp(m1 + n - k, want) != 0 || strncmp(m1, "Allocation of memory failed; ", 29) != 0)
        g_foreign.fetch_add(1, std::memory_order_relaxed);
}

TEST(ReportThreads, EachReportCarriesItsOwnThreadsText) {
    zel_mem_init();
    zel_error_init();
    zel_mem_threads_started();
    Zel_Error_Reg_Recov_Handler(own_text_handler);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kReports; ++i) {
                tl_request = static_cast<unsigned>(t * 1000000 + i);
                Zel_Unimem_Alloc_Error_Print(static_cast<int>(tl_request));
            }
        });
    for (auto &th : threads) th.join();
    Zel_Error_Reg_Recov_Handler(nullptr);
    EXPECT_GT(g_handled.load(), 0);
    EXPECT_EQ(g_foreign.load(), 0) << "reports carried another thread's text";
}

// The foreign-address report of the general deallocator, made after the
// allocator's guard is released, from several threads: the pooled object is
// refused each time and stays valid for its own allocator.
TEST(ReportThreads, ForeignAddressReportsFromThreads) {
    zel_mem_init();
    zel_error_init();
    zel_mem_threads_started();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&wrong] {
            void *obj = Zel_Alloc_Object(ZelI_Obtype_Short_Term_Ll_Desc);
            void *gen = Zel_Alloc_Memory(64);
            for (int i = 0; i < kReports / 10; ++i) {
                if (Zel_Dealloc_Memory(obj) != -1) wrong.fetch_add(1);
                if (Zel_Catmem_Dealloc(gen) != -1) wrong.fetch_add(1);
            }
            if (Zel_Unimem_Free(obj) != 1) wrong.fetch_add(1);
            if (Zel_Unimem_Free(gen) != 1) wrong.fetch_add(1);
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
