/* zel_port.h - library start-up and shutdown, program identity, system
 * directories and the do-nothing callbacks.
 *
 * A client calls Zel_Open(argc, argv) before anything else and ends through
 * Zel_End_Program (normal end) or Zel_Abort_Program (abnormal end).
 * Identity strings live in fixed-size exported buffers; every setter copies
 * with a bound and truncates what does not fit.
 */
#ifndef ZEL_PORT_H
#define ZEL_PORT_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Capacities of the identity buffers, terminator included. */
#define ZELC_PROGRAM_NAME_SIZE 56
#define ZELC_RELEASE_NAME_SIZE 56
#define ZELC_USER_NAME_SIZE 56
#define ZELC_LEVEL_SIZE 512
#define ZELC_LOCK_NAME_SIZE 64
#define ZELC_HOST_NAME_SIZE 256

/* Fixed platform identity. */
#define ZELC_ARCH_NAME "pc_intel_linux"
#define ZELC_HOST_TYPE "LINUX"
#define ZELC_ARCH_SUFFIX "i0"
#define ZELC_SHOBJ_EXT "so"
#define ZELC_SHOBJ_PREFIX "lib"

ZEL_API extern char ZelS_Program_Name[ZELC_PROGRAM_NAME_SIZE]; /* "Generic Program" */
ZEL_API extern char ZelS_Release_Name[ZELC_RELEASE_NAME_SIZE]; /* "(unknown)" */
ZEL_API extern char ZelS_User_Name[ZELC_USER_NAME_SIZE];       /* "(unknown)" until start-up */
ZEL_API extern char ZelI_Dist_Level[ZELC_LEVEL_SIZE];
ZEL_API extern char ZelI_Patch_Level[ZELC_LEVEL_SIZE];
ZEL_API extern char ZelI_Tfile_Lock_Name[ZELC_LOCK_NAME_SIZE];
ZEL_API extern int ZelI_Package_Opened; /* 1 once start-up is done */

/* Slots for a graphical client's entry-point arguments; the library never
 * reads them. */
ZEL_API extern void *ZelS_Win32_Instance;
ZEL_API extern void *ZelS_Win32_Prev_Instance;
ZEL_API extern char *ZelS_Win32_Cmd_Line;
ZEL_API extern int ZelS_Win32_Cmd_Show;
/* Declared for client programs only. */
ZEL_API extern int ZelE_Core_Dump;
ZEL_API extern int ZelE_Keep_Obj;
ZEL_API extern int ZelS_Ipc_Sigcode;

/* ---- start and end ---------------------------------------------------- */

/* Opens the library: runs zel_core_startup once per process. */
ZEL_API void Zel_Open(int argc, char **argv);
/* The start-up steps in their fixed order; a second call does nothing. */
ZEL_API void zel_core_startup(int argc, char **argv);
/* Runs the cleanup steps once; returns the exit status to use (later calls
 * return the first call's status). */
ZEL_API int Zel_Cleanup(void);
/* Exit pause, cleanup, exit with the cleanup status. */
ZEL_API ZEL_NORETURN void Zel_End_Program(void);
/* Abnormal end: optional removal of the environment database, test exit
 * hook with status -1, exit pause, exit. */
ZEL_API ZEL_NORETURN void Zel_Abort_Program(void);
/* Whether Zel_Abort_Program removes the environment database file; returns
 * the flag. */
ZEL_API int Zel_Delete_Env_Db_On_Abort(int flag);
/* Closes the test files and exits with status -1 (255). */
ZEL_API ZEL_NORETURN void zel_program_abort_hard(void);
/* When the attribute console_exit_pause is 1: prompts and reads one line. */
ZEL_API void zel_console_exit_pause_test(void);
/* Sets ZelI_Tfile_Lock_Name from the user name or the lock attributes. */
ZEL_API void Zel_User_Info_Load(void);

/* ---- identity (buffers are the caller's unless stated) --------------- */

