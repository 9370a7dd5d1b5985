/* zel_env.h - environment attributes.
 *
 * An attribute is a named, typed value that a program requests and that the
 * library finds among name/value pairs gathered from the environment
 * database, supplementary environment files, the command line, shell
 * variables and the registry; failing that, the request's default applies or
 * the user is asked.
 *
 * A program calls, after Zel_Open:
 *     Zel_Env_Help_Check(argc, argv, reqs, n);      -help ends the program here
 *     Zel_Env_Std_Sources(argc, argv, "nx_admin", 0x07);
 *     Zel_Env_Hash_Build();                         optional index
 *     Zel_Env_Static_Requests(reqs, n);
 * Packages make dynamic requests (Zel_Env_Dynamic_Request) when they first
 * need a value.  Everything here belongs to the main thread: no lock guards
 * the pair list, the index or the request lists.
 *
 * Ownership: the pair list owns its pairs, their names and values (strings in
 * the "string data" category, records from the general allocator); request
 * records belong to whoever declared them (static arrays), except the
 * records that dynamic requests keep, which the library owns.
 */
#ifndef ZEL_ENV_H
#define ZEL_ENV_H

#include "zel_defs.h"
#include "zel_env_globals.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* ---- value types (low four bits of a request's flags) ------------------ */
#define ZELD_ENV_BOOLEAN 0
#define ZELD_ENV_INTEGER 1
#define ZELD_ENV_DOUBLE 2
#define ZELD_ENV_STRING 3
#define ZELD_ENV_ARGLIST 4
#define ZELD_ENV_ARRAY 5 /* an include entry: no value of its own */
#define ZELD_ENV_ENUM 6

/* ---- request flags ------------------------------------------------------ */
#define ZELD_ENV_TYPE_MASK 0x000F
#define ZELD_ENV_REQUIRED 0x0010   /* a missing value is fatal */
#define ZELD_ENV_CMD_LINE 0x0020   /* static requests take only command-line pairs */
#define ZELD_ENV_LIST 0x0040       /* value is a Zel_Ll of values of the type */
#define ZELD_ENV_HIDDEN 0x0080     /* left out of help and confirmations */
#define ZELD_ENV_SRC_MASK 0x0F00   /* source of the current value, code << 8 */
#define ZELD_ENV_CHANGEABLE 0x1000 /* may change after start-up */

/* ---- sources (code; flags and pairs hold code << 8) --------------------- */
#define ZELD_ENV_SRC_FILE 0
#define ZELD_ENV_SRC_SHELL 1
#define ZELD_ENV_SRC_CMD_LINE 2
#define ZELD_ENV_SRC_DEFAULT 3
#define ZELD_ENV_SRC_STD_INPUT 4
#define ZELD_ENV_SRC_REGISTRY 5
#define ZELD_ENV_SRC_FORCED 6
#define ZELD_ENV_SRC_CHANGED 7

/* ---- source flags of Zel_Env_Std_Sources -------------------------------- */
#define ZELD_ENV_USE_ENV_DB 0x01
#define ZELD_ENV_USE_SHELL 0x02
#define ZELD_ENV_USE_CMD_LINE 0x04
#define ZELD_ENV_NO_DISPLAY_FLAGS 0x40
#define ZELD_ENV_NON_INTERACTIVE 0x80

/* Sizes of the text fields of a request record, terminator included. */
#define ZELC_ENV_NAME_SIZE 256
#define ZELC_ENV_TEXT_SIZE 256
/* Capacity assumed for a string value when a request gives none. */
#define ZELC_ENV_VALUE_SIZE 512
/* Longest line and word of an environment file. */
#define ZELC_ENV_LINE_MAX 511

typedef struct Zel_Env_Request Zel_Env_Request;

/* Include procedure of a type-5 entry: returns another request array and
 * its count through the two out-parameters (static data, not released). */
typedef void (*Zel_Env_Include_Proc)(Zel_Env_Request **array, int32_t *count);

