// A child made by fork while the library's threads are busy (timers firing,
// events enqueued from other threads, threads allocating and releasing
// through every allocator, error reports from threads) never waits for ever
// on a lock another thread held at the fork: in each child the allocators,
// the event queue, the timers and error reports work, and the child ends.
// A child that does not end in time is a hang: its threads' backtraces are
// printed (when gdb is there) and the test fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// The heaps of AddressSanitizer (clang 14) and ThreadSanitizer (gcc 12) are
// not fork-safe: a child forked while another thread is inside malloc or
// posix_memalign can wait for ever in the sanitizer's own allocator (seen
// under ThreadSanitizer with children stuck in its posix_memalign),
// whatever the library does.  The test runs in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapForkSafe = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kHeapForkSafe = false;
#else
constexpr bool kHeapForkSafe = true;
#endif
#else
constexpr bool kHeapForkSafe = true;
#endif

Zel_Poolmem_Desc *g_cells = nullptr;
std::atomic<bool> g_stop{false};
std::atomic<long> g_reports{0};
std::atomic<long> g_work{0};
Zel_Event_Semaphore *g_child_sem = nullptr;
int g_child_events = 0;

void count_report(const char *, const char *, const char *, const char *) { g_reports.fetch_add(1); }

void on_event(void *, int) { g_work.fetch_add(1, std::memory_order_relaxed); }

void on_timer(void) { g_work.fetch_add(1, std::memory_order_relaxed); }

void on_child_event(void *, int n) {
    g_child_events += n;
    Zel_Event_Semaphore_Set(g_child_sem);
}

// What every busy thread does in a loop: every allocator, the event queue,
// the timer list, and now and then an error report.
void busy(unsigned seed) {
    unsigned n = seed;
    while (!g_stop.load(std::memory_order_relaxed)) {
        n = n * 1103515245u + 12345u;
        const int size = 8 + static_cast<int>((n >> 8) % 3000);
        void *general = Zel_Alloc_Memory(size);
        void *cell = Zel_Alloc_Object(g_cells);
        char *text = Zel_String_Alloc(static_cast<int>((n >> 16) % 200));
        Zel_Event_Enqueue(on_event, nullptr, 1);
        if ((n >> 4) % 8 == 0) Zel_Timer_Cancel(Zel_Timer_Schedule(0.001 * ((n >> 12) % 5), on_timer, nullptr));
        if ((n >> 4) % 64 == 0)
            Zel_Error_Print(ZELD_ERROR_WARN | ZELD_ERROR_NO_VERIFY, "Zel (fork test)", "report from a busy thread",
                            nullptr, nullptr);
        Zel_Catmem_Dealloc(text);
        Zel_Dealloc_Object(g_cells, cell);
        Zel_Dealloc_Memory(general);
    }
}

// Short-lived threads: each start and end enters and leaves the lists of
// function stacks and of the allocators' thread records.
void churn() {
    while (!g_stop.load(std::memory_order_relaxed)) {
        std::thread([] {
            Zel_Fstack_Fun_Name(0);
            Zel_Dealloc_Memory(Zel_Alloc_Memory(64));
            Zel_Dealloc_Object(g_cells, Zel_Alloc_Object(g_cells));
        }).join();
    }
}

// The child: every lock its work takes must be free.  Exit 0 when all went
// well, another code naming what did not.
[[noreturn]] void child_work() {
    void *blocks[16];
    for (int i = 0; i < 16; ++i) blocks[i] = Zel_Alloc_Memory(16 + 97 * i);
    void *cells[8];
    for (auto &c : cells) c = Zel_Alloc_Object(g_cells);
    for (auto *c : cells)
        if (c == nullptr || Zel_Dealloc_Object(g_cells, c) != 1) _exit(2);
    for (auto *b : blocks)
        if (b == nullptr || Zel_Dealloc_Memory(b) != 1) _exit(3);
    // A report made in the child reaches the handler: the guard against a
    // report in progress is not left taken by a thread of the parent.
    const long before = g_reports.load();
    Zel_Error_Print(ZELD_ERROR_WARN | ZELD_ERROR_NO_VERIFY, "Zel (fork test)", "report from the child", nullptr,
                    nullptr);
    const bool reported = g_reports.load() == before + 1;
    // A thread of the child's own gets its function stack and its
    // allocator record (both lists are free).
    bool thread_ok = false;
    std::thread([&] {
        Zel_Fstack_Fun_Name(0);
        void *p = Zel_Alloc_Memory(200);
        thread_ok = p != nullptr && Zel_Dealloc_Memory(p) == 1;
    }).join();
    if (!thread_ok) _exit(6);
    // The event queue takes and runs an event of the child's own (the
    // wait's time limit is a timer: the child's first, on a timer thread of
    // its own).
    g_child_sem = Zel_Event_Semaphore_Create();
    Zel_Event_Enqueue(on_child_event, nullptr, 5);
    Zel_Event_Events_Process_Wait(g_child_sem, 5.0);
    if (g_child_events != 5) _exit(5);
    _exit(reported ? 0 : 4);
}

std::string backtraces(pid_t pid) {
    if (access("/usr/bin/gdb", X_OK) != 0) return "(gdb not installed)";
    const std::string cmd = "gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Waits for the child for at most seconds: its exit status, or -1 after
// the hung child's backtraces went into why and the child was killed.
int wait_bounded(pid_t pid, double seconds, std::string *why) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            *why = "child ended by signal " + std::to_string(WTERMSIG(status));
            return -2;
        }
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *why = "child " + std::to_string(pid) + " hung:\n" + backtraces(pid);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return -1;
}

class ForkLocks : public ZelTestHome {};

TEST_F(ForkLocks, ChildrenForkedWhileLibraryThreadsHoldLocksNeverHang) {
    if (!kHeapForkSafe) GTEST_SKIP() << "the sanitizer's heap may stay locked in a forked child";
    char a0[] = "test_fork_locks_mt";
    char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
    ASSERT_EQ(Zel_Define_Object(&g_cells, "fork cell", 40, 32, 32), 1);
    Zel_Mem_Prot_Enable();
    ZelE_Error_Recover_Squelch = 0;
    Zel_Error_Reg_Recov_Handler(count_report);
    // Timers that fire all through the run (the timer thread enqueues them).
    for (int i = 1; i <= 200; ++i) ASSERT_GT(Zel_Timer_Schedule(0.02 * i, on_timer, nullptr), 0);

    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(busy, 7 + t);
    threads.emplace_back(churn);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int forks = 0;
    std::vector<std::string> failures;
    while (forks < 300 && std::chrono::steady_clock::now() < end) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child_work();
        ++forks;
        std::string why;
        const int rc = wait_bounded(pid, 20.0, &why);
        if (rc != 0) failures.push_back(rc > 0 ? "child exit " + std::to_string(rc) : why);
        if (failures.size() >= 3) break;
        Zel_Event_Events_Process();  // the parent's queue keeps moving
    }
    g_stop = true;
    for (auto &th : threads) th.join();
    Zel_Event_Events_Process();

    printf("forks: %d, failed children: %zu\n", forks, failures.size());
    for (const std::string &f : failures) ADD_FAILURE() << f;
    EXPECT_GE(forks, 50);  // enough forks ran for the test to mean something
    EXPECT_GT(g_work.load(), 0);
    Zel_Error_Reg_Recov_Handler(nullptr);
}

}  // namespace
