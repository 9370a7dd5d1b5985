// Start-up and shutdown, program identity, system directories, session log
// and the do-nothing callbacks.

#include "zel_port.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/zel_cfmt.h"
#include "core/zel_error_int.h"
#include "containers/zel_string_int.h"
#include "core/zel_port_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_std.h"
#include "platform/zel_oe_sync.h"
#include "zel_env.h"
#include "zel_env_globals.h"
#include "zel_console.h"
#include "zel_error.h"
#include "zel_exception.h"
#include "zel_process.h"
#include "zel_event.h"
#include "zel_file.h"
#include "zel_fstack.h"
#include "zel_genmem.h"
#include "zel_prof.h"
#include "zel_test.h"
#include "zel_timer.h"

// Takes the process from start-up to exit and answers questions about its surroundings. Start-up
// runs the subsystem initialisers once in a fixed order; the normal end and the abort compete for
// one mutex that is not released, write their reports, close the test files and leave through
// zel_oe_exit. In between, the functions report program identity, user, home, environment and
// system directories, mostly into a buffer supplied by the caller, and append commands to the
// session log. Path results expect a buffer of ZELC_PATH_BUF_SIZE bytes.
char ZelS_Program_Name[ZELC_PROGRAM_NAME_SIZE] = "Generic Program";
char ZelS_Release_Name[ZELC_RELEASE_NAME_SIZE] = "(unknown)";
char ZelS_User_Name[ZELC_USER_NAME_SIZE] = "(unknown)";
char ZelI_Dist_Level[ZELC_LEVEL_SIZE] = "";
char ZelI_Patch_Level[ZELC_LEVEL_SIZE] = "";
char ZelI_Tfile_Lock_Name[ZELC_LOCK_NAME_SIZE] = "";
int ZelI_Package_Opened = 0;

void *ZelS_Win32_Instance = nullptr;
void *ZelS_Win32_Prev_Instance = nullptr;
char *ZelS_Win32_Cmd_Line = nullptr;
int ZelS_Win32_Cmd_Show = 0;
int ZelE_Core_Dump = 0;
int ZelE_Keep_Obj = 0;
int ZelS_Ipc_Sigcode = 0;

namespace {

std::atomic<bool> zell_core_opened{false};
std::once_flag zell_startup_once;
int zell_delete_env_db_on_abort = 0;
// Holds the scheme picked at start-up. It is kept apart from ZelE_Mem_Optimize, which the later
// reading of the command line may set again.
int zell_mem_scheme = 1;

// The end paths run once; a second caller (another thread) waits here until
// the process is gone.  A forked child makes it free: a parent's thread on
// its way out must not keep the child from ending.
zel::Lock zell_end_mutex;
// Exists for its initialiser, which registers the mutex with the fork layer before main runs; the
// value itself is not needed.
[[maybe_unused]] const bool zell_end_fork = zel_oe_fork_lock_child_only(&zell_end_mutex) == 0;
std::once_flag zell_cleanup_once;
// Written once under zell_cleanup_once, so that later calls of Zel_Cleanup return the same status.
int zell_real_exit_code = -1;

void zell_mem_optimize_prescan(int argc, char **argv) {
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (strcmp(argv[i], "-mem_optimize") != 0) continue;
        // A bare switch means on. "-mem_optimize off" gives 0, while "-mem_optimize -x" and
        // "-mem_optimize maybe" both give 1.
        if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '-') {
            ZelE_Mem_Optimize = 1;
        } else {
            // The value is checked again, with a warning for bad words, when
            // the command line is read as an attribute source.
            const int v = zel_core_boolean_word(argv[i + 1]);
            ZelE_Mem_Optimize = v < 0 ? 1 : v;
        }
        break;  // only the first occurrence counts
    }
    // Runs without the switch too, in which case the value ZelE_Mem_Optimize already had decides
    // the scheme.
    zell_mem_scheme = ZelE_Mem_Optimize != 0 ? 1 : 0;
}

