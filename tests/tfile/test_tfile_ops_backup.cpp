// Numbered disk backups (rotation at "backup_max_count", 0 meaning none,
// locks cleared in the copy, failures reported with the original kept) and
// in-memory backups with their message hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tfile/zel_tfile_ops_int.h"
#include "tfile_ops_fixture.h"

namespace tfile_ops_test {
namespace {

namespace fs = std::filesystem;

// Saves small files, backs them up and compares what lands in admin_ + "/bk" with the expected
// names, headers and reports. A disk backup copies the file as it stands and puts its current
// revision in the copy's name, so the order of Save and backup decides which numbers appear. The
// limit is a global that each disk backup test sets before its first backup. Memory backups take
// another path: a callback writes the data under a temporary name, and the result ends up as one
// unnumbered backup. The callbacks and hooks leave their traces in SaveCtx and g_hooks for the
// tests to read.
class Backup : public TfileDirFixture {
protected:
    // Gives an empty set when the directory does not exist, so a test can ask before any backup
    // was made. The set sorts the names, which makes comparisons independent of directory order.
    std::set<std::string> BackupFiles() const {
        std::set<std::string> s;
        if (!fs::exists(admin_ + "/bk")) return s;
        for (const auto &e : fs::directory_iterator(admin_ + "/bk")) s.insert(e.path().filename().string());
        return s;
    }
    // A lookup that stores nothing leaves -1, which no expected revision equals.
    int Revision(const std::string &name) {
        int r = -1;
        Zel_Tfile_Revision(kModel, name.c_str(), &r);
        return r;
    }
    // The header of the file at path.
    static Zel_Tfile_Hdr HeaderAt(const std::string &path) {
        Zel_Tfile_Hdr h{};
        const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ);
        int pos = 0;
        // EXPECT is needed here because gtest's ASSERT macros work only in functions that return
        // void; after a failure the caller still gets a header, zeroed where nothing was read.
        EXPECT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT), 1) << path;
        Zel_File_Close(fd);
        return h;
    }
};

TEST_F(Backup, NumberedBackupsRotateAtTheLimit) {
    ZelE_Tfile_Backup_Count = 3;
    Save(kModel, "m", "rev 1");
    ASSERT_EQ(Revision("m"), 1);
    // Five saves, each backed up first and raising the revision by one.
    for (int rev = 2; rev <= 6; ++rev) {
        // Copies revision rev - 1, because the save that raises it comes next. Over the loop that
        // is 1 to 5, of which the limit of 3 keeps 3, 4 and 5 while the live file ends at 6.
        Zel_Tfile_Disk_Backup(kModel, "m");
        Save(kModel, "m", "rev " + std::to_string(rev));
    }
    EXPECT_EQ(Revision("m"), 6);
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"m_bk3.mdl", "m_bk4.mdl", "m_bk5.mdl"}));
    EXPECT_EQ(zel_tfile_backup_list(kModel, "m"), (std::vector<int>{3, 4, 5}));
    // Each backup holds the revision it is named after.
    EXPECT_EQ(HeaderAt(admin_ + "/bk/m_bk4.mdl").revision, 4);
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// The editor's save with a backup: five saves of revisions 1 to 5, each
// raising the revision by one, leave the backups of 3, 4 and 5.
int SaveRevision(void *arg) {
    const int fd = Zel_Tfile_Open_Write(kModel, static_cast<const char *>(arg));
    if (fd < 0) return -1;
    Zel_File_Write_Block(fd, "edited", 6);
    return Zel_Tfile_Update_Close(fd, kModel, ZELC_TFILE_UPDATE_MODIFY);
}

