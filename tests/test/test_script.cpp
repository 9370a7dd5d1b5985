// Script recording and playback: stored lines, refusals of what could not be
// read back, playback of every record type, the verify checks and commands
// run without a shell.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_run_util.h"

namespace fs = std::filesystem;

namespace {

// Records and plays back test scripts in child processes, then compares the files they leave, byte
// for byte. Run forks for each body, so changes to globals stay in the child; a body counts its
// failed checks in bad and hands them over as the exit status, while the parent reads script,
// reference file and logs. Storing writes script lines, and playback reads them, carries out the
// verify checks and puts the results into the reference file. The typed tests repeat this with a
// type table in place, which changes the suffixes of script and reference file.
class Script : public TestingRun {
protected:
    std::string ScriptPath() { return tree_ + "/ref/s.scr"; }
    std::string ErrLog() { return ReadFile(admin_ + "/err_log"); }
};

// Wraps the items in a list that lasts for this one call, since Lines frees the cells on return.
// An empty vector gives an empty list, which the refusal cases use. Only verify records need a
// kind.
int Store(int type, std::vector<std::string> items, int kind = 0) {
    Lines l(std::move(items));
    return Zel_Script_Event_Store(type, l.get(), kind);
}

TEST_F(Script, RecordedLines) {
    RunResult r = Run("none", [] {
        if (Zel_Script_Open("s", ZELD_SCRIPT_RECORD) != 1) exit(1);
        // Each failed check adds 1, so status 0 means that every store gave the expected result.
        int bad = 0;
        bad += Store(ZELD_SCRIPT_USER, {"click", "ok"}) != 1;
        bad += Store(ZELD_SCRIPT_VERIFY, {"out.txt"}, ZELD_VERIFY_FILE_EXISTENCE) != 1;
        bad += Store(ZELD_SCRIPT_VERIFY, {"a b", "c"}, ZELD_VERIFY_FILE_EQUIVALENCE) != 1;
        bad += Store(ZELD_SCRIPT_VERIFY, {"m.mdl"}, ZELD_VERIFY_TFILE_EXISTENCE) != 1;
        bad += Store(ZELD_SCRIPT_VERIFY, {"m.mdl", "n.mdl"}, ZELD_VERIFY_TFILE_EQUIVALENCE) != 1;
        // The extra bit 32 doesn't change the kind and leaves no trace in the stored line.
        bad += Store(ZELD_SCRIPT_VERIFY, {"ls -l x"}, ZELD_VERIFY_EXECUTE_COMMAND | 32) != 1;
        // An application check gets the number of the record before it, so 6 appears twice in the
        // script.
        bad += Store(ZELD_SCRIPT_APP_SPEC, {"check", "graph"}) != 1;
        // An unknown type counts as success but writes no line.
        bad += Store(7, {"ignored"}) != 1;
        Zel_Script_Close();
        exit(bad);
    });
    EXPECT_EQ(r.status, 0);
    // Words are each followed by a blank, while paths and commands are separated by colons. That
    // is why the path "a b" can hold a blank and a word can't.
    EXPECT_EQ(ReadFile(ScriptPath()),
              "1:user:click ok \r\n"
              "2:verify:file_existence:out.txt\r\n"
              "3:verify:file_equivalence:a b:c\r\n"
              "4:verify:tfile_existence:m.mdl\r\n"
              "5:verify:tfile_equivalence:m.mdl:n.mdl\r\n"
              "6:verify:execute_command:ls -l x\r\n"
              "6:verify_app_spec:check graph \r\n");
}

TEST_F(Script, StoresThatCouldNotBeReadBackAreRefused) {
    const std::string pre = "Bad option passed to Zel_Script_Event_Store ()";
    // One refused call: the first three members go to Store, and detail is the text expected in
    // the error log. The cases cover a wrong number of items, an illegal kind, and characters that
    // playback would take for separators. An empty word is refused too, as it would disappear
    // between two blanks.
    struct Case {
        int type;
        std::vector<std::string> items;
        int kind;
        std::string detail;
    } cases[] = {
        {ZELD_SCRIPT_USER, {}, 0, pre + " for user action."},
        {ZELD_SCRIPT_APP_SPEC, {}, 0, pre + " for app. specific zel verify."},
        {ZELD_SCRIPT_VERIFY, {"a", "b"}, ZELD_VERIFY_FILE_EXISTENCE, pre + " for verify file existence."},
        {ZELD_SCRIPT_VERIFY, {"a"}, ZELD_VERIFY_FILE_EQUIVALENCE, pre + " for verify file equivalence."},
        {ZELD_SCRIPT_VERIFY, {}, ZELD_VERIFY_TFILE_EXISTENCE, pre + " for verify tfile existence."},
        {ZELD_SCRIPT_VERIFY, {"a"}, ZELD_VERIFY_TFILE_EQUIVALENCE, pre + " for verify tfile equivalence."},
        {ZELD_SCRIPT_VERIFY, {"a", "b"}, ZELD_VERIFY_EXECUTE_COMMAND, pre + " for verify execute command."},
        {ZELD_SCRIPT_VERIFY, {"a"}, 3, pre + ": illegal bitmask."},
        {ZELD_SCRIPT_USER, {"a:b"}, 0, pre + ": a word holds a colon, a blank or a line end."},
        {ZELD_SCRIPT_USER, {"two words"}, 0, pre + ": a word holds a colon, a blank or a line end."},
        {ZELD_SCRIPT_USER, {"ok", ""}, 0, pre + ": a word holds a colon, a blank or a line end."},
        {ZELD_SCRIPT_APP_SPEC, {"line\nend"}, 0, pre + ": a word holds a colon, a blank or a line end."},
        {ZELD_SCRIPT_VERIFY,
         {"C:\\out.txt"},
         ZELD_VERIFY_FILE_EXISTENCE,
         pre + ": a path or command holds a colon or a line end."},
        {ZELD_SCRIPT_VERIFY,
         {"a", "b\r"},
         ZELD_VERIFY_FILE_EQUIVALENCE,
         pre + ": a path or command holds a colon or a line end."},
        {ZELD_SCRIPT_VERIFY,
         {"echo\nrm x"},
         ZELD_VERIFY_EXECUTE_COMMAND,
         pre + ": a path or command holds a colon or a line end."},
    };
    for (const Case &c : cases) {
        // The log is removed first so that the text found below comes from this case and not from
        // an earlier one.
        fs::remove(admin_ + "/err_log");
        RunResult r = Run("none", [&] {
            Zel_Script_Open("s", ZELD_SCRIPT_RECORD);
            const int got = Store(c.type, c.items, c.kind);
            // A refused store must not use up a record number either, or the numbers in the script
            // would have gaps.
            exit(got == -1 && ZelI_Test_Num_Entries == 0 ? 0 : 1);
        });
        EXPECT_EQ(r.status, 0) << c.detail;
        EXPECT_EQ(ReadFile(ScriptPath()), "") << c.detail;
        const std::string log = ErrLog();
        EXPECT_NE(log.find("NORAX General Support\r\n               " + c.detail +
                           "\r\n               Internal error. Please notify support immedeately."),
                  std::string::npos)
            << c.detail << log;
    }
}

TEST_F(Script, OpenAndStoreMisuse) {
    RunResult r = Run("none", [] {
        int bad = 0;
        // Storing and reading both need an open script, so before the first successful open they
        // return -1.
        bad += Store(ZELD_SCRIPT_USER, {"a"}) != -1;
        int type = -1;
        bad += Zel_Script_Event_Get(&type, nullptr) != -1;
        // A failed open leaves no script in use, which is why the recording open after it
        // succeeds. The one after that fails because s is still open.
        bad += Zel_Script_Open("missing", ZELD_SCRIPT_PLAYBACK) != -1;
        bad += Zel_Script_Open("s", ZELD_SCRIPT_RECORD) != 1;
        bad += Zel_Script_Open("t", ZELD_SCRIPT_RECORD) != -1;
        exit(bad);
    });
    EXPECT_EQ(r.status, 0);
    const std::string log = ErrLog();
    for (const char *m : {"must open a script file before attempting to write to it", "couldn't find scriptfile",
                          "File Name: missing.scr", "can not open a script file while another is in use"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
    // An illegal mode doesn't return an error but ends the program with status 255.
    EXPECT_EQ(Run("none", [] { Zel_Script_Open("s", 3); }).status, 255);
    EXPECT_NE(ErrLog().find("Bad option passed to Zel_Script_Open()."), std::string::npos);
}

TEST_F(Script, PlaybackOfEveryRecordType) {
    const std::string out = tree_ + "/tmp_output";
    WriteFile(out + "/out.txt", "x");
    WriteFile(out + "/same.txt", "x");
    // The lines end in CRLF, in a bare LF, or, for the last one, in nothing, and all three forms
    // must be read. Damaged lines stand between good ones to show that playback goes on after an
    // error.
    WriteFile(ScriptPath(),
              "1:user:click  ok\t now \r\n"
              "7:verify:file_existence:out.txt\r\n"
              "8:verify:file_existence:gone.txt\n"
              "9:verify:file_equivalence:out.txt:same.txt\r\n"
              "10:verify:file_existence:C:\\out.txt\r\n"
              "11:verify:execute_command:/usr/bin/false\r\n"
              "12:verify:nonsense:a\r\n"
              "13:verify_app_spec:graph has 3\r\n"
              "14:user\r\n"
              "x:user:a\r\n"
              "15:mystery:a\r\n"
              "16:user:last");
    RunResult r = Run("collect", [&] {
        // The names in the script are relative, so the child has to be in the output directory for
        // out.txt to be found.
        if (chdir(out.c_str()) != 0) exit(9);
        Zel_Script_Open("s", ZELD_SCRIPT_PLAYBACK);
        std::string text;
        // The script has 12 lines; the two extra calls show that the end is reported again when
        // reading goes on past it.
        for (int i = 0; i < 14; ++i) {
            // Preset to -1, so a line whose type can't be determined shows up as -1 in the text.
            int type = -1;
            Zel_Ll words;
            Zel_Ll_Init(&words);
            const int got = Zel_Script_Event_Get(&type, &words);
            text += std::to_string(got) + " " + std::to_string(type) + " " + std::to_string(ZelI_Test_Num_Entries);
            // The words belong to the caller: each one is freed here, and the cells of the list
            // after the loop.
            for (Zel_Ll_Cell *c = words.head; c != nullptr; c = c->next) {
                text += std::string(" [") + static_cast<char *>(c->element) + "]";
                Zel_Unimem_Free(c->element);
            }
            Zel_Ll_Dealloc_Cells(&words);
            text += "\n";
        }
        printf("%s", text.c_str());
        fflush(stdout);
    });
    EXPECT_EQ(r.status, 0);
    // Blanks and tabs in a row separate words only once. The third number follows the one in the
    // script, so it jumps from 1 to 7. Record 10 fails because the colon in C:\out.txt splits the
    // path into two elements, yet its type and number are already set.
    EXPECT_NE(r.out.find("1 0 1 [click] [ok] [now]\n"
                         "1 3 7\n"
                         "1 3 8\n"
                         "1 3 9\n"
                         "-1 3 10\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 3 11\n"
                         "1 3 12\n"
                         "1 4 13 [graph] [has] [3]\n"
                         "-1 -1 13\n"
                         "-1 -1 13\n"
                         "-1 -1 15\n"
                         "1 0 16 [last]\n"
                         "1 5 16\n"
                         "1 5 16\n"),
              std::string::npos)
        << r.out;
    // The package's own recoverable errors are records too: a damaged script
    // shows in the comparison.
    auto err = [](int i, const std::string &extra) {
        return "===BEGIN=== " + std::to_string(i) +
               "\r\n  * Program:   testprog (Version (unknown) )\r\n  * Package:   Zel (Quintara) / Scripting "
               "Library\r\n  * Function:  Function Name Unavailable\r\n  * Error:     illegal format in script "
               "file\r\n" +
               extra + "====END==== " + std::to_string(i) + "\r\n";
    };
    // The error for record 13 comes twice, once for each of the two lines that didn't move the
    // number. The closing record carries 16, the last number reached, and comes from the normal
    // end of the program.
    EXPECT_EQ(Ref("s"),
              "===BEGIN=== 7\r\nfile does exist: out.txt\r\n====END==== 7\r\n"
              "===BEGIN=== 8\r\nfile does not exist: gone.txt\r\n====END==== 8\r\n"
              "===BEGIN=== 9\r\nfiles have equivalent contents: out.txt and same.txt\r\n====END==== 9\r\n" +
                  err(10, "               wrong number of elements for file exist\r\n") +
                  "===BEGIN=== 11\r\nUnix shell command returned status:1\r\n====END==== 11\r\n" + err(12, "") +
                  err(13, "") + err(13, "") + err(15, "") +
                  "===BEGIN=== 16\r\nProgram exiting with status 0\r\n====END==== 16\r\n");
    const std::string log = ErrLog();
    EXPECT_NE(log.find("illegal format in script file\r\n               wrong number of elements for file exist"),
              std::string::npos);
    EXPECT_NE(log.find("illegal format in script file"), std::string::npos);
}

TEST_F(Script, LineWithANulIsRefused) {
    static const char kScript[] = "1:user:a\0b\r\n2:user:c\r\n";
    // The length is given because the text holds a NUL: built from the pointer alone, the string
    // would stop after 1:user:a. The 1 taken off is the terminator of the literal.
    WriteFile(ScriptPath(), std::string(kScript, sizeof kScript - 1));
    RunResult r = Run("none", [] {
        Zel_Script_Open("s", ZELD_SCRIPT_PLAYBACK);
        int type = -1;
        Zel_Ll words;
        Zel_Ll_Init(&words);
        const int first = Zel_Script_Event_Get(&type, &words);
        const int empty = words.count == 0;
        // The refused line has been consumed as a whole, so this call gets the next one and not
        // the rest behind the NUL.
        const int second = Zel_Script_Event_Get(&type, &words);
        const bool ok = first == -1 && empty && second == 1 && type == ZELD_SCRIPT_USER && words.count == 1 &&
                        strcmp(static_cast<char *>(words.head->element), "c") == 0;
        exit(ok ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(ErrLog().find("illegal format in script file"), std::string::npos);
}

TEST_F(Script, CommandsRunWithoutAShell) {
    const std::string marker = Path("marker");
    RunResult r = Run("collect", [&] {
        // Opens the reference file without a script. No playback sets the record number then, so
        // it is set by hand, and the records below carry that 1.
        Zel_Test_Files_Open("s");
        ZelI_Test_Num_Entries = 1;
        int bad = 0;
        // A command without any word gives 255 and leaves no record, even though recording is
        // asked for.
        bad += Zel_Verify_Exec_Command("", ZELD_VERIFY_RECORD) != 255;
        bad += Zel_Verify_Exec_Command(" \t ", ZELD_VERIFY_RECORD) != 255;
        // Shell syntax is handed to the program as words, never interpreted.
        bad += Zel_Verify_Exec_Command(("/bin/echo a;touch " + marker + " $(touch " + marker + ")").c_str(),
                                       ZELD_VERIFY_RECORD) != 0;
        // With 0 in place of the record flag the status is returned but nothing is written, so the
        // reference file has no entry for it.
        bad += Zel_Verify_Exec_Command("/usr/bin/false", 0) != 1;
        // A program that can't be started leaves two records: the error itself and the status -1.
        bad += Zel_Verify_Exec_Command("/nonexistent/program", ZELD_VERIFY_RECORD) != -1;
        bad += Zel_Verify_File_Exists(marker.c_str(), 0) != -1;
        exit(bad);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    // Had a shell read the line, either the semicolon or the $( ) would have created the marker.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_NE(r.out.find("a;touch " + marker + " $(touch " + marker + ")\n"), std::string::npos) << r.out;
    EXPECT_EQ(Ref("s"),
              "===BEGIN=== 1\r\nUnix shell command returned status:0\r\n====END==== 1\r\n"
              "===BEGIN=== 1\r\n  * Program:   testprog (Version (unknown) )\r\n  * Package:   Zel (Quintara)\r\n"
              "  * Function:  Function Name Unavailable\r\n  * Error:     Unable to execute external program:\r\n"
              "               /nonexistent/program\r\n               /nonexistent/program\r\n====END==== 1\r\n"
              "===BEGIN=== 1\r\nUnix shell command returned status:-1\r\n====END==== 1\r\n");
}

}  // namespace

namespace {

// A type table reaching the script (33) and reference (53) types, every
// type without a header so that plain files serve as typed files.
const std::vector<Zel_Tfile_Type_Rec> &TypeTable() {
    // Built once and kept until the process ends, so the pointer that DeclareTypes hands out stays
    // valid.
    static const std::vector<Zel_Tfile_Type_Rec> table = [] {
        // The highest position needed is 53, hence 54 entries.
        std::vector<Zel_Tfile_Type_Rec> t(54);
        for (size_t i = 0; i < t.size(); ++i) {
            Zel_Tfile_Type_Rec &r = t[i];
            // Two letters count in base 26 and keep the suffixes distinct: entry 27 gives .qbb,
            // since 27 / 26 and 27 % 26 are both 1.
            snprintf(r.suffix, sizeof r.suffix, ".q%c%c", 'a' + static_cast<int>(i / 26),
                     'a' + static_cast<int>(i % 26));
            snprintf(r.description, sizeof r.description, "type %zu", i);
            r.header_type = ZELC_TFILE_HDR_NONE;
            r.current_version = ZELC_TFILE_VERSION(1, 0, 'A');
            r.oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
        }
        // These four come after the loop, which would otherwise overwrite them with generated
        // suffixes.
        snprintf(t[0].suffix, sizeof t[0].suffix, ".mdl");
        snprintf(t[1].suffix, sizeof t[1].suffix, ".drw");
        snprintf(t[33].suffix, sizeof t[33].suffix, ".scp");
        snprintf(t[53].suffix, sizeof t[53].suffix, ".rfc");
        return t;
    }();
    return table;
}

// Called at the start of a child's body, before any script or reference file is opened, because
// their suffixes come from the table: s.scp and s.rfc instead of s.scr and s.ref. The table is
// declared first, then the directory is built from it.
void DeclareTypes() {
    Zel_Tfile_Dir_Desc(TypeTable().data(), static_cast<int>(TypeTable().size()), 1);
    Zel_Tfile_Dir_Build(&ZelE_Env_Mod_Dirs);
}

class TypedScript : public Script {
protected:
    // Sets up the same starting point for each run. With changed set, n.mdl differs from m.mdl,
    // and made.mdl is removed in both cases so that an earlier run can't supply it.
    void Prepare(bool changed) {
        const std::string out = tree_ + "/tmp_output";
        WriteFile(out + "/m.mdl", "model one\n");
        WriteFile(out + "/n.mdl", changed ? "model two\n" : "model one\n");
        std::filesystem::remove(out + "/made.mdl");
    }
    std::string Made() { return tree_ + "/tmp_output/made.mdl"; }
};

TEST_F(TypedScript, TypedFileChecksAndCopiesRoundTrip) {
    Prepare(false);
    const std::string ref = tree_ + "/ref";
    RunResult r = Run("collect", [&] {
        DeclareTypes();
        if (Zel_Script_Open("s", ZELD_SCRIPT_RECORD) != 1) exit(1);
        int bad = 0;
        bad += Store(ZELD_SCRIPT_VERIFY, {"m.mdl"}, ZELD_VERIFY_TFILE_EXISTENCE) != 1;
        // Storing only writes the script line; the check itself writes the reference record, under
        // the number the store has just set. During playback reading the event does both.
        bad += Zel_Verify_Tfile_Exists("m.mdl", ZELD_VERIFY_RECORD) != 1;
        bad += Store(ZELD_SCRIPT_VERIFY, {"m.mdl", "n.mdl"}, ZELD_VERIFY_TFILE_EQUIVALENCE) != 1;
        bad += Zel_Verify_Tfile_Equiv("m.mdl", "n.mdl", ZELD_VERIFY_RECORD) != 1;
        // A file made during the session is seen: the directory is rebuilt.
        WriteFile(Made(), "made\n");
        bad += Store(ZELD_SCRIPT_VERIFY, {"made.mdl"}, ZELD_VERIFY_TFILE_EXISTENCE) != 1;
        bad += Zel_Verify_Tfile_Exists("made.mdl", ZELD_VERIFY_RECORD) != 1;
        Zel_Script_Close();
        // Names of no known type, or of two types.
        bad += Zel_Verify_Tfile_Exists("x.zzz", 0) != -1;
        bad += Zel_Verify_Tfile_Equiv("m.mdl", "d.drw", 0) != -1;
        // Exits only on failure. Otherwise the body returns and the normal end of the program adds
        // the closing record that the comparison expects.
        if (bad != 0) exit(bad);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadFile(ref + "/s.scp"),
              "1:verify:tfile_existence:m.mdl\r\n2:verify:tfile_equivalence:m.mdl:n.mdl\r\n"
              "3:verify:tfile_existence:made.mdl\r\n");
    EXPECT_EQ(ReadFile(ref + "/s.rfc"),
              "===BEGIN=== 1\r\ntfile does exist: m.mdl\r\n====END==== 1\r\n"
              "===BEGIN=== 2\r\ntfiles have equivalent contents: m.mdl and n.mdl\r\n====END==== 2\r\n"
              "===BEGIN=== 3\r\ntfile does exist: made.mdl\r\n====END==== 3\r\n"
              "===BEGIN=== 3\r\nProgram exiting with status 0\r\n====END==== 3\r\n");

    // The same script played back with n.mdl changed and made.mdl never made.
    Prepare(true);
    // The first run's logs have to go, as Log returns just one file for a base name.
    ClearLogs();
    r = Run("compare",
            [] {
                DeclareTypes();
                if (Zel_Script_Open("s", ZELD_SCRIPT_PLAYBACK) != 1) exit(1);
                // Reading an event runs its check, so the loop needs no further calls. Null is
                // accepted for the word list when the words aren't wanted.
                for (int type = -1; type != ZELD_SCRIPT_END;) Zel_Script_Event_Get(&type, nullptr);
                Zel_Script_Close();
            },
            {"-test_continue", "on"});
    EXPECT_EQ(r.status, 255);
    const std::string log = Log("s");
    EXPECT_NE(log.find("\r\n\r\nERROR: record 2: line 1 of record failed. (Reference file line number: 5)\r\n"
                       "   ref: tfiles have equivalent contents: m.mdl and n.mdl\r\n"
                       "  test: tfiles do not have equivalent contents: m.mdl and n.mdl\r\n"
                       "ERROR: record 2: reference record failed to match for 1 line.\r\n"
                       "ERROR: record 3: line 1 of record failed. (Reference file line number: 8)\r\n"
                       "   ref: tfile does exist: made.mdl\r\n"
                       "  test: tfile does not exist: made.mdl\r\n"
                       "ERROR: record 3: reference record failed to match for 1 line.\r\n"
                       "\r\nTest run successfully matched 2 records, failed on 2 records.\r\n"),
              std::string::npos)
        << log;
}

TEST_F(TypedScript, TypedFileCopiesStayInTheReferenceDirectory) {
    Prepare(false);
    const std::string ref = tree_ + "/ref";
    RunResult r = Run("collect", [&] {
        DeclareTypes();
        Zel_Test_Files_Open("s");
        int bad = 0;
        char buf[ZELC_PATH_BUF_SIZE];
        // A copy is named after the file with a running number before the suffix, and that name is
        // returned in buf.
        bad += Zel_Test_Tfile_Ref_Copy("m.mdl", buf) != 1 || std::string(buf) != "m_0.mdl";
        // Directory parts are dropped for both kinds of slash, so the copy can't land outside the
        // reference directory. The number keeps it from replacing m_0.mdl.
        bad += Zel_Test_Tfile_Ref_Copy("../..\\m.mdl", buf) != 1 || std::string(buf) != "m_1.mdl";
        bad += Zel_Test_Tfile_Ref_Copy("absent.mdl", buf) != -1;
        bad += Zel_Test_Tfile_Ref_Copy("m.zzz", buf) != -1;
        // Failed copies don't advance the count: two of the four calls succeeded.
        bad += ZelI_Test_Ref_File_Count != 2;
        exit(bad);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(ref + "/m_0.mdl"), "model one\n");
    EXPECT_EQ(ReadFile(ref + "/m_1.mdl"), "model one\n");
    EXPECT_NE(
        ErrLog().find("error opening tfile in Zel_Test_Tfile_Ref_Copy () \r\n               File Name: absent.mdl"),
        std::string::npos);
}

TEST_F(TypedScript, CheckedNamesAreLookedUpAsGiven) {
    // The name up to its first dot is what the model directory is asked
    // for: a directory part is part of that name, so it matches no file.
    Prepare(false);
    RunResult r = Run("collect", [] {
        DeclareTypes();
        Zel_Test_Files_Open("s");
        ZelI_Test_Num_Entries = 2;
        // When recording, 1 means that the check was carried out, not that the file exists; the
        // outcome is in the reference record. So both calls return 1 although only the second
        // finds its file.
        const int a = Zel_Verify_Tfile_Exists("sub/m.mdl", ZELD_VERIFY_RECORD);
        const int b = Zel_Verify_Tfile_Exists("m.mdl", ZELD_VERIFY_RECORD);
        exit(a == 1 && b == 1 ? 0 : 1);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(tree_ + "/ref/s.rfc"),
              "===BEGIN=== 2\r\ntfile does not exist: sub/m.mdl\r\n====END==== 2\r\n"
              "===BEGIN=== 2\r\ntfile does exist: m.mdl\r\n====END==== 2\r\n");
}

TEST_F(TypedScript, TypeErrorsAreRecorded) {
    RunResult r = Run("collect", [] {
        DeclareTypes();
        Zel_Test_Files_Open("s");
        ZelI_Test_Num_Entries = 4;
        // One name has an unknown suffix, and the other two are of different types. With the
        // record flag such errors become records, so a later comparison can notice them.
        Zel_Verify_Tfile_Exists("x.zzz", ZELD_VERIFY_RECORD);
        Zel_Verify_Tfile_Equiv("m.mdl", "d.drw", ZELD_VERIFY_RECORD);
        // Leaving through exit skips the normal end, so no closing record follows the two type
        // errors.
        exit(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(tree_ + "/ref/s.rfc"),
              "===BEGIN=== 4\r\ntype error with tfile name(s): x.zzz\r\n====END==== 4\r\n"
              "===BEGIN=== 4\r\ntype error with tfile name(s): m.mdl and d.drw\r\n====END==== 4\r\n");
}

}  // namespace
