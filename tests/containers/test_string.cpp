// Strings: copy, comparison, search, filters, fields, names.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_string.h"

namespace {

// Checks the string functions of zel_string.h against literal examples: copying, comparing,
// searching, filtering, splitting into fields and validating names. Each test stands alone with
// its own buffers, and most run a table of inputs and expected results through one or more
// functions. Buffers are often filled with other characters beforehand, so that a missing
// terminator or a write too far becomes visible.
TEST(StringCopy, NullSourcesAndLimits) {
    char buf[16];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Zel_Copy_String(buf, nullptr), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Zel_Copy_String(buf, "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    memset(buf, 'x', sizeof buf);
    // A limit of 0 copies nothing but must still write the terminator.
    EXPECT_EQ(Zel_Copy_String_N(buf, "abcdef", 0), 0);
    EXPECT_STREQ(buf, "");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Zel_Copy_String_N(buf, "abcdef", 4), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'x');  // n + 1 bytes at most
    EXPECT_EQ(Zel_String_Size(nullptr), 0);
    EXPECT_EQ(Zel_String_Null(""), 1);
    EXPECT_EQ(Zel_String_Null(nullptr), 1);
    EXPECT_EQ(Zel_String_Null("a"), 0);
}

// Null equals null but not "". The last row holds two bytes that differ by 0x20, as ASCII upper
// and lower case do, and must still be unequal: case is ignored for ASCII letters only.
TEST(StringCompare, EqualityTable) {
    struct Case {
        const char *a, *b;
        int eq, ci_eq;
    } cases[] = {
        {nullptr, nullptr, 1, 1}, {nullptr, "", 0, 0},  {"", nullptr, 0, 0}, {"abc", "abc", 1, 1},
        {"abc", "ABC", 0, 1},     {"abc", "abd", 0, 0}, {"ab", "abc", 0, 0}, {"\xC4", "\xE4", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_String_Equal(c.a, c.b), c.eq) << (c.a ? c.a : "(null)") << " " << (c.b ? c.b : "(null)");
        EXPECT_EQ(Zel_String_Case_Insens_Equal(c.a, c.b), c.ci_eq);
        // This one returns 0 for equal and 1 for any difference, so it carries no order and cannot
        // serve as a sort comparator.
        EXPECT_EQ(Zel_Compare_String(c.a, c.b), c.eq ? 0 : 1);
    }
    // With a limit, null does equal "", unlike in the table above.
    EXPECT_EQ(Zel_String_Equal_Lim(nullptr, "", 5), 1);
    EXPECT_EQ(Zel_String_Equal_Lim("abcdef", "abcxyz", 3), 1);
    // The end of the shorter string lies within the limit of 3 and counts as a difference.
    EXPECT_EQ(Zel_String_Equal_Lim("ab", "abc", 3), 0);
    EXPECT_EQ(Zel_String_Case_Insens_Equal_Lim("ABcdef", "abCxyz", 3), 1);
    EXPECT_EQ(Zel_String_Case_Insens_Equal_Lim("ab", "ABC", 3), 0);
    EXPECT_EQ(Zel_String_Equal_Start("abcdef", "abc"), 1);
    EXPECT_EQ(Zel_String_Equal_Start("ab", "abc"), 0);
    EXPECT_EQ(Zel_String_Equal_Tail("file.txt", ".txt"), 1);
    // A text shorter than the tail must give 0 without being read from before its start.
    EXPECT_EQ(Zel_String_Equal_Tail("txt", ".txt"), 0);
    EXPECT_EQ(Zel_String_Case_Insens_Equal_Tail("FILE.TXT", ".txt"), 1);
}

// Returns 1 when the first string sorts first, the sign convention of the list and array sorts,
// which is the reverse of strcmp.
TEST(StringCompare, OrderIsAComparator) {
    EXPECT_EQ(Zel_String_Order("a", "b"), 1);
    EXPECT_EQ(Zel_String_Order("b", "a"), -1);
    EXPECT_EQ(Zel_String_Order("a", "a"), 0);
    EXPECT_EQ(Zel_String_Order("a", "\xE4"), 1);  // bytes compare unsigned
    EXPECT_EQ(Zel_String_Order("", "a"), 1);
    EXPECT_EQ(Zel_String_Order_Case_Insens("ABC", "abd"), 1);
    EXPECT_EQ(Zel_String_Order_Case_Insens("abd", "ABC"), -1);
    EXPECT_EQ(Zel_String_Order_Case_Insens("ABC", "abc"), 0);
    EXPECT_EQ(Zel_String_Order_Case_Insens(nullptr, nullptr), 0);
    // Null sorts before any text, and the swapped call must give the opposite sign.
    EXPECT_EQ(Zel_String_Order_Case_Insens(nullptr, "x"), 1);
    EXPECT_EQ(Zel_String_Order_Case_Insens("x", nullptr), -1);
}

TEST(StringSearch, FindForwardBackwardAndCaseInsensitive) {
    // Starts at a value no search returns, so an index that was never written would show.
    int idx = -5;
    const char *t = "abcabc";
    EXPECT_EQ(Zel_String_Find(t, "ca", &idx), t + 2);
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(Zel_String_Find(t, "zz", &idx), nullptr);
    // A miss sets the index to 0, which is also the index of a match at the start. Callers must
    // therefore look at the returned pointer to tell the two apart.
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(Zel_String_Find(t, "", &idx), t);
    EXPECT_EQ(Zel_String_Find(t, "bc", nullptr), t + 1);
    // "bc" occurs at 1 and 4, and the backward search reports the later one.
    EXPECT_EQ(Zel_String_Find_Backwards(t, "bc", &idx), t + 4);
    EXPECT_EQ(idx, 4);
    EXPECT_EQ(Zel_String_Find_Backwards(t, "abcabcd", &idx), nullptr);
    EXPECT_EQ(idx, 0);
}

TEST(StringSearch, CaseInsensitiveFindIndex) {
    int idx = -1;
    const char *t = "xxABcab";
    EXPECT_EQ(Zel_String_Case_Insens_Find(t, "abC", &idx), t + 2);
    EXPECT_EQ(idx, 2);
    // The tries at 2 ("ABc") and at 5 ("ab" and then the end) both fail at the third character.
    EXPECT_EQ(Zel_String_Case_Insens_Find(t, "abx", &idx), nullptr);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(Zel_String_Case_Insens_Find("ab", "abc", &idx), nullptr);
}

TEST(StringChars, ClassesAndCounts) {
    EXPECT_EQ(Zel_String_Char_Present("abc", 'b'), 1);
    EXPECT_EQ(Zel_String_Char_Present("abc", 'z'), 0);
    EXPECT_EQ(Zel_String_Chars_Present("abc", "xyc"), 1);
    EXPECT_EQ(Zel_String_Chars_Present("abc", "xyz"), 0);
    EXPECT_EQ(Zel_String_Char_Occurences("a,b,,c", ','), 3);
    // Runs through all byte values, so those from 128 up are shown to be neither digit nor letter.
    // The underscore counts as a letter.
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        EXPECT_EQ(Zel_String_Char_Num(c), digit ? 1 : 0) << c;
        EXPECT_EQ(Zel_String_Char_Alpha(c), alpha ? 1 : 0) << c;
        EXPECT_EQ(Zel_String_Char_Alnum(c), (digit || alpha) ? 1 : 0) << c;
    }
    EXPECT_EQ(Zel_String_Whitespace(" \t "), 1);
    EXPECT_EQ(Zel_String_Whitespace(""), 1);
    // Only blanks and tabs count as whitespace here; a newline does not.
    EXPECT_EQ(Zel_String_Whitespace(" \n"), 0);
    EXPECT_STREQ(Zel_String_Whitespace_Skip(" \t x y"), "x y");
    struct {
        // The sign is not counted, and 0 has one digit. The last row is the smallest int, written
        // as a subtraction because 2147483648 does not fit in an int. Its magnitude has no int
        // form either, so simply negating it would overflow.
        int n, digits;
    } d[] = {{0, 1}, {9, 1}, {10, 2}, {-999, 3}, {2147483647, 10}, {-2147483647 - 1, 10}};
    for (auto &c : d) EXPECT_EQ(Zel_String_Num_Of_Digits(c.n), c.digits) << c.n;
}

