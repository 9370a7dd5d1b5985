// Launching programs: word splitting, the command line, waiting or
// completion through the event queue.

#include "zel_process.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process/zel_process_int.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_process.h"
#include "platform/zel_oe_std.h"
#include "zel_console.h"
#include "zel_error.h"
#include "zel_event.h"
#include "zel_genmem.h"
#include "zel_port.h"

namespace {

// Words of a launch command: blanks and tabs separate; a word that starts
// with a single quote is a group ('' inside stands for one quote; a quote
// followed by a blank, a tab or the end closes it).  False for a group left
// open.
bool zell_split_quoted(const char *text, std::vector<std::string> &words) {
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') return true;
        std::string word;
        if (*p == '\'') {
            ++p;
            for (;;) {
                if (*p == '\0') {
                    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_process_package,
                                    "Unterminated single-quoted character group in command", nullptr, nullptr);
                    return false;
                }
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        word += '\'';
                        p += 2;
                        continue;
                    }
                    if (p[1] == ' ' || p[1] == '\t' || p[1] == '\0') {
                        ++p;
                        break;
                    }
                }
                word += *p++;
            }
        } else {
            while (*p != '\0' && *p != ' ' && *p != '\t') word += *p++;
        }
        words.push_back(word);
    }
}

// Words of a command line, split as the family's command lines always were:
// blanks separate, "..." groups (a doubled quote inside a group is a quote),
// 2n backslashes before a quote give n and the quote counts, 2n+1 give n and
// a literal quote; other backslashes are literal.
std::vector<std::string> zell_split_command_line(const char *text) {
    std::vector<std::string> words;
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') return words;
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (p[n] == '\\') ++n;
                if (p[n] == '"') {
                    word.append(n / 2, '\\');
                    p += n;
                    if (n % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(n, '\\');
                    p += n;
                }
                continue;
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    word += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            word += *p++;
        }
        words.push_back(word);
    }
}

// The command line shown and logged: words joined by blanks, a word with a
// blank in double quotes.
std::string zell_command_line(const std::vector<std::string> &words) {
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) line += ' ';
        if (i > 0 && words[i].find(' ') != std::string::npos)
            line += "\"" + words[i] + "\"";
        else
            line += words[i];
    }
    return line;
}

void zell_after_start(const std::string &line, int flags) {
    if (flags & ZELD_PROCESS_LOG) Zel_Session_Log_Write(line.c_str());
    if (flags & ZELD_PROCESS_ECHO) Zel_Console_Printf("%s\n", line.c_str());
}

// Starts the words of a launch command; the process id or -1.
int zell_launch(const char *command, int count, const char *const *args, int flags) {
    std::vector<std::string> words;
    if (!zell_split_quoted(command, words)) return -1;
    if (words.empty()) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_process_package, "Unable to execute external program:", "", "");
        return -1;
    }
    if (words[0].find("%arch%") != std::string::npos && words[0].size() + 8 < ZELC_PATH_BUF_SIZE) {
        char sub[ZELC_PATH_BUF_SIZE];
        Zel_Sys_Arch_Sub_String_Replace(words[0].c_str(), sub);
        words[0] = sub;
    }
    for (int i = 0; i < count && args != nullptr; ++i) words.push_back(args[i] ? args[i] : "");
    // "./tool" runs the tool of the current directory, started as "tool".
    const std::string path = words[0];
    if (words[0].rfind("./", 0) == 0) words[0] = words[0].substr(2);
    const std::string line = zell_command_line(words);
    int pid = -1;
    if (zel_oe_process_spawn(path, words, nullptr, nullptr, &pid, nullptr) != 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_process_package,
                        "Unable to execute external program:", words[0].c_str(), line.c_str());
        return -1;
    }
    zell_after_start(line, flags);
    return pid;
}

int zell_shell(const char *command_line, int flags, const char *out_file, const char *err_file) {
    const std::vector<std::string> words = zell_split_command_line(command_line);
    int pid = -1;
    bool output_failed = false;
    const int rc = words.empty() ? -1 : zel_oe_process_spawn(words[0], words, out_file, err_file, &pid, &output_failed);
    if (output_failed) {
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_process_package, "open() failed in zel_oe_process_console_exec.",
                        Zel_Error_File_Path(out_file ? out_file : err_file), nullptr);
        return -1;
    }
    if (rc != 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_process_package,
                        "Unable to launch program with posix_spawn():", command_line ? command_line : "", nullptr);
        return -1;
    }
    zell_after_start(command_line ? command_line : "", flags);
    return pid;
}

struct Completion {
    Zel_Process_Done_Proc done;
    void *user_data;
    int exit_code;
};

// Runs on the main thread: the completion call, then the record goes.
void zell_child_death(void *first, int) {
    auto *c = static_cast<Completion *>(first);
    if (c->done != nullptr) c->done(c->user_data, c->exit_code);
    Zel_Dealloc_Memory(c);
}

// Runs on the helper thread once the child has ended.
void zell_child_ended(void *data, int status) {
    static_cast<Completion *>(data)->exit_code = status < 0 ? -1 : status;
    Zel_Event_Enqueue(zell_child_death, data, 0);
}

bool zell_watch(int pid, Zel_Process_Done_Proc done, void *user_data, const char *command) {
    auto *c = static_cast<Completion *>(Zel_Alloc_Memory(static_cast<int>(sizeof(Completion))));
    if (c == nullptr) return false;
    c->done = done;
    c->user_data = user_data;
    zel_mem_threads_started();
    if (zel_oe_process_watch(pid, zell_child_ended, c) != 0) {
        Zel_Dealloc_Memory(c);
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_process_package, "Cannot create helper thread in zel_oe_process_launch.",
                        command ? command : "", nullptr);
        return false;
    }
    return true;
}

}  // namespace

int Zel_Process_Launch(const char *command, int count, const char *const *args, Zel_Process_Done_Proc done,
                       void *user_data, int flags) try {
    const int pid = zell_launch(command, count, args, flags);
    if (pid < 0) return -1;
    return zell_watch(pid, done, user_data, command) ? pid : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Process_Launch_Wait(const char *command, int count, const char *const *args, int flags) try {
    const int pid = zell_launch(command, count, args, flags);
    return pid < 0 ? -1 : std::max(zel_oe_process_wait(pid), -1);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Process_Shell(const char *command_line, Zel_Process_Done_Proc done, void *user_data, int flags,
                      const char *out_file, const char *err_file) try {
    const int pid = zell_shell(command_line, flags, out_file, err_file);
    if (pid < 0) return -1;
    return zell_watch(pid, done, user_data, command_line) ? 0 : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Process_Shell_Wait(const char *command_line, int flags, const char *out_file, const char *err_file) try {
    const int pid = zell_shell(command_line, flags, out_file, err_file);
    return pid < 0 ? -1 : std::max(zel_oe_process_wait(pid), -1);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Process_Id(void) { return zel_oe_getpid(); }

void Zel_Process_Null_Handler(void *, int) {}

void Zel_Process_Init(void) {}
