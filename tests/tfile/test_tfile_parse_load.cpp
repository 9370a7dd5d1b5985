// Loading parse-format typed files from the model directory.
#include <gtest/gtest.h>

#include <string>

#include "tfile_ops_fixture.h"

namespace tfile_ops_test {
namespace {

// Parse-format files are saved through the library into a temporary model directory and loaded
// back by name, so saving, name lookup and parsing are exercised together. The outcome shows in
// two places: the status with the returned object, and the messages the fixture collects in
// Reports(). A syntax error still hands back an object, which the test must destroy, while an
// unknown name or a header that fails verification gives null.
class ParseLoad : public TfileDirFixture {};

TEST_F(ParseLoad, CrLfFileWithCommentsLoadsItsHeaderAndEveryBlock) {
    Save(
        kParse, "demo",
        "title: demo\r\n# a comment\r\n\r\nstart_node\r\nname: a\r\nend_node\r\nstart_node\r\nname: b\r\nend_node\r\n");
    int32_t status = -1;
    Zel_Tfile_Parse *p = Zel_Tfile_Parse_File_Load("demo", kParse, &status);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(p->file_name, "demo");
    EXPECT_EQ(p->header.count, 1);
    EXPECT_STREQ(p->block_type, "start_node");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Count(p), 2);
    char v[ZELC_TFILE_PARSE_VALUE_SIZE];
    EXPECT_EQ(Zel_Tfile_Parse_Header_Value_Get(p, "title", v), 1);
    // A carriage return left on the line would make this "demo\r", so the comparison also proves
    // that CRLF endings are stripped.
    EXPECT_STREQ(v, "demo");
    // Block indexes start at 0, so 1 picks the second block, whose name is b.
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get(p, 1, "name", v), 1);
    EXPECT_STREQ(v, "b");
    Zel_Tfile_Parse_Destroy(p);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ParseLoad, SyntaxErrorNamesTheFileAndLine) {
    Save(kParse, "bad", "# first\nend_x\n");
    int32_t status = -1;
    Zel_Tfile_Parse *p = Zel_Tfile_Parse_File_Load("bad", kParse, &status);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(status, 4);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0],
              "Zel Parse error: file (bad), line 0 | Encountered end-of-block statement while not in a block");
    Zel_Tfile_Parse_Destroy(p);
}

TEST_F(ParseLoad, UnknownNamesGiveStatusOneQuietlyAndUnverifiedFilesStatusTwo) {
    int32_t status = -1;
    EXPECT_EQ(Zel_Tfile_Parse_File_Load("nope", kParse, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Reports().empty());
    // A file whose header does not verify (its byte count is wrong).
    Save(kParse, "grown", "a: 1\n");
    WriteFile(a_ + "/grown.prs", ReadFile(a_ + "/grown.prs") + "b: 2\n");
    EXPECT_EQ(Zel_Tfile_Parse_File_Load("grown", kParse, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(Reported("Zel Parse error: file (grown)")) << Reports().back();
}

}  // namespace
}  // namespace tfile_ops_test
