/* zel_numeric_int.h - what the numeric packages (number formatting, dates)
 * share internally. */
#ifndef ZEL_NUMERIC_INT_H
#define ZEL_NUMERIC_INT_H

/* The package strings the numeric packages report under. */
inline constexpr char zel_date_package[] = "Zel (Quintara)";
inline constexpr char zel_na_package[] = "zel numerical analysis";

#endif
