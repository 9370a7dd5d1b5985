// Line, field and formatted I/O on OS and memory-resident files, and the
// buffered text files.

#include "file_test_util.h"

namespace {

// Checks how lines, fields and formatted output are split, cut and reported. The Lines tests run
// twice, with 0 and with ZELC_FILE_MEMORY added to the open flags, and expect the same results
// both ways. A reading test has Reader put exact bytes into a file and open it, then drains the
// descriptor and compares the lines. Reports build up during a test, so the loops that look for
// one, or for its absence, clear them before each case. The later fixtures check FILE streams and
// the call-stack and log writers by the bytes they leave behind.
class Lines : public FileTest, public ::testing::WithParamInterface<int> {
protected:
    // Every call rewrites the same lines.txt, so a caller closes the descriptor it got before
    // asking for another.
    int Reader(const std::string &bytes) {
        const std::string p = Path("lines.txt");
        WriteFile(p, bytes);
        return Zel_File_Open(p.c_str(), ZELC_FILE_READ | GetParam());
    }
    // Stops at the first result other than 1, so end of file and a failed read look alike here;
    // tests that care also look at the reports. An over-long line still returns 1 and therefore
    // appears in the list in its cut form.
    std::vector<std::string> AllLines(int fd) {
        std::vector<std::string> out;
        char buf[ZELC_FILE_LINE_MAX];
        while (Zel_File_Read_Line(fd, buf) == 1) out.emplace_back(buf);
        return out;
    }
};

using V = std::vector<std::string>;

// A line end at the very end of the file adds no empty line: "a\nb\n" gives two lines, and an
// empty file gives none. A CR that is the last byte counts as a line end and is dropped, while one
// inside a line stays.
TEST_P(Lines, LineEndsOfEveryKind) {
    struct Case {
        std::string bytes;
        V want;
    } cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"\n\r\n", {"", ""}},
        {"x\ry\r\n", {"x\ry"}},  // a lone CR is an ordinary character
        {"last\r", {"last"}},
        {"", {}},
        {std::string(600, 'w') + "\r\n" + "tail", {std::string(600, 'w'), "tail"}},  // lines across the 512-byte blocks
    };
    for (const Case &c : cases) {
        const int fd = Reader(c.bytes);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(AllLines(fd), c.want);
        Zel_File_Close(fd);
    }
}

// The unbounded read returns 1 even for a cut line. Of the 5000 characters 4095 are kept, and the
// same call swallows the other 905 and the LF, so the next read starts at "next".
TEST_P(Lines, OverlongLineIsCutAndTheRestConsumed) {
    const int fd = Reader(std::string(5000, 'k') + "\nnext\n");
    char buf[ZELC_FILE_LINE_MAX];
    EXPECT_EQ(Zel_File_Read_Line(fd, buf), 1);
    EXPECT_EQ(strlen(buf), static_cast<size_t>(ZELC_FILE_LINE_MAX - 1));
    EXPECT_TRUE(Reported("Line is longer than maximum size (4096 characters)."));
    EXPECT_EQ(Zel_File_Read_Line(fd, buf), 1);
    EXPECT_STREQ(buf, "next");
    Zel_File_Close(fd);
}

