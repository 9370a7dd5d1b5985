/* zel_env_globals.h - values of the environment attributes that the
 * runtime core reads, with their defaults.  The attribute package fills
 * them from the environment database, the command line, shell variables and
 * the registry; until then they hold the defaults below. */
#ifndef ZEL_ENV_GLOBALS_H
#define ZEL_ENV_GLOBALS_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

ZEL_API extern char ZelE_Env_Root_Dir[ZELC_PATH_BUF_SIZE];   /* "tav9_dir": root of the product tree */
ZEL_API extern int ZelE_Env_Root_Dir_Set;
ZEL_API extern char ZelE_Env_Admin_Dir[ZELC_PATH_BUF_SIZE];  /* per-user administration directory */
ZEL_API extern char ZelI_Env_App_Dir[ZELC_PATH_BUF_SIZE];    /* directory of the application */
ZEL_API extern char ZelE_Env_User_Home[ZELC_PATH_BUF_SIZE];
ZEL_API extern int ZelE_Env_User_Home_Set;
ZEL_API extern int ZelE_Env_Use_Rel_Name;                    /* 1: release names in system paths */
ZEL_API extern int ZelE_Named_Locks;                         /* 0 */
ZEL_API extern char ZelE_User_Lock_Devname[256];
ZEL_API extern int ZelE_Console_Exit_Pause;                  /* 0 */
ZEL_API extern char ZelI_Env_File_Path[ZELC_PATH_BUF_SIZE];  /* environment database file */
ZEL_API extern int ZelE_Mem_Optimize;                        /* 1 */
ZEL_API extern int ZelE_Mem_Protect_Enable;                  /* "mem_protect": 0 */
ZEL_API extern int ZelE_Mem_Src_Track;                       /* "mem_track": 0 */
ZEL_API extern char ZelE_Mem_Src_Track_Object[256];          /* "mem_track_object": "" */
ZEL_API extern int ZelE_Mem_Src_Track_Object_Set;            /* 0 */
ZEL_API extern int ZelE_Mem_Clear_Megs;                      /* "mem_clear": 0 (stored only) */

ZEL_END_DECLS

#endif /* ZEL_ENV_GLOBALS_H */
