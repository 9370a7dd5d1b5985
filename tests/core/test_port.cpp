// Start-up, identity, system directories, environment and session log.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/zel_port_int.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// The identity and release settings a test changes are put back, so that
// the tests also pass one after the other in one process.
class Port : public ZelTestHome {
protected:
    // The "(unknown)" put back here is the release name that the directory test finds in
    // /tree/(unknown)/sys without setting one, so a release left over from another test would
    // change those paths. The base class's TearDown runs last.
    void TearDown() override {
        Zel_Client_Release("(unknown)");
        Zel_Dist_Level_Set("");
        Zel_Patch_Level_Set("");
        ZelE_Env_Use_Rel_Name = 1;
        ZelE_Env_Root_Dir[0] = '\0';
        ZelTestHome::TearDown();
    }
};

TEST_F(Port, OpenTwiceChangesNothing) {
    char a0[] = "prog";
    char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
    EXPECT_EQ(ZelI_Package_Opened, 1);
    // The name set between the two opens differs from argv[0], so a second open that took its name
    // from argv again would show in the comparison below.
    Zel_Client_Program("first");
    Zel_Open(1, argv);
    EXPECT_STREQ(ZelS_Program_Name, "first");
}

TEST_F(Port, MemOptimizeArgumentSetsTheSchemeAndTheFirstOneWins) {
    // Each child starts a fresh process, so that its Zel_Open is the first
    // one even when earlier tests of this process opened the library.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The option counts as on when it stands alone or is followed by "-x". The value words are
    // matched without regard to case, and in the row with FALSE and then on the earlier value
    // decides.
    struct Case {
        std::vector<std::string> args;
        int want;
    } cases[] = {
        {{"p"}, 1},
        {{"p", "-mem_optimize"}, 1},
        {{"p", "-mem_optimize", "-x"}, 1},
        {{"p", "-mem_optimize", "off"}, 0},
        {{"p", "-mem_optimize", "FALSE", "-mem_optimize", "on"}, 0},
        {{"p", "-mem_optimize", "Yes"}, 1},
        {{"p", "-mem_optimize", "disabled"}, 0},
    };
    for (const Case &c : cases) {
        // The exit status carries two values at once: the setting as the tens digit and the scheme
        // in use as the units digit. Both 1 gives 11 and both 0 gives 0, which is want * 11. If
        // the two disagree the status is 10 or 1, and no case accepts that.
        EXPECT_EXIT(
            {
                std::vector<char *> argv;
                for (const auto &s : c.args) argv.push_back(const_cast<char *>(s.c_str()));
                argv.push_back(nullptr);
                Zel_Open(static_cast<int>(c.args.size()), argv.data());
                exit(ZelE_Mem_Optimize * 10 + zel_core_mem_optimize_scheme());
            },
            ::testing::ExitedWithCode(c.want * 11), "")
            << c.args.back();
    }
}

TEST_F(Port, IdentitySettersAreBounded) {
    const std::string longname(300, 'n');
    // The setter returns the length it stored, not the length it was given: 300 characters come
    // back as the buffer size less one, the last byte being the terminator.
    EXPECT_EQ(Zel_Client_Program(longname.c_str()), ZELC_PROGRAM_NAME_SIZE - 1);
    EXPECT_EQ(strlen(ZelS_Program_Name), size_t(ZELC_PROGRAM_NAME_SIZE - 1));
    const std::string longlevel(2000, 'l');
    EXPECT_EQ(Zel_Patch_Level_Set(longlevel.c_str()), ZELC_LEVEL_SIZE - 1);
    char buf[ZELC_LEVEL_SIZE];
    EXPECT_EQ(Zel_Patch_Level_Get(buf), ZELC_LEVEL_SIZE - 1);
    EXPECT_EQ(Zel_Dist_Level_Set("B"), 1);
    EXPECT_EQ(Zel_Dist_Level_Get(buf), 1);
    EXPECT_STREQ(buf, "B");
    // An overlong user name is cut and still reported as 1, unlike the level getters, which return
    // a length. The check below needs more than the buffer can hold, so the 100 characters must
    // stay at least as long as ZELC_USER_NAME_SIZE - 1.
    setenv("TAV9_USER_NAME", std::string(100, 'u').c_str(), 1);
    char user[ZELC_USER_NAME_SIZE];
    EXPECT_EQ(Zel_User_Name_Get(user), 1);
    EXPECT_EQ(strlen(user), size_t(ZELC_USER_NAME_SIZE - 1));
}