// Lines of up to ZELC_FILE_LINE_MAX - 1 characters are delivered whole,
// whatever their last character and however the line ends; the next line
// follows.
TEST_P(Lines, LongestLinesAreDeliveredWhole) {
    // A line of 4094 q and a CR fills all 4095 places, so the reader must look past a full buffer
    // to tell a CR that belongs to the text from one that starts the line end.
    const std::string q4094(4094, 'q'), q4095(4095, 'q');
    struct Case {
        const char *name;
        std::string bytes;
        V want;
    } cases[] = {
        {"ends in CR, then CR LF", q4094 + "\r\r\nnext\n", {q4094 + "\r", "next"}},
        {"ends in CR, then a final CR", q4094 + "\r\r", {q4094 + "\r"}},
        {"then a final CR", q4095 + "\r", {q4095}},
        {"then LF", q4095 + "\nnext", {q4095, "next"}},
        {"then CR LF", q4095 + "\r\nnext", {q4095, "next"}},
        {"at the end of the file", q4095, {q4095}},
        {"after a shorter line", "ab\n" + q4094 + "\r\r\n", {"ab", q4094 + "\r"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a report left by an earlier case would fail the check that this one made
        // none.
        Reports().clear();
        const int fd = Reader(c.bytes);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(AllLines(fd), c.want);
        EXPECT_FALSE(Reported("Line is longer than maximum size"));
        Zel_File_Close(fd);
    }
    // One character more is cut, reported, and the rest skipped.
    const int fd = Reader(q4095 + "q\r\nnext\n");
    EXPECT_EQ(AllLines(fd), (V{q4095, "next"}));
    EXPECT_TRUE(Reported("Line is longer than maximum size (4096 characters)."));
    Zel_File_Close(fd);
}

// Lines that cross the end of the 64 KiB read-ahead, one of them with its CR
// as the last byte before the boundary and its LF as the first after it.
TEST_P(Lines, LinesAcrossTheReadAheadBoundary) {
    std::string bytes;
    V want;
    // Each line takes 101 bytes with its CR LF, so the loop stops after 645 lines at offset 65145.
    // The letters rotate, so a lost or repeated line shows up as a mismatch.
    while (bytes.size() + 101 < 65536 - 300) {
        want.push_back(std::string(99, static_cast<char>('a' + want.size() % 26)));
        bytes += want.back() + "\r\n";
    }
    // With 65145 bytes written this line has 390 characters, filling offsets 65145 to 65534. Its
    // CR then lands on 65535 and its LF on 65536.
    want.push_back(std::string(65535 - bytes.size(), 'q'));  // its CR at 65535
    bytes += want.back() + "\r\n";
    want.push_back(std::string(3000, 'z'));
    bytes += want.back() + "\n";
    // Short lines after the boundary show that the reader keeps its place once the read-ahead has
    // been refilled.
    for (int i = 0; i < 30; ++i) {
        want.push_back("tail" + std::to_string(i));
        bytes += want.back() + "\r\n";
    }
    ASSERT_EQ(bytes[65535], '\r');
    const int fd = Reader(bytes);
    EXPECT_EQ(AllLines(fd), want);
    EXPECT_TRUE(Reports().empty());
    Zel_File_Close(fd);
}

// Lines read on a file opened for writing fail with the report of a failed read.
TEST_P(Lines, ReadOnAWriteOnlyFileIsReported) {
    const std::string p = Path("w.txt");
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE | GetParam());
    char buf[ZELC_FILE_LINE_MAX];
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Read_Line(fd, buf), -1);
    EXPECT_TRUE(Reported("read from file failed | File Path: " + p));
    Zel_File_Close(fd);
}

// With size 5, the text and its LF must fit in 4 characters together. "abc\n" just does; "abcd\n"
// fills the buffer before the LF is seen, returns -1 and leaves the LF, so the next read gives an
// empty line. Unlike the unbounded read, this one leaves the rest of a cut line in the stream.
TEST_P(Lines, BoundedLines) {
    struct Case {
        std::string bytes;
        int size;
        int result;
        const char *got;
        const char *next;  // the next bounded read, or null for end of file
    } cases[] = {
        {"abc\n", 5, 1, "abc", nullptr}, {"abcd\n", 5, -1, "abcd", ""},  // the LF stays unread
        {"abc\r\nz", 5, 1, "abc", "z"},                                  // a CR before LF does not count
        {"ab\r\n", 5, 1, "ab", nullptr}, {"abcdefg", 5, -1, "abcd", "efg"}, {"xy", 5, 1, "xy", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Reports().clear();
        const int fd = Reader(c.bytes);
        char buf[16];
        EXPECT_EQ(Zel_File_Read_Line_Lim(fd, buf, c.size), c.result);
        EXPECT_STREQ(buf, c.got);
        // The report must appear exactly when the line was cut. It is checked before the second
        // read, because that read also returns -1 at end of file.
        EXPECT_EQ(Reported("Line is longer than maximum size (5 characters)."), c.result == -1);
        if (c.next == nullptr) {
            EXPECT_EQ(Zel_File_Read_Line_Lim(fd, buf, c.size), -1);
        } else {
            EXPECT_EQ(Zel_File_Read_Line_Lim(fd, buf, c.size), 1);
            EXPECT_STREQ(buf, c.next);
        }
        Zel_File_Close(fd);
    }
    // The quiet flag silences the over-long report, not the result.
    const std::string p = Path("q.txt");
    WriteFile(p, "abcdefgh\n");
    Reports().clear();
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET | GetParam());
    char buf[8];
    EXPECT_EQ(Zel_File_Read_Line_Lim(fd, buf, 4), -1);
    EXPECT_TRUE(Reports().empty());
    Zel_File_Close(fd);
}

