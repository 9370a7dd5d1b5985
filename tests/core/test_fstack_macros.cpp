// The client macro pair ZEL_FSTACK_ENTER / ZEL_FSTACK_LEAVE: entries are
// pushed and popped in the calling thread's block, name the function in
// the library's readers, and survive a jump to a marker.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "zel_fstack.h"
#include "zel_jump.h"

namespace {

std::string g_seen;

void Inner() {
    ZEL_FSTACK_ENTER("inner (void)");
    g_seen =
        std::string(Zel_Fstack_Fun_Name(0)) + " < " + Zel_Fstack_Fun_Name(1) + " @" + std::to_string(Zel_Fstack_Size());
    ZEL_FSTACK_LEAVE();
}

void Outer() {
    ZEL_FSTACK_ENTER("outer (int n)");
    Inner();
    ZEL_FSTACK_LEAVE();
}

TEST(FstackMacros, EnterAndLeaveNestAndNameTheFunctions) {
    const int base = Zel_Fstack_Size();
    Outer();
    EXPECT_EQ(g_seen, "inner (void) < outer (int n) @" + std::to_string(base + 2));
    EXPECT_EQ(Zel_Fstack_Size(), base);
    // Each thread has its own stack.
    std::thread([] {
        EXPECT_EQ(Zel_Fstack_Size(), 0);
        ZEL_FSTACK_ENTER("worker (void)");
        EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "worker (void)");
        ZEL_FSTACK_LEAVE();
        EXPECT_EQ(Zel_Fstack_Size(), 0);
    }).join();
}

// Deeper than the slots: the depth keeps counting and the innermost entry
// is still the one named.
void Recurse(int n) {
    ZEL_FSTACK_ENTER("recurse (int n)");
    if (n > 0) {
        Recurse(n - 1);
    } else {
        EXPECT_EQ(Zel_Fstack_Size(), ZELC_FSTACK_SLOTS + 10);
        EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "recurse (int n)");
    }
    ZEL_FSTACK_LEAVE();
}

TEST(FstackMacros, DepthBeyondTheSlotsIsCountedAndUnwoundToZero) {
    ASSERT_EQ(Zel_Fstack_Size(), 0);
    Recurse(ZELC_FSTACK_SLOTS + 9);
    EXPECT_EQ(Zel_Fstack_Size(), 0);
}

Zel_Jump_Marker g_marker;

void JumpFromInside() {
    ZEL_FSTACK_ENTER("jumper (void)");
    Zel_Jump(&g_marker, 3);
}

TEST(FstackMacros, AJumpResetsTheDepthOfSkippedFrames) {
    ZEL_FSTACK_ENTER("test (void)");
    const int depth = Zel_Fstack_Size();
    volatile int arrivals = 0;
    if (ZEL_JUMP_MARKER_SET(&g_marker) == 0) JumpFromInside();
    arrivals = arrivals + 1;
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(Zel_Fstack_Size(), depth);
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "test (void)");
    ZEL_FSTACK_LEAVE();
}

}  // namespace
