// Loading compiled models registered as typed files.
#include <stdio.h>

#include "core/zel_report.h"
#include "tfile/zel_tfile_ops_int.h"
#include "platform/zel_oe_std.h"
#include "zel_dl.h"
#include "zel_error.h"
#include "zel_tfile_dir.h"
#include "zel_tfile_shobj.h"

// Resolves a type and name to a path and loads the shared object found there, giving 1 on success
// and -1 otherwise. The caller's handle is nulled first and set only after the load succeeds, so a
// failure leaves no stale value in it.
int Zel_Tfile_Shobj_Load(int type, const char *name, void **handle) try {
    char path[ZELC_TFILE_PATH_SIZE];
    if (handle != nullptr) *handle = nullptr;
    if (name == nullptr || Zel_Tfile_Path(type, name, path) != 1) {
        zel_report(ZELD_ERROR_RECOVER, zel_tfile_package, "object code file (%s) not found",
                   name != nullptr ? name : "");
        return -1;
    }
    void *h = nullptr;
    if (Zel_Dl_Shobj_Load(path, &h) != 1) return -1;
    if (handle != nullptr) *handle = h;
    return 1;
}
ZEL_OE_STD_CATCH(-1)
