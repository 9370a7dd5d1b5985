// Time-length texts: the parser ends on any input and gives a length or
// ZELD_DBL_UNDEFINED; what it gives formats within the documented bound.
#include <stdint.h>
#include <string.h>

#include <string>

#include "zel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool opened = [] {
        Zel_Open(0, nullptr);
        return true;
    }();
    (void)opened;
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(strlen(text.c_str()));
    const double v = Zel_Na_Time_Str_Parse(text.c_str());
    char out[128 + 16];
    memset(out, 0x55, sizeof out);
    for (int level = 0; level <= 5; ++level) {
        Zel_Na_Time_Str_Format(v, 0, 0.5, level, out);
        if (memchr(out, '\0', 128) == nullptr) __builtin_trap();
    }
    char code[64 + 8];
    Zel_Na_Tsec_To_Tcode(v, code, 0);
    if (memchr(code, '\0', 64) == nullptr) __builtin_trap();
    double first, last, step;
    int level;
    Zel_Segment_Time_Mark(0, v, &first, &last, &step, &level);
    Zel_Segment_Mark(-v, v, &first, &last, &step);
    return 0;
}
