// Number formatting for columns: fixed fraction digits, padded integer
// parts, thousands separators, signs, trailing-zero handling, special
// values as words, and format states that recommend widths.

#include "zel_na.h"

#include <math.h>
#include <string.h>

#include <charconv>
#include <string>

#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_string.h"
#include "zel_unimem.h"
#include "numeric/zel_numeric_int.h"
#include "platform/zel_oe_std.h"

namespace {

bool zell_same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

const char *zell_special_word(double v) {
    static const struct {
        double value;
        const char *word;
    } kWords[] = {{ZELD_DBL_INFINITY, "Infinity"},   {ZELD_DBL_NEG_INFINITY, "-Infinity"},
                  {ZELD_DBL_UNDEFINED, "Undefined"}, {ZELD_DBL_INVALID, "Invalid"},
                  {ZELD_DBL_END, "Vector end"},      {ZELD_DBL_UNSPECIFIED, "Unspecified"}};
    for (const auto &w : kWords)
        if (zell_same_bits(v, w.value)) return w.word;
    return nullptr;
}

// "%.*f" of a non-negative value in the "C" form, whatever the locale.
std::string zell_fixed(double magnitude, int precision) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

// Leftmost-digit position: the number of integer digits, or -k for a first
// nonzero digit in the k-th fraction place; 1 for zero.  Computed from
// natural logarithms as the family's programs always have, so exact powers
// of ten from 1000 up may come out one short.
int zell_leftmost_digit_pos(double x) {
    x = fabs(x);
    if (x == 0) return 1;
    const int k = static_cast<int>(floor(log(x) / log(10.0)));
    return k >= 0 ? k + 1 : k;
}

// Significant fraction digits of x, at most 10; 10 below 1e-10 (negative
// values included).
int zell_fraction_precision(double x) {
    if (x < 1e-10) return 10;
    std::string t = zell_fixed(x, 10);
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return 0;
    std::string frac = t.substr(dot + 1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return static_cast<int>(frac.size());
}

// Inserts commas into the integer digits of text (after a leading sign).
std::string zell_commas(const std::string &text, int digits) {
    std::string out;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) out += text[i++];
    int count = digits;
    for (; i < text.size(); ++i) {
        out += text[i];
        if (count > 0) {
            if (count > 3 && count % 3 == 1) out += ',';
            --count;
        }
    }
    return out;
}

int zell_format(double value, int int_width, int precision, int pad_mode, int zero_mode, int options,
                std::string &out) {
    if (const char *word = zell_special_word(value)) {
        out = word;
        return 1;
    }
    if (int_width < 0) int_width = 0;
    if (precision < 0) precision = 0;
    if (precision > 340) precision = 340;  // beyond any significant digit of a double
    std::string text;
    // Negative zero is zero: it takes no minus sign and, with the plus
    // option, the '+' of a non-negative value.
    if (value == 0) value = 0.0;
    double magnitude = value;
    if (value < 0) {
        if (!(options & ZELD_NA_NO_MINUS)) text += '-';
        magnitude = -value;
    } else if (options & ZELD_NA_PLUS) {
        text += '+';
    }
    std::string digits = zell_fixed(magnitude, precision);
    if (int_width == 0 && magnitude < 1 && !digits.empty() && digits[0] == '0') digits.erase(0, 1);
    text += digits;
    int d = 0;
    for (char c : digits) {
        if (c == '.') break;
        if (c >= '0' && c <= '9') ++d;
    }
    const int result = d > int_width ? -1 : 1;
    int g = d + ((text.empty() || text[0] < '0' || text[0] > '9') ? 1 : 0);
    if (options & ZELD_NA_COMMAS) {
        const std::string with = zell_commas(text, d);
        g += static_cast<int>(with.size() - text.size());
        text = with;
    }
    std::string pad;
    if (g < int_width) {
        if (pad_mode == 0)
            pad.assign(static_cast<size_t>(int_width - g), ' ');
        else if (pad_mode == 1)
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_na_package, "Padding left with zeros is unimplemented", nullptr,
                            nullptr);
    }
    out = pad + text;
    if (precision > 0 && zero_mode != 1) {
        // Trailing fraction zeros, keeping the one right after the point.
        size_t end = out.size();
        while (end >= 2 && out[end - 1] == '0' && out[end - 2] != '.') {
            if (zero_mode == 0) out[end - 1] = ' ';
            --end;
        }
        if (zero_mode != 0) out.resize(end);
    }
    return result;
}

}  // namespace

