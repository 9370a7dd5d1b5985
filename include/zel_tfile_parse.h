/* zel_tfile_parse.h - typed files whose contents are name and value lines.
 *
 * After the header such a file holds a few "name: value" lines describing
 * the file as a whole, then any number of blocks, each opened by a line
 * whose name begins with "start_" and closed by one whose name begins with
 * "end_", with name and value lines of their own.  Lines beginning with
 * "#" and lines of white space only are dropped before parsing.  A line is
 * split at its first ':'; a line without one is a name with an empty value.
 * Names are unique and not empty within the header and within each block.
 *
 * Zel_Tfile_Parse_File_Load reads such a file into a parse structure and
 * reports the first syntax error with the file name and the index of the
 * offending line among the kept lines.
 */
#ifndef ZEL_TFILE_PARSE_H
#define ZEL_TFILE_PARSE_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

#define ZELC_TFILE_PARSE_FILE_NAME_SIZE 256
/* Names (and the block type) hold at most 511 characters; an entry name
 * that does not fit is a bad entry (status 5). */
#define ZELC_TFILE_PARSE_NAME_SIZE 512
/* The value buffers passed to the lookups without a size must hold this
 * many bytes; longer values are cut there.  The _Lim forms take the size. */
#define ZELC_TFILE_PARSE_VALUE_SIZE 1024

/* Load statuses. */
#define ZELC_TFILE_PARSE_OK 0
#define ZELC_TFILE_PARSE_NO_ENTRY 1
#define ZELC_TFILE_PARSE_OPEN_FAILED 2
#define ZELC_TFILE_PARSE_START_IN_BLOCK 3
#define ZELC_TFILE_PARSE_END_OUTSIDE_BLOCK 4
#define ZELC_TFILE_PARSE_BAD_ENTRY 5
#define ZELC_TFILE_PARSE_NO_MEMORY 6
#define ZELC_TFILE_PARSE_ENTRY_AFTER_BLOCKS 8

/* One name and value line (general memory).  The value is a dynamic
 * string (Zel_Str_Dyn_Replace), never null for a loaded entry. */
typedef struct Zel_Tfile_Parse_Entry {
    char name[ZELC_TFILE_PARSE_NAME_SIZE];
    char *value;
} Zel_Tfile_Parse_Entry;

/* The loaded file (general memory).  header: list of entries in file
 * order; blocks: list of blocks in file order, each a Zel_Ll * of entries
 * allocated separately. */
typedef struct Zel_Tfile_Parse {
    char file_name[ZELC_TFILE_PARSE_FILE_NAME_SIZE];
    char block_type[ZELC_TFILE_PARSE_NAME_SIZE]; /* the last "start_" name; "" without blocks */
    Zel_Ll header;
    Zel_Ll blocks;
    void *storage; /* the library's: the blocks of memory the loaded entries live in */
} Zel_Tfile_Parse;

/* Loads the typed file of that name and type.  *status (may not be null):
 * 0 loaded, 1 no entry in the model directory, 2 not opened, 3 a start line
 * inside a block, 4 an end line outside a block, 5 an empty, duplicate or
 * over-long name, 6 no memory, 8 a header entry after the first block.
 * Returns the structure (the caller releases it with
 * Zel_Tfile_Parse_Destroy), null for statuses 1 and 2 and when nothing
 * could be allocated; for 3 to 8 the structure as far as it was built.
 * Syntax errors are reported once, with the file name and line index. */
ZEL_API Zel_Tfile_Parse *Zel_Tfile_Parse_File_Load(const char *name, int type, int32_t *status);
/* Releases the structure with its header entries and every block; null
 * does nothing. */
ZEL_API void Zel_Tfile_Parse_Destroy(Zel_Tfile_Parse *parse);

/* 1 and the header value named name copied into value (which holds
 * ZELC_TFILE_PARSE_VALUE_SIZE bytes; longer values are cut); -1 and "" when
 * there is no such entry. */
ZEL_API int Zel_Tfile_Parse_Header_Value_Get(Zel_Tfile_Parse *parse, const char *name, char *value);
/* The same into a buffer of size bytes. */
ZEL_API int Zel_Tfile_Parse_Header_Value_Get_Lim(Zel_Tfile_Parse *parse, const char *name, char *value, int size);
/* The number of (closed) blocks. */
ZEL_API int Zel_Tfile_Parse_Block_Count(Zel_Tfile_Parse *parse);
/* The number of entries of block index (from 0); 0 for an index outside
 * the blocks. */
ZEL_API int Zel_Tfile_Parse_Block_Entry_Count(Zel_Tfile_Parse *parse, int index);
/* As the header lookup, within block index; -1 and "" for an index
 * outside the blocks. */
ZEL_API int Zel_Tfile_Parse_Block_Value_Get(Zel_Tfile_Parse *parse, int index, const char *name, char *value);
ZEL_API int Zel_Tfile_Parse_Block_Value_Get_Lim(Zel_Tfile_Parse *parse, int index, const char *name, char *value,
                                                int size);
/* 1 and the name (name holds ZELC_TFILE_PARSE_NAME_SIZE bytes) and value
 * (ZELC_TFILE_PARSE_VALUE_SIZE bytes) of entry n of block index; -1 and
 * both "" when either index is outside. */
ZEL_API int Zel_Tfile_Parse_Block_Value_Get_N(Zel_Tfile_Parse *parse, int index, int n, char *name, char *value);
/* The first word of the value named name in block index (a "..." word
 * without its quotes) into value (ZELC_TFILE_PARSE_VALUE_SIZE bytes); the
 * lookup's result. */
ZEL_API int Zel_Tfile_Parse_Block_Value_Get_Word(Zel_Tfile_Parse *parse, int index, const char *name, char *value);

/* Print to the console: the structure, one block (a list of entries), one
 * entry ("NIL" for a null value). */
ZEL_API void Zel_Tfile_Parse_Print(Zel_Tfile_Parse *parse);
ZEL_API void Zel_Tfile_Parse_Block_Print(Zel_Ll *block);
ZEL_API void Zel_Tfile_Parse_Entry_Print(Zel_Tfile_Parse_Entry *entry);

ZEL_END_DECLS

#endif /* ZEL_TFILE_PARSE_H */
