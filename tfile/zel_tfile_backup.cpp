// Typed-file revisions, contents comparison, numbered disk backups and
// in-memory backups.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/zel_report.h"
#include "tfile/zel_tfile_ops_int.h"
#include "platform/zel_oe_std.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_process.h"
#include "zel_tfile.h"
#include "zel_tfile_dir.h"
#include "zel_tfile_hdr.h"
#include "zel_unimem.h"

// Keeps backup copies of typed files in the "bk" directory under the admin directory, reads a
// file's header revision, and compares the contents of two files. A disk backup copies the saved
// file under its revision number and then prunes older numbers. A memory backup has the caller's
// save routine write under a temporary name and moves the result to one unnumbered backup. Both
// paths share the naming helper and the helper that clears locks in the copy's header. The two
// message handlers are global state used only by the memory backup, and start out as this empty
// function.
void Zel_Tfile_Null_Message_Handler(const char *) {}

Zel_Tfile_Msg_Handler ZelI_Tfile_Pre_Backup_Msg_Handler = Zel_Tfile_Null_Message_Handler;
Zel_Tfile_Msg_Handler ZelI_Tfile_Post_Backup_Msg_Handler = Zel_Tfile_Null_Message_Handler;

// A null argument puts the empty handler back, so the backup code can call both pointers without
// testing them.
void Zel_Tfile_Backup_Msg_Handlers_Register(Zel_Tfile_Msg_Handler pre, Zel_Tfile_Msg_Handler post) {
    ZelI_Tfile_Pre_Backup_Msg_Handler = pre != nullptr ? pre : Zel_Tfile_Null_Message_Handler;
    ZelI_Tfile_Post_Backup_Msg_Handler = post != nullptr ? post : Zel_Tfile_Null_Message_Handler;
}

// Rejects null, empty, "." and ".." names and those holding a slash, backslash or colon, since the
// name gets pasted into a path.
int zel_tfile_ops_name_safe(const char *name) {
    if (name == nullptr || name[0] == '\0') return 0;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
    return strpbrk(name, "/\\:") == nullptr ? 1 : 0;
}

std::string zel_tfile_backup_dir() { return std::string(ZelE_Env_Admin_Dir) + ZELC_PATH_SEP_STR + "bk"; }

