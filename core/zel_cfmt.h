/* zel_cfmt.h - number texts in the "C" form whatever locale the client set
 * (internal). */
#ifndef ZEL_CFMT_H
#define ZEL_CFMT_H

#include <stddef.h>

#include <string>

/* printf's "%.*g" of value (precision 6 as "%g"), with a '.' decimal point. */
std::string zel_c_format_g(double value, int precision = 6);

/* printf's "%.*f" of value with a '.' decimal point. */
std::string zel_c_format_f(double value, int precision = 6);

/* The same left-aligned in a field of width characters ("%-*g"). */
std::string zel_c_format_g_left(double value, int width);

#endif
