/* zel_script.h - script recording and playback.
 *
 * A program records what its user does into a script file, one record per
 * action, so that the session can be played back later without a user; the
 * testing package (zel_test.h) then collects or compares what the program
 * observes at each record.  Records are lines of colon-separated fields:
 *     n:user:<word> <word> ...
 *     n:verify:file_existence:<path>
 *     n:verify:file_equivalence:<path>:<path>
 *     n:verify:tfile_existence:<name>
 *     n:verify:tfile_equivalence:<name>:<name>
 *     n:verify:execute_command:<command line>
 *     n:verify_app_spec:<word> <word> ...
 * Because every colon separates fields, words, paths and commands cannot hold
 * a colon; a store that could not be read back as stored (a colon, a blank
 * inside a word, a line end) is refused. */
#ifndef ZEL_SCRIPT_H
#define ZEL_SCRIPT_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* Open modes. */
#define ZELD_SCRIPT_PLAYBACK 1
#define ZELD_SCRIPT_RECORD 2

/* Event types. */
#define ZELD_SCRIPT_USER 0
#define ZELD_SCRIPT_VERIFY 3
#define ZELD_SCRIPT_APP_SPEC 4
#define ZELD_SCRIPT_END 5

/* Verify kinds (bits). */
#define ZELD_VERIFY_FILE_EXISTENCE 1
#define ZELD_VERIFY_FILE_EQUIVALENCE 2
#define ZELD_VERIFY_TFILE_EXISTENCE 4
#define ZELD_VERIFY_TFILE_EQUIVALENCE 8
#define ZELD_VERIFY_EXECUTE_COMMAND 16

/* Bit 1 of the verify functions' flags: record the outcome as a test record. */
#define ZELD_VERIFY_RECORD 1

ZEL_API extern int ZelI_Script_Fdesc; /* the open script, -1 when none */

/* Opens the script of that name for playback (1) or recording (2) and opens
 * the test files for the same name.  1, or -1; a bad mode or a script that
 * cannot be created ends the program. */
ZEL_API int Zel_Script_Open(const char *name, int mode);
/* Closes the open script.  1. */
ZEL_API int Zel_Script_Close(void);
/* Appends a record: type 0 user action (list of words), 3 verify (kind as
 * above, list of one or two strings), 4 application-specific (words).  The
 * list's elements are strings, not taken over.  1, or -1. */
ZEL_API int Zel_Script_Event_Store(int type, struct Zel_Ll *list, int kind);
/* Reads the next record: *type receives 0, 3, 4 or 5 (end of script).  For
 * user and application-specific records the words are appended to list as
 * new strings that the caller releases (Zel_Unimem_Free).  A verify record is
 * checked here when testing is active.  1, or -1. */
ZEL_API int Zel_Script_Event_Get(int *type, struct Zel_Ll *list);
/* 1 when the file exists, else -1. */
ZEL_API int Zel_Verify_File_Exists(const char *path, int flags);
/* 1 when both files have equal contents, else -1. */
ZEL_API int Zel_Verify_File_Equiv(const char *a, const char *b, int flags);
/* The typed file (name with suffix, its type known by the suffix) exists in
 * the model directory, rebuilt first from mod_dirs: the outcome is recorded;
 * 1, or -1 for a name of no known type. */
ZEL_API int Zel_Verify_Tfile_Exists(const char *name, int flags);
/* Both typed files (of one known type) have equal contents: the outcome is
 * recorded; 1, or -1 when the names are not of one known type. */
ZEL_API int Zel_Verify_Tfile_Equiv(const char *a, const char *b, int flags);
/* Runs the command line (split at blanks and tabs, no shell) and waits: its
 * exit status; 255 for an empty command. */
ZEL_API int Zel_Verify_Exec_Command(const char *command, int flags);

ZEL_END_DECLS

#endif /* ZEL_SCRIPT_H */
