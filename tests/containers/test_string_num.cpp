// Strings: text to number, number to text, special values, validation.
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <string.h>

#include <bit>
#include <cstdint>
#include <string>

#include "zel_string.h"

namespace {

// Checks conversion between text and numbers, where reserved doubles and ints stand for words such
// as "infinity", "disabled" and "undefined". Doubles read from the case tables are compared by
// their 64-bit pattern, because a reserved value can lie one unit away from an ordinary number.
// The converters return 1 for the table cases even when the text holds no number, so it is the
// separate validators that tell good text from bad. Strict variants follow narrower rules, and the
// last test repeats a few calls under a locale with a decimal comma.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

TEST(StringNum, SpecialValueBitPatterns) {
    EXPECT_EQ(Bits(ZELD_DBL_INFINITY), 0x54B249AD2594C37DULL);
    EXPECT_EQ(Bits(ZELD_DBL_INVALID), 0x54CB6E83B85F253CULL);
    // The sum rounds to a neighbour of the literal 3e100, so a comparison has to use the sum.
    // NumberToText depends on this: the sum prints as "invalid" but the literal as "3E+100".
    EXPECT_EQ(Bits(ZELD_DBL_INVALID), Bits(1e100 + 2e100));
    EXPECT_NE(Bits(ZELD_DBL_INVALID), Bits(3e100));  // one unit above
    EXPECT_EQ(Bits(ZELD_DBL_INVALID) - Bits(3e100), 1u);
    // These markers sit at the bottom of the int range: 0x80000000 is -2147483648 and 0x80000001
    // is -2147483647. The casts compare bit patterns without signed literals.
    EXPECT_EQ((uint32_t)ZELD_INT_DISABLED, 0x80000001u);
    EXPECT_EQ((uint32_t)ZELD_INT_UNDEFINED, 0x80000000u);
    EXPECT_EQ((uint32_t)ZELD_INT_INVALID, 0x80000003u);
}

TEST(StringNum, TextToDouble) {
    // Commas are dropped, and so are blanks outside quotes; reading then stops at the first
    // character that does not fit, so "12abc" gives 12. Words go by their opening letters, not
    // their full spelling: "dog" gives the disabled value and "e5" the end value, while "abc" and
    // "nan" give 0. Overflow yields HUGE_VAL with the sign of the text, and underflow yields 0.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"1,234.5", 1234.5},
        {"-inf", ZELD_DBL_NEG_INFINITY},
        {"unspecified", ZELD_DBL_UNSPECIFIED},
        {"undefined", ZELD_DBL_UNDEFINED},
        {"u", ZELD_DBL_UNDEFINED},
        {"abc", 0},
        {"inf", ZELD_DBL_INFINITY},
        {"dog", ZELD_DBL_DISABLED},
        {"e5", ZELD_DBL_END},
        {"-12.5e2", -1250},
        {" \"3 .5\" ", 3},  // kept inside quotes: reads "3"
        {" 3 .5 ", 3.5},
        {"+7", 7},
        {".25", 0.25},
        {"12abc", 12},
        {"0x10", 0},  // decimal only
        {"nan", 0},
        {"", 0},
        {nullptr, 0},
        {"-", 0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0},
    };
    for (const Case &c : cases) {
        // Starting from -42 shows that a 0 was really stored, also for null and "". Comparing bits
        // further requires that "-" gives plain zero and not negative zero.
        double v = -42;
        EXPECT_EQ(Zel_Str_To_Double(c.text, &v), 1);
        EXPECT_EQ(Bits(v), Bits(c.value)) << (c.text ? c.text : "(null)") << " gave " << v;
    }
}

TEST(StringNum, TextToDoubleReadsAtMost255Characters) {
    // 255 ones make about 1.11e254. If the trailing "999" were read too, the value would be a
    // thousand times larger and the ratio below would show it.
    std::string t(255, '1');
    t += "999";
    double v = 0;
    Zel_Str_To_Double(t.c_str(), &v);
    EXPECT_NEAR(v / 1.111111111111111e254, 1.0, 1e-12);
}

