/* zel_tfile_ops.h - typed-file operations that keep the model directory in
 * step with the disk: registering files written elsewhere, copies, moves
 * and removals, the contents comparison, the revision query, numbered disk
 * backups and in-memory backups, the compile and bind steps and archives.
 *
 * "type" is a type index and "name" a base name without suffix
 * (zel_tfile_dir.h).  Names from callers never reach a shell and are
 * refused when they could leave their directory ("/", "\\", ".", "..").
 * Results are 1 for success and -1 for failure unless a function says
 * otherwise; an operation on the disk succeeds only when the disk shows it
 * done, and the directory changes only then.
 *
 * Backups live in "<admin dir>/bk": the numbered backup of revision n of a
 * file is name + "_bk" + n with the type's suffix, the in-memory backup
 * name + "_bk".  The attribute "backup_max_count" (ZelE_Tfile_Backup_Count,
 * default 10) says how many numbered backups of a file are kept; 0 turns
 * disk backups off.
 */
#ifndef ZEL_TFILE_OPS_H
#define ZEL_TFILE_OPS_H

#include "zel_defs.h"
#include "zel_tfile.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* Size of the current-name buffer of Zel_Tfile_Memory_Backup (it briefly
 * holds name + "_bk" + the process id). */
#define ZELC_TFILE_NAME_BUF_SIZE 256

/* Results of Zel_Tfile_Compile. */
#define ZELC_TFILE_COMPILE_NO_ENTRY 0
#define ZELC_TFILE_COMPILE_ERRORS 1
#define ZELC_TFILE_COMPILE_NOT_RUN 2
#define ZELC_TFILE_COMPILE_NO_OUTPUT 3
#define ZELC_TFILE_COMPILE_OK 4
/* Kinds of Zel_Tfile_Compile. */
#define ZELC_TFILE_OBJ_PROGRAM 1
#define ZELC_TFILE_OBJ_SHOBJ 2

/* Called with the file name before and after an in-memory backup. */
typedef void (*Zel_Tfile_Msg_Handler)(const char *file_name);
ZEL_API extern Zel_Tfile_Msg_Handler ZelI_Tfile_Pre_Backup_Msg_Handler;
ZEL_API extern Zel_Tfile_Msg_Handler ZelI_Tfile_Post_Backup_Msg_Handler;

/* ---- Keeping the directory current -------------------------------------- */

/* Registers a file of that name written elsewhere: a known name moves to
 * the head of the names list, a new one is entered in the write directory.
 * 1, or -1 for a name that is not safe. */
ZEL_API int Zel_Tfile_Update(int type, const char *name);
/* As Update, but a new name goes beside the associated file (its directory
 * and rank) when that one is known. */
ZEL_API int Zel_Tfile_Update_Assoc(int type, const char *name, int assoc_type, const char *assoc_name);
/* 1 when the name is known, or exists on disk in the associated file's
 * directory (it is then entered there); else -1. */
ZEL_API int Zel_Tfile_Update_Assoc_Existing(int type, const char *name, int assoc_type, const char *assoc_name);

/* ---- Copies, moves and removal -------------------------------------------- */

/* Copies the file of from to to (a known target is overwritten, a new one
 * goes to the write directory) and makes the copy writable. */
ZEL_API int Zel_Tfile_Copy(int type, const char *from, const char *to);
/* Renames the file; the source's entry goes (uncovering a shadowed copy)
 * only when the move succeeded. */
ZEL_API int Zel_Tfile_Move(int type, const char *from, const char *to);
/* Moves an outside file into the model directory under name. */
ZEL_API int Zel_Tfile_Move_In(int type, const char *path, const char *name);
/* Moves a file out of the model directory to path. */
ZEL_API int Zel_Tfile_Move_Out(int type, const char *name, const char *path);
/* Deletes the file and its entry: 1 only when the file is gone. */
ZEL_API int Zel_Tfile_Remove(int type, const char *name);
/* Removes the file of that name for every type of the class: 1 when at
 * least one was removed, else -1. */
ZEL_API int Zel_Tfile_Class_Remove(int class_id, const char *name);

/* ---- Comparison and revision ---------------------------------------------- */

/* 1 when the contents (from each file start to its end) of the two files
 * have equal checksums, else -1.  Headers and comments do not count. */
ZEL_API int Zel_Tfile_Compare(const char *first, const char *second, int type);
/* 1 and the header's revision in *revision; -1 and 0 when the file cannot
 * be opened or has no header. */
ZEL_API int Zel_Tfile_Revision(int type, const char *name, int *revision);

/* ---- Backups -------------------------------------------------------------- */

/* Makes the numbered backup of the file's current revision in the backup
 * directory (locks cleared in the copy) and deletes the one that falls out
 * of the kept count.  Does nothing when "backup_max_count" is 0.  Failures
 * are reported; the file itself is never changed. */
ZEL_API void Zel_Tfile_Disk_Backup(int type, const char *name);
/* Saves the editor's model aside as the in-memory backup of the file:
 * save(argument) writes it under a temporary name placed in current_name
 * (ZELC_TFILE_NAME_BUF_SIZE bytes), which is then moved to the backup.
 * current_name and *lock_flag are restored.  The handlers are called
 * before and (on success) after.  1, or -1 (reported). */
ZEL_API int Zel_Tfile_Memory_Backup(int type, char *current_name, void *argument, Zel_Tfile_Save_Proc save,
                                    int *lock_flag);
/* Stores both handlers (null stands for the null handler). */
ZEL_API void Zel_Tfile_Backup_Msg_Handlers_Register(Zel_Tfile_Msg_Handler pre, Zel_Tfile_Msg_Handler post);
/* Does nothing. */
ZEL_API void Zel_Tfile_Null_Message_Handler(const char *file_name);

/* ---- Compile, bind and archives --------------------------------------------- */

/* Compiles the source of name into the object type's file (beside the
 * source unless the object is known elsewhere) with the include options
 * flags; kind 1 for a program object, 2 for a shared-object one (any other
 * kind ends the program).  0 no source entry, 1 compilation errors
 * (*error_count gets the line of the first error), 2 the compiler did not
 * run, 3 it left no output, 4 compiled (the object is entered). */
ZEL_API int Zel_Tfile_Compile(int source_type, int object_type, const char *name, const char *flags, int *error_count,
                              int kind);
/* Binds the object of name with the further objects and libraries
 * (textlists, may be null) into the object type's file beside the source;
 * 1 and the result entered, or -1. */
ZEL_API int Zel_Tfile_Bind(int source_type, int object_type, const char *name, struct Zel_Ll *objects,
                           struct Zel_Ll *libraries);
/* Enters the archive's name as Update does and creates the archive file. */
ZEL_API int Zel_Tfile_Archive_Init(int type, const char *name);
/* Adds the member's file to the archive. */
ZEL_API int Zel_Tfile_Archive_Add(int archive_type, const char *archive_name, int member_type, const char *member_name);
/* Sorts the archive's table. */
ZEL_API int Zel_Tfile_Archive_Sort(int type, const char *name);

ZEL_END_DECLS

#endif /* ZEL_TFILE_OPS_H */
