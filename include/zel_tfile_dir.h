/* zel_tfile_dir.h - typed-file type table and model directory.
 *
 * A client declares its typed-file types once (Zel_Tfile_Dir_Desc) in an
 * array of type records; a type is then known by its index in that array
 * and by its file-name suffix.  Zel_Tfile_Dir_Build scans the model
 * directories (normally the attribute "mod_dirs") and records, per type,
 * which base names exist and in which directory.  From then on a file is
 * named by its type and base name; the directory turns that pair into a
 * path, keeps the most-recently-used order of names, and tells registered
 * procedures when a rebuild finds files added, removed or modified.
 *
 * The directory owns its cells, their names and copies of its directory
 * strings.  It belongs to the main thread and has no lock.  Type indexes
 * are not range-checked: callers pass valid indexes.
 */
#ifndef ZEL_TFILE_DIR_H
#define ZEL_TFILE_DIR_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* Header types of a type record. */
#define ZELC_TFILE_HDR_NONE 1    /* the files carry no header */
#define ZELC_TFILE_HDR_INCLUDE 2 /* the header is carried by an include file */
#define ZELC_TFILE_HDR_FULL 8    /* full header with comments */
/* Checksum flag value: files of the type carry a contents checksum. */
#define ZELC_TFILE_CHECKSUM_ON 32
/* Arch suffix flag value: names carry the architecture suffix when enabled. */
#define ZELC_TFILE_ARCH_SUFFIX_ON 128
/* Option bit 0: record modification dates at build time for notification. */
#define ZELC_TFILE_OPT_MOD_DATES 1

/* Longest suffix a type may have (including its leading dot). */
#define ZELC_TFILE_SUFFIX_MAX 12
/* Size of ZelI_Tfile_Write_Dir. */
#define ZELC_TFILE_WRITE_DIR_SIZE 512
/* Size of the path buffers the name and path functions fill. */
#define ZELC_TFILE_PATH_SIZE 1024

/* Kinds passed to change-notification procedures. */
#define ZELC_TFILE_CHANGE_MODIFIED 1
#define ZELC_TFILE_CHANGE_GONE 2
#define ZELC_TFILE_CHANGE_NEW 4

/* A client's type record, one per type, in type-index order.  The library
 * keeps pointers to the records: the array must outlive the directory. */
typedef struct Zel_Tfile_Type_Rec {
    char suffix[32];          /* with its leading dot, e.g. ".mdl"; at most 12 characters */
    char description[100];    /* the type's name for messages and listings */
    int32_t class_id;         /* the type's class */
    int32_t header_type;      /* ZELC_TFILE_HDR_* or another value (header without comments) */
    int32_t current_version;  /* major << 16 | minor << 8 | letter */
    int32_t oldest_version;   /* oldest version still converted on reading */
    int32_t checksum_flag;    /* ZELC_TFILE_CHECKSUM_ON or another value */
    int32_t arch_suffix_flag; /* ZELC_TFILE_ARCH_SUFFIX_ON or another value */
    int32_t client;           /* not read by the library */
    int32_t options;          /* bit 0: ZELC_TFILE_OPT_MOD_DATES */
} Zel_Tfile_Type_Rec;

/* One file name of a type: zero-filled on allocation. */
typedef struct Zel_Tfile_Fcell {
    char *name;       /* base name without suffix, owned by the cell */
    const char *dir;  /* directory path, owned by the directory (not the cell) */
    int32_t rank;     /* the directory's precedence, 0 = first readable model directory */
    int32_t mod_date; /* seconds, or 0 when not recorded */
} Zel_Tfile_Fcell;

/* The library's entry for a declared type. */
typedef struct Zel_Tfile_Type_Entry {
    const Zel_Tfile_Type_Rec *record; /* the client's record (its suffix is read through it) */
    int32_t suffix_length;
    int32_t low_mask, low_hash;   /* hash of the last six suffix characters */
    int32_t high_mask, high_hash; /* hash of the seventh to eleventh from the end */
    int32_t class_id;
    const char *description;
    int32_t header_type;
    int32_t current_version;
    int32_t oldest_version;
    int32_t checksum_flag;
    int32_t arch_suffix_flag;
    int32_t options;
    struct Zel_Ll *cells;    /* Zel_Tfile_Fcell *, in cell order (name ignoring case, then rank) */
    struct Zel_Ll *shadowed; /* further copies of names, from later directories */
    struct Zel_Ll *names;    /* the cells' name strings, most recently used first */
} Zel_Tfile_Type_Entry;