TEST(StringNum, TextToInt) {
    // The text is read as a double and cut toward zero, so 12.7 gives 12 and -12.7 gives -12, and
    // exponents and commas are accepted. Values out of range stop at 2147483646 or its negative,
    // one short of the largest int.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"true", 1},
        {"enabled", 1},
        {"false", 0},
        {"infinite", ZELD_INT_INFINITY},
        {"disabled", ZELD_INT_DISABLED},
        {"undefined", ZELD_INT_UNDEFINED},
        {"12.7", 12},
        {"-12.7", -12},
        {"1e3", 1000},
        {"1,000", 1000},
        {"abc", 0},
        {"99999999999", 2147483646},
        {"-99999999999", -2147483646},
    };
    for (const Case &c : cases) {
        int v = -42;
        EXPECT_EQ(Zel_Str_To_Int(c.text, &v), 1);
        EXPECT_EQ(v, c.value) << c.text;
    }
    int v = 0;
    Zel_Char_To_Int('7', &v);
    EXPECT_EQ(v, 7);
    // A single character follows the same word rules as a string, so 't' counts as true.
    Zel_Char_To_Int('t', &v);
    EXPECT_EQ(v, 1);
}

// Every value whose truncation fits an int is read exactly, the ends of the
// range included; only values beyond it saturate.
TEST(StringNum, TextToIntKeepsTheWholeIntRange) {
    // The value after truncation decides: 2147483647.9 still fits, but 2147483648 does not and
    // becomes 2147483646, which is less than the largest exact result. Note that "-2147483648"
    // yields the bits of ZELD_INT_UNDEFINED, so the result alone cannot tell the two apart.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"2147483647", 2147483647},         {"-2147483647", -2147483647},  {"-2147483648", -2147483647 - 1},
        {"2147483646", 2147483646},         {"-2147483646", -2147483646},  {"2147483647.9", 2147483647},
        {"-2147483648.9", -2147483647 - 1}, {"2,147,483,647", 2147483647}, {"2147483648", 2147483646},
        {"-2147483649", -2147483646},
    };
    for (const Case &c : cases) {
        int v = -42;
        EXPECT_EQ(Zel_Str_To_Int(c.text, &v), 1);
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(StringNum, NumberToText) {
    char out[64];
    // -2147483646 lies between the disabled marker (-2147483647) and the invalid one (-2147483645)
    // but is not reserved, so it must print as a number.
    struct {
        int v;
        const char *text;
    } ints[] = {{ZELD_INT_INFINITY, "infinity"},
                {ZELD_INT_UNDEFINED, "undefined"},
                {ZELD_INT_DISABLED, "disabled"},
                {ZELD_INT_INVALID, "invalid"},
                {0, "0"},
                {-2147483646, "-2147483646"},
                {42, "42"}};
    for (auto &c : ints) {
        Zel_Str_From_Int(c.v, out);
        EXPECT_STREQ(out, c.text);
    }
    // Zel_Format_Double prints reserved values as numbers where the other two print words. The
    // strict form leaves out commas and a trailing ".0". Whole numbers are not treated alike by
    // the other two: 7 and -12345 gain ".0", 12 and 999 do not, and -12345 gets no comma. 0.1 +
    // 0.2 prints as "0.3", so the text does not preserve every bit of a double.
    struct {
        double v;
        const char *from, *strict, *format;
    } dbls[] = {
        {ZELD_DBL_INFINITY, "infinity", "infinity", "1E+100"},
        {ZELD_DBL_NEG_INFINITY, "-infinity", "-infinity", "-2E+100"},
        {ZELD_DBL_DISABLED, "disabled", "disabled", "-1E+100"},
        {ZELD_DBL_UNDEFINED, "undefined", "undefined", "2E+100"},
        {ZELD_DBL_INVALID, "invalid", "invalid", "3E+100"},
        {3e100, "3E+100", "3E+100", "3E+100"},
        {ZELD_DBL_END, "end", "end", "4E+100"},
        {ZELD_DBL_UNSPECIFIED, "unspecified", "unspecified", "-4E+100"},
        {0.5, "0.5", "0.5", "0.5"},
        {7, "7.0", "7", "7.0"},
        {5, "5.0", "5", "5.0"},
        {-12345, "-12345.0", "-12345", "-12345.0"},
        {12, "12", "12", "12"},
        {999, "999", "999", "999"},
        {1000, "1,000", "1000", "1,000"},
        {1234.25, "1,234.25", "1234.25", "1,234.25"},
        {1234567.5, "1,234,567.5", "1234567.5", "1,234,567.5"},
        {1e20, "1E+20", "1E+20", "1E+20"},
        {0.0001, "0.0001", "0.0001", "0.0001"},
        {1e-5, "1E-05", "1E-05", "1E-05"},
        {123456789012345.0, "123,456,789,012,345", "123456789012345", "123,456,789,012,345"},
        {0.1 + 0.2, "0.3", "0.3", "0.3"},
    };
    for (auto &c : dbls) {
        Zel_Str_From_Double(c.v, out);
        EXPECT_STREQ(out, c.from) << c.v;
        Zel_Strict_Str_From_Double(c.v, out);
        EXPECT_STREQ(out, c.strict) << c.v;
        Zel_Format_Double(c.v, out);
        EXPECT_STREQ(out, c.format) << c.v;
    }
}

TEST(StringNum, SpecialValuesRoundTrip) {
    // Each word written must read back to the identical bits. The invalid markers are in neither
    // list, so nothing is promised here about reading "invalid".
    const double specials[] = {ZELD_DBL_INFINITY,  ZELD_DBL_NEG_INFINITY, ZELD_DBL_DISABLED,
                               ZELD_DBL_UNDEFINED, ZELD_DBL_END,          ZELD_DBL_UNSPECIFIED};
    for (double s : specials) {
        char out[64];
        Zel_Str_From_Double(s, out);
        double back = 0;
        Zel_Str_To_Double(out, &back);
        EXPECT_EQ(Bits(back), Bits(s)) << out;
    }
    const int ispecials[] = {ZELD_INT_INFINITY, ZELD_INT_DISABLED, ZELD_INT_UNDEFINED};
    for (int s : ispecials) {
        char out[64];
        Zel_Str_From_Int(s, out);
        int back = 0;
        Zel_Str_To_Int(out, &back);
        EXPECT_EQ(back, s) << out;
    }
}

TEST(StringNum, NumericValidation) {
    // Neither check includes the other: "undefined" and "enabled" pass only as integers, "end" and
    // "unspecified" only as doubles. Words must match exactly, so "Infinity" fails although lower
    // case passes. "1e+3" is an integer but "1e-3" is not, commas must form groups of three, and
    // ".5" passes where "5." and "-.5" fail. Blanks are removed first, which is why "1 000"
    // passes.
    struct Case {
        const char *text;
        int is_double, is_integer;
    } cases[] = {
        {"1,234.5", 1, 0},     {"-1.5e-3", 1, 0},  {"infinity", 1, 1}, {"end", 1, 0},   {"-infinity", 1, 0},
        {"1.2.3", 0, 0},       {"5.", 0, 0},       {"1e5.5", 0, 0},    {"1,23", 0, 0},  {"undefined", 0, 1},
        {"--5", 0, 0},         {"1e+3", 1, 1},     {"enabled", 0, 1},  {"1.5", 1, 0},   {"1e-3", 1, 0},
        {"12", 1, 1},          {"", 0, 0},         {nullptr, 0, 0},    {"   ", 0, 0},   {"\"\"", 0, 0},
        {"unspecified", 1, 0}, {"disabled", 1, 1}, {"Infinity", 0, 0}, {"1,234", 1, 1}, {"12,345.5", 1, 0},
        {"1234,5", 0, 0},      {",123", 0, 0},     {"1,234e5", 0, 0},  {"-5", 1, 1},    {"5-3", 0, 0},
        {"e5", 0, 0},          {"5e", 0, 0},       {"-.5", 0, 0},      {".5", 1, 0},    {"1 000", 1, 1},
        {"abc", 0, 0},         {"0x1F", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_Str_Is_Double(c.text), c.is_double) << (c.text ? c.text : "(null)");
        EXPECT_EQ(Zel_Str_Is_Integer(c.text), c.is_integer) << (c.text ? c.text : "(null)");
    }
    // Text that strips to more than the 255 characters the conversions read
    // is not accepted.
    std::string longnum(300, '1');
    EXPECT_EQ(Zel_Str_Is_Integer(longnum.c_str()), 0);
}

TEST(StringNum, SyntaxChecks) {
    // The second argument says whether a negative exponent is allowed: "5e-3" passes with 1 and
    // fails with 0, while "5e+3" needs no permission.
    EXPECT_EQ(Zel_Str_Signs_Exps_Valid("5e-3", 1), 1);
    EXPECT_EQ(Zel_Str_Signs_Exps_Valid("5e-3", 0), 0);
    EXPECT_EQ(Zel_Str_Signs_Exps_Valid("5e+3", 0), 1);
    EXPECT_EQ(Zel_Str_Signs_Exps_Valid("-5e-3", 1), 1);
    EXPECT_EQ(Zel_Str_Signs_Exps_Valid("5ee3", 1), 0);
    EXPECT_EQ(Zel_Str_Commas_Valid("1,234,567.25"), 1);
    // After the first comma each group needs three digits, and "56" has two. The next case shows
    // that a leading sign is refused by this check.
    EXPECT_EQ(Zel_Str_Commas_Valid("1,234,56"), 0);
    EXPECT_EQ(Zel_Str_Commas_Valid("-123,456"), 0);
    EXPECT_EQ(Zel_Str_Decimal_Point_Valid("1.5e3"), 1);
    // A point is accepted before the exponent but not inside it.
    EXPECT_EQ(Zel_Str_Decimal_Point_Valid("1e3.5"), 0);
    // The second argument lists the symbols allowed besides digits. Only the characters are
    // checked and not their places, since "1+2" passes without being a number.
    EXPECT_EQ(Zel_Str_Numeric_Symbols_Valid("1+2", "+"), 1);
    EXPECT_EQ(Zel_Str_Numeric_Symbols_Valid("1+2", "-"), 0);
    // The type argument selects which words count, so "end" is known for doubles but not for
    // integers.
    EXPECT_EQ(Zel_Str_Is_Core("end", ZELD_STR_CORE_DOUBLE), 1);
    EXPECT_EQ(Zel_Str_Is_Core("end", ZELD_STR_CORE_INTEGER), 0);
    EXPECT_EQ(Zel_Str_Is_Core("infinite", 0x01), 1);
    EXPECT_EQ(Zel_Str_Is_Core("-infinite", 0x01), 0);
}

TEST(StringNum, StrictForms) {
    // Empty text passes every strict check except the hexadecimal one, and a minus sign fails them
    // all. Hexadecimal needs a marker, "0x" in front or a lower-case "h" behind, plus at least one
    // digit, so "0x", "h" and "12H" fail. Leading white space is tolerated by the binary and
    // hexadecimal checks but not by the double and integer ones.
    struct Case {
        const char *text;
        int dbl, integer, binary, hex;
    } cases[] = {
        {"", 1, 1, 1, 0},      {"123", 1, 1, 0, 0},     {"1.5", 1, 0, 0, 0}, {"1.5.", 0, 0, 0, 0},
        {" 0101", 0, 0, 1, 0}, {"\t0x1fA", 0, 0, 0, 1}, {"0x", 0, 0, 0, 0},  {"ffh", 0, 0, 0, 1},
        {"h", 0, 0, 0, 0},     {"0xg1", 0, 0, 0, 0},    {"12H", 0, 0, 0, 0}, {"-1", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Zel_Str_Is_Double_Strict(c.text), c.dbl) << c.text;
        EXPECT_EQ(Zel_Str_Is_Integer_Strict(c.text), c.integer) << c.text;
        EXPECT_EQ(Zel_Str_Is_Binary_Strict(c.text), c.binary) << c.text;
        EXPECT_EQ(Zel_Str_Is_Hexidecimal_Strict(c.text), c.hex) << c.text;
    }
    EXPECT_EQ(zel_str_hex_digits("09afAF"), 1);
    EXPECT_EQ(zel_str_hex_digits("0g"), 0);
}

TEST(StringNum, CommaLocaleDoesNotChangeNumbers) {
    // A failed setlocale changes nothing, so skipping before the restoring call at the end is
    // harmless. A skipped run says nothing about locale handling.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    char out[64];
    Zel_Format_Double(1234.25, out);
    EXPECT_STREQ(out, "1,234.25");
    Zel_Strict_Str_From_Double(0.5, out);
    EXPECT_STREQ(out, "0.5");
    double v = 0;
    // In this locale the C library expects a comma as the decimal mark, so a plain strtod would
    // stop at the point and give 2.
    Zel_Str_To_Double("2.5", &v);
    EXPECT_EQ(v, 2.5);
    Zel_Str_To_Double("1,234.5", &v);
    EXPECT_EQ(v, 1234.5);
    EXPECT_EQ(Zel_Str_Is_Double("2.5"), 1);
    // The literal is split because a hex escape takes every hex digit that follows; without the
    // break the 'e' would become part of \x9F.
    char name[] =
        "Stra\xC3\x9F"
        "e";  // letters outside ASCII are not name characters
    EXPECT_EQ(Zel_Valid_Name(name), 0);
    // The locale belongs to the whole process, so later tests in the same program would inherit
    // the German one.
    setlocale(LC_ALL, "C");
}

}  // namespace