/* Change callback: (attribute name, pointer to the new value, datum). */
typedef void (*Zel_Env_Change_Proc)(const char *name, void *value, void *datum);

/* One registered change callback (element of a request's callback list). */
typedef struct Zel_Env_Change_Callback {
    Zel_Env_Change_Proc proc;
    void *datum;
} Zel_Env_Change_Callback;

/* The request record: one attribute.
 *   name            lower case, '_' between words, '.' after a prefix
 *   flags           type | ZELD_ENV_REQUIRED ... ; source bits set at run time
 *   default_int     boolean and integer default
 *   default_double  double default
 *   default_string  string / arg. list default; for enum the comma-separated
 *                   choices, the first being the default ("standard,console")
 *   default_list    list requests: a Zel_Ll of default values (null: empty);
 *                   applying the default takes over its cells
 *   value           the client's storage: int, double, char buffer, or a
 *                   Zel_Ll (list requests) whose elements the library owns
 *   set_flag        null, or an int set to 1 when a pair or a prompt gave
 *                   the value and 0 when the default applied
 *   description, category   texts shown by help and listings
 *   include_proc    type 5 only: the array this entry stands for
 *   change_callbacks  Zel_Ll of Zel_Env_Change_Callback (created on demand)
 *   capacity        size of a string value's buffer, terminator included;
 *                   0 means 512.  Longer texts are refused with a warning
 *                   (a joined list is cut), never written past the buffer. */
struct Zel_Env_Request {
    char name[ZELC_ENV_NAME_SIZE];
    uint32_t flags;
    int32_t default_int;
    double default_double;
    char default_string[ZELC_ENV_TEXT_SIZE];
    struct Zel_Ll *default_list;
    void *value;
    int *set_flag;
    char description[ZELC_ENV_TEXT_SIZE];
    char category[ZELC_ENV_TEXT_SIZE];
    Zel_Env_Include_Proc include_proc;
    struct Zel_Ll *change_callbacks;
    int32_t capacity;
};

/* A name/value pair.  value is a char * when is_list is 0, otherwise a
 * Zel_Ll of char *.  source is the source code << 8 (0 for environment
 * files, whose base name is in file_name; file_name is null otherwise).
 * The name never holds blanks (they become '_') and may hold '*'. */
typedef struct Zel_Env_Pair {
    int32_t is_list;
    int32_t source;
    char *file_name;
    char *name;
    void *value;
} Zel_Env_Pair;

/* Prompt procedure: (name, type name, label, default text, description,
 * error text, answer buffer of ZELC_ENV_VALUE_SIZE bytes); 1 with the answer
 * in the buffer, or -1 when it cannot ask. */
typedef int (*Zel_Env_Prompt_Proc)(const char *name, const char *type_name, const char *label, const char *default_text,
                                   const char *description, const char *error_text, char *answer);

/* Builder of a new environment database: (current pairs, new empty list
 * to fill); 1 or -1. */
typedef int (*Zel_Env_Db_Build_Proc)(struct Zel_Ll *current, struct Zel_Ll *fresh);

/* ---- global state ------------------------------------------------------- */
ZEL_API extern const char *const ZelI_Env_Scalar_Types[7]; /* "<boolean>" ... "<enum>" */
ZEL_API extern const char *const ZelI_Env_List_Types[7];   /* "<boolean list>" ... */
ZEL_API extern const char *const ZelI_Env_Src_Names[8];    /* "env. file" ... "changed" */

ZEL_API extern struct Zel_Ll *ZelI_Env_Pair_List;     /* precedence order, head wins */
ZEL_API extern void **ZelI_Env_Pair_Hash_Table_Array; /* string hash tables by dot count */
ZEL_API extern int32_t ZelI_Env_Pair_Hash_Table_Array_Size;
ZEL_API extern struct Zel_Ll *ZelI_Env_Req_List;
ZEL_API extern struct Zel_Ll *ZelI_Env_Static_Requests_List;
ZEL_API extern char ZelI_Env_Request_Prefix_Name[ZELC_ENV_NAME_SIZE];
ZEL_API extern char ZelI_Env_Error_String[ZELC_ERROR_STRING_SIZE];

