// Error reporting: categories, standard error layout, the error log with the
// function-stack block, handlers, the in-progress guard, file-path texts.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/zel_error_int.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Sends reports through Zel_Error_Print and checks each place they can reach: standard error, the
// log file in the administration directory, the registered handlers and the composed message
// lines. Report captures standard error for one call, Log reads the file back, and handlers leave
// what they were given in globals that the tests inspect afterwards. Other tests cover the
// function-stack block in the log, the exit of fatal categories, and the helper texts for paths
// and platform error codes. The fixture empties the record of handler calls before each test.
struct Seen {
    std::string title, m1, m2, m3;
};
// Global because handlers are plain function pointers and cannot capture the fixture.
std::vector<Seen> g_seen;
std::string g_log_at_pre_abort;
std::string g_log_path;

// Builds strings straight from the arguments, so it relies on the library passing "" and not null
// for an absent message.
void record(const char *t, const char *a, const char *b, const char *c) { g_seen.push_back({t, a, b, c}); }

class Error : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        g_seen.clear();
        // A copy of the log's path for the abort handler, which has no access to admin_.
        g_log_path = admin_ + "/err_log";
    }
    std::string Log() const { return ReadFile(admin_ + "/err_log"); }
    // Runs a report and returns what it wrote to standard error.
    static std::string Report(int code, const char *m1, const char *m2 = nullptr, const char *m3 = nullptr) {
        ::testing::internal::CaptureStderr();
        Zel_Error_Print(code, "Zel (Quintara)", m1, m2, m3);
        return ::testing::internal::GetCapturedStderr();
    }
};

// Splits at each eol and keeps empty lines; an eol at the very end adds no extra element. For
// example "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string &s, const std::string &eol) {
    std::vector<std::string> out;
    size_t pos = 0, next;
    while ((next = s.find(eol, pos)) != std::string::npos) {
        out.push_back(s.substr(pos, next - pos));
        pos = next + eol.size();
    }
    if (pos < s.size()) out.push_back(s.substr(pos));
    return out;
}

TEST_F(Error, StandardErrorLayoutOfARecoverableError) {
    const std::string err = Report(ZELD_ERROR_RECOVER, "read from file failed", "File Path: /tmp/x");
    const auto lines = Lines(err, "\n");
    // Must stop the test on failure, because the checks below index up to lines[6].
    ASSERT_EQ(lines.size(), 7u) << err;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "<<< Recoverable Error >>>");
    // The time differs from run to run, so only the label and a minimum length are checked.
    EXPECT_EQ(lines[2].substr(0, 15), "  * Time:      ");
    EXPECT_GT(lines[2].size(), 20u);
    EXPECT_EQ(lines[3], "  * Program:   Generic Program (Version (unknown) )");
    EXPECT_EQ(lines[4], "  * Error:     read from file failed");
    EXPECT_EQ(lines[5], "               File Path: /tmp/x");
    EXPECT_EQ(lines[6], "");
    // Six lines are composed but standard error shows four of them: the package and function lines
    // appear only in the log.
    EXPECT_EQ(ZelI_Error_Mesg_Count, 6);
}