/* Copies name into ZelS_Program_Name (truncated to 55); returns the count. */
ZEL_API int Zel_Client_Program(const char *name);
/* Returns ZelS_Program_Name itself. */
ZEL_API char *Zel_Client_Program_Get(void);
ZEL_API int Zel_Client_Release(const char *rel);
/* Copies the release name into buf (>= 56 bytes); returns the count. */
ZEL_API int Zel_Client_Release_Get(char *buf);
ZEL_API int Zel_Dist_Level_Set(const char *s);
ZEL_API int Zel_Patch_Level_Set(const char *s);
/* Copies the distribution level into buf (>= 512 bytes); returns 1. */
ZEL_API int Zel_Dist_Level_Get(char *buf);
/* Copies the patch level into buf (>= 512 bytes); returns the count. */
ZEL_API int Zel_Patch_Level_Get(char *buf);
/* "" when release names are off, else "rel_dist" or "rel" (buf >= 512). */
ZEL_API void Zel_Release_Name_Get(char *buf);
/* Host name into a 256-byte buffer; 0 on success, -1 on failure. */
ZEL_API int Zel_Host_Name(char *buf);
/* The host name in a new 256-byte block of general memory ("" when it cannot
 * be read), or null when memory is short.  The caller releases it with
 * Zel_Dealloc_Memory. */
ZEL_API char *Zel_Hostname(void);
/* User name (TAV9_USER_NAME, tav9_user_name, login name) into buf (>= 56
 * bytes, truncated); 1 or -1. */
ZEL_API int Zel_User_Name_Get(char *buf);
/* Home directory into buf (>= 512 bytes); 1, or -1 when none is known or it
 * does not fit. */
ZEL_API int Zel_User_Home_Get(char *buf);
ZEL_API int Zel_Get_UID(void);
ZEL_API int Zel_Get_GID(void);
/* Platform family code; 2 on this platform (the modern family). */
ZEL_API int Zel_Oe_Windows_Version_Get(void);
/* Value of an environment variable (exact name, then upper case, then the
 * home directory for HOME) into value (>= 512 bytes); 1 or -1 (also when
 * the value does not fit). */
ZEL_API int Zel_Get_Envar(const char *name, char *value);
/* Sets an environment variable; 1 or -1. */
ZEL_API int Zel_Set_Envar(const char *name, const char *value);
/* Current directory into buf (>= 512 bytes); 1 or -1. */
ZEL_API int Zel_Working_Dir_Get(char *buf);
ZEL_API int Zel_Working_Dir_Set(const char *path);
/* Appends a command record to the session log (or prints it when the log
 * cannot be opened). */
ZEL_API void Zel_Session_Log_Write(const char *command);
/* First non-comment line of etc/.installed_product two levels above the
 * application directory, into buf (>= 512 bytes); 1 or -1. */
ZEL_API int Zel_Installed_Product_String_Get(char *buf);
/* printf to standard output; returns the characters printed. */
ZEL_API int Zel_Oe_Printf(const char *fmt, ...) ZEL_PRINTF(1, 2);
/* Copies src to dst turning every '\\' into '/' (the native separator);
 * dst must be as large as src. */
ZEL_API void zel_oe_path_to_os_format(const char *src, char *dst);

/* ---- system directories (buf >= 512 bytes; result: length written) --- */
ZEL_API int Zel_Sys_Dir_Get(char *buf);
ZEL_API int Zel_Sys_Bin_Dir_Get(char *buf);
ZEL_API int Zel_Sys_Lib_Dir_Get(char *buf);
ZEL_API int Zel_Sys_Doc_Dir_Get(char *buf);
ZEL_API int Zel_Sys_Images_Dir_Get(char *buf);
/* Administration directory of the product tree, always ending in a
 * separator; returns the length. */
ZEL_API int Zel_Sys_Admin_Dir_Get(char *buf);
/* Path of the shared object for a base name in the system bin directory;
 * returns the length. */
ZEL_API int Zel_Sys_Basename_To_Shobjpath(const char *base, char *buf);
ZEL_API int Zel_Sys_Arch_Name_Get(char *buf);
ZEL_API int Zel_Sys_Host_Type(char *buf);
/* Copies the architecture suffix "i0" and returns buf. */
ZEL_API char *Zel_Sys_Arch_String(char *buf);
/* Replaces the first "%arch%" of src by the suffix; 1 if replaced, else 0
 * (dst is then a copy).  dst must hold src plus 2 bytes. */
ZEL_API int Zel_Sys_Arch_Sub_String_Replace(const char *src, char *dst);

/* ---- do-nothing callbacks -------------------------------------------- */
/* They ignore their arguments, so they may be installed where a callback of
 * any parameter list is expected (the calling convention lets the callee
 * ignore what it was passed). */
ZEL_API int Zel_Nop(void);
ZEL_API void Zel_Vnop(void);
ZEL_API void Zel_Snop(void);
ZEL_API void *Zel_Anop(void);
ZEL_API int zel_null_proc(void);
ZEL_API void Zel_Null_Message_Handler(void);

ZEL_END_DECLS

#endif /* ZEL_PORT_H */
