/* zel_tl.h - textlists: ordered lists of text lines.
 *
 * A textlist is a list descriptor (zel_ll.h) whose elements are line buffers
 * of 256 bytes in the category "textlist line"; a line holds at most 255
 * characters and every operation that stores text keeps the first 255 and
 * drops the rest.  The textlist owns its lines (released with
 * Zel_Unimem_Free); reads return pointers into the lines or copy them out.
 * Positions are 0-based.  Variadic operations take texts ended by
 * ZELD_TL_END.  No lock: a textlist shared between threads is guarded by
 * its owner.
 */
#ifndef ZEL_TL_H
#define ZEL_TL_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

/* End marker of the variadic texts: a pointer with all bits set. */
#define ZELD_TL_END ((const char *)(intptr_t)-1)
#define ZELC_TL_LINE_SIZE 256
#define ZELC_TL_LINE_MAX 255
/* Size of the scratch buffer handed to word-wrap transforms. */
#define ZELC_TL_SCRATCH_SIZE 512

/* Word-wrap options. */
#define ZELD_TL_WRAP_TRANSFORM 1 /* apply the transforms */
#define ZELD_TL_WRAP_PARAGRAPH 2 /* a blank ends every line; empty lines are paragraph breaks */
#define ZELD_TL_WRAP_TO_END 4    /* process to the end of the textlist */

/* Writes the transformed line into scratch (ZELC_TL_SCRATCH_SIZE bytes). */
typedef void (*Zel_Textlist_Transform)(const char *line, char *scratch);
/* Told of each split: the line's index, the line (already cut) and the
 * position where the rest began. */
typedef void (*Zel_Textlist_Split_Notify)(int index, const char *line, int split, void *user_data);
/* Told of each join: the line's index and its length before and after. */
typedef void (*Zel_Textlist_Join_Notify)(int index, int length_before, int length_after, void *user_data);

/* A new empty textlist, or null.  Release it with Zel_Textlist_Destroy. */
ZEL_API Zel_Ll *Zel_Textlist_Create(void);
/* Releases the lines and the descriptor (only for Zel_Textlist_Create's). */
ZEL_API void Zel_Textlist_Destroy(Zel_Ll *textlist);
/* Releases every line; the textlist stays usable and empty. */
ZEL_API void Zel_Textlist_Lines_Dealloc(Zel_Ll *textlist);
/* A new textlist with copies of the source's lines (empty for null), or
 * null.  The caller owns it. */
ZEL_API Zel_Ll *Zel_Textlist_Copy(Zel_Ll *source);
/* Resets destination (its lines are not released) and appends copies of the
 * source's lines. */
ZEL_API void Zel_Textlist_Transfer(Zel_Ll *source, Zel_Ll *destination);
/* Appends copies of the source's lines. */
ZEL_API void Zel_Textlist_Transfer_Append(Zel_Ll *source, Zel_Ll *destination);
/* Appends the source's lines that destination does not hold yet. */
ZEL_API void Zel_Textlist_Transfer_Append_Unique(Zel_Ll *source, Zel_Ll *destination);
ZEL_API void Zel_Textlist_Transfer_Append_Unique_Case_Insens(Zel_Ll *source, Zel_Ll *destination);

/* Variadic forms, texts ended by ZELD_TL_END: 1, or -1 as soon as a line
 * cannot be stored (earlier texts stay). */
/* Appends copies at the tail. */
ZEL_API int Zel_Textlist_Append(Zel_Ll *textlist, ...);
/* Puts copies at the head one after the other (the last text ends first). */
ZEL_API int Zel_Textlist_Append_Head(Zel_Ll *textlist, ...);
/* Inserts copies at position, position + 1, ... */
ZEL_API int Zel_Textlist_Insert(Zel_Ll *textlist, int position, ...);
/* Inserts each copy in order (after equal lines). */
ZEL_API int Zel_Textlist_Ordered_Insert(Zel_Ll *textlist, Zel_Ll_Cmp_Proc cmp, ...);

/* Appends the array's texts up to the first ".END" (a null entry appends an
 * empty line): 1, or -1 when a line cannot be stored. */
ZEL_API int Zel_Textlist_Block_Append(Zel_Ll *textlist, const char *const *texts);
/* -1 when an equal line exists, else appends a copy: 1 (-1 also when the
 * line cannot be stored). */
ZEL_API int Zel_Textlist_Append_Unique(Zel_Ll *textlist, const char *text);
ZEL_API int Zel_Textlist_Append_Unique_Case_Insens(Zel_Ll *textlist, const char *text);

ZEL_API int Zel_Textlist_Line_Count(Zel_Ll *textlist);
/* Copies line index to destination (256 bytes): 1; an index past the last
 * line is reported (recoverable) and a negative one is not; both write ""
 * and give -1. */
ZEL_API int Zel_Textlist_Line_Get(Zel_Ll *textlist, int index, char *destination);
/* Stores text in line index: 1; -1 for a bad index (past the last line:
 * reported). */
ZEL_API int Zel_Textlist_Line_Set(Zel_Ll *textlist, int index, const char *text);
/* Inserts a copy at position (<= 0 prepends, >= count appends); nothing
 * when no line can be obtained. */
ZEL_API void Zel_Textlist_Line_Insert(Zel_Ll *textlist, int position, const char *text);
/* Removes and releases a line: 1, or -1 for a position outside the list. */
ZEL_API int Zel_Textlist_Line_Delete(Zel_Ll *textlist, int position);
/* Stores text in a line: 1, or -1 for a position outside the list. */
ZEL_API int Zel_Textlist_Line_Replace(Zel_Ll *textlist, int position, const char *text);
/* 1 and the index of the first equal line, or -1 (index untouched). */
ZEL_API int Zel_Textlist_Line_Find(Zel_Ll *textlist, const char *text, int *index);
ZEL_API int Zel_Textlist_Line_Find_Case_Insens(Zel_Ll *textlist, const char *text, int *index);
/* Whole-word substitution in every line; the number of replacements. */
ZEL_API int Zel_Textlist_String_Sub(Zel_Ll *textlist, const char *word, const char *replacement);
/* 1 when both are the same textlist or hold equal lines, else 0. */
ZEL_API int Zel_Textlist_Equal(Zel_Ll *a, Zel_Ll *b);
/* Ordering comparator: null first, then fewer lines, then line by line. */
ZEL_API int Zel_Textlist_Order(Zel_Ll *a, Zel_Ll *b);
/* Prints the textlist between dividers through the message language. */
ZEL_API void Zel_Textlist_Print(Zel_Ll *textlist);
/* Reflows the lines from start_line to width characters (at most 255):
 * splits long lines at blanks and break characters and pulls text up from
 * following lines.  1 when any line was split or joined, else 0. */
ZEL_API int Zel_Textlist_Wordwrap_Inplace(Zel_Ll *textlist, int start_line, int width, int break_before,
                                          int break_after, Zel_Textlist_Transform transform,
                                          Zel_Textlist_Transform pre_transform, Zel_Textlist_Split_Notify split_notify,
                                          Zel_Textlist_Join_Notify join_notify, void *user_data, int options);

ZEL_END_DECLS

#endif /* ZEL_TL_H */
