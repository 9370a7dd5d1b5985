// The message language, dividers and banners, the message hook, bells and
// the busy wait.
#include "zel_msg.h"

#include <stdarg.h>
#include <string.h>

#include <atomic>
#include <string>

#include "platform/zel_oe.h"
#include "platform/zel_oe_time.h"
#include "platform/zel_oe_std.h"
#include "zel_console.h"
#include "zel_string.h"

int ZelI_Indent_Spaces = 0;
int ZelI_Tab_Array[ZELC_MSG_TAB_STOPS] = {0};
int ZelI_Tab_Count = 0;

Zel_Msg_Handler ZelI_Msg_Handler = Zel_Msg_Default_Handler;
int ZelI_Msg_Invoked = 0;

Zel_Beep_Handler ZelI_Beep_Handler = zel_beep_std;
int ZelE_Beep_Count_Error = 2;
int ZelE_Beep_Count_Confirm = 1;

namespace {

// The line being assembled.  It grows as needed, so that a long argument is
// printed whole instead of running past a fixed buffer.
std::string zell_output;
bool zell_holdover = false;

// Beeps: whether one has sounded, and when (monotonic microseconds).  Error
// reports from the library's own threads ring too, hence atomics.
std::atomic<bool> zell_beeped_once{false};
std::atomic<int64_t> zell_last_beep_us{0};

int zell_clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void zell_dashes_to(std::string &s, int width) {
    if (width > static_cast<int>(s.size())) s.append(static_cast<size_t>(width) - s.size(), '-');
}

}  // namespace

void Zel_Message_Print(const char *format, ...) try {
    if (!zell_holdover) {
        zell_output.clear();
        zell_output.append(static_cast<size_t>(zell_clamp(ZelI_Indent_Spaces, 0, ZELC_MSG_LINE_CAPACITY)), ' ');
    }
    zell_holdover = true;
    if (format == nullptr) format = "";
    va_list ap;
    va_start(ap, format);
    zel::VaEnd end{ap};
    char num[64];
    for (const char *f = format; *f != '\0'; ++f) {
        switch (*f) {
            case '$': {
                const char *s = va_arg(ap, const char *);
                if (s != nullptr) zell_output += s;
                break;
            }
            case '@':
                Zel_Str_From_Int(va_arg(ap, int), num);
                zell_output += num;
                break;
            case '%':
                Zel_Str_From_Double(va_arg(ap, double), num);
                zell_output += num;
                break;
            case '^':
                // Only the exact form "^(d)" is a tab stop; anything else is
                // an ordinary caret.
                if (f[1] == '(' && f[2] >= '0' && f[2] <= '9' && f[3] == ')') {
                    const int stop = f[2] - '0';
                    if (stop < ZelI_Tab_Count) {
                        const size_t col =
                            static_cast<size_t>(zell_clamp(ZelI_Tab_Array[stop], 0, ZELC_MSG_LINE_CAPACITY));
                        if (zell_output.size() < col)
                            zell_output.append(col - zell_output.size(), ' ');
                        else
                            zell_output.resize(col);
                    }
                    f += 3;
                } else {
                    zell_output += '^';
                }
                break;
            case '|':
                zell_output += '\n';
                zell_holdover = false;
                break;
            case '~':
                if (f[1] == '\0') break;  // a tilde at the very end escapes nothing
                zell_output += *++f;
                break;
            default: zell_output += *f; break;
        }
    }
    if (zell_holdover) return;
    // The line leaves the buffer before it is printed, so that an output
    // handler that itself prints messages starts a line of its own.
    std::string line;
    line.swap(zell_output);
    Zel_Console_Printf("%s", line.c_str());
    if (zell_output.empty() && !zell_holdover) {
        line.clear();
        zell_output.swap(line);  // keep the capacity for the next line
    }
}
ZEL_OE_STD_CATCH_VOID

void Zel_Message_Tab_Set(int column, ...) {
    va_list ap;
    va_start(ap, column);
    int count = 0;
    for (int c = column; c != -1; c = va_arg(ap, int)) {
        // Columns past the tenth are read (up to the -1) and ignored.
        if (count < ZELC_MSG_TAB_STOPS) ZelI_Tab_Array[count++] = zell_clamp(c, 0, ZELC_MSG_LINE_CAPACITY);
    }
    va_end(ap);
    ZelI_Tab_Count = count;
}

