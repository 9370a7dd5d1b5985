/* zel_tfile_shobj.h - loading compiled models registered as typed files. */
#ifndef ZEL_TFILE_SHOBJ_H
#define ZEL_TFILE_SHOBJ_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Loads the shared object of that type and name from the model directory
 * (counted per path, zel_dl.h): 1 and the handle, or -1 (reported: no such
 * name, or the load failed).  Release it with Zel_Dl_Shobj_Unload. */
ZEL_API int Zel_Tfile_Shobj_Load(int type, const char *name, void **handle);

ZEL_END_DECLS

#endif /* ZEL_TFILE_SHOBJ_H */
