/* zel_error_int.h - error-reporting internals shared inside the library. */
#ifndef ZEL_ERROR_INT_H
#define ZEL_ERROR_INT_H

#include <string>

#include "zel_fstack.h"

/* The package string of the runtime core. */
inline constexpr char zel_core_package[] = "Zel (Quintara)";

/* Start-up step: label pointers and the first reserve block. */
void zel_error_init(void);

/* Computes the label pointers of the message block (run lazily too). */
void zel_error_mesg_apc_init(void);

/* Composes the message block for a report (every category, even those
 * that print nothing). */
void zel_error_mesg_compose(const char *package, const char *m1, const char *m2, const char *m3);

/* Appends the function-stack block of one thread to out, each line ended
 * by eol ("\r\n" for files, "\n" for the console). */
void zel_error_fstack_text(const Zel_Fstack_Block *block, std::string &out, const char *eol);

/* The error-log path "<admin dir>/err_log", or "" when no administration
 * directory is known. */
std::string zel_error_log_path(void);

/* Appends a report (title and the composed lines) followed by the
 * current thread's stack block to the error log, with one write. */
void zel_error_mesg_err_log(const char *title);

#endif
