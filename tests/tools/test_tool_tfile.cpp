// zel-tfile on fixture files: info, verify and ls, --help, and the Unix
// conventions (exit status, errors on standard error).
#include <sys/wait.h>

#include "../tfile/tfile_test_util.h"

using namespace tft;

namespace {

// Drives zel-tfile's info, verify and ls commands over typed files that the library has just
// saved, so the tool's view is checked against files of known state. Run starts the tool through
// the shell in the test home and captures both output streams in files, and TypesFile supplies a
// type table for the calls that name one. Several checks run with and without that table, because
// the tool can also infer the types from the headers. A failed operation gives status 1 and wrong
// usage gives 2.
class ToolTfile : public TfileTest {
protected:
    void SetUp() override {
        TfileTest::SetUp();
        Build();
    }
    // Runs the tool with the arguments; its exit status, stdout and stderr.
    int Run(const std::string &args, std::string *out, std::string *err = nullptr) {
        const std::string o = Path("out.txt"), e = Path("err.txt");
        // The tool starts only if the cd succeeds, which lets tests pass relative names such as
        // A/ring.mdl. The arguments reach the shell unquoted, so they must hold no blanks or shell
        // characters of their own.
        const std::string cmd =
            "cd " + home_ + " && " + std::string(ZEL_TOOLS_DIR) + "/zel-tfile " + args + " >" + o + " 2>" + e;
        const int ws = system(cmd.c_str());
        *out = ReadFile(o);
        if (err != nullptr) *err = ReadFile(e);
        // system returns a wait status, not an exit status; anything but a normal exit becomes -1,
        // which matches no expected value.
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    std::string TypesFile() {
        WriteFile(Path("types"),
                  "# index suffix header current oldest flags description\n"
                  "0 .mdl 8 2.0.A 1.0.A checksum,dates model\n"
                  "1 .obj 0 1.0.A 1.0.A - object\n");
        return Path("types");
    }
};

TEST_F(ToolTfile, InfoPrintsEveryFieldAndTheComments) {
    const int fd = Zel_Tfile_Open_Write(kMdl, "ring");
    ASSERT_GE(fd, 0);
    Zel_Ll c;
    Zel_Ll_Init(&c);
    Zel_Textlist_Append(&c, "first save", ZELD_TL_END);
    ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &c), 1);
    Zel_File_Write_Block(fd, "12345678", 8);
    // Even with flags 0 the close raises the revision, because a header still at revision 0 is
    // updated as modified; hence the expected revision 1. It also stores the current type version.
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    std::string out;
    for (const std::string &args : {std::string("info A/ring.mdl"), "--types " + TypesFile() + " info A/ring.mdl"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(args, &out), 0) << out;
        // A packed version has the major number from bit 16 up and the letter's ASCII code in the
        // low byte: 2.0.A is 0x20041, as A is 0x41.
        for (const char *field :
             {"magic:                TAV_9_Tfile_Hdr_", "app version:          6.0.L (0x6004C)",
              "type version:         2.0.A (0x20041)", "type index:           0", "revision:             1",
              "edit lock:            0 (time 0, host none, user none)", "contents size:        8",
              "status:               0 verified", "comments:", "    first save", "header offset:        0"})
            EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
    }
    std::string err;
    EXPECT_EQ(Run("info missing.mdl", &out, &err), 1);
    EXPECT_NE(err.find("zel-tfile: missing.mdl: The specified file does not exist."), std::string::npos) << err;
}

