// The typed-file header: its text form against fixed byte strings, round
// trips of every field with edge values, finding a header past offset 0,
// the edit and permanent locks, the comment section, the positions, and
// the include-file generator.
#include <fstream>

#include "file/zel_file_int.h"
#include <functional>

#include "tfile_test_util.h"

using namespace tft;

namespace {

// Builds the record whose text form is kFixedText. The memset comes first so that the fields not
// named here (modification time, revision, both locks and their times, the three section sizes)
// are 0 and print as a single "0". The tests change single fields of a fresh copy and compare
// against this known base.
Zel_Tfile_Hdr Fixed() {
    Zel_Tfile_Hdr h;
    memset(&h, 0, sizeof h);
    strcpy(h.magic, "TAV_9_Tfile_Hdr_");
    // A version packs two numbers and a letter into one integer: 0x6004C is 6, 0 and 0x4C ('L'),
    // which prints as "60L". In the same way 0x20041 prints as "20A".
    h.app_version = 0x6004C;
    h.type_version = 0x20041;
    h.type_index = 0;
    strcpy(h.program, "my prog");
    h.creation_time = 0x5F5E100;
    strcpy(h.modifier_host, "none");
    strcpy(h.modifier_user, "none");
    strcpy(h.edit_lock_host, "none");
    strcpy(h.edit_lock_user, "none");
    strcpy(h.perm_lock_owner, "none");
    // Negative numbers appear in the text as their 32-bit pattern, so -1 becomes FFFFFFFF. The
    // byte count below is plain hexadecimal too: 0x200 prints as 200.
    h.checksum = -1;
    h.byte_count = 0x200;
    h.suite_id = 0x7FFFFFFF;
    return h;
}

// The 23 tokens stand in the order the format demands, which is not the order of the assignments
// above: the program name comes before the type index. The text is 107 characters long, so a
// header on the disk carries 405 blanks after it.
const char kFixedText[] =
    "TAV_9_Tfile_Hdr_ 60L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none FFFFFFFF 200 0 0 0 7FFFFFFF";

// Fixture for the header tests. Some tests go through the typed-file calls by type and name;
// others use OpenRaw to put exact bytes under a plain descriptor and then hand that descriptor to
// the header functions.
class TfileHdr : public TfileTest {
protected:
    void SetUp() override {
        TfileTest::SetUp();
        Build();
    }
    // Opens a raw file through the file table (read and write).
    int OpenRaw(const std::string &path, const std::string &data) {
        // The file is written in full before it is opened, so the descriptor starts on known
        // bytes. No typed-file open is involved, which lets a test present headers that such an
        // open would refuse. The caller closes the descriptor with Zel_File_Close.
        WriteFile(path, data);
        return Zel_File_Open(path.c_str(), ZELC_FILE_READ_WRITE);
    }
    // Brings a header text to its size on the disk. The text must not exceed 512 characters,
    // because the count of blanks is unsigned and would wrap to a huge number for a longer one.
    static std::string Padded(const std::string &text) { return text + std::string(512 - text.size(), ' '); }
};

TEST_F(TfileHdr, WrittenTextMatchesFixedBytes) {
    Zel_Tfile_Hdr h = Fixed();
    // Room for the 512 characters a header may take plus the terminator. The conversion is given
    // no buffer size, so the caller has to provide enough.
    char buf[600];
    const int n = zel_tfile_hdr_to_string(&h, buf);
    EXPECT_EQ(std::string(buf), kFixedText);
    EXPECT_EQ(n, static_cast<int>(strlen(kFixedText)));
    EXPECT_STREQ(h.program, "my@prog") << "spaces become @ in the record itself";

    // Hdr_Write: the same text padded with blanks to exactly 512 bytes, no terminator.
    const int fd = OpenRaw(Path("w.bin"), "");
    ASSERT_GE(fd, 0);
    // The conversion above has already put an @ into h.program. A new copy gives Hdr_Write a
    // record that still holds a real blank, so the write is tested from the same start as the
    // conversion.
    h = Fixed();
    ASSERT_EQ(Zel_Tfile_Hdr_Write(fd, &h), 1);
    Zel_File_Close(fd);
    EXPECT_EQ(ReadFile(Path("w.bin")), Padded(kFixedText));
}

TEST_F(TfileHdr, ReaderSplitsOnAnyWhitespaceAndReadsAtSignsAsBlanks) {
    // Any run of whitespace separates tokens; @ reads back as a blank.
    const std::string text =
        "TAV_9_Tfile_Hdr_ 60L 20A a@b@c  1A 5F5E100 0 3 host@x usr 1 ABCDEF h2 u2 1 2 own@er FFFFFFFE 7FFFFFFF 10 20 "
        "30 "
        "FFFFFFFF";
    // The text is padded to 512 bytes and followed by other data, so that pos shows where the
    // header ends: it must be 512, the first byte of "contents", and not the end of the last
    // token.
    const int fd = OpenRaw(Path("r.bin"), Padded(text) + "contents");
    ASSERT_GE(fd, 0);
    Zel_Tfile_Hdr h;
    int pos = 0;
    ASSERT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 1024), 1);
    EXPECT_EQ(pos, 512);
    EXPECT_STREQ(h.magic, "TAV_9_Tfile_Hdr_");
    EXPECT_EQ(h.app_version, 0x6004C);
    EXPECT_EQ(h.type_version, 0x20041);
    EXPECT_STREQ(h.program, "a b c");
    // The token 1A is hexadecimal, 26 in decimal. The two blanks before it count as one separator;
    // if they gave an empty token, this field and those after it would be off by one.
    EXPECT_EQ(h.type_index, 0x1A);
    EXPECT_EQ(h.creation_time, 0x5F5E100);
    EXPECT_EQ(h.modification_time, 0);
    EXPECT_EQ(h.revision, 3);
    EXPECT_STREQ(h.modifier_host, "host x");
    EXPECT_STREQ(h.modifier_user, "usr");
    EXPECT_EQ(h.edit_lock, 1);
    EXPECT_EQ(h.edit_lock_time, 0xABCDEF);
    EXPECT_STREQ(h.edit_lock_host, "h2");
    EXPECT_STREQ(h.edit_lock_user, "u2");
    EXPECT_EQ(h.perm_lock, 1);
    EXPECT_EQ(h.perm_lock_time, 2);
    EXPECT_STREQ(h.perm_lock_owner, "own er");
    // Eight digits with the top bit set read back as a negative number: FFFFFFFE is -2 here and
    // FFFFFFFF is -1 for the suite id, while 7FFFFFFF stays the largest positive value.
    EXPECT_EQ(h.checksum, -2);
    EXPECT_EQ(h.byte_count, 0x7FFFFFFF);
    EXPECT_EQ(h.comments_size, 0x10);
    EXPECT_EQ(h.second_size, 0x20);
    EXPECT_EQ(h.third_size, 0x30);
    EXPECT_EQ(h.suite_id, -1);
    Zel_File_Close(fd);
}

