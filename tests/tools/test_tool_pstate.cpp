// zel-pstate on a file the library writes and on malformed byte strings.

#include <gtest/gtest.h>

#include "tool_run.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Checks zel-pstate from the outside: one test builds a file through the library and compares the
// tool's whole listing with it, the other feeds it byte strings that break off or contradict
// themselves. Both write into the test home, start the tool with RunTool and look at its exit
// status, output and error text. The status separates the causes: 1 for bad contents, 2 for an
// unreadable file or wrong usage.
class ToolPstate : public ZelTestHome {};

TEST_F(ToolPstate, ListsTheDirectoryAndEachTaggedBlockTheLibraryWrote) {
    Zel_Open(0, nullptr);
    Zel_Pstate_Type *a = Zel_Pstate_Handlers_Register("alpha", nullptr, nullptr, nullptr, nullptr, 0);
    Zel_Pstate_Type *b = Zel_Pstate_Handlers_Register("beta", nullptr, nullptr, nullptr, nullptr, 0);
    const std::string path = Path("state.pst");
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_WRITE);
    ASSERT_GE(fd, 0);
    Zel_Pstate_ID_Directory *dir = Zel_File_Pstate_ID_Directory_Write(fd);
    ASSERT_NE(dir, nullptr);
    Zel_Pstate_Block *blk = Zel_Pstate_Block_Create();
    Zel_Pstate_Block_Int_Write(blk, 7);
    // beta is written first although alpha was registered first, so item order and tag order
    // differ: item 1 has tag 1, item 2 has tag 0.
    ASSERT_EQ(Zel_File_Pstate_ID_Tag_Write(fd, dir, b), 1);
    ASSERT_EQ(Zel_Pstate_Block_File_Write(fd, blk), 1);
    // Writing a block to the file does not empty it, so this appends to the 7 already there: 4 + 4
    // + 2 = 10 bytes.
    Zel_Pstate_Block_String_Write(blk, "hi");
    ASSERT_EQ(Zel_File_Pstate_ID_Tag_Write(fd, dir, a), 1);
    ASSERT_EQ(Zel_Pstate_Block_File_Write(fd, blk), 1);
    Zel_Pstate_Block_Destroy(blk);
    Zel_Pstate_ID_Directory_Destroy(dir);
    Zel_File_Close(fd);

    // directory: count, (tag, "alpha"), (tag, "beta") = 29 bytes; then
    // tag + length + 4 bytes, tag + length + 10 bytes.
    const ToolRun r = RunTool("zel-pstate", path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "directory: 2 types\n"
              "  tag 0  alpha\n"
              "  tag 1  beta\n"
              "item 1 at 00001d: tag 1 (beta), block of 4 bytes: 00 00 00 07\n"
              "item 2 at 000029: tag 0 (alpha), block of 10 bytes: 00 00 00 07 00 00 00 02 68 69\n"
              "2 items, 59 bytes\n");
    const ToolRun quiet = RunTool("zel-pstate", "--bytes 0 " + path);
    EXPECT_HAS(quiet.out, "item 1 at 00001d: tag 1 (beta), block of 4 bytes\n");
}

TEST_F(ToolPstate, MalformedFilesFailWithTheReason) {
    // A complete directory of one type with tag 0, 4 + 4 + 5 = 13 bytes, so the cases built on it
    // fail only in the item that follows.
    const std::string dir1 = Be32(1) + Be32(0) + BeStr("t");
    struct Case {
        std::string bytes, err;
    } cases[] = {
        {Be32(2) + Be32(0) + BeStr("a") + Be32(5) + BeStr("b"), "directory entry 1 carries tag 5"},
        {dir1 + Be32(3) + Be32(0), "tag 3 is not in the directory (0 to 0)"},
        {dir1 + Be32(0) + Be32(50) + "abc", "block length 50 needs 50 bytes, only 3 remain"},
        {Be32(100000), "directory count 100000 needs 800000 bytes, only 0 remain"},
        {dir1 + std::string("\0\0", 2), "tag needs 4 bytes, only 2 remain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        WriteFile(Path("bad.pst"), c.bytes);
        const ToolRun r = RunTool("zel-pstate", Path("bad.pst"));
        EXPECT_EQ(r.status, 1);
        EXPECT_HAS(r.err, c.err);
    }
    const ToolRun u = RunTool("zel-pstate", Path("none.pst"));
    EXPECT_EQ(u.status, 2);
    EXPECT_HAS(u.err, "zel-pstate: cannot read");
    EXPECT_EQ(RunTool("zel-pstate", "").status, 2);
    EXPECT_EQ(RunTool("zel-pstate", "--help").status, 0);
}

}  // namespace
