// Typed-file operations over a model directory in a temporary tree: after
// each operation the directory and the disk agree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tfile/zel_tfile_ops_int.h"
#include "tfile_ops_fixture.h"

namespace tfile_ops_test {
namespace {

namespace fs = std::filesystem;

// Each test calls Reset() itself, because it is a plain method and not SetUp(). The tree can so be
// laid again several times within one test, which the table of cases depends on.
class Ops : public TfileDirFixture {
protected:
    // A/m1.mdl shadows B/m1.mdl; B/m2.mdl; A/m1.inc; a typed file outside
    // the model directories at out.mdl.
    void Reset() {
        // The directory is emptied before the trees are deleted, so no entry from the previous
        // case outlives the file it names.
        Zel_Tfile_Dir_Clear();
        for (const std::string &d : {a_, b_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        // These two lie directly under home_, outside a_ and b_, so the loop above does not reach
        // them. A move out leaves x.mdl behind, and a refused move in leaves out.mdl.
        fs::remove_all(home_ + "/out.mdl");
        fs::remove_all(home_ + "/x.mdl");
        Zel_Tfile_Dir_Build(dirs_);
        SaveInB(kModel, "m1", "B-m1");
        SaveInB(kModel, "m2", "B-m2");
        // By now m1 is a known name with its file in B. To get a second m1.mdl in A, the file is
        // saved under a name of its own and then renamed on the disk, without the directory being
        // told.
        Save(kModel, "tmp_a", "A-m1");
        fs::rename(a_ + "/tmp_a.mdl", a_ + "/m1.mdl");
        Save(kModel, "tmp_o", "outside");
        fs::rename(a_ + "/tmp_o.mdl", home_ + "/out.mdl");
        Save(kInclude, "m1", "inc1");
        // The renames went past the directory, which may still hold tmp_a and tmp_o. The rescan
        // drops them and finds both copies of m1, with A's in front.
        Rebuild();
        // Cleared last, so that a case expecting no report is judged on its own operation and not
        // on the setup.
        Reports().clear();
    }
    // Turns an expected path into the form PathOf gives: "A/c1.mdl" gets home_ in front, while
    // "-", the mark for a name with no entry, passes unchanged.
    std::string H(const std::string &rel) const { return rel == "-" ? rel : home_ + "/" + rel; }
};

// One case of the table: op runs on a freshly reset tree, then its result, the disk, the directory
// and the reports are checked in that order. An empty files or dir list checks nothing there, but
// an empty report demands that nothing at all was reported.
struct Row {
    const char *label;
    std::function<int(Ops &)> op;
    int result;
    std::vector<std::pair<const char *, bool>> files;                        // path under home, present
    std::vector<std::pair<std::pair<int, const char *>, const char *>> dir;  // (type, name) -> path or "-"
    const char *report;                                                      // "" for none
};

// Every case starts from the same tree, so rows can be added or reordered freely. A new row that
// uses a new name should also add it to both name lists in the loop below, or the comparison with
// the rescan will not cover it.
TEST_F(Ops, EachOperationLeavesDirectoryAndDiskInAgreement) {
    const std::string out = home_ + "/out.mdl";
    const std::vector<Row> rows = {
        {"copy to a new name",
         [](Ops &) { return Zel_Tfile_Copy(kModel, "m2", "c1"); },
         1,
         {{"A/c1.mdl", true}, {"B/m2.mdl", true}},
         {{{kModel, "c1"}, "A/c1.mdl"}},
         ""},
        {"copy onto a known name overwrites its file",
         [](Ops &) { return Zel_Tfile_Copy(kModel, "m2", "m1"); },
         1,
         {{"A/m1.mdl", true}, {"B/m1.mdl", true}},
         {{{kModel, "m1"}, "A/m1.mdl"}},
         ""},
        {"copy of an unknown name",
         [](Ops &) { return Zel_Tfile_Copy(kModel, "nope", "c1"); },
         -1,
         {{"A/c1.mdl", false}},
         {{{kModel, "c1"}, "-"}},
         ""},
        {"copy to a name that leaves its directory",
         [](Ops &) { return Zel_Tfile_Copy(kModel, "m2", "../c1"); },
         -1,
         {{"c1.mdl", false}},
         {{{kModel, "../c1"}, "-"}},
         ""},
        {"move uncovers the shadowed copy",
         [](Ops &) { return Zel_Tfile_Move(kModel, "m1", "n1"); },
         1,
         {{"A/m1.mdl", false}, {"A/n1.mdl", true}, {"B/m1.mdl", true}},
         {{{kModel, "m1"}, "B/m1.mdl"}, {{kModel, "n1"}, "A/n1.mdl"}},
         ""},
        {"move onto a known name",
         [](Ops &) { return Zel_Tfile_Move(kModel, "m2", "m1"); },
         1,
         {{"B/m2.mdl", false}, {"A/m1.mdl", true}},
         {{{kModel, "m2"}, "-"}, {{kModel, "m1"}, "A/m1.mdl"}},
         ""},
        {"move that the disk refuses keeps the entry",
         [&](Ops &) {
             // Made after Reset() has scanned, so the directory does not know blk and the move
             // gets as far as the disk. A file cannot be renamed onto a directory, so the rename
             // fails and m2 must stay where it was.
             fs::create_directories(a_ + "/blk.mdl/inside");  // a directory where the file should go
             return Zel_Tfile_Move(kModel, "m2", "blk");
         },
         -1,
         {{"B/m2.mdl", true}},
         {{{kModel, "m2"}, "B/m2.mdl"}},
         "Error moving file"},
        {"move to a name with a separator",
         [](Ops &) { return Zel_Tfile_Move(kModel, "m2", "sub/n"); },
         -1,
         {{"B/m2.mdl", true}},
         {{{kModel, "m2"}, "B/m2.mdl"}},
         ""},
        {"move in",
         [&](Ops &) { return Zel_Tfile_Move_In(kModel, out.c_str(), "in1"); },
         1,
         {{"out.mdl", false}, {"A/in1.mdl", true}},
         {{{kModel, "in1"}, "A/in1.mdl"}},
         ""},
        {"move in onto a known name",
         [&](Ops &) { return Zel_Tfile_Move_In(kModel, out.c_str(), "m2"); },
         1,
         {{"out.mdl", false}, {"B/m2.mdl", true}},
         {{{kModel, "m2"}, "B/m2.mdl"}},
         ""},
        {"move in of a missing file",
         [&](Ops &) { return Zel_Tfile_Move_In(kModel, (home_ + "/none.mdl").c_str(), "in1"); },
         -1,
         {{"A/in1.mdl", false}},
         {{{kModel, "in1"}, "-"}},
         "none.mdl) not found"},
        {"move in under a name that leaves its directory",
         [&](Ops &) { return Zel_Tfile_Move_In(kModel, out.c_str(), ".."); },
         -1,
         {{"out.mdl", true}},
         {{{kModel, ".."}, "-"}},
         ""},
        {"move out",
         [&](Ops &) { return Zel_Tfile_Move_Out(kModel, "m2", (home_ + "/x.mdl").c_str()); },
         1,
         {{"B/m2.mdl", false}, {"x.mdl", true}},
         {{{kModel, "m2"}, "-"}},
         ""},
        {"move out to a missing directory keeps the entry",
         [&](Ops &) { return Zel_Tfile_Move_Out(kModel, "m2", (home_ + "/no/x.mdl").c_str()); },
         -1,
         {{"B/m2.mdl", true}},
         {{{kModel, "m2"}, "B/m2.mdl"}},
         "Error moving file"},
        {"remove uncovers the shadowed copy",
         [](Ops &) { return Zel_Tfile_Remove(kModel, "m1"); },
         1,
         {{"A/m1.mdl", false}, {"B/m1.mdl", true}},
         {{{kModel, "m1"}, "B/m1.mdl"}},
         ""},
        {"remove of an unknown name",
         [](Ops &) { return Zel_Tfile_Remove(kModel, "nope"); },
         -1,
         {},
         {{{kModel, "nope"}, "-"}},
         ""},
        {"remove of a file already gone from the disk",
         [&](Ops &) {
             // Deleted past the directory, whose entry still points to B/m2.mdl. The file being
             // gone already counts as success, and the stale entry must go too.
             fs::remove(b_ + "/m2.mdl");
             return Zel_Tfile_Remove(kModel, "m2");
         },
         1,
         {{"B/m2.mdl", false}},
         {{{kModel, "m2"}, "-"}},
         ""},
        {"class remove takes every type of the class",
         [](Ops &) { return Zel_Tfile_Class_Remove(0, "m1"); },
         1,
         {{"A/m1.mdl", false}, {"A/m1.inc", false}, {"B/m1.mdl", true}},
         {{{kModel, "m1"}, "B/m1.mdl"}, {{kInclude, "m1"}, "-"}},
         ""},
        {"class remove of a name no type knows", [](Ops &) { return Zel_Tfile_Class_Remove(0, "zz"); }, -1, {}, {}, ""},
        {"update of a new name enters it in the write directory",
         [](Ops &) { return Zel_Tfile_Update(kModel, "u1"); },
         1,
         {},
         {{{kModel, "u1"}, "A/u1.mdl"}},
         ""},
        {"update of an unsafe name",
         [](Ops &) { return Zel_Tfile_Update(kModel, "a\\b"); },
         -1,
         {},
         {{{kModel, "a\\b"}, "-"}},
         ""},
        {"update beside the associated file",
         [](Ops &) { return Zel_Tfile_Update_Assoc(kInclude, "m2", kModel, "m2"); },
         1,
         {},
         {{{kInclude, "m2"}, "B/m2.inc"}},
         ""},
        {"update with an unknown associate goes to the write directory",
         [](Ops &) { return Zel_Tfile_Update_Assoc(kInclude, "q", kModel, "nope"); },
         1,
         {},
         {{{kInclude, "q"}, "A/q.inc"}},
         ""},
        {"update of an existing file that is not on the disk",
         [](Ops &) { return Zel_Tfile_Update_Assoc_Existing(kInclude, "m2", kModel, "m2"); },
         -1,
         {},
         {{{kInclude, "m2"}, "-"}},
         ""},
        {"update of an existing file beside its associate",
         [&](Ops &) {
             // Written after the scan, so the directory has no include m2 yet. The row before
             // makes the same call without this file and gets -1; here the file on the disk is
             // what lets the name be entered.
             WriteFile(b_ + "/m2.inc", "x");
             return Zel_Tfile_Update_Assoc_Existing(kInclude, "m2", kModel, "m2");
         },
         1,
         {{"B/m2.inc", true}},
         {{{kInclude, "m2"}, "B/m2.inc"}},
         ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        Reset();
        EXPECT_EQ(r.op(*this), r.result);
        for (const auto &[rel, present] : r.files) EXPECT_EQ(Present(H(rel)), present) << rel;
        for (const auto &[key, path] : r.dir) EXPECT_EQ(PathOf(key.first, key.second), H(path)) << key.second;
        // Looked at before the rescan below, so the case is judged on what was reported up to this
        // point.
        if (r.report[0] == '\0')
            EXPECT_TRUE(Reports().empty()) << Reports().front();
        else
            EXPECT_TRUE(Reported(r.report)) << (Reports().empty() ? "no report" : Reports().front());
        // And the directory agrees with what a fresh scan of the disk finds.
        std::vector<std::string> before, after;
        // Both snapshots walk types and names in the same order, so equal positions stand for the
        // same type and name. This one must be taken before Rebuild() replaces the entries.
        for (int t = 0; t < kNumTypes; ++t)
            for (const char *n : {"m1", "m2", "c1", "n1", "in1", "u1", "q"}) before.push_back(PathOf(t, n));
        // The wording of the label matters here: a successful row whose label begins with "update"
        // skips the rescan. After updating u1, for instance, the entry A/u1.mdl has no file and a
        // scan would lose it. Refused updates are still compared, since they must add nothing.
        if (r.result == 1 && std::string(r.label).find("update") == 0) continue;  // updates name files yet to come
        Rebuild();
        for (int t = 0; t < kNumTypes; ++t)
            for (const char *n : {"m1", "m2", "c1", "n1", "in1", "u1", "q"}) after.push_back(PathOf(t, n));
        EXPECT_EQ(before, after);
    }
}

TEST_F(Ops, MovedAndCopiedFilesKeepTheirContents) {
    Reset();
    ASSERT_EQ(Zel_Tfile_Copy(kModel, "m2", "c1"), 1);
    EXPECT_EQ(Contents(kModel, "c1"), "B-m2");
    // The name m2 is known, so its file in B is overwritten in place and no A/m2.mdl is made. With
    // A/m1.mdl gone, m1 resolves to B/m1.mdl.
    ASSERT_EQ(Zel_Tfile_Move(kModel, "m1", "m2"), 1);  // A/m1 onto B/m2
    EXPECT_EQ(Contents(kModel, "m2"), "A-m1");
    EXPECT_EQ(Contents(kModel, "m1"), "B-m1");  // the uncovered copy
    // A copy of a read-only file is writable.
    chmod((b_ + "/m1.mdl").c_str(), 0444);
    // Here m1 is the read-only B/m1.mdl, and c2 is a new name, so the copy lands in A.
    ASSERT_EQ(Zel_Tfile_Copy(kModel, "m1", "c2"), 1);
    struct stat st {};
    ASSERT_EQ(stat((a_ + "/c2.mdl").c_str(), &st), 0);
    // 0200 is the owner's write bit, which mode 0444 lacks; a copy that took over the source's
    // mode would fail here.
    EXPECT_NE(st.st_mode & 0200, 0u);
}

// A copy onto its own file still does what a copy does to its target: the
// name moves to the head of the names list and the file becomes writable.
TEST_F(Ops, CopyOntoItselfTouchesTheNameAndMakesItWritable) {
    Reset();
    ASSERT_EQ(Zel_Tfile_Update(kModel, "m1"), 1);  // m1 at the head, m2 behind it
    chmod((b_ + "/m2.mdl").c_str(), 0444);
    EXPECT_EQ(Zel_Tfile_Copy(kModel, "m2", "m2"), 1);
    // The update above put m1 at the head, so m2 can be there only because the copy moved it.
    EXPECT_STREQ(static_cast<const char *>(Zel_Tfile_Name_List(kModel)->head->element), "m2");
    struct stat st {};
    ASSERT_EQ(stat((b_ + "/m2.mdl").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    // Guards against a copy that truncates its target before reading the source, which would empty
    // the file when both are the same.
    EXPECT_EQ(Contents(kModel, "m2"), "B-m2");
    EXPECT_EQ(PathOf(kModel, "m2"), b_ + "/m2.mdl");
}

// A new entry beside its associate takes the associate's directory rank; one
// entered in the write directory has rank 0.
TEST_F(Ops, EntriesBesideAnAssociateTakeItsRank) {
    Reset();
    // A successful Zel_Tfile_Path leaves the entry it found in a global pointer, so the rank is
    // read straight after the lookup. An unknown name gives -1, which no expected rank here
    // equals.
    const auto rank = [](int type, const char *name) {
        char p[ZELC_TFILE_PATH_SIZE];
        return Zel_Tfile_Path(type, name, p) == 1 ? ZelI_Tfile_Path_Fcell_Ptr->rank : -1;
    };
    const int b_rank = rank(kModel, "m2");
    // B must rank differently from the write directory's 0; otherwise the comparisons below would
    // hold even if the associate's rank were ignored.
    ASSERT_GT(b_rank, 0);
    ASSERT_EQ(Zel_Tfile_Update_Assoc(kInclude, "m2", kModel, "m2"), 1);
    EXPECT_EQ(rank(kInclude, "m2"), b_rank);
    // The variant for existing files needs x.o on the disk before it will enter the name.
    WriteFile(b_ + "/x.o", "obj");
    ASSERT_EQ(Zel_Tfile_Update_Assoc_Existing(kObject, "x", kModel, "m2"), 1);
    EXPECT_EQ(rank(kObject, "x"), b_rank);
    ASSERT_EQ(Zel_Tfile_Update(kInclude, "u1"), 1);
    EXPECT_EQ(rank(kInclude, "u1"), 0);
}

// Updating m2 and then m1 makes the head change at least once, whatever order the scan left. The
// last check shows that touching a known name leaves its path alone.
TEST_F(Ops, UpdateMovesAKnownNameToTheHead) {
    Reset();
    ASSERT_EQ(Zel_Tfile_Update(kModel, "m2"), 1);
    EXPECT_STREQ(static_cast<const char *>(Zel_Tfile_Name_List(kModel)->head->element), "m2");
    ASSERT_EQ(Zel_Tfile_Update(kModel, "m1"), 1);
    EXPECT_STREQ(static_cast<const char *>(Zel_Tfile_Name_List(kModel)->head->element), "m1");
    EXPECT_EQ(PathOf(kModel, "m1"), a_ + "/m1.mdl");
}

// As root the permission bits stop nothing: the refusal is shown in a child
// that has dropped to an unprivileged user.
TEST_F(Ops, RemovalThatTheDiskRefusesKeepsFileAndEntry) {
    Reset();
    // The unprivileged child needs search permission on these directories to reach the file at
    // all; without it the calls could fail for the wrong reason.
    for (const std::string &d : {home_, b_}) chmod(d.c_str(), 0755);
    // Removing or renaming a file needs write permission on its directory, not on the file, so
    // taking it from B refuses both operations.
    chmod(b_.c_str(), 0555);
    // Pending stdio output would be copied into the child by fork and could then appear twice.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Status 3
        // tells a failure to switch user from a failed check, so the test has to run with the
        // right to change ids.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int r = Zel_Tfile_Remove(kModel, "m2");
        const bool entry = PathOf(kModel, "m2") == b_ + "/m2.mdl";
        const int moved = Zel_Tfile_Move(kModel, "m2", "elsewhere");
        const bool still = PathOf(kModel, "m2") == b_ + "/m2.mdl" && PathOf(kModel, "elsewhere") == "-";
        // Assertions made in the child would not reach the parent's test result, so the outcome
        // travels as the exit status: 0 when both calls were refused and the entries are
        // unchanged, otherwise 1.
        _exit(r == -1 && entry && moved == -1 && still ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Restored before the assertions that follow, since a failing ASSERT leaves the test at once
    // and B would stay unwritable.
    chmod(b_.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Present(b_ + "/m2.mdl"));
}

TEST_F(Ops, CompareLooksAtContentsOnly) {
    Save(kModel, "a", "same contents 123");
    Save(kModel, "b", "same contents 123");
    // A second revision and a comment make the headers differ.
    Save(kModel, "b", "same contents 123");
    {
        // Adds the comment to the header of b through an open descriptor, leaving the contents as
        // they were, so a and b must still compare equal.
        const int fd = Zel_Tfile_Open_Rw(kModel, "b");
        ASSERT_GE(fd, 0);
        Zel_Ll *lines = Zel_Textlist_Create();
        Zel_Textlist_Append(lines, "a comment", ZELD_TL_END);
        ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kModel, lines), 1);
        Zel_Textlist_Destroy(lines);
        ASSERT_EQ(Zel_Tfile_Update_Close(fd, kModel, 0), 1);
    }
    Save(kModel, "c", "same contents 124");
    // Words in another order: the word sum is the same.
    Save(kModel, "d", "AAAABBBB");
    // The halves are swapped: AAAA + BBBB gives the same sum as BBBB + AAAA.
    Save(kModel, "e", "BBBBAAAA");
    // A difference in the last bytes, which the word sum leaves out.
    Save(kModel, "f", "12345678xy");
    // The first eight bytes agree and the last two differ, so the equal sums checked below show
    // that this tail is not counted.
    Save(kModel, "g", "12345678zz");
    Save(kModel, "empty1", "");
    Save(kModel, "empty2", "");
    // The expected result is 1 for equal contents and -1 otherwise, which includes a name that has
    // no file. Two empty files count as equal.
    struct {
        const char *x, *y;
        int r;
    } rows[] = {{"a", "b", 1},  {"a", "a", 1},     {"a", "c", -1},          {"d", "e", -1},
                {"f", "g", -1}, {"a", "nope", -1}, {"empty1", "empty2", 1}, {"a", "empty1", -1}};
    for (const auto &row : rows) EXPECT_EQ(Zel_Tfile_Compare(row.x, row.y, kModel), row.r) << row.x << " " << row.y;
    // The pairs told apart above have equal contents checksums: a comparison
    // of checksums alone would have called them equal.
    const auto sum = [](const char *name) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a lambda that returns one.
        const int fd = Zel_Tfile_Open_Read(kModel, name);
        EXPECT_GE(fd, 0) << name;
        const int32_t s = Zel_Tfile_Checksum(fd);
        Zel_Tfile_Close(fd);
        return s;
    };
    EXPECT_EQ(sum("d"), sum("e"));
    EXPECT_EQ(sum("f"), sum("g"));
    // Rules out that the sums match merely because checksums are switched off for this type.
    EXPECT_EQ(Zel_Tfile_Checksum_Enabled(kModel), ZELC_TFILE_CHECKSUM_ON);
}

TEST_F(Ops, RevisionCountsTheSavesAndNeedsAHeader) {
    Save(kModel, "r", "x");
    Save(kModel, "r", "y");
    // A value no revision can have, so the checks show that the call wrote its result: 2 after two
    // saves, and 0 when the name is unknown.
    int rev = -5;
    EXPECT_EQ(Zel_Tfile_Revision(kModel, "r", &rev), 1);
    EXPECT_EQ(rev, 2);
    rev = -5;
    EXPECT_EQ(Zel_Tfile_Revision(kModel, "nope", &rev), -1);
    EXPECT_EQ(rev, 0);
    // The include file exists but carries no header, so the failure comes from the missing header
    // and not from a missing file, as the report confirms.
    Save(kInclude, "plain", "no header");
    EXPECT_EQ(Zel_Tfile_Revision(kInclude, "plain", &rev), -1);
    EXPECT_EQ(rev, 0);
    EXPECT_TRUE(Reported("Unable to locate header in file:"));
}

// The check needs only the string, so there is no fixture and no tree.
TEST(OpsNames, NamesThatCouldLeaveTheirDirectoryAreRefused) {
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:x", "/abs"})
        EXPECT_EQ(zel_tfile_ops_name_safe(bad), 0) << bad;
    // Two dots are refused as a whole name but allowed as part of one, as in "..x". Blanks and
    // shell characters pass, because the rule is about leaving the directory and not about
    // quoting.
    for (const char *good : {"m", "a.b", "..x", "x..", "name with blanks", "semi;colon", "$(x)"})
        EXPECT_EQ(zel_tfile_ops_name_safe(good), 1) << good;
    // A null name is refused like an empty one.
    EXPECT_EQ(zel_tfile_ops_name_safe(nullptr), 0);
}

}  // namespace
}  // namespace tfile_ops_test