ZEL_API extern Zel_Env_Request ZelI_Env_Core_Reqs[14];

ZEL_API extern char ZelI_Env_Temporary_Dir[ZELC_PATH_BUF_SIZE];
ZEL_API extern char ZelI_Env_File_Name[ZELC_PATH_BUF_SIZE];
ZEL_API extern int32_t ZelI_Env_Envdb_Source; /* 0 default, 1 -no_env_db, 3 variable, 4 -env_db */
ZEL_API extern int32_t ZelI_Env_Flag_Sconfirm;
ZEL_API extern int32_t ZelI_Env_Flag_Dconfirm;
ZEL_API extern int32_t ZelI_Env_Flag_Envp;
ZEL_API extern int32_t ZelI_Env_Flag_Enva;
ZEL_API extern int32_t ZelI_Env_Flag_Noprompt;
ZEL_API extern int32_t ZelI_Env_Flag_Noshell;
ZEL_API extern int32_t ZelI_Env_Rebuild_Env_Db;
ZEL_API extern Zel_Env_Db_Build_Proc ZelI_Env_Db_Build_Callback;
ZEL_API extern int32_t ZelI_Env_Package_Opened;
ZEL_API extern int32_t ZelI_Env_File_Line_Num;
ZEL_API extern Zel_Env_Prompt_Proc ZelI_Env_Prompt_Callback;

/* ---- request processing ------------------------------------------------- */

/* Resolves an array of requests (include entries expanded, sorted by name);
 * returns ZelI_Env_Static_Requests_List (the library's; do not release). */
ZEL_API struct Zel_Ll *Zel_Env_Static_Requests(Zel_Env_Request *array, int32_t count);
/* One attribute on demand.  flags as in a request; value: the storage;
 * deflt: pointer to the default (int, double, string, or Zel_Ll for lists;
 * may be null); status: may be null; mode: 1 never prompt, 2 deliver as
 * text.  Returns 1 when a pair or a prompt gave the value, -1 for the default. */
ZEL_API int Zel_Env_Dynamic_Request(const char *name, uint32_t flags, void *value, const void *deflt, int *status,
                                    const char *description, int mode, const char *category);
/* Requests name without prompting, then prefix.name with the caller's mode
 * when that gave the default; returns the result of the last request. */
ZEL_API int Zel_Env_Prefixed_Dynamic_Request(const char *name, const char *prefix, uint32_t flags, void *value,
                                             const void *deflt, int *status, const char *description, int mode,
                                             const char *category);
/* Sets the prefix tried before every plain name (cut at 255 characters). */
ZEL_API void Zel_Env_Set_Request_Prefix_Name(const char *prefix);
/* 1 when some pair matches the name (prefix rule included), else 0. */
ZEL_API int Zel_Env_Attr_Exists(const char *name);
/* Converts the pair named exactly so into storage by the type of the static
 * request of that name: 1, or -1 when either is missing or the text does not
 * convert (storage untouched then). */
ZEL_API int Zel_Env_Attr_Value_Get(const char *name, void *storage);
/* Records a new value (already in the storage the caller passes) of a
 * changeable static attribute and runs its change callbacks: 1 or -1. */
ZEL_API int Zel_Env_Attr_Value_Change(const char *name, void *value);
/* Registers a change callback on a changeable static attribute: 1 or -1. */
ZEL_API int Zel_Env_Attr_Change_Callback_Add(const char *name, Zel_Env_Change_Proc proc, void *datum);
/* Applies a list of pairs to the running program (the list stays the caller's). */
ZEL_API void Zel_Env_Pair_List_Change(struct Zel_Ll *list);
/* Replaces the value of a core list attribute by the cells of list (list is
 * left empty).  Returns the request, or null when the name is no core
 * request. */