// The order matters. The switch is scanned ahead of the memory steps, so
// zel_core_mem_optimize_scheme already gives the chosen answer when they run, and the user name is
// looked up after error reporting is set up because a failed lookup prints a diagnostic.
void zell_startup(int argc, char **argv) {
    /* step 1: platform layer */
    zel_oe_init();

    /* step 2: pre-scan of "-mem_optimize" */
    zell_mem_optimize_prescan(argc, argv);

    /* step 3: memory watermark */
    zel_mem_watermark_init();

    /* step 4: memory (allocation mutex, object types, categories) */
    zel_mem_init();

    /* step 5: exception and console control handlers */
    zel_exception_init();

    /* step 6: error reporting */
    zel_error_init();

    /* step 7: string hash table */
    Zel_String_Init();

    /* step 8: console handlers */
    Zel_Console_Init();

    /* step 9: timers */
    zel_timer_init();

    /* step 10: event queue */
    zel_event_init();

    /* step 11: file table */
    zel_file_init();

    /* step 12: user name */
    if (Zel_User_Name_Get(ZelS_User_Name) != 1) zel_copy_bounded(ZelS_User_Name, "unknownuser", ZELC_USER_NAME_SIZE);

    /* step 13: console prompt of dynamic attribute requests */
    zel_env_init();

    /* step 14: processes */
    Zel_Process_Init();

    /* step 15: opened */
    ZelI_Package_Opened = 1;
    zell_core_opened = true;
}

int zell_cleanup_steps() {
    zel_oe_cleanup();
    /* cleanup: timers */
    zel_timer_cleanup();
    /* cleanup: function profile report */
    Zel_Prof_Fun_Report();
    /* cleanup: the exit record (a compare run with differences turns the
     * status into a failure); closing the test files also stops the
     * stack-dump thread */
    const int status = zel_test_program_exit(0);
    Zel_Test_Files_Close();
    return status;
}

// snprintf into a caller's 512-byte buffer; a result that does not fit is
// cut and reported as a diagnostic.  Returns the length written.
int zell_format_path(char *buf, const char *what, const char *fmt, ...) ZEL_PRINTF(3, 4);
int zell_format_path(char *buf, const char *what, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, ZELC_PATH_BUF_SIZE, fmt, ap);
    va_end(ap);
    // A formatting error leaves an empty string, so the caller's buffer is terminated in either
    // case.
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would need. A path of exactly ZELC_PATH_BUF_SIZE
    // characters is therefore already cut, losing its last character to the terminator, and strlen
    // gives what really remains.
    if (n >= ZELC_PATH_BUF_SIZE) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_core_package, "System directory path too long", what, nullptr);
        return static_cast<int>(strlen(buf));
    }
    return n;
}

// Both formats receive the architecture name as the last argument; one without a place for it,
// such as "%s/sys", simply leaves it unread. With release names on, root "/opt/t" and release "9",
// the format "%s/%s/sys/doc" gives "/opt/t/9/sys/doc".
int zell_sys_subdir(char *buf, const char *what, const char *with_rel, const char *without_rel) {
    if (buf == nullptr) return 0;
    if (ZelE_Env_Use_Rel_Name != 0) {
        char rel[ZELC_PATH_BUF_SIZE];
        Zel_Release_Name_Get(rel);
        return zell_format_path(buf, what, with_rel, ZelE_Env_Root_Dir, rel, ZELC_ARCH_NAME);
    }
    return zell_format_path(buf, what, without_rel, ZelE_Env_Root_Dir, ZELC_ARCH_NAME);
}

// Reads a line for the lock-name prompt; -1 at end of input.
int zell_read_answer(char *buf, size_t size) {
    // Through the console input handler, which fills a line buffer of
    // ZELC_CONSOLE_LINE_SIZE bytes.
    char line[ZELC_CONSOLE_LINE_SIZE];
    // Anything but 1 from the console counts as end of input, which lets Zel_User_Info_Load stop
    // asking.
    if (Zel_Console_Get_Line(line) != 1) return -1;
    snprintf(buf, size, "%s", line);
    return static_cast<int>(strlen(buf));
}

bool zell_valid_lock_name(const char *s) {
    // An empty answer is refused as well as one of 32 or more characters.
    const size_t n = strlen(s);
    return n >= 1 && n <= 31;
}

// Cuts the name to the buffer first, then replaces blanks in the stored copy, so "dev one" becomes
// "dev_one" and the source string is untouched.
void zell_set_lock_name(const char *s) {
    zel_copy_bounded(ZelI_Tfile_Lock_Name, s, ZELC_LOCK_NAME_SIZE);
    for (char *p = ZelI_Tfile_Lock_Name; *p; ++p)
        if (*p == ' ') *p = '_';
}

}  // namespace

