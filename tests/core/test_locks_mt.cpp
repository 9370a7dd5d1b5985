// The lock wrapper across fork: a registered lock that another thread holds
// is waited for before the fork, a recursive lock held by the forking
// thread stays its own in the child, and a child-only lock is never waited
// for but is free in the child.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"

namespace {

// Runs body in a forked child (which must end within 10 s) and returns its
// exit status, or -signal.
template <class F>
int InChild(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(10);  // a lock that stayed held ends the child with SIGALRM
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

zel::Lock g_plain;
zel::RecursiveLock g_recursive;
zel::RecursiveLock g_outer;
zel::Lock g_child_only;
int g_value ZEL_GUARDED_BY(g_plain) = 0;

// A thread holds the lock until told to let go (or, should a fork wait for
// it wrongly, until a generous limit: then it says so).
template <class L>
struct Holder {
    L &lock;
    std::atomic<bool> holding{false}, let_go{false}, gave_up{false}, finish{false};
    std::thread t;
    explicit Holder(L &l) : lock(l) {
        t = std::thread([this]() ZEL_NO_THREAD_SAFETY_ANALYSIS {
            lock.lock();
            holding = true;
            for (int i = 0; i < 500 && !let_go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gave_up = !let_go;
            holding = false;
            lock.unlock();
            // Still running at the fork that waited for it: a child never
            // inherits a finished thread that nobody joins.
            while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!holding) std::this_thread::yield();
    }
    ~Holder() {
        let_go = finish = true;
        t.join();
    }
};

TEST(Locks, ForkTakesRegisteredLocksThatOtherThreadsHold) {
    ASSERT_EQ(zel_oe_fork_lock(ZEL_OE_FORK_RANK_FILES, &g_plain), 0);
    ASSERT_EQ(zel_oe_fork_lock(ZEL_OE_FORK_RANK_FILES, &g_recursive), 0);
    ASSERT_EQ(zel_oe_fork_lock(ZEL_OE_FORK_RANK_FILES, &g_plain), 0);  // again: nothing changes
    {
        Holder<zel::Lock> h(g_plain);
        // The holder lets go by itself after the limit: the fork waits for
        // it, and the child then finds the lock free.
        h.let_go = false;
        std::thread release([&h] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            h.let_go = true;
        });
        const int r = InChild([]() {
            zel::LockGuard g(g_plain);
            g_value = 3;
            return g_value;
        });
        release.join();
        EXPECT_EQ(r, 3);
    }
    {
        Holder<zel::RecursiveLock> h(g_recursive);
        std::thread release([&h] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            h.let_go = true;
        });
        // Taken twice: the analysis does not follow re-entry.
        const int r = InChild([]() ZEL_NO_THREAD_SAFETY_ANALYSIS {
            zel::RecursiveGuard g(g_recursive);
            zel::RecursiveGuard again(g_recursive);
            return 4;
        });
        release.join();
        EXPECT_EQ(r, 4);
    }
}

void TakeTwice(zel::RecursiveLock &l) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    l.lock();
    l.lock();
}

void ReleaseTwice(zel::RecursiveLock &l) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    l.unlock();
    l.unlock();
}

TEST(Locks, ForkingThreadHoldsItsRecursiveLockInTheChildAsOftenAsBefore) {
    // Ranked before every other lock: a thread may fork holding it.
    ASSERT_EQ(zel_oe_fork_lock(0, &g_outer), 0);
    TakeTwice(g_outer);
    const int r = InChild([]() ZEL_NO_THREAD_SAFETY_ANALYSIS {
        // The child's thread has another id: the lock must still count as
        // its own, twice, and then be free.
        if (g_outer.unlock_status() != 0) return 1;
        if (g_outer.held() != 1) return 2;
        if (g_outer.unlock_status() != 0) return 3;
        if (g_outer.held() != 0) return 4;
        if (g_outer.unlock_status() == 0) return 5;  // not held: refused
        return 0;
    });
    ReleaseTwice(g_outer);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g_outer.held(), 0);
}

TEST(Locks, ChildOnlyLockIsNotWaitedForButFreeInTheChild) {
    ASSERT_EQ(zel_oe_fork_lock_child_only(&g_child_only), 0);
    Holder<zel::Lock> h(g_child_only);
    const int r = InChild([]() {
        zel::LockGuard g(g_child_only);
        return 6;
    });
    EXPECT_FALSE(h.gave_up.load());  // the fork did not wait for the holder
    EXPECT_TRUE(h.holding.load());
    EXPECT_EQ(r, 6);
}

}  // namespace
