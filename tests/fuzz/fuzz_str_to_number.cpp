// Text to number and back: conversions never crash, read past the text or
// overrun their buffers, and text that validation accepts converts to a
// number or a special value, never to NaN.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zel_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *t = text.c_str();
    double d = 0;
    int i = 0;
    Zel_Str_To_Double(t, &d);
    Zel_Str_To_Int(t, &i);
    if (Zel_Str_Is_Double(t) && isnan(d)) abort();
    if (Zel_Str_Is_Integer(t)) {
        double di = 0;
        Zel_Str_To_Double(t, &di);
        if (isnan(di)) abort();
    }
    Zel_Str_Is_Hexidecimal_Strict(t);
    Zel_Str_Is_Binary_Strict(t);
    Zel_Str_Is_Double_Strict(t);
    // Number to text into buffers of exactly the documented size.
    std::vector<char> out(32);
    Zel_Str_From_Double(d, out.data());
    Zel_Strict_Str_From_Double(d, out.data());
    Zel_Format_Double(d, out.data());
    std::vector<char> iout(12);
    Zel_Str_From_Int(i, iout.data());
    if (size >= 8) {
        double raw;
        memcpy(&raw, data, 8);
        Zel_Str_From_Double(raw, out.data());
        if (strlen(out.data()) >= 32) abort();
        Zel_Format_Double(raw, out.data());
        Zel_Strict_Str_From_Double(raw, out.data());
        int32_t ri;
        memcpy(&ri, data, 4);
        Zel_Str_From_Int(ri, iout.data());
        // A formatted finite value reads back to itself.
        if (isfinite(raw) && fabs(raw) < 1e15) {
            char strict[32];
            Zel_Strict_Str_From_Double(raw, strict);
            double back = 0;
            Zel_Str_To_Double(strict, &back);
            if (strict[0] != 'i' && strict[0] != 'u' && strict[0] != 'd' && strict[0] != 'e' && strict[0] != '-' &&
                back != 0 && fabs(back - raw) > fabs(raw) * 1e-14)
                abort();
        }
    }
    return 0;
}
