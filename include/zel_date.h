/* zel_date.h - dates and times.
 *
 * A date-time value is a signed 32-bit count of seconds since 1970-01-01
 * 00:00:00 UTC.  Date triples are day (1-31), month (1-12) and year; years
 * that come back are counted from 1900 (2026 comes back as 126).  Text forms
 * are made in the "C" locale:
 *   full             "%X %a %b %d %Y"    13:40:05 Sat Dec 19 2026
 *   without weekday  "%X %b %d %Y"       13:40:05 Dec 19 2026
 *   file suffix      "%m-%d-%Y_%H.%M.%S" 12-19-2026_13.40.05
 *   date string      month day year      Dec 19 2026   (12 bytes)
 *   time string      HH:MM:SS            13:40:05      (9 bytes)
 * Buffers for the first three hold at least ZELC_DATE_STR_SIZE bytes.
 * Parse failures are diagnostics under "Zel (Quintara)"; every failure
 * returns -1 and leaves the outputs unwritten.
 */
#ifndef ZEL_DATE_H
#define ZEL_DATE_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELC_DATE_STR_SIZE 25
#define ZELC_DATE_DATE_STR_SIZE 12
#define ZELC_DATE_TIME_STR_SIZE 9
#define ZELC_DATE_ENGLISH_SIZE 75

/* ---- calendar arithmetic ------------------------------------------------- */
/* Days of the month (1-12) in that year; 0 for a month outside 1-12. */
ZEL_API int Zel_Days_In_Month(int month, int year);
/* 366 for a leap year, else 365. */
ZEL_API int Zel_Days_In_Year(int year);
/* 0 (Sunday) to 6 (Saturday), or -1.  A year above 1900 is a calendar year,
 * one of 1900 or below counts from 1900. */
ZEL_API int Zel_Date_To_Weekday(int day, int month, int year);
/* UTC midnight at the start of the day: 1, or -1 for an invalid date, a date
 * before 1970 or one beyond the 32-bit range.  A year below 1900 counts from
 * 1900. */
ZEL_API int Zel_Date_To_Seconds_Convert(int day, int month, int year, int *seconds);
/* UTC breakdown (year counted from 1900): 1, or -1. */
ZEL_API int Zel_Seconds_To_Date_Convert(int seconds, int *day, int *month, int *year);
/* One second past local midnight of the day (normalised as mktime does):
 * 1, or -1. */
ZEL_API int Zel_Date_To_Local_Seconds_Convert(int day, int month, int year, int *seconds);
/* Local breakdown: 1, or -1. */
ZEL_API int Zel_Local_Seconds_To_Date_Convert(int seconds, int *day, int *month, int *year);

/* ---- text forms ---------------------------------------------------------- */
/* Each writes its form of the value into buffer: 1, or -1. */
ZEL_API int Zel_Date_To_Str(int seconds, char *buffer);              /* full, UTC */
ZEL_API int Zel_Date_To_Str_No_Day(int seconds, char *buffer);       /* no weekday, UTC */
ZEL_API int Zel_Date_To_Str_Local(int seconds, char *buffer);        /* full, local */
ZEL_API int Zel_Date_To_Str_Local_No_Day(int seconds, char *buffer); /* no weekday, local */
ZEL_API int Zel_Date_To_File_Suffix(int seconds, char *buffer);      /* file suffix, UTC */
/* Date string and time string of the value: 1, or -1 with both empty. */
ZEL_API int Zel_Date_Strings_From_Date(int seconds, char *date_string, char *time_string);
ZEL_API int Zel_Date_Strings_From_Date_Local(int seconds, char *date_string, char *time_string);
/* The two strings of the current time: always 1. */
ZEL_API int Zel_Date_Current_Date_Strings_Get(char *date_string, char *time_string);
ZEL_API int Zel_Date_Current_Date_Strings_Get_Local(char *date_string, char *time_string);

/* ---- parsers ------------------------------------------------------------- */
/* "Dec 19 2026" and "13:40:05" (null or "" for midnight), UTC: 1 or -1. */
ZEL_API int Zel_Date_From_Strings(const char *date_string, const char *time_string, int *seconds);
/* "Dec 19 13:40:05 2026" or "13:40:05 Dec 19 2026": 1 or -1. */
ZEL_API int Zel_Date_From_Single_String(const char *text, int *seconds);
/* "12-19-2026_13.40.05": 1 or -1. */
ZEL_API int Zel_Date_From_File_Suffix(const char *text, int *seconds);

/* ---- current time -------------------------------------------------------- */
/* The current local time in the full form into a 25-byte buffer: 1, or -1. */
ZEL_API int Zel_Time_String(char *buffer);
/* Seconds since 1970: 1, or -1. */
ZEL_API int Zel_Date_Current_Get(int *seconds);
/* Seconds since 1970 UTC with a millisecond fraction. */
ZEL_API void Zel_Current_Time(double *now);

/* ---- lengths of time ----------------------------------------------------- */
/* "1 hour, 1 minute, and 1 second", "less than a second" ... (at most 74
 * characters): 1, or -1 for a negative length. */
ZEL_API int Zel_Date_Time_Length_To_English_Convert(int length, char *text);

ZEL_END_DECLS

#endif /* ZEL_DATE_H */