TEST_P(Lines, FieldsAndLineSize) {
    int fd = Reader("a,b\r\n,c");
    char buf[32];
    V got;
    while (Zel_File_Read_Field(fd, buf, ',') == 1) got.emplace_back(buf);
    // Only the comma separates fields here, so CR LF is ordinary text and stays in "b\r\n". The
    // last field is ended by the end of the file.
    EXPECT_EQ(got, (V{"a", "b\r\n", "c"}));
    Zel_File_Close(fd);
    fd = Reader("hello\r\nworld");
    EXPECT_EQ(Zel_File_Line_Size_Get(fd), 6);
    // Measuring the line must not consume it: the field read below still starts at the "h". Its
    // limit of 4 leaves room for three characters and the terminator.
    EXPECT_EQ(Zel_File_Position(fd), 0);
    EXPECT_EQ(Zel_File_Read_Field_Lim(fd, buf, 4, '\n'), -1);
    EXPECT_STREQ(buf, "hel");
    Zel_File_Close(fd);
}

TEST_P(Lines, WriteLineAndPrint) {
    const std::string p = Path("out.txt");
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC | GetParam());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Zel_File_Write_Line(fd, "one"), 1);
    EXPECT_EQ(Zel_File_Write_Line_Dos(fd, ""), 1);
    // In these formats @ takes an int, % a double and $ a string, while ^ writes a tab and | a CR
    // LF. A whole double such as 2.0 prints as 2.000000, but 2.5 stays 2.5.
    EXPECT_EQ(Zel_File_Print(fd, "x=@^y=%|", 3, 2.0), 1);
    EXPECT_EQ(Zel_File_Print(fd, "%;%;`|", 2.5, 1.5e-7, 0.1), 1);
    // A ~ makes the next character literal, so ~$~~~| prints as $~|, and a ~ with nothing after it
    // prints nothing. The LF inside the string argument comes out as CR LF.
    EXPECT_EQ(Zel_File_Print(fd, "$~$~~~|~", "a\nb"), 1);
    std::string big(10000, 'B');
    EXPECT_EQ(Zel_File_Print(fd, "[$]", big.c_str()), 1);  // larger than any fixed buffer
    // Needs the open descriptor, so it comes before the close; the comparison below reads the file
    // again by its path.
    if (GetParam()) Zel_File_Write_Sync(fd, 0, 1 << 30);
    Zel_File_Close(fd);
    EXPECT_EQ(ReadFile(p),
              "one\r\n\r\nx=3\ty=2.000000\r\n2.5;1.5e-07;1.000000000000000056e-01\r\na\r\nb$~|[" + big + "]");
    // A whole double too large for "%f" in a small buffer still comes out whole.
    const int f2 = Zel_File_Open(Path("w.txt").c_str(), ZELC_FILE_WRITE);
    EXPECT_EQ(Zel_File_Print(f2, "%", 1e300), 1);
    Zel_File_Close(f2);
    // 1e300 has 301 digits before the point; the point and six decimals are the other 7
    // characters.
    EXPECT_EQ(ReadFile(Path("w.txt")).size(), 301u + 7u);
}

