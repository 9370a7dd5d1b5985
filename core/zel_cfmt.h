/* zel_cfmt.h - texts in the "C" form whatever locale the client set
 * (internal): numbers, and the file-print language of Zel_File_Print that
 * the error log and the session log are written in. */
#ifndef ZEL_CFMT_H
#define ZEL_CFMT_H

#include <stdarg.h>
#include <stddef.h>

#include <string>

/* printf's "%.*g" of value (precision 6 as "%g"), with a '.' decimal point. */
std::string zel_c_format_g(double value, int precision = 6);

/* printf's "%.*f" of value with a '.' decimal point. */
std::string zel_c_format_f(double value, int precision = 6);

/* The same left-aligned in a field of width characters ("%-*g"). */
std::string zel_c_format_g_left(double value, int width);

/* Appends the output of the file-print language to out: "$" a string (each
 * "\n" in it written "\r\n"), "@" an int, "%" a double (six decimals when
 * integral, else as "%g"), "`" a double in scientific form with 18 digits,
 * "^" a tab, "|" a line end "\r\n", "~" the next character as it is; every
 * other character as it is.  Numbers use the "C" form. */
void zel_print_format(std::string &out, const char *format, va_list ap);
/* The same as a string.  The logs that library threads may write compose
 * their records with it and append them with one write on a private
 * descriptor, since the file table is not locked. */
std::string zel_print_string(const char *format, ...);

#endif
