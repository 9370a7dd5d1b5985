/* zel_report.h - composing the texts of the library's reports (internal).
 *
 * A report's messages are composed on the reporting thread's own stack, so
 * that reports made at the same moment from several threads (the library's
 * own among them) never share a buffer.  The common case, a first message
 * composed by printf's rules and no second or third message:
 *
 *     zel_report(ZELD_ERROR_RECOVER, zel_file_package, "Error copying file (%s)", src);
 *
 * Any message may be composed with Zel_Report_Text, a buffer that lives
 * until the end of the statement, and handed to Zel_Error_Print:
 *
 *     Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "attempt to use invalid file descriptor",
 *                     Zel_Report_Text("File Descriptor: %d", fd), nullptr);
 *
 * Texts are cut to fit their buffer (ZELC_ERROR_STRING_SIZE bytes unless
 * another size is given, Zel_Report_Text<512>).  ZelI_Error_String is not
 * touched, except by zel_report_keep for the few reports whose text stays
 * readable there after the report.
 *
 * This header is a leaf: it includes only public and standard headers, so
 * every package may include it. */
#ifndef ZEL_REPORT_H
#define ZEL_REPORT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "zel_defs.h"
#include "zel_error.h"

/* A message text composed by printf's rules into a buffer of N bytes on the
 * caller's stack (cut to N - 1 characters); converts to const char *. */
template <size_t N = ZELC_ERROR_STRING_SIZE>
class Zel_Report_Text {
public:
    explicit Zel_Report_Text(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text_, N, format, ap);
        va_end(ap);
    }
    Zel_Report_Text(const Zel_Report_Text &) = delete;
    Zel_Report_Text &operator=(const Zel_Report_Text &) = delete;
    operator const char *() const { return text_; }
    const char *c_str() const { return text_; }

private:
    char text_[N];
};

/* Reports through Zel_Error_Print (code, package) with the first message
 * composed by printf's rules (cut to ZELC_ERROR_STRING_SIZE - 1 characters)
 * and no second or third message. */
void zel_report(int code, const char *package, const char *format, ...) __attribute__((format(printf, 3, 4)));

/* Copies text into ZelI_Error_String, for the reports whose text the
 * library leaves there, and returns text. */
const char *zel_report_keep(const char *text);

#endif