TEST_F(TfileHdr, EveryFieldRoundTripsWithEdgeValues) {
    // One round trip: set changes a few fields of a Fixed() record before it is turned into text,
    // and check looks at the record parsed from that text. The lambdas capture nothing, which is
    // what allows plain function pointers here.
    struct Case {
        const char *what;
        void (*set)(Zel_Tfile_Hdr &);
        void (*check)(const Zel_Tfile_Hdr &);
    };
    const Case cases[] = {
        {"negative and extreme numbers",
         [](Zel_Tfile_Hdr &h) {
             // The smallest integer prints as 80000000 and -7 as FFFFFFF9, so a negative number
             // takes the full eight digits. No sign is written, and the reader has to bring the
             // sign back from the bit pattern.
             h.creation_time = INT32_MIN;
             h.modification_time = -1;
             h.revision = INT32_MAX;
             h.checksum = INT32_MIN;
             h.byte_count = 0;
             h.suite_id = -12345;
             h.edit_lock_time = 1;
             h.perm_lock_time = -7;
         },
         [](const Zel_Tfile_Hdr &h) {
             EXPECT_EQ(h.creation_time, INT32_MIN);
             EXPECT_EQ(h.modification_time, -1);
             EXPECT_EQ(h.revision, INT32_MAX);
             EXPECT_EQ(h.checksum, INT32_MIN);
             EXPECT_EQ(h.byte_count, 0);
             EXPECT_EQ(h.suite_id, -12345);
             EXPECT_EQ(h.edit_lock_time, 1);
             EXPECT_EQ(h.perm_lock_time, -7);
         }},
        {"largest versions",
         [](Zel_Tfile_Hdr &h) {
             // The letters are the ends of the printable range without the blank: '~' is 0x7E and
             // '!' is 0x21. A blank as the letter would be taken as a separator and could not be
             // stored.
             h.app_version = ZELC_TFILE_VERSION(9, 9, '~');
             h.type_version = ZELC_TFILE_VERSION(0, 0, '!');
         },
         [](const Zel_Tfile_Hdr &h) {
             EXPECT_EQ(h.app_version, ZELC_TFILE_VERSION(9, 9, '~'));
             EXPECT_EQ(h.type_version, ZELC_TFILE_VERSION(0, 0, '!'));
         }},
        {"longest names",
         [](Zel_Tfile_Hdr &h) {
             // Fills the strings up to the last byte before the terminator: 63 of 64, 23 of 24 and
             // 47 of 48. These names add 255 characters to the 107 of the fixed text, 362 in all,
             // which leaves the header within its 512 bytes.
             memset(h.program, 'p', 63);
             h.program[63] = 0;
             memset(h.modifier_host, 'h', 63);
             h.modifier_host[63] = 0;
             memset(h.modifier_user, 'u', 23);
             h.modifier_user[23] = 0;
             memset(h.edit_lock_host, 'H', 63);
             h.edit_lock_host[63] = 0;
             memset(h.edit_lock_user, 'U', 23);
             h.edit_lock_user[23] = 0;
             memset(h.perm_lock_owner, 'o', 47);
             h.perm_lock_owner[47] = 0;
         },
         [](const Zel_Tfile_Hdr &h) {
             EXPECT_EQ(std::string(h.program), std::string(63, 'p'));
             EXPECT_EQ(std::string(h.modifier_host), std::string(63, 'h'));
             EXPECT_EQ(std::string(h.modifier_user), std::string(23, 'u'));
             EXPECT_EQ(std::string(h.edit_lock_host), std::string(63, 'H'));
             EXPECT_EQ(std::string(h.edit_lock_user), std::string(23, 'U'));
             EXPECT_EQ(std::string(h.perm_lock_owner), std::string(47, 'o'));
         }},
        {"blanks, tabs and @ in strings",
         [](Zel_Tfile_Hdr &h) {
             // Blanks at the ends survive because they are written as @ and so belong to the
             // token: "@lead@and@trail@". The mapping is not reversible for the next two strings,
             // since a tab and a real @ both come back as a blank.
             strcpy(h.program, " lead and trail ");
             strcpy(h.modifier_user, "tab\there");
             strcpy(h.perm_lock_owner, "at@sign");
         },
         [](const Zel_Tfile_Hdr &h) {
             EXPECT_STREQ(h.program, " lead and trail ");
             EXPECT_STREQ(h.modifier_user, "tab here") << "every blank is stored as @";
             EXPECT_STREQ(h.perm_lock_owner, "at sign") << "@ reads back as a blank";
         }},
        {"empty strings",
         [](Zel_Tfile_Hdr &h) {
             // Written as nothing, an empty program name would leave two separators side by side,
             // which the reader takes as one. It would then find 22 tokens with the type index in
             // the place of the name, so "none" is written instead.
             h.program[0] = 0;
             h.edit_lock_host[0] = 0;
         },
         [](const Zel_Tfile_Hdr &h) {
             EXPECT_STREQ(h.program, "none") << "an empty field would shift the later ones";
             EXPECT_STREQ(h.edit_lock_host, "none");
             EXPECT_EQ(h.suite_id, 0x7FFFFFFF) << "later fields stay in place";
         }},
    };
    // Each case starts from its own Fixed() record, because the conversion to text may alter the
    // strings of the record it is given.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Tfile_Hdr h = Fixed();
        c.set(h);
        char text[600];
        zel_tfile_hdr_to_string(&h, text);
        // The limit is the size of a header on the disk. A longer text could not be padded into
        // its 512 bytes and would run into the section that follows.
        EXPECT_LE(strlen(text), 512u);
        // Left uninitialised on purpose of the check: what c.check finds in it has to come from
        // the parser, not from a value set beforehand.
        Zel_Tfile_Hdr back;
        ASSERT_EQ(zel_tfile_hdr_string_to_hdr(text, &back), 1) << text;
        c.check(back);
    }
}