TEST(StringTransform, CopyingFilters) {
    char out[64];
    Zel_String_Capitalize("abZ9_\xE4", out);
    EXPECT_STREQ(out, "ABZ9_\xE4");
    Zel_String_Decapitalize("ABz9_\xC4", out);
    EXPECT_STREQ(out, "abz9_\xC4");
    Zel_String_Char_Replace("a.b.c", out, '.', '/');
    EXPECT_STREQ(out, "a/b/c");
    char same[] = "x-y-z";
    // Source and target may be the same buffer, as each character is replaced by exactly one.
    Zel_String_Char_Replace(same, same, '-', '+');
    EXPECT_STREQ(same, "x+y+z");
    char tr[] = "key=value=x";
    Zel_String_Char_Truncate(tr, '=');
    EXPECT_STREQ(tr, "key");
    // The literal is split because the hex escape \x7F would otherwise take the following c as
    // another digit. The tab, 0x7F and 0xE9 each become one blank.
    Zel_String_Map_Noprints(
        "a\tb\x7F"
        "c\xE9~",
        out);
    EXPECT_STREQ(out, "a b c ~");
    Zel_String_Strip_Leading_Spaces(" \t\n x y ", out);
    EXPECT_STREQ(out, "x y ");
    Zel_String_Strip_Leading_Spaces("   ", out);
    EXPECT_STREQ(out, "");
    Zel_Pad_String_Right("ab", out, 5);
    EXPECT_STREQ(out, "ab   ");
    // Padding leaves a text that is already too long as it is, while Zel_Fix_String_Length below
    // cuts it to the width and fills short text with dots.
    Zel_Pad_String_Right("abcdef", out, 3);
    EXPECT_STREQ(out, "abcdef");
    Zel_Fix_String_Length("ab", out, 5);
    EXPECT_STREQ(out, "ab...");
    Zel_Fix_String_Length("abcdef", out, 3);
    EXPECT_STREQ(out, "abc");
    // Stops at the + and returns the length of the leading run of letters, digits and underscores,
    // 6.
    EXPECT_EQ(Zel_Extract_Sub_String("name_1+rest", out), 6);
    EXPECT_STREQ(out, "name_1");
    Zel_Format_Binary(5, out);
    EXPECT_STREQ(out, "<00000000.00000000.00000000.00000101>");
    // 32 digits, 3 dots and 2 brackets make 37 characters.
    EXPECT_EQ(strlen(out), 37u);
    Zel_Format_Binary(0x80FF0001u, out);
    EXPECT_STREQ(out, "<10000000.11111111.00000000.00000001>");
}

