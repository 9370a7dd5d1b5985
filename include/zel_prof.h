/* zel_prof.h - function profiling and the performance monitor.
 *
 * A client built with profiling registers one descriptor per profiled
 * function and reports each call's elapsed time; the library sums the
 * times per function.  For the function of interest, named by the attribute
 * "prof_track_func" (ZelE_Prof_Track), it also sums the time of the calls
 * made inside it (immediate callees and all descendants) and records the
 * distinct call stacks that reached it (zel_memstats.h).  The report is
 * printed on standard output at program end (Zel_End_Program,
 * Zel_Abort_Program).
 *
 * The client's code around a profiled function, which must keep this order:
 *
 *     static Zel_Prof_Fun_Desc *d;        // d = Zel_Prof_Fun_Register("f (int n)")
 *     entry:  register the function-stack entry (zel_fstack.h);
 *             d->calls += 1; Zel_Prof_Fun_Begin(d); d->active += 1;
 *             Zel_Timer_Start(&t0);
 *     exit:   elapsed = Zel_Timer_Value(t0) / 1e6;
 *             d->active -= 1; Zel_Prof_Fun_Call_Track(d, elapsed);
 *             remove the function-stack entry.
 *
 * While ZelI_Prof_Disable is 1 (during the report) the client should not
 * call these functions.  Nothing here is locked: profiling belongs to the
 * main thread.
 *
 * Times: Zel_Timer_Start and Zel_Timer_Value read the monotonic clock, so
 * elapsed times never go back when the wall clock is set; a start value is
 * only meaningful to Zel_Timer_Value.
 */
#ifndef ZEL_PROF_H
#define ZEL_PROF_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

#define ZELC_PERFMON_STRING_SIZE 256

/* A profiled function (from the heap, never released). */
typedef struct Zel_Prof_Fun_Desc {
    double calls;           /* calls so far, kept by the client's entry code */
    int32_t active;         /* current recursion depth, kept by the client */
    double total_time;      /* seconds */
    double descendant_time; /* seconds spent inside the function of interest, at any depth */
    int32_t descendant_calls;
    double immediate_time; /* seconds spent as an immediate callee of the function of interest */
    int32_t immediate_calls;
    const char *name; /* a copy of the registered name, owned by the descriptor */
    struct Zel_Prof_Fun_Desc *next;
    Zel_Ll *call_sources; /* Zel_Call_Src records; only for the function of interest */
} Zel_Prof_Fun_Desc;

/* The outermost running activation of the function of interest: the
 * function-stack depth at its entry (-1: none running) and the name of the
 * innermost stack entry then. */
typedef struct Zel_Prof_Fun_Reg {
    int32_t depth;
    const char *name;
} Zel_Prof_Fun_Reg;

ZEL_API extern Zel_Prof_Fun_Desc *ZelI_Prof_Fundesc_List_Head;
ZEL_API extern Zel_Prof_Fun_Desc *ZelI_Prof_Fundesc_List_Tail;
ZEL_API extern Zel_Prof_Fun_Reg ZelI_Prof_Fun_Reg_Struct;
/* 1 while the report runs. */
ZEL_API extern int ZelI_Prof_Disable;
/* The performance monitor's label and start (monotonic seconds). */
ZEL_API extern char ZelI_Perfmon_String[ZELC_PERFMON_STRING_SIZE];
ZEL_API extern double ZelI_Perfmon_Time;

/* A new descriptor for the function "name" (which may carry its argument
 * list in parentheses), appended to the descriptor list, or null when
 * memory is short.  It is the function of interest when "prof_track_func"
 * is set and name begins with it followed by '(', a blank or a tab. */
ZEL_API Zel_Prof_Fun_Desc *Zel_Prof_Fun_Register(const char *name);
/* Called at function entry, after the stack entry is registered and before
 * active is raised: notes the outermost activation of the function of
 * interest. */
ZEL_API void Zel_Prof_Fun_Begin(Zel_Prof_Fun_Desc *desc);
/* Called at function exit, after active is lowered and before the stack
 * entry is removed, with the call's elapsed seconds.  Returns 1 (0 for a
 * null descriptor). */
ZEL_API int Zel_Prof_Fun_Call_Track(Zel_Prof_Fun_Desc *desc, double elapsed);
/* Prints the profile on standard output: every function by total time, the
 * callees of the function of interest, and its call stacks.  Prints nothing
 * when no function was registered. */
ZEL_API void Zel_Prof_Fun_Report(void);

/* Stores the current monotonic time in *start. */
ZEL_API void Zel_Timer_Start(double *start);
/* Microseconds elapsed since a start stored by Zel_Timer_Start. */
ZEL_API double Zel_Timer_Value(double start);

/* Prints "Performance monitor beginning: <label>" and starts the monitor
 * (labels longer than 255 characters are cut). */
ZEL_API void Zel_Perfmon_Start(const char *label);
/* Prints "elapsed time from <label>: <microseconds>" since the start.
 * Returns 1. */
ZEL_API int Zel_Perfmon_End(void);

ZEL_END_DECLS

#endif /* ZEL_PROF_H */