TEST_F(Error, CategoriesDecideWhereAReportGoes) {
    // Each row sets the switches, makes one report and says where it must arrive. The last row
    // uses a code outside the known categories: it is composed but written nowhere.
    struct Case {
        int code;
        int squelch, diag;
        bool handler;      // a recoverable handler is registered
        bool want_stderr;  // written to standard error
        bool want_handler;
        bool want_log;
    } cases[] = {
        {ZELD_ERROR_RECOVER, 0, 0, false, true, false, true},
        {ZELD_ERROR_WARN, 0, 0, false, true, false, true},
        {ZELD_ERROR_WARN, 0, 0, true, false, true, true},   // the handler replaces stderr
        {ZELD_ERROR_WARN, 1, 0, true, false, false, true},  // squelched: still logged
        {ZELD_ERROR_RECOVER | ZELD_ERROR_NO_VERIFY, 0, 0, false, true, false, true},
        {ZELD_ERROR_DIAG, 0, 0, false, false, false, false},
        {ZELD_ERROR_DIAG, 0, 1, true, true, false, true},  // diagnostics never call the handler
        {7, 0, 1, true, false, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        ZelE_Error_Recover_Squelch = c.squelch;
        ZelE_Error_Diag_Enable = c.diag;
        Zel_Error_Reg_Recov_Handler(c.handler ? record : nullptr);
        g_seen.clear();
        // The log grows from row to row, so a row is judged by whether the file got longer, not by
        // its content.
        const size_t before = Log().size();
        const std::string err = Report(c.code, "case text");
        EXPECT_EQ(!err.empty(), c.want_stderr) << err;
        EXPECT_EQ(g_seen.size(), c.want_handler ? 1u : 0u);
        EXPECT_EQ(Log().size() > before, c.want_log);
        // Composition happens for every category.
        EXPECT_STREQ(ZelI_Error_Mesg_Apc[4], "case text");
        // Has to be zero again after each report, or the next row's report would be taken as
        // nested and dropped.
        EXPECT_EQ(ZelI_Error_Invoked, 0);
    }
}

TEST_F(Error, HandlerGetsEmptyStringsForAbsentMessages) {
    Zel_Error_Reg_Recov_Handler(record);
    EXPECT_EQ(Zel_Error_Recov_Handler_Get(), record);
    Report(ZELD_ERROR_RECOVER, "only one");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].title, "<<< Recoverable Error >>>");
    EXPECT_EQ(g_seen[0].m1, "only one");
    EXPECT_EQ(g_seen[0].m2, "");
    EXPECT_EQ(g_seen[0].m3, "");
}

// Reports from inside the handler. Without the in-progress guard the inner report would call this
// handler again, and so on without end.
void nested(const char *t, const char *a, const char *b, const char *c) {
    record(t, a, b, c);
    Zel_Error_Print(ZELD_ERROR_WARN, "inner", "inner report", nullptr, nullptr);
}

TEST_F(Error, ReportFromAHandlerIsDropped) {
    Zel_Error_Reg_Recov_Handler(nested);
    const std::string err = Report(ZELD_ERROR_WARN, "outer");
    // A single call was recorded: the inner report never got as far as the handler.
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Log().find("inner report"), std::string::npos);
    // The inner report is dropped before composition, so the outer report's text is still in
    // place.
    EXPECT_STREQ(ZelI_Error_Mesg_Apc[4], "outer");
    // The guard is released afterwards.
    Zel_Error_Reg_Recov_Handler(nullptr);
    EXPECT_NE(Report(ZELD_ERROR_WARN, "later"), "");
}

TEST_F(Error, LogGetsEveryReportLineAndTheStackInCrLfLines) {
    Zel_Client_Program("logtest");
    Report(ZELD_ERROR_WARN, "first", "second", "third");
    const std::string log = Log();
    std::string want = "\r\n<<< Warning >>>\r\n";
    for (int i = 0; i < 7; ++i) want += std::string(ZelI_Error_Mesg[i]) + "\r\n";
    want +=
        "\r\n"
        "  * Function call stack: (builds down)\r\n"
        "    [NOTE: Optimized libraries used; call stack is incomplete]\r\n"
        "    ------------------------------------------------------------\r\n"
        "             Call   Block\r\n"
        "             Count  Line#  Function\r\n"
        "    ------------------------------------------------------------\r\n"
        "    ------------------------------------------------------------\r\n"
        "\r\n";
    // The whole file can be compared because this is the only report in it. With an empty stack
    // the two rules stand directly under each other.
    EXPECT_EQ(log, want);
    EXPECT_STREQ(ZelI_Error_Mesg[2], "  * Package:   Zel (Quintara)");
    EXPECT_STREQ(ZelI_Error_Mesg[3], "  * Function:  Function Name Unavailable");
    EXPECT_STREQ(ZelI_Error_Mesg[6], "               third");
    // Flag 0 marks the time line, the one whose text changes between runs; the other six are fixed
    // by the input.
    EXPECT_EQ(ZelI_Error_Mesg_Deterministic[0], 0);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(ZelI_Error_Mesg_Deterministic[i], 1) << i;
}