// The size includes the terminator: copying "abcdef" with size 4 stores "abc" and returns 3. A
// null source stores an empty string; a null destination or a size of zero or less writes nothing.
// The result is the number of characters stored, so it does not reveal whether text was cut.
int zel_copy_bounded(char *dst, const char *src, int size) {
    if (dst == nullptr || size <= 0) return 0;
    if (src == nullptr) src = "";
    int n = 0;
    while (n < size - 1 && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
    return n;
}

int zel_core_mem_optimize_scheme(void) { return zell_mem_scheme; }

// Only these exact spellings count. "True" or "1" gives -1, which callers must keep apart from the
// 0 for false.
int zel_core_boolean_word(const char *t) {
    if (t == nullptr) return -1;
    static const char *const kTrue[] = {"TRUE", "true", "ON", "on", "ENABLED", "enabled"};
    static const char *const kFalse[] = {"FALSE", "false", "OFF", "off", "DISABLED", "disabled"};
    for (const char *w : kTrue)
        if (strcmp(t, w) == 0) return 1;
    for (const char *w : kFalse)
        if (strcmp(t, w) == 0) return 0;
    return -1;
}

// ---- start and end --------------------------------------------------------

void Zel_Open(int argc, char **argv) { zel_core_startup(argc, argv); }

void zel_core_startup(int argc, char **argv) {
    // A second call does nothing and its arguments are ignored; a thread calling while start-up is
    // running waits until it has finished.
    std::call_once(zell_startup_once, [&] { zell_startup(argc, argv); });
}

int Zel_Cleanup(void) try {
    // A repeated call skips the steps and returns the status of the first run, so Zel_End_Program
    // can follow an explicit cleanup without reporting twice.
    std::call_once(zell_cleanup_once, [] { zell_real_exit_code = zell_cleanup_steps(); });
    return zell_real_exit_code;
}
ZEL_OE_STD_CATCH(-1)

void Zel_End_Program(void) {
    zell_end_mutex.lock();  // never released: the process ends on this path
    // The pause comes before the cleanup here, while Zel_Abort_Program pauses after its reports
    // are written and its files closed.
    zel_console_exit_pause_test();
    const int status = Zel_Cleanup();
    zel_oe_exit(status);
}

void Zel_Abort_Program(void) {
    // The same mutex as in Zel_End_Program, so the first path to get here decides the exit and
    // another thread stays blocked. The abort does not go through Zel_Cleanup: the platform and
    // timer cleanups are left out, and -1 is passed to the exit record.
    zell_end_mutex.lock();
    if (zell_delete_env_db_on_abort == 1 && ZelI_Env_File_Path[0] != '\0' && zel_oe_file_exists(ZelI_Env_File_Path))
        zel_oe_file_remove(ZelI_Env_File_Path);
    /* abort: function profile report */
    Zel_Prof_Fun_Report();
    /* abort: the exit record, then the test files closed */
    const int status = zel_test_program_exit(-1);
    Zel_Test_Files_Close();
    zel_console_exit_pause_test();
    zel_oe_exit(status);
}

int Zel_Delete_Env_Db_On_Abort(int flag) {
    // Only the value 1 makes Zel_Abort_Program remove the environment file; other nonzero values
    // have no effect.
    zell_delete_env_db_on_abort = flag;
    return flag;
}

// The shortest way out: it takes no mutex and writes no profile report or exit record of its own,
// and it does not pause.
void zel_program_abort_hard(void) {
    Zel_Test_Files_Close();
    zel_oe_exit(-1);
}

void zel_console_exit_pause_test(void) {
    if (ZelE_Console_Exit_Pause != 1) return;
    static const char kPrompt[] = "Press <ENTER> to continue.\n";
    // One less than sizeof, to leave out the terminating zero; the flush makes the prompt visible
    // before the read blocks.
    zel_oe_stdout_write(kPrompt, sizeof kPrompt - 1);
    zel_oe_stdout_flush();
    char line[10];
    zel_oe_stdin_read_line(line, sizeof line);
}

void Zel_User_Info_Load(void) {
    // Set first, so the name is usable on the early returns below: when named locks are off and
    // when input ends at the prompt.
    zell_set_lock_name(ZelS_User_Name);
    if (ZelE_Named_Locks == 0) return;
    // A configured name of acceptable length avoids the prompt; an empty or overlong one leads to
    // the question instead of being cut.
    if (ZelE_User_Lock_Devname[0] != '\0' && zell_valid_lock_name(ZelE_User_Lock_Devname)) {
        zell_set_lock_name(ZelE_User_Lock_Devname);
        return;
    }
    char answer[256];
    for (;;) {
        static const char kAsk[] = "\n=> Please enter development name for locks:\nName> ";
        zel_oe_stdout_write(kAsk, sizeof kAsk - 1);
        zel_oe_stdout_flush();
        if (zell_read_answer(answer, sizeof answer) < 0) {
            // End of input: keep the user name rather than asking forever.
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_core_package, "No development name for locks was entered",
                            "(end of input; the user name is used)", nullptr);
            return;
        }
        // The loop ends only with an acceptable answer or at end of input.
        if (zell_valid_lock_name(answer)) break;
        static const char kRefuse[] = "Lock name either too long or too short.\n";
        zel_oe_stdout_write(kRefuse, sizeof kRefuse - 1);
    }
    zell_set_lock_name(answer);
}