TEST(StringTransform, InPlaceFilters) {
    // The less obvious rows: strip_crs removes \n and keeps \r. strip_reduns reduces a run of
    // blanks and tabs to its first character, so two tabs and a blank become one tab.
    // Zel_Strip_String drops the quotes, and outside them also blanks and unprintable bytes, but
    // keeps both inside quotes.
    struct Case {
        const char *name;
        void (*f)(char *);
        const char *in, *out;
    } cases[] = {
        {"strip_crs", Zel_String_Strip_Crs, "a\nb\r\nc", "ab\rc"},
        {"strip_reduns", Zel_String_Strip_Reduns, "a  b\t\t c  ", "a b\tc "},
        {"strip_trailing", Zel_String_Strip_Trailing_Spaces, "ab \t\n", "ab"},
        {"strip_string", Zel_Strip_String, " \"a b\" c", "a bc"},
        {"strip_string_noprint", Zel_Strip_String, "a\x01 b\xE9\"\x01\"", "ab\x01"},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The filters rewrite their argument, so each needs a writable copy and not the literal
        // itself.
        strcpy(buf, c.in);
        c.f(buf);
        EXPECT_STREQ(buf, c.out) << c.name;
    }
    char buf[64] = "a.b.c";
    Zel_String_Strip_Char(buf, '.');
    EXPECT_STREQ(buf, "abc");
    strcpy(buf, "a\"b");
    Zel_String_Bkslash_Prepend(buf, '"');
    EXPECT_STREQ(buf, "a\\\"b");
    strcpy(buf, "50%");
    Zel_String_Dup_Char(buf, '%');
    EXPECT_STREQ(buf, "50%%");
    strcpy(buf, "ab\tc");
    char out[64];
    // Tab stops lie every 4 columns: after "ab" the tab adds 2 blanks, after "abcd" a full 4.
    Zel_Str_Expand_Tabs(buf, out);
    EXPECT_STREQ(out, "ab  c");
    Zel_Str_Expand_Tabs("abcd\tx", out);
    EXPECT_STREQ(out, "abcd    x");
    Zel_Str_Expand_Tabs("\tx", out);
    EXPECT_STREQ(out, "    x");
}

