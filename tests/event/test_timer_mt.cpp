// Timers: deadline order and ties, grouping within 10 ms, the minimum
// period and its diagnostic, cancellation (pending, armed, expired but not
// yet run).  The timer thread is real; handlers run on the test's thread
// through the event queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Fired {
    intptr_t code;
    double at;
    std::thread::id thread;
};
std::vector<Fired> g_fired;
size_t g_target = 0;
Zel_Event_Semaphore *g_sem = nullptr;

void Record() {
    g_fired.push_back({reinterpret_cast<intptr_t>(Zel_Timer_Code_Get()), Now(), std::this_thread::get_id()});
    if (g_fired.size() >= g_target) Zel_Event_Semaphore_Set(g_sem);
}

class Timer : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        zel_timer_init();
        zel_event_init();
        g_fired.clear();
    }
    void TearDown() override {
        zel_timer_cleanup();
        ZelTestHome::TearDown();
    }
    // Runs the loop until n timers fired or the time is up.  The wait's own
    // timeout timer is due after every timer of a test.
    void RunUntil(size_t n, double seconds) {
        g_sem = Zel_Event_Semaphore_Create();
        g_target = n;
        Zel_Event_Events_Process_Wait(g_sem, seconds);
        Zel_Event_Semaphore_Destroy(g_sem);
        g_sem = nullptr;
    }
    std::string ErrLog() { return ReadFile(admin_ + "/err_log"); }
};

struct OrderCase {
    const char *what;
    std::vector<double> delays;   // scheduled one after another, codes 0, 1, ...
    std::vector<intptr_t> order;  // expected firing order
    double last_not_before;       // the last one fires no earlier (after the start)
    double max_gap;               // most spacing between the last two (one expiry)
};

TEST_F(Timer, FireInDeadlineOrderWithDocumentedTies) {
    const OrderCase cases[] = {
        // the earlier timer takes over the armed slot; a tie with the armed
        // one goes 10 ms behind it and fires after the resolution
        {"mixed", {0.30, 0.10, 0.20, 0.10, 0.25}, {1, 3, 2, 4, 0}, 0.0, 1.0},
        // equal delays keep the order they were scheduled in; the later two
        // are kept 10 ms behind and go in one expiry
        {"equal", {0.20, 0.20, 0.20}, {0, 1, 2}, 0.2095, 0.012},
        // due 5 ms before the armed one: one expiry delivers both, newer first
        // (a separate expiry would come 20 ms later)
        {"5ms earlier", {0.200, 0.195}, {1, 0}, 0.0, 0.012},
        // due 1 ms after the armed one: kept 10 ms behind, then armed on its
        // own for exactly the rest (the resolution bounds only a client's delay)
        {"1ms later", {0.300, 0.301}, {0, 1}, 0.3095, 1.0},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        g_fired.clear();
        std::vector<double> due;
        const double start = Now();
        for (size_t i = 0; i < c.delays.size(); ++i) {
            due.push_back(Now() + c.delays[i]);
            EXPECT_GT(Zel_Timer_Schedule(c.delays[i], Record, reinterpret_cast<void *>(i)), 0);
        }
        RunUntil(c.order.size(), 2.0);
        ASSERT_EQ(g_fired.size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(g_fired[i].code, c.order[i]) << "position " << i;
            EXPECT_EQ(g_fired[i].thread, std::this_thread::get_id());
            // early only by the 10 ms grouping; late only by what the rules
            // allow (+ slack)
            EXPECT_GE(g_fired[i].at, due[g_fired[i].code] - ZELC_TIMER_GROUP_SECS - 0.0005);
            EXPECT_LT(g_fired[i].at, due[g_fired[i].code] + 0.3);
        }
        EXPECT_GE(g_fired.back().at - start, c.last_not_before);
        EXPECT_LE(g_fired.back().at - g_fired[g_fired.size() - 2].at, c.max_gap);
    }
}

