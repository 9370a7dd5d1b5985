/* zel_console.h - console output, line input and prompts through
 * replaceable handlers.
 *
 * A graphical client installs its own handlers to route the library's
 * console traffic into its windows; each handler receives the state pointer
 * given with it.  Not thread-safe: used from the main thread.
 */
#ifndef ZEL_CONSOLE_H
#define ZEL_CONSOLE_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Size of the line buffers callers pass to the input and prompt calls; the
 * default input handler keeps at most ZELC_CONSOLE_LINE_SIZE - 1 characters
 * of a line and discards the rest of it. */
#define ZELC_CONSOLE_LINE_SIZE 256
/* Zel_Console_Printf formats into a buffer of this size and falls back to a
 * heap buffer for longer text. */
#define ZELC_CONSOLE_PRINTF_SIZE 4096

/* Reads one line without its line end: 1 with *length set, -1 at end of
 * input. */
typedef int (*Zel_Console_Stdin_Handler)(int *length, char *line, void *state);
/* Writes text unchanged; returns what the handler chooses (the default: the
 * number of bytes written). */
typedef int (*Zel_Console_Stdout_Handler)(const char *text, void *state);
/* Shows the prompt and reads a line: 1 with *length set, -1 otherwise. */
typedef int (*Zel_Console_Prompt_Handler)(int *length, const char *prompt, char *line, void *state);

ZEL_API extern Zel_Console_Stdin_Handler ZelI_Console_Stdin_Handler;
ZEL_API extern void *ZelI_Console_Stdin_State_Ptr;
ZEL_API extern Zel_Console_Stdout_Handler ZelI_Console_Stdout_Handler;
ZEL_API extern void *ZelI_Console_Stdout_State_Ptr;
ZEL_API extern Zel_Console_Prompt_Handler ZelI_Console_Prompt_Handler;
ZEL_API extern void *ZelI_Console_Prompt_State_Ptr;
/* Non-zero once the client has detached from its console. */
ZEL_API extern int ZelI_Console_Suppressed;

/* The default handlers: standard input (cut at 255 characters), standard
 * output, and a prompt through Zel_Console_Printf and Zel_Console_Get_Line. */
ZEL_API int zel_console_get_line_stdin(int *length, char *line, void *state);
ZEL_API int zel_console_printf_stdout(const char *text, void *state);
ZEL_API int zel_console_prompt_line_std(int *length, const char *prompt, char *line, void *state);

/* Installs the three default handlers with null states (start-up). */
ZEL_API void Zel_Console_Init(void);
/* Each installs a handler with its state and returns the previous handler. */
ZEL_API Zel_Console_Stdin_Handler Zel_Console_Stdin_Handler_Set(Zel_Console_Stdin_Handler handler, void *state);
ZEL_API Zel_Console_Stdout_Handler Zel_Console_Stdout_Handler_Set(Zel_Console_Stdout_Handler handler, void *state);
ZEL_API Zel_Console_Prompt_Handler Zel_Console_Prompt_Handler_Set(Zel_Console_Prompt_Handler handler, void *state);
/* Reads a line into line (ZELC_CONSOLE_LINE_SIZE bytes): the input
 * handler's result, 1 for a line and -1 at end of input. */
ZEL_API int Zel_Console_Get_Line(char *line);
/* Formats and passes the text to the output handler; its result. */
ZEL_API int Zel_Console_Printf(const char *format, ...) ZEL_PRINTF(1, 2);
/* Prompts and reads a line: the prompt handler's result. */
ZEL_API int Zel_Console_Prompt_Line(const char *prompt, char *line);
/* Records that the client detached from its console (non-zero flag). */
ZEL_API void Zel_Console_Suppressed_Set(int flag);
ZEL_API int Zel_Console_Suppressed_Get(void);

ZEL_END_DECLS

#endif /* ZEL_CONSOLE_H */