/* Change-notification procedure: (type, name, directory, kind 1/2/4). */
typedef int (*Zel_Tfile_Change_Proc)(int type, const char *name, const char *dir, int kind);
/* Filter of Zel_Tfile_Filtered_Name_List_Get: nonzero keeps the name. */
typedef int (*Zel_Tfile_Name_Filter)(int type, const char *name);

ZEL_API extern Zel_Tfile_Type_Entry *ZelI_Tfile_Directory;
ZEL_API extern int ZelI_Tfile_Num_Types;
ZEL_API extern int ZelI_Tfile_Num_Classes;
ZEL_API extern char ZelI_Tfile_Write_Dir[ZELC_TFILE_WRITE_DIR_SIZE];
ZEL_API extern Zel_Tfile_Fcell *ZelI_Tfile_Path_Fcell_Ptr;
ZEL_API extern struct Zel_Ll *ZelI_Tfile_Change_Notify_Proc_List;
ZEL_API extern int ZelI_Tfile_Reorder_Hold;
/* The "arch_suffix" value is ZelI_Arch_Suffix (zel_env_globals.h). */

/* ---- Type table --------------------------------------------------------- */

/* Declares the type table: n records (kept by pointer) and the number of
 * classes.  Sets the write directory to the working directory.  A suffix of
 * 13 characters or more ends the program with a program abort. */
ZEL_API void Zel_Tfile_Dir_Desc(const Zel_Tfile_Type_Rec *records, int n, int classes);
ZEL_API int Zel_Tfile_Num_Types(void);
ZEL_API int Zel_Tfile_Num_Classes(void);
/* Copy the suffix / description into buffer (32 / 100 bytes). */
ZEL_API void Zel_Tfile_Type_Suffix(int type, char *buffer);
ZEL_API void Zel_Tfile_Type_Desc(int type, char *buffer);
ZEL_API int Zel_Tfile_Type_Class(int type);
ZEL_API int Zel_Tfile_Hdr_Type(int type);
/* The checksum flag as stored (32 when enabled). */
ZEL_API int Zel_Tfile_Checksum_Enabled(int type);
/* 1 when architecture suffixes are on and the type's flag is 128, else 0. */
ZEL_API int Zel_Tfile_Asuf_Enabled(int type);
/* 1 for the type indexes 29, 32, 40, 45 and 76 (never memory-resident). */
ZEL_API int Zel_Tfile_Is_Unbuffered(int type);
/* For type 9 the C-identifier check, else the library's name check. */
ZEL_API int Zel_Tfile_Valid_Name(int type, const char *name);
/* 1 and the first type in table order whose suffix matches the end of the
 * file name, or -1. */
ZEL_API int Zel_Tfile_Type(const char *file_name, int *type);

/* ---- Model directory ------------------------------------------------------ */

/* Builds all types' cells from a textlist of directory paths.  Bad
 * directories are reported and skipped; the build always completes. */
ZEL_API void Zel_Tfile_Dir_Build(struct Zel_Ll *dirs);
/* Rebuilds and calls the notification procedures for names gone (2),
 * modified (1) and new (4).  With transfer set the list's lines are copied
 * into the "mod_dirs" attribute value.  Returns 1. */
ZEL_API int Zel_Tfile_Dir_Rebuild(struct Zel_Ll *dirs, int transfer);
/* Attribute-change callback for "mod_dirs". */
ZEL_API int Zel_Tfile_Dir_Change_Callback(void *ignored, struct Zel_Ll *dirs);
/* Attribute-change callback for "arch_suffix". */
ZEL_API int Zel_Arch_Suffix_Change_Callback(void);
/* Appends the procedure to the notification list; returns the holder, or
 * null when it cannot be allocated. */
ZEL_API void *Zel_Tfile_Dir_Change_Notify_Callback_Register(Zel_Tfile_Change_Proc proc);
/* Releases all cells of all types; the type table stays declared. */
ZEL_API void Zel_Tfile_Dir_Clear(void);
/* Appends the directory of the name's cell to list and, with all set, the
 * directory of every shadowed copy (strings owned by the directory). */
