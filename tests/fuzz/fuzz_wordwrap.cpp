// Word wrap over arbitrary lines, widths, break characters and options: it
// ends, no line exceeds 255 characters, and (without transforms) the
// non-blank characters keep their order.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "zel_string.h"
#include "zel_tl.h"

namespace {
std::string NonBlank(Zel_Ll *tl) {
    std::string s;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next) {
        const char *l = static_cast<const char *>(c->element);
        if (strlen(l) > ZELC_TL_LINE_MAX) abort();
        for (; *l != '\0'; ++l)
            if (*l != ' ' && *l != '\n' && *l != '\t') s += *l;
    }
    return s;
}
// Tab expansion: may give up to 511 characters, more than a line holds.
void Expand(const char *line, char *scratch) { Zel_Str_Expand_Tabs(line, scratch); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const int width = static_cast<int8_t>(data[0]) * 3;  // -384 .. 381
    const int bb = data[1] % 3 == 0 ? '-' : data[1];
    const int ba = data[2] % 3 == 0 ? '/' : data[2];
    const int options = data[3] & 7;
    Zel_Ll *tl = Zel_Textlist_Create();
    // Lines are separated by byte 0x01; a line longer than 255 is cut on
    // append, so the reference is taken from the stored lines.
    std::string cur;
    for (size_t i = 4; i <= size; ++i) {
        if (i == size || data[i] == 1) {
            Zel_Textlist_Append(tl, cur.c_str(), ZELD_TL_END);
            cur.clear();
        } else if (data[i] != 0) {
            cur += static_cast<char>(data[i]);
        }
    }
    const std::string before = NonBlank(tl);
    const bool transform = (options & ZELD_TL_WRAP_TRANSFORM) != 0;
    Zel_Textlist_Wordwrap_Inplace(tl, data[3] >> 4, width, bb, ba, transform ? Expand : nullptr, nullptr, nullptr,
                                  nullptr, nullptr, options);
    const std::string after = NonBlank(tl);
    if (!transform && after != before) abort();
    Zel_Textlist_Destroy(tl);
    return 0;
}
