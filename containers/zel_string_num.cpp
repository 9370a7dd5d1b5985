// Strings: conversion between text and numbers, the special values and
// numeric validation.  Everything here is locale-independent: decimal text
// is read with std::from_chars and written with std::to_chars.
#include <math.h>
#include <string.h>

#include <bit>
#include <charconv>
#include <cstdint>

#include "containers/zel_string_int.h"
#include "zel_string.h"

namespace {

// Turns text into doubles and ints, writes them back as text, and checks whether text has numeric
// form. Reading first normalizes the text with zell_prepared, then lets the first character choose
// a special value or falls through to zell_atof. Writing looks for a special value before
// formatting digits. The conversions return 1 whatever the text holds, so a caller that must
// reject bad input has to run a validator such as Zel_Str_Is_Numeric first.
inline unsigned char zell_u(char c) { return static_cast<unsigned char>(c); }

inline uint64_t zell_bits(double d) { return std::bit_cast<uint64_t>(d); }

constexpr double kInvalid = ZELD_DBL_INVALID;
// Special values are recognized by their exact bits, so a changed definition that alters either
// pattern stops the build here.
static_assert(std::bit_cast<uint64_t>(kInvalid) == 0x54CB6E83B85F253CULL, "invalid special value");
static_assert(std::bit_cast<uint64_t>(ZELD_DBL_INFINITY) == 0x54B249AD2594C37DULL, "infinity special value");

// Reads a decimal number at the start of s the way the runtime's atof does
// in the "C" locale, but decimal only: optional sign, digits with an optional
// fraction, optional exponent.  Text that does not start a number gives 0
// (no hexadecimal, "nan" or "inf" forms).
double zell_atof(const char *s, const char *end) {
    while (zel_ascii_space(zell_u(*s))) ++s;
    const char *p = s;
    bool neg = false;
    // The sign is taken off by hand because std::from_chars accepts a minus but not a plus.
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    // Only decimal text starts a number: a digit, or a point before one.
    if (!zel_ascii_digit(zell_u(*p)) && !(*p == '.' && zel_ascii_digit(zell_u(p[1])))) return 0.0;
    double v = 0;
    // Parsing stops at the first character that cannot continue the number, so "12abc" gives 12.
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives +-HUGE_VAL and underflow 0, as strtod does.  The
        // exponent's sign tells the two apart.
        const char *e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
        // On a range error v is left unset by from_chars, so it is chosen here: "1e-999" becomes 0
        // and "1e999" becomes HUGE_VAL.
        const bool tiny = e < r.ptr && e[1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        v = 0;
    }
    return neg ? -v : v;
}

// The preparation shared by the two conversions: at most 255 characters,
// stripped, commas removed.
void zell_prepare(const char *text, char *out) {
    // out needs room for 256 bytes: the stripped text has at most 255 characters, and removing
    // commas can only shorten it, as "1,234,567" becomes "1234567".
    char in[ZELC_STRING_NUM_INPUT_SIZE];
    Zel_Copy_String_N(in, text, ZELC_STRING_NUM_INPUT_SIZE - 1);
    char stripped[ZELC_STRING_NUM_INPUT_SIZE];
    zel_strip_string_into(in, stripped, sizeof stripped - 1);
    size_t n = 0;
    for (const char *p = stripped; *p != '\0'; ++p)
        if (*p != ',') out[n++] = *p;
    out[n] = '\0';
}

// The prepared text: the text itself when the preparation would not change
// it (short, and no quotes, white space, commas or non-printing
// characters), else the prepared copy in buf.
const char *zell_prepared(const char *text, char *buf, const char **end) {
    // Null text skips the scan and goes through the copy. So does text of 255 characters or more,
    // since its terminator is not met within the loop.
    if (text != nullptr) {
        size_t i = 0;
        for (; i < ZELC_STRING_NUM_INPUT_SIZE - 1; ++i) {
            const unsigned char c = zell_u(text[i]);
            if (c == '\0') {
                *end = text + i;
                // The result may be the caller's own text rather than buf, so it is valid only as
                // long as both are. In either case end points at the terminator, which zell_atof
                // needs as its limit.
                return text;
            }
            if (c <= 32 || c >= 127 || c == '"' || c == ',') break;
        }
    }
    zell_prepare(text, buf);
    *end = buf + strlen(buf);
    return buf;
}

// "%.15G" without the locale.
int zell_g15(double value, char *out, size_t size) {
    // One byte is held back for the terminator, which to_chars does not write.
    auto r = std::to_chars(out, out + size - 1, value, std::chars_format::general, 15);
    size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
    out[n] = '\0';
    for (size_t i = 0; i < n; ++i) {
        const char c = out[i];
        // Zel_Format_Double depends on this upper case: it finds exponent form by searching for
        // 'E'.
        if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);  // e, inf, nan
    }
    return static_cast<int>(n);
}

