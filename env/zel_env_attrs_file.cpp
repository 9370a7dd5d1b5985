// The env attrs file: the run's settings saved by Zel_Env_Static_Requests as
// a typed file of type 26 of the program's type table, and the lines that
// Zel_Env_Attrs_File_Add appends to it.
//
// Static requests are resolved before the client declares its type table,
// so a save asked for then waits until the model directory is built.  Each
// write ends with an update-close, so that the file keeps verifying after
// every append.

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env/zel_env_int.h"
#include "file/zel_file_int.h"
#include "tfile/zel_tfile_int.h"
#include "platform/zel_oe_std.h"
#include "zel_date.h"
#include "zel_env.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_port.h"
#include "zel_tfile.h"

namespace {

constexpr int kType = 26;

bool zell_pending = false;
std::vector<std::string> zell_queued;

bool table_has_type() { return ZelI_Tfile_Directory != nullptr && ZelI_Tfile_Num_Types > kType; }

bool is_path(const char *v) { return strchr(v, '/') != nullptr || strchr(v, '\\') != nullptr; }

// Opens the env attrs file: access 2 (emptied) or 4 (append).  -1 on failure.
int attrs_open(int access) {
    const char *value = ZelI_Env_Attrs_File;
    if (!table_has_type() || value[0] == '\0') return -1;
    if (is_path(value)) {
        int status = 0;
        const int fd = zel_tfile_open_rw_path(kType, value, 0, nullptr, &status, 0);
        if (fd < 0) return -1;
        if (access == ZELC_TFILE_APPEND) {
            if (Zel_File_Seek_End(fd) != 1) {
                Zel_Tfile_Close(fd);
                return -1;
            }
        } else {
            const int p = Zel_File_Position(fd);
            if (p < 0 || zel_file_truncate(fd, p) != 1) {
                Zel_Tfile_Close(fd);
                return -1;
            }
        }
        return fd;
    }
    char name[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Basename(kType, value, name);
    return Zel_Tfile_Open_Status(access | ZELC_FILE_QUIET, kType, name, 0, nullptr, nullptr, 0);
}

void drop(const char *message) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_env_package, message, nullptr, nullptr);
    ZelI_Env_Attrs_File_Set = 0;
    zell_pending = false;
    zell_queued.clear();
}

int append_line(const char *text) {
    const int fd = attrs_open(ZELC_TFILE_APPEND);
    if (fd < 0) return -1;
    const int w = Zel_File_Print(fd, "$|", text != nullptr ? text : "");
    const int r = Zel_Tfile_Update_Close(fd, kType, 0);
    return w > 0 && r == 1 ? 1 : -1;
}

void save_now() {
    const int fd = attrs_open(ZELC_TFILE_WRITE);
    if (fd < 0) {
        drop("unable to open env attrs file for writing");
        return;
    }
    char when[128] = "";
    Zel_Time_String(when);
    Zel_File_Print(fd, "# NORAX Environment file|");
    Zel_File_Print(fd, "# Created automatically on $ for program $.||", when, Zel_Client_Program_Get());
    std::vector<const Zel_Env_Pair *> pairs;
    for (Zel_Ll_Cell *c = zel_env_pair_list()->head; c != nullptr; c = c->next) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        // Command-line, default, forced and changed values are not settings
        // of the environment.
        if (((p->source >> 8) & 2) != 0) continue;
        pairs.push_back(p);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Zel_Env_Pair *a, const Zel_Env_Pair *b) { return strcmp(a->name, b->name) < 0; });
    for (const Zel_Env_Pair *p : pairs) {
        if (!p->is_list) {
            Zel_Env_Pair_File_Print(fd, p->name, static_cast<const char *>(p->value));
            continue;
        }
        Zel_Env_Pair_Name_File_Print(fd, p->name);
        const Zel_Ll *l = static_cast<const Zel_Ll *>(p->value);
        for (Zel_Ll_Cell *c = l != nullptr ? l->head : nullptr; c != nullptr; c = c->next)
            Zel_Env_Pair_Value_File_Print(fd, static_cast<const char *>(c->element), c->next != nullptr);
    }
    Zel_File_Print(fd, "||");
    if (Zel_Tfile_Update_Close(fd, kType, 0) != 1) {
        Zel_Tfile_Close(fd);
        drop("unable to open env attrs file for writing");
        return;
    }
    zell_pending = false;
    std::vector<std::string> lines;
    lines.swap(zell_queued);
    for (const std::string &l : lines)
        if (append_line(l.c_str()) != 1) {
            drop("unable to append to env attrs file");
            return;
        }
}

}  // namespace

// Called by Zel_Env_Static_Requests when env_attrs_file is set.
void zel_env_attrs_file_save(void) {
    if (ZelI_Env_Attrs_File_Set == 0) return;
    if (ZelI_Tfile_Directory == nullptr) {
        zell_pending = true;  // written once the type table is declared and built
        return;
    }
    save_now();
}

// Called at the end of every model-directory build.
void zel_env_attrs_file_pending_save(void) {
    if (zell_pending && ZelI_Env_Attrs_File_Set != 0) save_now();
}

void Zel_Env_Attrs_File_Add(const char *text) try {
    if (ZelI_Env_Attrs_File_Set == 0) return;
    if (zell_pending) {
        zell_queued.emplace_back(text != nullptr ? text : "");
        return;
    }
    if (append_line(text) != 1) drop("unable to append to env attrs file");
}
ZEL_OE_STD_CATCH_VOID