int Zel_Message_Indent_Inc(int n) {
    ZelI_Indent_Spaces = zell_clamp(ZelI_Indent_Spaces + n, 0, ZELC_MSG_LINE_CAPACITY);
    return ZelI_Indent_Spaces;
}

int Zel_Message_Indent_Dec(int n) {
    ZelI_Indent_Spaces = zell_clamp(ZelI_Indent_Spaces - n, 0, ZELC_MSG_LINE_CAPACITY);
    return ZelI_Indent_Spaces;
}

void Zel_Message_Divider(int width) try {
    std::string line(static_cast<size_t>(zell_clamp(ZelI_Indent_Spaces, 0, ZELC_MSG_LINE_CAPACITY)), ' ');
    zell_dashes_to(line, zell_clamp(width, 0, ZELC_MSG_LINE_CAPACITY));
    line += '\n';
    Zel_Console_Printf("%s", line.c_str());
}
ZEL_OE_STD_CATCH_VOID

void Zel_Message_End_Divider(int width) {
    Zel_Message_Divider(width);
    Zel_Console_Printf("%s", "\n");
}

void Zel_Message_Banner(int width, const char *title) try {
    const char *t = title != nullptr ? title : "";
    const int len = static_cast<int>(strnlen(t, ZELC_MSG_LINE_CAPACITY));
    width = zell_clamp(width, 0, ZELC_MSG_LINE_CAPACITY);
    const int lead = width / 2 - len / 2 - 2;
    if (lead < 1) return;
    std::string line(static_cast<size_t>(lead), '-');
    line += ' ';
    line.append(t, static_cast<size_t>(len));
    line += ' ';
    zell_dashes_to(line, width);
    line += '\n';
    Zel_Console_Printf("%s", line.c_str());
}
ZEL_OE_STD_CATCH_VOID

// ---- message hook --------------------------------------------------------

Zel_Msg_Handler Zel_Msg_Reg_Handler(Zel_Msg_Handler handler) {
    ZelI_Msg_Handler = handler;
    return handler;
}

void Zel_Msg_Print(const char *a, const char *b, const char *c) {
    if (ZelI_Msg_Invoked) return;
    ZelI_Msg_Invoked = 1;
    if (ZelI_Msg_Handler != nullptr) ZelI_Msg_Handler(a, b, c);
    ZelI_Msg_Invoked = 0;
}

void Zel_Msg_Default_Handler(const char *a, const char *b, const char *c) try {
    static const char kRule[] = "-----------------------------------------";  // 41
    std::string out = "\n";
    out += kRule;
    out += '\n';
    const char *parts[3] = {a, b, c};
    for (const char *p : parts) {
        if (p == nullptr) break;
        if (p[0] == '\0') continue;
        out += p;
        out += '\n';
    }
    out += kRule;
    out += '\n';
    Zel_Console_Printf("%s", out.c_str());
}
ZEL_OE_STD_CATCH_VOID

// ---- bells and waiting -----------------------------------------------------

void zel_beep_std(void) {
    zel_oe_stdout_write("\a", 1);
    zel_oe_stdout_flush();
    zel_oe_sleep(0.03);
}

void Zel_Beep(void) {
    // Elapsed time comes from the monotonic clock, so that a change of the
    // wall clock neither silences the bell nor lets it ring twice.
    const int64_t now = zel_oe_monotonic_micros();
    if (zell_beeped_once.exchange(true)) {
        if (now - zell_last_beep_us.load() <= 1000000) return;
    }
    zell_last_beep_us.store(now);
    Zel_Beep_Handler h = ZelI_Beep_Handler;
    if (h != nullptr) h();
}

int Zel_Ring(int error_flag) {
    int count = error_flag ? ZelE_Beep_Count_Error : ZelE_Beep_Count_Confirm;
    count = zell_clamp(count, 0, 100);
    for (int i = 0; i < count; ++i) Zel_Beep();
    return count;
}

Zel_Beep_Handler Zel_Beep_Handler_Register(Zel_Beep_Handler handler) {
    ZelI_Beep_Handler = handler;
    return handler;
}

void Zel_Wait(double seconds) {
    const int64_t start = zel_oe_monotonic_micros();
    const double target = seconds * 1000000.0;
    while (static_cast<double>(zel_oe_monotonic_micros() - start) < target) {
    }
}
