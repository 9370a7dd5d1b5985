/* ex_cbind - compile and bind: a generated C source compiled and bound into
 * a shared object through the build drivers, then loaded and called.
 *
 * The library runs its build drivers (attributes comp_prog and
 * bind_so_prog) with keyword command lines: "OP comp_so IF source OF object
 * IN includes FL flags ::" and "OP bind_so IF object-list-file XF
 * symbols-file OF output FL flags :: LB libraries ::".  A product ships
 * its own drivers; this example is its own driver, passing the work on to
 * the system C compiler "cc".
 *
 *     ex_cbind [directory]     (default: the temporary directory) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

/* The value after keyword key in the driver's words, or null. */
static const char *word_after(int argc, char **argv, const char *key) {
    int i;
    for (i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], key) == 0) return argv[i + 1];
    return NULL;
}

/* Driver mode: "OP comp_so ..." or "OP bind_so ...". */
static int driver(int argc, char **argv) {
    const char *op = word_after(argc, argv, "OP"), *in = word_after(argc, argv, "IF");
    const char *out = word_after(argc, argv, "OF");
    if (op == NULL || in == NULL || out == NULL) return 2;
    if (strcmp(op, "comp_so") == 0 || strcmp(op, "comp") == 0) {
        const char *args[] = {"-c", "-fPIC", "-o", out, in};
        return Zel_Process_Launch_Wait("cc", 5, args, 0);
    }
    if (strcmp(op, "bind_so") == 0) {
        /* IF names a file of objects, one a line; objects of the product
         * tree that this machine does not have are left out. */
        const char *args[64];
        char lines[32][ZELC_FILE_PATH_SIZE];
        int n = 0, k = 0, fd = Zel_File_Open(in, ZELC_FILE_READ);
        args[n++] = "-shared";
        args[n++] = "-o";
        args[n++] = out;
        while (fd >= 0 && k < 32 && Zel_File_Read_Line_Lim(fd, lines[k], (int)sizeof lines[k]) == 1) {
            if (lines[k][0] != '\0' && Zel_File_Is_Dir(lines[k]) == 0) args[n++] = lines[k];
            ++k;
        }
        if (fd >= 0) Zel_File_Close(fd);
        return Zel_Process_Launch_Wait("cc", n, args, 0);
    }
    return 2;
}

int main(int argc, char **argv) {
    char dir[ZELC_FILE_PATH_SIZE], src[ZELC_FILE_PATH_SIZE], obj[ZELC_FILE_PATH_SIZE], so[ZELC_FILE_PATH_SIZE];
    const char *tmp = getenv("TMPDIR");
    int status = 0, fd;
    void *handle = NULL, *address = NULL;
    int (*square)(int);
    Zel_Ll *objects, *symbols;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_cbind");
    if (argc > 2 && strcmp(argv[1], "OP") == 0) return driver(argc, argv);
    if (strlen(argv[0]) >= sizeof ZelE_Comp_Prog || strchr(argv[0], ' ') != NULL) {
        fprintf(stderr, "ex_cbind: run me from a path without blanks and shorter than %d\n",
                (int)sizeof ZelE_Comp_Prog);
        return 1;
    }
    snprintf(dir, sizeof dir, "%s", argc > 1 ? argv[1] : (tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp"));
    Zel_File_Path_Construct(dir, "ex_cbind_gen.c", src, 0);
    Zel_File_Path_Construct(dir, "ex_cbind_gen.o", obj, 0);
    Zel_File_Path_Construct(dir, "libex_cbind_gen.so", so, 0);

    /* The generated source. */
    fd = Zel_File_Open(src, ZELC_FILE_WRITE);
    if (fd < 0) return 1;
    Zel_File_Write_Line(fd, "int ex_square(int x) { return x * x; }");
    Zel_File_Close(fd);

    /* This program is both drivers; the product's trace step (which adds
     * trace calls to a copy of the source) is not on this machine. */
    ZelE_Comp_Trace_Info = 0;
    snprintf(ZelE_Comp_Prog, sizeof ZelE_Comp_Prog, "%s", argv[0]);
    snprintf(ZelE_Bind_Shobj_Prog, sizeof ZelE_Bind_Shobj_Prog, "%s", argv[0]);

    if (Zel_Compile(src, obj, "", 1, &status, dir) != 1) {
        fprintf(stderr, "ex_cbind: compiling failed (status %d; see %s/cc_err)\n", status, dir);
        return 1;
    }
    printf("compiled %s\n", "ex_cbind_gen.c");
    objects = Zel_Ll_Create();
    symbols = Zel_Ll_Create();
    Zel_Ll_Append_Tail(objects, obj);
    Zel_Ll_Append_Tail(symbols, "ex_square");
    if (Zel_Dl_Shobj_Build(so, objects, symbols, NULL, dir, &status) != 1) {
        fprintf(stderr, "ex_cbind: binding failed (status %d; see %s/bind_err)\n", status, dir);
        return 1;
    }
    Zel_Ll_Destroy(objects, 0);
    Zel_Ll_Destroy(symbols, 0);
    printf("bound %s\n", "libex_cbind_gen.so");

    if (Zel_Dl_Shobj_Load(so, &handle) != 1 || Zel_Dl_Sym_Get(handle, "ex_square", &address) != 1) return 1;
    memcpy(&square, &address, sizeof square);
    printf("ex_square(7) = %d\n", square(7));
    Zel_Dl_Shobj_Unload(handle);
    Zel_File_Remove(src);
    Zel_File_Remove(obj);
    Zel_File_Remove(so);
    Zel_End_Program();
}
