// Collect and compare runs in real child processes: the reference format,
// every record kind matching and differing, alignment after a failed record,
// long lines, damaged reference files, nested reports, reference copies and
// the testing tree.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/zel_oe_file.h"
#include "test_run_util.h"

namespace fs = std::filesystem;

namespace {

// The text is tied to the basename "s", which is the name the tests in this program open. With
// another basename LogBody would not find it.
const char kHeaderEnd[] = "Using scriptfile and reference file with basename s.\r\n\r\n";

// The log after its two header lines.
std::string LogBody(const std::string &log) {
    // Without the header end the whole log comes back, so a run that stopped early shows its log
    // in the failed comparison instead of throwing from substr.
    const size_t at = log.find(kHeaderEnd);
    return at == std::string::npos ? log : log.substr(at + strlen(kHeaderEnd));
}

// Setting ZelI_Test_Num_Entries by hand stands in for a script line: its value becomes the number
// in the BEGIN and END marks. The index stays set after the call, so the exit record that follows
// carries the same number.
void Record(int index, std::vector<std::string> lines) {
    ZelI_Test_Num_Entries = index;
    Lines l(std::move(lines));
    Zel_Test_State_Write_or_Verify(l.get(), 0);
}

// ---- a scripted session with every record kind ----------------------------

enum Change { kNone, kState, kExist, kEquiv, kCommand, kError, kExit };

// Collect runs RecordSession in a child, which leaves a script and a reference behind. Compare
// then prepares the files again and lets PlaySession repeat the script against that reference. A
// Change other than kNone alters one observation, either through the files on disk, through the
// text Act reports, or through the way the program ends.
class Session : public TestingRun {
protected:
    std::string File(const char *name) { return tree_ + "/tmp_output/" + name; }

    // What the program does for a user action: a state dump, and for "fail"
    // an expected error plus a report kept out of the records.
    static void Act(const std::vector<std::string> &words, Change change) {
        // Words are joined with single blanks, so {"open", "model"} gives "action: open model".
        std::string joined;
        for (const auto &w : words) joined += (joined.empty() ? "" : " ") + w;
        Lines state({"action: " + joined, change == kState ? "state: changed" : "state: steady"});
        Zel_Test_State_Write_or_Verify(state.get(), 0);
        if (!words.empty() && words[0] == "fail") {
            // This report becomes a record of its own under the number of the current action,
            // because no script line is stored for it. The code is its fifth line, and that is the
            // one kError alters.
            Zel_Error_Print(ZELD_ERROR_RECOVER, "client", "model fails", change == kError ? "code 2" : "code 1",
                            nullptr);
            // The process id differs between the collecting and the comparing child. Without
            // ZELD_ERROR_NO_VERIFY this text would enter the reference and the playback could not
            // match it.
            Zel_Error_Print(ZELD_ERROR_WARN | ZELD_ERROR_NO_VERIFY, "client", "time varies",
                            std::to_string(getpid()).c_str(), nullptr);
        }
    }

    // The assertion ends StoreWords alone; the caller carries on after a failed store.
    static void StoreWords(int type, std::vector<std::string> words, int kind = 0) {
        Lines l(std::move(words));
        ASSERT_EQ(Zel_Script_Event_Store(type, l.get(), kind), 1);
    }

    // Records the script while collecting the reference.
    void RecordSession() {
        // Each event is stored just before the matching observation is made, so a record gets the
        // number of its script line. Storing after observing would shift the numbers that the
        // expected reference and script texts rely on.
        ASSERT_EQ(Zel_Script_Open("s", ZELD_SCRIPT_RECORD), 1);
        StoreWords(ZELD_SCRIPT_USER, {"open", "model"});
        Act({"open", "model"}, kNone);
        StoreWords(ZELD_SCRIPT_VERIFY, {File("c.txt")}, ZELD_VERIFY_FILE_EXISTENCE);
        Zel_Verify_File_Exists(File("c.txt").c_str(), ZELD_VERIFY_RECORD);
        StoreWords(ZELD_SCRIPT_VERIFY, {File("a.txt"), File("b.txt")}, ZELD_VERIFY_FILE_EQUIVALENCE);
        Zel_Verify_File_Equiv(File("a.txt").c_str(), File("b.txt").c_str(), ZELD_VERIFY_RECORD);
        // The command exits with 0 while the flag file exists and with 1 when it does not, so
        // leaving out the file is enough to alter record 4.
        const std::string cmd = "/usr/bin/test -e " + File("flag");
        StoreWords(ZELD_SCRIPT_VERIFY, {cmd}, ZELD_VERIFY_EXECUTE_COMMAND);
        Zel_Verify_Exec_Command(cmd.c_str(), ZELD_VERIFY_RECORD);
        StoreWords(ZELD_SCRIPT_USER, {"fail", "now"});
        Act({"fail", "now"}, kNone);
        Zel_Script_Close();
    }