TEST(StringTransform, WorkBuffersAreBounded) {
    // 300 characters doubled would be 600: cut at 511.
    std::string big(300, '%');
    // The buffer could hold the uncut result of 600, so a length of 511 must come from the
    // function's own limit.
    std::vector<char> buf(1024, 0);
    strcpy(buf.data(), big.c_str());
    Zel_String_Dup_Char(buf.data(), '%');
    EXPECT_EQ(strlen(buf.data()), 511u);
    // 128 tabs expand to 512 blanks: cut at 511.
    std::string tabs(128, '\t');
    std::vector<char> out(1024, 'x');
    Zel_Str_Expand_Tabs(tabs.c_str(), out.data());
    EXPECT_EQ(strlen(out.data()), 511u);
    EXPECT_EQ(std::string(out.data()), std::string(511, ' '));
    // Nothing in this text needs stripping, which shows that the limit applies to plain input as
    // well.
    std::string quoted(600, 'q');
    strcpy(buf.data(), quoted.c_str());
    Zel_Strip_String(buf.data());
    EXPECT_EQ(strlen(buf.data()), 511u);
}

TEST(StringTransform, AppendPrependInsert) {
    char buf[64] = "mid";
    char *end = Zel_String_Append(buf, "dle");
    EXPECT_STREQ(buf, "middle");
    // The returned pointer is the new terminator, so a further append could start there.
    EXPECT_EQ(end, buf + 6);
    Zel_String_Prepend(buf, "the ");
    EXPECT_STREQ(buf, "the middle");
    Zel_String_Insert(buf, 4, "very ");
    EXPECT_STREQ(buf, "the very middle");
    // 15 is the length of "the very middle", so inserting at the end is allowed and acts as an
    // append.
    Zel_String_Insert(buf, 15, "!");
    EXPECT_STREQ(buf, "the very middle!");
    Zel_String_Insert(buf, 0, ">");
    EXPECT_STREQ(buf, ">the very middle!");
}

// With opt 1 a delimiter inside quotes does not end the field, and the quotes stay in it; with opt
// 0 quotes are ordinary characters. Inside single quotes a double quote has no effect. An unclosed
// quote takes the rest of the text. The returned length leaves out the delimiter.
TEST(StringFields, QuoteAwareScan) {
    char out[64];
    struct Case {
        const char *text, *delims;
        int opt;
        const char *field;
        int n;
    } cases[] = {
        {"abc,def", ",", 1, "abc", 3},
        {"\"a,b\",c", ",", 1, "\"a,b\"", 5},
        {"'a\",b',c", ",", 1, "'a\",b'", 6},
        {"\"a,b\",c", ",", 0, "\"a", 2},
        {"no delim", ",;", 1, "no delim", 8},
        {"x;y,z", ",;", 1, "x", 1},
        {"\"open,never", ",", 1, "\"open,never", 11},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_String_Scan_Until_Core(c.text, out, c.delims, c.opt), c.n) << c.text;
        EXPECT_STREQ(out, c.field) << c.text;
    }
    EXPECT_EQ(Zel_String_Scan_Until("'a b' c", out, " "), 5);
    EXPECT_STREQ(out, "'a b'");
}