ZEL_API void Zel_Tfile_Dir_List_Get(int type, const char *name, int all, struct Zel_Ll *list);
/* Prints the listing of one type, or of all with -1, to standard output. */
ZEL_API void Zel_Tfile_Dir_Print(int type);
/* The write directory (ZelI_Tfile_Write_Dir). */
ZEL_API char *Zel_Tfile_Write_Dir_Get(void);
/* Hold and release the most-recently-used reordering; the new hold count. */
ZEL_API int Zel_Tfile_Reorder_Off(void);
ZEL_API int Zel_Tfile_Reorder_On(void);

/* ---- Names and paths ------------------------------------------------------ */

/* Number of distinct names of the type. */
ZEL_API int Zel_Tfile_Count(int type);
/* The type's names list itself, most recently used first; read only. */
ZEL_API struct Zel_Ll *Zel_Tfile_Name_List(int type);
/* Fills out (initialised here) with the names the filter keeps, or with all
 * names when filter is null; the strings stay the directory's. */
ZEL_API void Zel_Tfile_Filtered_Name_List_Get(int type, Zel_Tfile_Name_Filter filter, struct Zel_Ll *out);
/* 1 when the name has a cell, else 0. */
ZEL_API int Zel_Tfile_Exists(int type, const char *name);
/* 1 when the file opens for reading and verifies (quietly), else 0. */
ZEL_API int Zel_Tfile_Exists_Physical(int type, const char *name);
/* Writes the file name (name + suffix, with ".i0" when architecture
 * suffixes apply) into buffer; returns buffer. */
ZEL_API char *Zel_Tfile_Name(int type, const char *name, char *buffer);
/* Writes the base name of path cut before the type's suffix text; returns
 * the cut position in buffer, or null when the text does not occur. */
ZEL_API char *Zel_Tfile_Basename(int type, const char *path, char *buffer);
/* Writes directory + separator + file name; returns buffer. */
ZEL_API char *Zel_Tfile_Compose_Path(int type, const char *name, const char *dir, char *buffer);
/* 1 and the path of the name's cell, or -1 and an empty buffer. */
ZEL_API int Zel_Tfile_Path(int type, const char *name, char *buffer);
/* 1 and an absolute path of the name's cell, or -1. */
ZEL_API int Zel_Tfile_Full_Path(int type, const char *name, char *buffer);
/* 1 and the file's modification date, or -1. */
ZEL_API int Zel_Tfile_Mod_Date_Get(int type, const char *name, int *date);
/* The file's size in bytes, or -1 when the name has no cell. */
ZEL_API int Zel_Tfile_Size(int type, const char *name);
/* Sum of the sizes of the name's files over the types of the class; -1 if none. */
ZEL_API int Zel_Tfile_Class_Size(int class_id, const char *name);

/* ---- Internal operations shared with the other typed-file packages ------- */

/* The cell of the name (cursor of the cells list left on it), or null. */
ZEL_API Zel_Tfile_Fcell *zel_tfile_search(int type, const char *name);
/* Enters a name found or created in directory dir with the given rank. */
ZEL_API void zel_tfile_add(int type, const char *name, const char *dir, int rank);
/* Makes a cell and inserts it into list in cell order; the cell. */
ZEL_API Zel_Tfile_Fcell *zel_tfile_fcell_add(struct Zel_Ll *list, int type, const char *name, const char *dir,
                                             int rank);
/* Removes the cell at the cursor of the type's cells (found by the last
 * search, Path or Exists); the next copy in directory order becomes visible. */
ZEL_API void zel_tfile_delete(int type);
/* Moves the name string (by identity) to the head of the names list. */
ZEL_API void zel_tfile_top_name(int type, const char *name);
/* Comparators: name order ignoring case; cell order; duplicate test. */
ZEL_API int zel_tfile_name_match(void *cell, void *name);
ZEL_API int zel_tfile_fcell_order(void *a, void *b);
ZEL_API int zel_tfile_dupe_detect(void *a, void *b);
/* The suffix hash of text: its length, high and low codes. */
ZEL_API void zel_tfile_suffix_hash(const char *text, int *length, int32_t *high, int32_t *low);
/* Releases the cells of n entries. */
ZEL_API void zel_tfile_dir_clear_core(Zel_Tfile_Type_Entry *entries, int n);
/* The directory's own copy of a directory string (kept until the program
 * ends); use it for the dir of cells. */
ZEL_API const char *zel_tfile_dir_intern(const char *dir);

ZEL_END_DECLS

#endif /* ZEL_TFILE_DIR_H */