    // Plays the script back; the planted change alters what is observed.
    static void PlaySession(Change change) {
        // The verify events have no branch in the loop below: records 2 to 4 are compared inside
        // Zel_Script_Event_Get. Only user events need the program to act, which gives record 1 and
        // the records numbered 5.
        ASSERT_EQ(Zel_Script_Open("s", ZELD_SCRIPT_PLAYBACK), 1);
        for (;;) {
            int type = -1;
            Zel_Ll words;
            Zel_Ll_Init(&words);
            ASSERT_EQ(Zel_Script_Event_Get(&type, &words), 1);
            std::vector<std::string> w;
            for (Zel_Ll_Cell *c = words.head; c != nullptr; c = c->next) {
                // The word is copied before its element is freed. The caller owns the elements as
                // well as the cells, and the two are released separately.
                w.emplace_back(static_cast<char *>(c->element));
                Zel_Unimem_Free(c->element);
            }
            Zel_Ll_Dealloc_Cells(&words);
            // The end event is tested after the cells are released, so the last list is given back
            // too.
            if (type == ZELD_SCRIPT_END) break;
            if (type == ZELD_SCRIPT_USER) Act(w, change);
        }
        Zel_Script_Close();
        // Aborting after the script is closed leaves the earlier records matching and alters just
        // the exit record, from status 0 to status -1.
        if (change == kExit) Zel_Abort_Program();
    }

    // Puts the files into the state the session observes. It runs in the parent before the child
    // starts, and again for each comparison, so a change planted for one case does not leak into
    // the next.
    void Files(Change change) {
        WriteFile(File("a.txt"), "same\n");
        WriteFile(File("b.txt"), change == kEquiv ? "other\n" : "same\n");
        // Both files are removed first because a preceding case may have left them; kExist and
        // kCommand depend on their absence.
        fs::remove(File("c.txt"));
        fs::remove(File("flag"));
        if (change != kExist) WriteFile(File("c.txt"), "c\n");
        if (change != kCommand) WriteFile(File("flag"), "");
    }

    // A failed assertion here returns from Collect but not from the test that called it, so the
    // test goes on and reports further failures.
    void Collect() {
        Files(kNone);
        RunResult r = Run("collect", [this] { RecordSession(); });
        ASSERT_EQ(r.status, 0) << r.out;
    }