TEST_F(Port, ReleaseNameJoinsTheDistLevelAndIsEmptyWhenNotUsed) {
    char buf[512];
    Zel_Client_Release("7.0");
    Zel_Dist_Level_Set("B");
    Zel_Release_Name_Get(buf);
    EXPECT_STREQ(buf, "7.0_B");
    // An empty level takes the underscore away with it, so the name is "7.0" and not "7.0_".
    Zel_Dist_Level_Set("");
    Zel_Release_Name_Get(buf);
    EXPECT_STREQ(buf, "7.0");
    // With the flag off the buffer is still written, with an empty string. The "7.0" left in it by
    // the call before would otherwise be read as the name.
    ZelE_Env_Use_Rel_Name = 0;
    Zel_Release_Name_Get(buf);
    EXPECT_STREQ(buf, "");
}

TEST_F(Port, SystemDirectoriesAreBuiltUnderTheRootAndCutToTheBuffer) {
    char buf[512];
    snprintf(ZelE_Env_Root_Dir, sizeof ZelE_Env_Root_Dir, "/tree");
    // The return value is the length of the path, as the overlong root at the end of this test
    // also relies on.
    EXPECT_EQ(Zel_Sys_Bin_Dir_Get(buf), int(strlen("/tree/(unknown)/sys/pc_intel_linux/bin")));
    EXPECT_STREQ(buf, "/tree/(unknown)/sys/pc_intel_linux/bin");
    Zel_Sys_Dir_Get(buf);
    EXPECT_STREQ(buf, "/tree/(unknown)/sys");
    Zel_Sys_Doc_Dir_Get(buf);
    EXPECT_STREQ(buf, "/tree/(unknown)/sys/doc");
    // Without the release name its whole path segment goes, separator included:
    // /tree/(unknown)/sys becomes /tree/sys. The flag stays 0 for the rest of the test, and
    // TearDown sets it back.
    ZelE_Env_Use_Rel_Name = 0;
    Zel_Sys_Lib_Dir_Get(buf);
    EXPECT_STREQ(buf, "/tree/sys/pc_intel_linux/lib");
    Zel_Sys_Images_Dir_Get(buf);
    EXPECT_STREQ(buf, "/tree/sys/images");
    // The shared object is looked for under bin, not lib, and the base name gets both the "lib"
    // prefix and the ".so" suffix.
    Zel_Sys_Basename_To_Shobjpath("model", buf);
    EXPECT_STREQ(buf, "/tree/sys/pc_intel_linux/bin/libmodel.so");

    // The admin directory lies directly under the root, without a sys segment, and ends in a
    // separator. A root ending in a backslash gets a backslash after "admin", a root ending in a
    // slash gets no second one, and an empty root gives "/admin/".
    struct {
        const char *root, *want;
    } admin[] = {{"D:\\", "D:\\admin\\"}, {"/tree", "/tree/admin/"}, {"/tree/", "/tree/admin/"}, {"", "/admin/"}};
    for (auto &c : admin) {
        snprintf(ZelE_Env_Root_Dir, sizeof ZelE_Env_Root_Dir, "%s", c.root);
        Zel_Sys_Admin_Dir_Get(buf);
        EXPECT_STREQ(buf, c.want) << c.root;
    }

    // A root that fills the buffer is cut, never overrun.
    memset(ZelE_Env_Root_Dir, 'r', sizeof ZelE_Env_Root_Dir - 1);
    ZelE_Env_Root_Dir[sizeof ZelE_Env_Root_Dir - 1] = '\0';
    // The buffer is larger than the 512 bytes the call may use, and filled with X, so a write past
    // the end hits a known byte. The result is 511 characters, a terminator at index 511 and an
    // untouched X at index 512.
    char big[600];
    memset(big, 'X', sizeof big);
    EXPECT_EQ(Zel_Sys_Bin_Dir_Get(big), 511);
    EXPECT_EQ(big[511], '\0');
    EXPECT_EQ(big[512], 'X');
}

