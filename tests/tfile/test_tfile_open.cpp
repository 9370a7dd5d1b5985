// Typed-file open, close, status and verification: every open status with
// a file made to hit it, update-close stamping, the checksum, the reliable
// opens, and the rules that keep a user's file from being lost (failed
// opens and moves leave the original, an interrupted or killed update
// leaves the old or the new file).
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "zel_fault_loop.h"
#include "platform/zel_oe_file.h"
#include "tfile_test_util.h"

using namespace tft;

namespace {

// Fixture for opening, closing and verifying. Helpers write headers that disagree with their file,
// and run opens in a child without root rights, so that the failures can be produced at will.
class TfileOpen : public TfileTest {
protected:
    void SetUp() override {
        TfileTest::SetUp();
        Build();
    }
    void Poke(const std::string &p, long off, const std::string &bytes) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(off);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs fn in a child that dropped to uid/gid 65534 (permission bits are
    // then enforced even when the tests run as root); fn's result.
    void OpenDirs() {
        // The child of AsNobody runs under another user id and must be able to pass through these
        // directories and create files in them. A test then takes rights away from the one file or
        // directory it is about.
        for (const std::string &d : {home_, admin_, admin_ + "/tmp", dir_a_, dir_b_}) chmod(d.c_str(), 0777);
    }
    int AsNobody(const std::function<int()> &fn) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The order matters: groups and group id are changed while the process is still root,
            // since it may no longer change them after setuid. Exit code 99 marks a failed drop,
            // so that it is not mistaken for a result of fn.
            if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
            // _exit ends the child at once, without running the test framework's cleanup a second
            // time. The result travels as an exit status, of which 8 bits survive, and variables
            // changed by fn stay in the child.
            _exit(fn());
        }
        int ws = 0;
        waitpid(pid, &ws, 0);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 98;
    }
    // An open's status as an exit code (status + 20) and -1 for a descriptor.
    static int Code(int fd, int st) { return (fd >= 0 ? 100 : 0) + st + 20; }
    // Makes a valid 512-byte header whose version, byte count, checksum and comment size are
    // chosen freely and need not fit the file. Create fills in the rest, so that a test can be
    // sure which field an open objects to.
    std::string HeaderText(int type, int version, int byte_count, int checksum, int comments = 0) {
        Zel_Tfile_Hdr h;
        Zel_Tfile_Hdr_Create(&h, type);
        h.type_version = version;
        h.byte_count = byte_count;
        h.checksum = checksum;
        h.comments_size = comments;
        char t[600];
        zel_tfile_hdr_to_string(&h, t);
        std::string s = t;
        return s + std::string(512 - s.size(), ' ');
    }
};

TEST_F(TfileOpen, StatusTextsAreExact) {
    const struct {
        int status;
        const char *text;
    } table[] = {
        {0, ""},
        {1, "The specified file has its edit lock set. "},
        {2, ""},
        {3, "The specified file is read-only."},
        {-1, "The specified file does not exist."},
        {-2, "The necessary Unix file permissions were not set."},
        {-3, "The file appears to be corrupted."},
        {-4, "An unrecognized file access mode was specified."},
        {-5, "The file could not be locked for editing."},
        {-6, "A required seek operation could not be performed"},
        {-7, ""},
        {-9, "File is of an incompatible version."},
    };
    // The texts are compared to the character, including the blank at the end of the text for 1
    // and the absent full stop for -6. Statuses 2 and -7 have an empty text.
    for (const auto &r : table) EXPECT_STREQ(Zel_Tfile_Status_Text(r.status), r.text) << r.status;
}

