// The file table: open modes, positioning, reads and writes of each type,
// insert and delete, synchronisation, on OS files and memory-resident files.

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "file_test_util.h"
#include "zel_fault_loop.h"
#include "platform/zel_oe_file.h"

namespace {

// Runs each case on an OS file (flag 0) and on a memory-resident file.
class FileBoth : public FileTest, public ::testing::WithParamInterface<int> {
protected:
    // The suite parameter is either 0 or ZELC_FILE_MEMORY, so OR-ing it into the mode lets one
    // test body open both kinds of file.
    int Open(const std::string &path, int mode) { return Zel_File_Open(path.c_str(), mode | GetParam()); }
    // Tells a case which kind it runs on, for the few places where the two kinds are expected to
    // differ.
    bool Mem() const { return GetParam() != 0; }
};

// Reads from the current position and moves it on. The result is cut to the count returned, and a
// failure (-1) gives the same empty string as the end of the file.
std::string Read(int fd, int n) {
    std::string s(n, '\0');
    const int got = Zel_File_Read(fd, s.data(), n);
    s.resize(got > 0 ? got : 0);
    return s;
}

// The write follows the read without a seek, so it lands where the read stopped: READ_WRITE reads
// "0123" and then puts "ab" at offset 4, giving "0123ab6789". Mode 5 is refused and must leave the
// file as it was.
TEST_P(FileBoth, EveryOpenMode) {
    struct Case {
        int mode;
        bool opens;
        const char *read;      // what a read of 4 bytes at the start gives ("-" = refused)
        bool writes;           // whether a write of "ab" after the read succeeds
        const char *disk_os;   // disk contents after close, OS file
        // Closing a memory-resident file does not write it back. After READ_WRITE the disk keeps
        // its old digits, and after the truncating modes it is empty. APPEND is the exception, as
        // its bytes do reach the disk.
        const char *disk_mem;  // the same for a memory-resident file
    } cases[] = {
        {ZELC_FILE_READ, true, "0123", false, "0123456789", "0123456789"},
        {ZELC_FILE_WRITE, true, "-", true, "ab", ""},
        {ZELC_FILE_READ_WRITE, true, "0123", true, "0123ab6789", "0123456789"},
        {ZELC_FILE_APPEND, true, "-", true, "0123456789ab", "0123456789ab"},
        {ZELC_FILE_READ_WRITE_TRUNC, true, "", true, "ab", ""},
        {5, false, "", false, "0123456789", "0123456789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string p = Path("m.txt");
        // Written afresh for each row, because the row before may have truncated or changed the
        // file.
        WriteFile(p, "0123456789");
        const int fd = Open(p, c.mode);
        ASSERT_EQ(fd >= 0, c.opens);
        if (!c.opens) {
            EXPECT_TRUE(Reported("Unable to open file"));
            EXPECT_EQ(ReadFile(p), c.disk_os);
            continue;
        }
        char buf[8] = {};
        const int n = Zel_File_Read(fd, buf, 4);
        // "-" means the read is refused with -1, while "" means the mode allows reading but the
        // truncated file has nothing to give.
        if (std::string(c.read) == "-") {
            EXPECT_EQ(n, -1);
            EXPECT_TRUE(Composed("(file not opened for reading)"));
        } else {
            EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.read);
        }
        // A memory-resident file takes writes even when opened for reading. READ is the one row
        // whose expectation this changes, from -1 to 1.
        const bool writes = c.writes || (Mem() && c.mode != ZELC_FILE_APPEND);
        EXPECT_EQ(Zel_File_Write_Block(fd, "ab", 2), writes ? 1 : -1);
        EXPECT_EQ(Zel_File_Close(fd), 1);
        EXPECT_EQ(ReadFile(p), Mem() ? c.disk_mem : c.disk_os);
    }
}

// The position is followed by hand: 10 at the end, 10 + 5000 = 5010 after the write, back 10 to
// 5000, on 3 to 5003. A rewind of 6000 from there would land at -997, so it must be refused.
TEST_P(FileBoth, ExtendAtEndThenReadBack) {
    const std::string p = Path("ten");
    WriteFile(p, "0123456789");
    const int fd = Open(p, ZELC_FILE_READ_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Seek_End(fd), 1);
    EXPECT_EQ(Zel_File_Position(fd), 10);
    std::string big(5000, 'x');
    EXPECT_EQ(Zel_File_Write_Block(fd, big.data(), 5000), 1);
    EXPECT_EQ(Zel_File_Position(fd), 5010);
    EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
    std::string all(6000, '\0');
    // Asking for more than the file holds is no error; the call returns the 5010 bytes there are.
    EXPECT_EQ(Zel_File_Read(fd, all.data(), 6000), 5010);
    EXPECT_EQ(all.substr(0, 12), "0123456789xx");
    EXPECT_EQ(Zel_File_Rewind(fd, 10), 1);
    EXPECT_EQ(Zel_File_Position(fd), 5000);
    EXPECT_EQ(Zel_File_Forward(fd, 3), 1);
    EXPECT_EQ(Zel_File_Position(fd), 5003);
    EXPECT_EQ(Zel_File_Rewind(fd, 6000), -1);
    EXPECT_TRUE(Reported("seek within file failed"));
    if (Mem()) {
        // The size counts the bytes of content and does not follow the position, which is 5003
        // here.
        EXPECT_EQ(ZelI_File_Table[fd].size, 5010);
        // Without this sync the close would leave the old ten bytes on disk. The length is far
        // beyond the end, yet the file checked below is just 5010 bytes long, so the range is cut
        // to the content.
        EXPECT_EQ(Zel_File_Write_Sync(fd, 0, 1 << 30), 1);
    }
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), "0123456789" + big);
}

