// The event queue across threads: producers on many threads, events run on
// the loop's thread in each producer's order; semaphores signalled and
// timing out; the loop itself; an idle loop and timer thread cost nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/zel_oe_event.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

class EventThreads : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        zel_timer_init();
        zel_event_init();
    }
    void TearDown() override {
        zel_timer_cleanup();
        ZelTestHome::TearDown();
    }
};

constexpr int kProducers = 8;
constexpr int kPerProducer = 100000;

struct Tally {
    std::thread::id loop_thread;
    int64_t next[kProducers] = {};
    int64_t ran = 0;
    int64_t out_of_order = 0;
    int64_t wrong_thread = 0;
    int done = 0;
    Zel_Event_Semaphore *all_done = nullptr;
};
Tally g_tally;

void Produced(void *first, int producer) {
    const int64_t seq = reinterpret_cast<intptr_t>(first);
    if (std::this_thread::get_id() != g_tally.loop_thread) ++g_tally.wrong_thread;
    if (seq != g_tally.next[producer]) ++g_tally.out_of_order;
    g_tally.next[producer] = seq + 1;
    ++g_tally.ran;
}

void ProducerDone(void *, int) {
    if (++g_tally.done == kProducers) Zel_Event_Semaphore_Set(g_tally.all_done);
}

TEST_F(EventThreads, EightProducersNothingLostEachInOrder) {
    g_tally = Tally();
    g_tally.loop_thread = std::this_thread::get_id();
    g_tally.all_done = Zel_Event_Semaphore_Create();
    // Every producer queues its first 1000 events before the loop starts,
    // so the queue has to grow well past its initial size.
    std::latch head_start(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &head_start] {
            for (intptr_t i = 0; i < kPerProducer; ++i) {
                Zel_Event_Enqueue(Produced, reinterpret_cast<void *>(i), p);
                if (i == 999) head_start.count_down();
            }
            Zel_Event_Enqueue(ProducerDone, nullptr, p);
        });
    }
    head_start.wait();
    Zel_Mutex_Acquire(ZelI_Event_Queue_Mutex);
    const int32_t capacity = ZelI_Event_Queue.capacity;
    Zel_Mutex_Release(ZelI_Event_Queue_Mutex);
    EXPECT_GT(capacity, ZELC_EVENT_QUEUE_INITIAL);

    EXPECT_EQ(Zel_Event_Events_Process_Wait(g_tally.all_done, ZELC_EVENT_WAIT_FOREVER), 1);
    for (auto &t : producers) t.join();
    Zel_Event_Events_Process();
    EXPECT_EQ(g_tally.ran, int64_t{kProducers} * kPerProducer);
    EXPECT_EQ(g_tally.out_of_order, 0);
    EXPECT_EQ(g_tally.wrong_thread, 0);
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(g_tally.next[p], kPerProducer) << p;
    Zel_Event_Semaphore_Destroy(g_tally.all_done);
}

// The queue's count holds every event whose enqueue has returned, on
// whatever thread it ran, before the loop has looked at the queue: a count
// brought up to date only when the loop takes the queue, or a lost
// increment, shows here.  The second row crosses the low-water mark, so its
// count also holds the growth event put at the head.
TEST_F(EventThreads, CountHoldsEveryEventEnqueuedOnOtherThreads) {
    if (ZelI_Event_Queue.capacity != ZELC_EVENT_QUEUE_INITIAL)
        GTEST_SKIP() << "the rows need the queue as start-up leaves it (each case runs in its own process)";
    struct Case {
        int per_thread;
        int32_t count;
        int growth;
    };
    for (const Case c : {Case{150, 600, 0}, Case{200, 801, 1}}) {
        SCOPED_TRACE(c.per_thread);
        g_tally = Tally();
        g_tally.loop_thread = std::this_thread::get_id();
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p)
            producers.emplace_back([p, c] {
                for (intptr_t i = 0; i < c.per_thread; ++i) Zel_Event_Enqueue(Produced, reinterpret_cast<void *>(i), p);
            });
        for (auto &t : producers) t.join();
        EXPECT_EQ(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), c.count);
        EXPECT_EQ(ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled, c.growth);
        Zel_Event_Events_Process();
        EXPECT_EQ(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), 0);
        EXPECT_EQ(g_tally.ran, 4 * c.per_thread);
        EXPECT_EQ(g_tally.out_of_order, 0);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(g_tally.next[p], c.per_thread) << p;
    }
    EXPECT_EQ(ZelI_Event_Queue.capacity, 2 * ZELC_EVENT_QUEUE_INITIAL);
}

