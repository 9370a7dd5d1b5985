// The library's own attribute requests: the 14 core requests resolved for
// every program, and the request arrays that client programs include.

#include <string.h>

#include "zel_env.h"
#include "zel_error.h"
#include "zel_msg.h"
#include "env/zel_env_int.h"

namespace {

// Short names for the flag words, so that each table row below stays readable. A row made with
// ZELL_REQ ORs exactly one type (B, I, S or E) with its modifiers. L appears only together with S,
// so mod_dirs, for example, is S | L | X: a changeable list of strings. The unnamed namespace
// keeps these one-letter names local to this source file, but they are visible in all the code
// that follows here.
constexpr uint32_t B = ZELD_ENV_BOOLEAN, I = ZELD_ENV_INTEGER, S = ZELD_ENV_STRING, E = ZELD_ENV_ENUM;
constexpr uint32_t L = ZELD_ENV_LIST, X = ZELD_ENV_CHANGEABLE, C = ZELD_ENV_CMD_LINE, H = ZELD_ENV_HIDDEN;

}  // namespace

// Receives mem_optimize.  The allocation scheme was fixed by the start-up
// pre-scan and never changes, so the attribute lands here and is only
// compared with it (see zel_env_mem_optimize_check).
int zell_env_mem_optimize_attr = 1;

// Fills a Zel_Env_Request by position, so the order here must follow the struct's field order;
// reordering the fields would silently shift values wherever the types still fit. di, dd and ds
// are the integer, double and string defaults, and a row fills in the one that suits its type and
// leaves the others at 0, 0.0 or "". Rows whose value is a character buffer pass it without an
// ampersand and give a non-zero cap; scalar and list rows pass the address of a variable and a cap
// of 0. set may be nullptr when no companion _Set variable is kept.
#define ZELL_REQ(name, flags, di, dd, ds, value, set, desc, cat, cap) \
    { name, flags, di, dd, ds, nullptr, value, set, desc, cat, nullptr, nullptr, cap }
// A row that holds no attribute of its own but points to another request array through proc. It
// has the same thirteen positions as ZELL_REQ, with proc in the eleventh, and value and set stay
// nullptr, so code walking a table must test for ZELD_ENV_ARRAY before it uses them.
#define ZELL_INCLUDE(name, proc) \
    { name, ZELD_ENV_ARRAY, 0, 0.0, "", nullptr, nullptr, nullptr, "", "", proc, nullptr, 0 }

// Unlike the other arrays here, this one has no accessor proc. The extent is written out, so
// adding a row means raising 14 as well; an extent larger than the row count would leave zeroed
// rows with null names at the end. The mem_optimize default of 1 matches the initial value of
// zell_env_mem_optimize_attr, so the two agree before anything is resolved. attr_prompt_mode is
// the only E row, and its string default lists both names its description offers, separated by a
// comma.
Zel_Env_Request ZelI_Env_Core_Reqs[14] = {
    ZELL_REQ("tav9_dir", S, 0, 0.0, "", ZelE_Env_Root_Dir, &ZelE_Env_Root_Dir_Set,
             "pathname to root directory of TAV 9 products", "File", ZELC_PATH_BUF_SIZE),
    ZELL_REQ("mod_dirs", S | L | X, 0, 0.0, "", &ZelE_Env_Mod_Dirs, &ZelE_Env_Mod_Dirs_Set,
             "list of model directory pathnames", "File", 0),
    ZELL_REQ("ef", S | C | L, 0, 0.0, "", &ZelE_Env_Files, nullptr, "list of supplementary environment files", "File",
             0),
    ZELL_REQ("arch_suffix", B | X, 1, 0.0, "", &ZelI_Arch_Suffix, nullptr,
             "enable architecture suffixes on typed files", "File", 0),
    ZELL_REQ("show_hidden", B | C | H, 0, 0.0, "", &ZelI_Env_Show_Hidden, nullptr,
             "show hidden environment variables on help, sconfirm, and dconfirm", "File", 0),
    ZELL_REQ("env_attrs_file", S | C | H, 0, 0.0, "", ZelI_Env_Attrs_File, &ZelI_Env_Attrs_File_Set,
             "name of environment file to save all non-command-line evironment pairs to", "File", ZELC_PATH_BUF_SIZE),
    ZELL_REQ("mem_optimize", B | C, 1, 0.0, "", &zell_env_mem_optimize_attr, nullptr,
             "use optimized memory allocation routines", "Development", 0),
    ZELL_REQ("mem_protect", B | H, 0, 0.0, "", &ZelE_Mem_Protect_Enable, nullptr,
             "enable reentrancy protection in memory allocation routines", "Development", 0),
    ZELL_REQ("handle_exception", B, 1, 0.0, "", &ZelE_Env_Handle_Exception, nullptr,
             "handle memory access or other exceptions or leave it to OS", "Standard", 0),
    ZELL_REQ("console_exit_pause", B, 0, 0.0, "", &ZelE_Console_Exit_Pause, nullptr,
             "keep application console for stdout and stderr messages", "Standard", 0),
    ZELL_REQ("mem_clear", I | C, 0, 0.0, "", &ZelE_Mem_Clear_Megs, nullptr,
             "clear out an initial <n> megabytes of memory before program startup", "Development", 0),
    ZELL_REQ("use_rel_name", B | H, 1, 0.0, "", &ZelE_Env_Use_Rel_Name, nullptr,
             "use release name to find NORAX system files", "File", 0),
    ZELL_REQ("attr_prompt_mode", E | H, 0, 0.0, "standard,console", ZelE_Env_Prompt_Mode, nullptr,
             "method for prompting of unspecified attributes (console or standard)", "GUI", ZELC_PATH_BUF_SIZE),
    ZELL_REQ("tav9_user_home", S | C, 0, 0.0, "", ZelE_Env_User_Home, &ZelE_Env_User_Home_Set,
             "path to the user's home directory", "File", ZELC_PATH_BUF_SIZE),
};

