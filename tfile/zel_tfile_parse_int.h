// Internals of the parse-format loader shared with its tests and fuzz target.
#ifndef ZEL_TFILE_PARSE_INT_H
#define ZEL_TFILE_PARSE_INT_H

#include <stddef.h>
#include <stdint.h>

#include "zel_tfile_parse.h"

// The package string of parse reports.
inline constexpr char zel_tfile_parse_package[] = "Zel (Quintara) / Tfile_Parse (Typed File Parse)";

// Parses contents already read from a file (size bytes, NUL bytes allowed)
// as Zel_Tfile_Parse_File_Load does after opening: file_name names the file
// in reports.  Same results and statuses (never 1 or 2).
Zel_Tfile_Parse *zel_tfile_parse_text(const char *file_name, const char *data, size_t size, int32_t *status);

// Appends an entry to a block or header list: -1 for an empty name or one
// the list already holds (the list is walked), else 1.
int zel_tfile_block_entry_add(Zel_Ll *list, Zel_Tfile_Parse_Entry *entry);
// The first entry whose name (leading white space skipped) equals name, or
// null.
Zel_Tfile_Parse_Entry *zel_tfile_block_entry_get(Zel_Ll *list, const char *name);

#endif
