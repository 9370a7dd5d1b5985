// The report helper: messages composed on the reporting thread's stack and
// handed to Zel_Error_Print.

#include "core/zel_report.h"

#include <string.h>

void zel_report(int code, const char *package, const char *format, ...) {
    char text[ZELC_ERROR_STRING_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Zel_Error_Print(code, package, text, nullptr, nullptr);
}

const char *zel_report_keep(const char *text) {
    if (text == nullptr || text == ZelI_Error_String) return text;
    // Byte by byte with relaxed atomic stores: two threads keeping a text at
    // once write the buffer without a data race (the last one wins).
    const size_t n = strnlen(text, ZELC_ERROR_STRING_SIZE - 1);
    for (size_t i = 0; i < n; ++i) __atomic_store_n(&ZelI_Error_String[i], text[i], __ATOMIC_RELAXED);
    __atomic_store_n(&ZelI_Error_String[n], '\0', __ATOMIC_RELAXED);
    return text;
}
