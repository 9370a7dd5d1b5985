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
    if (text != ZelI_Error_String) {
        const size_t n = text != nullptr ? strnlen(text, ZELC_ERROR_STRING_SIZE - 1) : 0;
        if (n > 0) memmove(ZelI_Error_String, text, n);
        ZelI_Error_String[n] = '\0';
    }
    return text;
}
