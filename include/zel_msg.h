/* zel_msg.h - the message language, dividers and banners, the message hook,
 * bells and the busy wait.
 *
 * Zel_Message_Print formats with a small directive language and prints
 * whole lines through Zel_Console_Printf:
 *   $      the next argument, a string (copied as it is; null prints "")
 *   @      the next argument, an int (Zel_Str_From_Int)
 *   %      the next argument, a double (Zel_Str_From_Double)
 *   ^(n)   tab stop n (0-9) set by Zel_Message_Tab_Set: blanks up to its
 *          column, or back to it when the line is already past it (what
 *          follows overwrites the text from there)
 *   |      line end; the line is printed at the end of the call
 *   ~      the next character as it is
 * A call without "|" holds its text; the next call continues the line.
 * Every new line starts with ZelI_Indent_Spaces blanks.  Not thread-safe:
 * used from the main thread.
 */
#ifndef ZEL_MSG_H
#define ZEL_MSG_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELC_MSG_TAB_STOPS 10
/* Columns and indentation are kept within the line capacity. */
#define ZELC_MSG_LINE_CAPACITY 255

ZEL_API extern int ZelI_Indent_Spaces;
ZEL_API extern int ZelI_Tab_Array[ZELC_MSG_TAB_STOPS];
ZEL_API extern int ZelI_Tab_Count;

/* Formats in the message language (above). */
ZEL_API void Zel_Message_Print(const char *format, ...);
/* Sets the tab stop columns, ended by -1 (at most 10; extras are ignored). */
ZEL_API void Zel_Message_Tab_Set(int column, ...);
/* Adds / subtracts n to the indentation (kept in 0-255); the new value. */
ZEL_API int Zel_Message_Indent_Inc(int n);
ZEL_API int Zel_Message_Indent_Dec(int n);
/* Indentation, then '-' up to column width, then "\n". */
ZEL_API void Zel_Message_Divider(int width);
/* The divider followed by an empty line. */
ZEL_API void Zel_Message_End_Divider(int width);
/* "------ Title --------" of width characters (nothing when the title does
 * not leave room for one '-' in front). */
ZEL_API void Zel_Message_Banner(int width, const char *title);

/* The message hook: three strings, shown by the handler. */
typedef void (*Zel_Msg_Handler)(const char *a, const char *b, const char *c);
ZEL_API extern Zel_Msg_Handler ZelI_Msg_Handler;
ZEL_API extern int ZelI_Msg_Invoked;
/* Installs the hook's handler; returns it. */
ZEL_API Zel_Msg_Handler Zel_Msg_Reg_Handler(Zel_Msg_Handler handler);
/* Calls the handler unless a call is already in progress. */
ZEL_API void Zel_Msg_Print(const char *a, const char *b, const char *c);
/* Prints the non-empty strings (up to the first null) between two rules. */
ZEL_API void Zel_Msg_Default_Handler(const char *a, const char *b, const char *c);

/* Bells. */
typedef void (*Zel_Beep_Handler)(void);
ZEL_API extern Zel_Beep_Handler ZelI_Beep_Handler;
/* Attributes "beep_count_error" (2) and "beep_count_confirm" (1). */
ZEL_API extern int ZelE_Beep_Count_Error;
ZEL_API extern int ZelE_Beep_Count_Confirm;
/* Writes the bell character to standard output and pauses 0.03 seconds. */
ZEL_API void zel_beep_std(void);
/* Beeps the error count (flag non-zero) or the confirm count, at most 100;
 * returns the count.  Beeps less than a second apart sound once. */
ZEL_API int Zel_Ring(int error_flag);
/* One beep, unless the last one sounded within the past second. */
ZEL_API void Zel_Beep(void);
/* Installs the beep handler; returns it. */
ZEL_API Zel_Beep_Handler Zel_Beep_Handler_Register(Zel_Beep_Handler handler);
/* Spins (does not sleep) for the given seconds. */
ZEL_API void Zel_Wait(double seconds);

ZEL_END_DECLS

#endif /* ZEL_MSG_H */