TEST_F(TfileOpen, SaveThenLoadStampsTheHeader) {
    ASSERT_EQ(Save(kMdl, "ring", "hello world, contents"), 1);
    EXPECT_EQ(PathOf(kMdl, "ring"), A("ring.mdl"));
    int st = -100;
    EXPECT_EQ(Load(kMdl, "ring", &st), "hello world, contents");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ZelS_Tfile_Last_Open_Status, 0);
    const std::string raw = ReadFile(A("ring.mdl"));
    // The file is the 512-byte header and 21 bytes of contents. The stored byte count is the size
    // of the whole file, 533, and not that of the contents alone.
    ASSERT_EQ(raw.size(), 512u + 21u);
    Zel_Tfile_Hdr h;
    ASSERT_EQ(zel_tfile_hdr_string_to_hdr(raw.substr(0, 512).c_str(), &h), 1);
    EXPECT_EQ(h.revision, 1) << "the first save counts as a revision";
    EXPECT_EQ(h.byte_count, 533);
    EXPECT_EQ(h.type_version, 0x20041);
    EXPECT_EQ(h.app_version, 0x6004C);
    const int fd = Zel_Tfile_Open_Read(kMdl, "ring");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Position(fd), 512);
    // The version table is indexed by descriptor. The open enters the file's type version and the
    // close sets the entry back to 0, so a descriptor that is used again does not inherit the
    // version of an earlier file.
    EXPECT_EQ(ZelI_Tfile_Version_Table[fd], 0x20041);
    EXPECT_EQ(Zel_Tfile_Checksum(fd), h.checksum);
    EXPECT_EQ(Zel_File_Position(fd), 512) << "the checksum keeps the position";
    Zel_Tfile_Close(fd);
    EXPECT_EQ(ZelI_Tfile_Version_Table[fd], 0);
    EXPECT_EQ(Zel_Tfile_Close(-1), -1) << "an invalid descriptor writes nothing out of range";

    // Bit 0 stamps another revision; bit 1 keeps the file's versions.
    int fd2 = Zel_Tfile_Open_Rw(kMdl, "ring");
    // The revision goes from 1 to 2 here, and the update-close with 0 that follows leaves it at 2.
    // If both counted, the last check would find 3.
    ASSERT_EQ(Zel_Tfile_Update_Close(fd2, kMdl, 1), 1);
    fd2 = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_EQ(Zel_Tfile_Update_Close(fd2, kMdl, 0), 1);
    ASSERT_EQ(zel_tfile_hdr_string_to_hdr(ReadFile(A("ring.mdl")).substr(0, 512).c_str(), &h), 1);
    EXPECT_EQ(h.revision, 2);
}

TEST_F(TfileOpen, ChecksumCountsWholeBigEndianWords) {
    // The sum takes 4 bytes at a time, wraps at 32 bits and leaves out a partial word at the end.
    // Of six bytes the first four count; 0xFFFFFFFF + 2 wraps to 1; 512 words of 0x01010101 give
    // 0x02020200 and the "zz" adds nothing.
    const struct {
        std::string bytes;
        int32_t sum;
    } table[] = {
        {std::string("\x01\x02\x03\x04\x05\x06", 6), 0x01020304},
        {"abc", 0},
        {std::string("\xff\xff\xff\xff\x00\x00\x00\x02", 8), 1},
        {std::string(2048, '\x01') + "zz", static_cast<int32_t>(512u * 0x01010101u)},
    };
    for (const auto &r : table) {
        WriteFile(Path("ck.bin"), r.bytes);
        // The same bytes are read through the operating system and from a memory image, because
        // both kinds of descriptor must give the same checksum for one file.
        for (int mode : {ZELC_FILE_READ, ZELC_FILE_READ | ZELC_FILE_MEMORY}) {
            const int fd = Zel_File_Open(Path("ck.bin").c_str(), mode);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(Zel_Tfile_Checksum(fd), r.sum) << r.bytes.size() << " bytes, mode " << mode;
            Zel_File_Close(fd);
        }
    }
}