TEST_F(TfileHdr, MalformedTextCountsAsMissing) {
    const std::string good = kFixedText;
    // In order: one token too few, a version that lacks its second digit, a number of nine
    // significant digits that does not fit 32 bits, a token that is not hexadecimal, and a magic
    // with an extra character. The last one shows that the magic is compared as a whole token, not
    // as a prefix.
    const char *const bad[] = {
        "TAV_9_Tfile_Hdr_ 60L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none FFFFFFFF 200 0 0 0",  // 22
        "TAV_9_Tfile_Hdr_ 6L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none FFFFFFFF 200 0 0 0 1",
        "TAV_9_Tfile_Hdr_ 60L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none FFFFFFFFF 200 0 0 0 1",
        "TAV_9_Tfile_Hdr_ 60L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none XYZ 200 0 0 0 1",
        "TAV_9_Tfile_Hdr_X 60L 20A my@prog 0 5F5E100 0 0 none none 0 0 none none 0 0 none 1 200 0 0 0 1",
    };
    Zel_Tfile_Hdr h;
    // The good text is parsed first, so that the refusals below come from the defect in each line
    // and not from the layout they share.
    ASSERT_EQ(zel_tfile_hdr_string_to_hdr(good.c_str(), &h), 1);
    for (const char *b : bad) EXPECT_EQ(zel_tfile_hdr_string_to_hdr(b, &h), -1) << b;
    // A user name longer than its 24-byte field is refused, not copied past it.
    std::string longuser = good;
    // The first "none none" is the modifier's host and user. Its 9 characters are replaced by a
    // host and a user of 24 characters, which needs 25 bytes with the terminator and so misses the
    // field by one.
    longuser.replace(longuser.find("none none"), 9, "none " + std::string(24, 'u'));
    EXPECT_EQ(zel_tfile_hdr_string_to_hdr(longuser.c_str(), &h), -1);
}

