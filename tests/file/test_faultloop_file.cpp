// Every failure point of the file functions under the heap, open, read and
// write fault hooks: opening, writing and reading lines and blocks, textlist
// I/O, the portable encoding and the copy.  A failure is reported and gives
// the documented result; a file that could not be written whole is never
// reported as written; an existing file is not damaged by a failed open or
// copy; no descriptor and no block is lost.
#include <gtest/gtest.h>
#include <string.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "zel_fault_loop.h"

namespace {

using FaultLoopFile = FileTest;

const ZelFault kAllFaults[] = {ZelFault::Heap, ZelFault::Open, ZelFault::Read, ZelFault::Write};

// The entries of a directory ("." and ".." left out).
std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Opening an existing file in each mode: -1 and no entry used on failure,
// and a failed open never truncates the old contents.
TEST_F(FaultLoopFile, OpenFailsWithoutTouchingTheFile) {
    const std::string p = Path("kept.txt");
    const std::string old = "old contents\r\n";
    struct Mode {
        const char *name;
        int mode;
    };
    const Mode modes[] = {{"read", ZELC_FILE_READ},
                          {"write", ZELC_FILE_WRITE},
                          {"read-write", ZELC_FILE_READ_WRITE},
                          {"append", ZELC_FILE_APPEND},
                          {"memory read", ZELC_FILE_READ | ZELC_FILE_MEMORY},
                          {"memory read-write", ZELC_FILE_READ_WRITE | ZELC_FILE_MEMORY}};
    for (const Mode &m : modes) {
        for (ZelFault f : {ZelFault::Heap, ZelFault::Open, ZelFault::Read}) {
            SCOPED_TRACE(m.name);
            WriteFile(p, old);
            const int open_before = ZelI_Open_File_Count;
            int fd = -1;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { fd = Zel_File_Open(p.c_str(), m.mode); },
                [&](const ZelFaultRun &run) {
                    if (fd < 0) {
                        EXPECT_TRUE(run.injected);
                        EXPECT_EQ(fd, -1);
                        EXPECT_GT(run.reports, 0) << "failure not reported";
                        EXPECT_EQ(ZelI_Open_File_Count, open_before);
                        EXPECT_EQ(ReadFile(p), old) << "a failed open changed the file";
                        return;
                    }
                    EXPECT_EQ(ZelI_Open_File_Count, open_before + 1);
                    EXPECT_EQ(Zel_File_Close(fd), 1);
                    WriteFile(p, old);
                });
            ZelFaultPointsPrint((std::string("open ") + m.name).c_str(), f, points);
        }
    }
}

// Writing lines, a formatted line and a block, then closing: either every
// call says 1 and the file holds all of it, or some call says -1.
TEST_F(FaultLoopFile, WrittenFileIsWholeOrAFailureIsReported) {
    const std::string p = Path("out.txt");
    std::string expected = "first line\r\nsecond\r\nn=42\r\n";
    expected += std::string(300, 'b');
    for (int memory : {0, ZELC_FILE_MEMORY}) {
        for (ZelFault f : kAllFaults) {
            SCOPED_TRACE(memory ? "memory-resident" : "os file");
            const int open_before = ZelI_Open_File_Count;
            bool all_ok = false;
            const int points = ZelFaultLoop(
                f,
                [&](int64_t) {
                    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC | memory);
                    if (fd < 0) {
                        all_ok = false;
                        return;
                    }
                    all_ok = Zel_File_Write_Line(fd, "first line") == 1;
                    all_ok = (Zel_File_Write_Line(fd, "second") == 1) && all_ok;
                    all_ok = (Zel_File_Print(fd, "n=@|", 42) == 1) && all_ok;
                    all_ok = (Zel_File_Write_Block(fd, std::string(300, 'b').data(), 300) == 1) && all_ok;
                    // A memory-resident file reaches the disk only through the sync.
                    if (memory) {
                        all_ok = (Zel_File_Write_Sync(fd, 0, static_cast<int>(expected.size())) == 1) && all_ok;
                    }
                    all_ok = (Zel_File_Close(fd) == 1) && all_ok;
                },
                [&](const ZelFaultRun &run) {
                    EXPECT_EQ(ZelI_Open_File_Count, open_before) << "descriptor left open";
                    const std::string now = ReadFile(p);
                    if (all_ok) {
                        EXPECT_EQ(now, expected) << "reported as written, but the file is not whole";
                    } else {
                        EXPECT_TRUE(run.injected);
                        EXPECT_GT(run.reports, 0) << "failure not reported";
                    }
                },
                {.step = f == ZelFault::Write ? 7 : 1});
            ZelFaultPointsPrint(memory ? "write memory file" : "write file", f, points);
        }
    }
}

