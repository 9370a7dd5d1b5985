// The parse format of name and value lines: a table of good and bad texts
// with the exact status and report of each, the value rules, the lookups and
// printing.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_fault_loop.h"
#include "platform/zel_oe_heap.h"
#include "tfile/zel_tfile_parse_int.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Feeds texts held in memory to zel_tfile_parse_text and checks the status, the error report and
// the structure that comes back. Record is installed as the error handler and collects reports in
// this list, while Load keeps the latest structure and status in the fixture for the lookups that
// follow. A failed parse still yields a structure with what was read before the error, so the
// tests examine it after bad input too. Later tests cover length limits, many entries, failing
// allocations and printing.
std::vector<std::string> &Reports() {
    static std::vector<std::string> r;
    return r;
}

// Joins the parts with " | " and leaves out the third when it is empty, so a report without detail
// ends after the second part. The expected texts in kCases rely on this form.
void Record(const char *, const char *m1, const char *m2, const char *m3) {
    Reports().push_back(std::string(m1) + " | " + m2 + (m3[0] != '\0' ? std::string(" | ") + m3 : ""));
}

// Owns one parse structure at a time: Load destroys the previous one before building the next, and
// TearDown destroys the last. Pointers into p_ therefore go stale at the next Load.
class Parse : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        // Installed after Zel_Open, and the list is cleared last, so a test starts with no reports
        // from the setup or from an earlier test.
        Zel_Error_Reg_Recov_Handler(Record);
        Reports().clear();
    }
    void TearDown() override {
        // p_ is still null if the test never called Load, so the destroy call must accept null, as
        // it must on the first Load.
        Zel_Tfile_Parse_Destroy(p_);
        ZelTestHome::TearDown();
    }
    // Passes the size explicitly, so a NUL inside the text reaches the parser and does not cut the
    // input short. A non-null return does not mean success; status_ tells that.
    Zel_Tfile_Parse *Load(const std::string &text) {
        Zel_Tfile_Parse_Destroy(p_);
        p_ = zel_tfile_parse_text("model", text.data(), text.size(), &status_);
        return p_;
    }
    // "<absent>" separates a missing name from one that is present with an empty value, which
    // gives "".
    std::string Header(const char *name) {
        char v[ZELC_TFILE_PARSE_VALUE_SIZE];
        return Zel_Tfile_Parse_Header_Value_Get(p_, name, v) == 1 ? v : "<absent>";
    }
    std::string Block(int b, const char *name) {
        char v[ZELC_TFILE_PARSE_VALUE_SIZE];
        return Zel_Tfile_Parse_Block_Value_Get(p_, b, name, v) == 1 ? v : "<absent>";
    }
    Zel_Tfile_Parse *p_ = nullptr;
    int32_t status_ = -1;
};

// One text with its full expected outcome. The text is a std::string because some rows contain NUL
// characters.
struct Case {
    const char *label;
    std::string text;
    // 0 is success, 3 a start inside a block, 4 an end outside one, 5 an empty, duplicate or
    // overlong name, and 8 an entry after the first block has ended the header.
    int status;
    const char *report;  // "" when nothing may be reported
    int header;          // header entries
    int blocks;          // closed blocks
    // Taken from the last accepted start line and kept after an error. It is empty if no block was
    // started, and a refused nested start does not change it.
    const char *block_type;
};

// The longest entry name that fits and the first that does not. Both must stay above kCases, which
// copies them during start-up in order of definition.
const std::string kLong511(511, 'n');
const std::string kLong512(512, 'n');