int Zel_Na_Double_To_String_Lim(double value, int int_width, int precision, int pad_mode, int zero_mode, int options,
                                char *destination, int size) try {
    if (destination == nullptr || size <= 0) return -1;
    std::string out;
    int result = zell_format(value, int_width, precision, pad_mode, zero_mode, options, out);
    if (out.size() >= static_cast<size_t>(size)) {
        out.resize(static_cast<size_t>(size) - 1);
        result = -1;
    }
    memcpy(destination, out.c_str(), out.size() + 1);
    return result;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Na_Double_To_String(double value, int int_width, int precision, int pad_mode, int zero_mode, int options,
                            char *destination) try {
    if (destination == nullptr) return -1;
    std::string out;
    const int result = zell_format(value, int_width, precision, pad_mode, zero_mode, options, out);
    // The text is staged in general memory, so exhaustion is reported and
    // leaves the destination unwritten.
    char *staged = static_cast<char *>(Zel_Alloc_Memory(static_cast<int>(out.size() + 1)));
    if (staged == nullptr) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_na_package, "Out of memory.", nullptr, nullptr);
        return -1;
    }
    memcpy(staged, out.c_str(), out.size() + 1);
    memcpy(destination, staged, out.size() + 1);
    Zel_Dealloc_Memory(staged);
    return result;
}
ZEL_OE_STD_CATCH(-1)

Zel_Na_Format_State *Zel_Na_Format_State_Create(void) {
    return static_cast<Zel_Na_Format_State *>(Zel_Alloc_Memory(static_cast<int>(sizeof(Zel_Na_Format_State))));
}

void Zel_Na_Format_State_Update(Zel_Na_Format_State *s, double value) try {
    if (s == nullptr) return;
    const int p = zell_leftmost_digit_pos(value);
    if (p > 0 && p > s->int_digits) s->int_digits = p;
    const int f = zell_fraction_precision(value);
    if (f > s->frac_digits) s->frac_digits = f;
    if (fabs(value) > s->max_abs) s->max_abs = fabs(value);
}
ZEL_OE_STD_CATCH_VOID

void Zel_Na_Format_Recommend(const Zel_Na_Format_State *s, int min_width, int min_int_digits, int min_frac_digits,
                             int *int_digits, int *frac_digits) {
    int id = s ? s->int_digits : 0;
    int fd = s ? s->frac_digits : 0;
    if (s == nullptr || s->max_abs == 0) {
        fd = 0;
    } else {
        const int e = static_cast<int>(3 - log10(s->max_abs));
        if (e < fd) fd = e <= 0 ? 0 : e;
    }
    if (id < min_int_digits) id = min_int_digits;
    if (fd < min_frac_digits) fd = min_frac_digits;
    if (id + fd < min_width) id = min_width - fd;
    if (int_digits) *int_digits = id;
    if (frac_digits) *frac_digits = fd;
}

void Zel_Na_Format_Recommend_Based_On_Range(double low, double high, double step, int options, int *int_width,
                                            int *frac_digits) try {
    const int h = zell_leftmost_digit_pos(high), l = zell_leftmost_digit_pos(low);
    int w = h > l ? h : l;
    if (w <= 0)
        w = 0;
    else if (options & ZELD_NA_COMMAS)
        w += (w - 1) / 3;
    if (h >= l && high > 0 && (options & ZELD_NA_PLUS))
        ++w;
    else if (l >= h && low < 0 && !(options & ZELD_NA_NO_MINUS))
        ++w;
    if (int_width) *int_width = w;
    if (frac_digits) *frac_digits = zell_fraction_precision(step);
}
ZEL_OE_STD_CATCH_VOID

void Zel_Na_Format_State_Destroy(Zel_Na_Format_State *s) {
    if (s != nullptr) Zel_Unimem_Free(s);
}