TEST_F(Timer, ShortDelayIsRaisedToTheResolutionWithADiagnostic) {
    ZelE_Error_Diag_Enable = 1;
    testing::internal::CaptureStderr();
    const double t0 = Now();
    Zel_Timer_Schedule(0.005, Record, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Timeout time too small: 5 msec, reset to 20 msec"), std::string::npos) << err;
    EXPECT_NE(ErrLog().find("Timeout time too small: 5 msec, reset to 20 msec"), std::string::npos);
    RunUntil(1, 1.0);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_GE(g_fired[0].at - t0, 0.0195);
    EXPECT_LT(g_fired[0].at - t0, 0.3);
    ZelE_Error_Diag_Enable = 0;
}

TEST_F(Timer, CancelledTimersNeverFire) {
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(Zel_Timer_Schedule(0.1 + 0.05 * i, Record, reinterpret_cast<void *>(i)));
    EXPECT_EQ(ids[0], ids[1] - 1);
    EXPECT_EQ(Zel_Timer_Cancel(ids[0]), 1);  // the armed one: the next is armed in its place
    EXPECT_EQ(Zel_Timer_Cancel(ids[2]), 1);  // one in the middle
    EXPECT_EQ(Zel_Timer_Cancel(ids[2]), 0);  // already cancelled
    EXPECT_EQ(Zel_Timer_Cancel(ids[4] + 100), 0);
    EXPECT_EQ(Zel_Timer_Cancel(ZELC_TIMER_NO_ID), 0);
    const double t0 = Now();
    RunUntil(4, 0.6);
    ASSERT_EQ(g_fired.size(), 3u);
    EXPECT_EQ(g_fired[0].code, 1);
    EXPECT_EQ(g_fired[1].code, 3);
    EXPECT_EQ(g_fired[2].code, 4);
    EXPECT_LT(g_fired[0].at - t0, 0.27);  // armed for the remaining 0.15 s, not for 0.15 s more

    // The only timer cancelled: nothing stays armed, nothing fires.
    g_fired.clear();
    EXPECT_EQ(Zel_Timer_Cancel(Zel_Timer_Schedule(0.05, Record, nullptr)), 1);
    RunUntil(1, 0.3);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(Timer, CancelStopsATimerThatExpiredButHasNotRun) {
    const int id = Zel_Timer_Schedule(0.03, Record, reinterpret_cast<void *>(1));
    Zel_Timer_Schedule(0.03, Record, reinterpret_cast<void *>(2));
    // Not running the loop: both expire and wait in the event queue.
    const double end = Now() + 2.0;
    while (__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE) < 2 && Now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), 2);
    EXPECT_EQ(Zel_Timer_Cancel(id), 1);
    EXPECT_EQ(Zel_Timer_Cancel(id), 0);
    Zel_Event_Events_Process();
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].code, 2);
}

TEST_F(Timer, SemaphoreReleasedWhileItsTimeoutIsQueued) {
    // The wait ends because the semaphore is set; its timeout timer stays
    // scheduled, expires while the loop is not running and waits in the
    // queue.  Destroying the semaphore cancels it, so the queued event never
    // writes into the released block (AddressSanitizer would see it).
    // The setter thread is released by an event that the wait runs, i.e.
    // after the wait scheduled its timer, and the timeout leaves it ample
    // time to be scheduled on a loaded machine.
    Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
    std::atomic<bool> go{false};
    std::thread setter([sem, &go] {
        while (!go.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Zel_Event_Semaphore_Set(sem);
    });
    Zel_Event_Enqueue([](void *flag, int) { static_cast<std::atomic<bool> *>(flag)->store(true); }, &go, 0);
    EXPECT_EQ(Zel_Event_Events_Process_Wait(sem, 1.0), 1);
    setter.join();
    EXPECT_NE(sem->timer_id, 0);
    // Runs the wake-up event of the set, so that what is queued next is the
    // timeout alone.
    Zel_Event_Events_Process();
    ASSERT_EQ(__atomic_load_n(&sem->timed_out, __ATOMIC_ACQUIRE), 0);
    const double end = Now() + 10.0;
    while (__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE) < 1 && Now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), 1);
    Zel_Event_Semaphore_Destroy(sem);
    Zel_Event_Events_Process();
    EXPECT_EQ(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), 0);
}

TEST_F(Timer, CancelledHalfOfManyTimersNeverFiresAndTheRestFireInDeadlineOrder) {
    // Many timers with random delays, half cancelled: every other one fires
    // once, in deadline order, none early.
    std::vector<int> ids;
    std::vector<double> due;
    unsigned seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double d = 0.05 + (seed >> 8) % 300 / 1000.0;
        due.push_back(Now() + d);
        ids.push_back(Zel_Timer_Schedule(d, Record, reinterpret_cast<void *>(static_cast<intptr_t>(i))));
    }
    for (int i = 0; i < 2000; i += 2) EXPECT_EQ(Zel_Timer_Cancel(ids[i]), 1);
    const int far = Zel_Timer_Schedule(5000.0, Record, reinterpret_cast<void *>(-1));  // beyond one period
    g_fired.reserve(1001);
    RunUntil(1000, 3.0);
    ASSERT_EQ(g_fired.size(), 1000u);
    for (size_t i = 0; i < g_fired.size(); ++i) {
        const intptr_t c = g_fired[i].code;
        ASSERT_EQ(c % 2, 1) << "a cancelled timer fired";
        EXPECT_GE(g_fired[i].at, due[c] - ZELC_TIMER_GROUP_SECS - 0.0005);
        if (i > 0) {
            EXPECT_LE(due[g_fired[i - 1].code], due[c] + ZELC_TIMER_GROUP_SECS + 1e-6);
        }
    }
    EXPECT_EQ(Zel_Timer_Cancel(far), 1);
}

TEST(TimerSleep, SleepsToTheMillisecond) {
    for (double s : {0.0, 0.0309, 0.05}) {
        const double t0 = Now();
        Zel_Sleep(s);
        const double took = Now() - t0;
        EXPECT_GE(took, static_cast<int>(s * 1000) / 1000.0 - 1e-4) << s;
        EXPECT_LT(took, s + 0.1) << s;
    }
}

}  // namespace