const Case kCases[] = {
    {"two blocks with a comment and blank lines",
     "title: demo\n# a comment\n\n  \t \nstart_node\nname: a\nend_node\nstart_node\nname: b\nend_node\n", 0, "", 1, 2,
     "start_node"},
    {"CR LF line ends", "title: demo\r\n# c\r\n\r\nstart_node\r\nname: a\r\nend_node\r\n", 0, "", 1, 1, "start_node"},
    {"no final line end", "title: demo\nstart_x\nk: 1\nend_x", 0, "", 1, 1, "start_x"},
    {"empty contents", "", 0, "", 0, 0, ""},
    {"only comments and blanks", "# one\n\n#two\n   \n", 0, "", 0, 0, ""},
    {"unclosed block is dropped", "a: 1\nstart_b\nk: 1\n", 0, "", 1, 0, "start_b"},
    {"the same name in two blocks", "start_a\nk: 1\nend_a\nstart_a\nk: 2\nend_a\n", 0, "", 0, 2, "start_a"},
    {"block type is the last start name", "start_a\nend_a\nstart_b\nend_z\n", 0, "", 0, 2, "start_b"},
    {"nested start", "h: 1\nstart_a\n# not counted\nstart_b\nend_b\n", 3,
     "Zel Parse error: file (model), line 2 | Encountered start-of-block statement while in a block", 1, 0, "start_a"},
    {"end before any start", "end_x\n", 4,
     "Zel Parse error: file (model), line 0 | Encountered end-of-block statement while not in a block", 0, 0, ""},
    {"end after a closed block", "start_a\nend_a\nend_a\n", 4,
     "Zel Parse error: file (model), line 2 | Encountered end-of-block statement while not in a block", 0, 1,
     "start_a"},
    {"duplicate in a block", "start_a\nx: 1\nx: 2\nend_a\n", 5,
     "Zel Parse error: file (model), line 2 | Encountered bad entry in block", 0, 0, "start_a"},
    {"duplicate after leading blanks", "start_a\nx: 1\n   x  : 2\nend_a\n", 5,
     "Zel Parse error: file (model), line 2 | Encountered bad entry in block", 0, 0, "start_a"},
    {"duplicate in the header", "a: 1\n\n# c\na: 2\n", 5,
     "Zel Parse error: file (model), line 1 | Encountered bad entry for header definition", 1, 0, ""},
    {"empty name in the header", ": value\n", 5,
     "Zel Parse error: file (model), line 0 | Encountered bad entry for header definition", 0, 0, ""},
    {"empty name in a block", "start_a\n  :v\nend_a\n", 5,
     "Zel Parse error: file (model), line 1 | Encountered bad entry in block", 0, 0, "start_a"},
    {"header entry after a block", "a: 1\nstart_b\nend_b\nc: 3\n", 8,
     "Zel Parse error: file (model), line 3 | Encountered entries outside of blocks after header", 1, 1, "start_b"},
    {"a 511-character name fits", "start_a\n" + kLong511 + ": v\nend_a\n", 0, "", 0, 1, "start_a"},
    {"a 512-character name is a bad entry", "start_a\n" + kLong512 + ": v\nend_a\n", 5,
     "Zel Parse error: file (model), line 1 | Encountered bad entry in block", 0, 0, "start_a"},
    {"a NUL ends the line's text", std::string("a: x\0hidden: 1\nb: y\n", 20), 0, "", 2, 0, ""},
    {"a line that begins with NUL is blank", std::string("\0start_q\nend_x\n", 15), 4,
     "Zel Parse error: file (model), line 0 | Encountered end-of-block statement while not in a block", 0, 0, ""},
    {"start and end match as case-sensitive prefixes", "Start_a: 1\nEND_b: 2\nstart_: x\nend_\n", 0, "", 2, 1,
     "start_"},
};

TEST_F(Parse, TableOfTextsGivesTheStatusAndTheReport) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.label);
        // The list outlives a row, so without this a report from one bad text would be counted
        // against the next.
        Reports().clear();
        // Holds for the bad texts as well: a syntax error gives a status and a partial structure,
        // not null.
        ASSERT_NE(Load(c.text), nullptr);
        EXPECT_EQ(status_, c.status);
        if (c.report[0] == '\0') {
            EXPECT_TRUE(Reports().empty()) << Reports()[0];
        } else {
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], c.report);
        }
        EXPECT_EQ(p_->header.count, c.header);
        EXPECT_EQ(Zel_Tfile_Parse_Block_Count(p_), c.blocks);
        EXPECT_STREQ(p_->block_type, c.block_type);
        EXPECT_STREQ(p_->file_name, "model");
    }
}

TEST_F(Parse, ValuesKeepInnerTextAndLoseTheEdges) {
    ASSERT_NE(Load("key:   a  b c   \t\nalone\nurl: http://host:80/x\nname: x # note\n  # indented\n"
                   "\tpad  :  v \r\n"),
              nullptr);
    ASSERT_EQ(status_, 0);
    EXPECT_EQ(Header("key"), "a  b c");
    // A line without a colon is a name with an empty value, not an error.
    EXPECT_EQ(Header("alone"), "");
    // Only the first colon separates name and value; the later ones belong to the value.
    EXPECT_EQ(Header("url"), "http://host:80/x");
    EXPECT_EQ(Header("name"), "x # note");
    EXPECT_EQ(Header("# indented"), "");  // only a '#' in the first column starts a comment
    EXPECT_EQ(Header("pad"), "v");
    EXPECT_EQ(Header("missing"), "<absent>");
    // key, alone, url, name, "# indented" and pad. The failed lookup of "missing" adds nothing.
    EXPECT_EQ(p_->header.count, 6);
}