TEST_F(Backup, SavesWithABackupThroughWriteProtect) {
    ZelE_Tfile_Backup_Count = 3;
    Save(kModel, "w", "first");
    char current[ZELC_TFILE_NAME_BUF_SIZE] = "w";
    int lock = 1;
    // The file starts at revision 1 and each round backs it up before the callback saves, so the
    // rounds copy 1 to 5 and leave the file at 6.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Zel_Tfile_Write_Protect(kModel, "w", current, current, SaveRevision, &lock, 1), 1);
    EXPECT_EQ(Revision("w"), 6);
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"w_bk3.mdl", "w_bk4.mdl", "w_bk5.mdl"}));
    // Without the backup flag nothing is added.
    ASSERT_EQ(Zel_Tfile_Write_Protect(kModel, "w", current, current, SaveRevision, &lock, 0), 1);
    EXPECT_EQ(BackupFiles().size(), 3u);
}

TEST_F(Backup, RevisionsSkippedBetweenBackupsNeverLeaveMoreThanTheLimit) {
    ZelE_Tfile_Backup_Count = 2;
    Save(kModel, "m", "x");
    Zel_Tfile_Disk_Backup(kModel, "m");  // revision 1
    Save(kModel, "m", "x");
    Zel_Tfile_Disk_Backup(kModel, "m");  // revision 2
    // Raises the revision from 2 to 5 with no backup in between, which leaves a gap in the
    // numbers.
    for (int i = 0; i < 3; ++i) Save(kModel, "m", "y");
    ASSERT_EQ(Revision("m"), 5);
    // Deleting only the backup of 5 - 2 would leave those of 1 and 2 behind.
    Zel_Tfile_Disk_Backup(kModel, "m");
    // With a limit of 2 a backup of revision 5 drops those numbered 5 - 2 = 3 or lower, so 1 and 2
    // both go and only the new one is left.
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"m_bk5.mdl"}));
    Save(kModel, "m", "y");
    Zel_Tfile_Disk_Backup(kModel, "m");
    // Revision 6 drops 4 and below, so 5 survives and the limit of 2 is reached exactly.
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"m_bk5.mdl", "m_bk6.mdl"}));
    Save(kModel, "m", "z");
    // Another file's backups and foreign names in the directory stay.
    WriteFile(admin_ + "/bk/m_bk01.mdl", "not ours");
    WriteFile(admin_ + "/bk/mm_bk1.mdl", "another file");
    Zel_Tfile_Disk_Backup(kModel, "m");  // revision 7 drops 5 and below
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"m_bk6.mdl", "m_bk7.mdl", "m_bk01.mdl", "mm_bk1.mdl"}));
}

TEST_F(Backup, ZeroTurnsBackupsOff) {
    ZelE_Tfile_Backup_Count = 0;
    Save(kModel, "m", "x");
    Zel_Tfile_Disk_Backup(kModel, "m");
    Zel_Tfile_Disk_Backup(kModel, "nope");  // not even looked up
    EXPECT_TRUE(BackupFiles().empty());
    // With backups on, the unknown name "nope" would be reported, so silence here shows that the
    // zero limit is checked before the lookup.
    EXPECT_TRUE(Reports().empty()) << Reports().front();
}

TEST_F(Backup, BackupOfALockedFileHasItsLocksCleared) {
    ZelE_Tfile_Backup_Count = 10;
    ZelE_Use_Edit_Lock = 1;
    Save(kModel, "m", "locked contents");
    {
        // Both locks are written to the header through an open descriptor, which is closed before
        // HeaderAt reads the file again by path.
        const int fd = Zel_Tfile_Open_Rw(kModel, "m");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Zel_Tfile_Hdr_Lock(fd, kModel), 1);
        ASSERT_EQ(Zel_Tfile_Hdr_Lock_Perm(fd, kModel), 1);
        Zel_Tfile_Close(fd);
    }
    const std::string original = a_ + "/m.mdl";
    ASSERT_EQ(HeaderAt(original).edit_lock, 1);
    ASSERT_EQ(HeaderAt(original).perm_lock, 1);
    // The whole file is kept for comparison, so a lock cleared in the original and then put back
    // differently would show up too.
    const std::string before = ReadFile(original);
    ZelE_Use_Edit_Lock = 0;  // cleared in the copy whatever this program's lock mode
    Zel_Tfile_Disk_Backup(kModel, "m");
    const Zel_Tfile_Hdr copy = HeaderAt(admin_ + "/bk/m_bk1.mdl");
    EXPECT_EQ(copy.edit_lock, 0);
    EXPECT_EQ(copy.perm_lock, 0);
    const Zel_Tfile_Hdr kept = HeaderAt(original);
    EXPECT_EQ(kept.edit_lock, 1);
    EXPECT_EQ(kept.perm_lock, 1);
    EXPECT_EQ(ReadFile(original), before);
    // The copy still verifies: only its header changed.
    EXPECT_EQ(Zel_Tfile_Size(kModel, "m"), static_cast<int>(ReadFile(admin_ + "/bk/m_bk1.mdl").size()));
}