TEST_F(Error, LogListsTheFunctionStack) {
    static Zel_Fstack_Fun_Desc f_main = {"main"}, f_kernel = {"*kernel (int n)"}, f_leaf = {"leaf"};
    Zel_Fstack_Entry e[3] = {{&f_main, 1, 10}, {&f_kernel, 2, 20}, {&f_leaf, 3, 30}};
    int32_t *depth = zel_oe_fstack_size();
    // The entries are locals of this test, so the depth has to return to zero before it ends.
    // Three entries need no wrapping of the index.
    for (auto &entry : e) zel_oe_fstack()[(*depth)++] = &entry;
    Report(ZELD_ERROR_WARN, "with stack");
    *depth = 0;
    const std::string log = Log();
    // The function line names the innermost entry.
    EXPECT_NE(log.find("  * Function:  leaf\r\n"), std::string::npos);
    // The dotted rule comes just before the entry whose name starts with '*', separating it from
    // its callers.
    const std::string block =
        "    ------------------------------------------------------------\r\n"
        "     0)          1     10  main\r\n"
        "    ............................................................\r\n"
        "     1)          2     20  *kernel (int n)\r\n"
        "     2)          3     30  leaf\r\n"
        "    ------------------------------------------------------------\r\n\r\n";
    EXPECT_NE(log.find(block), std::string::npos) << log;
}

TEST_F(Error, DeepStackListsTheRetainedEntries) {
    static Zel_Fstack_Fun_Desc f = {"deep"};
    static Zel_Fstack_Entry e = {&f, 1, 1};
    Zel_Fstack_Block *b = zel_oe_fstack_block();
    // One shared entry fills every slot, since only the numbering matters here.
    for (int i = 0; i < ZELC_FSTACK_SLOTS; ++i) b->entries[i] = &e;
    b->depth = ZELC_FSTACK_SLOTS + 5;
    std::string out;
    // Formats the block directly with "\n" line ends, so no report or log file is involved.
    zel_error_fstack_text(b, out, "\n");
    b->depth = 0;
    // The depth is five more than the slots, so entries 0 to 4 are overwritten: the list runs from
    // 5 to 1028 and entry 4 must be absent.
    EXPECT_NE(out.find("    (5 outer entries not shown)\n"), std::string::npos);
    EXPECT_NE(out.find("    1028)          1      1  deep\n"), std::string::npos);
    EXPECT_EQ(out.find("     4)"), std::string::npos);
}

TEST_F(Error, NoAdministrationDirectoryMeansNoLog) {
    // An empty directory name turns off the log alone; the report still reaches standard error.
    ZelE_Env_Admin_Dir[0] = '\0';
    EXPECT_NE(Report(ZELD_ERROR_WARN, "nowhere"), "");
    EXPECT_EQ(Log(), "");
}

TEST_F(Error, ThirdMessageWithoutSecondMovesUp) {
    Report(ZELD_ERROR_WARN, "a", "b", "c");
    Report(ZELD_ERROR_WARN, "one", nullptr, "three");
    EXPECT_EQ(ZelI_Error_Mesg_Count, 6);
    // The third message takes the place of the absent second, leaving no gap, and the count is 6
    // instead of 7.
    EXPECT_STREQ(ZelI_Error_Mesg_Apc[5], "three");
    EXPECT_STREQ(ZelI_Error_Mesg_Apc[6], "");
    EXPECT_EQ(ZelI_Error_Mesg_Deterministic[6], 0);
}

TEST_F(Error, LongTextsAreCutToTheLine) {
    const std::string longtext(1000, 'x');
    Zel_Patch_Level_Set(std::string(511, 'p').c_str());
    Report(ZELD_ERROR_WARN, longtext.c_str());
    // 15 characters of label column plus at most 240 of text make 255; the program line, filled by
    // the long patch level, is cut the same way.
    EXPECT_EQ(strlen(ZelI_Error_Mesg[4]), size_t(15 + 240));
    EXPECT_EQ(strlen(ZelI_Error_Mesg[1]), size_t(15 + 240));
}

TEST_F(Error, AbortNoExitRunsBothAbortHandlersLogsAndReturns) {
    Zel_Error_Reg_Pre_Abort_Handler([](const char *t, const char *, const char *, const char *) {
        // Reads the file while the report is still under way; an empty result proves that the
        // handler runs before the log is written.
        g_log_at_pre_abort = ZelTestHome::ReadFile(g_log_path);
        g_seen.push_back({std::string("pre:") + t, "", "", ""});
    });
    Zel_Error_Reg_Abort_Handler([](const char *t, const char *, const char *, const char *) {
        // The flag is joined to the title, so ":1" shows that standard error was already written
        // when this handler ran.
        g_seen.push_back({std::string("abort:") + t + ":" + std::to_string(ZelS_Error_Stderr_Updated), "", "", ""});
    });
    const std::string err = Report(ZELD_ERROR_ABORT_NO_EXIT, "keeps going");
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].title, "pre:<<< Program Abort >>>");
    EXPECT_EQ(g_log_at_pre_abort, "");  // called before anything is written
    EXPECT_EQ(g_seen[1].title, "abort:<<< Program Abort >>>:1");
    EXPECT_EQ(ZelS_Error_Stderr_Updated, 0);
    EXPECT_NE(err.find("<<< Program Abort >>>"), std::string::npos);
    EXPECT_NE(Log().find("keeps going"), std::string::npos);
    // The guard is released after an abort report that returns, so later reports still get out.
    EXPECT_NE(Report(ZELD_ERROR_WARN, "later"), "");
}

