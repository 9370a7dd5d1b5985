// The stack-dump thread: a trigger file in the administration directory
// makes a running program write every thread's stack to the error log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/zel_oe_fstack.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Drives the dump thread from outside: the tests fill stacks by hand, create a file named
// fstack_dump.<pid> in the administration directory and poll the error log until the dump's header
// line turns up. The fixture builds both paths in SetUp, and its TearDown stops the dump thread
// before it empties the calling thread's stack. The stacks hold pointers to Frame objects, not
// copies, so a Frame has to outlive any dump that can reach it.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The entry points at the descriptor beside it, so a pushed Frame must stay where it is: a copy's
// entry would still point at the old descriptor.
struct Frame {
    Zel_Fstack_Fun_Desc desc;
    Zel_Fstack_Entry entry;
};

// The slot is filled before the depth is raised. From an empty stack the first two calls use slots
// 0 and 1; the fixed 3 and the line number return as the two number columns expected in the log.
void Push(Frame &f, const char *name, int line) {
    f.desc.name = name;
    f.entry = {&f.desc, 3, line};
    int32_t *depth = zel_oe_fstack_size();
    zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &f.entry;
    ++*depth;
}

class FstackDump : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        trigger_ = admin_ + "/fstack_dump." + std::to_string(getpid());
        log_ = admin_ + "/err_log";
    }
    void TearDown() override {
        // Comes before the reset below because a dump reads this same stack. Stopping twice is
        // allowed, so a test may already have done it.
        zel_oe_fstack_dump_thread_stop();
        *zel_oe_fstack_size() = 0;
        ZelTestHome::TearDown();
    }
    // Waits until the log holds n dumps or the time is up.
    size_t WaitForDumps(size_t n, double seconds) {
        const double end = Now() + seconds;
        for (;;) {
            const size_t have = Dumps(ReadFile(log_));
            // The log is read before the clock is checked, so it is looked at at least once. On a
            // timeout the smaller count goes back and the caller's comparison fails.
            if (have >= n || Now() > end) return have;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static size_t Dumps(const std::string &log) {
        size_t n = 0;
        for (size_t at = log.find("<<< Stack Dump All Threads >>>"); at != std::string::npos;
             at = log.find("<<< Stack Dump All Threads >>>", at + 1))
            ++n;
        return n;
    }
    std::string trigger_, log_;
};

TEST_F(FstackDump, TriggerFileDumpsEveryThread) {
    Frame m1, m2;
    Push(m1, "main", 10);
    Push(m2, "*run_tests", 20);

    // A worker with a stack of its own, parked until the dump is seen.
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false, release = false;
    int worker_tid = 0;
    std::thread worker([&] {
        Frame w1, w2;
        Push(w1, "worker_main (void *arg)", 30);
        Push(w2, "worker_step", 40);
        // Stored before ready is set under mu, so the main thread may read it once its wait is
        // over.
        worker_tid = zel_oe_fstack_block()->thread_id;
        // the block list lock orders these writes before the dump's reads
        zel_oe_fstack_block_count();
        std::unique_lock<std::mutex> lock(mu);
        ready = true;
        cv.notify_all();
        // Staying here keeps w1 and w2 alive and the worker's block registered through both dumps.
        cv.wait(lock, [&] { return release; });
        *zel_oe_fstack_size() = 0;
    });
    {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return ready; });
    }
    // Does for the main thread's two pushes what the worker's call does for its own, before the
    // dump thread exists.
    zel_oe_fstack_block_count();

    EXPECT_EQ(zel_oe_fstack_dump_thread_start(), 1);
    EXPECT_EQ(zel_oe_fstack_dump_thread_start(), 1);  // already running: still one thread

    // A trigger for another process is ignored.
    WriteFile(admin_ + "/fstack_dump." + std::to_string(getpid() + 1), "");
    WriteFile(trigger_, "");
    ASSERT_EQ(WaitForDumps(1, 5.0), 1u);
    // The header can be in the log before the trigger file is gone, so its removal gets a wait of
    // its own.
    const double end = Now() + 2.0;
    while (std::filesystem::exists(trigger_) && Now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(std::filesystem::exists(trigger_));
    EXPECT_TRUE(std::filesystem::exists(admin_ + "/fstack_dump." + std::to_string(getpid() + 1)));

    const std::string log = ReadFile(log_);
    // Position 0 means that nothing was logged ahead of the dump.
    EXPECT_EQ(log.find("\r\n<<< Stack Dump All Threads >>>\r\n  * Time:      "), 0u) << log;
    EXPECT_NE(log.find("  * Package:   Zel (Quintara)\r\n"), std::string::npos);
    EXPECT_NE(log.find("  * Error:     \r\n\r\n  * Thread ID: "), std::string::npos);
    const std::string main_id = "  * Thread ID: " + std::to_string(zel_oe_fstack_block()->thread_id) + "\r\n";
    const std::string worker_id = "  * Thread ID: " + std::to_string(worker_tid) + "\r\n";
    EXPECT_NE(log.find(main_id), std::string::npos);
    EXPECT_NE(log.find(worker_id), std::string::npos);
    // Entries are numbered from the outermost: main is 0 and the function pushed after it is 1.
    EXPECT_NE(log.find("     0)          3     10  main\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("     1)          3     20  *run_tests\r\n"), std::string::npos);
    EXPECT_NE(log.find("     0)          3     30  worker_main (void *arg)\r\n"), std::string::npos);
    EXPECT_NE(log.find("     1)          3     40  worker_step\r\n"), std::string::npos);
    // one "Thread ID" line per registered block: main, worker, the dump
    // thread itself (and no others in this program)
    size_t ids = 0;
    for (size_t at = log.find("  * Thread ID: "); at != std::string::npos; at = log.find("  * Thread ID: ", at + 1))
        ++ids;
    EXPECT_EQ(ids, 3u);

    // A second trigger gives a second dump.
    WriteFile(trigger_, "");
    // The count reaches 2 only if the new dump is added behind the first and the log is not
    // started afresh.
    EXPECT_EQ(WaitForDumps(2, 5.0), 2u);

    {
        std::lock_guard<std::mutex> lock(mu);
        release = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_EQ(zel_oe_fstack_dump_thread_stop(), 1);
    EXPECT_EQ(zel_oe_fstack_dump_thread_stop(), 1);
}

TEST_F(FstackDump, LinksAndForeignFilesAreNotTriggers) {
    EXPECT_EQ(zel_oe_fstack_dump_thread_start(), 1);
    const std::string target = home_ + "/elsewhere";
    WriteFile(target, "keep");
    std::filesystem::create_symlink(target, trigger_);
    // A fixed wait, since a dump that must not happen leaves nothing to poll for.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Dumps(ReadFile(log_)), 0u);
    // Looks at the link itself, where exists() would follow it to the target: the link must be
    // neither removed nor used.
    EXPECT_TRUE(std::filesystem::is_symlink(trigger_));
    EXPECT_EQ(ReadFile(target), "keep");
    // The real trigger needs the same name, so the link has to go first.
    std::filesystem::remove(trigger_);
    // a real trigger still works afterwards
    WriteFile(trigger_, "");
    EXPECT_EQ(WaitForDumps(1, 5.0), 1u);
}

TEST_F(FstackDump, WithoutAnAdministrationDirectoryTheThreadIsRefusedWithAReport) {
    // Emptied after SetUp has built the paths, so only the start call below meets the missing
    // directory.
    ZelE_Env_Admin_Dir[0] = '\0';
    testing::internal::CaptureStderr();
    EXPECT_EQ(zel_oe_fstack_dump_thread_start(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot create change notifier for fstack dump thread."), std::string::npos) << err;
    EXPECT_EQ(zel_oe_fstack_dump_thread_stop(), 1);
}

}  // namespace