TEST_F(ToolTfile, VerifyGivesEachStatusAndFailsIfAnyFails) {
    ASSERT_EQ(Save(kMdl, "good", "contents!"), 1);
    ASSERT_EQ(Save(kMdl, "bad", "contents!"), 1);
    std::string bad = ReadFile(A("bad.mdl"));
    // Flipping one bit leaves the length as it was, so the byte count cannot give the damage away.
    bad[513] ^= 4;
    WriteFile(A("bad.mdl"), bad);
    std::string out;
    EXPECT_EQ(Run("verify A/good.mdl", &out), 0);
    EXPECT_EQ(out, "A/good.mdl: 0 verified\n");
    // A failing file does not stop the run: each name gets its line, and one failure is enough for
    // status 1.
    EXPECT_EQ(Run("--types " + TypesFile() + " verify A/good.mdl A/bad.mdl A/none.mdl", &out), 1);
    EXPECT_EQ(out,
              "A/good.mdl: 0 verified\n"
              "A/bad.mdl: -3 The file appears to be corrupted.\n"
              "A/none.mdl: -1 The specified file does not exist.\n");
    // A file whose suffix names another type than its header.
    std::filesystem::copy_file(A("good.mdl"), A("good.obj"));
    // The copy is intact, but its header still has type index 0 while .obj is index 1 in the
    // table.
    EXPECT_EQ(Run("--types " + TypesFile() + " verify A/good.obj", &out), 1);
    EXPECT_EQ(out, "A/good.obj: -3 The file appears to be corrupted.\n");
}

TEST_F(ToolTfile, LsListsTheModelDirectoryWithShadowedCopies) {
    ASSERT_EQ(Save(kMdl, "ring", "a"), 1);
    ASSERT_EQ(Save(kObj, "ring", "o"), 1);
    // The first directory in the list wins, so the copy in B is reported only as shadowed by the
    // one in A.
    std::filesystem::copy_file(A("ring.mdl"), B("ring.mdl"));
    ASSERT_EQ(Save(kMdl, "zeta", "z"), 1);
    std::string out;
    const std::string want = ".mdl     ring                     " + dir_a_ + "  (shadowed: " + dir_b_ + ")\n" +
                             ".mdl     zeta                     " + dir_a_ + "\n" +
                             ".obj     ring                     " + dir_a_ + "\n";
    EXPECT_EQ(Run("--types " + TypesFile() + " --dirs " + dir_a_ + ":" + dir_b_ + " ls", &out), 0);
    EXPECT_EQ(out, want);
    // mod_dirs from the environment, and the table inferred from the headers.
    EXPECT_EQ(Run("ls", &out), 2) << "no model directories";
    // The child process inherits this variable. It separates directories with a comma, where
    // --dirs above uses a colon.
    setenv("mod_dirs", (dir_a_ + "," + dir_b_).c_str(), 1);
    EXPECT_EQ(Run("ls", &out), 0);
    EXPECT_EQ(out, want);
    // The environment belongs to the whole test process, so a value left here would reach later
    // tests. The EXPECT checks above do not return on failure, so this line is still reached.
    unsetenv("mod_dirs");
}

TEST_F(ToolTfile, HelpAndUsageErrors) {
    std::string out, err;
    EXPECT_EQ(Run("--help", &out), 0);
    for (const char *t : {"info FILE", "verify FILE...", "ls ", "--types FILE", "exit status"})
        EXPECT_NE(out.find(t), std::string::npos) << t;
    EXPECT_EQ(Run("", &out, &err), 2);
    EXPECT_NE(err.find("usage: zel-tfile"), std::string::npos);
    EXPECT_EQ(Run("frobnicate", &out, &err), 2);
    EXPECT_EQ(err, "zel-tfile: unknown command frobnicate; see --help\n");
    EXPECT_EQ(Run("--bogus info x", &out, &err), 2);
    EXPECT_EQ(err, "zel-tfile: unknown option --bogus; see --help\n");
    // verify needs at least one file; without one it is a usage error, not an empty success.
    EXPECT_EQ(Run("verify", &out, &err), 2);
    EXPECT_EQ(Run("--types " + Path("nope") + " ls", &out, &err), 2);
    EXPECT_NE(err.find("cannot read the type table"), std::string::npos);
}

}  // namespace
