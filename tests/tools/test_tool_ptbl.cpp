// zel-ptbl on fixed byte strings: typed layouts, raw words, truncated and
// malformed files, usage errors.

#include <gtest/gtest.h>

#include "tool_run.h"
#include "zel_test_home.h"

namespace {

// Runs zel-ptbl on byte strings built by hand and compares what it prints with offsets and values
// worked out in advance. Each test puts its bytes in a file through Fixture, passes the path to
// RunTool and checks status, output and errors. Contents that do not fit the layout give status 1,
// while wrong options or a missing file give 2.
class ToolPtbl : public ZelTestHome {
protected:
    // Each call writes the same f.ptbl, so a test has one fixture at a time and a later call
    // replaces the earlier bytes.
    std::string Fixture(const std::string &bytes) {
        const std::string p = Path("f.ptbl");
        WriteFile(p, bytes);
        return p;
    }
};

TEST_F(ToolPtbl, TypedLayoutShowsEveryItemWithItsOffset) {
    // Literals with NUL bytes carry an explicit size, as they would otherwise end at the first
    // NUL. The length 0xFFFFFFFF is -1 and marks a null string of 4 bytes in all: it starts at
    // 0x13 and the short follows at 0x17.
    const std::string bytes = Be32(2026) + std::string("\x3f\xd0\0\0\0\0\0\0", 8) + BeStr("zel") + Be32(0xFFFFFFFFu) +
                              std::string("\xff\xfe", 2) + std::string("\xff", 1) + Be32(2) + Be32(2) +
                              Be32(static_cast<uint32_t>(-3)) + Be32(1) + std::string("\x3f\xf8\0\0\0\0\0\0", 8) +
                              Be32(2) + BeStr("a") + BeStr("b\tc") + Be32(2) + Be32(3) + "xyzXYZ";
    const ToolRun r = RunTool("zel-ptbl", "--layout i,d,s,s,h,b,ia,da,tl,rl " + Fixture(bytes));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "000000  int     2026\n"
              "000004  double  0.25\n"
              "00000c  string  \"zel\"\n"
              "000013  string  (null)\n"
              "000017  short   -2\n"
              "000019  byte    255\n"
              "00001a  int[2]  2 -3\n"
              "000026  double[1] 1.5\n"
              "000032  textlist[2]\n"
              "000036    line 0  \"a\"\n"
              "00003b    line 1  \"b\\x09c\"\n"
              "000042  records[2] of 3 bytes\n"
              "00004a    record 0  78 79 7a\n"
              "00004d    record 1  58 59 5a\n");
}

TEST_F(ToolPtbl, RepeatedLayoutRunsToTheEndOfTheFile) {
    // The quotes keep the shell from expanding the star. One round takes 5 + 4 = 9 bytes, so the
    // second starts at offset 9 and its int at 0x0e.
    const ToolRun r = RunTool("zel-ptbl", "--layout 's,i*' " + Fixture(BeStr("a") + Be32(1) + BeStr("b") + Be32(2)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "000000  string  \"a\"\n000005  int     1\n000009  string  \"b\"\n00000e  int     2\n");
}

TEST_F(ToolPtbl, RawWordsAreBigEndian) {
    // Two bytes short of a word are shown as trailing bytes with status 0; leftover bytes after a
    // typed layout are an error instead.
    const ToolRun r = RunTool("zel-ptbl", "--words " + Fixture(Be32(0x000007ea) + Be32(0xfffffffe) + "ab"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "000000  000007ea  2026\n000004  fffffffe  -2\n000008  61 62  (2 trailing bytes)\n");
}

// A stored count or length is checked against what remains: the tool says
// where and why, and exits 1 without printing past the fault.
TEST_F(ToolPtbl, TruncatedOrMalformedFilesFailWithTheReason) {
    struct Case {
        std::string bytes, layout, err;
    } cases[] = {
        {Be32(1000) + Be32(1) + Be32(2), "ia", "offset 0: int array count 1000 needs 4000 bytes, only 8 remain"},
        {Be32(10) + "abc", "s", "offset 0: string of 10 bytes, only 3 remain"},
        {Be32(static_cast<uint32_t>(-5)), "s", "offset 0: string length -5 is negative"},
        {std::string("\0\0", 2), "i", "offset 0: int needs 4 bytes, only 2 remain"},
        {Be32(1) + Be32(2), "i", "4 bytes after the layout, from offset 4"},
        {Be32(3) + Be32(100) + "ab", "rl", "3 records of 100 bytes, only 2 bytes remain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout + ": " + c.err);
        const ToolRun r = RunTool("zel-ptbl", "--layout " + c.layout + " " + Fixture(c.bytes));
        EXPECT_EQ(r.status, 1);
        EXPECT_HAS(r.err, c.err);
    }
}

TEST_F(ToolPtbl, UsageErrorsExitTwoAndHelpExitsZero) {
    // The file itself is good for layout i, so a failure with it can only come from the options.
    const std::string f = Fixture(Be32(1));
    for (const std::string &args :
         {std::string(""), "--layout q " + f, "--layout i --words " + f, "--bogus " + f, Path("missing.ptbl")}) {
        SCOPED_TRACE(args);
        const ToolRun r = RunTool("zel-ptbl", args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_HAS(r.err, "zel-ptbl: ");
    }
    const ToolRun h = RunTool("zel-ptbl", "--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_HAS(h.out, "Usage: zel-ptbl [--layout LAYOUT | --words] FILE\n");
}

}  // namespace