TEST_F(TfileHdr, ReaderTakesNumbersAsTheTextFormatAllows) {
    // Numbers as a "%X" conversion reads them, and a version without a letter.
    const std::string head = "TAV_9_Tfile_Hdr_ 60L ";
    // The shared end supplies 14 tokens. With 2 from head, 6 from the middle and the suite id at
    // the end this makes the 23 tokens of a header, so a case can vary the type version, the type
    // index and the suite id.
    const std::string tail = " none none 0 0 none none 0 0 none 1 200 0 0 0 ";
    // The length of a number does not matter, its value does: 000000000A has ten digits and reads
    // as 10, while the nine digits FFFFFFFFF are refused in the test above because the value
    // overflows. Version "00" has no letter and reads as 0.
    const struct {
        const char *what;
        std::string text;
        int32_t type_version, type_index, suite_id;
    } cases[] = {
        {"leading zeros", head + "20A my@prog 000000000A 5F5E100 0 0" + tail + "0000000000FF", 0x20041, 10, 255},
        {"0x prefix and lower case", head + "20A my@prog 0xa 5f5e100 0 0" + tail + "0Xff", 0x20041, 10, 255},
        {"signed", head + "20A my@prog +A 5F5E100 0 0" + tail + "-1", 0x20041, 10, -1},
        {"version 0", head + "00 my@prog 0 5F5E100 0 0" + tail + "0", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Tfile_Hdr h;
        ASSERT_EQ(zel_tfile_hdr_string_to_hdr(c.text.c_str(), &h), 1) << c.text;
        EXPECT_EQ(h.type_version, c.type_version);
        EXPECT_EQ(h.type_index, c.type_index);
        EXPECT_EQ(h.suite_id, c.suite_id);
        // In the second case the time is written 5f5e100, so this also shows that lower-case
        // digits give the same value as upper-case ones.
        EXPECT_EQ(h.creation_time, 0x5F5E100);
    }
    // A version 0 header is written as "00" and reads back.
    Zel_Tfile_Hdr h = Fixed(), back;
    // All three parts of the version are 0 here. A letter of 0 would end the text early if it were
    // written as a character, so the version is just its two digits.
    h.type_version = 0;
    char text[600];
    zel_tfile_hdr_to_string(&h, text);
    EXPECT_EQ(std::string(text).substr(0, 24), "TAV_9_Tfile_Hdr_ 60L 00 ");
    ASSERT_EQ(zel_tfile_hdr_string_to_hdr(text, &back), 1);
    EXPECT_EQ(back.type_version, 0);
}

TEST_F(TfileHdr, FoundPastOffsetZeroWithinTheLimit) {
    const std::string hdr = Padded(kFixedText);
    // The magic begins at offset 700. The limit given to Hdr_Get counts the offset at which a
    // magic may begin, not the bytes that may be read: 699 fails and 700 succeeds, although the
    // header itself runs on to 1212.
    const int fd = OpenRaw(Path("o.bin"), std::string(700, 'x') + hdr + "body");
    ASSERT_GE(fd, 0);
    Zel_Tfile_Hdr h;
    // On success pos holds the offset just past the header, wherever the header was found. It is
    // set back to 0 before the next search so that a value left by an earlier one cannot make a
    // check pass.
    int pos = 0;
    EXPECT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 512), -1);
    pos = 0;
    ASSERT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 1024), 1);
    EXPECT_EQ(pos, 700 + 512);
    pos = 0;
    EXPECT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 700), 1) << "a magic that begins at the limit is found";
    pos = 0;
    EXPECT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 699), -1);
    Zel_File_Close(fd);

    // The first six characters of the magic just before it.
    const int fd2 = OpenRaw(Path("p.bin"), "abcTAV_9_" + hdr);
    ASSERT_GE(fd2, 0);
    pos = 0;
    ASSERT_EQ(Zel_Tfile_Hdr_Get(fd2, &h, &pos, 1024), 1);
    EXPECT_EQ(pos, 9 + 512);
    Zel_File_Close(fd2);

    // Without a limit, a header far into a large file.
    const int fd3 = OpenRaw(Path("q.bin"), std::string(200000, 'T') + hdr);
    pos = 0;
    EXPECT_EQ(Zel_Tfile_Hdr_Get(fd3, &h, &pos, -1), 1);
    EXPECT_EQ(pos, 200000 + 512);
    Zel_File_Close(fd3);
}

TEST_F(TfileHdr, UpdateFlagsSetAndClearTheirFieldsAndAnUnknownFlagChangesNothing) {
    Zel_Tfile_Hdr h;
    // A new header is complete but unstamped: versions, type, program and creation time are filled
    // in, while the revision and modification time stay 0 until an update with flag 1.
    Zel_Tfile_Hdr_Create(&h, kMdl);
    EXPECT_STREQ(h.magic, ZelI_Tfile_Magic_Number);
    EXPECT_EQ(h.app_version, 0x6004C);
    EXPECT_EQ(h.type_version, 0x20041);
    EXPECT_EQ(h.type_index, kMdl);
    EXPECT_STREQ(h.program, ZelS_Program_Name);
    EXPECT_GT(h.creation_time, 0);
    EXPECT_EQ(h.modification_time, 0);
    EXPECT_EQ(h.revision, 0);
    for (const char *s : {h.modifier_host, h.modifier_user, h.edit_lock_host, h.edit_lock_user, h.perm_lock_owner})
        EXPECT_STREQ(s, "none");

    // The flags come in pairs around the same fields: 1 stamps a modification, 2 and 3 set and
    // clear the edit lock, 4 and 5 set and clear the permanent lock.
    ASSERT_EQ(Zel_Tfile_Hdr_Update(&h, 1), 1);
    EXPECT_EQ(h.revision, 1);
    EXPECT_GT(h.modification_time, 0);
    // The user field has 24 bytes, so a longer login name is stored as its first 23 characters.
    // The expectation cuts the name the same way and holds for whoever runs the tests.
    EXPECT_STREQ(h.modifier_user, std::string(ZelS_User_Name).substr(0, 23).c_str());
    ASSERT_EQ(Zel_Tfile_Hdr_Update(&h, 2), 1);
    EXPECT_EQ(h.edit_lock, 1);
    ASSERT_EQ(Zel_Tfile_Hdr_Update(&h, 3), 1);
    EXPECT_EQ(h.edit_lock, 0);
    EXPECT_EQ(h.edit_lock_time, 0);
    EXPECT_STREQ(h.edit_lock_user, "none");
    ASSERT_EQ(Zel_Tfile_Hdr_Update(&h, 4), 1);
    EXPECT_EQ(h.perm_lock, 1);
    // Clearing the edit lock wipes its time and user, but clearing the permanent lock resets just
    // the lock itself. The time is kept here to show that flag 5 leaves it alone.
    const int t = h.perm_lock_time;
    ASSERT_EQ(Zel_Tfile_Hdr_Update(&h, 5), 1);
    EXPECT_EQ(h.perm_lock, 0);
    EXPECT_EQ(h.perm_lock_time, t) << "time and owner stay";
    const Zel_Tfile_Hdr before = h;
    EXPECT_EQ(Zel_Tfile_Hdr_Update(&h, 6), -1);
    EXPECT_TRUE(Reported("Unrecognized flag value."));
    EXPECT_EQ(memcmp(&before, &h, sizeof h), 0);
}

