/* A C11 client of the library: includes every public header through zel.h
 * and calls into libzel.so.  Exits non-zero on the first failed check. */
#include <stdio.h>
#include <string.h>

#include "zel.h"

/* CHECK adds to this count and carries on, so one run prints each condition that failed; main
   turns a non-zero count into exit status 1. */
static int failures = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static int handled = 0;
static char handled_text[256];
/* Joins the title and the first message with a bar, so that one comparison in main covers both;
   snprintf cuts a text longer than 255 characters. */
static void on_recoverable(const char *title, const char *m1, const char *m2, const char *m3) {
    (void)m2;
    (void)m3;
    ++handled;
    snprintf(handled_text, sizeof handled_text, "%s|%s", title, m1);
}

int main(int argc, char **argv) {
    char buf[512];
    Zel_Open(argc, argv);
    CHECK(ZelI_Package_Opened == 1);

    CHECK(Zel_Client_Program("c_api") == 5);
    CHECK(strcmp(Zel_Client_Program_Get(), "c_api") == 0);
    Zel_Client_Release("7.0");
    Zel_Dist_Level_Set("B");
    Zel_Release_Name_Get(buf);
    CHECK(strcmp(buf, "7.0_B") == 0);
    CHECK(Zel_Sys_Arch_Sub_String_Replace("lib%arch%.a", buf) == 1 && strcmp(buf, "libi0.a") == 0);

    Zel_Error_Reg_Recov_Handler(on_recoverable);
    Zel_Error_Print(ZELD_ERROR_WARN, "c_api", "a warning from C", NULL, NULL);
    CHECK(handled == 1);
    CHECK(strcmp(handled_text, "<<< Warning >>>|a warning from C") == 0);

    Zel_Mutex m = Zel_Mutex_Create();
    CHECK(m != NULL);
    CHECK(Zel_Mutex_Acquire(m) == m);
    /* The thread that holds the mutex takes it again without blocking, and the two acquisitions
       are matched by two releases before the mutex is destroyed. */
    CHECK(Zel_Mutex_Acquire(m) == m);
    Zel_Mutex_Release(m);
    Zel_Mutex_Release(m);
    CHECK(Zel_Mutex_Destroy(m) != 0);

    {
        static Zel_Fstack_Fun_Desc desc = {"c_main (void)"};
        Zel_Fstack_Entry entry = {&desc, 1, 42};
        int32_t *depth = zel_oe_fstack_size();
        /* Pushes a stack frame by hand: the entry goes into the slot at the current depth, wrapped
           to the slot count, and then the depth rises, so name 0 is this entry. The depth must
           drop again inside the block, because the slot points at a local variable. */
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entry;
        ++*depth;
        CHECK(strcmp(Zel_Fstack_Fun_Name(0), "c_main (void)") == 0);
        --*depth;
    }
    CHECK(strcmp(Zel_Fstack_Fun_Name(0), ZELC_FSTACK_NO_NAME) == 0);

    printf("c_api: %d failed checks\n", failures);
    return failures == 0 ? 0 : 1;
}
