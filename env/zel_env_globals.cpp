// Values of the library's environment attributes, with their defaults.

#include "zel_env_globals.h"

#include "zel_ll.h"

// Defines the storage for attribute values that the rest of the library reads and overwrites in
// place. The initialisers are constants, so the defaults stand before any run-time initialisation.
// Texts sit in fixed arrays whose size includes the terminating null, and some values have a
// separate int ending in _Set that starts at 0 even where the text has a default.
char ZelE_Env_Root_Dir[ZELC_PATH_BUF_SIZE] = "";
int ZelE_Env_Root_Dir_Set = 0;
Zel_Ll ZelE_Env_Mod_Dirs = {};
int ZelE_Env_Mod_Dirs_Set = 0;
Zel_Ll ZelE_Env_Files = {};
int ZelI_Arch_Suffix = 1;
int ZelI_Env_Show_Hidden = 0;
// A slash or backslash in the text makes it a path; other text becomes a base name of the file
// type. Empty text makes the open fail.
char ZelI_Env_Attrs_File[ZELC_PATH_BUF_SIZE] = "";
// A failed open, close or append resets this to 0, and later lines are then ignored.
int ZelI_Env_Attrs_File_Set = 0;
int ZelE_Mem_Optimize = 1;
int ZelE_Mem_Protect_Enable = 0;
int ZelE_Env_Handle_Exception = 1;
int ZelE_Console_Exit_Pause = 0;
int ZelE_Mem_Clear_Megs = 0;
int ZelE_Env_Use_Rel_Name = 1;
char ZelE_Env_Prompt_Mode[ZELC_PATH_BUF_SIZE] = "standard";
char ZelE_Env_User_Home[ZELC_PATH_BUF_SIZE] = "";
int ZelE_Env_User_Home_Set = 0;

char ZelE_Env_Admin_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelI_Env_App_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelI_Env_File_Path[ZELC_PATH_BUF_SIZE] = "";

int ZelE_Ipc_Trace = 0;
int ZelE_Function_Profiling = 0;
char ZelE_Prof_Track[128] = "";
int ZelE_Prof_Track_Recurse = 1;
int ZelE_Mem_Src_Track = 0;
char ZelE_Mem_Src_Track_Object[256] = "";
int ZelE_Mem_Src_Track_Object_Set = 0;

int ZelE_Use_Edit_Lock = 0;
char ZelE_User_Lock_Devname[256] = "";
int ZelE_Named_Locks = 0;

int ZelE_Tfile_Backup_Count = 10;
int ZelE_Rand_Num_Ext_Res = 1;
int ZelE_Rand_Num_Compat = 1;

char ZelE_Comp_Prog[128] = "comp_unix";
int ZelE_Comp_Prog_Set = 0;
char ZelE_Comp_Flags[1024] = "";
int ZelE_Comp_Trace_Info = 1;
char ZelE_Comp_Prog_Cpp[128] = "comp_unix_cpp";
int ZelE_Comp_Prog_Cpp_Set = 0;
int ZelE_Comp_Globals_Export = 0;
char ZelE_Comp_Flags_Cpp[1024] = "";
char ZelE_Bind_Static_Prog[128] = "bind_unix";
int ZelE_Bind_Static_Prog_Set = 0;
char ZelE_Bind_Static_Flags[1024] = "";
char ZelE_Bind_Static_Libs[512] = "";
char ZelE_Bind_Shobj_Flags[1024] = "";
char ZelE_Bind_Shobj_Libs[128] = "";
char ZelE_Bind_Shobj_Prog[128] = "bind_so_unix";
int ZelE_Verbose_Mk = 0;
char ZelE_Arch_Prog[128] = "arch_unix";
int ZelE_Arch_Prog_Set = 0;

char ZelE_Test_Mode_String[512] = "none";
char ZelE_Test_Top_Dir[512] = "";
int ZelE_Test_Top_Dir_Set = 0;
int ZelE_Test_Verbose = 0;
int ZelE_Test_Continue = 0;
