/* zel_memstats.h - memory statistics and call-source tracking.
 *
 * The statistics table prints, for every memory category and pooled object
 * type plus general memory, the kilobytes it holds.
 *
 * Call-source tracking keeps, in a source list (a zel_ll.h list of
 * Zel_Call_Src records), one record per distinct function stack (see
 * zel_fstack.h) from which something was recorded, with the sum of the
 * counts recorded from it.  Every category and object type has a source list
 * (allocations) and a sink list (releases); general memory has
 * ZelI_Genmem_Src_List and ZelI_Genmem_Snk_List.  The allocators record into
 * them when "mem_track" is on (ZelE_Mem_Src_Track 1), narrowed to the memory
 * named by "mem_track_object" when that is set ("general" names general
 * memory).  The function profiler (zel_prof.h) uses the same records.
 *
 * A record names the stack without its two innermost entries: stack index 2
 * (the caller of the caller of the innermost function) out to the outermost
 * entry.  Two stacks are the same when their depths are equal and their
 * names, compared as pointers, are equal except for the two outermost ones.
 *
 * Records and their name arrays are general memory; they live as long as
 * the list that holds them.  Memory that the tracker and the reports take
 * for themselves is never tracked.
 */
#ifndef ZEL_MEMSTATS_H
#define ZEL_MEMSTATS_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

/* Width of the rule under a record's title in a source listing. */
#define ZELC_MEMSTATS_SRC_RULE 85

/* One distinct call stack of a source list.  The counts are sums over a
 * whole run and are kept in 64 bits. */
typedef struct Zel_Call_Src {
    const char **names;   /* names[0] is stack index 2, names[length-1] the outermost entry */
    int32_t length;       /* number of names (stack depth at the first recording minus 2, at least 0) */
    int64_t object_count; /* sum of the counts recorded (bytes, elements or objects) */
    int64_t call_count;   /* number of recordings */
    int64_t assoc_count;  /* incremented by Zel_Call_Src_Track_Assoc */
    double time;          /* sum of the times recorded (seconds, profiler) */
} Zel_Call_Src;

/* 1 while the tracker or a report runs: nothing is then tracked. */
ZEL_API extern int ZelI_Memstats_Src_Track_Disable;

/* ---- Statistics table -------------------------------------------------- */

/* Prints the statistics table to standard output: one row per category and
 * object type holding at least threshold kilobytes, a row "general" for
 * general memory, a row "other" for the kilobytes of the rows left out, in
 * name order, then the total.  detail 1 adds the allocation columns. */
ZEL_API void Zel_Memstats_Print_Table(int threshold, int detail);
/* Prints the table's title (rules of 108 '-' with detail 1, else 80). */
ZEL_API void Zel_Memstats_Print_Header(int detail);

/* ---- Call sources ------------------------------------------------------- */

/* Prints the source listing of the category, the object type or "general"
 * named name (sinks nonzero: its release sources) on standard output, one
 * line at a time; an unknown name prints nothing. */
ZEL_API void Zel_Memstats_Print_Sources(const char *name, int sinks);
/* Records count against the current stack in list, as the allocators do:
 * the record, or null when tracking is suspended (or memory is exhausted).
 * The record belongs to the list. */
ZEL_API Zel_Call_Src *Zel_Memstats_Alloc_Src_Track(Zel_Ll *list, int count);
/* Zel_Call_Srclist_Desc_Get with tracking suspended meanwhile. */
ZEL_API void Zel_Memstats_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist);

/* Adds count and time to the record of the current stack in list (made and
 * appended when there is none) and counts one call: the record, or null
 * when no record could be made.  The record belongs to the list. */
ZEL_API Zel_Call_Src *Zel_Call_Src_Track(Zel_Ll *list, int count, double time);
/* Initialises textlist (its old lines are not released), sorts list by
 * object count, largest first, and appends for each record an empty line,
 * "Stack i of N - Total object count (..), call count (..), assoc call count
 * (..), time (..)", a rule of 85 '-' and one line "\t<name>" per name, the
 * outermost first.  The caller owns the lines. */
ZEL_API void Zel_Call_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist);
/* Increments the record's associated count; a null record is ignored. */
ZEL_API void Zel_Call_Src_Track_Assoc(Zel_Call_Src *record);
/* The profiler's names for Zel_Call_Src_Track and Zel_Call_Srclist_Desc_Get. */
ZEL_API Zel_Call_Src *Zel_Profile_Call_Src_Track(Zel_Ll *list, int count, double time);
ZEL_API void Zel_Profile_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist);

/* Releases every record of list and its cells; the list ends empty. */
ZEL_API void Zel_Call_Srclist_Dealloc(Zel_Ll *list);

ZEL_END_DECLS

#endif /* ZEL_MEMSTATS_H */