ZEL_API Zel_Env_Request *Zel_Env_Core_Req_List_Force(const char *name, struct Zel_Ll *list);
/* The request of ZelI_Env_Req_List with exactly that name, or null. */
ZEL_API Zel_Env_Request *Zel_Env_Env_Req_Find(const char *name);
/* Sorts ZelI_Env_Req_List by name and copies its descriptor into *list (the
 * cells stay the library's: do not release them). */
ZEL_API void Zel_Env_Req_List_Get(struct Zel_Ll *list);
/* The text of the last failed conversion ("" after a success). */
ZEL_API char *Zel_Env_Error_String_Get(void);
/* (Re)builds the hash index over ZelI_Env_Pair_List. */
ZEL_API void Zel_Env_Hash_Build(void);

/* ---- pair lists ----------------------------------------------------------- */

/* First pair of list whose (wildcard) name matches name, or null. */
ZEL_API Zel_Env_Pair *Zel_Env_Pair_List_Find(struct Zel_Ll *list, const char *name);
/* First match of prefix.name (the global prefix), else of name. */
ZEL_API Zel_Env_Pair *Zel_Env_Pair_List_Prefixed_Find(struct Zel_Ll *list, const char *name);
/* The pair found by name when its value equals (scalar) or contains (list)
 * value, else null. */
ZEL_API Zel_Env_Pair *Zel_Env_Pair_List_Value_Find(struct Zel_Ll *list, const char *name, const char *value);
/* Replaces every pair of exactly that name by one new scalar pair, kept in
 * descending name order: 1, or -1 when memory fails. */
ZEL_API int Zel_Env_Pair_List_Add_Unique(struct Zel_Ll *list, const char *name, const char *value);
/* Adds value to the pair found by prefixed find, or inserts a new pair: 1 or -1. */
ZEL_API int Zel_Env_Pair_List_Add_Extend(struct Zel_Ll *list, const char *name, const char *value);
/* Removes and releases the first matching pair: 1, or -1 when none matched. */
ZEL_API int Zel_Env_Pair_List_Remove(struct Zel_Ll *list, const char *name);
/* The same on ZelI_Env_Pair_List, keeping the hash index in step. */
ZEL_API int Zel_Env_Pair_Remove(const char *name);
/* Releases a pair, its strings and its value (null allowed). */
ZEL_API void Zel_Env_Pair_Dealloc(Zel_Env_Pair *pair);
/* Releases only the value of a pair (the pair then holds no value). */
ZEL_API void Zel_Env_Pair_Value_Destroy(Zel_Env_Pair *pair);
/* Puts a forced scalar pair at the head of ZelI_Env_Pair_List and into the
 * index: 1 when the index took it, -1 when there is no index (the pair is in
 * the list either way) or memory failed. */
ZEL_API int Zel_Env_Pair_Scalar_Add(const char *name, const char *value);
/* Source field of the first pair named exactly so, or 255. */
ZEL_API int Zel_Env_Pair_Name_Source(const char *name);
/* Appends to list every environment-file pair without a request (the pairs
 * stay the library's). */
ZEL_API void Zel_Env_Pair_Misc_Get(struct Zel_Ll *list);

/* ---- sources ---------------------------------------------------------------- */

/* Gathers registry, administration directory, environment database, shell
 * variables and command line into ZelI_Env_Pair_List and resolves the core
 * requests.  admin_name: the administration directory's name ("nx_admin"). */
ZEL_API void Zel_Env_Std_Sources(int argc, char **argv, const char *admin_name, int flags);
/* Reads a supplementary environment file ahead of every pair present. */
ZEL_API void Zel_Env_File_Source(const char *path);
/* Parses an environment file into list (head insertion): 1, or -1 when the
 * file is missing, not a regular file or cannot be opened. */
