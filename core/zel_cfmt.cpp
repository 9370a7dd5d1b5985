// Texts that do not follow the client's locale: std::to_chars in its
// general form is "%g" with the "C" decimal point.  The file-print language
// lives here, below the file package, because the error reporter writes its
// log in it and the file package reports through the reporter.

#include "core/zel_cfmt.h"

#include <charconv>
#include <cmath>

// Number-to-text helpers format through std::to_chars into stack buffers, so they share no state
// and take no lock; NaN and infinity are spelled out before any digits are asked for. The
// file-print walk scans its format once, appends to the caller's string and takes its variadic
// arguments strictly in format order. The string-returning form is a thin wrapper that starts from
// an empty string.
std::string zel_c_format_g(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (precision < 1) precision = 1;  // "%.0g" prints one significant digit
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    // A result longer than the 64-byte buffer gives an empty string, not a cut number.
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

std::string zel_c_format_g_left(double value, int width) {
    std::string s = zel_c_format_g(value);
    // Pads but never cuts: 0.5 in width 6 becomes "0.5" and three blanks, while longer text or a
    // negative width leaves the string as it is.
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string zel_c_format_f(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (precision < 0) precision = 0;
    // The largest double has 309 integer digits; with sign and point, 201 decimals still fit.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

namespace {

void zell_append_double(std::string &out, double d, std::chars_format fmt, int precision) {
    char b[400];
    const auto r = std::to_chars(b, b + sizeof b, d, fmt, precision);
    // On failure the range is empty, so nothing is appended.
    out.append(b, r.ec == std::errc() ? r.ptr : b);
}

}  // namespace

void zel_print_format(std::string &out, const char *format, va_list ap) {
    if (format == nullptr) return;
    for (const char *p = format; *p != '\0'; ++p) {
        switch (*p) {
            case '$': {
                const char *s = va_arg(ap, const char *);
                for (; s != nullptr && *s != '\0'; ++s) {
                    if (*s == '\n') out += '\r';
                    out += *s;
                }
                break;
            }
            case '@': {
                char b[16];
                const auto r = std::to_chars(b, b + sizeof b, va_arg(ap, int));
                out.append(b, r.ptr);
                break;
            }
            case '%': {
                const double d = va_arg(ap, double);
                // 3.0 prints as 3.000000 and 2.5 as 2.5; a large integral value is written with
                // all its digits, hence the 400-byte buffer.
                if (std::isfinite(d) && d == std::floor(d))
                    zell_append_double(out, d, std::chars_format::fixed, 6);
                else
                    zell_append_double(out, d, std::chars_format::general, 6);
                break;
            }
            case '`': zell_append_double(out, va_arg(ap, double), std::chars_format::scientific, 18); break;
            case '^': out += '\t'; break;
            case '|': out += "\r\n"; break;
            case '~':
                // Stopping here also keeps the loop from stepping past the terminator.
                if (p[1] == '\0') return;  // a trailing tilde escapes nothing
                out += *++p;
                break;
            default: out += *p; break;
        }
    }
}

std::string zel_print_string(const char *format, ...) {
    std::string out;
    va_list ap;
    va_start(ap, format);
    zel_print_format(out, format, ap);
    va_end(ap);
    return out;
}
