// Error reporting: the message block, standard error, the error log with
// the function stack, handlers and the in-progress guard.

#include "zel_error.h"
#include "zel_genmem.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/zel_cfmt.h"
#include "core/zel_error_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_fstack.h"
#include "platform/zel_oe_time.h"
#include "platform/zel_oe_std.h"
#include "test/zel_test_int.h"
#include "zel_env_globals.h"
#include "zel_fstack.h"
#include "zel_date.h"
#include "zel_msg.h"
#include "zel_port.h"

const char ZelI_Error_Fault_Title[] = "<<< Program Fault >>>";
const char ZelI_Error_Abort_Title[] = "<<< Program Abort >>>";
const char ZelI_Error_Recover_Title[] = "<<< Recoverable Error >>>";
const char ZelI_Error_Warn_Title[] = "<<< Warning >>>";
const char ZelI_Error_Diag_Title[] = "<<< Diagnostic Error >>>";

char ZelI_Error_Mesg[ZELC_ERROR_MESG_LINES][ZELC_ERROR_MESG_LINE_SIZE];
char *ZelI_Error_Mesg_Apc[ZELC_ERROR_MESG_LINES];
int ZelI_Error_Mesg_Deterministic[ZELC_ERROR_MESG_LINES];
int ZelI_Error_Mesg_Count = 0;
const char *ZelI_Error_Current_Title = "";

Zel_Error_Handler ZelI_Error_Recov_Handler = nullptr;
Zel_Error_Handler ZelI_Error_Abort_Handler = nullptr;
Zel_Error_Handler ZelI_Error_Pre_Abort_Handler = nullptr;
Zel_Error_Handler ZelI_Error_Fault_Handler = nullptr;

int ZelI_Error_Invoked = 0;
void *ZelI_Error_Reserve_Mem_Ptr = nullptr;
int ZelS_Error_Stderr_Updated = 0;

char ZelI_Error_String[ZELC_ERROR_STRING_SIZE];
char ZelS_Error_String[ZELC_ERROR_STRING_SIZE];
char ZelS_Error_String2[ZELC_ERROR_STRING_SIZE];
char ZelS_Error_String3[ZELC_ERROR_STRING_SIZE];
char ZelI_Error_File_Mesg[ZELC_ERROR_STRING_SIZE];

int ZelE_Error_Recover_Squelch = 0;
int ZelE_Error_Diag_Enable = 0;

namespace {

const char *const kLabels[ZELC_ERROR_MESG_LINES] = {
    "  * Time:      ", "  * Program:   ", "  * Package:   ", "  * Function:  ",
    "  * Error:     ", "               ", "               ",
};

bool zell_apc_done = false;

void zell_set_line(int line, const char *text, int deterministic) {
    // Each line holds its 15-character label and at most 240 characters.
    const char *src = text ? text : "";
    const size_t n = strnlen(src, ZELC_ERROR_LINE_TEXT_MAX);
    memcpy(ZelI_Error_Mesg_Apc[line], src, n);
    ZelI_Error_Mesg_Apc[line][n] = '\0';
    ZelI_Error_Mesg_Deterministic[line] = deterministic;
}

void zell_stderr(const char *title) {
    std::string out = "\n";
    out += title;
    out += "\n";
    out += ZelI_Error_Mesg[0];
    out += "\n";
    out += ZelI_Error_Mesg[1];
    out += "\n";
    for (int i = 4; i < ZelI_Error_Mesg_Count; ++i) {
        out += ZelI_Error_Mesg[i];
        out += "\n";
    }
    out += "\n";
    zel_oe_stderr_write(out.data(), out.size());
}

void zell_call_handler(Zel_Error_Handler h, const char *title, const char *m1, const char *m2, const char *m3,
                       bool stderr_done) {
    if (h == nullptr) return;
    if (stderr_done) ZelS_Error_Stderr_Updated = 1;
    h(title, m1 ? m1 : "", m2 ? m2 : "", m3 ? m3 : "");
    if (stderr_done) ZelS_Error_Stderr_Updated = 0;
}

void zell_ring() { Zel_Ring(1); }

void zell_reserve_alloc() {
    // A failed allocation leaves the reserve empty.
    if (ZelI_Error_Reserve_Mem_Ptr == nullptr) ZelI_Error_Reserve_Mem_Ptr = Zel_Alloc_Memory(ZELC_ERROR_RESERVE_SIZE);
}

// Output of the fault and abort paths, up to and including the handler.
void zell_abort_output(int category, const char *title, const char *m1, const char *m2, const char *m3) {
    if (category != ZELD_ERROR_FAULT) zell_call_handler(ZelI_Error_Pre_Abort_Handler, title, m1, m2, m3, false);
    zel_error_mesg_err_log(title);
    zell_ring();
    // No message box: this platform build has no graphical event mode.
    zell_stderr(title);
    zell_call_handler(category == ZELD_ERROR_FAULT ? ZelI_Error_Fault_Handler : ZelI_Error_Abort_Handler, title, m1, m2,
                      m3, true);
}

}  // namespace

