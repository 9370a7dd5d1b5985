/* zel_dl.h - loading shared objects and looking up their symbols.
 *
 * Loading is counted per path: loading a path again returns the handle
 * already loaded, and the object is released when every load has been
 * matched by an unload.  "%arch%" in a path is replaced by the
 * architecture suffix before paths are compared. */
#ifndef ZEL_DL_H
#define ZEL_DL_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

/* 1 and the handle, or -1 (reported). */
ZEL_API int Zel_Dl_Shobj_Load(const char *path, void **handle);
/* Drops one load of the handle, releasing the object with the last; a
 * handle not loaded through here is released at once.  1, or -1. */
ZEL_API int Zel_Dl_Shobj_Unload(void *handle);
/* 1 and the symbol's address, or -1 and null (never reported). */
ZEL_API int Zel_Dl_Sym_Get(void *handle, const char *name, void **address);
ZEL_API int Zel_Dl_Sym_Get_Quiet(void *handle, const char *name, void **address);
/* The first handle of the list (elements are handles) that has the symbol. */
ZEL_API int Zel_Dl_Sym_From_List_Get(Zel_Ll *handles, const char *name, void **address);

/* Builds a shared object through the shared-object binder (the step is
 * zel_oe_dl_shobj_build of zel_cbind.h); 1, or -1 with *status. */
ZEL_API int Zel_Dl_Shobj_Build(const char *output, Zel_Ll *objects, Zel_Ll *symbols, Zel_Ll *libraries, const char *dir,
                               int *status);

ZEL_END_DECLS

#endif /* ZEL_DL_H */