TEST(StringFields, NextWord) {
    char out[64];
    // two blanks, "a \"b" c  -> the word a, blank, backslash, quote, b
    const char *t = "  \"a \\\"b\" c";
    // The return value is the number of characters consumed: 2 blanks, 2 quotes and the 5
    // characters between them make 9. Adding it to the pointer gives the start for the next call.
    // The escaped quote does not end the word, and its backslash is kept.
    EXPECT_EQ(Zel_String_Next_Word(t, out), 9);
    EXPECT_STREQ(out, "a \\\"b");
    EXPECT_EQ(Zel_String_Next_Word(t + 9, out), 2);
    EXPECT_STREQ(out, "c");
    EXPECT_EQ(Zel_String_Next_Word("\tword 'x y' z", out), 5);
    EXPECT_STREQ(out, "word");
    // Single quotes remain in the word, whereas the double quotes above were removed.
    EXPECT_EQ(Zel_String_Next_Word(" 'x y' z", out), 6);
    EXPECT_STREQ(out, "'x y'");
    EXPECT_EQ(Zel_String_Next_Word("\"unterminated", out), 13);
    EXPECT_STREQ(out, "unterminated");
    strcpy(out, "junk");
    EXPECT_EQ(Zel_String_Next_Word(nullptr, out), 0);
    EXPECT_STREQ(out, "");
}

// Without a separator the whole text is both head and tail, so stripping the tail leaves "". A
// separator at either end yields an empty field on that side.
TEST(StringFields, HeadTailStrip) {
    char out[64];
    struct Case {
        const char *text;
        int sep;
        const char *head, *tail, *strip_tail;
    } cases[] = {
        {"a/b/c", '/', "a", "c", "a/b"}, {"abc", '/', "abc", "abc", ""}, {"", '/', "", "", ""},
        {"/x", '/', "", "x", ""},        {"x/", '/', "x", "", "x"},
    };
    for (const Case &c : cases) {
        Zel_Str_Head_Field(c.text, c.sep, out);
        EXPECT_STREQ(out, c.head) << c.text;
        Zel_Str_Tail_Field(c.text, c.sep, out);
        EXPECT_STREQ(out, c.tail) << c.text;
        Zel_Str_Strip_Tail_Field(c.text, c.sep, out);
        EXPECT_STREQ(out, c.strip_tail) << c.text;
    }
    struct Skip {
        const char *text;
        int n;
        const char *rest;
    } skips[] = {
        {"a,b,c", 0, "a,b,c"}, {"a,b,c", 1, "b,c"},   {"a,b,c", 2, "c"},
        {"a,b,c", 3, ""},      {"\"x,y\",z", 1, "z"}, {"a,,c", 2, "c"},
    };
    // Empty fields count, so dropping 2 from "a,,c" leaves "c". Dropping as many fields as there
    // are, or more, leaves "".
    for (const Skip &s : skips) {
        Zel_Str_Strip_Head_Fields(s.text, ',', s.n, out);
        EXPECT_STREQ(out, s.rest) << s.text << " " << s.n;
    }
    // The final 0 turns quote handling off, so the cut falls at the comma inside the quotes.
    Zel_Str_Strip_Head_Fields_Core("\"x,y\",z", ',', 1, out, 0);
    EXPECT_STREQ(out, "y\",z");
}

