// Recursive mutexes, across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zel.h"

namespace {

// Checks that a mutex counts its owner's acquires, refuses a null handle and keeps threads apart,
// and that error reports from many threads never run their handler at the same time. The threaded
// tests join their threads before they read the results, so those final reads need no lock.
TEST(Mutex, RecursiveAcquireNeedsAsManyReleasesToFreeIt) {
    Zel_Mutex m = Zel_Mutex_Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Zel_Mutex_Acquire(m), m);
    EXPECT_EQ(Zel_Mutex_Acquire(m), m);
    EXPECT_EQ(Zel_Mutex_Release(m), m);
    EXPECT_EQ(Zel_Mutex_Release(m), m);
    // Free again: another thread can take it.
    bool taken = false;
    // Were m still held, this thread would block and the test would hang at the join instead of
    // failing.
    std::thread([&] {
        Zel_Mutex_Acquire(m);
        taken = true;
        Zel_Mutex_Release(m);
    }).join();
    EXPECT_TRUE(taken);
    EXPECT_NE(Zel_Mutex_Destroy(m), 0);
}

TEST(Mutex, NullHandleIsRefusedWithoutACrash) {
    EXPECT_EQ(Zel_Mutex_Acquire(nullptr), nullptr);
    EXPECT_EQ(Zel_Mutex_Release(nullptr), nullptr);
    EXPECT_EQ(Zel_Mutex_Destroy(nullptr), 0);
}

TEST(Mutex, ExcludesConcurrentWriters) {
    Zel_Mutex m = Zel_Mutex_Create();
    // A plain long, so only the mutex keeps increments from being lost.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                Zel_Mutex_Acquire(m);
                Zel_Mutex_Acquire(m);
                ++counter;
                // After this release the mutex is still held once and must keep the other threads
                // out.
                Zel_Mutex_Release(m);
                Zel_Mutex_Release(m);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 8 * 20000);
    Zel_Mutex_Destroy(m);
}

TEST(ErrorGuard, ConcurrentReportsNeverShareTheBlock) {
    // Reports from many threads: each either runs alone or is dropped.
    static std::atomic<int> inside{0}, overlap{0}, handled{0};
    Zel_Error_Reg_Recov_Handler([](const char *, const char *, const char *, const char *) {
        // fetch_add returns the old value, so anything but 0 means another thread is in the
        // handler.
        if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
        handled.fetch_add(1);
        // Gives other threads a chance to run while this one is still counted as inside.
        std::this_thread::yield();
        inside.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) Zel_Error_Print(ZELD_ERROR_WARN, "mt", "from a thread", nullptr, nullptr);
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_GT(handled.load(), 0);
    // Dropped reports are allowed, so the total may lie anywhere from 1 to 1600.
    EXPECT_LE(handled.load(), 8 * 200);
    EXPECT_EQ(ZelI_Error_Invoked, 0);
}

}  // namespace