TEST_F(TfileOpen, StatusOfEveryFaultyFile) {
    ASSERT_EQ(Save(kMdl, "good", "0123456789abcdef"), 1);
    const std::string good = ReadFile(A("good.mdl"));
    const auto with = [&](const std::string &name, const std::string &data) { WriteFile(A(name + ".mdl"), data); };
    std::string flipped = good;
    // Byte 520 is the ninth byte of the contents. Changing it leaves the header readable and the
    // size right, so the checksum is the one thing that can give it away.
    flipped[520] ^= 1;
    with("flipped", flipped);
    with("appended", good + "X");
    with("noheader", std::string(600, 'x'));
    with("short", good.substr(0, 300));
    // 60 bytes end in the middle of the header text, so no complete header is found. The 300 bytes
    // above still hold the text, and there the byte count is what fails.
    with("cut", good.substr(0, 60));
    with("othertype", HeaderText(kObj, 0x20041, 512, 0));
    with("newer", HeaderText(kMdl, 0x20042, 512, 0));
    with("older", HeaderText(kMdl, 0x10040, 512, 0));
    // The byte count of 512 is true for this file, but the 100 bytes of comments it claims would
    // lie past the end. Verification has to look at the section sizes as well as at the total.
    with("badsections", HeaderText(kMdl, 0x20041, 512, 0, 100));
    // The files were written behind the library's back. Without the rebuild their names would not
    // be in the directory table.
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    const struct {
        const char *name;
        int status;
        const char *message;
    } table[] = {
        {"missing", -1, nullptr},
        {"flipped", -3, "File checksum does not match. | File may be corrupted."},
        {"appended", -3, "File byte count does not match."},  // a trailing partial word is not summed
        {"noheader", -3, "Could not locate header in file:"},
        {"short", -3, "File byte count does not match."},
        {"cut", -3, "Could not locate header in file:"},
        {"othertype", -3, "File suffix does not match internal model type"},
        {"newer", -9, "File version is not compatible"},
        {"older", -9, "File version cannot be converted"},
        {"badsections", -3, "File byte count does not match."},
    };
    for (const auto &r : table) {
        SCOPED_TRACE(r.name);
        Reports().clear();
        int st = 0;
        const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, r.name, 0, nullptr, &st, 0);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(st, r.status);
        EXPECT_EQ(ZelS_Tfile_Last_Open_Status, r.status);
        // A file that does not exist is told by the status alone, with no report. For that reason
        // the quiet open below is tried on the other files.
        if (r.message == nullptr)
            EXPECT_TRUE(Reports().empty());
        else
            EXPECT_TRUE(Reported(r.message)) << (Reports().empty() ? "" : Reports()[0]);
        if (r.status != -1) {
            // Quiet opens report nothing.
            Reports().clear();
            EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_READ | ZELC_FILE_QUIET, kMdl, r.name, 0, nullptr, &st, 0), -1);
            EXPECT_TRUE(Reports().empty());
        }
    }
    // A type without a checksum: an appended byte shows in the byte count.
    ASSERT_EQ(Save(kObj, "o", "abc"), 1);
    // For this type the byte count is the sole guard against added data, which the expected text
    // shows: it names the byte count and not the checksum.
    WriteFile(A("o.obj"), ReadFile(A("o.obj")) + "X");
    int st = 0;
    EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_READ, kObj, "o", 0, nullptr, &st, 0), -1);
    EXPECT_EQ(st, -3);
    EXPECT_TRUE(Reported("File byte count does not match. | File may be corrupted."));

    // An unknown access mode.
    Reports().clear();
    // The mode is judged even when the file is good. The report names the path when there is one;
    // for an unknown name it carries a placeholder in its place.
    EXPECT_EQ(Zel_Tfile_Open_Status(7, kMdl, "good", 0, nullptr, &st, 0), -1);
    EXPECT_EQ(st, -4);
    EXPECT_TRUE(Reported("The file could not be opened: | " + A("good.mdl") +
                         " | An unrecognized file access mode was specified."));
    EXPECT_EQ(Zel_Tfile_Open_Status(7, kMdl, "nothing", 0, nullptr, &st, 0), -1);
    EXPECT_TRUE(Reported("The file could not be opened: | <pathname could not be determined>"));

    // Positioning fails when the sections cannot be skipped (no verification).
    EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "badsections", 0, nullptr, &st, 1), -1);
    // The last argument of 1 skips verification, so the open gets as far as stepping over the
    // sections. A size of -5 would place the contents inside the header, and the open ends with -6
    // instead of a descriptor.
    std::string neg = HeaderText(kMdl, 0x20041, 512, 0, -5);
    WriteFile(A("badsections.mdl"), neg);
    EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "badsections", 0, nullptr, &st, 1), -1);
    EXPECT_EQ(st, -6);
}

