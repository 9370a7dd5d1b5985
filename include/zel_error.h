/* zel_error.h - error reporting.
 *
 * Every error, warning and diagnostic goes through Zel_Error_Print: a
 * category, the reporting package's string and one to three lines of text.
 * The report is composed into a labelled message block, written to standard
 * error and appended with the current function stack to the per-user error
 * log "err_log" in the administration directory, according to its category.
 * Faults (0) and aborts (1) end the program.
 */
#ifndef ZEL_ERROR_H
#define ZEL_ERROR_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Categories (the first argument of Zel_Error_Print with bits 16-23 clear). */
#define ZELD_ERROR_FAULT 0
#define ZELD_ERROR_ABORT 1
#define ZELD_ERROR_RECOVER 2
#define ZELD_ERROR_WARN 3
#define ZELD_ERROR_DIAG 4
#define ZELD_ERROR_ABORT_NO_EXIT 5
/* Flag: keep a recoverable error or warning out of the test verification log. */
#define ZELD_ERROR_NO_VERIFY 0x20000
#define ZELD_ERROR_FLAG_MASK 0x00FF0000

#define ZELC_ERROR_MESG_LINES 7
#define ZELC_ERROR_MESG_LINE_SIZE 256
#define ZELC_ERROR_LABEL_SIZE 15
#define ZELC_ERROR_LINE_TEXT_MAX 240
#define ZELC_ERROR_RESERVE_SIZE 32000

/* A handler receives the title and three messages; the second and third are
 * never null (an absent one arrives as ""). */
typedef void (*Zel_Error_Handler)(const char *title, const char *m1, const char *m2, const char *m3);

/* Titles. */
ZEL_API extern const char ZelI_Error_Fault_Title[];   /* "<<< Program Fault >>>" */
ZEL_API extern const char ZelI_Error_Abort_Title[];   /* "<<< Program Abort >>>" */
ZEL_API extern const char ZelI_Error_Recover_Title[]; /* "<<< Recoverable Error >>>" */
ZEL_API extern const char ZelI_Error_Warn_Title[];    /* "<<< Warning >>>" */
ZEL_API extern const char ZelI_Error_Diag_Title[];    /* "<<< Diagnostic Error >>>" */

/* The message block of the last report: 7 labelled lines. */
ZEL_API extern char ZelI_Error_Mesg[ZELC_ERROR_MESG_LINES][ZELC_ERROR_MESG_LINE_SIZE];
/* Each points at the first character after its line's label. */
ZEL_API extern char *ZelI_Error_Mesg_Apc[ZELC_ERROR_MESG_LINES];
/* 1 for the lines the last report filled (line 0, the time, is always 0). */
ZEL_API extern int ZelI_Error_Mesg_Deterministic[ZELC_ERROR_MESG_LINES];
/* Lines of the last report: 5, plus one per second/third message. */
ZEL_API extern int ZelI_Error_Mesg_Count;
ZEL_API extern const char *ZelI_Error_Current_Title;

ZEL_API extern Zel_Error_Handler ZelI_Error_Recov_Handler;
ZEL_API extern Zel_Error_Handler ZelI_Error_Abort_Handler;
ZEL_API extern Zel_Error_Handler ZelI_Error_Pre_Abort_Handler;
ZEL_API extern Zel_Error_Handler ZelI_Error_Fault_Handler;

/* 1 while a report is in progress (changed with atomic operations only). */
ZEL_API extern int ZelI_Error_Invoked;
/* Reserve block released at the start of each report, so that reporting can
 * still allocate when memory ran out. */
ZEL_API extern void *ZelI_Error_Reserve_Mem_Ptr;
/* 1 while the abort or fault handler runs: the report is already on stderr. */
ZEL_API extern int ZelS_Error_Stderr_Updated;

/* Scratch buffers: clients may use the ZelS_ ones; ZelI_Error_File_Mesg
 * holds the result of the file-path functions.  The library composes its
 * messages on the reporting thread's own stack; ZelI_Error_String is left
 * holding the text of a report only after a categorized block was released
 * twice ("Address has already been deallocated."). */
ZEL_API extern char ZelI_Error_String[ZELC_ERROR_STRING_SIZE];
ZEL_API extern char ZelS_Error_String[ZELC_ERROR_STRING_SIZE];
ZEL_API extern char ZelS_Error_String2[ZELC_ERROR_STRING_SIZE];
ZEL_API extern char ZelS_Error_String3[ZELC_ERROR_STRING_SIZE];
ZEL_API extern char ZelI_Error_File_Mesg[ZELC_ERROR_STRING_SIZE];

/* Attribute values: "rec_err_suppress" and "diag_enable" (both off). */
ZEL_API extern int ZelE_Error_Recover_Squelch;
ZEL_API extern int ZelE_Error_Diag_Enable;

/* Reports an error.  code: category with flags; package: the reporting
 * package's string; message2 and message3 may be null (a third message is
 * only meaningful with a second).  Returns unless the category ends the
 * program; a report started while another is in progress is dropped. */
ZEL_API void Zel_Error_Print(int code, const char *package, const char *message, const char *message2,
                             const char *message3);

/* Handler registration; each returns the handler just stored. */
ZEL_API Zel_Error_Handler Zel_Error_Reg_Recov_Handler(Zel_Error_Handler h);
ZEL_API Zel_Error_Handler Zel_Error_Reg_Abort_Handler(Zel_Error_Handler h);
ZEL_API Zel_Error_Handler Zel_Error_Reg_Pre_Abort_Handler(Zel_Error_Handler h);
ZEL_API Zel_Error_Handler Zel_Error_Reg_Fault_Handler(Zel_Error_Handler h);
ZEL_API Zel_Error_Handler Zel_Error_Recov_Handler_Get(void);

/* Releases the reserve block if it is held. */
ZEL_API void Zel_Error_Reserve_Release(void);

/* Format "Dir Path: %s", "File Path: %s", "File Name: %s" or
 * "File Path: %s, Line: %d" into ZelI_Error_File_Mesg and return it (the
 * same shared buffer each call).  Paths over 205 characters are cut to 202
 * followed by "...". */
ZEL_API char *Zel_Error_Dir_Path(const char *path);
ZEL_API char *Zel_Error_File_Path(const char *path);
ZEL_API char *Zel_Error_File_Name(const char *path);
ZEL_API char *Zel_Error_File_Line(const char *path, int line);

/* Writes the current thread's function stack block to standard error. */
ZEL_API void Zel_Error_Fstack_Print(void);
/* Writes the current thread's function stack block, with the lines of the
 * error log (CR LF ends), into fd, a file of the file table: the result of
 * the block write. */
ZEL_API int Zel_Error_Fstack_Err_Log(int fd);

/* Text for a platform error code ("File not found", ..., "Error %d"); the
 * "Error %d" form lives in a per-thread buffer that the next call reuses. */
ZEL_API const char *zel_oe_win32_strerror(int code);

ZEL_END_DECLS

#endif /* ZEL_ERROR_H */
