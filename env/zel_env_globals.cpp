// Attribute values read by the runtime core, with their defaults.

#include "zel_env_globals.h"

char ZelE_Env_Root_Dir[ZELC_PATH_BUF_SIZE] = "";
int ZelE_Env_Root_Dir_Set = 0;
char ZelE_Env_Admin_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelI_Env_App_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelE_Env_User_Home[ZELC_PATH_BUF_SIZE] = "";
int ZelE_Env_User_Home_Set = 0;
int ZelE_Env_Use_Rel_Name = 1;
int ZelE_Named_Locks = 0;
char ZelE_User_Lock_Devname[256] = "";
int ZelE_Console_Exit_Pause = 0;
char ZelI_Env_File_Path[ZELC_PATH_BUF_SIZE] = "";
int ZelE_Mem_Optimize = 1;
int ZelE_Mem_Protect_Enable = 0;
int ZelE_Mem_Src_Track = 0;
char ZelE_Mem_Src_Track_Object[256] = "";
int ZelE_Mem_Src_Track_Object_Set = 0;
int ZelE_Mem_Clear_Megs = 0;
