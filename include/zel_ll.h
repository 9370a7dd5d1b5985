/* zel_ll.h - doubly linked lists of untyped element pointers with a cursor.
 *
 * A list descriptor holds the cell count, the head and tail cells and a
 * cursor (the current cell and its 0-based position).  Most operations leave
 * the cursor on the cell they touched; the cursor may also stand "past the
 * tail" (current null, current_pos == count), and at -1 only after
 * Zel_Ll_Position_Tail on an empty list.
 *
 * Cells come from pooled object memory (zel_poolmem.h): flags value 2 picks
 * the short-term cell pool, value 4 the long-term one, otherwise the ordinary
 * pool.  A list owns its cells and never its elements.  Lists carry no lock:
 * a list shared between threads is guarded by its owner around every call.
 *
 * Ordering comparator cmp(a, b): 1 when a belongs before b, -1 when after,
 * 0 when equal in order.  Equality predicate eq(a, b): nonzero for
 * duplicates.
 */
#ifndef ZEL_LL_H
#define ZEL_LL_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

typedef struct Zel_Ll_Cell {
    struct Zel_Ll_Cell *next; /* following cell, null at the tail */
    struct Zel_Ll_Cell *prev; /* preceding cell, null at the head */
    void *element;            /* the caller's pointer */
} Zel_Ll_Cell;

typedef struct Zel_Ll {
    int32_t count;
    Zel_Ll_Cell *head;
    Zel_Ll_Cell *tail;
    Zel_Ll_Cell *current;
    int32_t current_pos;
    uint32_t flags;
} Zel_Ll;

/* Flag values. */
#define ZELD_LL_SORTED 1u
#define ZELD_LL_SHORT_TERM 2u
#define ZELD_LL_LONG_TERM 4u

typedef int (*Zel_Ll_Cmp_Proc)(void *a, void *b);
typedef int (*Zel_Ll_Eq_Proc)(void *a, void *b);
typedef void (*Zel_Ll_Dispose_Proc)(void *element);

/* ---- Lifecycle -------------------------------------------------------- */

/* Sets all six fields to zero. */
ZEL_API void Zel_Ll_Init(Zel_Ll *list);
/* Sets the first five fields to zero and the flags to 2 (short-term cells). */
ZEL_API void Zel_Ll_Short_Term_Init(Zel_Ll *list);
/* A new empty descriptor from the pool "linked list desc.", or null.  Release
 * it with Zel_Ll_Destroy. */
ZEL_API Zel_Ll *Zel_Ll_Create(void);
/* As Zel_Ll_Create from the short-term descriptor pool, flags 2. */
ZEL_API Zel_Ll *Zel_Ll_Short_Term_Create(void);
/* As Zel_Ll_Create from the long-term descriptor pool, flags 4. */
ZEL_API Zel_Ll *Zel_Ll_Long_Term_Create(void);
/* Returns every cell to its pool (passing each element to Zel_Unimem_Free
 * first when free_elements is nonzero), then the descriptor itself.  Only for
 * descriptors from the Create functions. */
ZEL_API void Zel_Ll_Destroy(Zel_Ll *list, int free_elements);
/* Unlinks each head cell, calls dispose with its element and returns the
 * cell; then resets the descriptor.  A null list does nothing. */
ZEL_API void Zel_Ll_Dealloc_Proc(Zel_Ll *list, Zel_Ll_Dispose_Proc dispose);
/* Zel_Ll_Dealloc_Proc with Zel_Unimem_Free as dispose. */
ZEL_API void Zel_Ll_Dealloc(Zel_Ll *list);
/* Returns all cells to their pools, elements untouched; the descriptor ends
 * reset. */
ZEL_API void Zel_Ll_Dealloc_Cells(Zel_Ll *list);

/* ---- Cursor and inspection ------------------------------------------- */

/* Cursor on the head; the head's element, null when empty (position 0). */
ZEL_API void *Zel_Ll_Position_Head(Zel_Ll *list);
/* Cursor on the tail; its element, null when empty (position -1). */
ZEL_API void *Zel_Ll_Position_Tail(Zel_Ll *list);
/* One step forward: the next element, or null (past the tail stays put). */
ZEL_API void *Zel_Ll_Forward(Zel_Ll *list);
/* One step back: the previous element, or null (position 0 stays put). */
ZEL_API void *Zel_Ll_Backward(Zel_Ll *list);
/* Cursor on cell n, walking from the nearest of head, tail and cursor; its
 * element, or null (cursor unchanged) when n is outside 0 .. count-1. */