// Reading lines back: a read that fails is reported, never taken for a
// quiet end of the file.
TEST_F(FaultLoopFile, FailedReadIsNotAQuietEndOfFile) {
    const std::string p = Path("in.txt");
    WriteFile(p, "alpha\r\nbeta\r\ngamma\r\n");
    const std::vector<std::string> all = {"alpha", "beta", "gamma"};
    for (int memory : {0, ZELC_FILE_MEMORY}) {
        for (ZelFault f : {ZelFault::Heap, ZelFault::Open, ZelFault::Read}) {
            SCOPED_TRACE(memory ? "memory-resident" : "os file");
            std::vector<std::string> got;
            bool opened = false;
            const int points = ZelFaultLoop(
                f,
                [&](int64_t) {
                    got.clear();
                    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | memory);
                    opened = fd >= 0;
                    if (!opened) return;
                    char line[ZELC_FILE_LINE_MAX];
                    while (Zel_File_Read_Line(fd, line) != -1) got.push_back(line);
                    Zel_File_Close(fd);
                },
                [&](const ZelFaultRun &run) {
                    if (opened && got == all) return;
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0) << "read " << got.size() << " of 3 lines and reported nothing";
                    ASSERT_LE(got.size(), all.size());
                    EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + got.size()));
                });
            ZelFaultPointsPrint(memory ? "read lines memory file" : "read lines", f, points);
        }
    }
}

// Blocks read into new memory: null on failure, the bytes otherwise.
TEST_F(FaultLoopFile, AllocRead) {
    const std::string p = Path("block.bin");
    const std::string data(5000, 'z');
    WriteFile(p, data);
    for (ZelFault f : {ZelFault::Heap, ZelFault::Read}) {
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
        ASSERT_GE(fd, 0);
        void *got = nullptr;
        const int points = ZelFaultLoop(
            f,
            [&](int64_t) {
                Zel_File_Seek(fd, 0);
                got = Zel_File_Alloc_Read(fd, 5000);
            },
            [&](const ZelFaultRun &run) {
                if (got == nullptr) {
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0);
                    return;
                }
                EXPECT_EQ(std::string(static_cast<char *>(got), 5000), data);
                EXPECT_EQ(Zel_Dealloc_Memory(got), 1);
            });
        ZelFaultPointsPrint("alloc read", f, points);
        Zel_File_Close(fd);
    }
}

