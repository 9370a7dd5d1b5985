// Internals of the textlist package shared with the string package.
#ifndef ZEL_TL_INT_H
#define ZEL_TL_INT_H

#include "zel_ll.h"

// A new 256-byte line holding at most 255 characters of text, or null.
char *zel_tl_line_new(const char *text);
// Appends a copy of text as a line: 1, or -1 (nothing appended).
int zel_tl_append_copy(Zel_Ll *textlist, const char *text);

#endif