// Returns null for an ordinary number. Comparing bits rather than values means a close neighbour
// of a special value is still written as digits.
const char *zell_special_double_word(double v) {
    const uint64_t b = zell_bits(v);
    if (b == zell_bits(ZELD_DBL_INFINITY)) return "infinity";
    if (b == zell_bits(ZELD_DBL_NEG_INFINITY)) return "-infinity";
    if (b == zell_bits(ZELD_DBL_DISABLED)) return "disabled";
    if (b == zell_bits(ZELD_DBL_UNDEFINED)) return "undefined";
    if (b == zell_bits(ZELD_DBL_INVALID)) return "invalid";
    if (b == zell_bits(ZELD_DBL_END)) return "end";
    if (b == zell_bits(ZELD_DBL_UNSPECIFIED)) return "unspecified";
    return nullptr;
}

}  // namespace

int Zel_Str_To_Double(const char *text, double *value) {
    char buf[ZELC_STRING_NUM_INPUT_SIZE];
    const char *end = nullptr;
    const char *t = zell_prepared(text, buf, &end);
    double v;
    // One or two letters settle the special words, so anything starting with 'd' reads as
    // disabled. The match is case-sensitive: "Infinity" reaches zell_atof and gives 0.
    switch (t[0]) {
        case '-': v = t[1] == 'i' ? ZELD_DBL_NEG_INFINITY : zell_atof(t, end); break;
        case 'd': v = ZELD_DBL_DISABLED; break;
        case 'e': v = ZELD_DBL_END; break;
        case 'i': v = ZELD_DBL_INFINITY; break;
        // "unspecified" and "undefined" differ only from the third letter on, so three characters
        // are compared.
        case 'u': v = strncmp(t, "uns", 3) == 0 ? ZELD_DBL_UNSPECIFIED : ZELD_DBL_UNDEFINED; break;
        default: v = zell_atof(t, end); break;
    }
    if (value != nullptr) *value = v;
    return 1;
}

int Zel_Str_To_Int(const char *text, int *value) {
    char buf[ZELC_STRING_NUM_INPUT_SIZE];
    const char *end = nullptr;
    const char *t = zell_prepared(text, buf, &end);
    int v;
    switch (t[0]) {
        case 'd': v = ZELD_INT_DISABLED; break;
        // Words for true and enabled both read as 1, and so does any other text starting with 'e'
        // or 't'.
        case 'e':
        case 't': v = 1; break;
        case 'f': v = 0; break;
        case 'i': v = ZELD_INT_INFINITY; break;
        case 'u': v = ZELD_INT_UNDEFINED; break;
        default: {
            // Truncated toward zero.  Every value whose truncation fits an
            // int is kept as it is (2147483647 and -2147483647 read as the
            // integers they name); beyond the range the value saturates short
            // of the special integers, so that an overflowing number never
            // reads as infinity, disabled or undefined.
            const double d = zell_atof(t, end);
            // These tests must precede the cast, because converting a NaN or an out-of-range
            // double to int is undefined. 2147483647.9 passes and truncates to 2147483647, while
            // 3000000000 gives 2147483646.
            if (d != d)
                v = 0;
            else if (d >= 2147483648.0)
                v = 2147483646;
            else if (d <= -2147483649.0)
                v = -2147483646;
            else
                v = static_cast<int>(d);
            break;
        }
    }
    if (value != nullptr) *value = v;
    return 1;
}

// Goes through the text conversion, so '7' gives 7, 't' gives 1, and a zero character makes empty
// text, which gives 0.
int Zel_Char_To_Int(int c, int *value) {
    const char s[2] = {static_cast<char>(c), '\0'};
    return Zel_Str_To_Int(s, value);
}

void Zel_Str_From_Int(int value, char *destination) {
    switch (value) {
        case ZELD_INT_INFINITY: strcpy(destination, "infinity"); return;
        case ZELD_INT_UNDEFINED: strcpy(destination, "undefined"); return;
        case ZELD_INT_DISABLED: strcpy(destination, "disabled"); return;
        case ZELD_INT_INVALID: strcpy(destination, "invalid"); return;
        default: break;
    }
    // The longest int, "-2147483648", takes 11 characters, so destination must have at least 12
    // bytes with the terminator.
    auto r = std::to_chars(destination, destination + 11, value);
    *r.ptr = '\0';
}