// Textlists and the portable encoding, written and then read back under
// every fault: a reader's result is its documented failure, or the whole
// value; what a failed reader allocated is released or owned as documented.
TEST_F(FaultLoopFile, TextlistAndPortableEncodingReadBack) {
    const std::string p = Path("enc.bin");
    Zel_Ll tl;
    Zel_Ll_Init(&tl);
    ASSERT_EQ(Zel_Textlist_Append(&tl, "one", "two", "three", ZELD_TL_END), 1);
    const int32_t ints[] = {1, -2, 300000};
    {
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Zel_File_Write_Textlist(fd, &tl), 3);
        ASSERT_EQ(Zel_File_Ptbl_Write_Textlist(fd, &tl), 1);
        ASSERT_EQ(Zel_File_Ptbl_Write_Int_Array(fd, ints, 3), 1);
        ASSERT_EQ(Zel_File_Ptbl_Write_String(fd, "a portable string"), 1);
        ASSERT_EQ(Zel_File_Close(fd), 1);
    }
    const std::vector<std::string> lines = {"one", "two", "three"};
    auto Lines = [](Zel_Ll *l) {
        std::vector<std::string> v;
        for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) v.emplace_back(static_cast<char *>(c->element));
        return v;
    };
    for (ZelFault f : {ZelFault::Heap, ZelFault::Read}) {
        int r[4] = {};
        Zel_Ll a, b;
        Zel_Ll_Init(&a);
        Zel_Ll_Init(&b);
        int count = -7;
        int32_t *array = reinterpret_cast<int32_t *>(1);
        char *str = nullptr;
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
        ASSERT_GE(fd, 0);
        const int points = ZelFaultLoop(
            f,
            [&](int64_t) {
                Zel_File_Seek(fd, 0);
                r[0] = Zel_File_Read_Textlist(fd, &a);
                r[1] = Zel_File_Ptbl_Read_Textlist(fd, &b);
                r[2] = Zel_File_Ptbl_Read_Int_Array(fd, &count, &array);
                r[3] = Zel_File_Ptbl_Alloc_Read_String(fd, &str);
            },
            [&](const ZelFaultRun &run) {
                const bool whole = r[0] == 3 && r[1] == 1 && r[2] == 1 && r[3] == 1;
                if (!whole) {
                    EXPECT_TRUE(run.injected);
                }
                // The textlist reader gives the count it read (the lines
                // stored before a failure), the failure being reported.
                ASSERT_GE(r[0], -1);
                ASSERT_LE(r[0], 3);
                if (r[0] >= 0) {
                    EXPECT_EQ(Lines(&a), std::vector<std::string>(lines.begin(), lines.begin() + r[0]));
                }
                if (r[0] != 3) {
                    EXPECT_GT(run.reports, 0) << "a short textlist read without a report";
                }
                if (r[1] == 1) {
                    EXPECT_EQ(Lines(&b), lines);
                }
                if (r[2] == 1) {
                    ASSERT_EQ(count, 3);
                    EXPECT_EQ(memcmp(array, ints, sizeof ints), 0);
                    Zel_Unimem_Free(array);
                } else {
                    EXPECT_EQ(r[2], -1);
                    EXPECT_EQ(count, 0);
                    EXPECT_EQ(array, nullptr);
                }
                if (r[3] == 1) {
                    EXPECT_STREQ(str, "a portable string");
                    Zel_Unimem_Free(str);
                } else {
                    EXPECT_EQ(str, nullptr);
                }
                str = nullptr;
                array = reinterpret_cast<int32_t *>(1);
                count = -7;
                Zel_Textlist_Lines_Dealloc(&a);
                Zel_Textlist_Lines_Dealloc(&b);
            });
        ZelFaultPointsPrint("textlist and portable reads", f, points);
        Zel_File_Close(fd);
    }

    // Writing the same under the write fault: the close or a write says -1
    // when the file is not whole.
    const std::string q = Path("enc2.bin");
    const std::string whole = ReadFile(p);
    bool all_ok = false;
    const int points = ZelFaultLoop(
        ZelFault::Write,
        [&](int64_t) {
            const int fd = Zel_File_Open(q.c_str(), ZELC_FILE_WRITE);
            if (fd < 0) {
                all_ok = false;
                return;
            }
            all_ok = Zel_File_Write_Textlist(fd, &tl) == 3;
            all_ok = Zel_File_Ptbl_Write_Textlist(fd, &tl) == 1 && all_ok;
            all_ok = Zel_File_Ptbl_Write_Int_Array(fd, ints, 3) == 1 && all_ok;
            all_ok = Zel_File_Ptbl_Write_String(fd, "a portable string") == 1 && all_ok;
            all_ok = Zel_File_Close(fd) == 1 && all_ok;
        },
        [&](const ZelFaultRun &run) {
            if (all_ok) {
                EXPECT_EQ(ReadFile(q), whole) << "reported as written, but the file is not whole";
            } else {
                EXPECT_TRUE(run.injected);
            }
        },
        {.step = 5});
    ZelFaultPointsPrint("textlist and portable writes", ZelFault::Write, points);
    Zel_Textlist_Lines_Dealloc(&tl);
}

