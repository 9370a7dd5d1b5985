// Portable decoding from memory: ints, doubles and strings read in turn
// from the input must stay inside it, terminate every string and never
// read past a failed item.
#include <stdint.h>
#include <string.h>

#include <cmath>

#include "zel_ptbl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    const int len = static_cast<int>(size);
    int pos = 0;
    char out[64];
    for (int step = 0; pos < len && step < 10000; ++step) {
        const int before = pos;
        int r;
        switch (step % 3) {
            case 0: {
                int32_t v;
                r = Zel_Ptbl_Mem_Read_Int(data, len, &pos, &v);
                break;
            }
            case 1: {
                double d;
                r = Zel_Ptbl_Mem_Read_Double(data, len, &pos, &d);
                if (r == 1 && std::isnan(d)) __builtin_trap();  // NaN is read as 2e100
                break;
            }
            default:
                r = Zel_Ptbl_Mem_Read_String(data, len, &pos, out, sizeof out);
                if (r == 1 && strlen(out) >= sizeof out) __builtin_trap();
                break;
        }
        if (pos < before || pos > len) __builtin_trap();
        if (r != 1) {
            if (pos != before) __builtin_trap();  // a failed read moves nothing
            ++pos;                                // resynchronise one byte on
        }
    }
    return 0;
}