// One byte written at offset 100 of an empty file makes it 101 bytes long. The skipped bytes must
// read as zeros for both kinds, as they do in a hole of an OS file.
TEST_P(FileBoth, SeekPastTheEndGivesZeroBytes) {
    const std::string p = Path("gap");
    const int fd = Open(p, ZELC_FILE_READ_WRITE_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Seek(fd, 100), 1);
    EXPECT_EQ(Zel_File_Write_Byte(fd, 'z'), 1);
    EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
    std::string all = Read(fd, 200);
    EXPECT_EQ(all, std::string(100, '\0') + "z");
    if (Mem()) {
        EXPECT_EQ(Zel_File_Write_Sync(fd, 0, 101), 1);
    }
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), std::string(100, '\0') + "z");
}

// Both calls only move the tail and leave the other bytes as they were. Deleting 3 at 2 copies
// "fghij" down to offset 2, and the old "hij" stays behind it because the file is not shortened.
// Inserting 3 at 2 copies "cdefghij" up to offset 5, and the gap still holds "cde".
TEST_P(FileBoth, InsertAndDeleteChars) {
    struct Case {
        bool insert;
        int pos, count;
        const char *want;
        // Position after the call, which is the end of the moved tail: 2 + 5 = 7 for the first row
        // and 5 + 8 = 13 for the second.
        int position;
    } cases[] = {
        {false, 2, 3, "abfghijhij", 7},
        {true, 2, 3, "abcdecdefghij", 13},
        {true, 10, 2, "abcdefghij", 12},  // at the end: nothing to move (memory: the seek adds zeros)
        {false, 7, 3, "abcdefghij", 7},   // up to the end: nothing to move
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        const std::string p = Path("shift");
        WriteFile(p, "abcdefghij");
        const int fd = Open(p, ZELC_FILE_READ_WRITE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(c.insert ? Zel_File_Insert_Chars(fd, c.pos, c.count) : Zel_File_Delete_Chars(fd, c.pos, c.count), 1);
        EXPECT_EQ(Zel_File_Position(fd), c.position);
        EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
        std::string want = c.want;
        // Seeking to 12 lengthens a memory-resident file at once, whereas an OS file grows only
        // when something is written there.
        if (Mem() && c.insert && c.pos == 10) want += std::string(2, '\0');
        EXPECT_EQ(Read(fd, 64), want);
        Zel_File_Close(fd);
    }
}

// Values are written one after another with no padding, then read back in the same order. Adding a
// write means adding its read at the same place, or the later checks go out of step.
TEST_P(FileBoth, FixedWidthValuesInHostOrder) {
    const std::string p = Path("vals");
    int fd = Open(p, ZELC_FILE_READ_WRITE_TRUNC);
    ASSERT_GE(fd, 0);
    int32_t v = 0;
    // Copying bytes fixes their order in memory whatever the host's byte order, so the reversed
    // write must give 01 02 03 04.
    memcpy(&v, "\x04\x03\x02\x01", 4);
    EXPECT_EQ(Zel_File_Write_Inv_Int(fd, v), 1);
    EXPECT_EQ(Zel_File_Write_Int(fd, -7), 1);
    EXPECT_EQ(Zel_File_Write_Double(fd, 2.5), 1);
    EXPECT_EQ(Zel_File_Write_Inv_Double(fd, 1.0), 1);
    EXPECT_EQ(Zel_File_Write_String(fd, "hello"), 1);
    EXPECT_EQ(Zel_File_Write_String(fd, ""), 1);
    // Only the low byte is stored: 0x141 becomes 0x41, which reads back as 'A'.
    EXPECT_EQ(Zel_File_Write_Char(fd, 0x141), 1);
    EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
    std::string raw = Read(fd, 4);
    EXPECT_EQ(raw, std::string("\x01\x02\x03\x04", 4));
    int32_t i = 0;
    EXPECT_EQ(Zel_File_Read_Int(fd, &i), 1);
    EXPECT_EQ(i, -7);
    double d = 0;
    EXPECT_EQ(Zel_File_Read_Double(fd, &d), 1);
    EXPECT_EQ(d, 2.5);
    // 1.0 with its bytes reversed, as it comes out on a little-endian host. The length is given
    // because the literal contains zero bytes.
    EXPECT_EQ(Read(fd, 8), std::string("\x3f\xf0\0\0\0\0\0\0", 8));
    char s[16];
    EXPECT_EQ(Zel_File_Read_String(fd, s), 1);
    EXPECT_STREQ(s, "hello");
    EXPECT_EQ(Zel_File_Read_String(fd, s), 1);
    EXPECT_STREQ(s, "");
    char c = 0;
    EXPECT_EQ(Zel_File_Read_Char(fd, &c), 1);
    EXPECT_EQ(c, 'A');
    // At the end: -1 with no message.
    Reports().clear();
    EXPECT_EQ(Zel_File_Read_Byte(fd, &c), -1);
    EXPECT_EQ(Zel_File_Read_Int(fd, &i), -1);
    EXPECT_TRUE(Reports().empty());
    Zel_File_Close(fd);
}

TEST_P(FileBoth, ShortItemsAndBadLengthsFail) {
    const std::string p = Path("short");
    // A 2-byte tail: Inplace_Read takes it, Read_Int refuses it.
    WriteFile(p, std::string("\x01\x02", 2));
    int fd = Open(p, ZELC_FILE_READ);
    char buf[4] = {};
    // Returns 1 although only 2 of the 4 bytes were there; the next call finds nothing left and
    // returns -1.
    EXPECT_EQ(Zel_File_Inplace_Read(fd, buf, 4), 1);
    EXPECT_EQ(Zel_File_Inplace_Read(fd, buf, 4), -1);
    EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
    int32_t i = 0;
    EXPECT_EQ(Zel_File_Read_Int(fd, &i), -1);
    Zel_File_Close(fd);
    // A string whose stored length runs past the end of the file.
    int32_t huge = 1 << 30;
    // Builds a stored string by hand: a 4-byte length in host order, then the characters.
    WriteFile(p, std::string(reinterpret_cast<char *>(&huge), 4) + "abc");
    fd = Open(p, ZELC_FILE_READ);
    char small[8] = {};
    EXPECT_EQ(Zel_File_Read_String(fd, small), -1);
    EXPECT_TRUE(Reported("read from file failed"));
    // The descriptor must remain usable after a failed read.
    EXPECT_EQ(Zel_File_Seek(fd, 0), 1);
    int32_t five = 5;
    Zel_File_Close(fd);
    WriteFile(p, std::string(reinterpret_cast<char *>(&five), 4) + "abcde");
    fd = Open(p, ZELC_FILE_READ);
    // The limit counts the terminating zero as well as the characters.
    EXPECT_EQ(Zel_File_Read_String_Lim(fd, small, 5), -1);  // needs 6 bytes
    Zel_File_Close(fd);
}

TEST_P(FileBoth, TransferAndAllocRead) {
    const std::string a = Path("a"), b = Path("b");
    WriteFile(a, "0123456789");
    const int src = Open(a, ZELC_FILE_READ);
    const int dst = Open(b, ZELC_FILE_READ_WRITE_TRUNC);
    ASSERT_GE(src, 0);
    ASSERT_GE(dst, 0);
    EXPECT_EQ(Zel_File_Transfer(src, dst, 4), 1);
    // Only 6 bytes remain: a transfer of 20 writes them and fails.
    EXPECT_EQ(Zel_File_Transfer(src, dst, 20), -1);
    EXPECT_EQ(Zel_File_Seek(dst, 0), 1);
    // The first 4 bytes and the 6 of the failed transfer are all in the target, so a transfer that
    // returns -1 may still have written data.
    EXPECT_EQ(Read(dst, 64), "0123456789");
    // Leaves three bytes, "789", so the next read of 8 comes up short.
    EXPECT_EQ(Zel_File_Seek(src, 7), 1);
    char *got = static_cast<char *>(Zel_File_Alloc_Read(src, 8));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, 8), std::string("789\0\0\0\0\0", 8));  // zero-filled after a short read
    // The caller owns the buffer and gives it back through Zel_Dealloc_Memory.
    Zel_Dealloc_Memory(got);
    EXPECT_EQ(Zel_File_Alloc_Read(src, 8), nullptr);  // at the end, silent
    Zel_File_Close(src);
    Zel_File_Close(dst);
}

