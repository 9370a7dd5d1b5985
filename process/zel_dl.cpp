// Shared objects loaded with a count per path.

#include "zel_dl.h"

#include <string.h>

#include <string>

#include "process/zel_process_int.h"
#include "core/zel_report.h"
#include "platform/zel_oe_process.h"
#include "platform/zel_oe_std.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_port.h"

namespace {

// Loads shared objects so that repeated loads of one path share a single handle, which is closed
// when the last of them is unloaded. Loading converts the path to its operating-system form, looks
// for a record under that text, and either raises its count or opens the object and appends a
// record to zell_loaded. Unloading finds the record by handle instead, while symbol lookups use
// the handle alone and do not consult the list.
struct LoadRecord {
    char path[ZELC_PATH_BUF_SIZE];
    void *handle;
    int count;
};

Zel_Ll zell_loaded;  // of LoadRecord, in load order

LoadRecord *zell_find(bool (*match)(const LoadRecord *, const void *), const void *key) {
    for (Zel_Ll_Cell *c = zell_loaded.head; c != nullptr; c = c->next) {
        auto *r = static_cast<LoadRecord *>(c->element);
        if (match(r, key)) return r;
    }
    return nullptr;
}

bool zell_same_path(const LoadRecord *r, const void *key) {
    return strcmp(r->path, static_cast<const char *>(key)) == 0;
}
bool zell_same_handle(const LoadRecord *r, const void *key) { return r->handle == key; }

void zell_remove(LoadRecord *r) {
    if (Zel_Ll_Seek_Element(&zell_loaded, r) >= 0) Zel_Ll_Delete_Current(&zell_loaded);
    Zel_Dealloc_Memory(r);
}

}  // namespace

int Zel_Dl_Shobj_Load(const char *path, void **handle) try {
    if (handle) *handle = nullptr;
    // The length test has to come before sub and os_path are filled, as both have a fixed size.
    if (path == nullptr || strlen(path) + 8 >= ZELC_PATH_BUF_SIZE) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_dl_package, "Error loading shared object file",
                        Zel_Report_Text("(%.200s)", path ? path : ""), nullptr);
        return -1;
    }
    char sub[ZELC_PATH_BUF_SIZE], os_path[ZELC_PATH_BUF_SIZE];
    Zel_Sys_Arch_Sub_String_Replace(path, sub);
    zel_oe_path_to_os_format(sub, os_path);
    // Records hold the converted path, so the search must use it too; two spellings that convert
    // to the same text share one record.
    if (LoadRecord *r = zell_find(zell_same_path, os_path)) {
        ++r->count;
        if (handle) *handle = r->handle;
        return 1;
    }
    void *h = zel_oe_dl_open(os_path);
    if (h == nullptr) {
        const std::string why = zel_oe_dl_error();
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_dl_package, "Error loading shared object file",
                        Zel_Report_Text("(%.200s)", os_path), why.c_str());
        return -1;
    }
    auto *r = static_cast<LoadRecord *>(Zel_Alloc_Memory(static_cast<int>(sizeof(LoadRecord))));
    if (r == nullptr || Zel_Ll_Append_Tail_Cell(&zell_loaded, r) == nullptr) {
        // Without a record nothing would count this load, so the object is closed again and the
        // caller's handle stays null.
        if (r) Zel_Dealloc_Memory(r);
        zel_oe_dl_close(h);
        return -1;
    }
    snprintf(r->path, sizeof r->path, "%s", os_path);
    r->handle = h;
    r->count = 1;
    if (handle) *handle = h;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Dl_Shobj_Unload(void *handle) try {
    if (handle == nullptr) return -1;
    LoadRecord *r = zell_find(zell_same_handle, handle);
    // With a count of 2 the first unload only lowers it to 1, and the second goes on to the close
    // below. A handle without a record is closed directly.
    if (r != nullptr && r->count > 1) {
        --r->count;
        return 1;
    }
    // The name is needed for the error text and must be fetched while the handle is still open.
    const std::string name = zel_oe_dl_name(handle);
    if (r != nullptr) zell_remove(r);
    if (zel_oe_dl_close(handle) != 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_dl_package, "Error unloading shared object file",
                        name.empty() ? "(unable to obtain library name)" : Zel_Report_Text("(%.200s)", name.c_str()),
                        nullptr);
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Dl_Sym_Get(void *handle, const char *name, void **address) {
    void *a = (handle != nullptr && name != nullptr) ? zel_oe_dl_sym(handle, name) : nullptr;
    if (address) *address = a;
    return a != nullptr ? 1 : -1;
}

int Zel_Dl_Sym_Get_Quiet(void *handle, const char *name, void **address) {
    return Zel_Dl_Sym_Get(handle, name, address);
}

int Zel_Dl_Sym_From_List_Get(Zel_Ll *handles, const char *name, void **address) {
    if (address) *address = nullptr;
    if (handles == nullptr) return -1;
    // List order decides: the first handle that has the symbol wins. Each miss stores null, so
    // address is null if none has it.
    for (Zel_Ll_Cell *c = handles->head; c != nullptr; c = c->next)
        if (Zel_Dl_Sym_Get(c->element, name, address) == 1) return 1;
    return -1;
}
