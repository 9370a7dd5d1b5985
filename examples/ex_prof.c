/* ex_prof - function profiling and the performance monitor: two functions
 * instrumented by hand, the profile printed at program end, and a timed
 * stretch of code.
 *
 *     ex_prof                          the profile of every function
 *     ex_prof -prof_track_func work    also the callees and call stacks of work */
#include <stdio.h>

#include "zel.h"

static Zel_Prof_Fun_Desc *work_desc, *step_desc;

/* Entry and exit of a profiled function, in the order the profiler needs:
 * stack entry, call count, begin, active; and the reverse on exit. */
#define PROFILED_ENTER(name, desc) \
    double prof_t0_;               \
    ZEL_FSTACK_ENTER(name);        \
    (desc)->calls += 1;            \
    Zel_Prof_Fun_Begin(desc);      \
    (desc)->active += 1;           \
    Zel_Timer_Start(&prof_t0_)
#define PROFILED_LEAVE(desc)                                     \
    do {                                                         \
        const double elapsed_ = Zel_Timer_Value(prof_t0_) / 1e6; \
        (desc)->active -= 1;                                     \
        Zel_Prof_Fun_Call_Track(desc, elapsed_);                 \
        ZEL_FSTACK_LEAVE();                                      \
    } while (0)

static double step(int i) {
    double x = 0;
    int k;
    PROFILED_ENTER("step (int i)", step_desc);
    for (k = 0; k < 20000; ++k) x += (double)(i ^ k) * 1e-9;
    PROFILED_LEAVE(step_desc);
    return x;
}

static double work(int n) {
    double sum = 0;
    int i;
    PROFILED_ENTER("work (int n)", work_desc);
    for (i = 0; i < n; ++i) sum += step(i);
    PROFILED_LEAVE(work_desc);
    return sum;
}

int main(int argc, char **argv) {
    double sum = 0;
    int i;
    Zel_Open(argc, argv);
    Zel_Client_Program("ex_prof");
    /* The library's diagnostic attributes (prof_track_func among them),
     * from the command line only. */
    Zel_Env_Std_Sources(argc, argv, "nx_admin", ZELD_ENV_USE_CMD_LINE | ZELD_ENV_NON_INTERACTIVE);
    Zel_Env_Static_Requests(ZelI_Env_Req_Array, 8);
    work_desc = Zel_Prof_Fun_Register("work (int n)");
    step_desc = Zel_Prof_Fun_Register("step (int i)");

    Zel_Perfmon_Start("five calls of work");
    for (i = 0; i < 5; ++i) sum += work(10);
    Zel_Perfmon_End();
    printf("work called %.0f times, step %.0f times (sum %.3f)\n", work_desc->calls, step_desc->calls, sum);
    Zel_End_Program(); /* prints the profile */
}
