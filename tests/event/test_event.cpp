// The event queue on one thread: growth ahead of time and when full, rounds
// of pending events, native handler and loop callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// The ordering cases queue callbacks that record their argument, process the queue on the calling
// thread, and compare the record with the expected sequence. Both records are globals, so the
// fixture empties them before each case. Note also stores the queue's capacity at the moment it
// runs, which lets a case tell whether the growth came before it.
std::vector<intptr_t> g_ran;
std::vector<int32_t> g_capacity_seen;

// The pointer carries a plain number and is never dereferenced, so any value, -1 included, can
// serve as a mark.
void Note(void *first, int) {
    g_ran.push_back(reinterpret_cast<intptr_t>(first));
    g_capacity_seen.push_back(ZelI_Event_Queue.capacity);
}

class EventQueue : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        zel_event_init();
        g_ran.clear();
        g_capacity_seen.clear();
        ZelE_Error_Diag_Enable = 1;
    }
    void TearDown() override {
        ZelE_Error_Diag_Enable = 0;
        ZelTestHome::TearDown();
    }
    static size_t Count(const std::string &text, const std::string &what) {
        size_t n = 0;
        // The search resumes one character past each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(EventQueue, LowSpaceSchedulesGrowthToRunFirst) {
    EXPECT_EQ(ZelI_Event_Queue.capacity, ZELC_EVENT_QUEUE_INITIAL);
    testing::internal::CaptureStderr();
    for (intptr_t i = 0; i < 667; ++i) Zel_Event_Enqueue(Note, reinterpret_cast<void *>(i), 0);
    // 667 queued events leave 333 of 1000 slots free, which does not yet count as low.
    EXPECT_EQ(ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled, 0);
    EXPECT_EQ(ZelI_Event_Queue.count, 667);
    Zel_Event_Enqueue(Note, reinterpret_cast<void *>(667), 0);  // 332 free: below 333
    EXPECT_EQ(ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled, 1);
    // 668 Note events plus the growth event that the last enqueue added.
    EXPECT_EQ(ZelI_Event_Queue.count, 669);
    EXPECT_NE(ZelI_Event_Queue.items[ZelI_Event_Queue.head].proc, Note);  // the growth is at the head
    for (intptr_t i = 668; i < 700; ++i) Zel_Event_Enqueue(Note, reinterpret_cast<void *>(i), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The 32 further enqueues also found space low, yet with the flag already raised the message
    // is not repeated.
    EXPECT_EQ(Count(err, "Zel event queue memory has run low."), 1u) << err;
    EXPECT_EQ(Count(ReadFile(admin_ + "/err_log"), "Zel event queue memory has run low."), 1u);

    EXPECT_EQ(Zel_Event_Events_Process(), -1);
    // The growth event runs too but does not call Note, so 700 entries are expected, not 701.
    ASSERT_EQ(g_ran.size(), 700u);
    for (intptr_t i = 0; i < 700; ++i) ASSERT_EQ(g_ran[i], i);
    EXPECT_EQ(g_capacity_seen.front(), 2 * ZELC_EVENT_QUEUE_INITIAL);  // doubled before any other event
    EXPECT_EQ(ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled, 0);
    EXPECT_EQ(ZelI_Event_Queue.count, 0);
}

TEST_F(EventQueue, FullQueueGrowsAtOnceAndLosesNothing) {
    // Wrap the ring first, so the doubling has to unwrap it.
    for (intptr_t i = 0; i < 600; ++i) Zel_Event_Enqueue(Note, reinterpret_cast<void *>(-1), 0);
    Zel_Event_Events_Process();
    // Drops the 600 warm-up marks so that index i of g_ran lines up with event i below.
    g_ran.clear();
    g_capacity_seen.clear();
    testing::internal::CaptureStderr();
    const int n = 2500;  // growth ahead of time is queued but not run: the queue fills
    for (intptr_t i = 0; i < n; ++i) Zel_Event_Enqueue(Note, reinterpret_cast<void *>(i), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(Count(err, "Zel event queue is full. Growing queue for new event enqueue request."), 1u) << err;
    // One doubling from 1000 gives 2000, still short of 2500, so the queue has to grow more than
    // once.
    EXPECT_GT(ZelI_Event_Queue.capacity, n);
    Zel_Event_Events_Process();
    ASSERT_EQ(g_ran.size(), static_cast<size_t>(n));
    for (intptr_t i = 0; i < n; ++i) ASSERT_EQ(g_ran[i], i);
}

void Requeue(void *first, int second) {
    g_ran.push_back(reinterpret_cast<intptr_t>(first));
    // The follow-up carries 0 as its second argument, so a chain ends after one step: 1 queues 11,
    // and 11 queues nothing.
    if (second > 0) Zel_Event_Enqueue(Requeue, reinterpret_cast<void *>(reinterpret_cast<intptr_t>(first) + 10), 0);
}

TEST_F(EventQueue, EventsQueuedByEventsWaitForTheNextRound) {
    Zel_Event_Enqueue(Requeue, reinterpret_cast<void *>(1), 1);
    Zel_Event_Enqueue(Requeue, reinterpret_cast<void *>(2), 0);
    // The return value is the number of events run. 11 is queued while 1 runs, so it is left out
    // of this round and stays as the one pending event.
    EXPECT_EQ(zel_event_pending_events_process(), 2);
    EXPECT_EQ(g_ran, (std::vector<intptr_t>{1, 2}));
    EXPECT_EQ(ZelI_Event_Queue.count, 1);
    EXPECT_EQ(zel_event_pending_events_process(), 1);
    EXPECT_EQ(g_ran, (std::vector<intptr_t>{1, 2, 11}));

    // Zel_Event_Events_Process runs them all, new ones included.
    g_ran.clear();
    Zel_Event_Enqueue(Requeue, reinterpret_cast<void *>(5), 1);
    Zel_Event_Events_Process();
    EXPECT_EQ(g_ran, (std::vector<intptr_t>{5, 15}));
}

// An event that processes events itself (a wait inside a handler) first
// runs the events queued before the ones queued after it began.
void NestedProcess(void *first, int) {
    g_ran.push_back(reinterpret_cast<intptr_t>(first));
    // Goes to the tail, behind 3, 4 and 5, which are still waiting when this handler runs.
    Zel_Event_Enqueue(Note, reinterpret_cast<void *>(100), 0);
    // This inner call empties the queue before it returns, so the outer call finds nothing left
    // and must still end with its usual result.
    Zel_Event_Events_Process();
}

TEST_F(EventQueue, NestedProcessingKeepsArrivalOrder) {
    Zel_Event_Enqueue(Note, reinterpret_cast<void *>(1), 0);
    Zel_Event_Enqueue(NestedProcess, reinterpret_cast<void *>(2), 0);
    for (intptr_t i = 3; i < 6; ++i) Zel_Event_Enqueue(Note, reinterpret_cast<void *>(i), 0);
    EXPECT_EQ(Zel_Event_Events_Process(), -1);
    EXPECT_EQ(g_ran, (std::vector<intptr_t>{1, 2, 3, 4, 5, 100}));
    EXPECT_EQ(ZelI_Event_Queue.count, 0);
}

int g_native_calls = 0;
std::vector<int> g_callbacks;
void Native() { ++g_native_calls; }
void CallbackA() { g_callbacks.push_back(1); }
void CallbackB() { g_callbacks.push_back(2); }

TEST_F(EventQueue, SetSemaphoreReturnsAtOnceAndOnlyModeOneIsGraphical) {
    // A set semaphore returns at once, without a timer.
    Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(sem->set, 0);
    Zel_Event_Semaphore_Set(sem);
    EXPECT_EQ(sem->set, 1);
    EXPECT_EQ(Zel_Event_Events_Process_Wait(sem, 10.0), 1);
    EXPECT_EQ(sem->timer_id, 0);
    Zel_Event_Semaphore_Reset(sem);
    EXPECT_EQ(sem->set, 0);
    Zel_Event_Semaphore_Destroy(sem);
    Zel_Event_Semaphore_Set(nullptr);

    EXPECT_EQ(Zel_Event_Graphical_Is(), 0);
    Zel_Event_Native_Events_Handler_Register(Native, 0, 2);
    EXPECT_EQ(Zel_Event_Graphical_Is(), 0);  // only exactly 1 counts
    Zel_Event_Native_Events_Handler_Register(Native, 0, 1);
    EXPECT_EQ(Zel_Event_Graphical_Is(), 1);
    EXPECT_EQ(ZelI_Event_Native_Events_Handler, Native);

    Zel_Event_Loop_Callback_Add(CallbackA);
    Zel_Event_Loop_Callback_Add(CallbackB);
    // Adding callbacks does not switch their use on. That takes the separate call below, which
    // returns the new setting, not the previous 0.
    EXPECT_EQ(Zel_Event_Use_Callbacks_Get(), 0);
    EXPECT_EQ(Zel_Event_Use_Callbacks_Set(1), 1);
    EXPECT_EQ(Zel_Event_Use_Callbacks_Get(), 1);
}

}  // namespace