TEST_F(TfileHdr, EditLockFollowsTheAttribute) {
    ASSERT_EQ(Save(kMdl, "ring", "abc"), 1);
    const std::string before = ReadFile(A("ring.mdl"));
    int fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_GE(fd, 0);
    // With the attribute at 0 a lock request reports success without setting a lock. A return of 1
    // therefore proves a lock only while the attribute is on.
    ZelE_Use_Edit_Lock = 0;
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), 1);
    EXPECT_EQ(ReadFile(A("ring.mdl")), before) << "with edit_lock_mode off the file is not touched";
    ZelE_Use_Edit_Lock = 1;
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), 1);
    Reports().clear();
    // The lock is a mark in the header and not tied to a descriptor or a user: the same caller on
    // the same descriptor is refused too. A caller must remember for itself whether it took the
    // lock.
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), -1);
    EXPECT_TRUE(Reports().empty()) << "a second lock fails without a message";
    Zel_Tfile_Hdr h;
    int pos = 0;
    ASSERT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 1024), 1);
    EXPECT_EQ(h.edit_lock, 1);
    // The last argument is the force switch. Without it, unlocking a file that has no edit lock
    // fails with a message; with it, the header is written whatever its state.
    EXPECT_EQ(Zel_Tfile_Hdr_Unlock(fd, kMdl, 0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Tfile_Hdr_Unlock(fd, kMdl, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File is already unlocked."), std::string::npos);
    EXPECT_EQ(Zel_Tfile_Hdr_Unlock(fd, kMdl, 1), 1) << "with force it writes";
    Zel_Tfile_Close(fd);
    // The lock is in the file on the disk, not only in the open image.
    fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), 1);
    // A plain close does not release the edit lock. That is why the next open of the same file
    // finds it still set.
    Zel_Tfile_Close(fd);
    fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), -1);
    Zel_Tfile_Close(fd);
    // A lock changes the header but neither its 512 bytes nor the contents, so the stored byte
    // count and checksum still agree with the file.
    EXPECT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1) << "lock changes keep the file verifying";

    // Headerless types do not lock.
    testing::internal::CaptureStderr();
    // A type without a header can be opened, but it has no place where a lock could be recorded,
    // so the request fails even with the attribute on.
    const int t = Zel_Tfile_Open_Rw(kTxt, "plain");
    ASSERT_GE(t, 0);
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(t, kTxt), -1);
    Zel_Tfile_Close(t);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Improper header type; does not support locking."),
              std::string::npos);
}

TEST_F(TfileHdr, PermanentLockOfAnotherUserRefusesLockingAndUnlockingUnlessForced) {
    ASSERT_EQ(Save(kMdl, "ring", "abc"), 1);
    const int fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_GE(fd, 0);
    // The test switches identity by overwriting both the lock name and the user name. They are
    // changed together so that the permanent lock and the edit lock see the same person.
    strcpy(ZelI_Tfile_Lock_Name, "alice");
    strcpy(ZelS_User_Name, "alice");
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm(fd, kMdl), 1);
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm(fd, kMdl), 1) << "set and owned by this lock name";
    // The owner query separates its answers: 1 when the lock belongs to the current lock name, and
    // 0 when someone else holds it, as for bob below.
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm_Owner(fd, kMdl), 1);
    strcpy(ZelI_Tfile_Lock_Name, "bob");
    strcpy(ZelS_User_Name, "bob");
    Reports().clear();
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm(fd, kMdl), -1);
    EXPECT_TRUE(Reported("File locked by another user: | alice"));
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm_Owner(fd, kMdl), 0);
    EXPECT_EQ(Zel_Tfile_Hdr_Unlock_Perm(fd, kMdl, 0), -1);
    EXPECT_TRUE(Reported("File is locked by another user: | alice"));
    // Needed before the next call: with the attribute at 0, Hdr_Lock would return 1 without
    // looking at the permanent lock.
    ZelE_Use_Edit_Lock = 1;
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), -1) << "the permanent lock of another keeps the edit lock off";
    EXPECT_EQ(Zel_Tfile_Hdr_Unlock_Perm(fd, kMdl, 1), 1);
    // Once the permanent lock has been forced off, bob gets the edit lock. This sets up the
    // opposite direction: carol asks for a permanent lock and is refused because of bob's edit
    // lock.
    EXPECT_EQ(Zel_Tfile_Hdr_Lock(fd, kMdl), 1);
    strcpy(ZelS_User_Name, "carol");
    strcpy(ZelI_Tfile_Lock_Name, "carol");
    Reports().clear();
    EXPECT_EQ(Zel_Tfile_Hdr_Lock_Perm(fd, kMdl), -1);
    EXPECT_TRUE(Reported("File locked by another user: | bob")) << "bob holds the edit lock";
    Zel_Tfile_Close(fd);
}

