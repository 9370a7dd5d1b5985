// Persistent state: types, portable blocks, ID directories in files.

#include <gtest/gtest.h>

#include <string>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// Checks persistent state from the type registry through memory blocks to files. Registering a
// type gives it the next id; a directory written to a file pairs those ids with names, and the
// tags after it refer to the directory, each followed by a block of data. Reading has to follow
// the order of writing, since tags and blocks lie one after the other. The registry is shared by
// the whole process, so TearDown empties it and ids start at 0 again in the next test.
class Pstate : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        path_ = Path("state.bin");
    }
    // The types a test registered are forgotten (their records stay
    // allocated), so that the next test of the same process registers afresh.
    void TearDown() override {
        Zel_Ll_Dealloc_Cells(&ZelI_Pstate_ID_List);
        // One test turns these reports on; they must be off again for the tests after it.
        ZelI_Pstate_Notreg_Error_Report = 0;
        ZelTestHome::TearDown();
    }
    std::string path_;
};

TEST_F(Pstate, TypesRegisterOnce) {
    EXPECT_EQ(Zel_Pstate_Pointers_Array_Alloc(), nullptr);  // no type yet: a zero-size request
    Zel_Pstate_Type *a = Zel_Pstate_Handlers_Register("A", nullptr, nullptr, nullptr, nullptr, 7);
    ASSERT_NE(a, nullptr);
    ::testing::internal::CaptureStderr();
    // A second A is refused and uses up no id: B still gets 1, the count is 2, and the first A
    // keeps its client value 7.
    EXPECT_EQ(Zel_Pstate_Handlers_Register("A", nullptr, nullptr, nullptr, nullptr, 8), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Registration of state type (A) failed."), std::string::npos);
    EXPECT_NE(err.find("This state type is already registered."), std::string::npos);
    Zel_Pstate_Type *b = Zel_Pstate_Handlers_Register("B", nullptr, nullptr, nullptr, nullptr, 9);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(b->id_plus_1000, 1001);
    EXPECT_EQ(a->client_value, 7);
    EXPECT_EQ(Zel_Pstate_ID_Count(), 2);
    EXPECT_EQ(Zel_Pstate_ID_Nth(1), b);
    // Valid positions run from 0 to count - 1, so with two types position 2 gives null.
    EXPECT_EQ(Zel_Pstate_ID_Nth(2), nullptr);
    EXPECT_EQ(zel_client_state_id_find("B"), b);
    // With types registered the array has storage, and its first slot starts out null. The caller
    // frees it.
    void **array = Zel_Pstate_Pointers_Array_Alloc();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[0], nullptr);
    Zel_Unimem_Free(array);
}

