// A child made by fork without exec ends cleanly and leaves the parent's
// library threads (timer, signal watcher) working.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zel.h"

namespace {

int g_fired = 0;
Zel_Event_Semaphore *g_sem = nullptr;

void on_timer(void) {
    ++g_fired;
    Zel_Event_Semaphore_Set(g_sem);
}

TEST(Fork, ChildEndsWithoutTouchingTheParentsThreads) {
    Zel_Open(0, nullptr);
    // The timer thread is running in the parent when it forks.
    ASSERT_GT(Zel_Timer_Schedule(0.3, on_timer, nullptr), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // a hang in cleanup ends the child with SIGALRM
        _exit(Zel_Cleanup() == 0 ? 7 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);

    // The parent's timer thread still delivers.
    g_sem = Zel_Event_Semaphore_Create();
    Zel_Event_Events_Process_Wait(g_sem, 3.0);
    Zel_Event_Semaphore_Destroy(g_sem);
    EXPECT_EQ(g_fired, 1);
}

TEST(Fork, ChildSignalsStayInTheChild) {
    Zel_Open(0, nullptr);
    static int parent_interrupts = 0;
    Zel_User_Interrupt_Handler_Register([](int) { ++parent_interrupts; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No handler of its own yet: the default action ends the child.
        raise(SIGINT);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    usleep(100 * 1000);
    EXPECT_EQ(parent_interrupts, 0);  // the child's signal did not reach the parent's handler
}

}  // namespace