void zel_error_mesg_apc_init(void) {
    for (int i = 0; i < ZELC_ERROR_MESG_LINES; ++i) {
        memcpy(ZelI_Error_Mesg[i], kLabels[i], ZELC_ERROR_LABEL_SIZE);
        ZelI_Error_Mesg[i][ZELC_ERROR_LABEL_SIZE] = '\0';
        ZelI_Error_Mesg_Apc[i] = ZelI_Error_Mesg[i] + ZELC_ERROR_LABEL_SIZE;
    }
    zell_apc_done = true;
}

void zel_error_init(void) {
    zel_error_mesg_apc_init();
    zell_reserve_alloc();
}

namespace {

// Appends text to a bounded line buffer (always terminated).
void zell_put(char *buf, size_t size, size_t &at, const char *text) {
    const size_t n = text != nullptr ? strnlen(text, size) : 0;
    const size_t k = at + n < size ? n : size - 1 - at;
    memcpy(buf + at, text, k);
    at += k;
    buf[at] = '\0';
}

// The time line changes once a second: formatted again only then.  Reports
// are composed one at a time (ZelI_Error_Invoked), so the copy needs no lock.
int64_t zell_when_second = -1;
char zell_when[ZELC_ERROR_MESG_LINE_SIZE];

}  // namespace

void zel_error_mesg_compose(const char *package, const char *m1, const char *m2, const char *m3) {
    if (!zell_apc_done) zel_error_mesg_apc_init();
    const int64_t second = zel_oe_time_now();
    if (second != zell_when_second) {
        if (Zel_Time_String(zell_when) != 1) zell_when[0] = '\0';
        zell_when_second = zell_when[0] != '\0' ? second : -1;
    }
    zell_set_line(0, zell_when, 0);
    char program[ZELC_ERROR_MESG_LINE_SIZE];
    size_t at = 0;
    program[0] = '\0';
    zell_put(program, sizeof program, at, ZelS_Program_Name);
    zell_put(program, sizeof program, at, " (Version ");
    zell_put(program, sizeof program, at, ZelS_Release_Name);
    zell_put(program, sizeof program, at, " ");
    zell_put(program, sizeof program, at, ZelI_Patch_Level);
    zell_put(program, sizeof program, at, ")");
    zell_set_line(1, program, 1);
    zell_set_line(2, package, 1);
    zell_set_line(3, Zel_Fstack_Fun_Name(0), 1);
    zell_set_line(4, m1, 1);
    // Lines 5 and 6 hold only what this report gave; a third message given
    // without a second moves up to line 5.
    zell_set_line(5, "", 0);
    zell_set_line(6, "", 0);
    ZelI_Error_Mesg_Count = 5;
    if (m2 == nullptr && m3 != nullptr) {
        m2 = m3;
        m3 = nullptr;
    }
    if (m2 != nullptr) zell_set_line(ZelI_Error_Mesg_Count++, m2, 1);
    if (m3 != nullptr) zell_set_line(ZelI_Error_Mesg_Count++, m3, 1);
}

