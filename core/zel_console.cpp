// Console output, line input and prompts through replaceable handlers.
#include "zel_console.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include "platform/zel_oe.h"

// Input, output and prompting each go through a global handler paired with a state pointer that is
// handed back on every call. The public calls look the handler up each time and fall back to the
// standard one when it is null, so a replacement takes effect at the next call. The standard
// prompt is itself built on the public print and read calls, so replaced input and output handlers
// serve prompts too. These globals are not locked.
Zel_Console_Stdin_Handler ZelI_Console_Stdin_Handler = zel_console_get_line_stdin;
void *ZelI_Console_Stdin_State_Ptr = nullptr;
Zel_Console_Stdout_Handler ZelI_Console_Stdout_Handler = zel_console_printf_stdout;
void *ZelI_Console_Stdout_State_Ptr = nullptr;
Zel_Console_Prompt_Handler ZelI_Console_Prompt_Handler = zel_console_prompt_line_std;
void *ZelI_Console_Prompt_State_Ptr = nullptr;
int ZelI_Console_Suppressed = 0;

// Returns 1 for a line read and -1 when the read fails, with line emptied and length zero. The
// buffer must hold ZELC_CONSOLE_LINE_SIZE bytes, since that is the limit passed on.
int zel_console_get_line_stdin(int *length, char *line, void *) {
    const int n = zel_oe_stdin_read_line(line, ZELC_CONSOLE_LINE_SIZE);
    if (n < 0) {
        line[0] = '\0';
        if (length != nullptr) *length = 0;
        return -1;
    }
    if (length != nullptr) *length = n;
    return 1;
}

int zel_console_printf_stdout(const char *text, void *) {
    const size_t n = strlen(text);
    zel_oe_stdout_write(text, n);
    return static_cast<int>(n);
}

int zel_console_prompt_line_std(int *length, const char *prompt, char *line, void *) {
    // The prompt goes in as an argument, so percent signs in it are printed and not taken as
    // conversions.
    Zel_Console_Printf("%s", prompt != nullptr ? prompt : "");
    // A prompt often has no newline, so it is pushed out before the read starts waiting.
    zel_oe_stdout_flush();
    const int r = Zel_Console_Get_Line(line);
    if (length != nullptr) *length = r == 1 ? static_cast<int>(strlen(line)) : 0;
    return r;
}

// Restores the standard handlers and clears their states; the suppressed flag keeps its value.
void Zel_Console_Init(void) {
    ZelI_Console_Stdin_Handler = zel_console_get_line_stdin;
    ZelI_Console_Stdout_Handler = zel_console_printf_stdout;
    ZelI_Console_Prompt_Handler = zel_console_prompt_line_std;
    ZelI_Console_Stdin_State_Ptr = nullptr;
    ZelI_Console_Stdout_State_Ptr = nullptr;
    ZelI_Console_Prompt_State_Ptr = nullptr;
}

// Only the old handler is returned, not its state: a caller that means to restore both must save
// the state pointer before this call. Passing null selects the standard handler.
Zel_Console_Stdin_Handler Zel_Console_Stdin_Handler_Set(Zel_Console_Stdin_Handler handler, void *state) {
    Zel_Console_Stdin_Handler old = ZelI_Console_Stdin_Handler;
    ZelI_Console_Stdin_Handler = handler;
    ZelI_Console_Stdin_State_Ptr = state;
    return old;
}

Zel_Console_Stdout_Handler Zel_Console_Stdout_Handler_Set(Zel_Console_Stdout_Handler handler, void *state) {
    Zel_Console_Stdout_Handler old = ZelI_Console_Stdout_Handler;
    ZelI_Console_Stdout_Handler = handler;
    ZelI_Console_Stdout_State_Ptr = state;
    return old;
}

Zel_Console_Prompt_Handler Zel_Console_Prompt_Handler_Set(Zel_Console_Prompt_Handler handler, void *state) {
    Zel_Console_Prompt_Handler old = ZelI_Console_Prompt_Handler;
    ZelI_Console_Prompt_Handler = handler;
    ZelI_Console_Prompt_State_Ptr = state;
    return old;
}

int Zel_Console_Get_Line(char *line) {
    int length = 0;
    Zel_Console_Stdin_Handler h =
        ZelI_Console_Stdin_Handler != nullptr ? ZelI_Console_Stdin_Handler : zel_console_get_line_stdin;
    return h(&length, line, ZelI_Console_Stdin_State_Ptr);
}

// Hands already formatted text to the output handler.
int zel_console_put(const char *text) {
    Zel_Console_Stdout_Handler h =
        ZelI_Console_Stdout_Handler != nullptr ? ZelI_Console_Stdout_Handler : zel_console_printf_stdout;
    return h(text, ZelI_Console_Stdout_State_Ptr);
}

// Returns what the output handler returns, or 0 without calling it when the format is null or
// formatting fails.
int Zel_Console_Printf(const char *format, ...) {
    if (format == nullptr) return 0;
    // The common form "%s" passes the text through without a copy.
    if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
        va_list ap;
        va_start(ap, format);
        const char *s = va_arg(ap, const char *);
        va_end(ap);
        return zel_console_put(s != nullptr ? s : "");
    }
    char buf[ZELC_CONSOLE_PRINTF_SIZE];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return 0;
    // vsnprintf returns the full length without the terminator, so a length equal to the buffer
    // size has already lost a character and takes the heap path.
    if (static_cast<size_t>(n) < sizeof buf) return zel_console_put(buf);
    // Longer text goes through a heap buffer of the exact size.
    std::unique_ptr<char[]> big(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
    if (!big) return zel_console_put(buf);  // cut at 4095 characters
    // The first pass used up the argument list, so it is started again for the second.
    va_start(ap, format);
    vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    return zel_console_put(big.get());
}

int Zel_Console_Prompt_Line(const char *prompt, char *line) {
    int length = 0;
    Zel_Console_Prompt_Handler h =
        ZelI_Console_Prompt_Handler != nullptr ? ZelI_Console_Prompt_Handler : zel_console_prompt_line_std;
    return h(&length, prompt, line, ZelI_Console_Prompt_State_Ptr);
}

// The value is stored as given; printing, reading and prompting here do not consult it.
void Zel_Console_Suppressed_Set(int flag) {
    // There is no console window to detach from on this platform: the flag
    // only records the client's choice.
    ZelI_Console_Suppressed = flag;
}

int Zel_Console_Suppressed_Get(void) { return ZelI_Console_Suppressed; }
