/* zel_fstack.h - per-thread function stacks.
 *
 * Every thread has a stack block, created on first use and freed when the
 * thread ends.  Client code registers its functions by writing entry
 * records into the block; the library only reads the blocks: to name the
 * current function in error reports and to print call stacks.
 *
 * A client function registers itself with the macro pair
 *
 *     int my_function(int n) {
 *         ZEL_FSTACK_ENTER("my_function (int n)");
 *         ...
 *         ZEL_FSTACK_LEAVE();
 *         return n;
 *     }
 *
 * ZEL_FSTACK_ENTER declares the function's descriptor and entry record in
 * the enclosing block (once per block) and pushes the entry; every way out
 * of the block must pass ZEL_FSTACK_LEAVE, which pops it.  A jump to a
 * jump marker (zel_jump.h) resets the depth to the marker's, so frames
 * jumped over need no ZEL_FSTACK_LEAVE.  By hand, the same is: store a
 * pointer to the entry in slot (depth % ZELC_FSTACK_SLOTS) of
 * zel_oe_fstack() and increment *zel_oe_fstack_size(); decrement it on exit.
 */
#ifndef ZEL_FSTACK_H
#define ZEL_FSTACK_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELC_FSTACK_SLOTS 1024
#define ZELC_FSTACK_DATA_SIZE 16384
#define ZELC_FSTACK_NO_NAME "Function Name Unavailable"

/* A function descriptor: its first field is the function's name, which may
 * carry an argument list in parentheses; a name starting with '*' marks a
 * function at which listings draw a separator. */
typedef struct Zel_Fstack_Fun_Desc {
    const char *name;
} Zel_Fstack_Fun_Desc;

/* An entry record, owned by the client. */
typedef struct Zel_Fstack_Entry {
    const Zel_Fstack_Fun_Desc *fun;
    int32_t call_count;
    int32_t block_line;
} Zel_Fstack_Entry;

/* The per-thread stack block. */
typedef struct Zel_Fstack_Block {
    int32_t thread_id;                            /* platform thread id */
    int32_t depth;                                /* entries registered, may exceed the slots */
    Zel_Fstack_Entry *entries[ZELC_FSTACK_SLOTS]; /* entry i is in slot i % ZELC_FSTACK_SLOTS */
    unsigned char data[ZELC_FSTACK_DATA_SIZE];    /* scratch space for entry records */
} Zel_Fstack_Block;

/* Client-side checking switch and message texts. */
ZEL_API extern int ZelI_Fstack_Check_Enabled;
ZEL_API extern const char ZelS_Fstack_Std_Err_String[];
ZEL_API extern const char ZelS_Fstack_Abnml_Err_String[];
ZEL_API extern const char ZelS_Fstack_Operator_New_Err_String[];

/* The current thread's entry slots, depth and data area (block created on
 * first use). */
ZEL_API Zel_Fstack_Entry **zel_oe_fstack(void);
ZEL_API int32_t *zel_oe_fstack_size(void);
ZEL_API unsigned char *zel_oe_fstack_data(void);
/* The current thread's block, created on first use; null only when memory
 * is exhausted. */
ZEL_API Zel_Fstack_Block *zel_oe_fstack_block(void);

/* Pushes an entry for the function named fname (a string literal, which
 * may carry the argument list in parentheses) onto the calling thread's
 * stack.  Declares zel_fstack_desc_, zel_fstack_entry_ and
 * zel_fstack_block_ in the enclosing block.  When no block can be had
 * (memory exhausted) nothing is pushed and ZEL_FSTACK_LEAVE pops nothing. */
#define ZEL_FSTACK_ENTER(fname)                                        \
    static const Zel_Fstack_Fun_Desc zel_fstack_desc_ = {fname};       \
    Zel_Fstack_Entry zel_fstack_entry_ = {&zel_fstack_desc_, 0, 0};    \
    Zel_Fstack_Block *const zel_fstack_block_ = zel_oe_fstack_block(); \
    if (zel_fstack_block_ != NULL)                                     \
    zel_fstack_block_->entries[(uint32_t)zel_fstack_block_->depth++ % ZELC_FSTACK_SLOTS] = &zel_fstack_entry_

/* Pops the entry that ZEL_FSTACK_ENTER pushed in the same block. */
#define ZEL_FSTACK_LEAVE()                                         \
    do {                                                           \
        if (zel_fstack_block_ != NULL) --zel_fstack_block_->depth; \
    } while (0)

/* The current thread's depth. */
ZEL_API int Zel_Fstack_Size(void);
/* k >= 0: the k-th function outward from the innermost; k = -1: the caller
 * of the first '*'-marked function (or of the innermost).  Returns
 * "Function Name Unavailable" when there is no such entry.  The string
 * belongs to the client's descriptor. */
ZEL_API const char *Zel_Fstack_Fun_Name(int k);
/* Prints the current stack to standard output, outermost first. */
ZEL_API void Zel_Fstack_Print(void);
/* Kept for statically linked clients; blocks are created on first use, so
 * this only records the mode.  Returns 1. */
ZEL_API int Zel_Fstack_Initialize(void);

/* ---- matching and stack dumps ------------------------------------------ */

/* Looks for the innermost function whose name starts with the first length
 * characters of pattern.  name (at least 256 bytes) first receives
 * Zel_Fstack_Fun_Name(k); on a match it receives the matching name.
 * short_name (at least 256 bytes) receives the name up to its first '('
 * without trailing blanks.  Returns 1 on a match, else -1. */
ZEL_API int Zel_Fstack_Last_Match(char *name, char *short_name, const char *pattern, int length, int k);

/* The stack-dump thread: while it runs, creating the file
 * "fstack_dump.<process id>" in the administration directory writes the
 * stacks of all threads into the error log and removes the file.  Start
 * returns 1 (also when it is already running) or -1; stop joins the thread
 * and returns 1, or -1 when a trigger file is left that cannot be removed. */
ZEL_API int zel_oe_fstack_dump_thread_start(void);
ZEL_API int zel_oe_fstack_dump_thread_stop(void);
/* Appends "<<< Stack Dump All Threads >>>" with the stack of every thread
 * to the error log (one write; safe from any thread). */
ZEL_API void zel_oe_fstack_dump_err_log(void);

/* ---- block management ---------------------------------------------------
 * Blocks are created on first use and freed when their thread ends, so a
 * client never needs these; they exist for explicit use. */

/* Makes sure the calling thread has a block: 1, or 0 when none can be had. */
ZEL_API int zel_oe_fstack_initialize_core(void);
/* Creates the calling thread's block now (else it comes on first use). */
ZEL_API void zel_oe_fstack_thread_start(void);
/* Frees the calling thread's block now (else it goes when the thread ends). */
ZEL_API void zel_oe_fstack_thread_end(void);
/* zeli_oe_fstack_static_dll: 1 after Zel_Fstack_Initialize, else 0. */
ZEL_API int zel_oe_fstack_static_dll_uses(void);
ZEL_API extern int zeli_oe_fstack_static_dll;

ZEL_END_DECLS

#endif /* ZEL_FSTACK_H */