// Runs each FileBoth case twice, with Os or Memory in the test name.
INSTANTIATE_TEST_SUITE_P(OsAndMemory, FileBoth, ::testing::Values(0, ZELC_FILE_MEMORY),
                         [](const auto &info) { return info.param ? std::string("Memory") : std::string("Os"); });

// Fixture for cases that pick their own open flags and so run once.
class FileTable : public FileTest {};

// Descriptors the process may still open under its RLIMIT_NOFILE.
int FreeOsDescriptors() {
    struct rlimit r {};
    // With no usable limit the answer is INT_MAX, so the caller does not skip its test.
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return INT_MAX;
    int open = 0;
    // The iterator holds a descriptor on this directory while it runs and counts it too, so the
    // result is one too low rather than too high.
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++open;
    }
    return static_cast<int>(r.rlim_cur) - open;
}

TEST_F(FileTable, FullTableRefusesWithoutTouchingTheTarget) {
    // A full table holds one OS descriptor per entry.
    if (FreeOsDescriptors() < ZELC_FILE_TABLE_SIZE + 1)
        GTEST_SKIP() << "needs " << ZELC_FILE_TABLE_SIZE + 1 << " free descriptors; the open-file limit leaves "
                     << FreeOsDescriptors();
    std::vector<int> fds;
    for (int i = 0; i < ZELC_FILE_TABLE_SIZE; ++i) {
        const int fd = Zel_File_Open(Path("f" + std::to_string(i)).c_str(), ZELC_FILE_WRITE);
        // Slots are handed out from the lowest free one, so starting from an empty table the
        // descriptor equals the loop index.
        ASSERT_EQ(fd, i);
        fds.push_back(fd);
    }
    EXPECT_EQ(ZelI_Open_File_Count, 128);
    WriteFile(Path("keep"), "precious");
    Reports().clear();
    // WRITE would truncate the file, so a full table must be noticed before the path is opened.
    // The refusal makes no report.
    EXPECT_EQ(Zel_File_Open(Path("keep").c_str(), ZELC_FILE_WRITE), -1);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(ReadFile(Path("keep")), "precious");
    EXPECT_EQ(Zel_File_Close(5), 1);
    // The one freed slot is used again, so the new descriptor is 5.
    EXPECT_EQ(Zel_File_Open(Path("keep").c_str(), ZELC_FILE_READ), 5);
    // Slot 5 now belongs to "keep", and its number is still in the list, so this closes that file
    // too.
    for (int fd : fds) Zel_File_Close(fd);
    EXPECT_EQ(ZelI_Open_File_Count, 0);
}

