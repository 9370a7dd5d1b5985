// The portable encoding against fixed byte strings, and its readers against
// truncated and malformed streams.

#include <cmath>
#include <limits>

#include "file_test_util.h"

namespace {

// Pins the portable encoding down byte by byte and then turns it round to test the readers. Bytes
// runs a writer on a fresh file and hands back what reached it; Reader stores given bytes, often
// those same ones or a deliberately broken stream, and opens them for reading. Comparing with
// literal bytes matters because a round trip alone would not notice a writer and reader that were
// wrong in the same way. The Ptbl tests run with and without ZELC_FILE_MEMORY, and the last test
// covers conversion in place and in a memory buffer.
class Ptbl : public FileTest, public ::testing::WithParamInterface<int> {
protected:
    // Writes with fn into a fresh file and returns its bytes.
    template <typename F>
    std::string Bytes(F fn) {
        const std::string p = Path("w.bin");
        const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ_WRITE_TRUNC | GetParam());
        // A fatal assertion is possible only in a function returning void, so a failed open is
        // recorded here and the writer still runs.
        EXPECT_GE(fd, 0);
        fn(fd);
        if (GetParam()) Zel_File_Write_Sync(fd, 0, 1 << 30);
        Zel_File_Close(fd);
        return ReadFile(p);
    }
    // Opens a file holding bytes for reading.
    int Reader(const std::string &bytes) {
        // Uses another file than Bytes, so preparing a stream to read does not disturb the one
        // just written.
        const std::string p = Path("r.bin");
        WriteFile(p, bytes);
        return Zel_File_Open(p.c_str(), ZELC_FILE_READ | GetParam());
    }
};

// Appends byte by byte, so zero bytes are kept where a C string literal would end at the first
// one.
std::string B(std::initializer_list<int> v) {
    std::string s;
    for (int c : v) s += static_cast<char>(c);
    return s;
}

TEST_P(Ptbl, ScalarsAndStringsHaveFixedBytes) {
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_Int(fd, 1); }), B({0, 0, 0, 1}));
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_Int(fd, -2); }), B({0xff, 0xff, 0xff, 0xfe}));
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_Double(fd, 1.0); }), B({0x3f, 0xf0, 0, 0, 0, 0, 0, 0}));
    // -2.5 is -1.25 times 2: the sign bit and the exponent 0x400 give c0 0, and the fraction .25
    // gives the 4 that follows.
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_Double(fd, -2.5); }), B({0xc0, 0x04, 0, 0, 0, 0, 0, 0}));
    // Only the low eight bits are written, so 0x1ab becomes ab.
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_Byte(fd, 0x1ab); }), B({0xab}));
    // A null string is stored as length -1 with no text, which keeps it apart from the empty
    // string's length 0 in the file.
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_String(fd, nullptr); }), B({0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_String(fd, ""); }), B({0, 0, 0, 0}));
    EXPECT_EQ(Bytes([](int fd) { Zel_File_Ptbl_Write_String(fd, "abc"); }), B({0, 0, 0, 3, 'a', 'b', 'c'}));
    const int32_t ints[] = {1, 0x01020304, -1};
    // An array is its element count followed by the elements, each in the same form as a single
    // int.
    EXPECT_EQ(Bytes([&](int fd) { Zel_File_Ptbl_Write_Int_Array(fd, ints, 3); }),
              B({0, 0, 0, 3, 0, 0, 0, 1, 1, 2, 3, 4, 0xff, 0xff, 0xff, 0xff}));
    const double dbl[] = {1.0};
    EXPECT_EQ(Bytes([&](int fd) { Zel_File_Ptbl_Write_Double_Array(fd, dbl, 1); }),
              B({0, 0, 0, 1, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}));
    // Four bytes of length and three of text; no terminator is stored. A null string needs just
    // the length.
    EXPECT_EQ(Zel_File_Ptbl_String_Size("abc"), 7);
    EXPECT_EQ(Zel_File_Ptbl_String_Size(nullptr), 4);
}