TEST_F(TfileHdr, CommentsAreListedNewestFirstWithDividersAndClearingShortensTheFile) {
    int fd = Zel_Tfile_Open_Write(kMdl, "ring");
    ASSERT_GE(fd, 0);
    // The contents are written before there are any comments. Adding a section later must move
    // them behind it, which the Load after the update-close confirms.
    ASSERT_EQ(Zel_File_Write_Block(fd, "BODY", 4), 1);
    Zel_Ll first;
    Zel_Ll_Init(&first);
    Zel_Textlist_Append(&first, "first comment", ZELD_TL_END);
    ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &first), 1);
    // Add works on the caller's list: the single line becomes five, with date, user, file version
    // and an empty line put before the text. The caller still owns the list afterwards and frees
    // it.
    ASSERT_EQ(first.count, 5);
    char line[512];
    Zel_Textlist_Line_Get(&first, 4, line);
    EXPECT_STREQ(line, "first comment\n") << "no divider on the only entry";
    Zel_Ll second;
    Zel_Ll_Init(&second);
    // An empty list is accepted and gets the stock text. The new entry takes 7 lines, the last two
    // being an empty line and the divider, and the 5 lines of the older entry follow, which makes
    // 12.
    ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &second), 1);
    Zel_Ll got;
    Zel_Tfile_Hdr_Comments_Get(fd, kMdl, &got);
    std::vector<std::string> lines;
    for (Zel_Ll_Cell *c = got.head; c != nullptr; c = c->next) lines.push_back(static_cast<const char *>(c->element));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].substr(0, 7), "Date\t\t\t");
    // ctime gives 24 characters and a line end. With the 9 characters of the label, tabs and colon
    // the line is 33 long.
    EXPECT_EQ(lines[0].size(), strlen("Date\t\t\t:\t") + 24) << "ctime text without its line end";
    EXPECT_EQ(lines[1], std::string("User\t\t\t:\t") + ZelI_Tfile_Lock_Name);
    EXPECT_EQ(lines[2], "File version\t:\t0");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "No comment entered.");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], std::string(59, '_') + "\n");
    EXPECT_EQ(lines[11], "first comment\n");
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    EXPECT_EQ(Load(kMdl, "ring"), "BODY") << "the contents follow the comments";

    // The section on the disk is a portable textlist of its stated size.
    Zel_Tfile_Hdr h;
    int pos = 0;
    fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_EQ(Zel_Tfile_Hdr_Get(fd, &h, &pos, 1024), 1);
    // The encoded size is a 4-byte line count, then for each line a 4-byte length and its
    // characters without a terminator. For 12 lines that is 4 + 48 bytes plus the text, and the
    // header's comments_size must equal it.
    size_t enc = 4;
    for (const std::string &l : lines) enc += 4 + l.size();
    EXPECT_EQ(h.comments_size, static_cast<int>(enc));
    int size = 0;
    ASSERT_EQ(Zel_Tfile_Opt_Size(fd, kMdl, &size), 1);
    EXPECT_EQ(size, h.comments_size);
    ASSERT_EQ(Zel_Tfile_Contents_Size(fd, kMdl, &size), 1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(Zel_File_Position(fd), 512 + h.comments_size) << "Contents_Size leaves the file at its start";

    // Clearing shortens the file by the section and keeps it verifying.
    ASSERT_EQ(Zel_Tfile_Hdr_Comments_Clear(fd, kMdl), 1);
    // This close saves nothing, so the shorter size found on the disk below shows that
    // Comments_Clear has written the file itself.
    Zel_Tfile_Close(fd);
    EXPECT_EQ(ReadFile(A("ring.mdl")).size(), 512u + 4u);
    EXPECT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1);
    EXPECT_EQ(Load(kMdl, "ring"), "BODY");
}

TEST_F(TfileHdr, CommentChangeWithUnsavedEditsLeavesTheDiskVerifying) {
    // A memory-resident file with contents not yet saved: each comment change
    // reaches the disk beside the saved contents, and the disk file verifies
    // after every step; the update-close then saves the edits.
    ASSERT_EQ(Save(kMdl, "ring", "SAVED CONTENTS"), 1);
    const int fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    ASSERT_GE(fd, 0);
    // The 32 bytes go over the 14 saved ones in the open image alone. From here on the image and
    // the disk differ in contents and length, and a comment change must not write a header that
    // describes the one beside the contents of the other.
    ASSERT_EQ(Zel_File_Write_Block(fd, "UNSAVED EDIT, LONGER THAN BEFORE", 32), 1);
    // The line counts follow from the entry format: 5 for a lone entry, 12 for two, 0 after
    // clearing, and 5 again because the entry added then has no older one below it and so no
    // divider.
    const struct {
        const char *step;
        bool add;
        int comment_lines;
    } steps[] = {{"first comment", true, 5},
                 {"second comment", true, 12},
                 {"cleared", false, 0},
                 {"added after the clear", true, 5}};
    for (const auto &st : steps) {
        SCOPED_TRACE(st.step);
        Zel_Ll l;
        Zel_Ll_Init(&l);
        if (st.add) {
            Zel_Textlist_Append(&l, st.step, ZELD_TL_END);
            ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &l), 1);
            Zel_Textlist_Lines_Dealloc(&l);
        } else {
            ASSERT_EQ(Zel_Tfile_Hdr_Comments_Clear(fd, kMdl), 1);
        }
        EXPECT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1) << "the disk file verifies";
        EXPECT_EQ(Load(kMdl, "ring"), "SAVED CONTENTS") << "the edits are not saved yet";
        // A second descriptor is opened because fd would show its own image. Reading through rd
        // tells what the comment change has put on the disk.
        const int rd = Zel_Tfile_Open_Read(kMdl, "ring");
        ASSERT_GE(rd, 0);
        Zel_Ll got;
        Zel_Tfile_Hdr_Comments_Get(rd, kMdl, &got);
        EXPECT_EQ(got.count, st.comment_lines) << "the disk holds the comment section";
        Zel_Textlist_Lines_Dealloc(&got);
        Zel_Tfile_Close(rd);
    }
    ASSERT_EQ(Zel_Tfile_Update_Close(fd, kMdl, 0), 1);
    EXPECT_EQ(Load(kMdl, "ring"), "UNSAVED EDIT, LONGER THAN BEFORE");
    const int rd = Zel_Tfile_Open_Read(kMdl, "ring");
    ASSERT_GE(rd, 0);
    Zel_Ll got;
    Zel_Tfile_Hdr_Comments_Get(rd, kMdl, &got);
    // The update-close keeps the one entry added after the clear: saving the contents does not
    // bring back the cleared entries.
    EXPECT_EQ(got.count, 5);
    Zel_Textlist_Lines_Dealloc(&got);
    Zel_Tfile_Close(rd);
    EXPECT_FALSE(Reported("Corrupted"));
}