// Arrival order across threads: a baton passed from thread to thread, each
// enqueueing the next number of one sequence before it hands the baton on,
// so every enqueue happens after the one before it.  The loop runs all the
// while, and the first part is queued before it starts (past the low-water
// mark and the growth), so enqueues with and without the queue mutex mix.
constexpr int kBatonThreads = 4;
constexpr int kBatonEvents = 20000;
int64_t g_baton_next = 0;
int64_t g_baton_wrong = 0;
Zel_Event_Semaphore *g_baton_done = nullptr;

void BatonRan(void *first, int) {
    const int64_t seq = reinterpret_cast<intptr_t>(first);
    if (seq != g_baton_next) ++g_baton_wrong;
    g_baton_next = seq + 1;
    if (seq == kBatonEvents - 1) Zel_Event_Semaphore_Set(g_baton_done);
}

TEST_F(EventThreads, EventsRunInArrivalOrderAcrossThreads) {
    g_baton_next = g_baton_wrong = 0;
    g_baton_done = Zel_Event_Semaphore_Create();
    std::atomic<int64_t> baton{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kBatonThreads; ++t) {
        threads.emplace_back([t, &baton] {
            for (;;) {
                int64_t seq = baton.load(std::memory_order_acquire);
                while (seq < kBatonEvents && seq % kBatonThreads != t) {
                    std::this_thread::yield();
                    seq = baton.load(std::memory_order_acquire);
                }
                if (seq >= kBatonEvents) return;
                Zel_Event_Enqueue(BatonRan, reinterpret_cast<void *>(static_cast<intptr_t>(seq)), t);
                baton.store(seq + 1, std::memory_order_release);
            }
        });
    }
    while (baton.load() < 1500) std::this_thread::yield();
    EXPECT_EQ(Zel_Event_Events_Process_Wait(g_baton_done, ZELC_EVENT_WAIT_FOREVER), 1);
    for (auto &t : threads) t.join();
    Zel_Event_Events_Process();
    EXPECT_EQ(g_baton_next, kBatonEvents);
    EXPECT_EQ(g_baton_wrong, 0);
    EXPECT_EQ(__atomic_load_n(&ZelI_Event_Queue.count, __ATOMIC_ACQUIRE), 0);
    Zel_Event_Semaphore_Destroy(g_baton_done);
}

int g_ticks = 0;
void Tick(void *, int) { ++g_ticks; }

TEST_F(EventThreads, SemaphoreTimesOutWhileEventsKeepRunning) {
    Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop.load()) {
            Zel_Event_Enqueue(Tick, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    g_ticks = 0;
    const double t0 = Now();
    EXPECT_EQ(Zel_Event_Events_Process_Wait(sem, 0.5), -1);
    const double took = Now() - t0;
    stop = true;
    ticker.join();
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 0.75);
    EXPECT_GE(g_ticks, 10);  // about 50 ran during the wait
    EXPECT_EQ(sem->timed_out, 1);
    Zel_Event_Semaphore_Destroy(sem);
}

TEST_F(EventThreads, SemaphoreSetOnAnotherThreadEndsTheWaitWithOrWithoutALimit) {
    struct Case {
        double timeout;
        double set_after;
    };
    // -2e100: no time limit at all.
    for (const Case c : {Case{5.0, 0.1}, Case{ZELC_EVENT_WAIT_FOREVER, 0.2}}) {
        SCOPED_TRACE(c.timeout);
        Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
        const double t0 = Now();
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(c.set_after));
            Zel_Event_Semaphore_Set(sem);
        });
        EXPECT_EQ(Zel_Event_Events_Process_Wait(sem, c.timeout), 1);
        const double took = Now() - t0;
        setter.join();
        EXPECT_GE(took, c.set_after - 0.001);
        EXPECT_LT(took, c.set_after + 0.25);
        EXPECT_EQ(sem->timed_out, 0);
        EXPECT_EQ(sem->timer_id != 0, c.timeout != ZELC_EVENT_WAIT_FOREVER);
        Zel_Event_Semaphore_Destroy(sem);  // cancels the 5 s timer
    }
}

// Native input: the loop's wait also ends when the registered descriptor
// becomes readable, and the native handler then runs on the loop's thread.
int g_native_fd = -1;
int g_native_bytes = 0;
Zel_Event_Semaphore *g_native_sem = nullptr;
void NativeHandler() {
    char buf[16];
    const ssize_t n = read(g_native_fd, buf, sizeof buf);
    if (n > 0) {
        g_native_bytes += static_cast<int>(n);
        Zel_Event_Semaphore_Set(g_native_sem);
    }
}