ZEL_API void *Zel_Ll_Position_N(Zel_Ll *list, int n);
/* Position of the first cell holding exactly this pointer (cursor on it), or
 * -1 (cursor past the tail when the list is not empty). */
ZEL_API int Zel_Ll_Seek_Element(Zel_Ll *list, void *element);
/* The current element; null when empty or the cursor is on no cell. */
ZEL_API void *Zel_Ll_Current(Zel_Ll *list);
/* Address of the current cell's element field, or null. */
ZEL_API void **Zel_Ll_Current_Ptr(Zel_Ll *list);
/* The current cell (possibly null); null when empty. */
ZEL_API Zel_Ll_Cell *Zel_Ll_Cell_Current(Zel_Ll *list);
ZEL_API int Zel_Ll_Size(Zel_Ll *list);
/* 1 when empty, else 0. */
ZEL_API int Zel_Ll_Is_Empty(Zel_Ll *list);
ZEL_API int Zel_Ll_Current_Pos(Zel_Ll *list);
/* 1 when the cursor is on the head (an empty list answers 1). */
ZEL_API int Zel_Ll_At_Head(Zel_Ll *list);
/* 1 when the cursor is on the tail (an empty list answers 1, past the tail 0). */
ZEL_API int Zel_Ll_At_Tail(Zel_Ll *list);
/* flags & 1. */
ZEL_API int Zel_Ll_Sorted_Get(Zel_Ll *list);
/* Sets the sorted mark when value is exactly 1, clears it otherwise. */
ZEL_API void Zel_Ll_Sorted_Set(Zel_Ll *list, int value);

/* ---- Insertion (each takes one cell; on failure the list is unchanged) -- */

/* Returns to its pool every cell of the chain that starts at first and
 * follows next links (elements untouched); null does nothing.  For cells
 * moved out with Zel_Ll_Cell_Excise and chained by the caller. */
ZEL_API void Zel_Ll_Cells_Delete(Zel_Ll_Cell *first);
/* Zel_Ll_Insert with a caller-held cell; cursor on it at position n. */
ZEL_API void Zel_Ll_Cell_Insert(Zel_Ll *list, Zel_Ll_Cell *cell, int n);

/* New cell after the tail; cursor on it. */
ZEL_API void Zel_Ll_Append_Tail(Zel_Ll *list, void *element);
/* As Zel_Ll_Append_Tail; the new cell, or null when none could be obtained. */
ZEL_API Zel_Ll_Cell *Zel_Ll_Append_Tail_Cell(Zel_Ll *list, void *element);
/* New cell before the head; cursor on it. */
ZEL_API void Zel_Ll_Append_Head(Zel_Ll *list, void *element);
/* New cell at position n (n <= 0 prepends, n >= count appends); cursor on it. */
ZEL_API void Zel_Ll_Insert(Zel_Ll *list, void *element, int n);
/* Replaces the element of cell n (the old one is not freed); nothing when n is
 * outside 0 .. count-1. */
ZEL_API void Zel_Ll_Assign(Zel_Ll *list, int n, void *element);
/* As Zel_Ll_Assign, first appending pad until cell n exists (n < 0: nothing). */
ZEL_API void Zel_Ll_Assign_Pad(Zel_Ll *list, int n, void *element, void *pad);

/* ---- Caller-held cells (no allocation) -------------------------------- */

ZEL_API void Zel_Ll_Cell_Append_Tail(Zel_Ll *list, Zel_Ll_Cell *cell);
ZEL_API void Zel_Ll_Cell_Append_Head(Zel_Ll *list, Zel_Ll_Cell *cell);
/* Links cell directly after "after" (a cell of the list).  When "after" is
 * the tail the cursor keeps its cell (past the tail it stays past the new
 * tail); otherwise it goes to the head. */
ZEL_API void Zel_Ll_Cell_Insert_After(Zel_Ll *list, Zel_Ll_Cell *cell, Zel_Ll_Cell *after);
/* Unlinks the cell without freeing it; cursor on the head. */
ZEL_API void Zel_Ll_Cell_Excise(Zel_Ll *list, Zel_Ll_Cell *cell);
/* Unlinks the cell and returns it to its pool; cursor on the head. */
ZEL_API void Zel_Ll_Cell_Delete(Zel_Ll *list, Zel_Ll_Cell *cell);

/* ---- Deletion and rearrangement -------------------------------------- */

/* Removes the current cell and returns its element (null when empty or the
 * cursor is on no cell).  The cursor goes to the following element (past
 * the tail when the tail was removed). */