TEST_F(TfileHdr, CommentChangesLeaveTheFileAtItsStart) {
    // Memory-resident and unbuffered (OS) descriptors alike: what is written
    // after a comment change becomes the contents.
    for (int type : {int(kMdl), int(kUnbuf)}) {
        SCOPED_TRACE(type);
        int fd = Zel_Tfile_Open_Write(type, "pos");
        ASSERT_GE(fd, 0);
        // Two comments are added in a row because the second has to replace a section that already
        // exists. Each time the descriptor must end up behind the new section, or BODY would
        // overwrite comments or leave a gap.
        for (const char *comment : {"one", "two"}) {
            Zel_Ll l;
            Zel_Ll_Init(&l);
            Zel_Textlist_Append(&l, comment, ZELD_TL_END);
            ASSERT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, type, &l), 1);
            Zel_Textlist_Lines_Dealloc(&l);
        }
        ASSERT_EQ(Zel_File_Write_Block(fd, "BODY", 4), 1);
        ASSERT_EQ(Zel_Tfile_Update_Close(fd, type, 0), 1);
        EXPECT_EQ(Load(type, "pos"), "BODY");
        fd = Zel_Tfile_Open_Rw(type, "pos");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(Zel_Tfile_Hdr_Comments_Clear(fd, type), 1);
        // Four new bytes replace the four of BODY exactly. They land on the contents only if
        // clearing has moved the descriptor back to offset 512, where the contents now start.
        ASSERT_EQ(Zel_File_Write_Block(fd, "NEW!", 4), 1);
        ASSERT_EQ(Zel_Tfile_Update_Close(fd, type, 0), 1);
        EXPECT_EQ(Load(type, "pos"), "NEW!");
    }
}

TEST_F(TfileHdr, MissingHeaderIsReportedOnlyWhereStated) {
    // All five calls return -1 for a file of 600 bytes without a magic; they differ in whether
    // they also report it. The table fixes that difference, since callers of the silent ones have
    // just the return value to go by.
    const struct {
        const char *what;
        std::function<int(int)> op;
        bool reported;
    } cases[] = {
        {"Comments_Add",
         [](int fd) {
             Zel_Ll l;
             Zel_Ll_Init(&l);
             const int r = Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &l);
             Zel_Textlist_Lines_Dealloc(&l);
             return r;
         },
         true},
        {"Comments_Clear", [](int fd) { return Zel_Tfile_Hdr_Comments_Clear(fd, kMdl); }, false},
        {"Modify_Set", [](int fd) { return Zel_Tfile_Hdr_Modify_Set(fd, kMdl); }, true},
        {"Lock_Perm", [](int fd) { return Zel_Tfile_Hdr_Lock_Perm(fd, kMdl); }, false},
        {"File_Start", [](int fd) { return Zel_Tfile_File_Start(fd, kMdl); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written and opened again for each case, and the reports are cleared after
        // that, so that neither a changed file nor a message from the case before can affect the
        // result.
        const int fd = OpenRaw(Path("plain.bin"), std::string(600, 'x'));
        ASSERT_GE(fd, 0);
        Reports().clear();
        EXPECT_EQ(c.op(fd), -1);
        EXPECT_EQ(Reported("No header found in file:"), c.reported);
        Zel_File_Close(fd);
    }
}

TEST_F(TfileHdr, CommentsNeedAFullHeader) {
    ASSERT_EQ(Save(kObj, "o", "x"), 1);
    // This type has a header that can be opened and saved, but not the full kind with room for a
    // comment section, so both changes are refused by type.
    const int fd = Zel_Tfile_Open_Rw(kObj, "o");
    Zel_Ll l;
    Zel_Ll_Init(&l);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kObj, &l), -1);
    EXPECT_EQ(Zel_Tfile_Hdr_Comments_Clear(fd, kObj), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("File does not have full header."), std::string::npos);
    Zel_Tfile_Close(fd);
}

