// The edit lock between processes: many processes race to take the lock of
// one file and exactly one of them gets it each round, because every lock
// read-change-write runs under an open-file-description lock on the header
// range and re-reads the header from the disk.  Also the env attrs file and
// the save under a name.
#include <sys/wait.h>
#include <unistd.h>

#include "tfile_test_util.h"

using namespace tft;

namespace {

class TfileLock : public TfileTest {
protected:
    void SetUp() override {
        TfileTest::SetUp();
        Build();
        ZelE_Use_Edit_Lock = 1;
    }
};

TEST_F(TfileLock, OneProcessOfManyTakesTheEditLock) {
    ASSERT_EQ(Save(kMdl, "shared", std::string(5000, 's')), 1);
    constexpr int kProcs = 8;
    for (int round = 0; round < 10; ++round) {
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> kids;
        for (int i = 0; i < kProcs; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(go[1]);
                // Each child opens its own descriptor first, then all start
                // together.
                const int fd = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE | ZELC_FILE_QUIET, kMdl, "shared", 0, nullptr);
                char c;
                if (read(go[0], &c, 1) != 0) _exit(9);
                const int r = fd >= 0 ? Zel_Tfile_Hdr_Lock(fd, kMdl) : -2;
                _exit(r == 1 ? 1 : r == -1 ? 0 : 7);
            }
            kids.push_back(pid);
        }
        close(go[0]);
        usleep(20000);
        close(go[1]);  // release them all at once
        int winners = 0;
        for (pid_t pid : kids) {
            int ws = 0;
            waitpid(pid, &ws, 0);
            ASSERT_TRUE(WIFEXITED(ws));
            ASSERT_NE(WEXITSTATUS(ws), 7) << "a child could not open the file";
            winners += WEXITSTATUS(ws);
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        ASSERT_EQ(Zel_Tfile_Unlock_Forced(kMdl, "shared"), 1);
        EXPECT_EQ(Zel_Tfile_Check(kMdl, "shared", 1), 1);
    }
}

TEST_F(TfileLock, LockTakenInOneProcessIsSeenByAnother) {
    ASSERT_EQ(Save(kMdl, "m", "x"), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        int flag = 0;
        const int fd = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, kMdl, "m", 1, &flag);
        _exit(fd >= 0 && flag == 1 ? 0 : 1);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    int flag = 0, st = 0;
    const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "m", 1, &flag, &st, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st, 1);
    EXPECT_STREQ(Zel_Tfile_Status_Text(st), "The specified file has its edit lock set. ");
    EXPECT_EQ(flag, 0);
    Zel_Tfile_Close(fd);
}

int g_saves = 0;
int SaveOk(void *) {
    ++g_saves;
    return 1;
}
int SaveFails(void *) { return 0; }

TEST_F(TfileLock, SaveUnderANameNeedsTheLock) {
    ASSERT_EQ(Save(kMdl, "cur", "x"), 1);
    char current[ZELC_TFILE_NAME_BUF_SIZE] = "cur";
    int flag = 0;
    Reports().clear();
    EXPECT_EQ(Zel_Tfile_Write_Protect(kMdl, "cur", current, nullptr, SaveOk, &flag, 0), -1);
    EXPECT_TRUE(Reported("Unable to write file (cur.mdl) | because it was opened read-only. | Try a different name."));
    EXPECT_EQ(g_saves, 0);
    flag = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Tfile_Write_Protect(kMdl, "CUR", current, nullptr, SaveOk, &flag, 0), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Filenames are case insensitive, changing just the"),
              std::string::npos);
    EXPECT_STREQ(current, "cur") << "the file keeps its name";
    EXPECT_EQ(g_saves, 1);
    // A new name: the old file's edit lock is released after the save.
    int lf = 0;
    const int fd = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, kMdl, "cur", 1, &lf);
    ASSERT_GE(fd, 0);
    Zel_Tfile_Close(fd);
    EXPECT_EQ(Zel_Tfile_Write_Protect(kMdl, "other", current, nullptr, SaveFails, &lf, 0), -1);
    EXPECT_STREQ(current, "cur");
    EXPECT_EQ(lf, 1) << "restored after a failed save";
    EXPECT_TRUE(Reported("Unable to write file (other.mdl)."));
    EXPECT_EQ(Zel_Tfile_Write_Protect(kMdl, "other", current, nullptr, SaveOk, &lf, 0), 1);
    EXPECT_STREQ(current, "other");
    EXPECT_EQ(lf, 0);
    int again = 0;
    const int fd2 = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, kMdl, "cur", 1, &again);
    ASSERT_GE(fd2, 0);
    EXPECT_EQ(again, 1) << "the old file's lock was released";
    Zel_Tfile_Close(fd2);
}

class EnvAttrs : public TfileTest {
protected:
    bool DeclareTable() const override { return false; }
};

TEST_F(EnvAttrs, AttrsFileIsWrittenSortedWithoutCommandLinePairsAndVerifiesAfterAppends) {
    // Static requests come before the type table; the file is written once
    // the directory is built, then appended to, and verifies throughout.
    WriteFile(Path("db"), "zeta: last\nalpha: \"a b\"\nlst: one,\n     two\n");
    static char a0[] = "prog", a1[] = "-env_db", a2[256], a3[] = "-env_attrs_file", a4[] = "run", a5[] = "-cmd",
                a6[] = "c";
    snprintf(a2, sizeof a2, "%s", Path("db").c_str());
    static char *argv[] = {a0, a1, a2, a3, a4, a5, a6, nullptr};
    Zel_Env_Std_Sources(7, argv, "nx_admin", 0x07);
    Zel_Env_Static_Requests(nullptr, 0);
    EXPECT_EQ(ZelI_Env_Attrs_File_Set, 1);
    Zel_Env_Attrs_File_Add("queued line");
    Zel_Tfile_Dir_Desc(Types(), kTypes, kTypes);
    Build();
    ASSERT_EQ(ZelI_Env_Attrs_File_Set, 1) << (Reports().empty() ? "" : Reports()[0]);
    EXPECT_EQ(Zel_Tfile_Check(kAttrs, "run", 1), 1);
    Zel_Env_Attrs_File_Add("later line");
    EXPECT_EQ(Zel_Tfile_Check(kAttrs, "run", 1), 1) << "appending restamps the header";
    const std::string text = Load(kAttrs, "run");
    EXPECT_EQ(text.substr(0, 26), "# NORAX Environment file\r\n");
    const std::string pairs = text.substr(text.find("\r\n\r\n") + 4);
    // Ascending names (the process's shell variables among them); no
    // command-line pairs.
    size_t at = 0;
    for (const char *line :
         {"\"alpha\":\t\"a b\"\r\n", "\"lst\":\r\n\t\"one\",\r\n\t\"two\"\r\n", "\"zeta\":\t\"last\"\r\n"}) {
        const size_t p = pairs.find(line, at);
        ASSERT_NE(p, std::string::npos) << line;
        at = p;
    }
    EXPECT_EQ(pairs.find("\"cmd\""), std::string::npos);
    EXPECT_EQ(pairs.find("\"env_attrs_file\""), std::string::npos);
    const std::string tail = "\r\n\r\nqueued line\r\nlater line\r\n";
    EXPECT_EQ(pairs.substr(pairs.size() - tail.size()), tail);
    EXPECT_EQ(PathOf(kAttrs, "run"), A("run.env"));
}

}  // namespace