// ---- identity -------------------------------------------------------------

int Zel_Client_Program(const char *name) { return zel_copy_bounded(ZelS_Program_Name, name, ZELC_PROGRAM_NAME_SIZE); }
// Hands out the live buffer, not a copy, so the text changes with the next Zel_Client_Program.
char *Zel_Client_Program_Get(void) { return ZelS_Program_Name; }
int Zel_Client_Release(const char *rel) { return zel_copy_bounded(ZelS_Release_Name, rel, ZELC_RELEASE_NAME_SIZE); }
// The caller's buffer must hold ZELC_RELEASE_NAME_SIZE bytes, since no size is passed in.
int Zel_Client_Release_Get(char *buf) { return zel_copy_bounded(buf, ZelS_Release_Name, ZELC_RELEASE_NAME_SIZE); }
int Zel_Dist_Level_Set(const char *s) { return zel_copy_bounded(ZelI_Dist_Level, s, ZELC_LEVEL_SIZE); }
int Zel_Patch_Level_Set(const char *s) { return zel_copy_bounded(ZelI_Patch_Level, s, ZELC_LEVEL_SIZE); }

int Zel_Dist_Level_Get(char *buf) {
    zel_copy_bounded(buf, ZelI_Dist_Level, ZELC_LEVEL_SIZE);
    // The result is a plain success flag, whereas Zel_Patch_Level_Get returns the length copied.
    return 1;
}

int Zel_Patch_Level_Get(char *buf) { return zel_copy_bounded(buf, ZelI_Patch_Level, ZELC_LEVEL_SIZE); }

void Zel_Release_Name_Get(char *buf) {
    if (buf == nullptr) return;
    // Gives an empty string when release names are not in use. Otherwise release "9.1" with
    // distribution level "b2" gives "9.1_b2", and with no level just "9.1".
    if (ZelE_Env_Use_Rel_Name == 0)
        buf[0] = '\0';
    else if (ZelI_Dist_Level[0] != '\0')
        snprintf(buf, ZELC_PATH_BUF_SIZE, "%s_%s", ZelS_Release_Name, ZelI_Dist_Level);
    else
        zel_copy_bounded(buf, ZelS_Release_Name, ZELC_PATH_BUF_SIZE);
}

// Success is 0 here, while the user, home and environment lookups below return 1.
int Zel_Host_Name(char *buf) { return zel_oe_host_name(buf, ZELC_HOST_NAME_SIZE) == 0 ? 0 : -1; }

// The block comes from Zel_Alloc_Memory and passes to the caller, as nothing here keeps or frees
// it. Null means the allocation failed; an empty string means the host name could not be read.
char *Zel_Hostname(void) {
    auto *buf = static_cast<char *>(Zel_Alloc_Memory(256));
    if (buf == nullptr) return nullptr;
    if (zel_oe_host_name(buf, 256) != 0) buf[0] = '\0';
    return buf;
}