TEST_P(Ptbl, ReadsBackWithSpecialValues) {
    const std::string bytes = Bytes([](int fd) {
        Zel_File_Ptbl_Write_Int(fd, -123456);
        Zel_File_Ptbl_Write_Double(fd, std::numeric_limits<double>::quiet_NaN());
        Zel_File_Ptbl_Write_Double(fd, std::numeric_limits<double>::infinity());
        Zel_File_Ptbl_Write_Double(fd, -std::numeric_limits<double>::infinity());
        Zel_File_Ptbl_Write_Double(fd, 1e308);
        Zel_File_Ptbl_Write_String(fd, nullptr);
        Zel_File_Ptbl_Write_String(fd, "");
        Zel_File_Ptbl_Write_String(fd, "xyz");
        Zel_File_Ptbl_Write_Int_Array(fd, nullptr, 0);
    });
    const int fd = Reader(bytes);
    int32_t i;
    double d[4];
    ASSERT_EQ(Zel_File_Ptbl_Read_Int(fd, &i), 1);
    EXPECT_EQ(i, -123456);
    for (double &x : d) ASSERT_EQ(Zel_File_Ptbl_Read_Double(fd, &x), 1);
    // NaN and the infinities come back as ordinary large numbers, so a caller must test for these
    // values to recognise them. 1e308 is larger than all of them and still passes through
    // unchanged.
    EXPECT_EQ(d[0], 2e100);
    EXPECT_EQ(d[1], 1e100);
    EXPECT_EQ(d[2], -2e100);
    EXPECT_EQ(d[3], 1e308);
    // Starting from a non-null pointer shows that the reader itself stores the null.
    char *s = reinterpret_cast<char *>(1);
    EXPECT_EQ(Zel_File_Ptbl_Alloc_Read_String(fd, &s), 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zel_File_Ptbl_Alloc_Read_String(fd, &s), 1);
    // The empty string also reads back as null, so the difference kept in the file is lost here
    // and callers must accept null for both.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zel_File_Ptbl_Alloc_Read_String(fd, &s), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "xyz");
    Zel_Unimem_Free(s);
    int n = 9;
    int32_t *a = reinterpret_cast<int32_t *>(1);
    EXPECT_EQ(Zel_File_Ptbl_Read_Int_Array(fd, &n, &a), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(a, nullptr);
    Zel_File_Close(fd);
}

TEST_P(Ptbl, ArraysRoundTripAndLeaveTheCallerAlone) {
    std::vector<int32_t> ints(20000);
    // The values run from -5 to 158372076, so they fit in 32 bits while covering a negative number
    // and many different byte patterns.
    for (size_t k = 0; k < ints.size(); ++k) ints[k] = static_cast<int32_t>(k * 7919 - 5);
    const std::vector<int32_t> before = ints;
    const std::string bytes =
        Bytes([&](int fd) { EXPECT_EQ(Zel_File_Ptbl_Write_Int_Array(fd, ints.data(), 20000), 1); });
    // A writer that swapped bytes in place without undoing it would fail here, since the array
    // must still be in host order.
    EXPECT_EQ(ints, before);
    EXPECT_EQ(bytes.size(), 4u + 80000u);
    // A failed write leaves the caller's array in host order too.
    const int bad = Zel_File_Open(Path("ro.bin").c_str(), ZELC_FILE_WRITE);
    Zel_File_Close(bad);
    const int ro = Zel_File_Open(Path("ro.bin").c_str(), ZELC_FILE_READ);
    EXPECT_EQ(Zel_File_Ptbl_Write_Int_Array(ro, ints.data(), 20000), -1);
    EXPECT_EQ(ints, before);
    Zel_File_Close(ro);
    const int fd = Reader(bytes);
    int n = 0;
    int32_t *a = nullptr;
    ASSERT_EQ(Zel_File_Ptbl_Read_Int_Array(fd, &n, &a), 1);
    ASSERT_EQ(n, 20000);
    EXPECT_TRUE(std::equal(ints.begin(), ints.end(), a));
    Zel_Unimem_Free(a);
    Zel_File_Close(fd);
}

TEST_P(Ptbl, MalformedStreamsFailWithoutAllocating) {
    // The counts are chosen to claim far more than the stream holds: 10 00 00 00 announces
    // 268435456 ints with four bytes left, and 7f ff ff ff a string of 2147483647 bytes with one
    // left. A count of ff ff ff f0 is -16.
    struct Case {
        const char *name;
        std::string bytes;
        int which;  // 0 int, 1 double, 2 int array, 3 double array, 4 string, 5 alloc string, 6 string into 4 bytes
    } cases[] = {
        {"int of 3 bytes", B({0, 0, 1}), 0},
        {"double of 7 bytes", B({0x3f, 0xf0, 0, 0, 0, 0, 0}), 1},
        {"negative count", B({0xff, 0xff, 0xff, 0xf0}), 2},
        {"count past the end", B({0x10, 0, 0, 0, 0, 0, 0, 1}), 2},
        {"double count past the end", B({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}), 3},
        {"string past the end", B({0x7f, 0xff, 0xff, 0xff, 'a'}), 4},
        {"alloc string past the end", B({0x7f, 0xff, 0xff, 0xff, 'a'}), 5},
        {"string longer than the buffer", B({0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e'}), 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = Reader(c.bytes);
        ASSERT_GE(fd, 0);
        int32_t i;
        double d;
        // The outputs start with values no failed read may leave behind, so the checks for 0 and
        // null prove that the reader reset them.
        int n = 7;
        int32_t *ia = reinterpret_cast<int32_t *>(1);
        double *da = reinterpret_cast<double *>(1);
        char buf[8] = "zzzzzzz";
        char *s = reinterpret_cast<char *>(1);
        int r = 0;
        switch (c.which) {
            case 0: r = Zel_File_Ptbl_Read_Int(fd, &i); break;
            case 1: r = Zel_File_Ptbl_Read_Double(fd, &d); break;
            case 2:
                r = Zel_File_Ptbl_Read_Int_Array(fd, &n, &ia);
                EXPECT_EQ(n, 0);
                EXPECT_EQ(ia, nullptr);
                break;
            case 3:
                r = Zel_File_Ptbl_Read_Double_Array(fd, &n, &da);
                EXPECT_EQ(n, 0);
                EXPECT_EQ(da, nullptr);
                break;
            // This reader is given no buffer size, so the length must be checked against the
            // remaining bytes before anything is copied into the 8-byte buffer.
            case 4: r = Zel_File_Ptbl_Read_String(fd, buf); break;
            case 5:
                r = Zel_File_Ptbl_Alloc_Read_String(fd, &s);
                EXPECT_EQ(s, nullptr);
                break;
            case 6:
                r = Zel_File_Ptbl_Read_String_Lim(fd, buf, 4);
                // Four bytes of length and five of text make 9: the refused string is skipped
                // whole, so a following value could still be read.
                EXPECT_EQ(Zel_File_Position(fd), 9);  // the stream stays in step
                break;
        }
        EXPECT_EQ(r, -1);
        Zel_File_Close(fd);
    }
}

TEST_P(Ptbl, RecordListsRoundTripAndShortRecordsAreSafe) {
    struct Rec {
        int32_t a;
        char tag[4];
    };
    Zel_Ll *list = Zel_Ll_Create();
    Rec r1{7, "ab"}, r2{-1, "cd"};
    Zel_Ll_Append_Tail(list, &r1);
    Zel_Ll_Append_Tail(list, &r2);
    const std::string bytes = Bytes([&](int fd) { EXPECT_EQ(Zel_Ptbl_Ll_Write(fd, list, sizeof(Rec)), 1); });
    // The header holds the record count and the size of one record, here 2 and 8, and both are in
    // portable order.
    EXPECT_EQ(bytes.substr(0, 8), B({0, 0, 0, 2, 0, 0, 0, 8}));
    EXPECT_EQ(list->count, 2);
    int fd = Reader(bytes);
    Zel_Ll got{};
    ASSERT_EQ(Zel_Ptbl_Ll_Read(fd, &got, sizeof(Rec)), 1);
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(static_cast<Rec *>(got.tail->element)->a, -1);
    EXPECT_STREQ(static_cast<Rec *>(got.head->element)->tag, "ab");
    Zel_File_Close(fd);
    // Stored records of 2 bytes read into blocks of the caller's 8.
    fd = Reader(B({0, 0, 0, 1, 0, 0, 0, 2, 'x', 'y'}));
    Zel_Ll shorter{};
    ASSERT_EQ(Zel_Ptbl_Ll_Read(fd, &shorter, sizeof(Rec)), 1);
    ASSERT_EQ(shorter.count, 1);
    // The two stored bytes are followed by six zeros, so the rest of the caller's record is
    // defined. The explicit length keeps the zeros in the expected string.
    EXPECT_EQ(std::string(static_cast<char *>(shorter.head->element), 8), std::string("xy\0\0\0\0\0\0", 8));
    Zel_File_Close(fd);
    // Size 0 with a count, or a count past the end: -1 and nothing appended.
    for (const std::string &bad : {B({0, 0, 0, 3, 0, 0, 0, 0}), B({0, 0x10, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4})}) {
        fd = Reader(bad);
        Zel_Ll none{};
        // The first stream claims three records of no size. The second claims 1048576 records of 4
        // bytes with room for one, and even that one must not be appended.
        EXPECT_EQ(Zel_Ptbl_Ll_Read(fd, &none, 4), -1);
        EXPECT_EQ(none.count, 0);
        Zel_File_Close(fd);
    }
    // The elements r1 and r2 are local variables, so the list must not free them.
    Zel_Ll_Destroy(list, 0);
}

TEST_P(Ptbl, TextlistsRoundTripSkipAndCut) {
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Append(tl, "ab", "", ZELD_TL_END);
    // Four bytes for the count, 4 + 2 for "ab" and 4 + 0 for the empty line make 14.
    EXPECT_EQ(Zel_File_Ptbl_Write_Textlist_Len(tl), 14);
    const std::string longline(300, 'L');
    const std::string bytes = Bytes([&](int fd) {
        EXPECT_EQ(Zel_File_Ptbl_Write_Textlist(fd, tl), 1);
        // Builds a second list by hand: a count of 1 and one line of 300 characters, followed by a
        // separate 42 that shows where the reader stopped.
        Zel_File_Ptbl_Write_Int(fd, 1);
        Zel_File_Ptbl_Write_String(fd, longline.c_str());
        Zel_File_Ptbl_Write_Int(fd, 42);
    });
    EXPECT_EQ(bytes.substr(0, 14), B({0, 0, 0, 2, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0}));
    int fd = Reader(bytes);
    EXPECT_EQ(Zel_File_Ptbl_Skip_Textlist(fd), 1);
    Zel_Ll *back = Zel_Textlist_Create();
    EXPECT_EQ(Zel_File_Ptbl_Read_Textlist(fd, back), 1);
    ASSERT_EQ(back->count, 1);
    // A line longer than 255 characters is cut to 255 and the read still succeeds.
    EXPECT_EQ(std::string(static_cast<char *>(back->head->element)), longline.substr(0, 255));
    int32_t tail = 0;
    EXPECT_EQ(Zel_File_Ptbl_Read_Int(fd, &tail), 1);  // still in step after the cut line
    EXPECT_EQ(tail, 42);
    Zel_File_Close(fd);
    // Nine lines are announced and one is present, so skipping must fail as reading would.
    fd = Reader(B({0, 0, 0, 9, 0, 0, 0, 1, 'a'}));
    EXPECT_EQ(Zel_File_Ptbl_Skip_Textlist(fd), -1);
    Zel_File_Close(fd);
}

TEST_P(Ptbl, HostOrderTextlistsRoundTrip) {
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Append(tl, "one", "two", "", ZELD_TL_END);
    const std::string bytes = Bytes([&](int fd) { EXPECT_EQ(Zel_File_Write_Textlist(fd, tl), 3); });
    // The expected prefix is built from native ints, so the comparison does not depend on the byte
    // order of the host.
    int32_t three = 3, len3 = 3;
    EXPECT_EQ(bytes.substr(0, 11), std::string(reinterpret_cast<char *>(&three), 4) +
                                       std::string(reinterpret_cast<char *>(&len3), 4) + "one");
    int fd = Reader(bytes);
    Zel_Ll back{};
    EXPECT_EQ(Zel_File_Read_Textlist(fd, &back), 3);
    ASSERT_EQ(back.count, 3);
    EXPECT_STREQ(static_cast<char *>(back.head->next->element), "two");
    Zel_File_Close(fd);
    // Only the lines are released, since the list head is a local variable; the created list below
    // is destroyed as a whole.
    Zel_Textlist_Lines_Dealloc(&back);
    // A count beyond what remains is refused before anything is read.
    fd = Reader(B({0xff, 0xff, 0, 0, 1, 0, 0, 0, 'x'}));
    Zel_Ll none{};
    EXPECT_EQ(Zel_File_Read_Textlist(fd, &none), -1);
    EXPECT_EQ(none.count, 0);
    Zel_File_Close(fd);
    Zel_Ll_Destroy(tl, 1);
}

INSTANTIATE_TEST_SUITE_P(OsAndMemory, Ptbl, ::testing::Values(0, ZELC_FILE_MEMORY),
                         [](const auto &info) { return info.param ? std::string("Memory") : std::string("Os"); });

TEST(PtblMemory, PortableOrderIsBigEndianAndMemoryCodecRefusesOverrunsWithoutMoving) {
    EXPECT_EQ(Zel_Ptbl_Native(), 0);
    int32_t v = 0x01020304;
    Zel_Ptbl_From_Int(&v);
    // The conversion rewrites the variable in place, so its memory is compared and not its value.
    EXPECT_EQ(memcmp(&v, "\x01\x02\x03\x04", 4), 0);
    Zel_Ptbl_To_Int(&v);
    EXPECT_EQ(v, 0x01020304);
    int16_t s = 0x0102;
    Zel_Ptbl_From_Short(&s);
    EXPECT_EQ(memcmp(&s, "\x01\x02", 2), 0);
    double d = 1.0;
    Zel_Ptbl_From_Double(&d);
    EXPECT_EQ(memcmp(&d, "\x3f\xf0\0\0\0\0\0\0", 8), 0);
    unsigned char buf[16];
    int pos = 0;
    EXPECT_EQ(Zel_Ptbl_Mem_Write_Int(buf, 16, &pos, -2), 1);
    EXPECT_EQ(Zel_Ptbl_Mem_Write_String(buf, 16, &pos, "hi"), 1);
    EXPECT_EQ(Zel_Ptbl_Mem_Write_String(buf, 16, &pos, "too long!"), -1);
    // The int took 4 bytes and "hi" 4 + 2, which leaves 6. The refused string needed 13, and the
    // position must stay at 10 so that a shorter item could still follow.
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(memcmp(buf, "\xff\xff\xff\xfe\0\0\0\x02hi", 10), 0);
    pos = 0;
    int32_t i;
    // Room for "hi" and its terminator, with nothing to spare.
    char out[3];
    EXPECT_EQ(Zel_Ptbl_Mem_Read_Int(buf, 10, &pos, &i), 1);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(Zel_Ptbl_Mem_Read_String(buf, 10, &pos, out, 3), 1);
    EXPECT_STREQ(out, "hi");
    EXPECT_EQ(Zel_Ptbl_Mem_Read_Int(buf, 10, &pos, &i), -1);
    pos = 4;
    EXPECT_EQ(Zel_Ptbl_Mem_Read_String(buf, 9, &pos, out, 3), -1);  // truncated
    // The length at offset 4 lies within the 9 bytes, but the text needs a tenth. The position
    // returns to the start of the string instead of staying behind its length.
    EXPECT_EQ(pos, 4);
}

}  // namespace