// Valid descriptors run from 0 to 127. 128 and -1 fall just outside that range, while 3 lies
// inside it but is not open, which gives a different message.
TEST_F(FileTable, BadDescriptorsAreReported) {
    struct Case {
        int fd;
        const char *message;
    } cases[] = {{128, "out of range file descriptor"},
                 {-1, "out of range file descriptor"},
                 {3, "attempt to use invalid file descriptor"}};
    for (const Case &c : cases) {
        Reports().clear();
        EXPECT_EQ(Zel_File_Close(c.fd), -1);
        EXPECT_EQ(Zel_File_Seek(c.fd, 0), -1);
        EXPECT_EQ(Zel_File_Write_Block(c.fd, "x", 1), -1);
        EXPECT_TRUE(Reported(std::string(c.message) + " | File Descriptor: " + std::to_string(c.fd)));
        // The unchecked calls stay silent and safe.
        EXPECT_STREQ(Zel_File_Path(c.fd), "");
        char b;
        EXPECT_EQ(Zel_File_Read(c.fd, &b, 1), -1);
    }
}

TEST_F(FileTable, OpenFailuresNameThePath) {
    Reports().clear();
    // A null path is reported with a placeholder and without any system error text.
    EXPECT_EQ(Zel_File_Open(nullptr, ZELC_FILE_READ), -1);
    EXPECT_TRUE(Reported("Unable to open file | (null file name)"));
    EXPECT_EQ(Zel_File_Open(Path("none").c_str(), ZELC_FILE_READ), -1);
    EXPECT_TRUE(Reported("Unable to open file | (: No such file or directory) | File Path: " + Path("none")));
    Reports().clear();
    EXPECT_EQ(Zel_File_Open(Path("none").c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET), -1);
    EXPECT_EQ(Zel_File_Open(home_.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET), -1);  // a directory
    EXPECT_TRUE(Reports().empty());
    // A name this long is refused. Only the return value is checked, since the reports were
    // examined just before.
    EXPECT_EQ(Zel_File_Open(std::string(1100, 'a').c_str(), ZELC_FILE_WRITE | ZELC_FILE_QUIET), -1);
    // Backslashes are separators: the path is stored in the OS form.
    std::string back = Path("bs.txt");
    for (char &ch : back)
        if (ch == '/') ch = '\\';
    const int fd = Zel_File_Open(back.c_str(), ZELC_FILE_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::string(Zel_File_Path(fd)), Path("bs.txt"));
    // Library descriptors never leak into child processes.
    EXPECT_NE(fcntl(ZelI_File_Table[fd].os_fd, F_GETFD) & FD_CLOEXEC, 0);
    Zel_File_Close(fd);
    int maxfd = 0;
    EXPECT_EQ(Zel_File_Max_Os_Fdesc(&maxfd), 1);
    // The highest descriptor the process's open-file limit allows.
    struct rlimit lim {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // With a limit of 1024 the answer is 1023. A limit that is infinite or does not fit an int
    // cannot be compared exactly, so only a lower bound is checked.
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur <= 0x7fffffff)
        EXPECT_EQ(maxfd, static_cast<int>(lim.rlim_cur) - 1);
    else
        EXPECT_GT(maxfd, 63);
}