int Zel_User_Name_Get(char *buf) {
    if (buf == nullptr) return -1;
    // The environment overrides the login name, and the upper-case variable wins over the
    // lower-case one. A variable that is set but empty still counts and gives an empty name.
    const char *v = zel_oe_getenv("TAV9_USER_NAME");
    if (v == nullptr) v = zel_oe_getenv("tav9_user_name");
    if (v != nullptr) {
        zel_copy_bounded(buf, v, ZELC_USER_NAME_SIZE);
        return 1;
    }
    // Zel_Oe_Windows_Version_Get returns the constant 2, so the login name is tried whenever
    // neither variable is set.
    if (Zel_Oe_Windows_Version_Get() == 2) {
        char login[256];
        if (zel_oe_login_name(login, sizeof login) == 0) {
            zel_copy_bounded(buf, login, ZELC_USER_NAME_SIZE);
            return 1;
        }
    }
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_core_package,
                    "Failed to get the value of environment variable TAV9_USER_NAME:",
                    "Please make sure software is installed correctly", nullptr);
    return -1;
}

int Zel_User_Home_Get(char *buf) {
    if (buf == nullptr) return -1;
    // The configured home directory wins over the environment; the variables are then tried in the
    // order listed, and the drive and path pair comes last.
    if (ZelE_Env_User_Home_Set != 0) {
        zel_copy_bounded(buf, ZelE_Env_User_Home, ZELC_PATH_BUF_SIZE);
        return 1;
    }
    for (const char *name : {"TAV9_USER_HOME", "tav9_user_home", "HOME", "home"}) {
        const char *v = zel_oe_getenv(name);
        if (v == nullptr) continue;
        // An overlong value ends the search with a failure instead of being cut or passed over,
        // because a shortened path would name a different directory.
        if (strlen(v) >= ZELC_PATH_BUF_SIZE) return -1;
        zel_copy_bounded(buf, v, ZELC_PATH_BUF_SIZE);
        return 1;
    }
    if (Zel_Oe_Windows_Version_Get() == 2) {
        const char *drive = zel_oe_getenv("HOMEDRIVE");
        if (drive == nullptr) drive = zel_oe_getenv("homedrive");
        const char *path = zel_oe_getenv("HOMEPATH");
        if (path == nullptr) path = zel_oe_getenv("homepath");
        if (drive == nullptr || path == nullptr) {
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_core_package,
                            "You seem to be using Windows NT but HOMEDRIVE or HOMEPATH environment is not set",
                            "Please set them to reflect your login home directory", nullptr);
            return -1;
        }
        // The two parts are joined without a separator, so "C:" and "\home" give "C:\home". The
        // combined length is checked before the buffer is written.
        if (strlen(drive) + strlen(path) >= ZELC_PATH_BUF_SIZE) return -1;
        snprintf(buf, ZELC_PATH_BUF_SIZE, "%s%s", drive, path);
        return 1;
    }
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_core_package,
                    "Failed to get the value of environment variable TAV9_USER_HOME:",
                    "Please make sure software is installed correctly", nullptr);
    return -1;
}

int Zel_Get_UID(void) { return zel_oe_getuid(); }
int Zel_Get_GID(void) { return zel_oe_getgid(); }
int Zel_Oe_Windows_Version_Get(void) { return 2; }