// General settings for notification, tracing, profiling and memory tracking. The string rows carry
// their own buffer capacities, 128 for prof_track_func and 256 for mem_track_object, and these
// must stay in step with the buffers they describe.
Zel_Env_Request ZelI_Env_Req_Array[8] = {
    ZELL_REQ("beep_count_confirm", I | X, 1, 0.0, "", &ZelE_Beep_Count_Confirm, nullptr,
             "audible beep count for confirm notification", "Diagnostics", 0),
    ZELL_REQ("beep_count_error", I | X, 2, 0.0, "", &ZelE_Beep_Count_Error, nullptr,
             "audible beep count for error notification", "Diagnostics", 0),
    ZELL_REQ("ipc_trace", B | H, 0, 0.0, "", &ZelE_Ipc_Trace, nullptr,
             "perform tracing of Interprocess Communication functions", "Diagnostics", 0),
    ZELL_REQ("prof_track", B, 0, 0.0, "", &ZelE_Function_Profiling, nullptr,
             "report function profiling information where possible", "Development", 0),
    ZELL_REQ("prof_track_func", S, 0, 0.0, "", ZelE_Prof_Track, nullptr,
             "function for which to report profiling tracking information", "Development", 128),
    ZELL_REQ("prof_track_recurse", B, 1, 0.0, "", &ZelE_Prof_Track_Recurse, nullptr,
             "collect profiling information for recursive function calls", "Development", 0),
    ZELL_REQ("mem_track", B, 0, 0.0, "", &ZelE_Mem_Src_Track, nullptr,
             "collect memory tracking info. for XRT or UNIX debugger diag.", "Development", 0),
    ZELL_REQ("mem_track_object", S, 0, 0.0, "", ZelE_Mem_Src_Track_Object, &ZelE_Mem_Src_Track_Object_Set,
             "collect memory tracking info. for a particular object.", "Development", 256),
};

// Both switches default to 0 and the development name to an empty string. Going by the
// descriptions, named_locks chooses whether the name held by user_lock_devname is used for user
// locks.
Zel_Env_Request ZelI_Lock_Env_Req_Array[3] = {
    ZELL_REQ("edit_lock_mode", B, 0, 0.0, "", &ZelE_Use_Edit_Lock, nullptr, "enables use of edit locks on models",
             "User_Lock", 0),
    ZELL_REQ("user_lock_devname", S, 0, 0.0, "", ZelE_User_Lock_Devname, nullptr,
             "development name for user locks on models", "User_Lock", 256),
    ZELL_REQ("named_locks", B, 0, 0.0, "", &ZelE_Named_Locks, nullptr, "use development name for user locks on models",
             "User_Lock", 0),
};

// A single row still goes in an array, so that its accessor can report a pointer and a count of 1
// like the others.
Zel_Env_Request ZelI_Backup_Env_Req_Array[1] = {
    ZELL_REQ("backup_max_count", I | X, 10, 0.0, "", &ZelE_Tfile_Backup_Count, nullptr,
             "maximum number of numbered version backups", "File", 0),
};

// Both switches default to 1 and neither carries X.
Zel_Env_Request ZelI_Random_Env_Req_Array[2] = {
    ZELL_REQ("rand_num_ext_res", B, 1, 0.0, "", &ZelE_Rand_Num_Ext_Res, nullptr,
             "use extended resolution for random number generation", "Development", 0),
    ZELL_REQ("rand_num_compat", B, 1, 0.0, "", &ZelE_Rand_Num_Compat, nullptr,
             "generate random numbers compatibly with other platforms", "Development", 0),
};

