// zel-env: listing files with their sources, checking files line by line,
// writing a fresh database that programs then read.

#include <gtest/gtest.h>

#include <filesystem>

#include "tool_run.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Runs the zel-env command and checks its exit status and its output text. The list command is fed
// two files to show precedence, check is compared line by line with exact reports, and new is
// followed by a read through the library itself, so that the tool and the library must agree on
// the format. The tests expect exit status 0 for success, 1 for a finding or a refused operation
// and 2 for wrong usage.
class ToolEnv : public ZelTestHome {};

TEST_F(ToolEnv, ListShowsPairsInPrecedenceOrderWithTheirSources) {
    // A trailing comma carries the list on to the next line, so colours becomes the one pair
    // "blue, cyan".
    WriteFile(Path("a.env"), "# base\ncolours: blue,\n   cyan\nwidth: 80\nwidth: 99\n");
    WriteFile(Path("b.env"), "title: \"A, b\"\nwidth: 5\n");
    const ToolRun r = RunTool("zel-env", "list " + Path("a.env") + " " + Path("b.env"));
    EXPECT_EQ(r.status, 0) << r.err;
    // Later files come first, and within a file later lines come first, so the first row for a
    // name is the value that wins. Here width is 5 from b.env, and both a.env values are marked as
    // overridden. The total counts those too: two pairs from b.env and three from a.env.
    EXPECT_EQ(r.out,
              "NAME                     VALUE                            SOURCE\n"
              "width                    5                                b.env\n"
              "title                    A, b                             b.env\n"
              "width                    99                               a.env (overridden)\n"
              "width                    80                               a.env (overridden)\n"
              "colours                  blue, cyan                       a.env\n"
              "5 pairs\n");
}

TEST_F(ToolEnv, ListWithoutADatabaseSaysHowToMakeOne) {
    // With no file named, list falls back to the database under the home directory, which this
    // test has not created.
    const ToolRun r = RunTool("zel-env", "list");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_HAS(r.err, "zel-env: cannot read " + home_ + "/nx_admin/env_db (make one with: zel-env new)\n");
}

// Each case: a file and the exact report; exit 1 whenever there is a finding.
TEST_F(ToolEnv, CheckReportsEachLineItWouldRejectOrIgnore) {
    // An error ends the reading, so the pairs before it count and the remaining lines are reported
    // as one range, blank and comment lines included. A repeated name is only a finding: all 3
    // pairs are still read. The case with a NUL passes its length, 12, because a plain C string
    // would stop at the NUL.
    struct Case {
        std::string text, report;
    } cases[] = {
        {"# fine\nwidth: 80\nlist: a,\n  b, \"c d\"\n", "F: 2 pairs read\n"},
        {"ok: 1\nwidth 99\nheight: 5\n\n# c\nx: 2\n",
         "F:2: rejected: parse error in env. file: expected colon but found word - a name must be followed by a "
         "colon (\"name: value\"), found a word\n"
         "F:3-6: ignored: reading stops at the error on line 2\n"
         "F: 1 pair read, the rest of the file is not read\n"},
        {"a: 1\nb: \"open\nc: 3\n",
         "F:2: rejected: string in env. file terminated by newline - a quoted value is not closed on its line\n"
         "F:3: ignored: reading stops at the error on line 2\n"
         "F: 1 pair read, the rest of the file is not read\n"},
        {"a: x^\n",
         "F:1: rejected: string in env. file terminated by escape character (^) - a ^ ends the line\n"
         "F: 0 pairs read, the rest of the file is not read\n"},
        {": 1\n",
         "F:1: rejected: parse error in env. file: expected word but found colon - a pair starts with a "
         "name, not a colon\n"
         "F: 0 pairs read, the rest of the file is not read\n"},
        {"w: 1\nv: 2\nw: 3\n", "F:1: ignored: \"w\" is set again on line 3, which wins\nF: 3 pairs read\n"},
        {"a: 1\nb: " + std::string(600, 'x') + "\nc 3\n",
         "F:2: rejected: line in env. file longer than 511 characters\n"
         "F:3: ignored: reading stops at the error on line 2\n"
         "F: 1 pair read, the rest of the file is not read\n"},
        {std::string("a: 1\nb: x\0y\n", 12),
         "F:2: rejected: NUL character in env. file\n"
         "F: 1 pair read, the rest of the file is not read\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string f = Path("c.env");
        WriteFile(f, c.text);
        const ToolRun r = RunTool("zel-env", "check " + f);
        // Only the letter F is replaced, so "F:2:" becomes the path followed by ":2:". The search
        // then resumes after the inserted path, so an "F:" within the path is not expanded again.
        std::string want = c.report;
        // Each "F:" stands for the file's path (which may itself hold an F).
        for (size_t at = 0; (at = want.find("F:", at)) != std::string::npos; at += f.size()) want.replace(at, 1, f);
        EXPECT_EQ(r.out, want);
        // Only the first case has no finding. The repeated name is read to the end of the file and
        // still exits with 1.
        EXPECT_EQ(r.status, c.report == "F: 2 pairs read\n" ? 0 : 1);
    }
}

TEST_F(ToolEnv, NewWritesADatabaseThatTheLibraryReads) {
    // Removing the admin directory first makes new work without one already in place.
    std::filesystem::remove_all(admin_);
    const ToolRun r = RunTool("zel-env", "new width=7 colours=red,green");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string db = home_ + "/nx_admin/env_db";
    EXPECT_EQ(r.out, "wrote " + db + " (2 pairs)\n");
    Zel_Open(0, nullptr);
    Zel_Ll *list = Zel_Ll_Create();
    ASSERT_EQ(Zel_Env_Pair_List_File_Read(db.c_str(), list), 1);
    Zel_Env_Pair *w = Zel_Env_Pair_List_Find(list, "width");
    Zel_Env_Pair *c = Zel_Env_Pair_List_Find(list, "colours");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(static_cast<const char *>(w->value), "7");
    // The flag says how value must be cast: a list for "red,green", a plain string for width.
    ASSERT_EQ(c->is_list, 1);
    EXPECT_EQ(static_cast<Zel_Ll *>(c->value)->count, 2);
    // An existing database is kept unless --force.
    const ToolRun again = RunTool("zel-env", "new");
    EXPECT_EQ(again.status, 1);
    EXPECT_HAS(again.err, "exists (use --force to replace it)");
    EXPECT_EQ(RunTool("zel-env", "new --force").status, 0);
    // The forced run names no pairs, so the absence of width shows that the old contents were
    // replaced and not merged.
    EXPECT_EQ(RunTool("zel-env", "list").out.find("width"), std::string::npos);
}

TEST_F(ToolEnv, UsageAndHelp) {
    // A missing command, an unknown command and check without a file all count as wrong usage,
    // kept apart from the 1 that a finding gives.
    EXPECT_EQ(RunTool("zel-env", "").status, 2);
    EXPECT_EQ(RunTool("zel-env", "frobnicate").status, 2);
    EXPECT_EQ(RunTool("zel-env", "check").status, 2);
    const ToolRun h = RunTool("zel-env", "--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_HAS(h.out, "Environment files: one pair per \"name: value\"");
}

}  // namespace
