// Field and word extraction and the in-place filters over arbitrary text:
// every result is terminated and stays within its documented limit.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_string.h"
#include "zel_tl.h"

namespace {
// Feeds arbitrary text to the field, word and filter functions and aborts when a result has no
// terminator or is longer than its limit. The first input byte picks the separator, the second
// gives another delimiter and the small counts, and the rest is the text. Buffers are sized to the
// limits under test, so a memory checker can also notice a write past the end.
void Check(const std::vector<char> &buf, size_t limit) {
    const void *nul = memchr(buf.data(), 0, buf.size());
    if (nul == nullptr || static_cast<size_t>(static_cast<const char *>(nul) - buf.data()) > limit) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // A zero byte would end the delimiter string early, so it is replaced.
    const char sep = static_cast<char>(data[0] == 0 ? ',' : data[0]);
    const char delims[3] = {sep, static_cast<char>(data[1] == 0 ? ' ' : data[1]), '\0'};
    const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    const char *t = text.c_str();
    // The input may contain zero bytes; the functions see the text up to the first one, so n is
    // measured there.
    const size_t n = strlen(t);
    std::vector<char> out(n + 1);
    Zel_String_Scan_Until(t, out.data(), delims);
    Check(out, n);
    Zel_String_Scan_Until_Core(t, out.data(), delims, 0);
    Check(out, n);
    // Walk the text word by word, as a parser does.
    for (size_t pos = 0; pos < n;) {
        const int used = Zel_String_Next_Word(t + pos, out.data());
        Check(out, n - pos);
        // A call that consumes nothing would otherwise repeat for ever.
        if (used <= 0) break;
        pos += static_cast<size_t>(used);
        if (pos > n) abort();
    }
    Zel_Str_Head_Field(t, sep, out.data());
    Check(out, n);
    Zel_Str_Strip_Tail_Field(t, sep, out.data());
    Check(out, n);
    Zel_Str_Strip_Head_Fields(t, sep, data[1] % 8, out.data());
    Check(out, n);
    std::vector<char> tail(1024);
    Zel_Str_Tail_Field(t, sep, tail.data());
    Check(tail, 1023);
    std::vector<char> sub(1024);
    Zel_Sub_String(t, sub.data(), "ab", "replacement_text");
    Check(sub, 1023);
    std::vector<char> big(2048);
    memcpy(big.data(), t, n < 2047 ? n : 2047);
    big[n < 2047 ? n : 2047] = '\0';
    Zel_Str_Head_Field_Suffix_Add(big.data(), sep, "_suffix");
    Check(big, 2047);
    std::vector<char> line(512);
    Zel_Str_Name_Val_Format(t, data[1] % 16, t, line.data());
    Check(line, 511);
    Zel_Str_Expand_Tabs(t, line.data());
    Check(line, 511);
    // In-place filters on a buffer of the 512-byte work size.
    void (*filters[])(char *) = {Zel_Strip_String, Zel_String_Strip_Crs, Zel_String_Strip_Reduns,
                                 Zel_String_Strip_Trailing_Spaces};
    for (auto f : filters) {
        // At least 512 bytes, but more for longer text: 601 when n is 600.
        std::vector<char> w(512 > n + 1 ? 512 : n + 1);
        memcpy(w.data(), t, n + 1);
        f(w.data());
        Check(w, w.size() - 1);
    }
    std::vector<char> w(512 > n + 1 ? 512 : n + 1);
    memcpy(w.data(), t, n + 1);
    Zel_String_Dup_Char(w.data(), sep);
    Check(w, w.size() - 1);
    // The previous call changed the buffer, so the text is copied in afresh.
    memcpy(w.data(), t, n + 1);
    Zel_String_Bkslash_Prepend(w.data(), sep);
    Check(w, w.size() - 1);
    // Fields into textlists, and fields by number.
    Zel_Ll list;
    Zel_Str_Extract_Fields(t, sep, &list, data[1] % 16);
    // The list must have exactly the requested number of lines, however many fields the text
    // holds.
    if (Zel_Textlist_Line_Count(&list) != data[1] % 16) abort();
    Zel_Textlist_Lines_Dealloc(&list);
    Zel_String_To_List(t, delims, &list);
    // Leaves room for one separator per line besides the text and its terminator.
    std::vector<char> joined(n + 1 + static_cast<size_t>(Zel_Textlist_Line_Count(&list)));
    Zel_String_From_List(joined.data(), sep, &list);
    Check(joined, joined.size() - 1);
    Zel_Textlist_Lines_Dealloc(&list);
    Zel_String_Parse_Object *po = Zel_String_Parse_Object_Create(t, delims);
    if (po != nullptr) {
        for (int f = 0; f < 8; ++f) {
            // The numbers jump about: with data[1] at 0 they are 0, 5, 3, 1, 6, 4, 2, 0, so fields
            // are also fetched backwards and twice.
            if (Zel_String_Parse_Nth_Field_Get(po, (f * 5 + data[1]) % 7, out.data()) == 1) Check(out, n);
        }
        Zel_String_Parse_Object_Destroy(po);
    }
    std::vector<char> name(n + 1);
    memcpy(name.data(), t, n + 1);
    Zel_Valid_Name(name.data());
    // A valid name has at most 48 characters, and never more than the text had.
    Check(name, 48 > n ? n : 48);
    return 0;
}