ZEL_API int Zel_Env_Pair_List_File_Read(const char *path, struct Zel_Ll *list);
/* Registers the builder of a new environment database; returns it. */
ZEL_API Zel_Env_Db_Build_Proc Zel_Env_Db_Build_Callback_Register(Zel_Env_Db_Build_Proc proc);
/* The environment database path (library buffer). */
ZEL_API char *Zel_Env_File_Name_Get(void);
/* Start-up step: registers the console prompt. */
ZEL_API void zel_env_init(void);
/* Root of the read-only registry stand-in (one file per key); the default
 * is fixed at build time.  The setter copies (null restores the default). */
ZEL_API void Zel_Env_Registry_Root_Set(const char *root);
ZEL_API const char *Zel_Env_Registry_Root_Get(void);

/* ---- prompting ---------------------------------------------------------------- */

/* Stores the prompt procedure; returns it. */
ZEL_API Zel_Env_Prompt_Proc Zel_Env_Prompt_Callback_Register(Zel_Env_Prompt_Proc proc);
/* The console prompt (same arguments as a prompt procedure); 1. */
ZEL_API int Zel_Env_Dynamic_Console_Prompt(const char *name, const char *type_name, const char *label,
                                           const char *default_text, const char *description, const char *error_text,
                                           char *answer);

/* ---- help, listings and files ----------------------------------------------------- */

/* Handles -show_hidden and -help (help is printed and the program ends);
 * returns only when -help is absent. */
ZEL_API void Zel_Env_Help_Check(int argc, char **argv, Zel_Env_Request *array, int32_t count);
/* Writes the environment-file pairs of list to path: 1, or -1 when the file
 * cannot be opened.  A pair that the file format cannot carry (a '#' in its
 * name or value, a name that is empty) is left out with a warning. */
ZEL_API int Zel_Env_Pair_List_File_Write(const char *path, struct Zel_Ll *list);
/* Appends one line to the env attrs file when one is set. */
ZEL_API void Zel_Env_Attrs_File_Add(const char *text);
/* Env attrs layout on an open file: a scalar pair; a list pair's name line;
 * one value line of a list (more: nonzero for all but the last). */
ZEL_API void Zel_Env_Pair_File_Print(int fd, const char *name, const char *value);
ZEL_API void Zel_Env_Pair_Name_File_Print(int fd, const char *name);
ZEL_API void Zel_Env_Pair_Value_File_Print(int fd, const char *value, int more);

/* ---- the library's request arrays (include procedures) ---------------------------- */
ZEL_API void Zel_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Lock_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Backup_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Random_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Compile_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Bind_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Build_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Arch_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Compile_Only_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Bind_Only_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Error_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);
ZEL_API void Zel_Test_Env_Req_Array_Proc(Zel_Env_Request **array, int32_t *count);

ZEL_API extern Zel_Env_Request ZelI_Env_Req_Array[8];
ZEL_API extern Zel_Env_Request ZelI_Lock_Env_Req_Array[3];
ZEL_API extern Zel_Env_Request ZelI_Backup_Env_Req_Array[1];
ZEL_API extern Zel_Env_Request ZelI_Random_Env_Req_Array[2];
ZEL_API extern Zel_Env_Request ZelI_Compile_Only_Env_Req_Array[6];
ZEL_API extern Zel_Env_Request ZelI_Bind_Only_Env_Req_Array[6];
ZEL_API extern Zel_Env_Request ZelI_Compile_Env_Req_Array[2];
ZEL_API extern Zel_Env_Request ZelI_Bind_Env_Req_Array[2];
ZEL_API extern Zel_Env_Request ZelI_Build_Env_Req_Array[3];
ZEL_API extern Zel_Env_Request ZelI_Arch_Env_Req_Array[1];
ZEL_API extern Zel_Env_Request ZelI_Error_Env_Req_Array[2];
ZEL_API extern Zel_Env_Request ZelI_Test_Env_Req_Array[4];

ZEL_END_DECLS

#endif /* ZEL_ENV_H */