void Zel_Format_Double(double value, char *destination) {
    char t[40];
    const int n = zell_g15(value, t, sizeof t);
    if (strchr(t, 'E') != nullptr || value != value) {  // exponent form, INF, NAN
        memcpy(destination, t, static_cast<size_t>(n) + 1);
        return;
    }
    // Whole values below 10, negative ones included, get a decimal part: 5 becomes "5.0". From 10
    // up to 1000 the digits are copied as they are, so 42 stays "42".
    if (value < 10) {
        memcpy(destination, t, static_cast<size_t>(n) + 1);
        if (strchr(t, '.') == nullptr) strcpy(destination + n, ".0");
        return;
    }
    if (value < 1000) {
        memcpy(destination, t, static_cast<size_t>(n) + 1);
        return;
    }
    // Commas between groups of three digits of the integer part.
    const char *dot = strchr(t, '.');
    const int int_len = dot != nullptr ? static_cast<int>(dot - t) : n;
    char *d = destination;
    for (int i = 0; i < int_len; ++i) {
        // A comma goes in wherever the number of integer digits left is a multiple of three. For
        // 1234567.5 int_len is 7, so commas precede digits 1 and 4, giving "1,234,567.5".
        if (i > 0 && (int_len - i) % 3 == 0) *d++ = ',';
        *d++ = t[i];
    }
    strcpy(d, t + int_len);
}

void Zel_Str_From_Double(double value, char *destination) {
    const char *w = zell_special_double_word(value);
    if (w != nullptr) {
        strcpy(destination, w);
        return;
    }
    Zel_Format_Double(value, destination);
}

void Zel_Strict_Str_From_Double(double value, char *destination) {
    const char *w = zell_special_double_word(value);
    if (w != nullptr) {
        strcpy(destination, w);
        return;
    }
    // No commas or added ".0" here: 1234 is written as "1234", not "1,234". The size passed is 32,
    // so destination must be at least that large.
    zell_g15(value, destination, 32);
}

// ---- validation -----------------------------------------------------------

int Zel_Str_Is_Core(const char *text, int flags) {
    if (text == nullptr) return 0;
    struct Word {
        const char *w;
        int need;
    };
    // Each word lists the flag bits it needs, and all of them must be set. Flags of 0x01 admit
    // "infinity" but not "-infinity", which also needs 0x80. Words match exactly, case included.
    static const Word kWords[] = {
        {"infinite", 0x01},  {"infinity", 0x01}, {"-infinite", 0x81}, {"-infinity", 0x81}, {"unspecified", 0x82},
        {"undefined", 0x44}, {"disabled", 0x08}, {"enabled", 0x50},   {"end", 0xA0},
    };
    for (const Word &w : kWords)
        if (strcmp(text, w.w) == 0) return (flags & w.need) == w.need ? 1 : 0;
    return 0;
}

// Checks characters only, not their order or number, and empty text passes. Zel_Str_Is_Numeric
// therefore pairs it with the form checks.
int Zel_Str_Numeric_Symbols_Valid(const char *text, const char *allowed) {
    if (text == nullptr) return 0;
    const char *al = allowed != nullptr ? allowed : "";
    for (const char *p = text; *p != '\0'; ++p)
        if (!zel_ascii_digit(zell_u(*p)) && strchr(al, *p) == nullptr) return 0;
    return 1;
}

int Zel_Str_Commas_Valid(const char *text) {
    if (text == nullptr) return 0;
    int last_comma = -1, last_dot = -1;
    int i = 0;
    for (; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == ',') {
            if (i == 0) return 0;
            // Starting last_comma at -1 lets one distance rule serve the first group too. In
            // "1,234,567" the second comma is at 5, four past the first; in "1234,567" the comma
            // at 4 is five past -1 and fails.
            if (i >= 4 && i - last_comma != 4) return 0;
            last_comma = i;
        } else if (c == '.') {
            // Once a comma has been seen, only digits, commas and points may follow, so "1,234e5"
            // is refused.
            last_dot = i;
        } else if (last_comma >= 0 && !zel_ascii_digit(zell_u(c))) {
            return 0;
        }
    }
    // Text without commas passes. Otherwise exactly three digits must separate the last comma from
    // the point or the end, as in "1,234.5", where they sit at 1 and 5.
    if (last_comma < 0) return 1;
    if (last_dot < 0) return (i - last_comma - 1 == 3) ? 1 : 0;
    return (last_dot - last_comma == 4) ? 1 : 0;
}