TEST_F(TfileHdr, MalformedCommentSectionsAreRefused) {
    // Comment sections whose count or line lengths run past the stated size.
    const struct {
        const char *what;
        std::string section;
    } cases[] = {
        {"huge count", std::string("\x7f\xff\xff\xff", 4)},
        {"line past the section", std::string("\0\0\0\1\0\0\0\x40", 8) + "abc"},
        {"negative length", std::string("\0\0\0\1\xff\xff\xff\xfe", 8)},
        {"trailing bytes", std::string("\0\0\0\0", 4) + "zz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Tfile_Hdr h = Fixed();
        h.comments_size = static_cast<int>(c.section.size());
        char text[600];
        zel_tfile_hdr_to_string(&h, text);
        const int fd = OpenRaw(Path("c.bin"), Padded(text) + c.section + "tail");
        ASSERT_GE(fd, 0);
        Zel_Ll got;
        // Comments_Get sets up the list itself, so got needs no Zel_Ll_Init. A section it cannot
        // decode leaves an empty list, not the lines read so far.
        Zel_Tfile_Hdr_Comments_Get(fd, kMdl, &got);
        EXPECT_EQ(got.count, 0);
        Zel_Ll add;
        Zel_Ll_Init(&add);
        // Adding has to decode the old entries to keep them below the new one. If it went on with
        // an empty list instead, the old section would be lost, so it refuses and leaves the bytes
        // as they are.
        EXPECT_EQ(Zel_Tfile_Hdr_Comments_Add(fd, kMdl, &add), -1);
        Zel_Textlist_Lines_Dealloc(&add);
        Zel_File_Close(fd);
        EXPECT_EQ(ReadFile(Path("c.bin")), Padded(text) + c.section + "tail") << "nothing written";
    }
}

TEST_F(TfileHdr, SectionsPastTheEndAreRefusedWithoutGrowingTheFile) {
    Zel_Tfile_Hdr h = Fixed();
    // Added to the 512 bytes of the header this gives 0x7FFFF200, which still fits an int. The
    // refusal must therefore come from comparing with the end of the file, not from an overflow.
    h.third_size = 0x7FFFF000;
    char text[600];
    zel_tfile_hdr_to_string(&h, text);
    WriteFile(Path("big.bin"), Padded(text) + "body");
    // A memory-resident file is used because seeking past its end could extend the image. The
    // sizes have to be checked before the seek, and the end must still be at 512 + 4 bytes
    // afterwards.
    const int fd = Zel_File_Open(Path("big.bin").c_str(), ZELC_FILE_READ | ZELC_FILE_MEMORY);
    ASSERT_GE(fd, 0);
    int n = 0;
    EXPECT_EQ(Zel_Tfile_File_Start(fd, kMdl), -1);
    EXPECT_EQ(Zel_Tfile_Contents_Size(fd, kMdl, &n), -1);
    EXPECT_EQ(Zel_Tfile_Opt_Size(fd, kMdl, &n), -1);
    EXPECT_EQ(Zel_File_Seek_End(fd), 1);
    EXPECT_EQ(Zel_File_Position(fd), 516) << "the memory image did not grow";
    Zel_File_Close(fd);
}

TEST_F(TfileHdr, SuiteIdAndTimestampKeepThePosition) {
    ASSERT_EQ(Save(kMdl, "ring", "0123456789"), 1);
    int fd = Zel_Tfile_Open_Rw(kMdl, "ring");
    // An offset inside the contents, three bytes past the header. Reading the suite id means going
    // back to the header, so the position has to be restored for a caller that is in the middle of
    // reading.
    Zel_File_Seek(fd, 515);
    EXPECT_EQ(Zel_Tfile_Suite_Id(fd), 0);
    EXPECT_EQ(Zel_File_Position(fd), 515);
    Zel_Tfile_Close(fd);
    int t = 0;
    // This call takes a name instead of a descriptor, and fails with -1 when no file of that name
    // exists.
    EXPECT_EQ(Zel_Tfile_Modification_Timestamp_Get(kMdl, "ring", &t), 1);
    EXPECT_GT(t, 0) << "the first update-close counts as a revision";
    EXPECT_EQ(Zel_Tfile_Modification_Timestamp_Get(kMdl, "nothing", &t), -1);
}

TEST_F(TfileHdr, IncludeFileIsValidC) {
    // The name holds the three characters that need an escape in a C string. An unescaped quote or
    // backslash would break the literal, and the escaped question mark cannot become part of a
    // trigraph.
    strcpy(ZelS_Program_Name, "quote\"back\\slash?");
    char out[ZELC_TFILE_PATH_SIZE];
    // The base name is no C identifier: it starts with a digit and contains a dot. The generated
    // array is called _9bad_name_c, with an underscore in front, the dot replaced and the suffix
    // added, while the comment in the file keeps the real name.
    EXPECT_EQ(Zel_Tfile_Include_File_Gen(kObj, "9bad.name", kInc, kSrc, out), 1);
    const std::string src = ReadFile(out);
    EXPECT_NE(src.find("/* This file (9bad.name.c) is included in the 9bad.name.obj file.*/\n"), std::string::npos);
    EXPECT_NE(src.find("char _9bad_name_c [] = \"TAV_9_Tfile_Hdr_ 60L 10A quote\\\"back\\\\slash\\? "),
              std::string::npos)
        << src;
    // It compiles.
    const std::string c = Path("inc_check.c");
    WriteFile(c, "#include \"" + std::string(out) + "\"\nint main(void){return sizeof _9bad_name_c > 1 ? 0 : 1;}\n");
    // The compiler checks the syntax without linking or writing a file, so the exit status alone
    // tells whether the generated text is accepted.
    EXPECT_EQ(system(("cc -fsyntax-only " + c + " 2>/dev/null").c_str()), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Tfile_Include_File_Gen(kObj, "x", kMdl, kSrc, out), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Tfile type does not expect an include file type header."),
              std::string::npos);
}

}  // namespace