int Zel_Get_Envar(const char *name, char *value) {
    if (name == nullptr || value == nullptr) return -1;
    char key[ZELC_PATH_BUF_SIZE];
    // Works on a copy, because the second attempt changes the name to upper case and the caller's
    // string must stay as it is.
    zel_copy_bounded(key, name, sizeof key);
    const char *v = zel_oe_getenv(key);
    if (v == nullptr) {
        // The name is tried as given and then in upper case, with only the letters a to z
        // converted, so "Path" also finds PATH.
        for (char *p = key; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        v = zel_oe_getenv(key);
        if (v == nullptr) {
            // Reached for "home" too, since the key is in upper case by now. This lets HOME be
            // answered from the configured home directory or the drive and path pair.
            if (strcmp(key, "HOME") == 0) return Zel_User_Home_Get(value);
            return -1;
        }
    }
    // A value that does not fit is refused, and the caller's buffer keeps its old content.
    if (strlen(v) >= ZELC_PATH_BUF_SIZE) return -1;
    zel_copy_bounded(value, v, ZELC_PATH_BUF_SIZE);
    return 1;
}

int Zel_Set_Envar(const char *name, const char *value) { return zel_oe_setenv(name, value) == 0 ? 1 : -1; }

int Zel_Working_Dir_Get(char *buf) {
    if (buf == nullptr) return -1;
    // Read into a local buffer first, so a failure leaves the caller's text unchanged.
    char tmp[ZELC_PATH_BUF_SIZE];
    if (zel_oe_getcwd(tmp, sizeof tmp) != 0) return -1;
    zel_copy_bounded(buf, tmp, ZELC_PATH_BUF_SIZE);
    return 1;
}

int Zel_Working_Dir_Set(const char *path) { return zel_oe_chdir(path) == 0 ? 1 : -1; }

void Zel_Session_Log_Write(const char *command) try {
    if (command == nullptr) command = "";
    std::string path;
    // The path stays empty without an administration directory, which sends the record to standard
    // output below.
    if (ZelE_Env_Admin_Dir[0] != '\0') path = std::string(ZelE_Env_Admin_Dir) + ZELC_PATH_SEP_STR + "session_log";
    char when[128];
    zel_oe_local_time_string(when, sizeof when);
    // Composed in the file-print language, appended with one write.
    const std::string record = zel_print_string("$: $ issued the following command:|", when, ZelS_Program_Name) +
                               zel_print_string("\t$||", command);
    // Standard output also serves when the append fails, so the command still leaves a trace.
    if (path.empty() || zel_oe_file_append(path.c_str(), record.data(), record.size()) != 0) {
        std::string text =
            std::string("--- ") + ZelS_Program_Name + " issued the following command: ---\n\t" + command + "\n";
        zel_oe_stdout_write(text.data(), text.size());
    }
}
ZEL_OE_STD_CATCH_VOID

int Zel_Installed_Product_String_Get(char *buf) try {
    if (buf == nullptr) return -1;
    if (ZelI_Env_App_Dir[0] == '\0') return -1;
    char top[ZELC_FILE_PATH_SIZE], etc[ZELC_FILE_PATH_SIZE], path[ZELC_FILE_PATH_SIZE];
    Zel_File_Dir_Path_Get(ZelI_Env_App_Dir, top, 2);
    Zel_File_Path_Construct(top, "etc", etc, 0);
    Zel_File_Path_Construct(etc, ".installed_product", path, 0);
    const std::string dir = path;
    // The file is small; a line longer than the buffer is cut.
    static constexpr size_t kMax = 64 * 1024;
    std::string text(kMax, '\0');
    // At most 64 KiB is read; an entry further into the file is not found.
    const long got = zel_oe_file_read_prefix(dir.c_str(), text.data(), kMax);
    if (got < 0) return -1;
    text.resize(static_cast<size_t>(got));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line not starting with '#' is the answer, even an empty one. For "#
        // note\r\nTool 9\r\n" the first pass skips the comment, and the second returns "Tool 9"
        // with the carriage return removed.
        if (line.empty() || line[0] != '#') {
            zel_copy_bounded(buf, line.c_str(), ZELC_PATH_BUF_SIZE);
            return 1;
        }
        // After a final line without a newline this goes one past the end, which stops the loop; a
        // file with nothing but comments thus gives -1.
        pos = end + 1;
    }
    return -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Oe_Printf(const char *fmt, ...) {
    if (fmt == nullptr) return 0;
    va_list ap;
    va_start(ap, fmt);
    const int n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}

// The length does not change, so dst needs strlen(src) + 1 bytes and may be src itself: "a\b"
// becomes "a/b".
void zel_oe_path_to_os_format(const char *src, char *dst) {
    if (dst == nullptr) return;
    if (src == nullptr) src = "";
    size_t i = 0;
    for (; src[i] != '\0'; ++i) dst[i] = src[i] == '\\' ? '/' : src[i];
    dst[i] = '\0';
}

// ---- system directories -----------------------------------------------------

int Zel_Sys_Dir_Get(char *buf) { return zell_sys_subdir(buf, "sys", "%s/%s/sys", "%s/sys"); }
int Zel_Sys_Bin_Dir_Get(char *buf) { return zell_sys_subdir(buf, "bin", "%s/%s/sys/%s/bin", "%s/sys/%s/bin"); }
int Zel_Sys_Lib_Dir_Get(char *buf) { return zell_sys_subdir(buf, "lib", "%s/%s/sys/%s/lib", "%s/sys/%s/lib"); }
int Zel_Sys_Doc_Dir_Get(char *buf) { return zell_sys_subdir(buf, "doc", "%s/%s/sys/doc", "%s/sys/doc"); }
int Zel_Sys_Images_Dir_Get(char *buf) { return zell_sys_subdir(buf, "images", "%s/%s/sys/images", "%s/sys/images"); }

int Zel_Sys_Admin_Dir_Get(char *buf) {
    if (buf == nullptr) return 0;
    const size_t n = strlen(ZelE_Env_Root_Dir);
    // Keeps the separator style the root already ends with: "/t/" gives "/t/admin/" and "C:\t\"
    // gives "C:\t\admin\". Any other root gets the platform separator on both sides of the name.
    // The release name plays no part here.
    const char last = n ? ZelE_Env_Root_Dir[n - 1] : '\0';
    if (last == '/') return zell_format_path(buf, "admin", "%sadmin/", ZelE_Env_Root_Dir);
    if (last == '\\') return zell_format_path(buf, "admin", "%sadmin\\", ZelE_Env_Root_Dir);
    return zell_format_path(buf, "admin", "%s" ZELC_PATH_SEP_STR "admin" ZELC_PATH_SEP_STR, ZelE_Env_Root_Dir);
}

int Zel_Sys_Basename_To_Shobjpath(const char *base, char *buf) {
    if (buf == nullptr) return 0;
    /* shared-object path: root directory requested when not yet set */
    if (ZelE_Env_Root_Dir_Set == 0 && ZelE_Env_Root_Dir[0] == '\0')
        Zel_Env_Dynamic_Request("tav9_dir", ZELD_ENV_STRING | ZELD_ENV_REQUIRED, ZelE_Env_Root_Dir, "",
                                &ZelE_Env_Root_Dir_Set, "pathname to root directory of TAV 9 products", 1, "Standard");
    char bin[ZELC_PATH_BUF_SIZE];
    // Fetched after the request above, because the bin directory is built from the root directory.
    // The library name then gets the platform's prefix and extension around base.
    Zel_Sys_Bin_Dir_Get(bin);
    return zell_format_path(buf, "shared object", "%s" ZELC_PATH_SEP_STR "%s%s.%s", bin, ZELC_SHOBJ_PREFIX,
                            base ? base : "", ZELC_SHOBJ_EXT);
}

int Zel_Sys_Arch_Name_Get(char *buf) { return zel_copy_bounded(buf, ZELC_ARCH_NAME, ZELC_PATH_BUF_SIZE); }
int Zel_Sys_Host_Type(char *buf) { return zel_copy_bounded(buf, ZELC_HOST_TYPE, ZELC_PATH_BUF_SIZE); }

char *Zel_Sys_Arch_String(char *buf) {
    zel_copy_bounded(buf, ZELC_ARCH_SUFFIX, ZELC_PATH_BUF_SIZE);
    // Returns the buffer so that the call can stand inside an expression; a null buffer comes back
    // as null.
    return buf;
}

// Replaces the first "%arch%" only and returns 1, or copies the text unchanged and returns 0. The
// destination must hold the text less six characters plus ZELC_ARCH_SUFFIX and the terminator.
int Zel_Sys_Arch_Sub_String_Replace(const char *src, char *dst) {
    if (dst == nullptr) return 0;
    if (src == nullptr) src = "";
    const char *hit = strstr(src, "%arch%");
    if (hit == nullptr) {
        memmove(dst, src, strlen(src) + 1);
        return 0;
    }
    // In place, without a scratch copy (dst may be src): the head, then the
    // tail after the suffix's room, then the suffix.
    const size_t head = static_cast<size_t>(hit - src), suffix = strlen(ZELC_ARCH_SUFFIX);
    // Six is the length of "%arch%". For "lib%arch%/x" the head is the three characters "lib" and
    // the tail is "/x".
    const char *tail = hit + 6;
    const size_t tail_len = strlen(tail);
    memmove(dst, src, head);
    // The tail must move before the suffix is written: when dst is src, a suffix longer than six
    // characters would overwrite the start of the tail. The extra byte carries the terminator
    // along.
    memmove(dst + head + suffix, tail, tail_len + 1);
    memcpy(dst + head, ZELC_ARCH_SUFFIX, suffix);
    return 1;
}

// ---- do-nothing callbacks ----------------------------------------------------

int Zel_Nop(void) { return 0; }
// These fill callback slots of differing signatures where nothing is to happen, sparing the
// calling code a null test.
void Zel_Vnop(void) {}
void Zel_Snop(void) {}
void *Zel_Anop(void) { return nullptr; }
int zel_null_proc(void) { return 0; }
void Zel_Null_Message_Handler(void) {}
