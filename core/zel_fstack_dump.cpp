// Function-stack matching and the dump of every thread's stack into the
// error log.  The dump composes its own message block and writes the log
// with one append, so it is safe from the dump thread while the main thread
// reports errors of its own.  The dump thread is the platform's trigger
// watch on the administration directory; what the trigger file is called,
// what it does and what is reported are decided here.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "core/zel_error_int.h"
#include "core/zel_report.h"
#include "platform/zel_oe.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe_fstack.h"
#include "platform/zel_oe_trigger.h"
#include "zel_env_globals.h"
#include "zel_fstack.h"
#include "zel_error.h"
#include "zel_port.h"
#include "zel_string.h"

namespace {

constexpr int kNameSize = 256;

// The part of a function name before its argument list, without trailing
// blanks, into out (kNameSize bytes).
void zell_short_name(const char *name, char *out) {
    size_t n = strcspn(name, "(");
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t')) --n;
    if (n >= static_cast<size_t>(kNameSize)) n = kNameSize - 1;
    memcpy(out, name, n);
    out[n] = '\0';
}

void zell_copy_name(char *out, const char *name) { snprintf(out, kNameSize, "%s", name ? name : ""); }

void zell_append_line(std::string &out, const char *label, const char *text) {
    out += label;
    out.append(text, strnlen(text, ZELC_ERROR_LINE_TEXT_MAX));
    out += "\r\n";
}

void zell_append_thread(const Zel_Fstack_Block *block, void *data) {
    auto &out = *static_cast<std::string *>(data);
    char line[64];
    snprintf(line, sizeof line, "  * Thread ID: %d\r\n", static_cast<int>(block->thread_id));
    out += line;
    zel_error_fstack_text(block, out, "\r\n");
}

void zell_trigger_report(int category, const char *message, const char *path) {
    Zel_Error_Print(category, zel_core_package, message, Zel_Report_Text("File Path: %s", path), nullptr);
}

// On the watch thread: the trigger file dumps every stack; a failure ends
// the watch with a report.
void zell_trigger_event(int event, int, int notifier, const char *path) {
    if (event == ZEL_OE_TRIGGER_FIRED) {
        zel_oe_fstack_dump_err_log();
    } else if (event == ZEL_OE_TRIGGER_WAIT_FAILED) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_core_package, "Wait on change notifier failed",
                        Zel_Report_Text("%d (%s)", notifier, path), nullptr);
    } else {
        zell_trigger_report(ZELD_ERROR_RECOVER, "Cannot remove file for fstack dump thread.", path);
    }
}

}  // namespace

int zel_oe_fstack_dump_thread_start(void) {
    char name[32];
    snprintf(name, sizeof name, "fstack_dump.%d", zel_oe_getpid());
    const char *dir = ZelE_Env_Admin_Dir;
    // Without an administration directory there is nothing to watch (and
    // no trigger file of ours to remove): the watch refuses it, unless one
    // runs already.
    std::string path;
    if (dir[0] != '\0') {
        const size_t n = strlen(dir);
        const bool sep = dir[n - 1] == '/' || dir[n - 1] == '\\';
        path = std::string(dir) + (sep ? "" : ZELC_PATH_SEP_STR) + name;
        path.resize(std::min<size_t>(path.size(), ZELC_PATH_BUF_SIZE + 31));
        zel_mem_threads_started();
    }
    bool notifier_failed = false;
    if (zel_oe_trigger_watch_start(dir, name, zell_trigger_event, &notifier_failed) != 0) {
        zell_trigger_report(ZELD_ERROR_RECOVER,
                            notifier_failed ? "Cannot create change notifier for fstack dump thread."
                                            : "Cannot create fstack dump thread.",
                            path.c_str());
        return -1;
    }
    return 1;
}

int zel_oe_fstack_dump_thread_stop(void) { return zel_oe_trigger_watch_stop() == 0 ? 1 : -1; }

int Zel_Fstack_Last_Match(char *name, char *short_name, const char *pattern, int length, int k) {
    if (name == nullptr || short_name == nullptr) return -1;
    if (pattern == nullptr) pattern = "";
    zell_copy_name(name, Zel_Fstack_Fun_Name(k));
    int depth = Zel_Fstack_Size();
    if (depth > ZELC_FSTACK_SLOTS) depth = ZELC_FSTACK_SLOTS;  // only these are still held
    for (int i = 0; i < depth; ++i) {
        const char *fn = Zel_Fstack_Fun_Name(i);
        if (strcmp(fn, ZELC_FSTACK_NO_NAME) == 0) continue;
        if (Zel_String_Equal_Lim(fn, pattern, length) == 1) {
            zell_copy_name(name, fn);
            zell_short_name(name, short_name);
            return 1;
        }
    }
    zell_short_name(name, short_name);
    return -1;
}

void zel_oe_fstack_dump_err_log(void) {
    const std::string path = zel_error_log_path();
    if (path.empty()) return;
    char when[128];
    zel_oe_local_time_string(when, sizeof when);
    char program[ZELC_ERROR_MESG_LINE_SIZE];
    snprintf(program, sizeof program, "%s (Version %s %s)", ZelS_Program_Name, ZelS_Release_Name, ZelI_Patch_Level);
    std::string out = "\r\n<<< Stack Dump All Threads >>>\r\n";
    zell_append_line(out, "  * Time:      ", when);
    zell_append_line(out, "  * Program:   ", program);
    zell_append_line(out, "  * Package:   ", zel_core_package);
    zell_append_line(out, "  * Function:  ", Zel_Fstack_Fun_Name(0));
    zell_append_line(out, "  * Error:     ", "");
    out += "\r\n";
    zel_oe_fstack_for_each(zell_append_thread, &out);
    zel_oe_file_append(path.c_str(), out.data(), out.size());
}