int Zel_Str_Signs_Exps_Valid(const char *text, int is_double) {
    if (text == nullptr) return 0;
    int exp_pos = -1, signs = 0;
    int i = 0;
    for (; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == 'e' || c == 'E') {
            if (exp_pos >= 0 || i == 0) return 0;
            exp_pos = i;
        } else if (c == '+' || c == '-') {
            ++signs;
            if (signs > 2) return 0;
            const bool after_exp = exp_pos >= 0 && i == exp_pos + 1;
            // A sign may stand only at the start or directly after the exponent letter.
            if (i != 0 && !after_exp) return 0;
            if (signs == 2 && !after_exp) return 0;
            // An integer's exponent may not be negative: "1e+3" passes, "1e-3" does not.
            if (after_exp && !is_double && c != '+') return 0;
            // A digit must follow the sign, so "-.5" fails. Reading i + 1 is within the string
            // because its terminator is there at the latest.
            if (!zel_ascii_digit(zell_u(text[i + 1]))) return 0;
        }
    }
    if (i > 0) {
        const char last = text[i - 1];
        if (last == 'e' || last == 'E' || last == '+' || last == '-') return 0;
    }
    return 1;
}

int Zel_Str_Decimal_Point_Valid(const char *text) {
    if (text == nullptr) return 0;
    bool dot = false, exp = false;
    int i = 0;
    for (; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == 'e' || c == 'E') exp = true;
        if (c == '.') {
            // One point is allowed, and only before the exponent, so "1.2.3" and "1e2.5" fail.
            if (dot || exp) return 0;
            dot = true;
        }
    }
    if (i > 0 && text[i - 1] == '.') return 0;
    return 1;
}

int Zel_Str_Is_Numeric(const char *text, int is_double) {
    if (text == nullptr || text[0] == '\0') return 0;
    // This buffer is larger than the conversions' input so that text too long for them still shows
    // its excess length after stripping.
    char t[ZELC_STRING_WORK_SIZE];
    zel_strip_string_into(text, t, sizeof t - 1);
    // Text that strips to nothing is not a number, and text longer than the
    // conversions read would convert to something other than what it says.
    const size_t n = strlen(t);
    if (n == 0 || n >= ZELC_STRING_NUM_INPUT_SIZE) return 0;
    // Special words are tried first because their letters would fail the symbol check below.
    if (Zel_Str_Is_Core(t, is_double ? ZELD_STR_CORE_DOUBLE : ZELD_STR_CORE_INTEGER)) return 1;
    if (is_double && !Zel_Str_Decimal_Point_Valid(t)) return 0;
    return (Zel_Str_Commas_Valid(t) && Zel_Str_Signs_Exps_Valid(t, is_double) &&
            Zel_Str_Numeric_Symbols_Valid(t, is_double ? "eE+-,." : "eE+-,"))
               ? 1
               : 0;
}

int Zel_Str_Is_Double(const char *text) { return Zel_Str_Is_Numeric(text, 1); }
int Zel_Str_Is_Integer(const char *text) { return Zel_Str_Is_Numeric(text, 0); }

// Takes digits and at most one point, with no sign, exponent, comma or space. Empty text passes,
// as no character fails.
int Zel_Str_Is_Double_Strict(const char *text) {
    if (text == nullptr) return 0;
    int dots = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            if (++dots > 1) return 0;
        } else if (!zel_ascii_digit(zell_u(*p))) {
            return 0;
        }
    }
    return 1;
}

int Zel_Str_Is_Integer_Strict(const char *text) {
    if (text == nullptr) return 0;
    for (const char *p = text; *p != '\0'; ++p)
        if (!zel_ascii_digit(zell_u(*p))) return 0;
    return 1;
}

int Zel_Str_Is_Binary_Strict(const char *text) {
    if (text == nullptr) return 0;
    // Only white space in front is skipped; a blank after the digits fails.
    const char *p = Zel_String_Whitespace_Skip(text);
    for (; *p != '\0'; ++p)
        if (*p != '0' && *p != '1') return 0;
    return 1;
}

// Empty text gives 1, so Zel_Str_Is_Hexidecimal_Strict makes sure that at least one character
// remains before calling.
int zel_str_hex_digits(const char *text) {
    if (text == nullptr) return 0;
    for (const char *p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (!zel_ascii_digit(zell_u(c)) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return 0;
    }
    return 1;
}

int Zel_Str_Is_Hexidecimal_Strict(const char *text) {
    if (text == nullptr) return 0;
    char t[ZELC_STRING_WORK_SIZE];
    Zel_Copy_String_N(t, Zel_String_Whitespace_Skip(text), ZELC_STRING_WORK_SIZE - 1);
    const size_t n = strlen(t);
    // A marker is required, in lower case: "0x1F" and "1Fh" pass, while plain "1F" gives 0.
    if (n > 2 && t[0] == '0' && t[1] == 'x') return zel_str_hex_digits(t + 2);
    if (n > 1 && t[n - 1] == 'h') {
        t[n - 1] = '\0';
        return zel_str_hex_digits(t);
    }
    return 0;
}
