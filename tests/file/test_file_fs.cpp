// File-system utilities: path arithmetic as tables (both separators),
// tests, permissions, copy/move/compare/remove with their session-log
// lines, directories and archives.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "file_test_util.h"
#include "zel_fault_loop.h"
#include "platform/zel_oe_file.h"

namespace {

// The same case with every '\\' written as '/'.
std::string Fwd(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// Each row runs twice, as written and with both the input and the expected text passed through
// Fwd, so the two separators must give the same answer. A trailing separator is dropped before the
// last part is taken ("C:\dir\" gives "dir"), a colon also ends the directory part ("a:b" gives
// "b"), and an empty path or a bare drive gives ".".
TEST(FilePaths, BaseName) {
    const struct {
        const char *in, *want;
    } cases[] = {
        {"C:\\dir\\file.c", "file.c"},
        {"C:\\dir\\", "dir"},
        {"C:", "."},
        {"", "."},
        {"\\", "\\"},
        {"name", "name"},
        {"a:b", "b"},
        {"\\\\srv\\share", "share"},
    };
    char buf[ZELC_FILE_PATH_SIZE];
    for (const auto &c : cases) {
        EXPECT_STREQ(Zel_File_Base_Name_Get(c.in, buf), c.want) << c.in;
        EXPECT_EQ(std::string(Zel_File_Base_Name_Get(Fwd(c.in).c_str(), buf)), Fwd(c.want)) << c.in;
    }
    // A name longer than the buffer is cut, leaving one byte for the terminator.
    EXPECT_EQ(strlen(Zel_File_Base_Name_Get(std::string(3000, 'n').c_str(), buf)), ZELC_FILE_PATH_SIZE - 1u);
}

// The level count says how many trailing parts are taken off: "C:\a\b\c.txt" gives "C:\a\b\" for
// 1, "C:\a\" for 2 and comes back unchanged for 0. When the parts run out the result is "./",
// behind the drive if there is one. A server and share pair counts as a root: it is not shortened
// and only gains a separator.
TEST(FilePaths, DirPath) {
    const struct {
        const char *in;
        int levels;
        const char *want;  // composed separators are '/'
    } cases[] = {
        {"C:\\a\\b\\c.txt", 1, "C:\\a\\b\\"},
        {"C:\\a\\b\\c.txt", 2, "C:\\a\\"},
        {"C:\\a\\b\\c.txt", 0, "C:\\a\\b\\c.txt"},
        {"c.txt", 1, "./"},
        {"C:c.txt", 1, "C:./"},
        {"\\a", 1, "\\"},
        {"a\\b", 2, "./"},
        {"a\\b\\", 1, "a\\"},
        {"\\\\srv\\share\\x", 1, "\\\\srv\\share\\"},
        {"\\\\srv\\share", 1, "\\\\srv\\share/"},
    };
    char buf[ZELC_FILE_PATH_SIZE];
    for (const auto &c : cases) {
        EXPECT_STREQ(Zel_File_Dir_Path_Get(c.in, buf, c.levels), c.want) << c.in << " " << c.levels;
        // Fwd leaves '/' alone, so expected results that already hold a composed '/' stay valid in
        // this second pass.
        EXPECT_EQ(std::string(Zel_File_Dir_Path_Get(Fwd(c.in).c_str(), buf, c.levels)), Fwd(c.want)) << c.in;
    }
}

// With norm 0 the parts are only joined, and a '/' is added just where the directory lacks a
// separator. With norm 1 the dot parts are resolved as well, so "C:\m\" and ".." give "C:\", and
// "./" and "x" give "x".
TEST(FilePaths, ConstructEqualRelative) {
    const struct {
        const char *dir, *name;
        int norm;
        const char *want;
    } joins[] = {
        {"C:\\m", "x.c", 0, "C:\\m/x.c"},
        {"C:\\m\\", "x.c", 0, "C:\\m\\x.c"},
        {"C:\\m\\", "..", 1, "C:\\"},
        {"C:\\m", ".", 1, "C:\\m"},
        {"./", "x", 1, "x"},
        {"C:./", "x", 1, "C:x"},
        {"", "x", 0, "x"},
        {"/usr/lib", "", 1, "/usr/lib"},
    };
    char buf[ZELC_FILE_PATH_SIZE];
    for (const auto &j : joins)
        EXPECT_STREQ(Zel_File_Path_Construct(j.dir, j.name, buf, j.norm), j.want) << j.dir << " + " << j.name;
    // An overlong directory does not overrun the buffer: 600 characters plus the name are cut to
    // 511.
    EXPECT_EQ(strlen(Zel_File_Path_Construct(std::string(600, 'd').c_str(), "n", buf, 0)), 511u);

    // Equality ignores letter case, the kind of separator and one trailing separator, except where
    // that separator makes the path a root: "C:\" differs from "C:" and "/" from the empty path.
    // Two null paths are equal, a null and a real path are not.
    const struct {
        const char *a, *b;
        int want;
    } eq[] = {
        {"C:\\Models", "c:\\models\\", 1},
        {"C:\\", "C:", 0},
        {"a/b", "a\\b", 1},
        {"a", "a/", 1},
        {"/", "", 0},
        {"ab", "abc", 0},
        {nullptr, nullptr, 1},
        {"a", nullptr, 0},
    };
    for (const auto &e : eq) EXPECT_EQ(Zel_File_Path_Equal(e.a, e.b), e.want) << (e.a ? e.a : "null");
    EXPECT_EQ(Zel_Filename_Equal("ReadMe.TXT", "readme.txt"), 1);
    EXPECT_EQ(Zel_Filename_Equal("a", "ab"), 0);

    // A drive letter alone does not make a path absolute: "C:x" is relative because no separator
    // follows the colon. A null path counts as not relative.
    const struct {
        const char *p;
        int want;
    } rel[] = {{"/tmp/x", 0}, {"\\x", 0}, {"C:\\x", 0}, {"C:/x", 0}, {"C:x", 1}, {"x/y", 1}, {nullptr, 0}};
    for (const auto &r : rel) EXPECT_EQ(Zel_File_Pathname_Is_Relative(r.p), r.want) << (r.p ? r.p : "null");
}

// Log reads the session log afresh on each call, so a result kept from before an operation can be
// compared with a later one. Cmd builds an entry from " issued" onwards, which leaves whatever
// stands before that on the line unchecked.
class FileFs : public FileTest {
protected:
    std::string Log() { return ReadFile(admin_ + "/session_log"); }
    static std::string Cmd(const std::string &c) { return " issued the following command:\r\n\t" + c + "\r\n\r\n"; }
};

TEST_F(FileFs, CopyMoveCompareRemoveAreLogged) {
    const std::string a = Path("a.txt"), b = Path("b.txt"), c = Path("c.txt");
    WriteFile(a, "contents");
    // A mode other than the usual default for new files, so that the check on the copy shows the
    // mode was carried over.
    chmod(a.c_str(), 0640);
    EXPECT_NE(Zel_File_Copy(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(ReadFile(b), "contents");
    struct stat sb;
    ASSERT_EQ(stat(b.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0640u);
    EXPECT_NE(Log().find(Cmd("COPY " + a + " " + b)), std::string::npos);
    EXPECT_EQ(Zel_File_Compare(a.c_str(), b.c_str()), 1);
    // The COMP entry has one more line end inside the command text than the other entries.
    EXPECT_NE(Log().find(Cmd("COMP " + a + " " + b + "\r\n")), std::string::npos);
    // Same length with a different last byte; the next case is a shorter file that matches as far
    // as it goes. Both must count as different.
    WriteFile(c, "contentz");
    EXPECT_EQ(Zel_File_Compare(a.c_str(), c.c_str()), -1);
    WriteFile(c, "content");
    EXPECT_EQ(Zel_File_Compare(a.c_str(), c.c_str()), -1);
    EXPECT_EQ(Zel_File_Compare(a.c_str(), Path("none").c_str()), -1);
    EXPECT_TRUE(Reported("Error opening file (" + Path("none") + ")"));
    // The destination still holds "content" here, so this also shows that a move replaces an
    // existing file.
    EXPECT_NE(Zel_File_Move(b.c_str(), c.c_str()), 0);
    EXPECT_EQ(ReadFile(c), "contents");
    EXPECT_EQ(Zel_File_Missing(b.c_str()), 1);
    EXPECT_NE(Log().find(Cmd("MOVE " + b + " " + c)), std::string::npos);
    // Return values differ in this family: remove gives 0 for success and -1 for failure, while
    // copy and move give 0 for failure and nonzero for success.
    EXPECT_EQ(Zel_File_Remove(c.c_str()), 0);
    EXPECT_EQ(Zel_File_Missing(c.c_str()), 1);
    EXPECT_EQ(Zel_File_Remove(c.c_str()), -1);
    EXPECT_NE(Log().find(Cmd("REMOVE " + c)), std::string::npos);
    // The quiet variants log nothing; failures report and return 0.
    const std::string before = Log();
    // The move above took b away, so this copy creates it anew and the quiet move then puts it
    // over a's old copy path c.
    EXPECT_NE(Zel_File_Copy_Quiet(a.c_str(), b.c_str()), 0);
    EXPECT_NE(Zel_File_Move_Quiet(b.c_str(), c.c_str()), 0);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(Zel_File_Copy_Quiet(Path("none").c_str(), b.c_str()), 0);
    EXPECT_TRUE(Reported("Error copying file (" + Path("none") + ") | (Win32 error: File not found)"));
    EXPECT_EQ(Zel_File_Move_Quiet(Path("none").c_str(), b.c_str()), 0);
    EXPECT_TRUE(Reported("Error moving file (" + Path("none") + ")"));
}

TEST_F(FileFs, CopyOntoItselfNeverDestroysIt) {
    const std::string a = Path("self.txt");
    WriteFile(a, "keep me");
    const std::string before = Log();
    EXPECT_EQ(Zel_File_Copy(a.c_str(), a.c_str()), 1);
    EXPECT_EQ(Log(), before);  // the same text: nothing logged
    // The same path with every separator turned round, which the library must still recognise as
    // the same file.
    std::string back = a;
    for (char &ch : back)
        if (ch == '/') ch = '\\';
    // Links give the file names whose text differs completely, so comparing paths is not enough to
    // notice that source and destination are one file.
    ASSERT_EQ(link(a.c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), Path("soft.txt").c_str()), 0);
    // Copy and move are both tried for each name, and the contents are read back after each step
    // because a destination opened for truncation would empty the source too.
    for (const std::string &other : {home_ + "/./self.txt", back, Path("hard.txt"), Path("soft.txt")}) {
        EXPECT_NE(Zel_File_Copy(a.c_str(), other.c_str()), 0) << other;
        EXPECT_EQ(ReadFile(a), "keep me") << other;
        EXPECT_NE(Zel_File_Move(a.c_str(), other.c_str()), 0) << other;
        EXPECT_EQ(ReadFile(a), "keep me") << other;
    }
}

// The source is 200000 bytes and the fault point moves in steps of 25000, so the disk fills at
// several places within the copy. The limit of 400000 leaves room for a run in which everything
// fits.
TEST_F(FileFs, FullDiskCopyFailsAndKeepsTheDestination) {
    const std::string a = Path("big"), b = Path("dest");
    const std::string big(200000, 'x');
    WriteFile(a, big);
    WriteFile(b, "old");
    int r = 0;
    const int points = ZelFaultLoop(
        ZelFault::Write, [&](int64_t) { r = Zel_File_Copy(a.c_str(), b.c_str()); },
        [&](const ZelFaultRun &run) {
            // When the fault was hit, the copy must return 0, name the source in its report and
            // leave the old destination intact; otherwise the destination must hold the whole
            // source.
            if (run.injected) {
                EXPECT_EQ(r, 0);
                EXPECT_NE(run.Text().find("Error copying file (" + a + ")"), std::string::npos) << run.Text();
                EXPECT_EQ(ReadFile(b), "old");
            } else {
                EXPECT_NE(r, 0);
                EXPECT_EQ(ReadFile(b), big);
            }
            // No temporary file is left behind.
            int n = 0;
            // Counts the names that begin with "dest". The destination itself is one, so a
            // leftover named after it would make two.
            for (const auto &e : std::filesystem::directory_iterator(home_))
                n += e.path().filename().string().find("dest") == 0;
            EXPECT_EQ(n, 1);
            // A successful run replaces the destination, so the old contents are put back for the
            // next point.
            WriteFile(b, "old");
        },
        {.step = 25000, .limit = 400000});
    ZelFaultPointsPrint("copy of a large file", ZelFault::Write, points);
}

TEST_F(FileFs, TestsAccessAndPermissions) {
    const std::string f = Path("f"), d = Path("d");
    WriteFile(f, "x");
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    EXPECT_EQ(Zel_File_Verify(f.c_str()), 1);
    EXPECT_EQ(Zel_File_Missing(f.c_str()), 0);
    EXPECT_EQ(Zel_File_Is_Dir(d.c_str()), 1);
    EXPECT_EQ(Zel_File_Is_Dir(f.c_str()), 0);
    EXPECT_EQ(Zel_File_Is_Dir(Path("no").c_str()), -1);
    EXPECT_EQ(Zel_File_Access(f.c_str(), 1), 1);
    EXPECT_EQ(Zel_File_Access(f.c_str(), 16), 1);
    EXPECT_EQ(Zel_File_Access(f.c_str(), 2), 1);
    EXPECT_EQ(Zel_File_Access(Path("new").c_str(), 2), 1);
    EXPECT_EQ(Zel_File_Missing(Path("new").c_str()), 1);  // the probe is removed again
    // The parent directory does not exist, so a file cannot be created there for the probe.
    EXPECT_EQ(Zel_File_Access(Path("no/new").c_str(), 2), 0);
    // Modes 1 and 2 each succeed on this file, yet 3 is refused: it is not taken as a combination
    // of the two.
    EXPECT_EQ(Zel_File_Access(f.c_str(), 3), 0);
    chmod(f.c_str(), 0400);
    // The superuser may write whatever the permission bits say, so the refusal can only be checked
    // for other users.
    if (geteuid() != 0) {
        EXPECT_EQ(Zel_File_Write_Verify(f.c_str()), 0);
    }
    EXPECT_EQ(Zel_File_Write_Permission_Add(f.c_str()), 1);
    EXPECT_EQ(Zel_File_Write_Verify(f.c_str()), 1);
    EXPECT_EQ(Zel_File_Execute_Verify(f.c_str()), 0);
    EXPECT_EQ(Zel_File_Execute_Permission_Add(f.c_str()), 1);
    EXPECT_EQ(Zel_File_Execute_Verify(f.c_str()), 1);
    EXPECT_EQ(Zel_File_Execute_Verify("sh"), 1);  // found on PATH
    EXPECT_EQ(Zel_File_Execute_Permission_Add(Path("no").c_str()), -1);
    int when = 0;
    EXPECT_EQ(Zel_File_Mod_Date_Get(f.c_str(), &when), 1);
    // The date is in seconds since the epoch; the minute of tolerance covers a slow run.
    EXPECT_NEAR(when, static_cast<double>(time(nullptr)), 60);
    EXPECT_EQ(Zel_File_Mod_Date_Get(Path("no").c_str(), &when), -1);
}

TEST_F(FileFs, DirectoriesAndTemporaryPaths) {
    const std::string d = Path("dir");
    EXPECT_EQ(Zel_File_Dir_Create(d.c_str()), 1);
    EXPECT_EQ(Zel_File_Dir_Create(d.c_str()), -1);
    EXPECT_TRUE(Reported("unable to create directory | " + d));
    // Created out of order and with one dot name, since the listing must come back sorted and
    // without ".profile".
    for (const char *n : {"b", ".profile", "a", "c.txt"}) WriteFile(d + "/" + n, "");
    Zel_Ll *names = Zel_File_Dir_Contents(d.c_str());
    ASSERT_NE(names, nullptr);
    // A directory that cannot be read is told by a pointer value of -1, not by null, so callers
    // have to test for both.
    ASSERT_NE(names, reinterpret_cast<Zel_Ll *>(-1));
    std::vector<std::string> got;
    for (Zel_Ll_Cell *c = names->head; c != nullptr; c = c->next) got.emplace_back(static_cast<char *>(c->element));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c.txt"}));
    Zel_Ll_Destroy(names, 1);
    EXPECT_EQ(Zel_File_Dir_Contents(Path("none").c_str()), reinterpret_cast<Zel_Ll *>(-1));
    Zel_Ll *vols = Zel_File_Volumes_Get();
    ASSERT_EQ(vols->count, 1);
    EXPECT_STREQ(static_cast<char *>(vols->head->element), "/");
    Zel_Ll_Destroy(vols, 1);

    char cwd[512];
    EXPECT_EQ(Zel_File_Dir_Current_Set(d.c_str()), 1);
    // The call returns the length of the path. The expected value comes from the canonical path
    // because the system reports the working directory with symbolic links resolved.
    EXPECT_EQ(Zel_File_Dir_Current_Get(cwd), static_cast<int>(std::filesystem::canonical(d).string().size()));
    EXPECT_EQ(Zel_File_Dir_Current_Set(Path("none").c_str()), -1);
    EXPECT_TRUE(Reported("Unable to change directory | (: No such file or directory)"));

    char tmp[ZELC_FILE_PATH_SIZE];
    const std::string t = Zel_File_Temp_Pathname_Get("scratch", tmp);
    // "/scratch" is 8 characters long; the directory in front depends on the system and is not
    // checked.
    EXPECT_EQ(t.substr(t.size() - 8), "/scratch");
    const int fd = Zel_File_Temp_Open("scratch", ZELC_FILE_WRITE);
    ASSERT_GE(fd, 0);
    Zel_File_Close(fd);
    // Opening by short name must have used the very path that the pathname call composed.
    EXPECT_EQ(Zel_File_Verify(t.c_str()), 1);
    EXPECT_EQ(Zel_File_Temp_Remove("scratch"), 0);
    EXPECT_EQ(Zel_File_Verify(t.c_str()), 0);
}

TEST_F(FileFs, ArchiveRunsTheArchiverWithAnArgumentVector) {
    // A stand-in archiver: records its arguments and the member list.
    const std::string tool = Path("fake_ar"), args = Path("args.txt");
    // The script writes each argument in brackets on its own line, then appends the file named by
    // its fourth argument, which is the member list. Its exit status comes from FAKE_AR_STATUS, or
    // is 0 when that is unset.
    WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" + args + "'\ncat \"$4\" >> '" + args +
                        "'\nexit ${FAKE_AR_STATUS:-0}\n");
    chmod(tool.c_str(), 0755);
    snprintf(ZelE_Arch_Prog, sizeof ZelE_Arch_Prog, "%s", tool.c_str());
    const std::string archive = Path("lib x.a");
    WriteFile(archive, "old");
    // Init removes an existing archive, so members of an earlier build cannot survive into the new
    // one.
    EXPECT_EQ(Zel_File_Archive_Init(archive.c_str()), 1);
    EXPECT_EQ(Zel_File_Missing(archive.c_str()), 1);
    Zel_File_Archive_Add(archive.c_str(), "one.o");
    // Spaces and a semicolon would split this name or start a second command if a shell saw it. It
    // must arrive as one quoted line in the list.
    Zel_File_Archive_Add(archive.c_str(), "two words.o;rm -rf x");
    EXPECT_EQ(Zel_File_Archive_Sort(archive.c_str()), 1);
    char list[ZELC_FILE_PATH_SIZE];
    // The list file carries the process id in its name, so the expected path has to be composed at
    // run time.
    Zel_File_Temp_Pathname_Get(("archive." + std::to_string(getpid())).c_str(), list);
    EXPECT_EQ(ReadFile(args), "[OP]\n[arch]\n[IF]\n[" + std::string(list) + "]\n[OF]\n[" + archive +
                                  "]\none.o\n\"two words.o;rm -rf x\"\n");
    EXPECT_EQ(Zel_File_Missing(list), 1);  // the list file is removed
    // A failing archiver is a failure.
    setenv("FAKE_AR_STATUS", "3", 1);
    // The previous sort removed the list file, so a new round begins with Init.
    Zel_File_Archive_Init(archive.c_str());
    EXPECT_EQ(Zel_File_Archive_Sort(archive.c_str()), -1);
    EXPECT_TRUE(Reported("Archive construction failed"));
    // The variable belongs to the whole process and would make later archiver runs fail too.
    unsetenv("FAKE_AR_STATUS");
}

TEST_F(FileFs, HeaderBanner) {
    const std::string p = Path("gen.c");
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
    EXPECT_EQ(Zel_File_Header(fd, "first", "second"), 1);
    Zel_File_Close(fd);
    const std::string text = ReadFile(p);
    EXPECT_EQ(text.substr(0, 30), "/* first */\r\n/* second */\r\n\r\n/");
    std::vector<std::string> lines;
    size_t pos = 29;
    while (pos < text.size()) {
        const size_t e = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    // Top border, eight inner lines, bottom border and one empty line make 11. Each box line is 41
    // characters wide, as the border is 39 stars between two slashes.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "/" + std::string(39, '*') + "/");
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(lines[i].size(), 41u);
        EXPECT_EQ(lines[i].substr(0, 2), "/*");
        EXPECT_EQ(lines[i].substr(39), "*/");
    }
    EXPECT_EQ(lines[9], lines[0]);
    EXPECT_EQ(lines[10], "");
}

}  // namespace