// List records read into new blocks (portable and host order): the records
// read so far stay appended and are owned by the list.
TEST_F(FaultLoopFile, ListRecordsRead) {
    const std::string p = Path("list.bin");
    Zel_Ll src;
    Zel_Ll_Init(&src);
    int32_t recs[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (auto &rec : recs) Zel_Ll_Append_Tail(&src, rec);
    struct Form {
        const char *name;
        int (*write)(int, Zel_Ll *);
        int (*read)(int, Zel_Ll *);
    };
    const Form forms[] = {
        {"portable list read", [](int fd, Zel_Ll *l) { return Zel_Ptbl_Ll_Write(fd, l, 8); },
         [](int fd, Zel_Ll *l) { return Zel_Ptbl_Ll_Read(fd, l, 8); }},
        {"binary list read", [](int fd, Zel_Ll *l) { return Zel_Ll_Binary_Write(fd, l, 8); },
         [](int fd, Zel_Ll *l) { return Zel_Ll_Binary_Read(fd, l, 0); }},
        {"binary list read append", [](int fd, Zel_Ll *l) { return Zel_Ll_Binary_Write(fd, l, 8); },
         [](int fd, Zel_Ll *l) {
             Zel_Ll_Init(l);
             return Zel_Ll_Binary_Read_Append(fd, l);
         }},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        {
            const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
            ASSERT_EQ(form.write(fd, &src), 1);
            ASSERT_EQ(Zel_File_Close(fd), 1);
        }
        for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Read}) {
            const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ);
            ASSERT_GE(fd, 0);
            Zel_Ll got;
            int r = 0;
            const int points = ZelFaultLoop(
                f,
                [&](int64_t) {
                    Zel_File_Seek(fd, 0);
                    r = form.read(fd, &got);
                },
                [&](const ZelFaultRun &run) {
                    if (r != 1) {
                        EXPECT_TRUE(run.injected);
                        EXPECT_EQ(r, -1);
                        EXPECT_LT(got.count, 3);
                    } else {
                        EXPECT_EQ(got.count, 3);
                    }
                    int i = 0;
                    for (Zel_Ll_Cell *c = got.head; c != nullptr; c = c->next, ++i)
                        EXPECT_EQ(memcmp(c->element, recs[i], 8), 0);
                    Zel_Ll_Dealloc(&got);
                });
            ZelFaultPointsPrint(form.name, f, points);
            Zel_File_Close(fd);
        }
    }
    Zel_Ll_Dealloc_Cells(&src);
}

// A copy that fails leaves the old destination and no temporary file.
TEST_F(FaultLoopFile, FailedCopyKeepsTheOldDestination) {
    const std::string src = Path("dir/src.txt"), dst = Path("dir/dst.txt");
    ASSERT_EQ(Zel_File_Dir_Create(Path("dir").c_str()), 1);
    const std::string data(3000, 'n');
    WriteFile(src, data);
    for (ZelFault f : kAllFaults) {
        WriteFile(dst, "old destination");
        const std::vector<std::string> entries = Entries(Path("dir"));
        int r = 0;
        const int points = ZelFaultLoop(
            f, [&](int64_t) { r = Zel_File_Copy(src.c_str(), dst.c_str()); },
            [&](const ZelFaultRun &run) {
                EXPECT_EQ(Entries(Path("dir")), entries) << "a temporary file was left behind";
                EXPECT_EQ(ReadFile(src), data);
                if (r != 0) {
                    EXPECT_EQ(ReadFile(dst), data);
                    WriteFile(dst, "old destination");
                    return;
                }
                EXPECT_TRUE(run.injected);
                EXPECT_GT(run.reports, 0);
                EXPECT_EQ(ReadFile(dst), "old destination");
            },
            {.step = f == ZelFault::Write ? 100 : 1});
        ZelFaultPointsPrint("copy", f, points);
    }
}

}  // namespace

namespace {

// Edits of a file's contents that go through a scratch copy of the bytes
// (insert and delete move the tail, the inverted write and the transfer
// copy a block): 1 and the contents a run without faults gives, or -1 with
// a report; no fault escapes as an exception, no descriptor is lost.
TEST_F(FaultLoopFile, ContentEditsGiveTheirResultOrAReportedFailure) {
    const std::string p = Path("edit.bin"), src = Path("source.bin");
    const std::string initial = "0123456789abcdefghij";
    WriteFile(src, std::string(5000, 's'));
    struct Case {
        const char *name;
        std::function<int(int)> op;
        int64_t write_step;
    };
    const Case cases[] = {
        {"insert chars", [](int fd) { return Zel_File_Insert_Chars(fd, 3, 4); }, 5},
        {"delete chars", [](int fd) { return Zel_File_Delete_Chars(fd, 3, 4); }, 5},
        {"inverted block",
         [](int fd) { return Zel_File_Seek_End(fd) == 1 ? Zel_File_Write_Inv_Block(fd, "xyz", 3) : -1; }, 5},
        {"transfer",
         [&](int fd) {
             const int s = Zel_File_Open(src.c_str(), ZELC_FILE_READ);
             if (s < 0) return -1;
             const int r = Zel_File_Transfer(s, fd, 4000);
             return Zel_File_Close(s) == 1 ? r : -1;
         },
         100},
    };
    for (const Case &c : cases) {
        for (int memory : {0, ZELC_FILE_MEMORY}) {
            SCOPED_TRACE(std::string(c.name) + (memory ? ", memory-resident" : ", os file"));
            // The contents the edit gives when nothing fails.
            auto Run = [&]() -> int {
                WriteFile(p, initial);
                const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE | memory);
                if (fd < 0) return -1;
                int r = c.op(fd);
                if (r == 1 && memory) r = Zel_File_Write_Sync(fd, 0, 1 << 20);
                return Zel_File_Close(fd) == 1 ? r : -1;
            };
            ASSERT_EQ(Run(), 1);
            const std::string expected = ReadFile(p);
            ASSERT_NE(expected, initial);
            for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Read, ZelFault::Write}) {
                const int open_before = ZelI_Open_File_Count;
                int r = 0;
                const int points = ZelFaultLoop(
                    f, [&](int64_t) { r = Run(); },
                    [&](const ZelFaultRun &run) {
                        EXPECT_EQ(ZelI_Open_File_Count, open_before) << "descriptor left open";
                        if (r == 1) {
                            EXPECT_EQ(ReadFile(p), expected);
                            return;
                        }
                        EXPECT_EQ(r, -1);
                        EXPECT_TRUE(run.injected);
                        EXPECT_GT(run.reports, 0) << "failure not reported";
                    },
                    {.step = f == ZelFault::Write ? c.write_step : 1});
                ZelFaultPointsPrint(c.name, f, points);
            }
        }
    }
}

}  // namespace