TEST_F(TfileOpen, UnwritablePrimaryDirectoryIsReportedAndTheBuildGoesOn) {
    WriteFile(A("ring.mdl"), "x");
    OpenDirs();
    // Mode 0555 still allows the directory to be read and searched but not written. Root would not
    // be held by it, hence the child under another id.
    chmod(dir_a_.c_str(), 0555);
    // Exit 0: the warning with its three lines, and the directory still read.
    EXPECT_EQ(AsNobody([&] {
                  Reports().clear();
                  Build();
                  const bool warned = Reported("The primary model directory (" + dir_a_ +
                                               ") | cannot be written to.  Attempts to "
                                               "save new models will fail | until this problem is corrected.");
                  // Both parts are needed: the warning was given, and ring.mdl was still entered.
                  // Its content is a single x, which shows that Exists goes by the name and does
                  // not look for a header.
                  return warned && Zel_Tfile_Exists(kMdl, "ring") == 1 ? 0 : 1;
              }),
              0);
    // Gives the directory its write permission back, which a later removal of the files in it
    // needs when the tests do not run as root.
    chmod(dir_a_.c_str(), 0777);
}

TEST_F(TfileOpen, HeaderPastOffsetZeroPositionsAtItsContents) {
    // Found only by the verification limit (2048), not the ordinary one (1024).
    const std::string body = "ABCDEFGH";
    // The contents are the two big-endian words "ABCD" and "EFGH". The byte count in the next
    // lines covers the junk too, 1500 + 512 + 8 = 2020, whereas the checksum covers the contents
    // alone.
    const int32_t sum = static_cast<int32_t>(0x41424344u + 0x45464748u);
    const std::string junk(1500, '-');
    WriteFile(A("late.mdl"), junk + HeaderText(kMdl, 0x20041, static_cast<int>(1500 + 512 + body.size()), sum) + body);
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    int st = -1;
    EXPECT_EQ(Load(kMdl, "late", &st), body);
    EXPECT_EQ(st, 0);
}

TEST_F(TfileOpen, WriteKeepsHeaderAndCommentsAndEmptiesContents) {
    int fd = Zel_Tfile_Open_Write(kMdl, "ring");
    ASSERT_GE(fd, 0);
    Zel_Ll c;
    Zel_Ll_Init(&c);
    Zel_Textlist_Append(&c, "a comment", ZELD_TL_END);
    ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &c), 1);
    // Comments_Add has left the descriptor behind the new section, so these 12 bytes become the
    // contents.
    Zel_File_Write_Block(fd, "OLD CONTENTS", 12);
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    int size = 0;
    // Opening for writing drops the old contents but keeps the header and the comments. The
    // descriptor stands behind the comments and a read there returns 0 bytes.
    fd = Zel_Tfile_Open_Write(kMdl, "ring");
    ASSERT_GE(fd, 0);
    Zel_Tfile_Opt_Size(fd, kMdl, &size);
    EXPECT_EQ(Zel_File_Position(fd), 512 + size) << "at the file start";
    EXPECT_EQ(Zel_File_Read(fd, &size, 4), 0) << "the contents are gone";
    Zel_File_Write_Block(fd, "NEW", 3);
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    EXPECT_EQ(Load(kMdl, "ring"), "NEW");
    fd = Zel_Tfile_Open_Read(kMdl, "ring");
    Zel_Ll got;
    Zel_Tfile_Hdr_Comments_Get(fd, kMdl, &got);
    EXPECT_EQ(got.count, 5);
    Zel_Tfile_Close(fd);
    Zel_Textlist_Lines_Dealloc(&got);

    // Append positions at the end; read-write at the file start.
    fd = Zel_Tfile_Open_Append(kMdl, "ring");
    ASSERT_GE(fd, 0);
    Zel_File_Write_Block(fd, "+MORE", 5);
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    // The bytes of the append follow the ones already there: it starts from the end of the
    // contents, where the other opens start from their beginning.
    EXPECT_EQ(Load(kMdl, "ring"), "NEW+MORE");
    // A new name for writing is created in the write directory and entered at once.
    fd = Zel_Tfile_Open_Rw(kMdl, "fresh");
    ASSERT_GE(fd, 0);
    // No rebuild of the directory table is needed in between: the open that creates the file also
    // enters its name.
    EXPECT_EQ(PathOf(kMdl, "fresh"), A("fresh.mdl"));
    Zel_Tfile_Close(fd);
    // Names that would leave the directory are refused.
    int st = 0;
    // The name would lead to the parent of the write directory. It is refused with the permission
    // status -2, and the check below makes sure that nothing was created on the way.
    EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_WRITE, kMdl, "../escape", 0, nullptr, &st, 0), -1);
    EXPECT_EQ(st, -2);
    EXPECT_FALSE(std::filesystem::exists(Path("escape.mdl")));
}