// The write changes only the copy in memory and succeeds. Writing back needs a file opened for
// writing, so the sync fails and the disk keeps "abc".
TEST_F(FileTable, MemoryFileOfAReadOnlyOpenCannotSync) {
    const std::string p = Path("ro");
    WriteFile(p, "abc");
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | ZELC_FILE_MEMORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Write_Block(fd, "X", 1), 1);
    EXPECT_EQ(ReadFile(p), "abc");
    EXPECT_EQ(Zel_File_Write_Sync(fd, 0, 3), -1);
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), "abc");
}

// A disk that fills after N bytes: the bytes up to N reach the file, and
// the first call that needed the rest written (the sync, or the close that
// flushes what was held) says -1 with the system's text and the path.
TEST_F(FileTable, FullDiskIsReportedAndReturned) {
    const std::string p = Path("full");
    // 21 bytes in all: 10 from the block, 6 from the line with its added CR LF, and 5 from the
    // print, where @ becomes 1 and | becomes CR LF.
    const std::string whole = "0123456789more\r\nx=1\r\n";
    int sync = 0, line = 0, print = 0, close = 0;
    int points = ZelFaultLoop(
        ZelFault::Write,
        [&](int64_t) {
            const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
            ASSERT_GE(fd, 0);
            // Held by the write-behind: a failure shows when the bytes are written.
            ASSERT_EQ(Zel_File_Write_Block(fd, "0123456789", 10), 1);
            // For an OS file this pushes out the ten held bytes, so it fails exactly when fewer
            // than ten fit.
            sync = Zel_File_Write_Sync(fd, 0, 0);
            line = Zel_File_Write_Line(fd, "more");
            print = Zel_File_Print(fd, "x=@|", 1);
            close = Zel_File_Close(fd);
        },
        [&](const ZelFaultRun &run) {
            const size_t n = static_cast<size_t>(run.point);
            // A run may have room for more than 21 bytes, so the prefix is capped at the whole
            // text.
            EXPECT_EQ(ReadFile(p), whole.substr(0, n < whole.size() ? n : whole.size()));
            // The line and the print are only held in memory, so they succeed even when the disk
            // is already full, and the close brings the failure to light. With room for 12 bytes
            // the sync returns 1, the close returns -1 and the file ends in "mo".
            EXPECT_EQ(line, 1);
            EXPECT_EQ(print, 1);
            EXPECT_EQ(sync, n < 10 ? -1 : 1);
            EXPECT_EQ(close, n < whole.size() ? -1 : 1);
            if (run.injected) {
                // Below 10 bytes both the sync and the close return -1, yet the expected text
                // holds the message once.
                EXPECT_EQ(run.Text(), "write to file failed | (: No space left on device) | File Path: " + p);
            }
        });
    ZelFaultPointsPrint("full disk, os file", ZelFault::Write, points);

    // The memory-resident file reports the failure when it is written back,
    // and keeps its contents for a later sync.
    const std::string data(10000, 'q');
    // Declared outside the loop because the check after each run goes on using the descriptor that
    // the run opened.
    int fd = -1;
    points = ZelFaultLoop(
        ZelFault::Write,
        [&](int64_t) {
            fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC | ZELC_FILE_MEMORY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(Zel_File_Write_Block(fd, data.data(), 10000), 1);
            sync = Zel_File_Write_Sync(fd, 0, 10000);
        },
        [&](const ZelFaultRun &run) {
            EXPECT_EQ(sync, run.point < 10000 ? -1 : 1);
            EXPECT_EQ(run.injected, sync == -1);
            // Run after the failure, this second sync must write all 10000 bytes, which shows that
            // the failed one lost nothing from memory.
            EXPECT_EQ(Zel_File_Write_Sync(fd, 0, 10000), 1);
            EXPECT_EQ(Zel_File_Close(fd), 1);
            EXPECT_EQ(ReadFile(p), data);
        },
        {.step = 2500, .limit = 20000});
    ZelFaultPointsPrint("full disk, memory-resident file", ZelFault::Write, points);
}

