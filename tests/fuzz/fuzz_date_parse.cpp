// The three date parsers: no crash, no read past the text, and a failure
// leaves the output unwritten.  Accepted values format and read back.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "zel_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        setenv("TZ", "UTC", 1);
        return true;
    }();
    (void)once;
    std::string text(reinterpret_cast<const char *>(data), size);
    const size_t cut = text.find('\n');
    const std::string date = text.substr(0, cut);
    const std::string time = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    const int kUnset = -123456789;
    int s = kUnset;
    if (Zel_Date_From_Strings(date.c_str(), time.c_str(), &s) != 1 && s != kUnset) abort();
    s = kUnset;
    if (Zel_Date_From_Single_String(text.c_str(), &s) == 1) {
        char buf[ZELC_DATE_STR_SIZE];
        if (Zel_Date_To_Str(s, buf) != 1) abort();
    } else if (s != kUnset) {
        abort();
    }
    s = kUnset;
    if (Zel_Date_From_File_Suffix(text.c_str(), &s) == 1) {
        // Hours, minutes and seconds are not range-checked, so the value is
        // normalised; from 1970 on, its own suffix reads back to it.
        char buf[ZELC_DATE_STR_SIZE];
        int back = 0;
        if (s >= 0 && (Zel_Date_To_File_Suffix(s, buf) != 1 || Zel_Date_From_File_Suffix(buf, &back) != 1 || back != s))
            abort();
    } else if (s != kUnset) {
        abort();
    }
    return 0;
}
