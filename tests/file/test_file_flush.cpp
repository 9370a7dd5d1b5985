// Write-behind of OS files: bytes written are held and reach the disk
// before every operation that needs the file as written, at close and at
// program end; a failed flush is reported and fails the call that needed it.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "file_test_util.h"
#include "zel_fault_loop.h"
#include "platform/zel_oe_file.h"

namespace {

class Flush : public FileTest {
protected:
    void TearDown() override {
        zel_oe_file_write_fault_set(-1);
        FileTest::TearDown();
    }
};

const std::string kFull = "write to file failed | (: No space left on device) | File Path: ";

// Each operation that must find the written bytes on the disk, run after a
// write of "hello" over the start of a 10-byte file opened for reading and
// writing; then the disk right after the operation, and after the close.
TEST_F(Flush, EveryOperationThatNeedsTheFileFlushesFirst) {
    struct Case {
        const char *name;
        std::function<int(int fd, const std::string &path, const std::string &other)> op;
        const char *disk;        // right after the operation
        const char *disk_close;  // after Zel_File_Close
    } cases[] = {
        {"Read",
         [](int fd, auto &, auto &) {
             char b[8];
             return Zel_File_Read(fd, b, 8) == 5 && memcmp(b, "56789", 5) == 0 ? 1 : -1;
         },
         "hello56789", "hello56789"},
        {"Inplace_Read",
         [](int fd, auto &, auto &) {
             char b[4];
             return Zel_File_Inplace_Read(fd, b, 4);
         },
         "hello56789", "hello56789"},
        {"Read_Line",
         [](int fd, auto &, auto &) {
             char b[ZELC_FILE_LINE_MAX];
             return Zel_File_Read_Line(fd, b) == 1 && strcmp(b, "56789") == 0 ? 1 : -1;
         },
         "hello56789", "hello56789"},
        {"Seek", [](int fd, auto &, auto &) { return Zel_File_Seek(fd, 1); }, "hello56789", "hello56789"},
        {"Forward", [](int fd, auto &, auto &) { return Zel_File_Forward(fd, 0); }, "hello56789", "hello56789"},
        {"Rewind", [](int fd, auto &, auto &) { return Zel_File_Rewind(fd, 2); }, "hello56789", "hello56789"},
        {"Seek_End", [](int fd, auto &, auto &) { return Zel_File_Seek_End(fd); }, "hello56789", "hello56789"},
        {"Position", [](int fd, auto &, auto &) { return Zel_File_Position(fd) == 5 ? 1 : -1; }, "hello56789",
         "hello56789"},
        {"Size of the path", [](int, auto &p, auto &) { return Zel_File_Size(p.c_str()) == 10 ? 1 : -1; }, "hello56789",
         "hello56789"},
        {"Write_Sync", [](int fd, auto &, auto &) { return Zel_File_Write_Sync(fd, 0, 5); }, "hello56789",
         "hello56789"},
        {"Transfer out",
         [](int fd, auto &, auto &o) {
             const int dst = Zel_File_Open(o.c_str(), ZELC_FILE_WRITE);
             const int r = Zel_File_Seek(fd, 0) == 1 && Zel_File_Transfer(fd, dst, 5) == 1 ? 1 : -1;
             Zel_File_Close(dst);
             return r;
         },
         "hello56789", "hello56789"},
        {"Transfer in",
         [](int fd, auto &, auto &o) {
             WriteFile(o, "XY");
             const int src = Zel_File_Open(o.c_str(), ZELC_FILE_READ);
             const int r = Zel_File_Transfer(src, fd, 2);
             Zel_File_Close(src);
             return r;
         },
         "hello56789", "helloXY789"},
        {"Insert_Chars", [](int fd, auto &, auto &) { return Zel_File_Insert_Chars(fd, 1, 2); }, "hello56789",
         "helello56789"},
        {"Delete_Chars", [](int fd, auto &, auto &) { return Zel_File_Delete_Chars(fd, 1, 2); }, "hello56789",
         "hlo5678989"},
        {"Open of the same path",
         [](int, auto &p, auto &) {
             const int fd2 = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
             char b[16] = {};
             const int r = Zel_File_Read(fd2, b, 16) == 10 && strcmp(b, "hello56789") == 0 ? 1 : -1;
             Zel_File_Close(fd2);
             return r;
         },
         "hello56789", "hello56789"},
        {"Close", [](int fd, auto &, auto &) { return Zel_File_Close(fd); }, "hello56789", "hello56789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = Path("flush.bin"), other = Path("other.bin");
        WriteFile(other, "");
        WriteFile(p, "0123456789");
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Zel_File_Write_Block(fd, "hello", 5), 1);
        EXPECT_EQ(ReadFile(p), "0123456789");  // held
        EXPECT_EQ(c.op(fd, p, other), 1);
        EXPECT_EQ(ReadFile(p), c.disk);
        if (std::string(c.name) == "Transfer out") {
            EXPECT_EQ(ReadFile(other), "hello");
        }
        if (std::string(c.name) != "Close") {
            EXPECT_EQ(Zel_File_Close(fd), 1);
        }
        EXPECT_EQ(ReadFile(p), c.disk_close);
        EXPECT_TRUE(Reports().empty()) << Reports().front();
    }
}

// Reads and writes interleaved on one entry see each other's bytes, across
// the buffer's size and through the portable writers' fast path.
TEST_F(Flush, InterleavedWritesAndReadsKeepEveryByteInPlace) {
    const std::string p = Path("mix.bin");
    WriteFile(p, "0123456789");
    int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE);
    char b[4] = {};
    ASSERT_EQ(Zel_File_Read(fd, b, 2), 2);  // read-ahead holds the whole file
    ASSERT_EQ(Zel_File_Write_Block(fd, "ab", 2), 1);
    ASSERT_EQ(Zel_File_Read(fd, b, 2), 2);
    EXPECT_EQ(std::string(b, 2), "45");
    ASSERT_EQ(Zel_File_Write_Block(fd, "cd", 2), 1);
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), "01ab45cd89");

    // 100000 portable ints (400000 bytes: several buffers), then a block
    // larger than the buffer, then more ints.
    fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
    std::string want;
    auto be = [&](int32_t v) {
        for (int s = 24; s >= 0; s -= 8) want += static_cast<char>((v >> s) & 0xff);
    };
    for (int32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(Zel_File_Ptbl_Write_Int(fd, i * 31), 1);
        be(i * 31);
    }
    const std::string big(200000, 'z');
    ASSERT_EQ(Zel_File_Write_Block(fd, big.data(), static_cast<int>(big.size())), 1);
    want += big;
    for (int32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(Zel_File_Ptbl_Write_Int(fd, -i), 1);
        be(-i);
    }
    EXPECT_EQ(Zel_File_Position(fd), static_cast<int>(want.size()));
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), want);

    // Append mode: held bytes still go to the end, after what others wrote.
    WriteFile(p, "start");
    fd = Zel_File_Open(p.c_str(), ZELC_FILE_APPEND);
    ASSERT_EQ(Zel_File_Write_Block(fd, "+1", 2), 1);
    ASSERT_EQ(Zel_File_Seek(fd, 0), 1);
    ASSERT_EQ(Zel_File_Write_Block(fd, "+2", 2), 1);
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(p), "start+1+2");
}

