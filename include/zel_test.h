/* zel_test.h - regression testing: a program runs as its own test.
 *
 * In collect mode the program writes what it observes (state dumps that it
 * passes in, error messages, file checks, the exit status) record by record
 * into a reference file; in compare mode a later run reads the same
 * reference file record by record, compares, and writes a log of matches and
 * mismatches.  Script playback (zel_script.h) drives both runs through the
 * same actions and numbers the records.
 *
 * Reference file: records of the form
 *     ===BEGIN=== <index>
 *     <line> ...
 *     ====END==== <index>
 * each line ended by CR LF.  Lines of any length are written and compared.
 *
 * Testing directory tree (attribute test_dir): tmp_output, ref,
 * initial_input and log below one top directory. */
#ifndef ZEL_TEST_H
#define ZEL_TEST_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* Modes of ZelE_Test_Mode. */
#define ZELD_TEST_MODE_NONE 0
#define ZELD_TEST_MODE_COLLECT 1
#define ZELD_TEST_MODE_COMPARE 2

/* Typed-file types of the program's type table used here: reference files
 * and script files. */
#define ZELC_TEST_REF_TFILE_TYPE 53
#define ZELC_TEST_SCRIPT_TFILE_TYPE 33

/* The begin and end words of a record. */
#define ZELC_TEST_BEGIN_WORD "===BEGIN==="
#define ZELC_TEST_END_WORD "====END===="

ZEL_API extern int32_t ZelE_Test_Mode;                     /* 0 none, 1 collect, 2 compare */
ZEL_API extern char ZelI_Test_Ref_Dir[ZELC_PATH_BUF_SIZE]; /* directory of reference files */
ZEL_API extern char ZelI_Test_Log_Dir[ZELC_PATH_BUF_SIZE]; /* directory of log files */
ZEL_API extern int ZelI_Test_Ref_Fdesc;                    /* open reference file, -1 when none */
ZEL_API extern int ZelI_Test_Log_Fdesc;                    /* open log file, -1 when none */
ZEL_API extern int ZelI_Test_Ref_File_Count;               /* running number of reference copies */
ZEL_API extern int ZelI_Test_Num_Successful_Records;       /* compare-mode counts */
ZEL_API extern int ZelI_Test_Num_Failed_Records;
ZEL_API extern int ZelI_Test_Num_Entries;     /* current record index (kept by scripts) */
ZEL_API extern int ZelI_Test_Num_Lines_Total; /* reference lines read in compare mode */
ZEL_API extern int ZelI_Test_Dump_Enable;     /* attribute stack_dump_enable, initially 1 */

/* Reads test_mode, test_dir and stack_dump_enable and prepares the
 * directories.  A bad test_mode or a missing testing directory ends the
 * program.  Returns the result of starting the stack-dump thread when
 * stack_dump_enable is on, else the result of its request. */
ZEL_API int Zel_Testing_Init(void);
/* 1 in collect or compare mode, else 0. */
ZEL_API int Zel_Test_Active(void);
/* Checks the testing tree under top (ending the program when a directory is
 * missing) and makes tmp_output, ref, initial_input and every directory
 * below initial_input (depth first, each directory's entries in name order;
 * symbolic-link loops are entered once) the model directories.  Returns 1
 * when mod_dirs took the new list, -1 otherwise. */
ZEL_API int Zel_Test_Mod_Dirs_Set(const char *top);
/* Opens the reference file of a script of that basename (and in compare mode
 * the log).  A file that cannot be opened ends the program.  Returns 1. */
ZEL_API int Zel_Test_Files_Open(const char *basename);
/* Stops the stack-dump thread, closes the files, writes the summary and sets
 * the mode to none.  Returns the result of the last close (1 with mode none:
 * the result of stopping the dump thread). */
ZEL_API int Zel_Test_Files_Close(void);
/* Writes the lines (a list whose elements are NUL-terminated strings, not
 * taken over) as a record (collect) or compares them with the next record
 * (compare).  1, or -1.  The second argument is ignored. */
ZEL_API int Zel_Test_State_Write_or_Verify(struct Zel_Ll *lines, int ignored);
/* Collect mode: copies a typed file (name with suffix) found in the model
 * directory into the reference directory as base_n.suffix and writes that
 * name into buffer (ZELC_PATH_BUF_SIZE bytes).  The base is the name's last
 * component up to its first dot.  Other modes return 1 at once.  1 or -1
 * (-1 also for a name of no known type). */
ZEL_API int Zel_Test_Tfile_Ref_Copy(const char *name, char *buffer);
/* Collect mode: copies a file into the reference directory as <last
 * component>_n and writes that path into buffer (ZELC_PATH_BUF_SIZE bytes).
 * Other modes return 1 at once.  1 or -1. */
ZEL_API int Zel_Test_File_Ref_Copy(const char *path, char *buffer);
/* Any mode: the path of the numbered reference copy that corresponds to path
 * for the current number, into buffer (ZELC_PATH_BUF_SIZE bytes); compare
 * mode then advances the number.  1 or -1 (the file must exist). */
ZEL_API int Zel_Test_File_Ver_Name(const char *path, char *buffer);
/* One log line "ERROR: record %d: %s" / "WARNING: ..." / "SUCCESS: ...";
 * nothing when no log is open. */
ZEL_API void Zel_Test_Log_Error(int index, const char *text);
ZEL_API void Zel_Test_Log_Warning(int index, const char *text);
ZEL_API void Zel_Test_Log_Success(int index, const char *text);
/* A warning line for the current record index. */
ZEL_API void Zel_Test_Log_Client_Warning(const char *text);
/* The two difference lines "   ref: <ref>" and "  test: <test>". */
ZEL_API void Zel_Test_Log_Diff(const char *ref_line, const char *test_line);
/* Records the exit status ("Program exiting with status %d") and returns the
 * status to exit with: the status itself in mode none or collect; in compare
 * mode -1 when any record failed, else 0.  Called by the end paths. */
ZEL_API int zel_test_program_exit(int status);

ZEL_END_DECLS

#endif /* ZEL_TEST_H */