void zel_error_fstack_text(const Zel_Fstack_Block *block, std::string &out, const char *eol) {
    static const char kRule[] = "    ------------------------------------------------------------";
    static const char kDots[] = "    ............................................................";
    out += eol;
    out += "  * Function call stack: (builds down)";
    out += eol;
    out += "    [NOTE: Optimized libraries used; call stack is incomplete]";
    out += eol;
    out += kRule;
    out += eol;
    out += "             Call   Block";
    out += eol;
    out += "             Count  Line#  Function";
    out += eol;
    out += kRule;
    out += eol;
    int depth = block ? block->depth : 0;
    if (depth < 0) depth = 0;
    // Only the innermost ZELC_FSTACK_SLOTS entries are still held.
    int first = depth > ZELC_FSTACK_SLOTS ? depth - ZELC_FSTACK_SLOTS : 0;
    char line[512];
    if (first > 0) {
        snprintf(line, sizeof line, "    (%d outer entries not shown)", first);
        out += line;
        out += eol;
    }
    bool dots = false;
    for (int i = first; i < depth; ++i) {
        const Zel_Fstack_Entry *e = block->entries[i % ZELC_FSTACK_SLOTS];
        const char *name = (e && e->fun && e->fun->name) ? e->fun->name : ZELC_FSTACK_NO_NAME;
        if (!dots && name[0] == '*') {
            out += kDots;
            out += eol;
            dots = true;
        }
        snprintf(line, sizeof line, "    %2u)  %9d  %5d  %s", static_cast<unsigned>(i), e ? e->call_count : 0,
                 e ? e->block_line : 0, name);
        out += line;
        out += eol;
    }
    out += kRule;
    out += eol;
    out += eol;
}

std::string zel_error_log_path(void) {
    if (ZelE_Env_Admin_Dir[0] == '\0') return std::string();
    std::string path = ZelE_Env_Admin_Dir;
    if (path.back() != '/' && path.back() != '\\') path += ZELC_PATH_SEP;
    path += "err_log";
    return path;
}

void zel_error_mesg_err_log(const char *title) {
    const std::string path = zel_error_log_path();
    if (path.empty()) return;
    // Composed in the file-print language; appended with one write on a
    // private descriptor, so that reports from library threads never touch
    // the main thread's file table.
    std::string out = zel_print_string("|$|", title);
    for (int i = 0; i < ZelI_Error_Mesg_Count; ++i) out += zel_print_string("$|", ZelI_Error_Mesg[i]);
    zel_error_fstack_text(zel_oe_fstack_block(), out, "\r\n");
    // One append: programs of the family share the log.
    zel_oe_file_append(path.c_str(), out.data(), out.size());
}

namespace {

// Whether this thread is making a report (holds ZelI_Error_Invoked).
thread_local bool zell_reporting = false;

// A child made by fork while another thread of the parent was making a
// report would otherwise drop every report of its own: that thread is not
// in the child, so the guard is free there unless the forking thread itself
// was reporting.
void zell_error_fork_child() {
    if (!zell_reporting) __atomic_store_n(&ZelI_Error_Invoked, 0, __ATOMIC_RELEASE);
}

// Registered when the library is loaded: a registration made on first use
// could itself be under way in another thread at a fork.
[[maybe_unused]] const bool zell_error_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_ERROR, nullptr, nullptr, zell_error_fork_child) == 0;

void zell_report_done() {
    zell_reporting = false;
    __atomic_store_n(&ZelI_Error_Invoked, 0, __ATOMIC_RELEASE);
}

}  // namespace