TEST_F(Port, ArchitectureNamesAndOnlyTheFirstArchMarkIsReplaced) {
    char buf[512];
    Zel_Sys_Arch_Name_Get(buf);
    EXPECT_STREQ(buf, "pc_intel_linux");
    Zel_Sys_Host_Type(buf);
    EXPECT_STREQ(buf, "LINUX");
    // This compares pointers, not text: the call returns the caller's own buffer.
    EXPECT_EQ(Zel_Sys_Arch_String(buf), buf);
    EXPECT_STREQ(buf, "i0");
    // The result tells whether a mark was replaced. A text without one is still copied to the
    // buffer, but the call returns 0.
    EXPECT_EQ(Zel_Sys_Arch_Sub_String_Replace("lib%arch%_%arch%.a", buf), 1);
    EXPECT_STREQ(buf, "libi0_%arch%.a");
    EXPECT_EQ(Zel_Sys_Arch_Sub_String_Replace("plain.a", buf), 0);
    EXPECT_STREQ(buf, "plain.a");
    EXPECT_EQ(Zel_Oe_Windows_Version_Get(), 2);
}

TEST_F(Port, EnvironmentLookupIgnoresCaseFallsBackForHomeAndRefusesOverlongValues) {
    char value[512];
    // The exact spelling must be absent, or the lookup would not need to try the upper-case one.
    unsetenv("zel_mixed");
    setenv("ZEL_MIXED", "upper", 1);
    EXPECT_EQ(Zel_Get_Envar("zel_mixed", value), 1);
    EXPECT_STREQ(value, "upper");
    EXPECT_EQ(Zel_Set_Envar("zel_mixed", "lower"), 1);
    EXPECT_EQ(Zel_Get_Envar("zel_mixed", value), 1);
    EXPECT_STREQ(value, "lower");
    EXPECT_EQ(Zel_Get_Envar("zel_no_such_variable", value), -1);
    EXPECT_EQ(Zel_Set_Envar("bad=name", "x"), -1);

    // "home" falls back to the home directory resolution.
    unsetenv("HOME");
    // Both spellings have to go because the lookup ignores case; either one left behind would
    // answer before the fallback is reached.
    unsetenv("home");
    EXPECT_EQ(Zel_Get_Envar("home", value), 1);
    EXPECT_EQ(std::string(value), home_);

    // A value that does not fit the 512-byte buffer is refused.
    setenv("ZEL_LONG", std::string(600, 'v').c_str(), 1);
    // The value is refused with -1, not cut as an overlong user name is, so a caller never works
    // with half a value.
    EXPECT_EQ(Zel_Get_Envar("ZEL_LONG", value), -1);
}