// A read or write that the open mode refuses fails like a failed lower read
// or write: the recoverable report with the path line, also on a quiet file
// for Zel_File_Inplace_Read.
TEST_F(FileTable, RefusedReadsAndWritesAreReportedWithThePath) {
    const std::string p = Path("modes");
    WriteFile(p, "abcdef");
    // There is no system error text in these messages, because the open mode causes the refusal.
    const std::string wrote = "write to file failed | File Path: " + p;
    const std::string read = "read from file failed | File Path: " + p;

    int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
    EXPECT_EQ(Zel_File_Write_Block(fd, "XY", 2), -1);
    EXPECT_TRUE(Reported(wrote));
    Reports().clear();
    EXPECT_EQ(Zel_File_Ptbl_Write_Int(fd, 7), -1);
    EXPECT_TRUE(Reported(wrote));
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), "abcdef");

    struct Case {
        const char *name;
        int flags;
        // Applies to Zel_File_Alloc_Read and Zel_File_Transfer only; the other two reads below
        // report on a quiet file as well.
        bool reports;
    } cases[] = {{"loud", 0, true}, {"quiet", ZELC_FILE_QUIET, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fd = Zel_File_Open(p.c_str(), ZELC_FILE_APPEND | c.flags);
        ASSERT_GE(fd, 0);
        // Opened for writing, so a refused transfer can only come from the source side.
        const int dst = Zel_File_Open(Path("dst").c_str(), ZELC_FILE_WRITE);
        // Reports pile up, so they are cleared before each call; otherwise an earlier message
        // would satisfy the next check.
        Reports().clear();
        EXPECT_EQ(Zel_File_Alloc_Read(fd, 4), nullptr);
        EXPECT_EQ(Reported(read), c.reports);
        Reports().clear();
        EXPECT_EQ(Zel_File_Transfer(fd, dst, 4), -1);
        EXPECT_EQ(Reported(read), c.reports);
        Reports().clear();
        char b[4];
        EXPECT_EQ(Zel_File_Inplace_Read(fd, b, 4), -1);
        EXPECT_TRUE(Reported(read));  // whatever the quiet flag
        Reports().clear();
        int32_t v;
        EXPECT_EQ(Zel_File_Read_Int(fd, &v), -1);
        EXPECT_TRUE(Reported(read));
        Zel_File_Close(dst);
        Zel_File_Close(fd);
    }
}