// With name "part", n = 12 gives the base name "part_bk12", while a negative n gives the
// unnumbered "part_bk" used by memory backups. Zel_Tfile_Compose_Path then adds the directory and
// type suffix.
std::string zel_tfile_backup_path(int type, const char *name, int n) {
    char bk_name[ZELC_TFILE_PATH_SIZE];
    if (n < 0)
        snprintf(bk_name, sizeof bk_name, "%s_bk", name);
    else
        snprintf(bk_name, sizeof bk_name, "%s_bk%d", name, n);
    char path[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Compose_Path(type, bk_name, zel_tfile_backup_dir().c_str(), path);
    return path;
}

// Returns the revision numbers of the existing numbered backups in ascending order, or an empty
// list when the directory can't be read.
std::vector<int> zel_tfile_backup_list(int type, const char *name) {
    std::vector<int> found;
    char file[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Name(type, "", file);  // the suffix text that follows a name
    const std::string prefix = std::string(name) + "_bk", tail = file;
    Zel_Ll *entries = Zel_File_Dir_Contents(zel_tfile_backup_dir().c_str());
    if (entries == reinterpret_cast<Zel_Ll *>(-1) || entries == nullptr) return found;
    for (Zel_Ll_Cell *c = entries->head; c != nullptr; c = c->next) {
        const std::string e = static_cast<const char *>(c->element);
        // The size test demands at least one character between prefix and suffix. For name "a" and
        // suffix ".x", "a_bk7.x" has 7 characters against 4 + 2 and passes, while the unnumbered
        // "a_bk.x" has only 6 and is skipped.
        if (e.size() <= prefix.size() + tail.size() || e.compare(0, prefix.size(), prefix) != 0 ||
            e.compare(e.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string digits = e.substr(prefix.size(), e.size() - prefix.size() - tail.size());
        // Nine digits at most keeps the value within a 32-bit int, so std::stoi below cannot throw
        // on a long run of digits.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Only the spelling this library writes (no leading zeros) is its backup.
        if (digits.size() > 1 && digits[0] == '0') continue;
        found.push_back(std::stoi(digits));
    }
    Zel_Ll_Destroy(entries, 1);
    // Directory order is arbitrary, and the pruning loop in Zel_Tfile_Disk_Backup stops at the
    // first number it wants to keep, so the order matters.
    std::sort(found.begin(), found.end());
    return found;
}

// Strips trailing separators from the temporary directory but leaves a lone "/" intact, because
// removing it would turn the root into an empty path.
std::string zel_tfile_temp_dir() {
    char p[ZELC_FILE_PATH_SIZE];
    std::string d = Zel_File_Temp_Pathname_Get("", p);
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d;
}

// Returns 1 when the locks were cleared, and also when no header is found or neither lock is set.
// Only a failed open or a failed rewrite gives -1.
int zel_tfile_locks_clear(int type, const std::string &path) {
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ_WRITE);
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package,
                        "Unable to open backup file with given name:", Zel_Error_File_Path(path.c_str()),
                        "Unable to reset locks");
        return -1;
    }
    // The copy is the backup's alone: its header is rewritten directly, so
    // that both locks go whatever the edit-lock mode of this program.
    (void)type;
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) == 1 && (h.edit_lock != 0 || h.perm_lock != 0)) {
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_UNLOCK);
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_UNLOCK_PERM);
        // pos is the offset just past the header, so stepping back by the header size overwrites
        // it in place and leaves the contents untouched.
        if (Zel_File_Seek(fd, pos - ZELC_TFILE_HDR_SIZE) != 1 || Zel_Tfile_Hdr_Write(fd, &h) != 1) {
            Zel_File_Close(fd);
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package,
                            "Unable to open backup file with given name:", Zel_Error_File_Path(path.c_str()),
                            "Unable to reset locks");
            return -1;
        }
    }
    Zel_File_Close(fd);
    return 1;
}

// A null revision pointer is redirected to a local, so the function can also serve as a plain
// check for a readable header. On failure the caller's value is 0.
int Zel_Tfile_Revision(int type, const char *name, int *revision) try {
    int local = 0;
    if (revision == nullptr) revision = &local;
    *revision = 0;
    const int fd = Zel_Tfile_Open_Read(type, name);
    if (fd < 0) return -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) {
        // The path is looked up from the descriptor, so the message has to come before the close.
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package,
                        "Unable to locate header in file:", Zel_Error_File_Path(Zel_File_Path(fd)), nullptr);
        Zel_Tfile_Close(fd);
        return -1;
    }
    *revision = h.revision;
    Zel_Tfile_Close(fd);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Tfile_Disk_Backup(int type, const char *name) try {
    // A count of zero or less turns disk backups off.
    const int keep = ZelE_Tfile_Backup_Count;
    if (keep <= 0) return;
    char path[ZELC_TFILE_PATH_SIZE];
    if (name == nullptr || Zel_Tfile_Path(type, name, path) != 1) {
        char desc[100];
        Zel_Tfile_Type_Desc(type, desc);
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unable to find file with given name:",
                        Zel_Report_Text("File type: %s, File name: %s", desc, name != nullptr ? name : ""), nullptr);
        return;
    }
    int n = 0;
    // The result is not checked: if no revision can be read, n is 0, the copy gets the suffix
    // "_bk0" and nothing is pruned.
    Zel_Tfile_Revision(type, name, &n);
    const std::string dir = zel_tfile_backup_dir();
    if (Zel_File_Is_Dir(dir.c_str()) != 1) Zel_File_Dir_Create(dir.c_str());
    const std::string bk = zel_tfile_backup_path(type, name, n);
    if (Zel_File_Copy(path, bk.c_str()) == 0) {
        // The copy reported why; a partial copy is not a backup.
        Zel_File_Remove(bk.c_str());
        return;
    }
    const int hdr = Zel_Tfile_Hdr_Type(type);
    if (hdr != ZELC_TFILE_HDR_NONE && hdr != ZELC_TFILE_HDR_INCLUDE) zel_tfile_locks_clear(type, bk);
    // Keep the backups of the most recent revisions: everything at or below
    // n - keep goes, so that revisions skipped between backups (or a lower
    // count) never leave more than keep behind.
    if (n - keep > 0) {
        for (int r : zel_tfile_backup_list(type, name)) {
            // With n = 10 and keep = 3, revisions up to 7 are removed and 8, 9 and 10 stay.
            if (r > n - keep) break;
            Zel_File_Remove(zel_tfile_backup_path(type, name, r).c_str());
        }
    }
}
ZEL_OE_STD_CATCH_VOID

