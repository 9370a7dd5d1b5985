// Index files on OS files and memory-resident files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// The parameter is a flag added to each open mode, 0 or ZELC_FILE_MEMORY, so every test runs on
// both kinds of file.
class FileIndex : public ZelTestHome, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        path_ = Path("indexed.bin");
    }
    int OpenRw() { return Zel_File_Open(path_.c_str(), ZELC_FILE_READ_WRITE_TRUNC | GetParam()); }
    // Fills with zeros up to the absolute offset given, which must not lie before the current
    // position because the difference becomes an unsigned size. An offset equal to the position
    // writes an empty block, which must succeed too.
    void Pad(int fd, int to) {
        std::vector<char> zeros(static_cast<size_t>(to - Zel_File_Position(fd)), 0);
        ASSERT_EQ(Zel_File_Write_Block(fd, zeros.data(), static_cast<int>(zeros.size())), 1);
    }
    std::string path_;
};

std::string Bytes(const std::string &s, size_t from, size_t n) { return s.substr(from, n); }

TEST_P(FileIndex, EntriesKeepThePositionReadBackAndOutOfRangeSlotsAreRefused) {
    int fd = OpenRw();
    ASSERT_GE(fd, 0);
    Pad(fd, 100);
    Zel_File_Index *index = Zel_File_Index_Write(fd, 3);
    ASSERT_NE(index, nullptr);
    // The table takes 8 bytes for magic and count, then 4 for each of the 3 slots.
    EXPECT_EQ(Zel_File_Position(fd), 100 + 8 + 12);
    Pad(fd, 120);
    // An entry records the current position relative to the start of the table: 120 - 100 = 20
    // here, and 200 - 100 = 100 for slot 1.
    EXPECT_EQ(Zel_File_Index_Entry_Write(fd, index, 0), 1);
    EXPECT_EQ(Zel_File_Position(fd), 120);  // the position is kept
    Pad(fd, 200);
    EXPECT_EQ(Zel_File_Index_Entry_Write(fd, index, 1), 1);
    Pad(fd, 210);
    EXPECT_EQ(Zel_File_Index_Entry_Write(fd, index, 3), -1);  // outside the table
    EXPECT_EQ(Zel_File_Index_Entry_Write(fd, index, -1), -1);
    Zel_File_Index_Destroy(index);

    ASSERT_EQ(Zel_File_Seek(fd, 100), 1);
    index = Zel_File_Index_Read(fd);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->count, 3);
    // Slot 2 was not written and reads as 0.
    EXPECT_EQ(std::vector<int32_t>(index->offsets, index->offsets + 3), (std::vector<int32_t>{20, 100, 0}));
    // Seeking adds the table's start back: 100 + 100 = 200.
    EXPECT_EQ(Zel_File_Index_Seek(fd, index, 1), 1);
    EXPECT_EQ(Zel_File_Position(fd), 200);
    EXPECT_EQ(Zel_File_Index_Seek(fd, index, 3), -1);
    EXPECT_EQ(Zel_File_Index_Seek(fd, index, -1), -1);
    Zel_File_Index_Destroy(index);
    // A memory-resident file is written to disk explicitly here, before the bytes are checked.
    if (GetParam() == ZELC_FILE_MEMORY) {
        ASSERT_EQ(Zel_File_Write_Sync(fd, 0, 210), 1);
    }
    ASSERT_EQ(Zel_File_Close(fd), 1);

    const std::string file = ReadFile(path_);
    ASSERT_EQ(file.size(), 210u);
    // Numbers are stored high byte first. The length is passed because the text contains zero
    // bytes.
    EXPECT_EQ(Bytes(file, 100, 20), std::string("\xAB\xCD\x67\x89\x00\x00\x00\x03\x00\x00\x00\x14\x00\x00\x00\x64"
                                                "\x00\x00\x00\x00",
                                                20));
}

TEST_P(FileIndex, OlderLayoutIsRebased) {
    // The halves of the magic are swapped in this layout and the offsets, 1000 and 1500, have
    // another base. The first is mapped to the end of the 16-byte table and the rest keep their
    // distance: 1500 - 1000 + 16 = 516. The 600 bytes added below keep that inside the file.
    std::string file("\x67\x89\xAB\xCD\x00\x00\x00\x02\x00\x00\x03\xE8\x00\x00\x05\xDC", 16);
    file += std::string(600, 'x');
    WriteFile(path_, file);
    const int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ | GetParam());
    ASSERT_GE(fd, 0);
    Zel_File_Index *index = Zel_File_Index_Read(fd);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->offsets[0], 16);
    EXPECT_EQ(index->offsets[1], 516);
    Zel_File_Index_Destroy(index);
    Zel_File_Close(fd);
}

TEST_P(FileIndex, MalformedTablesAreRefused) {
    // Each row breaks one rule. The large count is 1048576 slots in a 12-byte file, and the offset
    // 4 points into a table that is 12 bytes long.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"other magic", std::string("\x12\x34\x56\x78\x00\x00\x00\x01\x00\x00\x00\x0C", 12)},
        {"zero count", std::string("\xAB\xCD\x67\x89\x00\x00\x00\x00", 8)},
        {"negative count", std::string("\xAB\xCD\x67\x89\xFF\xFF\xFF\xFF", 8)},
        {"count past the end", std::string("\xAB\xCD\x67\x89\x00\x10\x00\x00\x00\x00\x00\x0C", 12)},
        {"offset past the end", std::string("\xAB\xCD\x67\x89\x00\x00\x00\x01\x7F\x00\x00\x00", 12)},
        {"offset inside the table", std::string("\xAB\xCD\x67\x89\x00\x00\x00\x01\x00\x00\x00\x04", 12)},
        {"truncated", std::string("\xAB\xCD\x67", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path_, c.bytes);
        const int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ | GetParam());
        ASSERT_GE(fd, 0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Zel_File_Index_Read(fd), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no message
        Zel_File_Close(fd);
    }
    // Writing refuses a bad descriptor and a count of zero in the same way.
    EXPECT_EQ(Zel_File_Index_Write(-1, 3), nullptr);
    const int fd = OpenRw();
    EXPECT_EQ(Zel_File_Index_Write(fd, 0), nullptr);
    Zel_File_Close(fd);
}

INSTANTIATE_TEST_SUITE_P(OsAndMemory, FileIndex, ::testing::Values(0, ZELC_FILE_MEMORY),
                         [](const ::testing::TestParamInfo<int> &p) { return p.param ? "Memory" : "Os"; });

}  // namespace
