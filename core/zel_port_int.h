/* zel_port_int.h - start-up internals shared inside the library. */
#ifndef ZEL_PORT_INT_H
#define ZEL_PORT_INT_H

/* Bounded copy: copies at most size - 1 characters of src (null reads as
 * "") into dst and terminates it; returns the number copied. */
int zel_copy_bounded(char *dst, const char *src, int size);

/* The allocation scheme fixed by the start-up pre-scan of "-mem_optimize":
 * 1 optimised (categories and pools), 0 general memory only.  It never
 * changes after start-up, whatever later attribute sources say. */
int zel_core_mem_optimize_scheme(void);

/* Parses a boolean attribute word ("TRUE", "on", "disabled", ...): 1 or 0,
 * or -1 for any other text.  Silent. */
int zel_core_boolean_word(const char *text);

#endif
