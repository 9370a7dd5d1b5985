// Launching programs and loading shared objects.

#include <gtest/gtest.h>
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// Starts real child processes and loads the system math library to check launching and symbol
// lookup end to end. The launched scripts write into out.txt under the home directory or end with
// a chosen status, so a test can compare what the child left behind with what the call returned.
// Launches that don't wait report to on_done, which fills two globals and sets the semaphore the
// test is waiting on. Both fixtures open the library in SetUp, after the test home is in place.
class Process : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
    }
    std::string Out() const { return home_ + "/out.txt"; }
};

TEST_F(Process, LaunchSplitsWordsWithSingleQuotes) {
    // The script writes each argument in brackets.
    const std::string cmd =
        "sh -c 'for a in \"$@\"; do printf \"[%s]\" \"$a\"; done > " + Out() + "' x cc 'a b' 'it''s' ''";
    // The word x becomes $0 of sh, so the loop over $@ starts at cc. Inside single quotes a
    // doubled quote stands for one quote, so 'it''s' arrives as it's, and a bare '' arrives as an
    // empty argument instead of vanishing.
    EXPECT_EQ(Zel_Process_Launch_Wait(cmd.c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(ReadFile(Out()), "[cc][a b][it's][]");
    // Extra arguments arrive whole, blanks included.
    const char *extra[] = {"with blank", "plain"};
    const std::string cmd2 = "sh -c 'for a in \"$@\"; do printf \"[%s]\" \"$a\"; done > " + Out() + "' x";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Zel_Process_Launch_Wait(cmd2.c_str(), 2, extra, ZELD_PROCESS_ECHO), 0);
    fflush(stdout);
    const std::string echo = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(Out()), "[with blank][plain]");
    // The echoed command line puts double quotes around the argument that holds a blank and leaves
    // plain bare.
    EXPECT_NE(echo.find(" x \"with blank\" plain\n"), std::string::npos) << echo;
}

TEST_F(Process, ExitStatusIsReturnedAndUnrunnableCommandsAreReported) {
    EXPECT_EQ(Zel_Process_Launch_Wait("sh -c 'exit 3'", 0, nullptr, 0), 3);
    ::testing::internal::CaptureStderr();
    // The closing quote is missing. The result is -1, which can't be mistaken for an exit status
    // of 0 to 255.
    EXPECT_EQ(Zel_Process_Launch_Wait("sh -c 'exit 3", 0, nullptr, 0), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unterminated single-quoted character group in command"),
              std::string::npos);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Process_Launch_Wait("zel-no-such-program --x", 0, nullptr, 0), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to execute external program:"), std::string::npos);
    EXPECT_NE(err.find("zel-no-such-program"), std::string::npos);
    EXPECT_GT(Zel_Process_Id(), 0);
}

TEST_F(Process, DotSlashRunsTheToolOfTheCurrentDirectory) {
    const std::string tool = home_ + "/tool";
    WriteFile(tool, "#!/bin/sh\nexit 5\n");
    chmod(tool.c_str(), 0755);
    // The relative name ./tool depends on the working directory, so this has to come before the
    // launch.
    ASSERT_EQ(Zel_Working_Dir_Set(home_.c_str()), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Zel_Process_Launch_Wait("./tool", 0, nullptr, ZELD_PROCESS_ECHO | ZELD_PROCESS_LOG), 5);
    fflush(stdout);
    // Echo and session log both show the name without its ./ prefix.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tool\n");
    EXPECT_NE(ReadFile(admin_ + "/session_log").find("\ttool\r\n"), std::string::npos);
}

TEST_F(Process, ShellCommandRedirectsBothStreamsAndAnUnopenableOutputEndsTheProgram) {
    const std::string line = "sh -c \"echo out; echo err 1>&2; exit 4\"";
    EXPECT_EQ(Zel_Process_Shell_Wait(line.c_str(), 0, Out().c_str(), Out().c_str()), 4);
    // Both streams go to one file without overwriting each other: with separate positions starting
    // at 0, the 4 bytes of err would replace the 4 bytes of out.
    EXPECT_EQ(ReadFile(Out()), "out\nerr\n");
    const std::string errf = home_ + "/err.txt";
    // Double quotes group words here and a backslash keeps a quote literal. printf gets a"b, c d
    // and e as three arguments and repeats its format for each.
    EXPECT_EQ(Zel_Process_Shell_Wait("printf \"%s|\" a\\\"b \"c d\" e", 0, Out().c_str(), errf.c_str()), 0);
    EXPECT_EQ(ReadFile(Out()), "a\"b|c d|e|");
    EXPECT_EQ(ReadFile(errf), "");
    // The call exits instead of returning, so it is run as a death test in a process of its own.
    // The parentheses are escaped because the message is matched as a regular expression.
    EXPECT_EXIT(Zel_Process_Shell_Wait("true", 0, "/no/such/dir/out", nullptr), ::testing::ExitedWithCode(255),
                "open\\(\\) failed in zel_oe_process_console_exec.");
}