TEST_F(Backup, BackupThatCannotBeWrittenIsReportedAndChangesNothing) {
    ZelE_Tfile_Backup_Count = 10;
    Save(kModel, "m", "precious");
    const std::string before = ReadFile(a_ + "/m.mdl");
    // A plain file in place of the directory makes opening any path below it fail, even for a user
    // whom permissions would not stop.
    fs::remove_all(admin_ + "/bk");
    WriteFile(admin_ + "/bk", "a file where the backup directory should be");
    Zel_Tfile_Disk_Backup(kModel, "m");
    EXPECT_TRUE(Reported("Error copying file")) << (Reports().empty() ? "" : Reports().front());
    EXPECT_EQ(ReadFile(a_ + "/m.mdl"), before);
    EXPECT_EQ(Contents(kModel, "m"), "precious");
}

TEST_F(Backup, BackupOfAnUnknownNameIsReported) {
    ZelE_Tfile_Backup_Count = 10;
    Zel_Tfile_Disk_Backup(kModel, "nope");
    ASSERT_EQ(Reports().size(), 1u) << Reports().front();
    EXPECT_EQ(Reports()[0], "Unable to find file with given name: | File type: Model, File name: nope");
}

TEST_F(Backup, HeaderlessTypesAreCopiedWithoutTouchingLocks) {
    ZelE_Tfile_Backup_Count = 10;
    Save(kInclude, "i", "plain text");
    Zel_Tfile_Disk_Backup(kInclude, "i");
    // The number in the name is 0 for a type without a header, and the contents must match byte
    // for byte since there is no lock field to clear.
    EXPECT_EQ(ReadFile(admin_ + "/bk/i_bk0.inc"), "plain text");
}

// The in-memory backup: the save procedure writes under a temporary name.
struct SaveCtx {
    char *current;
    std::string seen_name;
    std::string contents;
    int result;
};
// Global because the hooks are plain functions that receive only a name. Tests clear it before the
// calls they check.
std::vector<std::string> g_hooks;
void Pre(const char *n) { g_hooks.push_back(std::string("pre ") + n); }
void Post(const char *n) { g_hooks.push_back(std::string("post ") + n); }

// Writes the file even when result is -1, so a simulated failure leaves a real temporary file for
// the backup code to remove.
int SaveModel(void *arg) {
    auto *c = static_cast<SaveCtx *>(arg);
    c->seen_name = c->current;
    const int fd = Zel_Tfile_Open_Write(kModel, c->current);
    if (fd < 0) return -1;
    Zel_File_Write_Block(fd, c->contents.data(), static_cast<int>(c->contents.size()));
    Zel_Tfile_Update_Close(fd, kModel, ZELC_TFILE_UPDATE_MODIFY);
    return c->result;
}

