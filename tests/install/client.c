/* A client built against the installed headers and library, as strict
 * ISO C11: version, start-up, function-stack entries and a jump marker.
 * Exits non-zero on the first failed check. */
#include <stdio.h>
#include <string.h>

#include "zel.h"

#if !ZEL_CHECK_VERSION(0, 1, 0) || ZEL_CHECK_VERSION(ZEL_VERSION_MAJOR + 1, 0, 0)
#error "ZEL_CHECK_VERSION disagrees with the version numbers"
#endif

static Zel_Jump_Marker marker;

static void inner(void) {
    ZEL_FSTACK_ENTER("inner (void)");
    Zel_Jump(&marker, 5); /* the jump resets the depth: no ZEL_FSTACK_LEAVE */
}

static int fail(const char *what) {
    fprintf(stderr, "install client: %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    volatile int depth_before;
    Zel_Open(argc, argv);
    Zel_Client_Program("installed client");
    if (strcmp(Zel_Client_Program_Get(), "installed client") != 0) return fail("program name");
    if (strcmp(Zel_Version_String(), ZEL_VERSION_STRING) != 0) return fail("library and header versions differ");
    if (Zel_Version_Hex() != ZEL_VERSION_HEX) return fail("hex version");
    {
        ZEL_FSTACK_ENTER("main (int argc, char **argv)");
        if (strcmp(Zel_Fstack_Fun_Name(0), "main (int argc, char **argv)") != 0) return fail("stack entry");
        depth_before = Zel_Fstack_Size();
        Zel_Jump_Marker_Create(&marker);
        if (ZEL_JUMP_MARKER_SET(&marker) == 0) {
            inner();
            return fail("no jump");
        }
        if (Zel_Fstack_Size() != depth_before) return fail("depth after the jump");
        ZEL_FSTACK_LEAVE();
    }
    if (Zel_Fstack_Size() != 0) return fail("depth after leaving");
    printf("C client: Zel %s, %s\n", Zel_Version_String(), Zel_Client_Program_Get());
    return 0;
}
