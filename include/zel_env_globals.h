/* zel_env_globals.h - values of the library's environment attributes, with
 * their defaults.
 *
 * Every package reads its settings from these globals.  They hold the
 * defaults below from the start, so packages that run before the attributes
 * are gathered already see sensible values; the attribute package fills them
 * from the sources when Zel_Env_Std_Sources and Zel_Env_Static_Requests run
 * (the request tables are in include/zel_env.h).  String globals hold the
 * number of characters given by their size, terminator included. */
#ifndef ZEL_ENV_GLOBALS_H
#define ZEL_ENV_GLOBALS_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* ---- core attributes (resolved for every program) ------------------------ */
ZEL_API extern char ZelE_Env_Root_Dir[ZELC_PATH_BUF_SIZE]; /* "tav9_dir": root of the product tree, "" */
ZEL_API extern int ZelE_Env_Root_Dir_Set;
ZEL_API extern struct Zel_Ll ZelE_Env_Mod_Dirs; /* "mod_dirs": list of strings, empty */
ZEL_API extern int ZelE_Env_Mod_Dirs_Set;
ZEL_API extern struct Zel_Ll ZelE_Env_Files;                 /* "ef": supplementary files, empty */
ZEL_API extern int ZelI_Arch_Suffix;                         /* "arch_suffix": 1 */
ZEL_API extern int ZelI_Env_Show_Hidden;                     /* "show_hidden": 0 */
ZEL_API extern char ZelI_Env_Attrs_File[ZELC_PATH_BUF_SIZE]; /* "env_attrs_file": "" */
ZEL_API extern int ZelI_Env_Attrs_File_Set;
ZEL_API extern int ZelE_Mem_Optimize;                         /* allocation scheme of the run: 1 */
ZEL_API extern int ZelE_Mem_Protect_Enable;                   /* "mem_protect": 0 */
ZEL_API extern int ZelE_Env_Handle_Exception;                 /* "handle_exception": 1 */
ZEL_API extern int ZelE_Console_Exit_Pause;                   /* "console_exit_pause": 0 */
ZEL_API extern int ZelE_Mem_Clear_Megs;                       /* "mem_clear": 0 */
ZEL_API extern int ZelE_Env_Use_Rel_Name;                     /* "use_rel_name": 1 */
ZEL_API extern char ZelE_Env_Prompt_Mode[ZELC_PATH_BUF_SIZE]; /* "attr_prompt_mode": "standard" */
ZEL_API extern char ZelE_Env_User_Home[ZELC_PATH_BUF_SIZE];   /* "tav9_user_home": "" */
ZEL_API extern int ZelE_Env_User_Home_Set;

/* ---- directories found by the attribute sources ----------------------------- */
ZEL_API extern char ZelE_Env_Admin_Dir[ZELC_PATH_BUF_SIZE]; /* per-user administration directory */
ZEL_API extern char ZelI_Env_App_Dir[ZELC_PATH_BUF_SIZE];   /* directory of the application */
ZEL_API extern char ZelI_Env_File_Path[ZELC_PATH_BUF_SIZE]; /* environment database file */

/* ---- Zel_Env_Req_Array_Proc ------------------------------------------------------- */
/* The beep counts ZelE_Beep_Count_Confirm (1) and ZelE_Beep_Count_Error (2)
 * live with the bells, in zel_msg.h. */
ZEL_API extern int ZelE_Ipc_Trace;                  /* 0 */
ZEL_API extern int ZelE_Function_Profiling;         /* "prof_track": 0 */
ZEL_API extern char ZelE_Prof_Track[128];           /* "prof_track_func": "" */
ZEL_API extern int ZelE_Prof_Track_Recurse;         /* 1 */
ZEL_API extern int ZelE_Mem_Src_Track;              /* "mem_track": 0 */
ZEL_API extern char ZelE_Mem_Src_Track_Object[256]; /* "mem_track_object": "" */
ZEL_API extern int ZelE_Mem_Src_Track_Object_Set;

/* ---- Zel_Lock_Env_Req_Array_Proc ---------------------------------------------------- */
ZEL_API extern int ZelE_Use_Edit_Lock;           /* "edit_lock_mode": 0 */
ZEL_API extern char ZelE_User_Lock_Devname[256]; /* "" */
ZEL_API extern int ZelE_Named_Locks;             /* 0 */

/* ---- backup, random ----------------------------------------------------------------- */
ZEL_API extern int ZelE_Tfile_Backup_Count; /* "backup_max_count": 10 */
ZEL_API extern int ZelE_Rand_Num_Ext_Res;   /* 1 */
ZEL_API extern int ZelE_Rand_Num_Compat;    /* 1 */

/* ---- compile, bind, archive ------------------------------------------------------------ */
ZEL_API extern char ZelE_Comp_Prog[128]; /* "comp_unix" */
ZEL_API extern int ZelE_Comp_Prog_Set;
ZEL_API extern char ZelE_Comp_Flags[1024];   /* "" */
ZEL_API extern int ZelE_Comp_Trace_Info;     /* 1 */
ZEL_API extern char ZelE_Comp_Prog_Cpp[128]; /* "comp_unix_cpp" */
ZEL_API extern int ZelE_Comp_Prog_Cpp_Set;
ZEL_API extern int ZelE_Comp_Globals_Export;    /* 0 */
ZEL_API extern char ZelE_Comp_Flags_Cpp[1024];  /* "" */
ZEL_API extern char ZelE_Bind_Static_Prog[128]; /* "bind_unix" */
ZEL_API extern int ZelE_Bind_Static_Prog_Set;
ZEL_API extern char ZelE_Bind_Static_Flags[1024]; /* "" */
ZEL_API extern char ZelE_Bind_Static_Libs[512];   /* "" */
ZEL_API extern char ZelE_Bind_Shobj_Flags[1024];  /* "" */
ZEL_API extern char ZelE_Bind_Shobj_Libs[128];    /* "" */
ZEL_API extern char ZelE_Bind_Shobj_Prog[128];    /* "bind_so_unix" */
ZEL_API extern int ZelE_Verbose_Mk;               /* 0 */
ZEL_API extern char ZelE_Arch_Prog[128];          /* "arch_unix" */
ZEL_API extern int ZelE_Arch_Prog_Set;

/* ---- testing ------------------------------------------------------------------------------ */
ZEL_API extern char ZelE_Test_Mode_String[512]; /* "none" */
ZEL_API extern char ZelE_Test_Top_Dir[512];     /* "" */
ZEL_API extern int ZelE_Test_Top_Dir_Set;
ZEL_API extern int ZelE_Test_Verbose;  /* 0 */
ZEL_API extern int ZelE_Test_Continue; /* 0 */

ZEL_END_DECLS

#endif /* ZEL_ENV_GLOBALS_H */