TEST_F(Backup, MemoryBackupSavesAsideAndCallsTheHooks) {
    Save(kModel, "ed", "on disk");
    char name[ZELC_TFILE_NAME_BUF_SIZE] = "ed";
    int lock = 1;
    SaveCtx ctx{name, "", "unsaved edits", 1};
    g_hooks.clear();
    Zel_Tfile_Backup_Msg_Handlers_Register(Pre, Post);
    ASSERT_EQ(Zel_Tfile_Memory_Backup(kModel, name, &ctx, SaveModel, &lock), 1);
    // The process number is part of the temporary name: for process 42 the callback sees
    // "ed_bk42", while the finished backup is plain "ed_bk.mdl".
    const std::string temp = "ed_bk" + std::to_string(getpid());
    EXPECT_EQ(ctx.seen_name, temp);
    EXPECT_STREQ(name, "ed");
    EXPECT_EQ(lock, 1);
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"pre ed", "post ed"}));
    EXPECT_EQ(BackupFiles(), (std::set<std::string>{"ed_bk.mdl"}));
    // The temporary file must be gone both from the name lookup and from the disk, and the model
    // itself must keep its saved contents.
    EXPECT_EQ(PathOf(kModel, temp), "-");
    EXPECT_FALSE(Present(a_ + "/" + temp + ".mdl"));
    EXPECT_EQ(Contents(kModel, "ed"), "on disk");
    // The next backup replaces the older one.
    ctx.contents = "later edits";
    ASSERT_EQ(Zel_Tfile_Memory_Backup(kModel, name, &ctx, SaveModel, &lock), 1);
    // Searches instead of comparing because a model file has a header in front of its contents.
    EXPECT_NE(ReadFile(admin_ + "/bk/ed_bk.mdl").find("later edits"), std::string::npos);
}

TEST_F(Backup, FailedMemoryBackupLeavesNoTemporaryFile) {
    char name[ZELC_TFILE_NAME_BUF_SIZE] = "ed";
    SaveCtx ctx{name, "", "edits", -1};
    g_hooks.clear();
    Zel_Tfile_Backup_Msg_Handlers_Register(Pre, Post);
    // Also covers a null lock pointer, which the call has to accept.
    EXPECT_EQ(Zel_Tfile_Memory_Backup(kModel, name, &ctx, SaveModel, nullptr), -1);
    const std::string temp = "ed_bk" + std::to_string(getpid());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Unable to create backup file: | " + temp);
    // The first hook runs before the save and the second only after a success, so a failure leaves
    // just "pre ed".
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"pre ed"}));
    EXPECT_STREQ(name, "ed");
    EXPECT_EQ(PathOf(kModel, temp), "-");
    EXPECT_FALSE(Present(a_ + "/" + temp + ".mdl"));
    EXPECT_TRUE(BackupFiles().empty());
    // A name too long for the buffer once the suffix is added is refused.
    std::string longname(ZELC_TFILE_NAME_BUF_SIZE - 3, 'n');
    char big[ZELC_TFILE_NAME_BUF_SIZE];
    snprintf(big, sizeof big, "%s", longname.c_str());
    // The context has to follow the new buffer, and a result of 1 rules out the callback as the
    // cause of the -1.
    ctx.current = big;
    ctx.result = 1;
    EXPECT_EQ(Zel_Tfile_Memory_Backup(kModel, big, &ctx, SaveModel, nullptr), -1);
    EXPECT_EQ(std::string(big), longname);
    // A name that would put the backup outside the backup directory.
    char escaping[ZELC_TFILE_NAME_BUF_SIZE] = "../../escaped";
    ctx.current = escaping;
    g_hooks.clear();
    EXPECT_EQ(Zel_Tfile_Memory_Backup(kModel, escaping, &ctx, SaveModel, nullptr), -1);
    // The name is refused before the first hook is called, unlike a save that fails later.
    EXPECT_TRUE(g_hooks.empty());
    EXPECT_FALSE(Present(home_ + "/escaped_bk.mdl"));
    // The handlers are global, so they are reset here. Null selects the do-nothing default and is
    // not stored as such.
    Zel_Tfile_Backup_Msg_Handlers_Register(nullptr, nullptr);
    EXPECT_EQ(ZelI_Tfile_Pre_Backup_Msg_Handler, Zel_Tfile_Null_Message_Handler);
}

}  // namespace
}  // namespace tfile_ops_test