void Zel_Error_Print(int code, const char *package, const char *message, const char *message2,
                     const char *message3) try {
    if (__atomic_exchange_n(&ZelI_Error_Invoked, 1, __ATOMIC_ACQ_REL) != 0) return;
    zell_reporting = true;
    const int flags = code & ZELD_ERROR_FLAG_MASK;
    const int category = code & ~ZELD_ERROR_FLAG_MASK;
    // The block is composed for every report (callers read it), but a
    // diagnostic that is not enabled writes nothing: it has no need of the
    // reserve's memory, which then stays as it is.
    const bool silent = category == ZELD_ERROR_DIAG && !ZelE_Error_Diag_Enable;
    zel_error_mesg_compose(package, message, message2, message3);
    if (silent) {
        ZelI_Error_Current_Title = ZelI_Error_Diag_Title;
        if (ZelI_Error_Reserve_Mem_Ptr == nullptr) zell_reserve_alloc();
        zell_report_done();
        return;
    }
    Zel_Error_Reserve_Release();

    switch (category) {
        case ZELD_ERROR_FAULT:
            ZelI_Error_Current_Title = ZelI_Error_Fault_Title;
            zell_abort_output(category, ZelI_Error_Fault_Title, message, message2, message3);
            Zel_Abort_Program();
        case ZELD_ERROR_ABORT:
            ZelI_Error_Current_Title = ZelI_Error_Abort_Title;
            zell_abort_output(category, ZelI_Error_Abort_Title, message, message2, message3);
            Zel_Abort_Program();
        case ZELD_ERROR_ABORT_NO_EXIT:
            ZelI_Error_Current_Title = ZelI_Error_Abort_Title;
            zell_abort_output(category, ZelI_Error_Abort_Title, message, message2, message3);
            break;
        case ZELD_ERROR_RECOVER:
        case ZELD_ERROR_WARN: {
            const char *title = category == ZELD_ERROR_RECOVER ? ZelI_Error_Recover_Title : ZelI_Error_Warn_Title;
            ZelI_Error_Current_Title = title;
            if (!ZelE_Error_Recover_Squelch) {
                if (ZelI_Error_Recov_Handler != nullptr)
                    zell_call_handler(ZelI_Error_Recov_Handler, title, message, message2, message3, false);
                else
                    zell_stderr(title);
            }
            zel_error_mesg_err_log(title);
            // Without ZELD_ERROR_NO_VERIFY the report also becomes a record of
            // the regression test (expected errors are part of the reference).
            if ((flags & ZELD_ERROR_NO_VERIFY) == 0) zel_error_mesg_verifylog();
            break;
        }
        case ZELD_ERROR_DIAG:
            ZelI_Error_Current_Title = ZelI_Error_Diag_Title;
            if (ZelE_Error_Diag_Enable) {
                zell_stderr(ZelI_Error_Diag_Title);
                zel_error_mesg_err_log(ZelI_Error_Diag_Title);
            }
            break;
        default: break;
    }
    zell_reserve_alloc();
    zell_report_done();
} catch (const std::bad_alloc &) {
    // The heap is exhausted even with the reserve given back: the report is
    // lost (reporting it would need the memory it lacks), and the reporter
    // is free again for the next one.
    zell_report_done();
}

Zel_Error_Handler Zel_Error_Reg_Recov_Handler(Zel_Error_Handler h) { return ZelI_Error_Recov_Handler = h; }
Zel_Error_Handler Zel_Error_Reg_Abort_Handler(Zel_Error_Handler h) { return ZelI_Error_Abort_Handler = h; }
Zel_Error_Handler Zel_Error_Reg_Pre_Abort_Handler(Zel_Error_Handler h) { return ZelI_Error_Pre_Abort_Handler = h; }
Zel_Error_Handler Zel_Error_Reg_Fault_Handler(Zel_Error_Handler h) { return ZelI_Error_Fault_Handler = h; }
Zel_Error_Handler Zel_Error_Recov_Handler_Get(void) { return ZelI_Error_Recov_Handler; }

void Zel_Error_Reserve_Release(void) {
    if (ZelI_Error_Reserve_Mem_Ptr == nullptr) return;
    void *p = ZelI_Error_Reserve_Mem_Ptr;
    ZelI_Error_Reserve_Mem_Ptr = nullptr;
    Zel_Dealloc_Memory(p);
}

namespace {
char *zell_file_mesg(const char *label, const char *path, int line, bool with_line) {
    if (path == nullptr) path = "";
    char cut[210];
    const size_t n = strlen(path);
    if (n > 205)
        snprintf(cut, sizeof cut, "%.202s...", path);
    else
        snprintf(cut, sizeof cut, "%s", path);
    if (with_line)
        snprintf(ZelI_Error_File_Mesg, sizeof ZelI_Error_File_Mesg, "%s%s, Line: %d", label, cut, line);
    else
        snprintf(ZelI_Error_File_Mesg, sizeof ZelI_Error_File_Mesg, "%s%s", label, cut);
    return ZelI_Error_File_Mesg;
}
}  // namespace

char *Zel_Error_Dir_Path(const char *path) { return zell_file_mesg("Dir Path: ", path, 0, false); }
char *Zel_Error_File_Path(const char *path) { return zell_file_mesg("File Path: ", path, 0, false); }
char *Zel_Error_File_Name(const char *path) { return zell_file_mesg("File Name: ", path, 0, false); }
char *Zel_Error_File_Line(const char *path, int line) { return zell_file_mesg("File Path: ", path, line, true); }

void Zel_Error_Fstack_Print(void) try {
    std::string out;
    zel_error_fstack_text(zel_oe_fstack_block(), out, "\n");
    zel_oe_stderr_write(out.data(), out.size());
}
ZEL_OE_STD_CATCH_VOID