TEST_F(Pstate, BlocksArePortableAndGrowBySteps) {
    Zel_Pstate_Block *b = Zel_Pstate_Block_Create();
    Zel_Pstate_Block *c = Zel_Pstate_Block_Create();
    EXPECT_EQ(b->serial + 1, c->serial);
    ASSERT_EQ(Zel_Pstate_Block_Int_Write(b, 1), 1);
    // The first write allocates a full step of 8192 bytes although the integer takes only 4.
    EXPECT_EQ(b->capacity, 8192);
    EXPECT_EQ(b->length, 4);
    // Integers are stored with the high byte first, whatever the byte order of the machine.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), 4), std::string("\0\0\0\1", 4));
    ASSERT_EQ(Zel_Pstate_Block_Double_Write(b, 2.5), 1);
    ASSERT_EQ(Zel_Pstate_Block_String_Write(b, "portable"), 1);
    const std::string big(10000, 's');
    ASSERT_EQ(Zel_Pstate_Block_String_Write(c, big.c_str()), 1);
    // The 10000 characters and their 4-byte length don't fit into 8192 bytes, so the capacity goes
    // to the next step, 2 * 8192 = 16384.
    EXPECT_EQ(c->capacity, 16384);

    // Reads start at the cursor, so it goes back to the first byte before the values are read in
    // the order they were written.
    b->cursor = 0;
    int i = 0;
    double d = 0;
    int size = 0;
    char text[64];
    EXPECT_EQ(Zel_Pstate_Block_Int_Read(b, &i), 1);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(Zel_Pstate_Block_Double_Read(b, &d), 1);
    EXPECT_EQ(d, 2.5);
    // Asking for the size leaves the cursor where it was, so the string read after it still finds
    // the length. A caller can use this to provide a buffer of size + 1 bytes, as the string comes
    // back terminated.
    EXPECT_EQ(Zel_Pstate_Block_String_Size_Read(b, &size), 1);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(Zel_Pstate_Block_String_Read(b, text), 1);
    EXPECT_STREQ(text, "portable");

    // Past the end: reported, the cursor stays.
    Zel_Pstate_Block *copy = Zel_Pstate_Block_Copy_Create(b);
    // The block holds 4 bytes of integer, 8 of double, 4 of string length and 8 characters, 24 in
    // all. At 22 only 2 bytes are left, too few for an integer.
    copy->cursor = copy->length - 2;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Pstate_Block_Int_Read(copy, &i), -1);
    EXPECT_EQ(Zel_Pstate_Block_Int_Read(copy, nullptr), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to read integer beyond end of state block (size 24)"), std::string::npos);
    EXPECT_NE(err.find("Target integer pointer is NULL"), std::string::npos);
    EXPECT_EQ(copy->cursor, copy->length - 2);
    // A stored string length beyond the data is refused.
    Zel_Pstate_Block *bad = Zel_Pstate_Block_Create();
    // Read as a string, this integer is a length of 1000 with no characters behind it.
    Zel_Pstate_Block_Int_Write(bad, 1000);
    bad->cursor = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Pstate_Block_String_Read(bad, text), -1);
    ::testing::internal::GetCapturedStderr();
    for (Zel_Pstate_Block *x : {b, c, copy, bad}) Zel_Pstate_Block_Destroy(x);
}

TEST_F(Pstate, TagsAndBlocksReadBackInWriteOrderAndAForeignTagGivesNoType) {
    Zel_Pstate_Type *a = Zel_Pstate_Handlers_Register("A", nullptr, nullptr, nullptr, nullptr, 0);
    Zel_Pstate_Type *b = Zel_Pstate_Handlers_Register("B", nullptr, nullptr, nullptr, nullptr, 0);
    int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_WRITE);
    ASSERT_GE(fd, 0);
    Zel_Pstate_ID_Directory *dir = Zel_File_Pstate_ID_Directory_Write(fd);
    ASSERT_NE(dir, nullptr);
    Zel_Pstate_Block *blk = Zel_Pstate_Block_Create();
    Zel_Pstate_Block_Int_Write(blk, 42);
    // B is tagged before A, against the order of registration, so the read below shows that the
    // tag and not the position picks the type.
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Write(fd, dir, b), 1);
    EXPECT_EQ(Zel_Pstate_Block_File_Write(fd, blk), 1);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Write(fd, dir, a), 1);
    EXPECT_EQ(Zel_Pstate_Block_File_Write(fd, blk), 1);
    Zel_File_Ptbl_Write_Int(fd, 2);  // a tag outside the directory
    Zel_File_Ptbl_Write_Int(fd, 0);  // an empty stored block
    Zel_File_Close(fd);
    Zel_Pstate_ID_Directory_Destroy(dir);
    // The directory is a count, then id, name length and name for each type, without a terminator:
    // 4 + 2 * (4 + 4 + 1) = 22 bytes.
    EXPECT_EQ(ReadFile(path_).substr(0, 22), std::string("\0\0\0\2\0\0\0\0\0\0\0\1A\0\0\0\1\0\0\0\1B", 22));

    fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ);
    dir = Zel_File_Pstate_ID_Directory_Read(fd);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->count, 2);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), b);
    Zel_Pstate_Block *in = Zel_Pstate_Block_Create();
    // After a file read the block is ready to be read from its start, with no need to set the
    // cursor.
    EXPECT_EQ(Zel_Pstate_Block_File_Read(fd, in), 1);
    int v = 0;
    EXPECT_EQ(Zel_Pstate_Block_Int_Read(in, &v), 1);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), a);
    // Skipping passes over the length and the data of A's block, which puts the file at the next
    // tag.
    EXPECT_EQ(Zel_Pstate_Block_File_Read_Skip(fd), 1);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), nullptr);
    EXPECT_EQ(Zel_Pstate_Block_File_Read(fd, in), -1);  // stored length 0
    Zel_File_Close(fd);
    Zel_Pstate_ID_Directory_Destroy(dir);
    Zel_Pstate_Block_Destroy(blk);
    Zel_Pstate_Block_Destroy(in);
}