    // The reference from Collect stays in place while files and logs are renewed. Clearing the
    // logs matters because the tests compare the body of one run exactly, and one test calls this
    // in a loop. The extra arguments go to the child's command line.
    RunResult Compare(Change change, const std::vector<std::string> &extra = {}) {
        Files(change);
        ClearLogs();
        return Run(
            "compare", [change] { PlaySession(change); }, extra);
    }
};

// Pins the reference byte for byte. Three records share number 5, since the error report and the
// exit have no script line of their own and keep the number of the last user action. The "time
// varies" warning must not show up.
TEST_F(Session, ReferenceHoldsEveryRecordKind) {
    Collect();
    const std::string ref = Ref("s");
    const std::string want =
        "===BEGIN=== 1\r\naction: open model\r\nstate: steady\r\n====END==== 1\r\n"
        "===BEGIN=== 2\r\nfile does exist: " +
        File("c.txt") +
        "\r\n====END==== 2\r\n"
        "===BEGIN=== 3\r\nfiles have equivalent contents: " +
        File("a.txt") + " and " + File("b.txt") +
        "\r\n====END==== 3\r\n"
        "===BEGIN=== 4\r\nUnix shell command returned status:0\r\n====END==== 4\r\n"
        "===BEGIN=== 5\r\naction: fail now\r\nstate: steady\r\n====END==== 5\r\n"
        "===BEGIN=== 5\r\n  * Program:   testprog (Version (unknown) )\r\n  * Package:   client\r\n"
        "  * Function:  Function Name Unavailable\r\n  * Error:     model fails\r\n               code 1\r\n"
        "====END==== 5\r\n"
        "===BEGIN=== 5\r\nProgram exiting with status 0\r\n====END==== 5\r\n";
    EXPECT_EQ(ref, want);
    // In the script, the words of a user event are separated by blanks with one blank after the
    // last, while the parts of a verify event are separated by colons.
    const std::string script = ReadFile(tree_ + "/ref/s.scr");
    EXPECT_EQ(script, "1:user:open model \r\n2:verify:file_existence:" + File("c.txt") +
                          "\r\n3:verify:file_equivalence:" + File("a.txt") + ":" + File("b.txt") +
                          "\r\n4:verify:execute_command:/usr/bin/test -e " + File("flag") + "\r\n5:user:fail now \r\n");
}

TEST_F(Session, UnchangedPlaybackMatchesEveryRecord) {
    Collect();
    // Verbose mode adds a SUCCESS line per matched record; without it the log body holds just the
    // failures, warnings and the summary.
    RunResult r = Compare(kNone, {"-test_verbose", "on"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string want;
    // Seven records for five script lines: the action, the report and the exit all carry number 5.
    for (int i : {1, 2, 3, 4, 5, 5, 5})
        want += "SUCCESS: record " + std::to_string(i) + ": reference record successfully matched all lines.\r\n";
    want += "\r\nTest run successfully matched 7 records, failed on 0 records.\r\n";
    const std::string log = Log("s");
    // The first header line holds the start time, so just its fixed beginning and the program name
    // are checked. The body after the header is compared exactly.
    EXPECT_EQ(log.rfind("Log started on ", 0), 0u) << log;
    EXPECT_NE(log.find(" for program testprog.\r\n"), std::string::npos);
    EXPECT_EQ(LogBody(log), want);
}

// Each change must fail at exactly one place, and the run must stop there. The column "matched"
// counts the records before the failure: kError has 5 because records 1 to 4 and the action
// numbered 5 still match.
TEST_F(Session, EachRecordKindMadeToDiffer) {
    Collect();
    struct Case {
        Change change;
        int record, line, ref_line;
        std::string ref, test;
        int matched;
    } cases[] = {
        {kState, 1, 2, 3, "state: steady", "state: changed", 0},
        {kExist, 2, 1, 6, "file does exist: " + File("c.txt"), "file does not exist: " + File("c.txt"), 1},
        {kEquiv, 3, 1, 9, "files have equivalent contents: " + File("a.txt") + " and " + File("b.txt"),
         "files do not have equivalent contents: " + File("a.txt") + " and " + File("b.txt"), 2},
        {kCommand, 4, 1, 12, "Unix shell command returned status:0", "Unix shell command returned status:1", 3},
        {kError, 5, 5, 23, "               code 1", "               code 2", 5},
        {kExit, 5, 1, 26, "Program exiting with status 0", "Program exiting with status -1", 6},
    };
    for (const Case &c : cases) {
        RunResult r = Compare(c.change);
        // A status of -1 reaches the parent as 255, since just the low eight bits of an exit
        // status are passed on.
        EXPECT_EQ(r.status, 255) << c.ref;
        const std::string rec = "ERROR: record " + std::to_string(c.record) + ": ";
        // The expected body holds the differing line, a total for the record and the summary. No
        // later record appears, as the run ends at the first failure without -test_continue.
        const std::string want = rec + "line " + std::to_string(c.line) +
                                 " of record failed. (Reference file line number: " + std::to_string(c.ref_line) +
                                 ")\r\n   ref: " + c.ref + "\r\n  test: " + c.test + "\r\n" + rec +
                                 "reference record failed to match for 1 line.\r\n\r\nTest run successfully matched " +
                                 std::to_string(c.matched) + (c.matched == 1 ? " record" : " records") +
                                 ", failed on 1 record.\r\n";
        EXPECT_EQ(LogBody(Log("s")), want) << c.ref;
        // The notice printed by the child uses plain newlines, unlike the log, whose lines end in
        // a carriage return and a newline.
        EXPECT_NE(r.out.find("\n\nWARNING: script playback and program terminated:\n reference record failed to "
                             "match for 1 line.\n"),
                  std::string::npos)
            << r.out;
    }
}

// ---- records compared one by one ------------------------------------------

class Records : public TestingRun {};

TEST_F(Records, CollectFormatAtIndexThree) {
    // Starting at 3 shows that the marks take the current index and not the position in the file.
    // The exit record repeats 3, because nothing advances the index.
    RunResult r = Run("collect", [] {
        Zel_Test_Files_Open("s");
        Record(3, {"alpha", "beta"});
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Ref("s"),
              "===BEGIN=== 3\r\nalpha\r\nbeta\r\n====END==== 3\r\n"
              "===BEGIN=== 3\r\nProgram exiting with status 0\r\n====END==== 3\r\n");
}

TEST_F(Records, ShortAndLongRecordsDoNotMisalignLaterOnes) {
    // Four records of one or two lines, followed by the exit record, make five in the reference.
    ASSERT_EQ(Run("collect",
                  [] {
                      Zel_Test_Files_Open("s");
                      Record(1, {"a"});
                      Record(2, {"b"});
                      Record(3, {"c"});
                      Record(4, {"d", "e"});
                  })
                  .status,
              0);
    // After a mismatch in length the comparison must go on at the next BEGIN mark. Records 2, 4
    // and the exit record still match, which makes 3, and records 1 and 3 fail. The status is 255
    // even though the run was allowed to continue.
    RunResult r = Run("compare",
                      [] {
                          Zel_Test_Files_Open("s");
                          Record(1, {"a", "extra"});  // the reference record ends first
                          Record(2, {"b"});
                          Record(3, {});  // the reference record has more
                          Record(4, {"d", "e"});
                      },
                      {"-test_continue", "on"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(LogBody(Log("s")),
              "ERROR: record 1: too few reference data lines in file.\r\n"
              "ERROR: record 3: too many reference data lines.\r\n"
              "\r\nTest run successfully matched 3 records, failed on 2 records.\r\n");
}

// Lines holding these marks count as equal although the text before and after the mark differs. A
// differing index gives a warning and no failure, so the status stays 0.
TEST_F(Records, VolatileMarksMatchAndIndexMismatchWarns) {
    ASSERT_EQ(Run("collect",
                  [] {
                      Zel_Test_Files_Open("s");
                      Record(1, {"x:assign_status:1", "y:Attribute Properties:options:a"});
                  })
                  .status,
              0);
    RunResult r = Run("compare", [] {
        Zel_Test_Files_Open("s");
        // The program is at index 2 while the reference record says 1; the warning carries the 1
        // from the reference.
        Record(2, {"z:assign_status:2", "w:Attribute Properties:options:b"});
        // The index goes back to 1 for the exit record, which was collected under 1. Left at 2, it
        // would cause a second warning.
        ZelI_Test_Num_Entries = 1;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(LogBody(Log("s")),
              "WARNING: record 1: record index does not match index of corresponding script line.\r\n"
              "\r\nTest run successfully matched 2 records, failed on 0 records.\r\n");
}

// Lines of 300 and 100000 characters must be written, read back and logged without being cut or
// split.
TEST_F(Records, LinesLongerThanAnyBuffer) {
    const std::string a(300, 'a');
    std::string b(100000, 'b');
    ASSERT_EQ(Run("collect",
                  [&] {
                      Zel_Test_Files_Open("s");
                      Record(1, {a, b});
                  })
                  .status,
              0);
    EXPECT_EQ(Run("compare",
                  [&] {
                      Zel_Test_Files_Open("s");
                      Record(1, {a, b});
                  })
                  .status,
              0);
    // The two matches are the record with the long lines and the exit record.
    EXPECT_NE(LogBody(Log("s")).find("matched 2 records, failed on 0 records."), std::string::npos);
    std::string changed = b;
    // Only the last character changes, so a comparison that stopped short of the full length would
    // wrongly succeed. Both lines must also appear whole in the log. The line is number 3 in the
    // reference, after the BEGIN mark and the line of 300 characters.
    changed[99999] = 'c';
    ClearLogs();
    EXPECT_EQ(Run("compare",
                  [&] {
                      Zel_Test_Files_Open("s");
                      Record(1, {a, changed});
                  })
                  .status,
              255);
    EXPECT_NE(Log("s").find("ERROR: record 1: line 2 of record failed. (Reference file line number: 3)\r\n   ref: " +
                            b + "\r\n  test: " + changed + "\r\n"),
              std::string::npos);
}

// The reference is written by hand in place of a collect run. Errors carry record -1 until an
// index has been read from the BEGIN line, and the index read after that. An index such as
// 99999999999 does not fit an int and counts as bad format. The binary case passes an explicit
// length, because a string built from the pointer alone would end at the leading zero byte.
TEST_F(Records, DamagedReferenceIsALoggedFailure) {
    const std::string huge(10000, 'W');
    struct Case {
        const char *what;
        bool present;
        std::string contents;
        std::string error;
    } cases[] = {
        {"missing", false, "", "ERROR: record -1: unable to open testing reference file for reading"},
        {"empty", true, "", "ERROR: record -1: error reading reference file for first line of record"},
        {"no index", true, "garbage\r\n",
         "ERROR: record -1: error reading reference file, improper format at beginning of record"},
        {"index too large", true, "===BEGIN=== 99999999999\r\na\r\n====END==== 1\r\n",
         "ERROR: record -1: error reading reference file, improper format at beginning of record"},
        {"wrong word", true, "==BEGIN== 1\r\na\r\n====END==== 1\r\n",
         "ERROR: record 1: error reading reference file, improper start format at beginning of record"},
        {"long word", true, huge + " 1\r\na\r\n====END==== 1\r\n",
         "ERROR: record 1: error reading reference file, improper start format at beginning of record"},
        {"truncated in record", true, "===BEGIN=== 1\r\n",
         "ERROR: record 1: error reading line of record from reference file"},
        {"no end", true, "===BEGIN=== 1\r\na\r\n",
         "ERROR: record 1: error reading reference file to find end of record"},
        {"next begins before end", true,
         "===BEGIN=== 1\r\na\r\n===BEGIN=== 1\r\nProgram exiting with status 0\r\n====END==== 1\r\n",
         "ERROR: record 1: error reading reference file to find end of record"},
        {"binary", true, std::string("\0\xff\r\n\n\n", 5),
         "ERROR: record -1: error reading reference file, improper format"},
    };
    for (const Case &c : cases) {
        // A damaged reference must fail the run in both settings; -test_continue does not turn it
        // into a success.
        for (const char *cont : {"off", "on"}) {
            // Removing the file first makes the "missing" case real on its second pass and keeps
            // contents from the preceding case out.
            fs::remove(RefPath("s"));
            if (c.present) WriteFile(RefPath("s"), c.contents);
            ClearLogs();
            RunResult r = Run("compare",
                              [] {
                                  Zel_Test_Files_Open("s");
                                  Record(1, {"a"});
                              },
                              {"-test_continue", cont});
            EXPECT_EQ(r.status, 255) << c.what << " continue " << cont;
            EXPECT_NE(Log("s").find(c.error), std::string::npos) << c.what << " continue " << cont << "\n" << Log("s");
            // The close at the end of the run still writes the summary.
            EXPECT_NE(Log("s").find("\r\n\r\nTest run successfully matched "), std::string::npos)
                << c.what << " continue " << cont << "\n"
                << Log("s");
        }
    }
}

TEST_F(Records, ReportDuringARecordDoesNotNestOne) {
    ASSERT_EQ(Run("collect",
                  [] {
                      Zel_Test_Files_Open("s");
                      Record(1, {"a"});
                      Record(2, {"b"});
                  })
                  .status,
              0);
    // Record 1 differs and its log lines cannot be written: the write failure
    // is reported while the record is being compared.  That report must not
    // take record 2 of the reference as a record of its own.
    RunResult r = Run("compare",
                      [] {
                          Zel_Test_Files_Open("s");
                          // The fault lasts for record 1 alone; the call with -1 ends it so that
                          // record 2 is compared under normal conditions.
                          zel_oe_file_write_fault_set(0);
                          Record(1, {"z"});
                          zel_oe_file_write_fault_set(-1);
                          ZelI_Test_Num_Entries = 2;
                          // Record is not used here because the return value of the comparison is
                          // needed.
                          Lines l({"b"});
                          const int ok = Zel_Test_State_Write_or_Verify(l.get(), 0);
                          // The counts travel in the exit status: one success and one failure give
                          // 1 * 10 + 1 = 11. Had the report used up record 2 of the reference, "b"
                          // would have met the exit record and failed. Calling exit directly keeps
                          // this number, where a run that returns normally after a failure ends
                          // with 255.
                          exit(ok == 1 ? ZelI_Test_Num_Successful_Records * 10 + ZelI_Test_Num_Failed_Records : 99);
                      },
                      {"-test_continue", "on"});
    EXPECT_EQ(r.status, 11);
}

TEST_F(Records, NoReferenceFileOpenIsRecoverable) {
    // The files are left unopened on purpose. The save must return -1 and let the program go on,
    // so the child reports 3 for that result and 4 for another.
    RunResult r = Run("collect", [] {
        Lines l({"a"});
        exit(Zel_Test_State_Write_or_Verify(l.get(), 0) == -1 ? 3 : 4);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(ReadFile(admin_ + "/err_log").find("must have an open reference file before attempting to save state"),
              std::string::npos);
}

// ---- reference copies -------------------------------------------------------

TEST_F(Records, ReferenceCopiesStayInTheReferenceDirectory) {
    WriteFile(Path("src/a/b/c.txt"), "one");
    WriteFile(Path("src/d.txt"), "two");
    // The number at the end counts copies over the whole run and not per file name, so d.txt
    // starts at 2. Slashes and backslashes both separate directories. For a path ending in ".."
    // the last part is the name, and the number makes it the ordinary name ".._4" inside the
    // reference directory instead of a step out of it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Path("src/a/b/c.txt"), "c.txt_0"},
        {Path("src\\a\\b\\c.txt"), "c.txt_1"},
        {Path("src/a/b/../../d.txt"), "d.txt_2"},
        {Path("src\\a\\..\\..\\src\\d.txt"), "d.txt_3"},
        {Path("src/a/.."), ".._4"},
    };
    const std::string ref = tree_ + "/ref";
    RunResult r = Run("collect", [&] {
        Zel_Test_Files_Open("s");
        int failures = 0;
        for (const auto &c : cases) {
            char buf[ZELC_PATH_BUF_SIZE];
            Zel_Test_File_Ref_Copy(c.first.c_str(), buf);
            if (std::string(buf) != ref + "/" + c.second) ++failures;
        }
        // Assertions made in the child would not reach the parent's test result, so the number of
        // wrong names is handed over as the status.
        exit(failures);
    });
    EXPECT_EQ(r.status, 0);
    // The fifth case names a directory, so just the first four are expected to be regular files.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::is_regular_file(ref + "/" + cases[i].second)) << cases[i].second;
    // This copy was requested by the path with backslashes; its contents show that the path led to
    // the same source file.
    EXPECT_EQ(ReadFile(ref + "/c.txt_1"), "one");
    EXPECT_EQ(ReadFile(ref + "/d.txt_3"), "two");
    // Nothing landed beside the reference directory or above it.
    for (const auto &e : fs::recursive_directory_iterator(home_)) {
        const std::string name = e.path().filename().string();
        if (name.find(".txt_") != std::string::npos) {
            // Both sides are made canonical so that links in the path to the temporary directory
            // cannot make equal directories look different.
            EXPECT_EQ(fs::canonical(e.path().parent_path()), fs::canonical(ref)) << e.path();
        }
    }
    // A compare run asking for the same paths gets the same names.
    r = Run("compare", [&] {
        Zel_Test_Files_Open("s");
        int failures = 0;
        for (const auto &c : cases) {
            char buf[ZELC_PATH_BUF_SIZE];
            if (Zel_Test_File_Ver_Name(c.first.c_str(), buf) != 1 || std::string(buf) != ref + "/" + c.second)
                ++failures;
        }
        exit(failures);
    });
    EXPECT_EQ(r.status, 0);
}

TEST_F(Records, CopyOfAMissingFileFails) {
    RunResult r = Run("collect", [&] {
        Zel_Test_Files_Open("s");
        char buf[ZELC_PATH_BUF_SIZE];
        const int a = Zel_Test_File_Ref_Copy(Path("nothing").c_str(), buf);
        const int b = Zel_Test_File_Ver_Name(Path("nothing").c_str(), buf);
        // The count must stay 0 after a failure. If a failed copy used up a number, later names
        // would shift.
        exit(a == -1 && b == -1 && ZelI_Test_Ref_File_Count == 0 ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(ReadFile(admin_ + "/err_log").find("error opening file in Zel_Test_File_Ref_Copy () "),
              std::string::npos);
}

// ---- the testing tree and the attributes ------------------------------------

TEST_F(TestingRun, TreeBecomesTheModelDirectoriesAndLinkLoopsEnd) {
    // The directory b is made before a, yet the expected list has a first and goes down into a/x
    // before it reaches b. The links lead back to directories already visited and must neither
    // repeat an entry nor keep the walk going.
    const std::string in = tree_ + "/initial_input";
    fs::create_directories(in + "/b");
    fs::create_directories(in + "/a/x");
    fs::create_symlink(in, in + "/a/loop");  // back to the top of the walk
    fs::create_symlink(in + "/a", in + "/a/x/up");
    RunResult r = Run("none", [] {
        std::string got;
        for (Zel_Ll_Cell *c = ZelE_Env_Mod_Dirs.head; c != nullptr; c = c->next)
            got += static_cast<const char *>(c->element) + std::string("\n");
        fputs(got.c_str(), stdout);
        fputs(ZelI_Test_Ref_Dir, stdout);
        fputs("\n", stdout);
        fputs(ZelI_Test_Log_Dir, stdout);
        fflush(stdout);
    });
    EXPECT_EQ(r.status, 0);
    // The model directories come out as tmp_output, ref and then the walked input tree, followed
    // by the reference and log directories. The output is compared whole, so other text printed by
    // the child would fail the test.
    EXPECT_EQ(r.out, tree_ + "/tmp_output\n" + tree_ + "/ref\n" + in + "\n" + in + "/a\n" + in + "/a/x\n" + in +
                         "/b\n" + tree_ + "/ref\n" + tree_ + "/log");
}

TEST_F(TestingRun, WithoutATreeTheFirstModelDirectoryServes) {
    const std::string a = Path("models/a"), b = Path("models/b");
    fs::create_directories(a);
    fs::create_directories(b);
    // The child is started by hand because its command line names two model directories and no
    // testing tree.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> args = {"prog", "-no_env_db", "-test_mode", "collect", "-mod_dirs", a, b};
        std::vector<char *> argv;
        // The pointers refer to the strings in args, so args must not grow or go away while argv
        // is in use. Passing data() gives the writable characters that argv expects.
        for (auto &x : args) argv.push_back(x.data());
        argv.push_back(nullptr);
        Zel_Open(static_cast<int>(args.size()), argv.data());
        Zel_Env_Std_Sources(static_cast<int>(args.size()), argv.data(), "nx_admin", 0x07);
        Zel_Env_Static_Requests(ZelI_Test_Env_Req_Array, 4);
        Zel_Testing_Init();
        Zel_Test_Files_Open("s");
        // The first model directory must serve for references and logs alike. The three checks are
        // folded into the status, as an assertion in the child would be lost.
        exit(a == ZelI_Test_Ref_Dir && a == ZelI_Test_Log_Dir && ZelE_Test_Mode == ZELD_TEST_MODE_COLLECT ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(fs::exists(a + "/s.ref"));
}

TEST_F(TestingRun, MissingTreeDirectoryAborts) {
    const std::pair<const char *, const char *> cases[] = {
        {"tmp_output", "error finding temporary testing output directory"},
        {"ref", "error finding testing reference directory"},
        {"initial_input", "error finding initial input testing directory"},
        {"log", "error finding testing log directory"},
    };
    // The tree is rebuilt for each case with one of its four directories left out. The child's
    // body is empty, since the abort comes from setting up the testing tree.
    for (const auto &c : cases) {
        fs::remove_all(tree_);
        for (const char *d : {"tmp_output", "ref", "initial_input", "log"})
            if (strcmp(d, c.first) != 0) fs::create_directories(tree_ + "/" + d);
        EXPECT_EQ(Run("collect", [] {}).status, 255) << c.first;
        const std::string log = ReadFile(admin_ + "/err_log");
        // The error log is not cleared between these cases. The messages and paths differ from
        // case to case, so an older entry cannot satisfy a later check.
        EXPECT_NE(log.find(c.second), std::string::npos) << c.first;
        EXPECT_NE(log.find("File Path: " + tree_ + "/" + c.first), std::string::npos) << c.first;
    }
    // A top directory that is missing, or given as an empty value: both are
    // no directory.
    const std::string missing = tree_;
    // The last case left the top directory in place with three entries, so it has to be removed
    // here. The path was copied beforehand because tree_ is overwritten in the loop.
    fs::remove_all(missing);
    for (const std::string &top : {missing, std::string()}) {
        // Both passes expect the same message, so the log of the first must be gone before the
        // second.
        fs::remove(admin_ + "/err_log");
        tree_ = top;
        EXPECT_EQ(Run("collect", [] {}).status, 255) << "top '" << top << "'";
        EXPECT_NE(ReadFile(admin_ + "/err_log").find("error finding top level testing directory"), std::string::npos)
            << "top '" << top << "'";
    }
}

TEST_F(TestingRun, IllegalTestModeAborts) {
    // The value differs from a legal one just in its capital letter, so matching the mode is case
    // sensitive.
    RunResult r = Run("Collect", [] {});
    EXPECT_EQ(r.status, 255);
    const std::string log = ReadFile(admin_ + "/err_log");
    EXPECT_NE(log.find("string env. variable (test_mode) assigned illegal value (Collect)"), std::string::npos);
    EXPECT_NE(log.find("legal values: none, compare, collect"), std::string::npos);
}

TEST_F(TestingRun, SummaryCountsAndCollectMovesTheOldReferenceAside) {
    ASSERT_EQ(Run("collect",
                  [] {
                      Zel_Test_Files_Open("s");
                      Record(1, {"a"});
                      Record(2, {"b"});
                  })
                  .status,
              0);
    // The text is kept now because the second collect run below writes a new reference under the
    // same name.
    const std::string first = Ref("s");
    RunResult r = Run("compare",
                      [] {
                          Zel_Test_Files_Open("s");
                          Record(1, {"y"});
                          Record(2, {"x"});
                          // The warning takes the number of the latest record, 2, and counts
                          // neither as a match nor as a failure. The single match in the summary
                          // is the exit record, which also shows the singular form "1 record".
                          Zel_Test_Log_Client_Warning("client note");
                      },
                      {"-test_continue", "on"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(
        Log("s").find(
            "WARNING: record 2: client note\r\n\r\nTest run successfully matched 1 record, failed on 2 records.\r\n"),
        std::string::npos)
        << Log("s");
    // A new collect run keeps the previous reference in the administration
    // directory's tmp.
    ASSERT_EQ(Run("collect", [] { Zel_Test_Files_Open("s"); }).status, 0);
    EXPECT_EQ(ReadFile(admin_ + "/tmp/s.ref"), first);
}

// With testing off, opening the files leaves the descriptor at -1 and creates no reference. The
// error report goes through without needing one, and the exit status 7 is handed back unchanged.
TEST_F(TestingRun, ModeNoneRecordsNothing) {
    RunResult r = Run("none", [] {
        Zel_Test_Files_Open("s");
        Zel_Error_Print(ZELD_ERROR_RECOVER, "client", "ignored", nullptr, nullptr);
        exit(Zel_Test_Active() == 0 && ZelI_Test_Ref_Fdesc == -1 && zel_test_program_exit(7) == 7 ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(RefPath("s")));
}

}  // namespace

namespace {

// A compare run that never opened its files has compared nothing: it fails.
TEST_F(TestingRun, CompareRunWithoutFilesFails) {
    // With no files open the compare run ends with 255, while a collect run in the same state ends
    // with 0. Neither may log the complaint about a missing open reference file, which belongs to
    // an explicit attempt to save state.
    EXPECT_EQ(Run("compare", [] {}).status, 255);
    EXPECT_EQ(Run("collect", [] {}).status, 0);
    EXPECT_EQ(ReadFile(admin_ + "/err_log").find("must have an open reference file"), std::string::npos);
}

}  // namespace
