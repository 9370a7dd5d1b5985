// zel-tfile cp, mv, rm, cmp, backups and parse over a model directory of
// fixture files; the program runs with an argument vector, as a user's
// shell would start it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../tfile/tfile_ops_fixture.h"

// Tests the zel-tfile commands that change or compare files: cp, mv, rm, cmp, backups and parse.
// The fixture saves files through the library into two model directories, Run starts the tool as a
// separate process on them, and the tests then compare its messages with what is on the disk. No
// shell stands between test and tool, so a file name with blanks or a semicolon arrives as one
// argument. The environment declared here is handed on to that process.
extern char **environ;

namespace tfile_ops_test {
namespace {

class ToolOps : public TfileDirFixture {
protected:
    void SetUp() override {
        TfileDirFixture::SetUp();
        WriteFile(Path("types"),
                  "0 .mdl 8 3.0.A 1.0.A checksum Model\n"
                  "5 .prs 0 1.0.A 1.0.A - Parse file\n");
    }
    // Runs zel-tfile with the table and both model directories; the exit
    // status, standard output and standard error.
    int Run(std::vector<std::string> args, std::string *out, std::string *err = nullptr) {
        // args is taken by value so that the program path and the common options can be put in
        // front without changing the caller's list.
        args.insert(args.begin(),
                    {std::string(ZEL_TOOLS_DIR) + "/zel-tfile", "--types", Path("types"), "--dirs", a_ + ":" + b_});
        std::vector<char *> argv;
        // The pointers refer into the strings of args, so args must not change from here until the
        // spawn. The list has to end with a null pointer.
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string o = Path("out.txt"), e = Path("err.txt");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // O_TRUNC clears what an earlier run left, so each result holds the output of one run
        // only.
        posix_spawn_file_actions_addopen(&fa, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child alone changes directory, so relative names resolve under home_ and the test
        // process stays where it is.
        posix_spawn_file_actions_addchdir_np(&fa, home_.c_str());
        pid_t pid = -1;
        // posix_spawn returns an error number instead of setting errno. If the start fails, Run
        // gives -1 and leaves *out and *err untouched.
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        int ws = 0;
        // The child must have ended before its output files are read, or they could be incomplete.
        waitpid(pid, &ws, 0);
        *out = ReadFile(o);
        if (err != nullptr) *err = ReadFile(e);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
};

TEST_F(ToolOps, CopyMoveAndRemoveAgreeWithTheDisk) {
    SaveInB(kModel, "m1", "B-m1");
    SaveInB(kModel, "m2", "B-m2");
    Save(kModel, "m1", "in B");  // written where the name is known
    // Saving m1 again would go to B, where the name is known. A new name goes to A, and the rename
    // then makes the second m1.
    Save(kModel, "tmp", "A-m1");
    std::filesystem::rename(a_ + "/tmp.mdl", a_ + "/m1.mdl");  // A/m1 shadows B/m1
    std::string out, err;
    // The rows run in order on the same directories and build on each other: mv needs the c1 that
    // cp made, and the three rm m1.mdl rows remove A's copy, then B's, then find none.
    struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // expected output; a part of the errors
    } rows[] = {
        {{"cp", "m2.mdl", "c1"}, 0, a_ + "/c1.mdl\n", ""},
        {{"cp", "m2.mdl", "c2.mdl"}, 0, a_ + "/c2.mdl\n", ""},
        {{"cp", "nope.mdl", "c3"}, 1, "", "nope.mdl is not in the model directory"},
        {{"cp", "m2.mdl", "../evil"}, 1, "", "not a file name of the model directory: ../evil"},
        {{"cp", "m2.mdl", "x;touch pwned"}, 0, a_ + "/x;touch pwned.mdl\n", ""},
        {{"mv", "c1.mdl", "n1"}, 0, a_ + "/n1.mdl\n", ""},
        {{"rm", "m1.mdl"}, 0, "removed " + a_ + "/m1.mdl\nnow " + b_ + "/m1.mdl\n", ""},
        {{"rm", "m1.mdl"}, 0, "removed " + b_ + "/m1.mdl\n", ""},
        {{"rm", "m1.mdl"}, 1, "", "m1.mdl is not in the model directory"},
        {{"rm", "sub/m2.mdl"}, 1, "", "not a file name"},
        {{"cp", "m2.txt", "y"}, 1, "", "no typed-file type has the suffix of m2.txt"},
        {{"cp", "m2.mdl"}, 2, "", "wrong arguments for cp"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        EXPECT_EQ(Run(r.args, &out, &err), r.status) << err;
        EXPECT_EQ(out, r.out);
        // An empty r.err is found at position 0 of whatever text there is, so rows without an
        // expected error do not constrain standard error.
        EXPECT_NE(err.find(r.err), std::string::npos) << err;
    }
    EXPECT_TRUE(Present(a_ + "/n1.mdl"));
    EXPECT_FALSE(Present(a_ + "/c1.mdl"));
    EXPECT_FALSE(Present(b_ + "/m1.mdl"));
    EXPECT_TRUE(Present(b_ + "/m2.mdl"));
    EXPECT_FALSE(Present(home_ + "/evil.mdl"));
    // A file of this name could appear only if the tool itself passed the name to a shell, since
    // Run uses none.
    EXPECT_FALSE(Present(home_ + "/pwned"));
    EXPECT_FALSE(Present(a_ + "/pwned"));
    Rebuild();
    // n1 came from m2 by way of c1, so it must still hold B's contents after the copy and the
    // move.
    EXPECT_EQ(Contents(kModel, "n1"), "B-m2");
}

TEST_F(ToolOps, CompareSaysEqualOrDiffer) {
    Save(kModel, "a", "same");
    Save(kModel, "b", "same");
    Save(kModel, "b", "same");  // another revision: the headers differ
    Save(kModel, "c", "other");
    std::string out, err;
    // The contents decide, not the headers: b has one more revision and still counts as equal.
    // Status 1 means different and 2 means that the comparison could not be made.
    EXPECT_EQ(Run({"cmp", "a.mdl", "b.mdl"}, &out), 0);
    EXPECT_EQ(out, "equal\n");
    EXPECT_EQ(Run({"cmp", "a.mdl", "c"}, &out), 1);
    EXPECT_EQ(out, "differ\n");
    EXPECT_EQ(Run({"cmp", "a.mdl", "nope.mdl"}, &out, &err), 2);
    EXPECT_NE(err.find("nope.mdl is not in the model directory"), std::string::npos) << err;
}

TEST_F(ToolOps, BackupsListsTheNumberedBackups) {
    // With a limit of 2, the three backups made below leave numbers 2 and 3.
    ZelE_Tfile_Backup_Count = 2;
    Save(kModel, "m", "1");
    for (int i = 0; i < 3; ++i) {
        Zel_Tfile_Disk_Backup(kModel, "m");
        Save(kModel, "m", "more");
    }
    // The leading zero makes this a name that the numbered backups do not use, so it must stay out
    // of the list.
    WriteFile(admin_ + "/bk/m_bk02.mdl", "not a backup of ours");
    std::string out;
    EXPECT_EQ(Run({"backups", "m.mdl"}, &out), 0);
    EXPECT_EQ(out, "2 " + admin_ + "/bk/m_bk2.mdl\n3 " + admin_ + "/bk/m_bk3.mdl\n");
    EXPECT_EQ(Run({"backups", "none.mdl"}, &out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(ToolOps, ParsePrintsTheStructureOrTheSyntaxError) {
    Save(kParse, "good", "title: demo\nstart_node\nname: a\nend_node\n");
    Save(kParse, "bad", "title: demo\nstart_node\nstart_node\n");
    std::string out, err;
    EXPECT_EQ(Run({"parse", "good.prs"}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "Parse DS built from good\nHeader entries\nEntry 0\n\tname - title\n\tvalue - demo\n\n"
              "Block type is start_node\nBlock number 0\nEntry 0\n\tname - name\n\tvalue - a\n\n\n");
    EXPECT_EQ(Run({"parse", "bad.prs"}, &out, &err), 1);
    // A syntax error prints no part of the structure, so standard output stays empty.
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Zel Parse error: file (bad), line 2"), std::string::npos) << err;
    EXPECT_NE(err.find("Encountered start-of-block statement while in a block"), std::string::npos) << err;
    EXPECT_NE(err.find("parse status 3"), std::string::npos) << err;
}

TEST_F(ToolOps, HelpListsTheCommands) {
    std::string out;
    EXPECT_EQ(Run({"--help"}, &out), 0);
    for (const char *c :
         {"  cp FILE NAME", "  mv FILE NAME", "  rm FILE", "  cmp FILE FILE", "  backups FILE", "  parse FILE"})
        EXPECT_NE(out.find(c), std::string::npos) << c;
}

}  // namespace
}  // namespace tfile_ops_test
