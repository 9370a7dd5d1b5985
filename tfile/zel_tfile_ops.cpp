// Typed-file operations that keep the model directory in step with the
// disk: registering files written elsewhere, copies, moves, removal, the
// compile and bind steps and archives.
//
// Every operation acts on the disk first and changes the directory only
// when the disk shows the change made, so that the directory never names a
// file that is not there nor loses one that is.
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/zel_report.h"
#include "tfile/zel_tfile_ops_int.h"
#include "platform/zel_oe_std.h"
#include "zel_cbind.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_tfile.h"
#include "zel_tfile_dir.h"

namespace {

// The found cell's directory and rank, copied (the cell may go).
struct zell_found {
    // The path is an owned copy and outlives the entry, while dir and name are borrowed pointers.
    // Code that deletes the entry must first copy what it still needs from those two.
    std::string path;
    const char *dir = nullptr;
    int rank = 0;
    const char *name = nullptr;  // the cell's own name string
};

// Succeeds only when Zel_Tfile_Path returns 1 and has left the matching cell in
// ZelI_Tfile_Path_Fcell_Ptr. That pointer is shared state, so the fields are copied out before
// another lookup can change it. A null name counts as a miss, and on a miss out is left untouched.
bool zell_find(int type, const char *name, zell_found *out) {
    char p[ZELC_TFILE_PATH_SIZE];
    if (name == nullptr || Zel_Tfile_Path(type, name, p) != 1 || ZelI_Tfile_Path_Fcell_Ptr == nullptr) return false;
    out->path = p;
    out->dir = ZelI_Tfile_Path_Fcell_Ptr->dir;
    out->rank = ZelI_Tfile_Path_Fcell_Ptr->rank;
    out->name = ZelI_Tfile_Path_Fcell_Ptr->name;
    return true;
}

// Builds text only: neither the disk nor the directory is consulted, so callers test the result
// themselves where it matters.
std::string zell_compose(int type, const char *name, const char *dir) {
    char p[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Compose_Path(type, name, dir, p);
    return p;
}

// Passes the entry's own name string rather than the caller's spelling, so f must come from a
// successful zell_find whose entry still exists.
void zell_touch(int type, const zell_found &f) { zel_tfile_top_name(type, f.name); }

// The entry receives the interned directory, not the pointer passed in, so a caller may hand over
// a local buffer as Zel_Tfile_Move does.
void zell_enter(int type, const char *name, const char *dir, int rank) {
    zel_tfile_add(type, name, zel_tfile_dir_intern(dir), rank);
}

void zell_enter_write_dir(int type, const char *name) { zell_enter(type, name, ZelI_Tfile_Write_Dir, 0); }

// Removes the entry of name (the next copy in directory order shows).
void zell_forget(int type, const char *name) {
    // zel_tfile_delete takes no name and acts on what the search has just located, so nothing may
    // come between the two calls. A name without an entry is left alone.
    if (zel_tfile_search(type, name) != nullptr) zel_tfile_delete(type);
}

// Not the opposite of zell_gone: 0 means a file is there and -1 that nothing is, and any other
// result makes both tests false. Callers pick the one that proves the change they made.
bool zell_exists(const std::string &path) { return Zel_File_Is_Dir(path.c_str()) == 0; }
bool zell_gone(const std::string &path) { return Zel_File_Is_Dir(path.c_str()) == -1; }

// Where a file of name lands: onto its known file, else in the write
// directory.  known tells which.
std::string zell_target(int type, const char *name, zell_found *found, bool *known) {
    *known = zell_find(type, name, found);
    // When known is false, found has not been filled in, so callers must test known before using
    // it.
    return *known ? found->path : zell_compose(type, name, ZelI_Tfile_Write_Dir);
}

}  // namespace

int Zel_Tfile_Update(int type, const char *name) try {
    // A new name may become part of a path, so it is checked before any entry is made. The file
    // itself is taken on the caller's word: the disk is not looked at here.
    if (!zel_tfile_ops_name_safe(name)) return -1;
    zell_found f;
    if (zell_find(type, name, &f))
        zell_touch(type, f);
    else
        zell_enter_write_dir(type, name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Update_Assoc(int type, const char *name, int assoc_type, const char *assoc_name) try {
    if (!zel_tfile_ops_name_safe(name)) return -1;
    // Three cases in order: a known name is touched where it is, an unknown one joins the
    // directory and rank of its associate, and without a known associate it goes to the write
    // directory at rank 0.
    zell_found f, a;
    if (zell_find(type, name, &f))
        zell_touch(type, f);
    else if (zell_find(assoc_type, assoc_name, &a))
        zell_enter(type, name, a.dir, a.rank);
    else
        zell_enter_write_dir(type, name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Update_Assoc_Existing(int type, const char *name, int assoc_type, const char *assoc_name) try {
    if (!zel_tfile_ops_name_safe(name)) return -1;
    zell_found f, a;
    if (zell_find(type, name, &f)) {
        zell_touch(type, f);
        return 1;
    }
    if (!zell_find(assoc_type, assoc_name, &a)) return -1;
    // Only a new entry needs the file to be on disk beside its associate; a name already known was
    // accepted above without this test. There is no fallback to the write directory.
    if (!zell_exists(zell_compose(type, name, a.dir))) return -1;
    zell_enter(type, name, a.dir, a.rank);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Copy(int type, const char *from, const char *to) try {
    zell_found src, dst;
    // Only the new name is checked for safety, since the old one is merely looked up and never
    // composed into a path.
    if (!zel_tfile_ops_name_safe(to) || !zell_find(type, from, &src)) return -1;
    bool known = false;
    const std::string target = zell_target(type, to, &dst, &known);
    // A copy onto its own file copies nothing, but the name is still touched
    // and the file made writable, as for any known target.
    const bool onto_itself = known && Zel_Filename_Equal(src.path.c_str(), target.c_str());
    if (!onto_itself && Zel_File_Copy(src.path.c_str(), target.c_str()) == 0) return -1;
    if (known)
        zell_touch(type, dst);
    else
        zell_enter_write_dir(type, to);
    // This step comes last, so a -1 from here, unlike the earlier ones, leaves the copy made and
    // its entry in place.
    return Zel_File_Write_Permission_Add(target.c_str()) == 1 ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Move(int type, const char *from, const char *to) try {
    zell_found src, dst;
    if (!zel_tfile_ops_name_safe(to) || !zell_find(type, from, &src)) return -1;
    bool known = false;
    std::string target = zell_target(type, to, &dst, &known);
    // Compares pointers, not text: both lookups give the same name string only when they reached
    // the same entry. This happens when the lookup treats two spellings, say "Part" and "PART", as
    // one name.
    const bool same_entry = known && dst.name == src.name;
    if (same_entry) {
        // A new spelling of the same name: rename the file where it is.
        if (strcmp(src.name, to) == 0) return 1;
        // zell_target returned the existing path in its old spelling, so the target is composed
        // again with the new spelling in the source's own directory.
        target = zell_compose(type, to, src.dir);
    }
    if (Zel_File_Move(src.path.c_str(), target.c_str()) == 0 || !zell_exists(target)) return -1;
    // The old path must have vanished, unless both paths name the same file; after a change of
    // spelling alone the old path may still resolve to it.
    if (!Zel_Filename_Equal(src.path.c_str(), target.c_str()) && !zell_gone(src.path)) return -1;
    // Copied before zell_forget, because the pointer came from the entry about to be deleted.
    const std::string dir = src.dir != nullptr ? src.dir : "";
    const int rank = src.rank;
    // The old entry goes before the new one is added. For a respelling both names find the same
    // entry, so the reverse order could delete the new one. The destination is then looked up
    // afresh, as dst was taken before the deletion.
    zell_forget(type, from);
    if (same_entry)
        zell_enter(type, to, dir.c_str(), rank);
    else if (known && zell_find(type, to, &dst))
        zell_touch(type, dst);
    else
        zell_enter_write_dir(type, to);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Move_In(int type, const char *path, const char *name) try {
    if (path == nullptr || !zell_exists(path)) {
        zel_report(ZELD_ERROR_RECOVER, zel_tfile_package, "file (%s) not found", path != nullptr ? path : "");
        return -1;
    }
    if (!zel_tfile_ops_name_safe(name)) return -1;
    zell_found dst;
    bool known = false;
    const std::string target = zell_target(type, name, &dst, &known);
    // The arrival of the file decides here, since the entry to be made describes the target;
    // whether the old path has gone is not tested.
    if (Zel_File_Move(path, target.c_str()) == 0 || !zell_exists(target)) return -1;
    if (known)
        zell_touch(type, dst);
    else
        zell_enter_write_dir(type, name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Move_Out(int type, const char *name, const char *path) try {
    zell_found src;
    if (path == nullptr || !zell_find(type, name, &src)) return -1;
    // The mirror of Zel_Tfile_Move_In: the entry to be dropped describes the source, so it is the
    // source's absence that is tested. The destination path lies outside the directory's concern
    // and gets no entry.
    if (Zel_File_Move(src.path.c_str(), path) == 0 || !zell_gone(src.path)) return -1;
    zell_forget(type, name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Remove(int type, const char *name) try {
    zell_found f;
    if (!zell_find(type, name, &f)) return -1;
    // The result is not used, because the disk test that follows decides. A file that had already
    // vanished therefore still loses its entry and counts as removed.
    Zel_File_Remove(f.path.c_str());
    if (!zell_gone(f.path)) return -1;  // still there: the entry stays too
    zell_forget(type, name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Class_Remove(int class_id, const char *name) try {
    int removed = 0;
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t)
        if (Zel_Tfile_Type_Class(t) == class_id && Zel_Tfile_Exists(t, name) == 1 && Zel_Tfile_Remove(t, name) == 1)
            ++removed;
    // One removal is enough for success: if three types of the class hold the name and one cannot
    // be removed, the result is still 1.
    return removed > 0 ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Compile(int source_type, int object_type, const char *name, const char *flags, int *error_count,
                      int kind) try {
    zell_found src, obj;
    if (!zell_find(source_type, name, &src)) return ZELC_TFILE_COMPILE_NO_ENTRY;
    const bool obj_known = zell_find(object_type, name, &obj);
    // A known object is overwritten where it stands, even in another directory than the source;
    // only a new one is placed beside the source.
    const std::string obj_path = obj_known ? obj.path : zell_compose(object_type, name, src.dir);
    if (kind != ZELC_TFILE_OBJ_PROGRAM && kind != ZELC_TFILE_OBJ_SHOBJ) {
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_tfile_package,
                        Zel_Report_Text("compilation failed for file %s.", src.path.c_str()),
                        "Invalid object file type", nullptr);
        return ZELC_TFILE_COMPILE_NOT_RUN;
    }
    // On failure status carries either a code or a count: -2 and -3 become their own results and
    // leave error_count alone, while another value, say 4, is stored there and reported as compile
    // errors.
    int status = 0;
    const std::string tmp = zel_tfile_temp_dir();
    if (Zel_Compile(src.path.c_str(), obj_path.c_str(), flags != nullptr ? flags : "", kind == ZELC_TFILE_OBJ_SHOBJ,
                    &status, tmp.c_str()) != 1) {
        if (status == -2) return ZELC_TFILE_COMPILE_NOT_RUN;
        if (status == -3) return ZELC_TFILE_COMPILE_NO_OUTPUT;
        if (error_count != nullptr) *error_count = status;
        return ZELC_TFILE_COMPILE_ERRORS;
    }
    if (!zell_exists(obj_path)) {
        // A driver that claims success without writing the object has not
        // compiled anything.
        if (error_count != nullptr) *error_count = -1;
        return ZELC_TFILE_COMPILE_ERRORS;
    }
    // The object is entered where it was written: beside the source, or in
    // the directory of the object already known.
    if (obj_known && zell_find(object_type, name, &obj))
        zell_touch(object_type, obj);
    else
        zell_enter(object_type, name, src.dir, src.rank);
    return ZELC_TFILE_COMPILE_OK;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Bind(int source_type, int object_type, const char *name, Zel_Ll *objects, Zel_Ll *libraries) try {
    zell_found src;
    if (!zell_find(source_type, name, &src)) return -1;
    // Both paths use the source's directory, so the output lands beside the source even when an
    // object of that name is known elsewhere, unlike in Zel_Tfile_Compile.
    const std::string in = zell_compose(source_type, name, src.dir);
    const std::string out = zell_compose(object_type, name, src.dir);
    const std::string tmp = zel_tfile_temp_dir();
    if (Zel_Bind(in.c_str(), out.c_str(), objects, libraries, tmp.c_str()) != 1 || !zell_exists(out)) return -1;
    zell_found known;
    // The entry found may belong to a copy in another directory. It is touched only when its path
    // is the file just written; otherwise that file gets an entry of its own with the source's
    // directory and rank.
    if (zell_find(object_type, name, &known) && Zel_Filename_Equal(known.path.c_str(), out.c_str()))
        zell_touch(object_type, known);
    else
        zell_enter(object_type, name, src.dir, src.rank);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Archive_Init(int type, const char *name) try {
    // Registering comes first because the archive's path is read back from its entry. This also
    // applies the name check, and an archive already known keeps its place.
    if (Zel_Tfile_Update(type, name) != 1) return -1;
    zell_found f;
    if (!zell_find(type, name, &f)) return -1;
    return Zel_File_Archive_Init(f.path.c_str());
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Archive_Add(int archive_type, const char *archive_name, int member_type, const char *member_name) try {
    zell_found ar, mem;
    char desc[100];
    // The archive is looked up before the member, so when both are unknown only the archive is
    // reported.
    if (!zell_find(archive_type, archive_name, &ar)) {
        Zel_Tfile_Type_Desc(archive_type, desc);
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package,
                        Zel_Report_Text("directory search failed for %s file.", desc),
                        Zel_Report_Text("archive name is '%s'", archive_name != nullptr ? archive_name : ""), nullptr);
        return -1;
    }
    if (!zell_find(member_type, member_name, &mem)) {
        Zel_Tfile_Type_Desc(member_type, desc);
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package,
                        Zel_Report_Text("directory search failed for %s file.", desc),
                        Zel_Report_Text("file name is '%s'", member_name != nullptr ? member_name : ""), nullptr);
        return -1;
    }
    if (Zel_File_Archive_Add(ar.path.c_str(), mem.path.c_str()) != 1) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unsuccessful attempt to archive file.",
                        "See nx_admin\\tmp\\ar_err for details.", nullptr);
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Archive_Sort(int type, const char *name) try {
    zell_found f;
    if (!zell_find(type, name, &f)) {
        char desc[100];
        Zel_Tfile_Type_Desc(type, desc);
        zel_report(ZELD_ERROR_RECOVER, zel_tfile_package, "directory search for %s file (%s) failed", desc,
                   name != nullptr ? name : "");
        return -1;
    }
    // Results other than 1 are folded into -1, whereas Zel_Tfile_Archive_Init passes its result on
    // unchanged.
    return Zel_File_Archive_Sort(f.path.c_str()) == 1 ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)