TEST_F(Parse, PartialStructureHoldsWhatCameBeforeTheError) {
    // The second k in start_c is the error. Block b was closed before it and stays, while c is
    // dropped together with its valid first entry.
    ASSERT_NE(Load("a: 1\nstart_b\nk: 1\nend_b\nstart_c\nk: 2\nk: 3\nend_c\n"), nullptr);
    EXPECT_EQ(status_, 5);
    EXPECT_EQ(Header("a"), "1");
    ASSERT_EQ(Zel_Tfile_Parse_Block_Count(p_), 1);  // the block being read when it failed is not kept
    EXPECT_EQ(Block(0, "k"), "1");
}

TEST_F(Parse, LookupsOutOfRangeOrMissingFailAndClearTheirOutputs) {
    ASSERT_NE(Load("start_n\nsize: 10 20\nq: \"two words\" tail\nempty\nend_n\nstart_n\nsize: 3\nend_n\n"), nullptr);
    ASSERT_EQ(status_, 0);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Entry_Count(p_, 0), 3);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Entry_Count(p_, 1), 1);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Entry_Count(p_, 2), 0);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Entry_Count(p_, -1), 0);
    EXPECT_EQ(Block(1, "size"), "3");
    char name[ZELC_TFILE_PARSE_NAME_SIZE], value[ZELC_TFILE_PARSE_VALUE_SIZE];
    // Filled beforehand so that the check for an empty string proves the failed lookup wrote to
    // the output.
    strcpy(value, "stale");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get(p_, 2, "size", value), -1);
    EXPECT_STREQ(value, "");
    // The word form returns only the first word, so "10 20" gives "10". Quotes group words and are
    // removed, whereas the plain lookup by position below keeps them.
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_Word(p_, 0, "size", value), 1);
    EXPECT_STREQ(value, "10");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_Word(p_, 0, "q", value), 1);
    EXPECT_STREQ(value, "two words");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_Word(p_, 0, "nope", value), -1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_N(p_, 0, 1, name, value), 1);
    EXPECT_STREQ(name, "q");
    EXPECT_STREQ(value, "\"two words\" tail");
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_N(p_, 0, 2, name, value), 1);
    EXPECT_STREQ(name, "empty");
    EXPECT_STREQ(value, "");
    // One past the last of three entries, a negative entry, one past the last of two blocks, and a
    // negative block.
    for (auto [b, n] : {std::pair{0, 3}, {0, -1}, {2, 0}, {-1, 0}}) {
        strcpy(name, "stale");
        EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_N(p_, b, n, name, value), -1) << b << "," << n;
        EXPECT_STREQ(name, "");
    }
    // A null structure counts as having no blocks and makes lookups fail.
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get(nullptr, 0, "size", value), -1);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Count(nullptr), 0);
}

TEST_F(Parse, LongValuesAreKeptWholeAndCopiedBounded) {
    const std::string big(100000, 'v');
    ASSERT_NE(Load("big: " + big + "\nstart_a\nw: " + big + " tail\nend_a\n"), nullptr);
    ASSERT_EQ(status_, 0);
    // One byte more than the value for the closing NUL, so the limited form can return all 100000
    // characters.
    std::vector<char> whole(big.size() + 1);
    EXPECT_EQ(Zel_Tfile_Parse_Header_Value_Get_Lim(p_, "big", whole.data(), static_cast<int>(whole.size())), 1);
    EXPECT_EQ(std::string(whole.data()), big);
    // The fixed-size forms stop at their buffer, guarded on both sides.
    std::vector<char> buf(ZELC_TFILE_PARSE_VALUE_SIZE + 64, '#');
    EXPECT_EQ(Zel_Tfile_Parse_Header_Value_Get(p_, "big", buf.data()), 1);
    EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(ZELC_TFILE_PARSE_VALUE_SIZE - 1));
    EXPECT_EQ(buf[ZELC_TFILE_PARSE_VALUE_SIZE], '#');
    // Refilled so that the next check does not pass on what the previous call left behind.
    std::fill(buf.begin(), buf.end(), '#');
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_Word(p_, 0, "w", buf.data()), 1);
    EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(ZELC_TFILE_PARSE_VALUE_SIZE - 1));
    EXPECT_EQ(buf[ZELC_TFILE_PARSE_VALUE_SIZE], '#');
    char small[4];
    EXPECT_EQ(Zel_Tfile_Parse_Block_Value_Get_Lim(p_, 0, "w", small, sizeof small), 1);
    // Four bytes hold three characters and the NUL, and the cut value still counts as found.
    EXPECT_STREQ(small, "vvv");
}

