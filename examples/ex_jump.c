/* ex_jump - exceptions and jump markers: a handler for an exception code,
 * a jump out of nested functions back to a marker (the function stack
 * unwinds with it), and a jump out of a signal handler. */
#include <signal.h>
#include <stdio.h>

#include "zel.h"

static Zel_Jump_Marker marker;

static void parse_value(int depth) {
    ZEL_FSTACK_ENTER("parse_value (int depth)");
    if (depth > 0) {
        parse_value(depth - 1);
    } else if (depth == 0) {
        printf("  at depth %d, in %s: giving up\n", Zel_Fstack_Size(), Zel_Fstack_Fun_Name(0));
        Zel_Jump(&marker, 42); /* no ZEL_FSTACK_LEAVE needed: the jump resets the depth */
    }
    ZEL_FSTACK_LEAVE();
}

static void on_exception(int code) { printf("exception handler: code %d\n", code); }

static void on_signal(int signal_number) {
    (void)signal_number;
    Zel_Jump(&marker, 7);
}

int main(int argc, char **argv) {
    Zel_Open(argc, argv);
    Zel_Client_Program("ex_jump");

    /* Exception codes 0-8 each have a handler; a client can put its own. */
    Zel_Exception_Handler_Register(5, on_exception);
    Zel_Exception_Raise(5);

    {
        ZEL_FSTACK_ENTER("main (int argc, char **argv)");
        Zel_Jump_Marker_Create(&marker);
        if (ZEL_JUMP_MARKER_SET(&marker) == 0) {
            parse_value(3);
        } else {
            printf("back at the marker: depth %d, in %s\n", Zel_Fstack_Size(), Zel_Fstack_Fun_Name(0));
        }

        /* A jump out of a signal handler restores the signal mask saved
         * with the marker, so the signal can arrive again. */
        signal(SIGTERM, on_signal);
        switch (ZEL_JUMP_MARKER_SET(&marker)) {
            case 0:
                raise(SIGTERM);
                printf("not reached\n");
                break;
            case 7: printf("jumped out of the signal handler\n"); break;
        }
        signal(SIGTERM, SIG_DFL);
        Zel_Jump_Marker_Destroy(&marker);
        ZEL_FSTACK_LEAVE();
    }
    Zel_End_Program();
}