// The program's end writes what is still held; a forked child that exits
// never writes its copy of the parent's held bytes.
TEST_F(Flush, ProgramEndWritesHeldBytesAndForkedChildrenDoNot) {
    const std::string p = Path("end.bin"), q = Path("parent.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
        Zel_File_Write_Block(fd, "left open", 9);
        exit(0);  // no close: the end of the program flushes
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(ReadFile(p), "left open");

    const int fd = Zel_File_Open(q.c_str(), ZELC_FILE_WRITE);
    ASSERT_EQ(Zel_File_Write_Block(fd, "once", 4), 1);
    const pid_t c2 = fork();
    ASSERT_GE(c2, 0);
    if (c2 == 0) exit(0);
    ASSERT_EQ(waitpid(c2, &status, 0), c2);
    EXPECT_EQ(ReadFile(q), "");
    // A child that writes through the inherited entry writes only its own
    // bytes (at the offset both share).
    const pid_t c3 = fork();
    ASSERT_GE(c3, 0);
    if (c3 == 0) {
        Zel_File_Write_Block(fd, "kid!", 4);
        exit(0);
    }
    ASSERT_EQ(waitpid(c3, &status, 0), c3);
    EXPECT_EQ(ReadFile(q), "kid!");
    EXPECT_EQ(Zel_File_Close(fd), 1);
    EXPECT_EQ(ReadFile(q), "kid!once");
}

// A flush that fails is reported with the path and the system's text, and
// the call that needed it fails; what fits before the failure is written.
TEST_F(Flush, FailedFlushFailsTheCallThatNeededIt) {
    struct Case {
        const char *name;
        std::function<int(int fd, const std::string &other)> op;
    } cases[] = {
        {"Close", [](int fd, auto &) { return Zel_File_Close(fd); }},
        {"Write_Sync", [](int fd, auto &) { return Zel_File_Write_Sync(fd, 0, 0); }},
        {"Seek", [](int fd, auto &) { return Zel_File_Seek(fd, 0); }},
        {"Position", [](int fd, auto &) { return Zel_File_Position(fd); }},
        {"Read",
         [](int fd, auto &) {
             char b[2];
             return Zel_File_Read(fd, b, 2);
         }},
        {"Read_Line",
         [](int fd, auto &) {
             char b[ZELC_FILE_LINE_MAX];
             return Zel_File_Read_Line(fd, b);
         }},
        {"Transfer",
         [](int fd, auto &o) {
             const int src = Zel_File_Open(o.c_str(), ZELC_FILE_READ);
             const int r = Zel_File_Transfer(src, fd, 1);
             Zel_File_Close(src);
             return r;
         }},
        {"Insert_Chars", [](int fd, auto &) { return Zel_File_Insert_Chars(fd, 0, 1); }},
        {"A write that fills the buffer",
         [](int fd, auto &) {
             const std::string more(70000, 'm');
             return Zel_File_Write_Block(fd, more.data(), static_cast<int>(more.size()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = Path("fail.bin"), other = Path("src.bin");
        WriteFile(other, "S");
        const bool big = strcmp(c.name, "A write that fills the buffer") == 0;
        int r = 0;
        // The disk fills after N bytes: the call fails while the 10 held
        // bytes (and what it writes itself) do not fit.
        const int points = ZelFaultLoop(
            ZelFault::Write,
            [&](int64_t) {
                const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(Zel_File_Write_Block(fd, "0123456789", 10), 1);  // held: nothing fails yet
                r = c.op(fd, other);
                if (strcmp(c.name, "Close") != 0) Zel_File_Close(fd);
            },
            [&](const ZelFaultRun &run) {
                if (run.point >= 10) return;  // the held bytes fitted: the call went on
                const size_t n = static_cast<size_t>(run.point);
                EXPECT_EQ(ReadFile(p).substr(0, n), std::string("0123456789").substr(0, n)) << "what fits is written";
                EXPECT_EQ(r, -1);
                EXPECT_EQ(run.Text().rfind(kFull + p, 0), 0u) << run.Text();
            },
            {.step = big ? 10000 : 1, .limit = 100000});
        ZelFaultPointsPrint(c.name, ZelFault::Write, points);
    }
}

// The same on a real file system that fills up: a 64 KiB tmpfs mounted in a
// private mount namespace of a child (skipped where mounting is not allowed).
TEST_F(Flush, FullFileSystemFailsTheWriteOrTheClose) {
    const std::string dir = Path("small");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        const std::string p = dir + "/big.bin";
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
        if (fd < 0) _exit(10);
        const std::string chunk(1000, 'c');
        int failed_write = 0;
        for (int i = 0; i < 100 && failed_write == 0; ++i)
            if (Zel_File_Write_Block(fd, chunk.data(), 1000) != 1) failed_write = i + 1;
        const int closed = Zel_File_Close(fd);
        // Either a write that found the buffer full or the close must fail,
        // with the report naming the file.
        if (failed_write == 0 && closed == 1) _exit(11);
        if (!Reported(kFull + p)) _exit(12);
        // A file that fits is written whole.
        const int fd2 = Zel_File_Open((dir + "/ok").c_str(), ZELC_FILE_WRITE);
        Zel_File_Remove(p.c_str());
        if (Zel_File_Write_Block(fd2, "fits", 4) != 1 || Zel_File_Close(fd2) != 1) _exit(13);
        if (ReadFile(dir + "/ok") != "fits") _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