TEST_F(TfileOpen, CorruptedFileIsMovedAsideNotLost) {
    ASSERT_EQ(Save(kMdl, "ring", "precious"), 1);
    std::string bad = ReadFile(A("ring.mdl"));
    // Changes the second byte of the contents from r to R, so that the header stays intact and the
    // checksum fails.
    bad[513] ^= 0x20;
    WriteFile(A("ring.mdl"), bad);
    testing::internal::CaptureStderr();
    int st = 0;
    // This open returns a usable descriptor together with a negative status. A caller that looks
    // at the descriptor alone would not notice that it has been given an empty file in place of
    // the damaged one.
    const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_WRITE, kMdl, "ring", 0, nullptr, &st, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st, -3) << "the caller learns that its file was corrupted";
    EXPECT_NE(err.find("Corrupted file moved from"), std::string::npos);
    EXPECT_NE(err.find(A("ring.mdl") + " to"), std::string::npos);
    EXPECT_EQ(ReadFile(admin_ + "/tmp/ring.mdl"), bad) << "the old bytes are kept in the temporary directory";
    Zel_File_Write_Block(fd, "fresh", 5);
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    EXPECT_EQ(Load(kMdl, "ring"), "fresh");
}

TEST_F(TfileOpen, FilesThatDoNotVerifyForOtherReasonsAreNotReplaced) {
    // A newer version is not corruption: opening it for writing fails and
    // leaves it.
    const std::string newer = HeaderText(kMdl, 0x20042, 512, 0);
    WriteFile(A("newer.mdl"), newer);
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    // The three writing modes are the ones that could replace a file. With a version they do not
    // understand they must fail, neither emptying the file nor moving it to the temporary
    // directory.
    for (int access : {ZELC_TFILE_WRITE, ZELC_TFILE_READ_WRITE, ZELC_TFILE_APPEND}) {
        int st = 0;
        EXPECT_EQ(Zel_Tfile_Open_Status(access, kMdl, "newer", 0, nullptr, &st, 0), -1) << access;
        EXPECT_EQ(st, -9);
        EXPECT_EQ(ReadFile(A("newer.mdl")), newer);
    }
    EXPECT_FALSE(std::filesystem::exists(admin_ + "/tmp/newer.mdl"));
}