TEST_F(Parse, OverlongStartNameIsCutInTheBlockType) {
    // The line is 606 characters and is cut to 511 without an error, unlike an entry name of 512,
    // which is refused. A bare "end_" closes the block because only the prefix is compared, not
    // the rest of the name.
    ASSERT_NE(Load("start_" + std::string(600, 'x') + "\nk: 1\nend_\n"), nullptr);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(strlen(p_->block_type), 511u);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Count(p_), 1);
}

TEST_F(Parse, ManyEntriesInOneBlockAreCheckedForDuplicates) {
    std::string text = "start_big\n";
    for (int i = 0; i < 20000; ++i) text += "entry" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    // Repeats the last of the 20000 names, so the duplicate is found only if the check reaches the
    // most recent entry. The same text without that line must then load cleanly.
    ASSERT_NE(Load(text + "entry19999: again\nend_big\n"), nullptr);
    EXPECT_EQ(status_, 5);
    ASSERT_NE(Load(text + "end_big\n"), nullptr);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(Zel_Tfile_Parse_Block_Entry_Count(p_, 0), 20000);
    EXPECT_EQ(Block(0, "entry12345"), "12345");
}

// The list stores pointers to the caller's entries, as the lookup returning &a shows. Leading
// blanks do not make a name different, so "  k" is a duplicate of "k", and c is refused because
// its zeroed name is empty.
TEST_F(Parse, EntryAddRefusesEmptyAndKnownNames) {
    Zel_Ll list;
    Zel_Ll_Init(&list);
    Zel_Tfile_Parse_Entry a{}, b{}, c{};
    strcpy(a.name, "k");
    strcpy(b.name, "  k");
    EXPECT_EQ(zel_tfile_block_entry_add(&list, &a), 1);
    EXPECT_EQ(zel_tfile_block_entry_add(&list, &b), -1);
    EXPECT_EQ(zel_tfile_block_entry_add(&list, &c), -1);
    EXPECT_EQ(zel_tfile_block_entry_get(&list, "k"), &a);
    EXPECT_EQ(list.count, 1);
    // Only the cells are released, since the entries are local variables here.
    Zel_Ll_Dealloc_Cells(&list);
}

TEST_F(Parse, ExhaustedMemoryGivesStatusSixAndAConsistentStructure) {
    std::string text = "a: 1\nb: 2\n";
    for (int i = 0; i < 40; ++i) text += "start_b\nk: " + std::to_string(i) + "\nq: x\nend_b\n";
    int32_t status = -1;
    // Kept apart from p_ because the checking callback destroys the structure after each run;
    // TearDown would otherwise free it a second time.
    Zel_Tfile_Parse *p = nullptr;
    const int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { p = zel_tfile_parse_text("model", text.data(), text.size(), &status); },
        [&](const ZelFaultRun &run) {
            EXPECT_EQ(status, run.injected ? 6 : 0);
            // No structure at all is acceptable only when an allocation was made to fail.
            // Otherwise the partial one must be valid enough to walk and destroy.
            if (p == nullptr) {
                EXPECT_TRUE(run.injected);
                return;
            }
            if (status == 0) {
                EXPECT_EQ(Zel_Tfile_Parse_Block_Count(p), 40);
            }
            // Whatever was kept is whole: every entry has its value.
            for (Zel_Ll_Cell *c = p->header.head; c != nullptr; c = c->next)
                EXPECT_NE(static_cast<Zel_Tfile_Parse_Entry *>(c->element)->value, nullptr);
            Zel_Tfile_Parse_Destroy(p);
        });
    ZelFaultPointsPrint("typed-file parse", ZelFault::Heap, points);
    ASSERT_NE(Load(text), nullptr);  // and the heap works again
    EXPECT_EQ(status_, 0);
}

std::string g_out;
// Appends, since one print may arrive in several pieces, and returns the length to say that the
// text was consumed in full.
int Capture(const char *text, void *) {
    g_out += text;
    return static_cast<int>(strlen(text));
}

TEST_F(Parse, PrintShowsHeaderBlocksAndEntries) {
    ASSERT_NE(Load("title: demo\nstart_node\nname: a\nend_node\n"), nullptr);
    g_out.clear();
    Zel_Console_Stdout_Handler_Set(Capture, nullptr);
    Zel_Tfile_Parse_Print(p_);
    // Zeroed, so its value pointer is null, which must print as NIL and not be read as a string.
    Zel_Tfile_Parse_Entry nil{};
    strcpy(nil.name, "n");
    Zel_Tfile_Parse_Entry_Print(&nil);
    EXPECT_EQ(g_out,
              "Parse DS built from model\nHeader entries\nEntry 0\n\tname - title\n\tvalue - demo\n\n"
              "Block type is start_node\nBlock number 0\nEntry 0\n\tname - name\n\tvalue - a\n\n\n"
              "\tname - n\n\tvalue - NIL\n");
}

}  // namespace
