// The platform's trigger-file watch: a mechanism that reports to its owner
// and decides nothing itself (the stack dump above it is one owner).

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_trigger.h"
#include "zel_test_home.h"

namespace {

std::atomic<int> g_fired{0};
std::atomic<int> g_other{0};

void Record(int event, int code, int, const char *) {
    if (event == ZEL_OE_TRIGGER_FIRED && code == 0)
        ++g_fired;
    else
        ++g_other;
}

class TriggerWatch : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        g_fired = 0;
        g_other = 0;
    }
    void TearDown() override {
        zel_oe_trigger_watch_stop();
        ZelTestHome::TearDown();
    }
    static bool WaitFor(const std::atomic<int> &n, int want) {
        for (int i = 0; i < 500 && n.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return n.load() >= want;
    }
};

// Each appearance of the file calls the owner once and the file is gone
// afterwards; the watch makes no report of its own.
TEST_F(TriggerWatch, EachTriggerCallsTheOwnerAndIsRemoved) {
    const std::string dir = home_ + "/w", file = dir + "/go";
    ASSERT_EQ(zel_oe_dir_make(dir.c_str()), 0);
    bool notifier_failed = true;
    ASSERT_EQ(zel_oe_trigger_watch_start(dir.c_str(), "go", Record, &notifier_failed), 0);
    EXPECT_FALSE(notifier_failed);
    EXPECT_EQ(zel_oe_trigger_watch_start(dir.c_str(), "other", Record, nullptr), 0);  // running: unchanged
    for (int round = 1; round <= 2; ++round) {
        WriteFile(file, "x");
        ASSERT_TRUE(WaitFor(g_fired, round)) << round;
        for (int i = 0; i < 500 && std::filesystem::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    WriteFile(dir + "/other", "x");  // not the trigger: stays
    WriteFile(file, "x");
    ASSERT_TRUE(WaitFor(g_fired, 3));
    EXPECT_TRUE(std::filesystem::exists(dir + "/other"));
    EXPECT_EQ(g_other.load(), 0);
    EXPECT_EQ(zel_oe_trigger_watch_stop(), 0);
    EXPECT_EQ(zel_oe_trigger_watch_stop(), 0);
}

// A directory that cannot be watched is told apart from a thread that
// cannot be made, and nothing is left running.
TEST_F(TriggerWatch, UnwatchableDirectoryIsTheNotifiersFailure) {
    bool notifier_failed = false;
    EXPECT_EQ(zel_oe_trigger_watch_start((home_ + "/none").c_str(), "go", Record, &notifier_failed), ZEL_OE_ENOENT);
    EXPECT_TRUE(notifier_failed);
    notifier_failed = false;
    EXPECT_EQ(zel_oe_trigger_watch_start("", "go", Record, &notifier_failed), ZEL_OE_EINVAL);
    EXPECT_TRUE(notifier_failed);
    // Not running: a later start on a good directory works.
    ASSERT_EQ(zel_oe_dir_make((home_ + "/w").c_str()), 0);
    EXPECT_EQ(zel_oe_trigger_watch_start((home_ + "/w").c_str(), "go", Record, &notifier_failed), 0);
    EXPECT_FALSE(notifier_failed);
}

}  // namespace