TEST_F(TfileOpen, PermissionCasesAsAnUnprivilegedUser) {
    ASSERT_EQ(Save(kMdl, "locked", "secret"), 1);
    ASSERT_EQ(Save(kMdl, "ro", "read only"), 1);
    ASSERT_EQ(Save(kMdl, "corrupt", "xxxxxxxx"), 1);
    // The bytes are read before the permissions are taken away, since afterwards a test run
    // without root rights could not read them.
    const std::string locked = ReadFile(A("locked.mdl"));
    OpenDirs();
    chmod(A("locked.mdl").c_str(), 0000);
    chmod(A("ro.mdl").c_str(), 0444);
    std::string bad = ReadFile(A("corrupt.mdl"));
    bad[512] ^= 1;
    WriteFile(A("corrupt.mdl"), bad);
    // The damaged file is made readable and writable for the child, so that the open gets to the
    // checksum and does not stop at the permissions.
    chmod(A("corrupt.mdl").c_str(), 0666);

    // No permission: reading and writing both fail with -2; the file stays.
    EXPECT_EQ(AsNobody([&] {
                  int st = 0;
                  const int fd =
                      Zel_Tfile_Open_Status(ZELC_TFILE_READ | ZELC_FILE_QUIET, kMdl, "locked", 0, nullptr, &st, 0);
                  return Code(fd, st);
              }),
              Code(-1, -2));
    for (int access : {ZELC_TFILE_WRITE, ZELC_TFILE_READ_WRITE}) {
        EXPECT_EQ(AsNobody([&] {
                      int st = 0;
                      const int fd =
                          Zel_Tfile_Open_Status(access | ZELC_FILE_QUIET, kMdl, "locked", 0, nullptr, &st, 0);
                      return Code(fd, st);
                  }),
                  Code(-1, -2))
            << access;
    }
    EXPECT_EQ(ReadFile(A("locked.mdl")), locked) << "a failed open for writing leaves the file";
    EXPECT_FALSE(std::filesystem::exists(admin_ + "/tmp/locked.mdl"));

    // Read-only with a lock request: opened read-only, status 3, no lock.
    EXPECT_EQ(AsNobody([&] {
                  int st = 0, flag = 0;
                  // Set inside the child, so the parent's attribute does not change. It has to be
                  // on, because a lock request with the attribute off would prove nothing about
                  // the read-only case.
                  ZelE_Use_Edit_Lock = 1;
                  const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "ro", 1, &flag, &st, 0);
                  char buf[16] = "";
                  const int n = fd >= 0 ? Zel_File_Read(fd, buf, sizeof buf) : -1;
                  // Wrong results are folded into the exit status: a lock flag that was set adds
                  // 1000 and wrong contents add 50. With the flag set, 1123 is cut to 99 by the
                  // 8-bit status, which still differs from the expected 123.
                  return Code(fd, st) + (flag != 0 ? 1000 : 0) + (n == 9 && memcmp(buf, "read only", 9) == 0 ? 0 : 50);
              }),
              Code(0, 3));
    Zel_Tfile_Hdr h;
    ASSERT_EQ(zel_tfile_hdr_string_to_hdr(ReadFile(A("ro.mdl")).substr(0, 512).c_str(), &h), 1);
    EXPECT_EQ(h.edit_lock, 0);

    // A corrupted file that cannot be moved aside stays, and the open fails.
    chmod((admin_ + "/tmp").c_str(), 0555);
    EXPECT_EQ(AsNobody([&] {
                  int st = 0;
                  const int fd =
                      Zel_Tfile_Open_Status(ZELC_TFILE_WRITE | ZELC_FILE_QUIET, kMdl, "corrupt", 0, nullptr, &st, 0);
                  return Code(fd, st);
              }) % 100,
              Code(-1, -2) % 100);
    chmod((admin_ + "/tmp").c_str(), 0777);
    EXPECT_EQ(ReadFile(A("corrupt.mdl")), bad);
}

TEST_F(TfileOpen, InterruptedUpdateLeavesTheOldFile) {
    std::string old_body(100000, 'o');
    ASSERT_EQ(Save(kMdl, "ring", old_body), 1);
    const std::string old_file = ReadFile(A("ring.mdl"));
    const std::string new_body(150000, 'n');
    // The update's writes fail after N bytes of the new file.
    int fd = -1, r = 0;
    const int points = ZelFaultLoop(
        ZelFault::Write,
        [&](int64_t n) {
            fd = Zel_Tfile_Open_Write(kMdl, "ring");
            ASSERT_GE(fd, 0);
            // The contents are written before the disk fills.
            zel_oe_file_write_fault_set(-1);
            ASSERT_EQ(Zel_File_Write_Block(fd, new_body.data(), static_cast<int>(new_body.size())), 1);
            zel_oe_file_write_fault_set(n);
            r = Zel_Tfile_Update_Close(fd, kMdl, 0);
        },
        [&](const ZelFaultRun &run) {
            // A run without an injected fault had enough room for the whole file, so the update
            // must have succeeded.
            if (!run.injected) {
                EXPECT_EQ(r, 1);
                return;
            }
            EXPECT_EQ(r, -1);
            EXPECT_EQ(run.Text().rfind("Unable to write header into file:", 0), 0u) << run.Text();
            EXPECT_EQ(ReadFile(A("ring.mdl")), old_file);
            // A failed update-close does not close the descriptor. Without this call each failing
            // run would leave one open.
            Zel_Tfile_Close(fd);  // the descriptor stayed open
            EXPECT_EQ(ReadFile(A("ring.mdl")), old_file) << "closing without update writes nothing";
        },
        {.step = 10000, .limit = 1000000});
    ZelFaultPointsPrint("typed-file update", ZelFault::Write, points);
    // The last run completed the update: put the old file back.
    WriteFile(A("ring.mdl"), old_file);
    EXPECT_EQ(Load(kMdl, "ring"), old_body);
    // A descriptor opened for reading does not rewrite the file.
    const int rd = Zel_Tfile_Open_Read(kMdl, "ring");
    ASSERT_GE(rd, 0);
    // The write itself changes just the open image. The update-close then has to refuse, because
    // the file was opened for reading, and the descriptor again remains for the caller to close.
    Zel_File_Write_Block(rd, "changed", 7);
    EXPECT_EQ(Zel_Tfile_Update_Close(rd, kMdl, 0), -1);
    Zel_Tfile_Close(rd);
    EXPECT_EQ(ReadFile(A("ring.mdl")), old_file);
    ASSERT_EQ(Save(kMdl, "ring", new_body), 1);
    EXPECT_EQ(Load(kMdl, "ring"), new_body);
}