INSTANTIATE_TEST_SUITE_P(OsAndMemory, Lines, ::testing::Values(0, ZELC_FILE_MEMORY),
                         [](const auto &info) { return info.param ? std::string("Memory") : std::string("Os"); });

class BufFile : public FileTest {};

TEST_F(BufFile, ModesLinesAndAsciiPrint) {
    const std::string p = Path("buf.txt");
    FILE *w = Zel_Buf_File_Open(p.c_str(), ZELC_FILE_WRITE);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(Zel_Buf_File_Write_Line(w, "first"), 0);
    EXPECT_GE(Zel_Buf_File_Write_Line(w, "second"), 0);
    // Closing flushes the stream, so the file can be compared only after this.
    EXPECT_EQ(Zel_Buf_File_Close(w), 0);
    EXPECT_EQ(ReadFile(p), "first\r\nsecond\r\n");
    FILE *r = Zel_Buf_File_Open(p.c_str(), ZELC_FILE_READ);
    char buf[64];
    EXPECT_EQ(Zel_Buf_File_Read_Line(r, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "first");
    EXPECT_EQ(Zel_Buf_File_Read_Line(r, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "second");
    EXPECT_EQ(Zel_Buf_File_Read_Line(r, buf, sizeof buf), -1);
    Zel_Buf_File_Close(r);
    // An unsupported mode gives a null stream and a report that names the path.
    EXPECT_EQ(Zel_Buf_File_Open(p.c_str(), 7), nullptr);
    EXPECT_TRUE(Reported("unable to open file | " + p));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Zel_Os_File_Ascii_Print(p.c_str(), 1), 0);
    // The file holds two lines, so the argument 1 limits the print to the first, with its CR LF
    // intact.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\r\n");
    EXPECT_EQ(Zel_Os_File_Ascii_Print(Path("none").c_str(), 1), 0);
}

}  // namespace

namespace {

class FileLogs : public FileTest {};

TEST_F(FileLogs, FstackIntoAFileAndTheLogsKeepTheirBytes) {
    static Zel_Fstack_Fun_Desc desc = {"outer (int n)"};
    Zel_Fstack_Entry e = {&desc, 3, 17};
    int32_t *depth = zel_oe_fstack_size();
    // The slot is filled before the depth is raised, and the modulo keeps the index inside the
    // table.
    zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &e;
    ++*depth;
    const std::string p = Path("stack.txt");
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_WRITE);
    EXPECT_EQ(Zel_Error_Fstack_Err_Log(fd), 1);
    Zel_File_Close(fd);
    const std::string text = ReadFile(p);
    EXPECT_NE(text.find("\r\n  * Function call stack: (builds down)\r\n"), std::string::npos);
    EXPECT_NE(text.find("     0)          3     17  outer (int n)\r\n"), std::string::npos);
    // The same block closes every error-log record.
    Zel_Error_Print(ZELD_ERROR_RECOVER, "pkg", "first line", "second\nline", nullptr);
    const std::string log = ReadFile(admin_ + "/err_log");
    EXPECT_EQ(log.substr(0, 29), "\r\n<<< Recoverable Error >>>\r\n");
    EXPECT_NE(log.find("second\r\nline\r\n"), std::string::npos);
    // The whole block from the file must occur unchanged in the log, so the entry has to stay on
    // the stack until the error has been printed.
    EXPECT_NE(log.find(text), std::string::npos);
    // The entry is a local variable; left on the stack, it would dangle once this test returns.
    --*depth;
    // A command with a line end is written with CR LF, as the file print does.
    Zel_Session_Log_Write("COMP a b\n");
    const std::string slog = ReadFile(admin_ + "/session_log");
    const std::string tail = " issued the following command:\r\n\tCOMP a b\r\n\r\n\r\n";
    // Guards the subtraction below, which would wrap round if the log were shorter than the
    // expected tail.
    ASSERT_GT(slog.size(), tail.size());
    EXPECT_EQ(slog.substr(slog.size() - tail.size()), tail);
}

}  // namespace
