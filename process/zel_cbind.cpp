// Compile and bind steps through the configured build drivers.

#include "zel_cbind.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "process/zel_process_int.h"
#include "core/zel_report.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_std.h"
#include "zel_console.h"
#include "zel_dl.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_msg.h"
#include "zel_port.h"
#include "zel_process.h"

namespace {

// Each build step joins a driver program, its configured flags and the file names into one shell
// command and runs it with all output going to one file in dir, "cc_err" when compiling and
// "bind_err" when binding. That file is removed first, because its presence afterwards shows that
// the command ran. A compile failure is then turned into a source line number by reading the file.
// Static binding passes its objects on the command line, while a shared object gets its objects
// and symbols through two list files. The helper here joins directory and name, and a null dir
// gives the bare name.
std::string zell_join(const char *dir, const char *name) {
    std::string p = dir ? dir : "";
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += ZELC_PATH_SEP;
    return p + name;
}

// Either suppressed console output or verbose mode selects the first set of flags. Each caller
// passes its own pair, so the choice is not the same for every step.
int zell_flags(int verbose_flags, int quiet_flags) {
    return (Zel_Console_Suppressed_Get() || ZelE_Verbose_Mk) ? verbose_flags : quiet_flags;
}

// A missing file is normal here, and the result of the removal is not reported to the caller.
void zell_remove(const std::string &path) {
    if (zel_oe_file_exists(path.c_str())) zel_oe_file_remove(path.c_str());
}

// Writes lines ending in LF (the drivers are native tools): 1 or -1.
int zell_write_lines(const std::string &path, const std::string &text) {
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_WRITE | ZELC_FILE_QUIET);
    if (fd < 0) return -1;
    // Empty text skips the write and counts as success, so an empty list still leaves a file that
    // the driver command can name.
    const int rc = text.empty() ? 1 : Zel_File_Write_Block(fd, text.data(), static_cast<int>(text.size()));
    return Zel_File_Close(fd) == 1 ? rc : -1;
}

std::string zell_quoted_if_blank(const char *s) {
    std::string t = s ? s : "";
    return t.find(' ') != std::string::npos ? "\"" + t + "\"" : t;
}

}  // namespace

// Gives the line number from the first output line shaped like "name(number)": "foo.c(12): error"
// gives 12. It is -1 when the file cannot be opened or no line fits.
int zel_parse_compile_errors(const char *path) {
    const int fd = Zel_File_Open(path, ZELC_FILE_READ | ZELC_FILE_QUIET);
    if (fd < 0) return -1;
    char line[ZELC_FILE_LINE_MAX];
    int found = -1;
    while (found < 0 && Zel_File_Read_Line(fd, line) >= 0) {
        char name[ZELC_FILE_LINE_MAX];
        int n = 0;
        // The width 4095 keeps the scan inside name only while ZELC_FILE_LINE_MAX is at least
        // 4096. A line starting with '(' does not match, and a negative number leaves found below
        // 0, so the search goes on.
        if (sscanf(line, "%4095[^(](%d)", name, &n) == 2) found = n;
    }
    Zel_File_Close(fd);
    return found;
}