// The contents written by the i-th save of the killed writer.
std::string Generation(uint32_t i) {
    std::string s = "gen " + std::to_string(i) + ":";
    s.resize(20000 + (i % 7) * 3001, static_cast<char>('a' + i % 26));
    return s;
}

TEST_F(TfileOpen, UpdateKilledAtRandomMomentsLeavesAVerifiedFile) {
    ASSERT_EQ(Save(kMdl, "ring", Generation(0)), 1);
    // A constant seed gives the same series of delays in every run, although the moment at which a
    // kill lands still depends on the machine.
    std::mt19937 rng(12345);
    int seen_new = 0;
    for (int round = 0; round < 200; ++round) {
        // The writer writes a byte to the pipe after each save it finished.
        // In odd rounds the kill comes after the first of them, so that
        // some rounds end in a new generation however slow the machine is.
        int saved[2];
        ASSERT_EQ(pipe(saved), 0);
        // The parent reads one byte at most, so the pipe could fill up. Without this flag a quick
        // writer would then block in write and stop saving; with it the extra bytes are dropped.
        ASSERT_EQ(fcntl(saved[1], F_SETFL, O_NONBLOCK), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(saved[0]);
            for (uint32_t i = 1;; ++i) {
                // Each round starts at its own multiple of 100000, so a number found in the file
                // tells which round wrote it. The writer never ends by itself, except with code 3
                // when a save fails.
                if (Save(kMdl, "ring", Generation(static_cast<uint32_t>(round) * 100000u + i)) != 1) _exit(3);
                const char one = 1;
                [[maybe_unused]] const ssize_t w = write(saved[1], &one, 1);
            }
        }
        // The parent gives up its copy of the write end before it reads. Otherwise the read would
        // wait forever if the writer died before its first save, because the pipe would never
        // report its end.
        close(saved[1]);
        if (round % 2 == 1) {
            char one;
            ssize_t r;
            do r = read(saved[0], &one, 1);
            while (r < 0 && errno == EINTR);
        }
        usleep(std::uniform_int_distribution<int>(0, 3000)(rng));
        kill(pid, SIGKILL);
        // The read end is closed after the kill. Closed earlier, it would let the writer die of
        // SIGPIPE at its next write instead of at a random moment.
        close(saved[0]);
        int ws = 0;
        // Waiting makes sure that the writer is gone before the file is checked, so that it cannot
        // replace the file between the check and the load.
        waitpid(pid, &ws, 0);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "the writer failed on its own, round " << round;
        ASSERT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1) << "round " << round;
        const std::string got = Load(kMdl, "ring");
        // The number starts after "gen " and the conversion stops at the colon. From it the full
        // expected contents are built and compared.
        const uint32_t gen = static_cast<uint32_t>(std::stoul(got.substr(4)));
        ASSERT_EQ(got, Generation(gen)) << "round " << round;
        if (gen != 0) ++seen_new;
    }
    EXPECT_GT(seen_new, 0) << "some writers finished a save before they were killed";
}