TEST_F(EventThreads, NativeInputEndsTheWait) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    g_native_fd = fds[0];
    g_native_sem = Zel_Event_Semaphore_Create();
    Zel_Event_Native_Events_Handler_Register(NativeHandler, fds[0], 0);
    const double t0 = Now();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(fds[1], "abc", 3), 3);
    });
    EXPECT_EQ(Zel_Event_Events_Process_Wait(g_native_sem, 5.0), 1);
    const double took = Now() - t0;
    writer.join();
    EXPECT_EQ(g_native_bytes, 3);
    EXPECT_GE(took, 0.099);
    EXPECT_LT(took, 1.0);
    Zel_Event_Semaphore_Destroy(g_native_sem);
    Zel_Event_Native_Events_Handler_Register(nullptr, 0, 0);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EventThreads, IdleLoopAndIdleTimerThreadUseNoCpu) {
    // A timer far ahead keeps the timer thread running but idle; the loop
    // waits three seconds for a semaphore nobody sets.
    const int far = Zel_Timer_Schedule(
        3600.0, [] {}, nullptr);
    Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
    const double cpu0 = zel_oe_process_cpu_seconds();
    const double t0 = Now();
    EXPECT_EQ(Zel_Event_Events_Process_Wait(sem, 3.0), -1);
    const double cpu = zel_oe_process_cpu_seconds() - cpu0;
    const double wall = Now() - t0;
    printf("idle: %.6f s of CPU in %.3f s\n", cpu, wall);
    RecordProperty("idle_cpu_microseconds", static_cast<int>(cpu * 1e6));
    EXPECT_GE(wall, 3.0);
    EXPECT_LT(cpu, 0.02);
    Zel_Event_Semaphore_Destroy(sem);
    EXPECT_EQ(Zel_Timer_Cancel(far), 1);
}

// The loop: a worker's events run in order on the loop's thread, a timer
// fires, callbacks run after each round in the order added, and an event
// ends the program through the normal end path (which joins the timer
// thread).
struct LoopRun {
    std::thread::id loop_thread;
    intptr_t next = 0;
    bool bad = false;
    bool timer_fired = false;
    int callback_order_errors = 0;
    int last_callback = 2;
    std::thread worker;
};
LoopRun *g_loop = nullptr;

void LoopEvent(void *first, int last) {
    if (std::this_thread::get_id() != g_loop->loop_thread) g_loop->bad = true;
    if (reinterpret_cast<intptr_t>(first) != g_loop->next++) g_loop->bad = true;
    if (last) {
        if (g_loop->worker.joinable()) g_loop->worker.join();
        if (!g_loop->timer_fired) {
            // the worker was quicker than the timer: end once it fired
            Zel_Timer_Schedule(
                0.2, [] { Zel_Event_Enqueue(LoopEvent, reinterpret_cast<void *>(g_loop->next), 1); }, nullptr);
            return;
        }
        if (g_loop->bad || g_loop->callback_order_errors != 0 || g_loop->next < 20000) exit(3);
        Zel_End_Program();
    }
}

void LoopTimer() { g_loop->timer_fired = std::this_thread::get_id() == g_loop->loop_thread; }
void LoopCallback1() {
    if (g_loop->last_callback != 2) ++g_loop->callback_order_errors;
    g_loop->last_callback = 1;
}
void LoopCallback2() {
    if (g_loop->last_callback != 1) ++g_loop->callback_order_errors;
    g_loop->last_callback = 2;
}

void RunLoop() {
    Zel_Open(0, nullptr);
    g_loop = new LoopRun();
    g_loop->loop_thread = std::this_thread::get_id();
    Zel_Event_Loop_Callback_Add(LoopCallback1);
    Zel_Event_Loop_Callback_Add(LoopCallback2);
    Zel_Event_Use_Callbacks_Set(1);
    Zel_Timer_Schedule(0.05, LoopTimer, nullptr);
    g_loop->worker = std::thread([] {
        for (intptr_t i = 0; i < 20000; ++i) Zel_Event_Enqueue(LoopEvent, reinterpret_cast<void *>(i), i == 19999);
    });
    zel_event_loop();
}

TEST(EventLoop, RunsWorkerEventsInOrderAndEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunLoop(), testing::ExitedWithCode(0), "");
}

}  // namespace
