// Number texts that do not follow the client's locale: std::to_chars in its
// general form is "%g" with the "C" decimal point.

#include "core/zel_cfmt.h"

#include <charconv>
#include <cmath>

std::string zel_c_format_g(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (precision < 1) precision = 1;  // "%.0g" prints one significant digit
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

std::string zel_c_format_g_left(double value, int width) {
    std::string s = zel_c_format_g(value);
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string zel_c_format_f(double value, int precision) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (precision < 0) precision = 0;
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}