int Zel_Tfile_Memory_Backup(int type, char *current_name, void *argument, Zel_Tfile_Save_Proc save,
                            int *lock_flag) try {
    // The name becomes part of the backup's path: it must stay in the
    // backup directory.
    if (current_name == nullptr || save == nullptr || !zel_tfile_ops_name_safe(current_name)) return -1;
    // Runs before the name is swapped, so the handler sees the real name. Failures after this
    // point return without calling the post handler.
    ZelI_Tfile_Pre_Backup_Msg_Handler(current_name);
    char saved_name[ZELC_TFILE_NAME_BUF_SIZE];
    snprintf(saved_name, sizeof saved_name, "%s", current_name);
    const int saved_lock = lock_flag != nullptr ? *lock_flag : 0;
    const std::string bk = zel_tfile_backup_path(type, saved_name, -1);
    char temp_name[ZELC_TFILE_NAME_BUF_SIZE];
    // The process id keeps programs backing up the same name at once from writing to the same
    // temporary file.
    const int len = snprintf(temp_name, sizeof temp_name, "%s_bk%d", saved_name, Zel_Process_Id());
    if (len < 0 || static_cast<size_t>(len) >= sizeof temp_name) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unable to create backup file:", saved_name, "");
        return -1;
    }
    // The save routine takes no name, so it is steered to the temporary file by overwriting
    // current_name. The caller's buffer must therefore have room for the longer name, up to
    // ZELC_TFILE_NAME_BUF_SIZE bytes.
    memcpy(current_name, temp_name, static_cast<size_t>(len) + 1);
    const int saved = save(argument);
    // Name and lock flag are restored before the result is looked at, so the caller gets them back
    // whether or not the save worked.
    memcpy(current_name, saved_name, strlen(saved_name) + 1);
    if (lock_flag != nullptr) *lock_flag = saved_lock;
    char temp_path[ZELC_TFILE_PATH_SIZE];
    const bool temp_known = Zel_Tfile_Path(type, temp_name, temp_path) == 1;
    // The temporary file never stays: on success it becomes the backup, on
    // failure it and its entry go.
    auto drop_temp = [&] {
        if (!temp_known) return;
        Zel_File_Remove(temp_path);
        // zel_tfile_delete takes no name and relies on the search just before it to select the
        // entry.
        if (zel_tfile_search(type, temp_name) != nullptr) zel_tfile_delete(type);
    };
    if (saved != 1) {
        drop_temp();
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unable to create backup file:", temp_name, "");
        return -1;
    }
    const std::string dir = zel_tfile_backup_dir();
    if (Zel_File_Is_Dir(dir.c_str()) != 1) Zel_File_Dir_Create(dir.c_str());
    if (!temp_known || Zel_File_Move(temp_path, bk.c_str()) == 0) {
        drop_temp();
        if (!temp_known)
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unable to create backup file:", temp_name, "");
        return -1;
    }
    // The file has moved away, so an entry still listed under the temporary name would point at
    // nothing.
    if (zel_tfile_search(type, temp_name) != nullptr) zel_tfile_delete(type);
    const int hdr = Zel_Tfile_Hdr_Type(type);
    // Unlike the disk backup, a failure to clear locks is reported as -1 here, although the moved
    // backup file stays in place.
    if (hdr != ZELC_TFILE_HDR_NONE && hdr != ZELC_TFILE_HDR_INCLUDE && zel_tfile_locks_clear(type, bk) != 1) return -1;
    ZelI_Tfile_Post_Backup_Msg_Handler(current_name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

// Equal contents: from each file start to its end, byte for byte.  (Equal
// checksums alone would call files equal whose words are merely reordered,
// or that differ in their last one to three bytes.)
int Zel_Tfile_Compare(const char *first, const char *second, int type) try {
    char pa[ZELC_TFILE_PATH_SIZE], pb[ZELC_TFILE_PATH_SIZE];
    // The result is 1 for equal contents and -1 otherwise, so a caller cannot tell a difference
    // from a file that could not be read.
    if (first == nullptr || second == nullptr) return -1;
    if (Zel_Tfile_Path(type, first, pa) != 1 || Zel_Tfile_Path(type, second, pb) != 1) return -1;
    const int a = Zel_File_Open(pa, ZELC_FILE_READ);
    if (a < 0) return -1;
    const int b = Zel_File_Open(pb, ZELC_FILE_READ);
    if (b < 0) {
        Zel_File_Close(a);
        return -1;
    }
    int result = -1;
    const int hdr = Zel_Tfile_Hdr_Type(type);
    const bool headed = hdr != ZELC_TFILE_HDR_NONE && hdr != ZELC_TFILE_HDR_INCLUDE;
    if (!headed || (Zel_Tfile_File_Start(a, type) == 1 && Zel_Tfile_File_Start(b, type) == 1)) {
        const int sa = Zel_File_Position(a), sb = Zel_File_Position(b);
        const int ea = Zel_File_Seek_End(a) == 1 ? Zel_File_Position(a) : -1;
        const int eb = Zel_File_Seek_End(b) == 1 ? Zel_File_Position(b) : -1;
        // Lengths are measured from each content start, so headers of different size do not
        // matter: 100 to 350 and 120 to 370 both give 250. Measuring left both files at their
        // ends, hence the seeks back.
        if (sa >= 0 && sb >= 0 && ea >= sa && eb >= sb && ea - sa == eb - sb && Zel_File_Seek(a, sa) == 1 &&
            Zel_File_Seek(b, sb) == 1) {
            constexpr int kChunk = 1 << 18;
            std::vector<char> x(kChunk), y(kChunk);
            int left = ea - sa;
            // Starting from equal means two files with empty contents match without entering the
            // loop.
            result = 1;
            while (left > 0) {
                // For 600000 bytes the passes compare 262144, 262144 and 75712 bytes.
                const int want = left < kChunk ? left : kChunk;
                int got_a = 0, got_b = 0;
                // A read may return fewer bytes than asked, so each buffer is filled up to want
                // before comparing; otherwise the two files could be compared out of step.
                while (got_a < want) {
                    const int r = Zel_File_Read(a, x.data() + got_a, want - got_a);
                    if (r <= 0) break;
                    got_a += r;
                }
                while (got_b < want) {
                    const int r = Zel_File_Read(b, y.data() + got_b, want - got_b);
                    if (r <= 0) break;
                    got_b += r;
                }
                // A file that ends or fails early leaves its count short of want and counts as
                // different, so stale buffer bytes are never compared.
                if (got_a != want || got_b != want || memcmp(x.data(), y.data(), static_cast<size_t>(want)) != 0) {
                    result = -1;
                    break;
                }
                left -= want;
            }
        }
    }
    Zel_File_Close(a);
    Zel_File_Close(b);
    return result;
}
ZEL_OE_STD_CATCH(-1)