// Returns 1 or -1, with the detail in *status: 0 for success, -2 when the command could not be
// run, -3 when it left no output file, else the line of the first error, or -1 if none was found.
// After an exhausted heap *status is not set.
int Zel_Compile(const char *source, const char *output, const char *includes, int shared, int *status,
                const char *dir) try {
    int dummy;
    if (status == nullptr) status = &dummy;
    const std::string src = source ? source : "";
    // Only the last letter decides: "a.cpp" takes the C++ program and flags, "a.cc" takes the C
    // ones.
    const bool cpp = !src.empty() && src.back() == 'p';
    const char *prog = cpp ? ZelE_Comp_Prog_Cpp : ZelE_Comp_Prog;
    const char *lang_flags = cpp ? ZelE_Comp_Flags_Cpp : ZelE_Comp_Flags;
    const std::string err = zell_join(dir, "cc_err");
    zell_remove(output ? output : "");
    zell_remove(err);
    const int run_flags = zell_flags(5, 0);

    std::string input = src, flags;
    if (ZelE_Comp_Trace_Info) {
        // The trace program writes the source with trace calls into a
        // temporary copy: base name with ".tmp" before the extension.
        char base[ZELC_PATH_BUF_SIZE], tmp[ZELC_FILE_PATH_SIZE], bin[ZELC_PATH_BUF_SIZE];
        Zel_File_Base_Name_Get(src.c_str(), base);
        std::string name = base;
        const size_t dot = name.rfind('.');
        // The extension stays last, so the driver still sees the same kind of source: "foo.c"
        // becomes "foo.tmp.c", and a name without a dot just gains ".tmp".
        name = dot == std::string::npos ? name + ".tmp" : name.substr(0, dot) + ".tmp" + name.substr(dot);
        Zel_File_Temp_Pathname_Get(name.c_str(), tmp);
        Zel_Sys_Bin_Dir_Get(bin);
        const std::string trace = "'" + zell_join(bin, "t9_binin.exe") + "'";
        const char *args[] = {src.c_str(), tmp};
        // When the trace program fails, input stays the original source and the compilation goes
        // on without trace calls.
        if (Zel_Process_Launch_Wait(trace.c_str(), 2, args, run_flags) == 0) input = tmp;
        flags = std::string(ZelE_Comp_Globals_Export ? "-DZELD_COMP_GLOBALS_EXPORT " : "") + lang_flags;
    } else {
        flags = std::string("-DZELD_NO_FIN ") + (ZelE_Comp_Globals_Export ? " -DZELD_COMP_GLOBALS_EXPORT" : "") + " " +
                lang_flags;
    }
    const std::string command = std::string(prog) + " OP " + (shared ? "comp_so" : "comp") + " IF \"" + input +
                                "\" OF \"" + (output ? output : "") + "\" IN " + (includes ? includes : "") + " FL " +
                                flags + " :: ";
    // Naming the same file twice merges standard output and error, so the parser has one place to
    // look.
    const int exit_code = Zel_Process_Shell_Wait(command.c_str(), run_flags, err.c_str(), err.c_str());
    if (exit_code < 0) {
        *status = -2;
        return -1;
    }
    if (!zel_oe_file_exists(err.c_str())) {
        *status = -3;
        return -1;
    }
    // Tested after the existence check, since the parser needs the file to find the line.
    if (exit_code > 0) {
        *status = zel_parse_compile_errors(err.c_str());
        return -1;
    }
    // An empty output file is dropped. One with text is kept even in quiet mode, until the next
    // compilation with the same dir removes it.
    if (Zel_File_Size(err.c_str()) == 0) {
        zell_remove(err);
    } else if (ZelE_Verbose_Mk) {
        const std::string where = "the output has been saved in " + err + ".";
        Zel_Msg_Print("The compilation process was successful, but the compiler",
                      "generated output which may include warning messages;", where.c_str());
    }
    *status = 0;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int zel_call_binder(const char *input, const char *output, const char *objects, const char *libraries,
                    const char *dir) {
    char lib[ZELC_PATH_BUF_SIZE];
    Zel_Sys_Lib_Dir_Get(lib);
    const std::string command = std::string(ZelE_Bind_Static_Prog) + " OP bind IF \"" + (input ? input : "") +
                                "\" OF \"" + (output ? output : "") + "\" FL " + ZelE_Bind_Static_Flags + " :: LD \"" +
                                lib + "\" LB " + (objects ? objects : "") + " " + ZelE_Bind_Static_Libs + " " +
                                (libraries ? libraries : "") + " ::";
    const std::string err = zell_join(dir, "bind_err");
    return Zel_Process_Shell_Wait(command.c_str(), zell_flags(5, 1), err.c_str(), err.c_str());
}

int Zel_Bind(const char *input, const char *output, Zel_Ll *objects, Zel_Ll *libraries, const char *dir) try {
    const std::string err = zell_join(dir, "bind_err");
    zell_remove(err);
    zell_remove(output ? output : "");
    std::string objs, libs;
    for (Zel_Ll_Cell *c = objects ? objects->head : nullptr; c != nullptr; c = c->next) {
        const char *o = static_cast<const char *>(c->element);
        // These names go into a shell command, so the quotes carry backslashes: my obj.o becomes
        // \"my obj.o\". Names without a blank are added as they are.
        objs += strchr(o, ' ') ? std::string("\\\"") + o + "\\\" " : std::string(o) + " ";
    }
    for (Zel_Ll_Cell *c = libraries ? libraries->head : nullptr; c != nullptr; c = c->next)
        libs += std::string(static_cast<const char *>(c->element)) + " ";
    const int exit_code = zel_call_binder(input, output, objs.c_str(), libs.c_str(), dir);
    // Success needs both exit status 0 and the output file. On failure the file stays, so that its
    // messages can be read.
    if (exit_code == 0 && zel_oe_file_exists(err.c_str())) {
        zell_remove(err);
        return 1;
    }
    return -1;
}
ZEL_OE_STD_CATCH(-1)

int zel_oe_dl_shobj_build(const char *output, Zel_Ll *objects, Zel_Ll *symbols, Zel_Ll *libraries, const char *dir,
                          int *status) {
    int dummy;
    if (status == nullptr) status = &dummy;
    if (objects == nullptr || objects->count == 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_process_package, "Shared object creation failed",
                        "No components were specified", nullptr);
        *status = -1;
        return -1;
    }
    const std::string err = zell_join(dir, "bind_err");
    zell_remove(err);
    zell_remove(output ? output : "");
    char name[64];
    // The process id keeps the list files of two processes building in the same directory apart.
    snprintf(name, sizeof name, "so_objs.%u", static_cast<unsigned>(zel_oe_getpid()));
    const std::string objs_file = zell_join(dir, name);
    snprintf(name, sizeof name, "so_syms.%u", static_cast<unsigned>(zel_oe_getpid()));
    const std::string syms_file = zell_join(dir, name);
    char lib[ZELC_PATH_BUF_SIZE];
    Zel_Sys_Lib_Dir_Get(lib);
    // dll_main.o from the library directory always heads the list, one name per line. The quotes
    // are plain here, unlike in Zel_Bind, because the list goes to a file and not through the
    // shell.
    std::string objs = zell_quoted_if_blank(zell_join(lib, "dll_main.o").c_str()) + "\n";
    for (Zel_Ll_Cell *c = objects->head; c != nullptr; c = c->next)
        objs += zell_quoted_if_blank(static_cast<const char *>(c->element)) + "\n";
    std::string syms;
    for (Zel_Ll_Cell *c = symbols ? symbols->head : nullptr; c != nullptr; c = c->next)
        syms += std::string(static_cast<const char *>(c->element)) + "\n";
    for (const auto &[path, text] : {std::pair{objs_file, objs}, std::pair{syms_file, syms}}) {
        if (zell_write_lines(path, text) != 1) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_dl_package, "Repository construction failed",
                            Zel_Report_Text("Unable to open temporary file (%.200s)", path.c_str()), nullptr);
            *status = -1;
            return -1;
        }
    }
    std::string libs = ZelE_Bind_Shobj_Libs;
    // Libraries are given without extension: "abc" is passed as "abc.lib".
    for (Zel_Ll_Cell *c = libraries ? libraries->head : nullptr; c != nullptr; c = c->next)
        libs += std::string(" ") + static_cast<const char *>(c->element) + ".lib";
    const std::string command = std::string(ZelE_Bind_Shobj_Prog) + " OP bind_so IF \"" + objs_file + "\" XF \"" +
                                syms_file + "\" OF \"" + (output ? output : "") + "\" FL " + ZelE_Bind_Shobj_Flags +
                                " :: LB " + libs + " :: ";
    const int exit_code = Zel_Process_Shell_Wait(command.c_str(), zell_flags(1, 0), err.c_str(), err.c_str());
    // Checked before the exit status, so a missing output file gives -3 even when the command also
    // failed.
    if (!zel_oe_file_exists(err.c_str())) {
        *status = -3;
        return -1;
    }
    if (exit_code != 0) {
        *status = -1;
        return -1;
    }
    // Reached only on success; a failed bind leaves "bind_err" and both list files in dir.
    zell_remove(err);
    zell_remove(objs_file);
    zell_remove(syms_file);
    *status = 0;
    return 1;
}

int Zel_Dl_Shobj_Build(const char *output, Zel_Ll *objects, Zel_Ll *symbols, Zel_Ll *libraries, const char *dir,
                       int *status) try {
    return zel_oe_dl_shobj_build(output, objects, symbols, libraries, dir, status);
}
ZEL_OE_STD_CATCH(-1)
