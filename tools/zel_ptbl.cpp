// zel-ptbl: shows what a file in the library's portable (big-endian)
// encoding holds, as typed values given a layout, or as raw 32-bit words.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool_bytes.h"
#include "zel_version.h"

namespace {

const char kHelp[] =
    "Usage: zel-ptbl [--layout LAYOUT | --words] FILE\n"
    "Shows the contents of a file in the portable (big-endian) encoding.\n"
    "\n"
    "  --layout LAYOUT  the items the file holds, in order, separated by commas:\n"
    "                     b   byte            h   short (2 bytes)\n"
    "                     i   int (4 bytes)   d   double (8 bytes)\n"
    "                     s   string (int length, then the bytes; -1 for null)\n"
    "                     ia  int array       da  double array (int count, items)\n"
    "                     tl  textlist (int count, then strings)\n"
    "                     rl  list of records (int count, int size, raw records)\n"
    "                   a final '*' repeats the layout until the end of the file\n"
    "                   (example: --layout 's,i*')\n"
    "  --words          every 4 bytes as a big-endian word, in hex and decimal\n"
    "                   (the default without --layout)\n"
    "  --help           this text;  --version  the library's version\n"
    "\n"
    "Each item is printed as: offset (hex), type, value.\n"
    "Exit status: 0 when the file matches the layout exactly, 1 when an item is\n"
    "truncated or bytes are left over, 2 on a usage error or an unreadable file.\n";

int usage(const char *why) {
    fprintf(stderr, "zel-ptbl: %s\nTry 'zel-ptbl --help'.\n", why);
    return 2;
}

// Splits the layout at commas into items and checks each against the known names. For 's,i*' the
// star is removed first, repeat becomes true and items becomes s, i. On failure items may already
// hold the names before the bad one, so the caller must not use it.
bool parse_layout(const std::string &text, std::vector<std::string> &items, bool &repeat) {
    std::string t = text;
    repeat = !t.empty() && t.back() == '*';
    if (repeat) t.pop_back();
    size_t start = 0;
    // The test is <= so that an empty last item is still examined: for 's,' start reaches 2, the
    // size of the text, and the empty name is rejected. An empty text, as left by a lone '*',
    // fails the same way.
    while (start <= t.size()) {
        const size_t comma = t.find(',', start);
        const std::string item = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // show() must have a branch for each name here. Its last branch takes whatever is not
        // matched earlier as rl, so a name added here alone would be read as a record list.
        static const char *const known[] = {"b", "h", "i", "d", "s", "ia", "da", "tl", "rl"};
        bool ok = false;
        for (const char *k : known) ok = ok || item == k;
        if (!ok) return false;
        items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return !items.empty();
}

// Prints one item; false (with the reason in b.error()) when it is truncated.
bool show(zel_tool::Bytes &b, const std::string &item) {
    // The offset is taken before any read, so the printed line points to the start of the item.
    // Scalars, strings and number arrays build a line that is printed at the end; tl and rl print
    // as they go and return early.
    const size_t at = b.pos();
    std::string line;
    char num[64];
    if (item == "b") {
        uint8_t v;
        if (!b.u8(v)) return false;
        snprintf(num, sizeof num, "%u", v);
        line = std::string("byte    ") + num;
    } else if (item == "h") {
        int16_t v;
        if (!b.i16(v)) return false;
        snprintf(num, sizeof num, "%d", v);
        line = std::string("short   ") + num;
    } else if (item == "i") {
        int32_t v;
        if (!b.i32(v)) return false;
        snprintf(num, sizeof num, "%" PRId32, v);
        line = std::string("int     ") + num;
    } else if (item == "d") {
        double v;
        if (!b.f64(v)) return false;
        snprintf(num, sizeof num, "%.17g", v);
        line = std::string("double  ") + num;
    } else if (item == "s") {
        std::string s;
        bool null;
        if (!b.str(s, null)) return false;
        line = std::string("string  ") + (null ? "(null)" : zel_tool::quoted(s));
    } else if (item == "ia" || item == "da") {
        const bool ints = item == "ia";
        int32_t n;
        // This is the check for the whole array: the item size goes in with the count, and the
        // reads in the loop below do not test their results.
        if (!b.count(n, ints ? 4 : 8, ints ? "int array count" : "double array count")) return false;
        line = (ints ? "int[" : "double[") + std::to_string(n) + "]";
        // Pads to the 8 columns the scalar type names take: "int[3]" gets two spaces. A label that
        // is already 8 or longer, such as "double[2]", gets one space as a separator.
        if (line.size() < 8)
            line.resize(8, ' ');
        else
            line += ' ';
        for (int32_t k = 0; k < n; ++k) {
            if (ints) {
                int32_t v = 0;
                b.i32(v);
                snprintf(num, sizeof num, "%s%" PRId32, k ? " " : "", v);
            } else {
                double v = 0;
                b.f64(v);
                snprintf(num, sizeof num, "%s%.17g", k ? " " : "", v);
            }
            line += num;
        }
    } else if (item == "tl") {
        int32_t n;
        // A string takes at least its 4-byte length, even when it is null or empty, hence 4 as the
        // smallest item size.
        if (!b.count(n, 4, "textlist count")) return false;
        // The heading goes out before the strings are read, so a list that breaks off still shows
        // its heading and the lines before the break.
        printf("%06zx  textlist[%d]\n", at, static_cast<int>(n));
        for (int32_t k = 0; k < n; ++k) {
            const size_t lat = b.pos();
            std::string s;
            bool null;
            if (!b.str(s, null)) return false;
            printf("%06zx    line %d  %s\n", lat, static_cast<int>(k), null ? "(null)" : zel_tool::quoted(s).c_str());
        }
        return true;
    } else {  // rl
        // The record size follows the count in the file, so the count cannot be checked against
        // the remaining bytes until both are read; both calls therefore pass 0 as the item size.
        int32_t n, size;
        if (!b.count(n, 0, "record count") || !b.count(size, 0, "record size")) return false;
        // Dividing avoids a product that could overflow, and the test for size > 0 keeps the
        // division from dividing by zero. With 100 bytes left and records of 12, 100 / 12 is 8, so
        // 9 records are refused. This branch prints its own reason because no Bytes read has
        // failed.
        if (size > 0 && static_cast<size_t>(n) > b.left() / static_cast<size_t>(size)) {
            fprintf(stderr, "zel-ptbl: offset %zu: %d records of %d bytes, only %zu bytes remain\n", at,
                    static_cast<int>(n), static_cast<int>(size), b.left());
            return false;
        }
        printf("%06zx  records[%d] of %d bytes\n", at, static_cast<int>(n), static_cast<int>(size));
        for (int32_t k = 0; k < n; ++k) {
            const size_t rat = b.pos();
            std::string r;
            // The result is not tested, since the comparison above has already shown that n
            // records of this size fit.
            b.raw(static_cast<size_t>(size), r);
            printf("%06zx    record %d  %s\n", rat, static_cast<int>(k), zel_tool::hex(r).c_str());
        }
        return true;
    }
    printf("%06zx  %s\n", at, line.c_str());
    return true;
}

// Dumps the data without a layout. Bytes left after the last full word are shown in hex but do not
// change the status, which is 0 here; a layout run treats leftovers as an error.
int words(const std::string &data) {
    size_t i = 0;
    // Adding to i rather than subtracting from the size keeps the test right for data shorter than
    // 4 bytes, where the unsigned subtraction would wrap. With 10 bytes it gives words at 0 and 4
    // and leaves 2 bytes.
    for (; i + 4 <= data.size(); i += 4) {
        uint32_t u = 0;
        // The cast to uint8_t stops a byte of 0x80 or more from being sign-extended into the
        // higher bits. Bytes 00 00 01 02 give 0x00000102, decimal 258; FF FF FF FE shows as -2.
        for (size_t k = 0; k < 4; ++k) u = (u << 8) | static_cast<uint8_t>(data[i + k]);
        printf("%06zx  %08" PRIx32 "  %" PRId32 "\n", i, u, static_cast<int32_t>(u));
    }
    if (i < data.size())
        printf("%06zx  %s  (%zu trailing bytes)\n", i, zel_tool::hex(data.substr(i)).c_str(), data.size() - i);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string layout, path;
    bool raw_words = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (a == "--version") {
            printf("zel-ptbl (Zel %s)\n", Zel_Version_String());
            return 0;
        } else if (a == "--words") {
            raw_words = true;
        } else if (a == "--layout") {
            if (++i >= argc) return usage("--layout needs a layout");
            layout = argv[i];
        } else if (a.rfind("--layout=", 0) == 0) {
            // 9 is the length of "--layout=". An empty value leaves layout empty, the same as not
            // giving the option.
            layout = a.substr(9);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage(("unknown option " + a).c_str());
        } else if (path.empty()) {
            // A lone "-" also gets here, because the option test above lets it through; it is
            // passed to read_file unchanged.
            path = a;
        } else {
            return usage("only one file, please");
        }
    }
    if (path.empty()) return usage("no file given");
    if (raw_words && !layout.empty()) return usage("--words and --layout exclude each other");
    std::vector<std::string> items;
    bool repeat = false;
    if (!layout.empty() && !parse_layout(layout, items, repeat))
        return usage(("bad layout '" + layout + "' (items: b h i d s ia da tl rl, separated by commas)").c_str());
    std::string data;
    if (!zel_tool::read_file(path.c_str(), data)) {
        fprintf(stderr, "zel-ptbl: cannot read %s\n", path.c_str());
        return 2;
    }
    // items is empty exactly when no layout was given, since parse_layout refuses a layout without
    // items. That covers both --words and the default.
    if (items.empty()) return words(data);

    zel_tool::Bytes b(data);
    // Without a star the body runs once. With one it starts again until the data ends, and an end
    // in the middle of a pass makes show() fail: under 's,i*' a file that stops after a string
    // gives status 1.
    do {
        for (const std::string &item : items) {
            // Matters for an empty file, where a repeated layout matches zero times instead of
            // failing on its first item. Later passes start only when bytes remain.
            if (repeat && b.at_end() && &item == &items.front()) break;
            if (!show(b, item)) {
                if (!b.error().empty()) fprintf(stderr, "zel-ptbl: %s: %s\n", path.c_str(), b.error().c_str());
                return 1;
            }
        }
    } while (repeat && !b.at_end());
    // Reached with bytes left only when the layout does not repeat, as the loop above otherwise
    // runs to the end.
    if (!b.at_end()) {
        fprintf(stderr, "zel-ptbl: %s: %zu bytes after the layout, from offset %zu\n", path.c_str(), b.left(), b.pos());
        return 1;
    }
    return 0;
}