// The writer sends ten chunks of 10 bytes about 2 ms apart, and one system read on a pipe returns
// only what has arrived. Getting 100 from a single Zel_File_Read shows that it goes on reading
// until the request is filled.
TEST_F(FileTable, ShortReadsFromAPipeAreJoined) {
    const std::string p = Path("fifo");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    std::thread writer([&] {
        // Opening a fifo waits for the other end, so writer and reader must be in different
        // threads.
        const int w = open(p.c_str(), O_WRONLY);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(write(w, "0123456789", 10), 10);
            usleep(2000);
        }
        close(w);
    });
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
    ASSERT_GE(fd, 0);
    std::string got(100, '\0');
    EXPECT_EQ(Zel_File_Read(fd, got.data(), 100), 100);
    // The thread uses the local path by reference and must be joined before it is destroyed.
    writer.join();
    EXPECT_EQ(got.substr(90), "0123456789");
    Zel_File_Close(fd);
}

// Takes a path instead of a descriptor, so nothing has to be opened through the table first; a
// missing file gives -1.
TEST_F(FileTable, SizeOfAPath) {
    WriteFile(Path("s"), "12345");
    EXPECT_EQ(Zel_File_Size(Path("s").c_str()), 5);
    EXPECT_EQ(Zel_File_Size(Path("nothing").c_str()), -1);
}

}  // namespace