TEST_F(Pstate, TypesNotRegisteredHereAreReportedAndTheirTagsGiveNoType) {
    // Written by a program with types A and B; this one registered only B.
    WriteFile(path_, std::string("\0\0\0\2\0\0\0\0\0\0\0\1A\0\0\0\1\0\0\0\1B\0\0\0\0\0\0\0\1\0\0\0\2", 34));
    // B gets id 0 in this process but has id 1 in the file, so the directory has to match types by
    // name.
    Zel_Pstate_Type *b = Zel_Pstate_Handlers_Register("B", nullptr, nullptr, nullptr, nullptr, 0);
    Zel_Pstate_ID_Notreg_Error_Mode_Set(1);
    const int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ);
    ::testing::internal::CaptureStderr();
    Zel_Pstate_ID_Directory *dir = Zel_File_Pstate_ID_Directory_Read(fd);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(dir, nullptr);
    EXPECT_NE(err.find("State of type (A) in this file is being ignored"), std::string::npos);
    // The unknown type keeps its entry, with a null type. Dropping it would shift B away from
    // position 1, where its tag points.
    EXPECT_EQ(dir->entries[0].type, nullptr);
    EXPECT_EQ(dir->entries[1].type, b);
    // Null comes back for tag 0, whose type is not registered, and for tag 2, which lies outside
    // the directory; the result alone doesn't tell the two apart.
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), nullptr);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), b);
    EXPECT_EQ(Zel_File_Pstate_ID_Tag_Read(fd, dir), nullptr);
    Zel_File_Close(fd);
    Zel_Pstate_ID_Directory_Destroy(dir);
}

TEST_F(Pstate, MalformedFilesAreRefused) {
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"huge count", std::string("\x7F\xFF\xFF\xFF", 4)},
        {"name longer than the file", std::string("\0\0\0\1\0\0\0\0\x7F\0\0\0", 12)},
        {"truncated", std::string("\0\0\0\1\0\0", 6)},
    };
    // The count claims 2147483647 entries in a file of 4 bytes, the name claims 2130706432
    // characters with none following, and the last case stops after 2 of the 4 id bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path_, c.bytes);
        const int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Zel_File_Pstate_ID_Directory_Read(fd), nullptr);
        ::testing::internal::GetCapturedStderr();
        Zel_File_Close(fd);
    }
    WriteFile(path_, std::string("\x7F\0\0\0abc", 7));  // a block claiming 2 GB
    const int fd = Zel_File_Open(path_.c_str(), ZELC_FILE_READ);
    Zel_Pstate_Block *b = Zel_Pstate_Block_Create();
    EXPECT_EQ(Zel_Pstate_Block_File_Read(fd, b), -1);
    EXPECT_EQ(b->capacity, 0);  // nothing was allocated for it
    // Back to the start, so that skipping meets the same oversized length; it fails as well
    // instead of moving past the end.
    Zel_File_Seek(fd, 0);
    EXPECT_EQ(Zel_Pstate_Block_File_Read_Skip(fd), -1);
    Zel_File_Close(fd);
    Zel_Pstate_Block_Destroy(b);
}

}  // namespace