ZEL_API void *Zel_Ll_Delete_Current(Zel_Ll *list);
/* Removes cell n; its element, or null for a bad n. */
ZEL_API void *Zel_Ll_Delete_Position(Zel_Ll *list, int n);
/* Removes the first cell holding this pointer: 1, or -1 when absent. */
ZEL_API int Zel_Ll_Delete_Element(Zel_Ll *list, void *element);
/* Exchanges the elements of cells a and b: 1, or -1; cursor on b. */
ZEL_API int Zel_Ll_Swap(Zel_Ll *list, int a, int b);
/* Moves the current cell to the front: 1, or -1 (empty, no current cell). */
ZEL_API int Zel_Ll_Current_To_Head(Zel_Ll *list);
/* Keeps the first n cells and returns the rest to their pools (elements
 * untouched): 1, or -1 when n < 1 or n > count.  Cursor on the new tail. */
ZEL_API int Zel_Ll_Sever(Zel_Ll *list, int n);
/* Copies the descriptor; the destination then owns the source's cells. */
ZEL_API void Zel_Ll_Transfer(Zel_Ll *source, Zel_Ll *destination);

/* ---- Ordered operations ----------------------------------------------- */

/* 1 when some element equals key (first/last give the equal run), else -1
 * (they give the neighbours between which key belongs). */
ZEL_API int Zel_Ll_Ordered_Search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell **first_cell,
                                  Zel_Ll_Cell **last_cell, int *first_pos, int *last_pos);
/* The first element equal to key, or null; cursor on the search's first cell. */
ZEL_API void *Zel_Ll_Element_Search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key);
/* Inserts after all elements equal to it; the new cell's position. */
ZEL_API int Zel_Ll_Ordered_Insert(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *element);
/* The same with a caller-held cell, ordered by the cell's element. */
ZEL_API int Zel_Ll_Cell_Ordered_Insert(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *cell);
/* Inserts in order, or replaces the last equal element and passes the old one
 * to dispose; the position.  Cursor on that cell. */
ZEL_API int Zel_Ll_Ord_Overlay(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *element, Zel_Ll_Dispose_Proc dispose);
/* 0 when eq(listed, element) holds for some cell, else 1; cursor unchanged. */
ZEL_API int Zel_Ll_Element_Unique(Zel_Ll *list, Zel_Ll_Eq_Proc eq, void *element);
/* -1 when eq(element, listed) holds for some cell (cursor on it), else
 * appends and returns 1. */
ZEL_API int Zel_Ll_Append_Tail_Unique(Zel_Ll *list, void *element, Zel_Ll_Eq_Proc eq);
/* Removes every element that duplicates an earlier one, passing each to
 * dispose when it is not null. */
ZEL_API void Zel_Ll_Strip_Dupes(Zel_Ll *list, Zel_Ll_Eq_Proc eq, Zel_Ll_Dispose_Proc dispose);
/* For an ordered list: moves each element equal to its predecessor to the
 * tail of dupes. */
ZEL_API void Zel_Ll_Ord_Strip_Dupes(Zel_Ll *list, Zel_Ll_Eq_Proc eq, Zel_Ll *dupes);

ZEL_END_DECLS

/* ==== Sorting, merging, blocks, cloning and binary I/O ==================
 * (containers/zel_ll_sort.cpp)  Sorting moves cells, never copies elements
 * (except between the two cells of a two-cell run) and allocates nothing.
 * The sort is not stable.  A sort that moves no cell (a list already in
 * order, or a two-cell run whose elements are exchanged) leaves the cursor
 * where it was; when cells moved the cursor is on the head, position 0. */
ZEL_BEGIN_DECLS

/* Sorts the whole list with cmp (1: a before b, -1: after, 0: equal). */
ZEL_API void Zel_Ll_Sort(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp);
/* Sorts the run of n cells first..last; *out_first / *out_last receive the
 * cells that begin and end the sorted run. */
ZEL_API void Zel_Ll_Sort_Segment(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *first, Zel_Ll_Cell *last, int n,
                                 Zel_Ll_Cell **out_first, Zel_Ll_Cell **out_last);
/* Unlinks the run first..last (first precedes last); the number of cells
 * removed.  The run keeps its inner links.  Cursor: head, 0. */
ZEL_API int Zel_Ll_Extract_Block(Zel_Ll *list, Zel_Ll_Cell *first, Zel_Ll_Cell *last);
/* Links the detached run first..last after `after` (null: at the head) and
 * adds n to the count.  Cursor: head, 0. */
