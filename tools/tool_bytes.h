// Reading the library's portable (big-endian) items out of a byte buffer,
// with every length and count checked against what remains.  Shared by
// zel-ptbl and zel-pstate.
#ifndef ZEL_TOOL_BYTES_H
#define ZEL_TOOL_BYTES_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace zel_tool {

// Whole contents of a file; false when it cannot be read.
inline bool read_file(const char *path, std::string &out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return !f.bad();
}

class Bytes {
public:
    explicit Bytes(const std::string &data) : d_(data) {}
    size_t pos() const { return pos_; }
    size_t left() const { return d_.size() - pos_; }
    bool at_end() const { return pos_ >= d_.size(); }
    // The reason of the last failed read.
    const std::string &error() const { return error_; }

    bool u8(uint8_t &v) {
        if (!need(1, "byte")) return false;
        v = static_cast<uint8_t>(d_[pos_++]);
        return true;
    }
    bool i16(int16_t &v) {
        uint32_t u;
        if (!be(2, "short", u)) return false;
        v = static_cast<int16_t>(static_cast<uint16_t>(u));
        return true;
    }
    bool i32(int32_t &v, const char *what = "int") {
        uint32_t u;
        if (!be(4, what, u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool f64(double &v) {
        if (!need(8, "double")) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u = (u << 8) | static_cast<uint8_t>(d_[pos_++]);
        memcpy(&v, &u, sizeof v);
        return true;
    }
    // A string: int length, then that many bytes; null for length -1.
    bool str(std::string &s, bool &is_null) {
        const size_t at = pos_;
        int32_t n;
        if (!i32(n, "string length")) return false;
        is_null = n == -1;
        s.clear();
        if (is_null) return true;
        if (n < 0) return fail(at, "string length " + std::to_string(n) + " is negative");
        if (static_cast<size_t>(n) > left())
            return fail(at, "string of " + std::to_string(n) + " bytes, only " + std::to_string(left()) + " remain");
        s.assign(d_, pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return true;
    }
    // A count of items of item_size bytes each that must fit in what remains.
    bool count(int32_t &n, size_t item_size, const char *what) {
        const size_t at = pos_;
        if (!i32(n, what)) return false;
        if (n < 0) return fail(at, std::string(what) + " " + std::to_string(n) + " is negative");
        if (item_size > 0 && static_cast<size_t>(n) > left() / item_size)
            return fail(at, std::string(what) + " " + std::to_string(n) + " needs " +
                                std::to_string(static_cast<uint64_t>(n) * item_size) + " bytes, only " +
                                std::to_string(left()) + " remain");
        return true;
    }
    bool raw(size_t n, std::string &out) {
        if (!need(n, "bytes")) return false;
        out.assign(d_, pos_, n);
        pos_ += n;
        return true;
    }

private:
    bool need(size_t n, const char *what) {
        if (left() >= n) return true;
        return fail(pos_, std::string(what) + " needs " + std::to_string(n) + " bytes, only " + std::to_string(left()) +
                              " remain");
    }
    bool be(size_t n, const char *what, uint32_t &u) {
        if (!need(n, what)) return false;
        u = 0;
        for (size_t i = 0; i < n; ++i) u = (u << 8) | static_cast<uint8_t>(d_[pos_++]);
        return true;
    }
    bool fail(size_t at, const std::string &why) {
        char where[32];
        snprintf(where, sizeof where, "offset %zu: ", at);
        error_ = where + why;
        return false;
    }

    const std::string &d_;
    size_t pos_ = 0;
    std::string error_;
};

// Text in double quotes with C escapes for anything not printable.
inline std::string quoted(const std::string &s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            r += static_cast<char>(c);
        } else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        }
    }
    return r + "\"";
}

// Up to max bytes as hex pairs ("…" when more follow).
inline std::string hex(const std::string &s, size_t max = 16) {
    std::string r;
    char b[4];
    for (size_t i = 0; i < s.size() && i < max; ++i) {
        snprintf(b, sizeof b, "%s%02x", i ? " " : "", static_cast<unsigned char>(s[i]));
        r += b;
    }
    if (s.size() > max) r += " ...";
    return r;
}

}  // namespace zel_tool

#endif
