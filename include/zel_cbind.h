/* zel_cbind.h - compiling and binding generated code through the build
 * drivers named by the attributes comp_prog, comp_prog_cpp,
 * bind_static_prog and bind_shobj_prog.
 *
 * Each step is one command line in the drivers' keyword syntax ("OP" op,
 * "IF" input, "OF" output, "XF" symbols file, "IN" includes, "FL" flags
 * "::", "LD" library directory, "LB" libraries "::"), run without a shell
 * with standard output and error captured in an error file of the scratch
 * directory ("cc_err", "bind_err"). */
#ifndef ZEL_CBIND_H
#define ZEL_CBIND_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

/* Compiles source (C++ when its name ends in 'p') into output; shared 1
 * makes code for a shared object.  1, or -1 with *status: -2 the driver did
 * not start, -3 no error file, else the line of the first error (-1 when
 * none is found). */
ZEL_API int Zel_Compile(const char *source, const char *output, const char *includes, int shared, int *status,
                        const char *dir);
/* Binds input with the further objects and libraries (textlists, may be
 * null) into output; 1, or -1 (bind_err is kept). */
ZEL_API int Zel_Bind(const char *input, const char *output, Zel_Ll *objects, Zel_Ll *libraries, const char *dir);
/* Runs the static binder; its exit status, or -1. */
ZEL_API int zel_call_binder(const char *input, const char *output, const char *objects, const char *libraries,
                            const char *dir);
/* Builds a shared object from the objects exporting the symbols (textlists)
 * with the extra libraries; 1, or -1 with *status (-3 no error file, -1 the
 * binder failed or there was nothing to build). */
ZEL_API int zel_oe_dl_shobj_build(const char *output, Zel_Ll *objects, Zel_Ll *symbols, Zel_Ll *libraries,
                                  const char *dir, int *status);
/* The first line number "name(17)" found in a compiler's output, or -1. */
ZEL_API int zel_parse_compile_errors(const char *path);

ZEL_END_DECLS

#endif /* ZEL_CBIND_H */
