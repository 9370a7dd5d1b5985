// Exception table and signal delivery through the watcher thread.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "zel.h"

namespace {

// Checks the table of exception handlers and the delivery of signals to registered handlers on a
// thread other than the raising one. Handlers leave their results in atomics, and the raising test
// polls these through WaitFor, since raise can return before the handler has run. SetUp resets the
// values before each test.
std::atomic<int> g_event{-1};
std::atomic<int> g_calls{0};
std::atomic<bool> g_other_thread{false};
std::thread::id g_main;

bool WaitFor(const std::atomic<int> &v, int want) {
    // Polls for up to 400 times 5 ms, about two seconds. It wants an exact match, so a counter
    // that has gone past the value fails.
    for (int i = 0; i < 400 && v.load() != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return v.load() == want;
}

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        Zel_Open(0, nullptr);
        // Not zero, because 0 is the event an interrupt delivers.
        g_event = -1;
        g_calls = 0;
        g_main = std::this_thread::get_id();
    }
};

void dummy(int) {}

TEST_F(Signals, RegisterGivesThePreviousHandlerAndStoresNothingOutOfRange) {
    EXPECT_EQ(Zel_Exception_Handler_Get(8), zel_exception_default_handler);
    EXPECT_EQ(Zel_Exception_Handler_Get(3), nullptr);
    EXPECT_EQ(Zel_Exception_Handler_Register(8, dummy), zel_exception_default_handler);
    EXPECT_EQ(Zel_Exception_Handler_Get(8), dummy);
    // Code 9 is outside the table: nothing is stored and null comes back.
    EXPECT_EQ(Zel_Exception_Handler_Register(9, dummy), nullptr);
    EXPECT_EQ(Zel_Exception_Handler_Get(-1), nullptr);
    // The table outlives the test, so the default goes back for later tests that raise 8.
    Zel_Exception_Handler_Register(8, zel_exception_default_handler);
}

TEST_F(Signals, DefaultHandlerReportsUnexpectedCodes) {
    ::testing::internal::CaptureStderr();
    for (int code : {0, 1, 2}) Zel_Exception_Raise(code);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    Zel_Exception_Raise(8);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("<<< Recoverable Error >>>"), std::string::npos);
    EXPECT_NE(err.find("  * Error:     unexpected exception: 8\n"), std::string::npos);
}

TEST_F(Signals, InterruptGoesToTheHandlerOnAnotherThread) {
    Zel_User_Interrupt_Handler_Register([](int event) {
        g_other_thread = std::this_thread::get_id() != g_main;
        // Stored last, so a test that sees the event also sees the thread check made before it.
        g_event = event;
    });
    raise(SIGINT);
    ASSERT_TRUE(WaitFor(g_event, 0));
    EXPECT_TRUE(g_other_thread.load());
}

TEST_F(Signals, QuitAndUserSignalsGoToTheirSlots) {
    EXPECT_EQ(Zel_User_Quit_Handler_Get(), nullptr);
    Zel_Signal_Handler quit = [] { g_calls += 1; };
    // Gives back the handler just registered, unlike Zel_Exception_Handler_Register, which gives
    // the previous one.
    EXPECT_EQ(Zel_User_Quit_Handler_Register(quit), quit);
    EXPECT_EQ(Zel_User_Quit_Handler_Get(), quit);
    Zel_User_Signal1_Handler_Register([] { g_calls += 10; });
    Zel_User_Signal2_Handler_Register([] { g_calls += 100; });
    raise(SIGTERM);
    ASSERT_TRUE(WaitFor(g_calls, 1));
    // SIGHUP shares the quit slot with SIGTERM, so the sum goes from 1 to 2; the steps of 10 and
    // 100 then tell the two user signals apart.
    raise(SIGHUP);
    ASSERT_TRUE(WaitFor(g_calls, 2));
    raise(SIGUSR1);
    ASSERT_TRUE(WaitFor(g_calls, 12));
    raise(SIGUSR2);
    ASSERT_TRUE(WaitFor(g_calls, 112));
}

TEST_F(Signals, InterruptWithoutHandlerEndsNormally) {
    // The library runs a watcher thread: let the death test re-execute
    // the program instead of forking this multi-threaded one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The signal is handled on another thread, so the raising thread waits in pause; if the block
    // returned, the death test would fail.
    EXPECT_EXIT(
        {
            raise(SIGINT);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            raise(SIGTERM);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