ZEL_API void Zel_Ll_Insert_Block(Zel_Ll *list, Zel_Ll_Cell *first, Zel_Ll_Cell *last, Zel_Ll_Cell *after, int n);
/* Merges the sorted run block_first..block_last into the sorted run
 * target_first..target_last of the same list. */
ZEL_API void Zel_Ll_Insert_Ordered_Block(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *target_first,
                                         Zel_Ll_Cell *target_last, Zel_Ll_Cell *block_first, Zel_Ll_Cell *block_last);
/* Exchanges the places of two disjoint runs.  Cursor: head, 0. */
ZEL_API void Zel_Ll_Swap_Blocks(Zel_Ll *list, Zel_Ll_Cell *a_first, Zel_Ll_Cell *a_last, Zel_Ll_Cell *b_first,
                                Zel_Ll_Cell *b_last);

/* Appends the source's element pointers (shared, not copied). */
ZEL_API void Zel_Ll_Concat_Lists(Zel_Ll *destination, Zel_Ll *source);
/* Appends the source's first n element pointers; null past its end. */
ZEL_API void Zel_Ll_Sub_Lists_Concat(Zel_Ll *destination, Zel_Ll *source, int n);
/* Moves each source element without an equal in the destination to its
 * tail; the others go to dispose.  The source ends empty, unless a cell
 * could not be had (reported): the elements not yet moved then stay in it. */
ZEL_API void Zel_Ll_Merge_Lists(Zel_Ll *destination, Zel_Ll *source, Zel_Ll_Eq_Proc eq, Zel_Ll_Dispose_Proc dispose);
/* Inserts in order a copy (copy(element)) of every source element without
 * an equal in the ordered destination; progress(user_data) per source
 * element.  The source is unchanged. */
ZEL_API void Zel_Ll_Merge_Sorted_Lists(Zel_Ll *destination, Zel_Ll *source, Zel_Ll_Cmp_Proc cmp, void *(*copy)(void *),
                                       void (*progress)(void *), void *user_data);
/* Initialises the destination and appends the source's element pointers. */
ZEL_API void Zel_Ll_Clone_Addresses(Zel_Ll *source, Zel_Ll *destination);
/* Initialises the destination and appends a copy of every element
 * (Zel_Unimem_Copy_Create); copies the flags.  1, or -1 as soon as a copy
 * cannot be made (the copies made so far stay). */
ZEL_API int Zel_Ll_Clone_List(Zel_Ll *source, Zel_Ll *destination);
/* The same for the elements from position start on. */
ZEL_API int Zel_Ll_Partial_List_Clone(Zel_Ll *source, Zel_Ll *destination, int start);
/* Initialises destination with the source's element pointers from position
 * start to the end (the elements are shared, not copied). */
ZEL_API void Zel_Ll_Partial_Addresses_Clone(Zel_Ll *source, Zel_Ll *destination, int start);

/* Files of the file table, integers in host order.  1, or -1 at the first
 * failure; counts and sizes read are checked against the bytes left. */
/* The count, then each element pointer as a 32-bit int (-1 when a pointer
 * does not fit 32 bits). */
ZEL_API int Zel_Ll_Addresses_Write(int fd, Zel_Ll *list);
ZEL_API int Zel_Ll_Addresses_Read(int fd, Zel_Ll *list);
/* The count, the size, then the first size bytes of every element. */
ZEL_API int Zel_Ll_Binary_Write(int fd, Zel_Ll *list, int size);
/* Initialises the list, then as Zel_Ll_Binary_Read_Append. */
ZEL_API int Zel_Ll_Binary_Read(int fd, Zel_Ll *list, int ignored);
/* Appends each record in a new general-memory block owned by the list. */
ZEL_API int Zel_Ll_Binary_Read_Append(int fd, Zel_Ll *list);
/* Moves past a record list. */
ZEL_API int Zel_Ll_Binary_Skip(int fd);

/* Backtracking over a list of candidate lists (see the manual); 1 or -1. */
ZEL_API int Zel_Ll_Build_List(Zel_Ll *stages, Zel_Ll *path, int (*decide)(Zel_Ll *path, void *user_data),
                              void *user_data);
/* Diagnostic listings on standard output. */
ZEL_API void Zel_Ll_Print(Zel_Ll *list);
ZEL_API void Zel_Ll_Print_Proc(Zel_Ll *list, void (*print)(void *element));
ZEL_API void Zel_Ll_List_Print(Zel_Ll *lists, void (*print)(void *element));

ZEL_END_DECLS

#endif /* ZEL_LL_H */
