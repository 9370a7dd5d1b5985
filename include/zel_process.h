/* zel_process.h - launching other programs.
 *
 * The launch forms take a command split into words (blanks and tabs
 * separate; a word starting with a single quote is a group in which blanks
 * belong to the word and '' stands for one quote), "%arch%" in the program
 * name replaced by the architecture suffix, plus extra arguments.  The
 * command-line forms split the line the way the family's programs always
 * have on their first platform (blanks separate, "..." groups, backslashes
 * before quotes) and may send standard output and error into files.
 * Nothing is ever run through a shell.  Completion of a process that is not
 * waited for arrives on the thread running the event loop.
 *
 * A process ended by a signal reports 128 + the signal number. */
#ifndef ZEL_PROCESS_H
#define ZEL_PROCESS_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Launch flags. */
#define ZELD_PROCESS_LOG 1         /* record the command in the session log */
#define ZELD_PROCESS_NO_WINDOW 2   /* no window or console of its own (no effect here) */
#define ZELD_PROCESS_ECHO 4        /* echo the command line on the console */
#define ZELD_PROCESS_NEW_CONSOLE 8 /* a console of its own (no effect here) */
#define ZELD_PROCESS_SHOW 16       /* cancels ZELD_PROCESS_NO_WINDOW */

/* Called with the user data and the exit status. */
typedef void (*Zel_Process_Done_Proc)(void *user_data, int exit_code);

/* Starts command with count extra arguments; returns the process id, or -1.
 * done (may be null) is called through the event queue when it ends. */
ZEL_API int Zel_Process_Launch(const char *command, int count, const char *const *args, Zel_Process_Done_Proc done,
                               void *user_data, int flags);
/* Starts command and waits: its exit status, or -1. */
ZEL_API int Zel_Process_Launch_Wait(const char *command, int count, const char *const *args, int flags);
/* Runs a command line, standard output and error into the files named (one
 * file when the names are equal; null keeps the parent's); 0, or -1. */
ZEL_API int Zel_Process_Shell(const char *command_line, Zel_Process_Done_Proc done, void *user_data, int flags,
                              const char *out_file, const char *err_file);
/* The same, waiting: the exit status, or -1. */
ZEL_API int Zel_Process_Shell_Wait(const char *command_line, int flags, const char *out_file, const char *err_file);
/* The current process id. */
ZEL_API int Zel_Process_Id(void);
/* A completion procedure that does nothing. */
ZEL_API void Zel_Process_Null_Handler(void *user_data, int exit_code);
/* Start-up step of the process package. */
ZEL_API void Zel_Process_Init(void);

ZEL_END_DECLS

#endif /* ZEL_PROCESS_H */