TEST_F(TfileOpen, ReliableOpenFallsBack) {
    ASSERT_EQ(Save(kMdl, "main", "main"), 1);
    ASSERT_EQ(Save(kMdl, "second", "second"), 1);
    int alt = -1;
    // alt tells which alternative gave the descriptor: 1 for the name itself, 2 for the secondary
    // name, 3 for the copy in the temporary directory, 0 for none. The wait of 0.001 keeps the
    // failing cases quick.
    int fd = Zel_Tfile_Open_Reliable(ZELC_TFILE_READ, kMdl, "main", "second", 0, nullptr, 3, 0.001, &alt, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(alt, 1);
    Zel_Tfile_Close(fd);
    // The name missing: the secondary, with a warning from the warned open.
    Reports().clear();
    fd = Zel_Tfile_Open_Warn(ZELC_TFILE_READ, kMdl, "gone", "second", 0, nullptr, 3, 0.001, &alt, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(alt, 2);
    EXPECT_TRUE(Reported("Unable to open file: gone.mdl | Used secondary file instead: | " + A("second.mdl")));
    Zel_Tfile_Close(fd);
    // Held elsewhere and no secondary: the copy in the temporary directory is made.
    ZelE_Use_Edit_Lock = 1;
    int flag = 0;
    // The holder closes its descriptor but does not unlock, so main keeps its edit lock in the
    // header. That is what makes the next open for writing fail on main and go on to the temporary
    // directory.
    const int holder = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, kMdl, "main", 1, &flag);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flag, 1);
    Zel_Tfile_Close(holder);
    int other_flag = 0;
    Reports().clear();
    // A lock flag of its own is passed, because the lock taken here is on the copy and not on
    // main, which stays locked by the holder.
    fd = Zel_Tfile_Open_Warn(ZELC_TFILE_READ_WRITE, kMdl, "main", nullptr, 1, &other_flag, 3, 0.001, &alt, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(alt, 3);
    EXPECT_EQ(other_flag, 1) << "the temporary copy is locked for this caller";
    EXPECT_EQ(std::string(Zel_File_Path(fd)), admin_ + "/tmp/main.mdl");
    EXPECT_TRUE(Reported("Used file in nx_admin/tmp dir instead:"));
    Zel_Tfile_Close(fd);
    EXPECT_EQ(Zel_Tfile_Open_Reliable(7, kMdl, "main", nullptr, 0, nullptr, 3, 0.001, &alt, 0), -1);
    EXPECT_EQ(alt, 1) << "a bad mode ends the open at the alternative being tried";
    // With 0 in place of the 3 used above none of the alternatives is reached, although the file
    // is there, and alt says so with 0.
    EXPECT_EQ(Zel_Tfile_Open_Reliable(ZELC_TFILE_READ, kMdl, "main", nullptr, 0, nullptr, 0, 0.001, &alt, 0), -1);
    EXPECT_EQ(alt, 0);
}

TEST_F(TfileOpen, UnlockByName) {
    ASSERT_EQ(Save(kMdl, "ring", "x"), 1);
    ZelE_Use_Edit_Lock = 1;
    int flag = 0;
    int st = 0;
    int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "ring", 1, &flag, &st, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flag, 1);
    Zel_Tfile_Close(fd);
    int other = 0;
    // The same request is made with a second flag that stands for another caller. Status 1 with a
    // valid descriptor means that the file can be read while someone else has it locked; for
    // writing the same status comes without a descriptor.
    fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, kMdl, "ring", 1, &other, &st, 0);
    ASSERT_GE(fd, 0) << "a read open succeeds without the lock";
    EXPECT_EQ(st, 1);
    EXPECT_EQ(other, 0);
    Zel_Tfile_Close(fd);
    EXPECT_EQ(Zel_Tfile_Open_Status(ZELC_TFILE_WRITE, kMdl, "ring", 1, &other, &st, 0), -1)
        << "a write open fails without the lock";
    EXPECT_EQ(st, 1);
    // The flag decides who may unlock: other is 0, so the call returns 1 and leaves the lock of
    // the first caller in place. The next call passes flag, which is 1, and this one releases the
    // lock and clears it.
    EXPECT_EQ(Zel_Tfile_Unlock(kMdl, "ring", &other), 1) << "nothing to do for a caller without the lock";
    EXPECT_EQ(Zel_Tfile_Unlock(kMdl, "ring", &flag), 1);
    EXPECT_EQ(flag, 0);
    fd = Zel_Tfile_Open_Status(ZELC_TFILE_WRITE, kMdl, "ring", 1, &other, &st, 0);
    ASSERT_GE(fd, 0);
    // That the lock can now be taken through other proves that the unlock by name reached the file
    // and did not just reset the variable.
    EXPECT_EQ(other, 1);
    Zel_Tfile_Close(fd);
    // The forced form takes no flag and removes a lock whoever set it, here the one left behind by
    // the close above.
    EXPECT_EQ(Zel_Tfile_Unlock_Forced(kMdl, "ring"), 1);
    EXPECT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1);
}

}  // namespace