// The suffix goes before the first separator, not the last, or at the end when there is none. The
// dot inside 'a.b' is quoted and passed over. The buffer grows in place and needs room for the
// suffix.
TEST(StringFields, HeadFieldSuffixAdd) {
    char buf[64] = "base.ext.gz";
    Zel_Str_Head_Field_Suffix_Add(buf, '.', "_v2");
    EXPECT_STREQ(buf, "base_v2.ext.gz");
    strcpy(buf, "noext");
    Zel_Str_Head_Field_Suffix_Add(buf, '.', "_v2");
    EXPECT_STREQ(buf, "noext_v2");
    strcpy(buf, "'a.b'.c");
    Zel_Str_Head_Field_Suffix_Add(buf, '.', "X");
    EXPECT_STREQ(buf, "'a.b'X.c");
}

// Letters, digits and underscores make up a word, so b_ab and ab1 stay untouched while "ab."
// matches. A search word with another character in it, such as a-b, finds nothing, and neither
// does an empty one.
TEST(StringFields, WholeWordSubstitution) {
    char out[128];
    struct Case {
        const char *text, *word, *rep, *result;
        int count;
    } cases[] = {
        {"a ab b_ab ab.", "ab", "X", "a X b_ab X.", 2},
        {"x=ab+ab1", "ab", "cd", "x=cd+ab1", 1},
        {"ab", "ab", "", "", 1},
        {"a-b a-b", "a-b", "X", "a-b a-b", 0},
        {"abc", "", "X", "abc", 0},
        {"", "ab", "X", "", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_Sub_String(c.text, out, c.word, c.rep), c.count) << c.text;
        EXPECT_STREQ(out, c.result) << c.text;
    }
    // The result is cut at 1023 characters.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "w ";
    std::string rep(20, 'R');
    std::vector<char> big(8192, 'x');
    // Uncut, the result would be 200 * 21 = 4200 characters. The count still includes all 200
    // replacements, so it does not tell how many are left in the cut text.
    EXPECT_EQ(Zel_Sub_String(many.c_str(), big.data(), "w", rep.c_str()), 200);
    EXPECT_EQ(strlen(big.data()), 1023u);
}

TEST(StringFields, NameValueLine) {
    char out[600];
    // The number is the count of leading tabs.
    Zel_Str_Name_Val_Format("name", 2, "value", out);
    EXPECT_STREQ(out, "\t\tname\t: value");
    // An over-long value is reported (as a diagnostic) and cut at 511.
    std::string v(700, 'v');
    // The buffer is smaller than the 700-character value, so only the cut at 511 keeps the write
    // inside it.
    memset(out, 'x', sizeof out);
    Zel_Str_Name_Val_Format("n", 0, v.c_str(), out);
    EXPECT_EQ(strlen(out), 511u);
    EXPECT_EQ(std::string(out, 4), "n\t: ");
}

// A plain name may contain letters, digits, underscores and hyphens and may start with a digit.
// The C variant also refuses hyphens and a leading digit. "unnamed" is refused by both although
// its characters are fine.
TEST(StringNames, Validity) {
    struct Case {
        const char *name;
        int valid, valid_c;
    } cases[] = {
        {"my-model_2", 1, 0}, {"model", 1, 1}, {"2x", 1, 0},  {"unnamed", 0, 0}, {"", 0, 0},
        {"a b", 0, 0},        {"a.b", 0, 0},   {"_x9", 1, 1}, {"\xE4x", 0, 0},
    };
    for (const Case &c : cases) {
        // Each check gets its own writable copy, since checking can change the text, as the long
        // name below shows.
        char a[64], b[64];
        strcpy(a, c.name);
        strcpy(b, c.name);
        EXPECT_EQ(Zel_Valid_Name(a), c.valid) << c.name;
        EXPECT_EQ(Zel_Valid_Name_For_C(b), c.valid_c) << c.name;
    }
    EXPECT_EQ(Zel_Valid_Name(nullptr), 0);
    std::string sixty(60, 'n');
    char buf[64];
    strcpy(buf, sixty.c_str());
    EXPECT_EQ(Zel_Valid_Name(buf), 1);
    // The 60-character name is accepted, but it is shortened to 48 in the caller's buffer.
    EXPECT_EQ(strlen(buf), 48u);
}

}  // namespace
