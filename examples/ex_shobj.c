/* ex_shobj - shared objects: loading one at run time, looking up a
 * function in it, calling it, and unloading it.
 *
 *     ex_shobj [path [symbol]]     (default: the C maths library and "cos") */
#include <stdio.h>
#include <string.h>

#include "zel.h"

typedef double (*unary_fn)(double);

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "libm.so.6";
    const char *symbol = argc > 2 ? argv[2] : "cos";
    void *handle = NULL, *address = NULL;
    unary_fn fn;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_shobj");
    if (Zel_Dl_Shobj_Load(path, &handle) != 1) return 1; /* the library reported why */
    printf("loaded %s\n", path);
    if (Zel_Dl_Sym_Get_Quiet(handle, symbol, &address) != 1) {
        fprintf(stderr, "ex_shobj: %s has no symbol %s\n", path, symbol);
        Zel_Dl_Shobj_Unload(handle);
        return 1;
    }
    /* A data pointer to a function pointer: copied bytewise, as ISO C allows. */
    memcpy(&fn, &address, sizeof fn);
    printf("%s(0) = %g, %s(1) = %.6f\n", symbol, fn(0.0), symbol, fn(1.0));
    printf("unload: %d\n", Zel_Dl_Shobj_Unload(handle));
    Zel_End_Program();
}
