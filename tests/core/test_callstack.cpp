// Readers of the per-thread function stacks.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/zel_oe_fstack.h"
#include "zel.h"

namespace {

// Builds a function stack by hand in the calling thread's block and checks what the reading calls
// report: names by distance from the innermost entry, the printed listing, overwritten slots, and
// a separate block for each thread. The block holds pointers to entries inside the fixture, so
// TearDown sets the depth back to zero before those entries go away.
class CallStack : public ::testing::Test {
protected:
    void Push(const char *name) {
        descs_[n_].name = name;
        entries_[n_] = {&descs_[n_], n_ + 1, 100 + n_};
        int32_t *depth = zel_oe_fstack_size();
        // The depth counts on without wrapping and only the slot index wraps, so the block works
        // as a ring.
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entries_[n_];
        ++*depth;
        ++n_;
    }
    void TearDown() override { *zel_oe_fstack_size() = 0; }
    Zel_Fstack_Fun_Desc descs_[8];
    Zel_Fstack_Entry entries_[8];
    int n_ = 0;
};

TEST_F(CallStack, EmptyStackHasSizeZeroAndNoFunctionName) {
    EXPECT_EQ(Zel_Fstack_Size(), 0);
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "Function Name Unavailable");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(-1), "Function Name Unavailable");
}

TEST_F(CallStack, NamesCountFromTheInnermostAndMinusOneGivesTheCallerOfTheMarkedOne) {
    Push("main");
    Push("*kernel");
    Push("f");
    EXPECT_EQ(Zel_Fstack_Size(), 3);
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "f");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(1), "*kernel");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(2), "main");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(5), "Function Name Unavailable");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(-1), "main");  // caller of the first marked function
}

TEST_F(CallStack, UnmarkedStackGivesCallerOfInnermost) {
    Push("a");
    Push("b");
    Push("c");
    // No name begins with '*', so -1 falls back to the caller of the innermost function; a lone
    // entry, having no caller, gives its own name.
    EXPECT_STREQ(Zel_Fstack_Fun_Name(-1), "b");
    // Depth and n_ must go back together, so that the next Push fills slot 0 from entries_[0].
    TearDown();
    n_ = 0;
    Push("only");
    EXPECT_STREQ(Zel_Fstack_Fun_Name(-1), "only");
}

TEST_F(CallStack, OverwrittenSlotsAreNotReported) {
    Push("kept");
    Zel_Fstack_Block *b = zel_oe_fstack_block();
    b->depth = ZELC_FSTACK_SLOTS + 1;  // entry 0 was overwritten by entry 1024
    b->entries[0] = &entries_[0];
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "kept");
    // That distance leads to entry 0, whose slot now belongs to the newest entry.
    EXPECT_STREQ(Zel_Fstack_Fun_Name(ZELC_FSTACK_SLOTS), "Function Name Unavailable");
    b->entries[0] = nullptr;
    EXPECT_STREQ(Zel_Fstack_Fun_Name(0), "Function Name Unavailable");  // empty slot
}

TEST_F(CallStack, PrintListsEveryEntryOutermostFirstInFixedColumns) {
    Push("main");
    Push("leaf (int x)");
    ::testing::internal::CaptureStdout();
    Zel_Fstack_Print();
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "     0)          1    100  main\n"
              "     1)          2    101  leaf (int x)\n");
}

TEST_F(CallStack, EachThreadHasItsOwnBlock) {
    Push("main thread");
    const int before = zel_oe_fstack_block_count();
    int other_depth = -1;
    const Zel_Fstack_Block *other = nullptr;
    std::thread t([&] {
        other = zel_oe_fstack_block();
        other_depth = Zel_Fstack_Size();
        EXPECT_EQ(zel_oe_fstack_block_count(), before + 1);
    });
    t.join();
    // Only the address is compared, because the other thread's block is gone after the join.
    EXPECT_NE(other, zel_oe_fstack_block());
    EXPECT_EQ(other_depth, 0);
    EXPECT_EQ(zel_oe_fstack_block_count(), before);  // freed when the thread ended
    EXPECT_EQ(Zel_Fstack_Size(), 1);
    EXPECT_EQ(Zel_Fstack_Initialize(), 1);
    EXPECT_EQ(zel_oe_fstack_static_dll_uses(), 1);
}

}  // namespace