TEST_F(Port, HomeIsTheSetAttributeElseTheVariablesWithDriveAndPathTogether) {
    char buf[512];
    EXPECT_EQ(Zel_User_Home_Get(buf), 1);
    EXPECT_EQ(std::string(buf), home_);
    ZelE_Env_User_Home_Set = 1;
    snprintf(ZelE_Env_User_Home, sizeof ZelE_Env_User_Home, "/set/home");
    EXPECT_EQ(Zel_User_Home_Get(buf), 1);
    EXPECT_STREQ(buf, "/set/home");
    // The flag decides, not the text: the buffer still holds "/set/home" when the lookup below is
    // expected to fail.
    ZelE_Env_User_Home_Set = 0;
    for (const char *v : {"TAV9_USER_HOME", "tav9_user_home", "HOME", "home", "HOMEDRIVE", "homedrive"}) unsetenv(v);
    setenv("HOMEPATH", "\\Users\\u", 1);
    EXPECT_EQ(Zel_User_Home_Get(buf), -1);
    setenv("HOMEDRIVE", "C:", 1);
    EXPECT_EQ(Zel_User_Home_Get(buf), 1);
    EXPECT_STREQ(buf, "C:\\Users\\u");
}

TEST_F(Port, WorkingDirectoryIsReadBackAndAMissingOneIsRefused) {
    char buf[512];
    EXPECT_EQ(Zel_Working_Dir_Set(home_.c_str()), 1);
    EXPECT_EQ(Zel_Working_Dir_Get(buf), 1);
    EXPECT_EQ(std::string(buf), home_);
    EXPECT_EQ(Zel_Working_Dir_Set("/no/such/dir"), -1);
    char dst[64];
    // Backslashes turn into slashes and slashes already there are kept, so a path with mixed
    // separators comes out uniform.
    zel_oe_path_to_os_format("a\\b/c\\d", dst);
    EXPECT_STREQ(dst, "a/b/c/d");
}

TEST_F(Port, SessionLogAppendsTheCommandOrPrintsItWithoutALog) {
    Zel_Client_Program("logger");
    Zel_Session_Log_Write("REMOVE /x/y");
    const std::string log = ReadFile(admin_ + "/session_log");
    const std::string tail = ": logger issued the following command:\r\n\tREMOVE /x/y\r\n\r\n";
    // Only the end of the record is compared, since what precedes the program name is not fixed by
    // the test. The size check must stop the test first: on a shorter log the unsigned subtraction
    // below would wrap and substr would throw.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);

    // Without a log the record goes to standard output.
    ZelE_Env_Admin_Dir[0] = '\0';
    ::testing::internal::CaptureStdout();
    // The printed record has a heading of its own and ends its lines with a plain newline, where
    // the log file uses carriage return and newline.
    Zel_Session_Log_Write("COPY a b");
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "--- logger issued the following command: ---\n\tCOPY a b\n");
}

TEST_F(Port, InstalledProductIsTheFirstUncommentedLineCutToTheBuffer) {
    // The product file is found relative to the application directory: from tree/bin/app the
    // lookup goes to tree/etc.
    snprintf(ZelI_Env_App_Dir, sizeof ZelI_Env_App_Dir, "%s/tree/bin/app", home_.c_str());
    char buf[512];
    EXPECT_EQ(Zel_Installed_Product_String_Get(buf), -1);  // no file
    WriteFile(home_ + "/tree/etc/.installed_product", "# comment\r\n#another\r\nModeller 6.0\r\nrest\n");
    EXPECT_EQ(Zel_Installed_Product_String_Get(buf), 1);
    EXPECT_STREQ(buf, "Modeller 6.0");
    // The last comment line has no newline, so reaching the end of the file inside a comment must
    // also count as nothing found.
    WriteFile(home_ + "/tree/etc/.installed_product", "# only comments");
    EXPECT_EQ(Zel_Installed_Product_String_Get(buf), -1);
    // A single line of 5000 characters without a newline is cut to 511 and still counts as found.
    WriteFile(home_ + "/tree/etc/.installed_product", std::string(5000, 'p'));
    EXPECT_EQ(Zel_Installed_Product_String_Get(buf), 1);
    EXPECT_EQ(strlen(buf), 511u);
}

