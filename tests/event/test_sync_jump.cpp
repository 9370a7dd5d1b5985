// Sync events (order, one per call, self-deregistration, reset) and jump
// markers (depth restored, signal mask restored, copies).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "zel.h"

namespace {

// The sync event cases check which callbacks ran and the wait each processing call returns, using
// real sleeps to pass deadlines; they undo their registrations, so the next case starts with none.
// The jump cases push frames on the function stack by hand, set a marker, jump back to it from
// deeper code or a signal handler, and check the state found on arrival.
std::vector<intptr_t> g_sync_ran;
Zel_Sync_Event *g_self = nullptr;

void SyncNote(void *data) { g_sync_ran.push_back(reinterpret_cast<intptr_t>(data)); }
void SyncSelfRemove(void *data) {
    g_sync_ran.push_back(reinterpret_cast<intptr_t>(data));
    EXPECT_EQ(Zel_Sync_Event_Deregister(g_self), 1);
}

TEST(SyncEvents, OnePerCallInFiringOrder) {
    EXPECT_EQ(Zel_Sync_Events_Process(), 1e100);
    Zel_Sync_Event *a = Zel_Sync_Event_Register(SyncNote, reinterpret_cast<void *>(1), 0.02);
    Zel_Sync_Event *b = Zel_Sync_Event_Register(SyncNote, reinterpret_cast<void *>(2), 0.01);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const double wait = Zel_Sync_Events_Process();
    EXPECT_GT(wait, 0.0);
    EXPECT_LE(wait, 0.01);
    EXPECT_TRUE(g_sync_ran.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // both overdue: b (earlier) runs first, the call says "again at once"
    EXPECT_EQ(Zel_Sync_Events_Process(), 0.0);
    EXPECT_EQ(g_sync_ran, (std::vector<intptr_t>{2}));
    const double next = Zel_Sync_Events_Process();
    EXPECT_EQ(g_sync_ran, (std::vector<intptr_t>{2, 1}));
    // b was first due at 10 ms, and one period after that is 20 ms, already past after the 30 ms
    // sleep. A positive wait therefore shows that the new period counts from when b ran.
    EXPECT_GT(next, 0.0);  // b was placed again one period ahead
    EXPECT_LE(next, 0.01);

    EXPECT_EQ(Zel_Sync_Event_Timer_Reset(a), 1);
    EXPECT_EQ(Zel_Sync_Event_Deregister(a), 1);
    EXPECT_EQ(Zel_Sync_Event_Timer_Reset(a), -1);
    EXPECT_EQ(Zel_Sync_Event_Deregister(a), -1);  // nothing released twice
    EXPECT_EQ(Zel_Sync_Event_Deregister(b), 1);
    EXPECT_EQ(Zel_Sync_Events_Process(), 1e100);
}

TEST(SyncEvents, AnEventMayDeregisterItself) {
    g_sync_ran.clear();
    g_self = Zel_Sync_Event_Register(SyncSelfRemove, reinterpret_cast<void *>(7), 0.0);
    Zel_Sync_Event *other = Zel_Sync_Event_Register(SyncNote, reinterpret_cast<void *>(8), 10.0);
    const double next = Zel_Sync_Events_Process();
    EXPECT_EQ(g_sync_ran, (std::vector<intptr_t>{7}));
    // Had the zero-period event been put back after removing itself, it would be due at once and
    // the wait would be 0.
    EXPECT_GT(next, 9.0);  // only the other one is left
    EXPECT_EQ(Zel_Sync_Event_Deregister(other), 1);
}

// The function stack keeps a pointer to entry, and entry points to its own desc, so a pushed Frame
// must stay alive and in place while the depth counts it.
struct Frame {
    Zel_Fstack_Fun_Desc desc;
    Zel_Fstack_Entry entry;
};

void Push(Frame &f, const char *name) {
    f.desc.name = name;
    f.entry = {&f.desc, 1, 0};
    int32_t *depth = zel_oe_fstack_size();
    // The depth goes on counting while the index wraps, so a push at a depth of exactly
    // ZELC_FSTACK_SLOTS overwrites slot 0.
    zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &f.entry;
    ++*depth;
}

Zel_Jump_Marker g_marker;

// Pushes levels frames, then jumps from the innermost.
void Deep(int levels, int status) {
    // These frames end with the jump and nothing pops them, so the restored depth has to leave
    // them out: 2 outer and 4 pushed here make 6, and the jump brings it back to 2.
    Frame f[8];
    for (int i = 0; i < levels && i < 8; ++i) Push(f[i], "deep");
    Zel_Jump(&g_marker, status);
}

TEST(JumpMarker, JumpRestoresTheStackDepth) {
    Frame outer[2];
    Push(outer[0], "main");
    Push(outer[1], "*kernel");
    ZelI_Fstack_Check_Enabled = 1;
    ASSERT_EQ(Zel_Jump_Marker_Create(&g_marker), &g_marker);
    volatile int arrivals = 0;
    const int status = ZEL_JUMP_MARKER_SET(&g_marker);
    if (status == 0) {
        EXPECT_EQ(g_marker.depth, 2);
        Deep(4, 7);
    }
    // Only the jump gets here, since the direct pass leaves through Deep, so one arrival is
    // expected.
    arrivals = arrivals + 1;
    EXPECT_EQ(status, 7);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(Zel_Fstack_Size(), 2);
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "*kernel");
    EXPECT_EQ(ZelI_Fstack_Check_Enabled, 0);
    Zel_Jump_Marker_Destroy(&g_marker);
    *zel_oe_fstack_size() = 0;
}

Zel_Jump_Marker g_copy;

void OnSignal(int) { Zel_Jump(&g_copy, 0); }

TEST(JumpMarker, CopiedMarkerJumpsOutOfASignalHandler) {
    Zel_Jump_Marker local;
    Zel_Jump_Marker_Create(&local);
    signal(SIGUSR1, OnSignal);
    const int status = ZEL_JUMP_MARKER_SET(&local);
    if (status == 0) {
        ASSERT_EQ(Zel_Jump_Marker_Copy(&g_copy, local), &g_copy);
        EXPECT_EQ(g_copy.depth, local.depth);
        Frame f;
        Push(f, "handler caller");
        raise(SIGUSR1);
        FAIL() << "the jump did not happen";
    }
    EXPECT_EQ(status, 1);  // a status of 0 arrives as 1
    EXPECT_EQ(Zel_Fstack_Size(), 0);
    // the mask saved with the marker is back: the signal is not blocked
    sigset_t now;
    // SIGUSR1 is blocked while its handler runs, and jumping out skips the normal return that
    // would unblock it. With a null set this call only reads the mask.
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGUSR1), 0);
    signal(SIGUSR1, SIG_DFL);
}

}  // namespace