TEST_F(Error, FaultAndAbortEndTheProgram) {
    // Runs in a child process, which the report ends with code 255; the expression also pins the
    // order of the title, time and error lines.
    EXPECT_EXIT(Zel_Error_Print(ZELD_ERROR_ABORT, "Zel (Quintara)", "fatal", nullptr, nullptr),
                ::testing::ExitedWithCode(255), "<<< Program Abort >>>\n  \\* Time: .*\n.*\n  \\* Error:     fatal\n");
    EXPECT_EXIT(Zel_Error_Print(ZELD_ERROR_FAULT, "Zel (Quintara)", "broken", nullptr, nullptr),
                ::testing::ExitedWithCode(255), "<<< Program Fault >>>");
    // The log got both reports before the program ended.
    const std::string log = Log();
    EXPECT_NE(log.find("\r\n<<< Program Abort >>>\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\n<<< Program Fault >>>\r\n"), std::string::npos);
}

TEST_F(Error, FaultHandlerRunsWithStderrUpdated) {
    EXPECT_EXIT(
        {
            Zel_Error_Reg_Fault_Handler([](const char *, const char *m1, const char *, const char *) {
                // Prints instead of using g_seen, because memory changed in the child process is
                // lost to the parent.
                fprintf(stderr, "handler saw %s with %d\n", m1, ZelS_Error_Stderr_Updated);
            });
            Zel_Error_Print(ZELD_ERROR_FAULT, "p", "boom", nullptr, nullptr);
        },
        ::testing::ExitedWithCode(255), "handler saw boom with 1");
}

TEST_F(Error, FilePathTextsCutLongPathsWithAnEllipsis) {
    const std::string p300(300, 'a');
    // The path part holds 205 characters: a longer path keeps its first 202 and gets three dots,
    // while one of exactly 205 stays whole.
    EXPECT_EQ(std::string(Zel_Error_File_Path(p300.c_str())), "File Path: " + std::string(202, 'a') + "...");
    EXPECT_EQ(std::string(Zel_Error_File_Path(std::string(205, 'b').c_str())), "File Path: " + std::string(205, 'b'));
    EXPECT_STREQ(Zel_Error_Dir_Path("/d"), "Dir Path: /d");
    EXPECT_STREQ(Zel_Error_File_Name("n.c"), "File Name: n.c");
    EXPECT_STREQ(Zel_Error_File_Line("/f.c", 12), "File Path: /f.c, Line: 12");
    // The result is a shared buffer, not a new string, so a caller must use or copy it before the
    // next call overwrites it.
    EXPECT_EQ(Zel_Error_File_Path("x"), ZelI_Error_File_Mesg);
}

TEST_F(Error, PlatformErrorCodesGiveTheirTextAndUnknownOnesTheirNumber) {
    struct {
        int code;
        const char *text;
    } cases[] = {{2, "File not found"},    {3, "Path not found"},     {4, "Too many open files"}, {5, "Access denied"},
                 {8, "Not enough memory"}, {87, "Invalid parameter"}, {259, "No more items"},     {1234, "Error 1234"}};
    // 1234 has no text of its own and falls back to "Error" and the number.
    for (auto &c : cases) EXPECT_STREQ(zel_oe_win32_strerror(c.code), c.text);
}

TEST_F(Error, StackPrintWritesTheCallStackToStandardError) {
    ::testing::internal::CaptureStderr();
    Zel_Error_Fstack_Print();
    const std::string out = ::testing::internal::GetCapturedStderr();
    // The first 40 characters are the heading with the newline on each side; the rest depends on
    // the stack.
    EXPECT_EQ(out.substr(0, 40), "\n  * Function call stack: (builds down)\n");
}

}  // namespace