namespace {

// What an operation gave, as text: compared with what it gives without faults.
struct Outcome {
    int result = 0;
    std::vector<std::string> items;
    bool operator==(const Outcome &) const = default;
};

std::vector<std::string> Names(Zel_Ll *l) {
    std::vector<std::string> v;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) v.emplace_back(static_cast<const char *>(c->element));
    return v;
}

// The file functions that make new structures: under each fault, the
// structure a run without faults gives, or the failure result (-1, or null
// as -1) with a report, and, where the function keeps what it read before a
// failure, the first of its items.
TEST_F(FaultLoopFile, NewStructuresAreWholeOrAReportedFailure) {
    const std::string dir = Path("listed");
    ASSERT_EQ(Zel_File_Dir_Create(dir.c_str()), 1);
    for (const char *n : {"b.txt", "a.txt", "c.txt"}) WriteFile(dir + "/" + n, "x");
    const std::string recs = Path("records.bin"), arrays = Path("arrays.bin"), indexed = Path("indexed.bin");
    {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        static int32_t r[3][2] = {{1, 2}, {3, 4}, {5, 6}};
        for (auto &x : r) Zel_Ll_Append_Tail(&l, x);
        const int fd = Zel_File_Open(recs.c_str(), ZELC_FILE_WRITE);
        ASSERT_EQ(Zel_Ptbl_Ll_Write(fd, &l, 8), 1);
        ASSERT_EQ(Zel_File_Close(fd), 1);
        Zel_Ll_Dealloc_Cells(&l);
        const int32_t ints[] = {7, 8, 9};
        const double dbls[] = {0.5, 1.5};
        const int af = Zel_File_Open(arrays.c_str(), ZELC_FILE_WRITE);
        ASSERT_EQ(Zel_File_Ptbl_Write_Int_Array(af, ints, 3), 1);
        ASSERT_EQ(Zel_File_Ptbl_Write_Double_Array(af, dbls, 2), 1);
        ASSERT_EQ(Zel_File_Close(af), 1);
    }
    struct Case {
        const char *name;
        std::function<Outcome()> run;
        bool prefix;  // the items read before a failure stay
        std::vector<ZelFault> faults;
    };
    const Case cases[] = {
        {"directory contents",
         [&] {
             Zel_Ll *l = Zel_File_Dir_Contents(dir.c_str());
             if (l == nullptr || l == reinterpret_cast<Zel_Ll *>(-1)) return Outcome{-1, {}};
             Outcome o{1, Names(l)};
             Zel_Ll_Destroy(l, 1);
             return o;
         },
         false,
         {ZelFault::Heap, ZelFault::HeapOnce}},
        {"volumes",
         [] {
             Zel_Ll *l = Zel_File_Volumes_Get();
             if (l == nullptr) return Outcome{-1, {}};
             Outcome o{1, Names(l)};
             Zel_Ll_Destroy(l, 1);
             return o;
         },
         false,
         {ZelFault::Heap, ZelFault::HeapOnce}},
        {"portable records read append",
         [&] {
             const int fd = Zel_File_Open(recs.c_str(), ZELC_FILE_READ);
             if (fd < 0) return Outcome{-1, {}};
             Zel_Ll l;
             Zel_Ll_Init(&l);
             Outcome o{Zel_Ptbl_Ll_Read_Append(fd, &l, 8), {}};
             for (Zel_Ll_Cell *c = l.head; c != nullptr; c = c->next) {
                 const int32_t *v = static_cast<const int32_t *>(c->element);
                 o.items.push_back(std::to_string(v[0]) + "," + std::to_string(v[1]));
             }
             Zel_Ll_Dealloc(&l);
             Zel_File_Close(fd);
             return o;
         },
         true,
         {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Open, ZelFault::Read}},
        {"portable arrays read",
         [&] {
             const int fd = Zel_File_Open(arrays.c_str(), ZELC_FILE_READ);
             if (fd < 0) return Outcome{-1, {}};
             int32_t *ints = nullptr;
             double *dbls = nullptr;
             int ni = 0, nd = 0;
             Outcome o;
             o.result = Zel_File_Ptbl_Read_Int_Array(fd, &ni, &ints) == 1 &&
                                Zel_File_Ptbl_Read_Double_Array(fd, &nd, &dbls) == 1
                            ? 1
                            : -1;
             for (int i = 0; ints != nullptr && i < ni; ++i) o.items.push_back(std::to_string(ints[i]));
             for (int i = 0; dbls != nullptr && i < nd; ++i) o.items.push_back(std::to_string(dbls[i]));
             if (ints != nullptr) Zel_Unimem_Free(ints);
             if (dbls != nullptr) Zel_Unimem_Free(dbls);
             Zel_File_Close(fd);
             return o;
         },
         true,
         {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Read}},
        {"index write and read",
         [&] {
             const int fd = Zel_File_Open(indexed.c_str(), ZELC_FILE_READ_WRITE_TRUNC);
             if (fd < 0) return Outcome{-1, {}};
             Outcome o{-1, {}};
             Zel_File_Index *w = Zel_File_Index_Write(fd, 2);
             if (w != nullptr && Zel_File_Write_Block(fd, "abc", 3) == 1 && Zel_File_Index_Entry_Write(fd, w, 1) == 1 &&
                 Zel_File_Seek(fd, 0) == 1) {
                 Zel_File_Index *r = Zel_File_Index_Read(fd);
                 if (r != nullptr) {
                     o.result = 1;
                     for (int i = 0; i < r->count; ++i) o.items.push_back(std::to_string(r->offsets[i]));
                 }
                 Zel_File_Index_Destroy(r);
             }
             Zel_File_Index_Destroy(w);
             Zel_File_Close(fd);
             return o;
         },
         false,
         {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Read, ZelFault::Write}},
        {"temporary file open",
         [] {
             const int fd = Zel_File_Temp_Open("fault_loop_temp", ZELC_FILE_WRITE);
             if (fd < 0) return Outcome{-1, {}};
             Zel_File_Close(fd);
             Zel_File_Temp_Remove("fault_loop_temp");
             return Outcome{1, {"opened"}};
         },
         false,
         {ZelFault::Heap, ZelFault::Open}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = c.run();
        ASSERT_EQ(whole.result, 1);
        for (ZelFault f : c.faults) {
            const int open_before = ZelI_Open_File_Count;
            Outcome got;
            const int points = ZelFaultLoop(
                f, [&](int64_t) { got = c.run(); },
                [&](const ZelFaultRun &run) {
                    EXPECT_EQ(ZelI_Open_File_Count, open_before) << "descriptor left open";
                    if (got == whole) return;
                    EXPECT_TRUE(run.injected);
                    // The portable reads fail a failed read quietly, as
                    // their callers report; every other failure is reported.
                    if (f != ZelFault::Read) {
                        EXPECT_GT(run.reports, 0) << "failure not reported";
                    }
                    EXPECT_EQ(got.result, -1);
                    ASSERT_LE(got.items.size(), whole.items.size());
                    if (c.prefix) {
                        EXPECT_EQ(got.items, std::vector<std::string>(whole.items.begin(),
                                                                      whole.items.begin() + got.items.size()));
                    } else {
                        EXPECT_EQ(got.items, std::vector<std::string>{}) << "half made";
                    }
                });
            ZelFaultPointsPrint(c.name, f, points);
        }
    }
}

}  // namespace