// The start value is no possible exit status, so a callback that did not run shows up in the
// comparison.
int g_done_code = -100;
void *g_done_data = nullptr;
Zel_Event_Semaphore *g_sem = nullptr;

void on_done(void *data, int code) {
    g_done_code = code;
    g_done_data = data;
    // Set last, once both globals hold their values, because the waiting test reads them next.
    Zel_Event_Semaphore_Set(g_sem);
}

TEST_F(Process, CompletionArrivesThroughTheEventQueue) {
    int marker = 0;
    g_sem = Zel_Event_Semaphore_Create();
    EXPECT_GT(Zel_Process_Launch("sh -c 'exit 3'", 0, nullptr, on_done, &marker, 0), 0);
    Zel_Event_Events_Process_Wait(g_sem, 10.0);
    EXPECT_EQ(g_done_code, 3);
    EXPECT_EQ(g_done_data, &marker);
    // Code and semaphore are both put back, or the second wait could end on the first launch's
    // signal with the old status 3 still in place.
    g_done_code = -100;
    Zel_Event_Semaphore_Reset(g_sem);
    EXPECT_EQ(Zel_Process_Shell("sh -c \"exit 6\"", on_done, &marker, 0, nullptr, nullptr), 0);
    Zel_Event_Events_Process_Wait(g_sem, 10.0);
    EXPECT_EQ(g_done_code, 6);
    Zel_Event_Semaphore_Destroy(g_sem);
}

class SharedObjects : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        libm_ = "/lib/x86_64-linux-gnu/libm.so.6";
        // A skip in SetUp also keeps the test body from running, so the tests can rely on libm_
        // being there.
        if (!std::filesystem::exists(libm_)) GTEST_SKIP() << "no libm at " << libm_;
    }
    std::string libm_;
};

TEST_F(SharedObjects, LoadsAreCountedPerPath) {
    const std::string link = home_ + "/libmi0.so";
    std::filesystem::create_symlink(libm_, link);
    void *a = nullptr, *b = nullptr;
    // %arch% is replaced by i0, which turns the name into that of the link, libmi0.so.
    ASSERT_EQ(Zel_Dl_Shobj_Load((home_ + "/libm%arch%.so").c_str(), &a), 1);
    ASSERT_EQ(Zel_Dl_Shobj_Load(link.c_str(), &b), 1);  // the same path once substituted
    EXPECT_EQ(a, b);
    void *cosine = nullptr;
    EXPECT_EQ(Zel_Dl_Sym_Get(a, "cos", &cosine), 1);
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(cosine)(0.0), 1.0);
    // Two loads of one path need two unloads: the first takes the count from 2 to 1, so cos is
    // still found afterwards.
    EXPECT_EQ(Zel_Dl_Shobj_Unload(a), 1);
    EXPECT_EQ(Zel_Dl_Sym_Get(a, "cos", &cosine), 1);  // still loaded
    EXPECT_EQ(Zel_Dl_Shobj_Unload(a), 1);

    ::testing::internal::CaptureStderr();
    // Starts non-null, so the null check further down proves that the lookup cleared it.
    void *missing = &missing;
    EXPECT_EQ(Zel_Dl_Sym_Get_Quiet(b == a ? a : b, "zel_no_such_symbol", &missing), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(missing, nullptr);
}

TEST_F(SharedObjects, FailedLoadRecordsNothing) {
    ZelE_Error_Recover_Squelch = 0;
    void *h = &h;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Dl_Shobj_Load((home_ + "/libnone.so").c_str(), &h), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error loading shared object file"), std::string::npos);
    EXPECT_EQ(h, nullptr);
    // Once the file exists, the same path loads.
    std::filesystem::create_symlink(libm_, home_ + "/libnone.so");
    // Success here shows that the failed attempt left no entry for this path that would block a
    // retry.
    EXPECT_EQ(Zel_Dl_Shobj_Load((home_ + "/libnone.so").c_str(), &h), 1);
    Zel_Ll list;
    Zel_Ll_Init(&list);
    Zel_Ll_Append_Tail(&list, h);
    void *sine = nullptr;
    EXPECT_EQ(Zel_Dl_Sym_From_List_Get(&list, "sin", &sine), 1);
    EXPECT_NE(sine, nullptr);
    // The callback does nothing, so freeing the list leaves the handle loaded for the unload that
    // follows.
    Zel_Ll_Dealloc_Proc(&list, [](void *) {});
    EXPECT_EQ(Zel_Dl_Shobj_Unload(h), 1);
}

}  // namespace