TEST_F(Port, LockNameHasNoBlanksAndThePromptRetriesOrFallsBackAtEndOfInput) {
    Zel_Open(0, nullptr);
    snprintf(ZelS_User_Name, sizeof ZelS_User_Name, "my user");
    Zel_User_Info_Load();
    EXPECT_STREQ(ZelI_Tfile_Lock_Name, "my_user");

    // With named locks on, the development name takes the place of the user name, and its blanks
    // become underscores in the same way.
    ZelE_Named_Locks = 1;
    snprintf(ZelE_User_Lock_Devname, sizeof ZelE_User_Lock_Devname, "dev name");
    Zel_User_Info_Load();
    EXPECT_STREQ(ZelI_Tfile_Lock_Name, "dev_name");

    // Prompted: a 32-character name is refused and asked again.
    ZelE_User_Lock_Devname[0] = '\0';
    const std::string input = std::string(32, 'x') + "\nmy name\n";
    FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    FILE *saved = stdin;
    // The prompt reads the global stdin, so the stream itself is exchanged. It has to be put back
    // before fclose, or later reads would use a closed stream.
    stdin = in;
    ::testing::internal::CaptureStdout();
    Zel_User_Info_Load();
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    stdin = saved;
    fclose(in);
    EXPECT_STREQ(ZelI_Tfile_Lock_Name, "my_name");
    EXPECT_NE(out.find("Lock name either too long or too short.\n"), std::string::npos);
    EXPECT_NE(out.find("\n=> Please enter development name for locks:\nName> "), std::string::npos);

    // End of input keeps the user name instead of asking forever.
    FILE *empty = fmemopen(const_cast<char *>(""), 0, "r");
    stdin = empty;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Zel_User_Info_Load();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    stdin = saved;
    fclose(empty);
    // The user name is still "my user" from the start of the test. The fallback must also replace
    // "my_name", the lock name left by the prompt before.
    EXPECT_STREQ(ZelI_Tfile_Lock_Name, "my_user");
}

TEST_F(Port, CleanupIsRepeatableAndEndAndAbortExitWithTheirStatus) {
    EXPECT_EQ(Zel_Cleanup(), 0);
    EXPECT_EQ(Zel_Cleanup(), 0);
    // Each exit happens in a child process, so the test itself goes on to the next check.
    EXPECT_EXIT(Zel_End_Program(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(zel_program_abort_hard(), ::testing::ExitedWithCode(255), "");
}

TEST_F(Port, AbortRemovesEnvDbWhenAsked) {
    const std::string db = home_ + "/env_db";
    WriteFile(db, "x");
    snprintf(ZelI_Env_File_Path, sizeof ZelI_Env_File_Path, "%s", db.c_str());
    // The child's memory is its own but the file system is shared, so the parent can see whether
    // the file survived. Without the request the abort leaves it alone.
    EXPECT_EXIT(Zel_Abort_Program(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(ReadFile(db), "x");
    EXPECT_EQ(Zel_Delete_Env_Db_On_Abort(1), 1);
    EXPECT_EXIT(Zel_Abort_Program(), ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(Port, ExitPausePromptsAndConsumesOnlyOneLine) {
    ZelE_Console_Exit_Pause = 1;
    // The pause has to read the first line up to its newline, however many characters come before
    // it. Anything left over would turn up in front of "next" in the fgets below.
    const std::string input = "0123456789abc\nnext\n";
    FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    FILE *saved = stdin;
    stdin = in;
    ::testing::internal::CaptureStdout();
    zel_console_exit_pause_test();
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Press <ENTER> to continue.\n");
    char rest[16];
    ASSERT_NE(fgets(rest, sizeof rest, stdin), nullptr);
    EXPECT_STREQ(rest, "next\n");
    stdin = saved;
    fclose(in);
}

TEST_F(Port, NopFunctionsReturnZeroOrNull) {
    EXPECT_EQ(Zel_Nop(), 0);
    EXPECT_EQ(zel_null_proc(), 0);
    EXPECT_EQ(Zel_Anop(), nullptr);
}

}  // namespace
