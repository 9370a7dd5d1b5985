// Function-stack matching and the dump of every thread's stack into the
// error log.  The dump composes its own message block and writes the log
// with one append, so it is safe from the dump thread while the main thread
// reports errors of its own.

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/zel_error_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_fstack.h"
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

}  // namespace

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