// Compiler settings without verbose_mk, so that the compile and build arrays can each include this
// one and add their own verbose_mk row. comp_globals_export is the only row here without X.
Zel_Env_Request ZelI_Compile_Only_Env_Req_Array[6] = {
    ZELL_REQ("comp_prog", S | X, 0, 0.0, "comp_unix", ZelE_Comp_Prog, &ZelE_Comp_Prog_Set, "C compiler program",
             "Development", 128),
    ZELL_REQ("comp_flags", S | X, 0, 0.0, "", ZelE_Comp_Flags, nullptr, "optional flags passed to C compiler",
             "Development", 1024),
    ZELL_REQ("comp_trace_info", B | X, 1, 0.0, "", &ZelE_Comp_Trace_Info, nullptr,
             "insert additional trace info into compiled code", "Development", 0),
    ZELL_REQ("comp_prog_cpp", S | X, 0, 0.0, "comp_unix_cpp", ZelE_Comp_Prog_Cpp, &ZelE_Comp_Prog_Cpp_Set,
             "C++ compiler program", "Development", 128),
    ZELL_REQ("comp_globals_export", B, 0, 0.0, "", &ZelE_Comp_Globals_Export, nullptr,
             "specifies whether external library symbols are imported with DLLIMPORT", "Development", 0),
    ZELL_REQ("comp_flags_cpp", S | X, 0, 0.0, "", ZelE_Comp_Flags_Cpp, nullptr, "optional flags passed to C++ compiler",
             "Development", 1024),
};

// Binder counterpart of the compile-only array, again leaving verbose_mk to the arrays that
// include it. Every row is a changeable string, with separate program, flags and libraries for
// static executables and shared objects; capacities differ from row to row, so check each one when
// changing a buffer.
Zel_Env_Request ZelI_Bind_Only_Env_Req_Array[6] = {
    ZELL_REQ("bind_static_prog", S | X, 0, 0.0, "bind_unix", ZelE_Bind_Static_Prog, &ZelE_Bind_Static_Prog_Set,
             "binder program used to create executables", "Development", 128),
    ZELL_REQ("bind_static_flags", S | X, 0, 0.0, "", ZelE_Bind_Static_Flags, nullptr,
             "optional binder flags used when making a static executable", "Development", 1024),
    ZELL_REQ("bind_static_libs", S | X, 0, 0.0, "", ZelE_Bind_Static_Libs, nullptr,
             "libraries appended to binder command when making a static executable", "Development", 512),
    ZELL_REQ("bind_shobj_flags", S | X, 0, 0.0, "", ZelE_Bind_Shobj_Flags, nullptr,
             "optional binder flags used when making a shared object", "Development", 1024),
    ZELL_REQ("bind_shobj_libs", S | X, 0, 0.0, "", ZelE_Bind_Shobj_Libs, nullptr,
             "libraries appended to binder command when making a shared object", "Development", 128),
    ZELL_REQ("bind_shobj_prog", S | X, 0, 0.0, "bind_so_unix", ZelE_Bind_Shobj_Prog, nullptr,
             "binder program used to create shared objects", "Development", 128),
};

// The include row names an accessor that is defined further down, so its declaration has to come
// from a header. Here verbose_mk lacks X, whereas the bind and build versions have it.
Zel_Env_Request ZelI_Compile_Env_Req_Array[2] = {
    ZELL_INCLUDE("zel_compile_only_reqs", Zel_Compile_Only_Env_Req_Array_Proc),
    ZELL_REQ("verbose_mk", B, 0, 0.0, "", &ZelE_Verbose_Mk, nullptr,
             "display all commands issued to compile source code", "Development", 0),
};

// Its verbose_mk row writes to the same ZelE_Verbose_Mk as the compile array's row.
Zel_Env_Request ZelI_Bind_Env_Req_Array[2] = {
    ZELL_INCLUDE("zel_bind_only_reqs", Zel_Bind_Only_Env_Req_Array_Proc),
    ZELL_REQ("verbose_mk", B | X, 0, 0.0, "", &ZelE_Verbose_Mk, nullptr, "display all commands issued to bind code",
             "Development", 0),
};

// For programs that both compile and bind. It includes the two "only" arrays and declares
// verbose_mk once; including the compile and bind arrays instead would bring in two rows with that
// name, both aimed at ZelE_Verbose_Mk.
Zel_Env_Request ZelI_Build_Env_Req_Array[3] = {
    ZELL_INCLUDE("zel_compile_only_reqs", Zel_Compile_Only_Env_Req_Array_Proc),
    ZELL_INCLUDE("zel_bind_only_reqs", Zel_Bind_Only_Env_Req_Array_Proc),
    ZELL_REQ("verbose_mk", B | X, 0, 0.0, "", &ZelE_Verbose_Mk, nullptr,
             "display all commands issued to compile and bind code", "Development", 0),
};

// Kept apart from the compile and bind arrays, neither of which includes it.
Zel_Env_Request ZelI_Arch_Env_Req_Array[1] = {
    ZELL_REQ("arch_prog", S, 0, 0.0, "arch_unix", ZelE_Arch_Prog, &ZelE_Arch_Prog_Set, "archiver program",
             "Development", 128),
};

// The two switches work in opposite directions: at their default of 0, recoverable errors are not
// suppressed, while diagnostic errors are not enabled. Both are changeable.
Zel_Env_Request ZelI_Error_Env_Req_Array[2] = {
    ZELL_REQ("rec_err_suppress", B | X, 0, 0.0, "", &ZelE_Error_Recover_Squelch, nullptr,
             "suppress the printing / logging of recoverable errors", "Diagnostics", 0),
    ZELL_REQ("diag_enable", B | X, 0, 0.0, "", &ZelE_Error_Diag_Enable, nullptr,
             "enable the printing / logging of diagnostic errors", "Diagnostics", 0),
};

// Every row is hidden, accepted on the command line and given an empty category. test_mode is a
// plain string row rather than an E row, so its three allowed words appear only in the
// description.
Zel_Env_Request ZelI_Test_Env_Req_Array[4] = {
    ZELL_REQ("test_mode", S | C | H, 0, 0.0, "none", ZelE_Test_Mode_String, nullptr,
             "Zel internal testing mode (none, collect, or compare)", "", 512),
    ZELL_REQ("test_dir", S | C | H, 0, 0.0, "", ZelE_Test_Top_Dir, &ZelE_Test_Top_Dir_Set,
             "name for top level testing directory", "", 512),
    ZELL_REQ("test_verbose", B | C | H, 0, 0.0, "", &ZelE_Test_Verbose, nullptr, "Zel internal testing verbosity", "",
             0),
    ZELL_REQ("test_continue", B | C | H, 0, 0.0, "", &ZelE_Test_Continue, nullptr, "Continue testing upon first error",
             "", 0),
};

// Generates an accessor that hands out a table and its length. Either output pointer may be null,
// so a caller can ask for the array or the count alone. The count comes from sizeof, so array must
// name a real array whose extent is visible here; with a pointer the division would give a wrong
// number. The caller receives the shared static table itself, not a copy, and must not free it;
// writes through the pointer are seen by every other user.
#define ZELL_PROC(proc, array)                                         \
    void proc(Zel_Env_Request **out, int32_t *count) {                 \
        if (out != nullptr) *out = array;                              \
        if (count != nullptr) *count = sizeof array / sizeof array[0]; \
    }

// One accessor for each array above except the core one. Counts cover top-level rows only:
// Zel_Build_Env_Req_Array_Proc reports 3, not the 13 requests reached once its two includes are
// followed (6 + 6 + 1), so the reader of a table has to follow the include rows itself. A new
// array needs a line here, and a matching declaration wherever other code or an include row refers
// to its proc.
ZELL_PROC(Zel_Env_Req_Array_Proc, ZelI_Env_Req_Array)
ZELL_PROC(Zel_Lock_Env_Req_Array_Proc, ZelI_Lock_Env_Req_Array)
ZELL_PROC(Zel_Backup_Env_Req_Array_Proc, ZelI_Backup_Env_Req_Array)
ZELL_PROC(Zel_Random_Env_Req_Array_Proc, ZelI_Random_Env_Req_Array)
ZELL_PROC(Zel_Compile_Only_Env_Req_Array_Proc, ZelI_Compile_Only_Env_Req_Array)
ZELL_PROC(Zel_Bind_Only_Env_Req_Array_Proc, ZelI_Bind_Only_Env_Req_Array)
ZELL_PROC(Zel_Compile_Env_Req_Array_Proc, ZelI_Compile_Env_Req_Array)
ZELL_PROC(Zel_Bind_Env_Req_Array_Proc, ZelI_Bind_Env_Req_Array)
ZELL_PROC(Zel_Build_Env_Req_Array_Proc, ZelI_Build_Env_Req_Array)
ZELL_PROC(Zel_Arch_Env_Req_Array_Proc, ZelI_Arch_Env_Req_Array)
ZELL_PROC(Zel_Error_Env_Req_Array_Proc, ZelI_Error_Env_Req_Array)
ZELL_PROC(Zel_Test_Env_Req_Array_Proc, ZelI_Test_Env_Req_Array)
