// File-system utilities: path arithmetic, temporary paths, existence and
// access tests, permissions, removal, copy, move and compare (recorded in
// the session log), directories, volumes, archives and the source banner.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/zel_report.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_std.h"
#include "zel_catmem.h"
#include "zel_mem_init.h"
#include "zel_env.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_port.h"

namespace {

inline bool is_sep(char c) { return c == '/' || c == '\\'; }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Copies s into buffer (ZELC_FILE_PATH_SIZE bytes), cut to fit.
char *put(char *buffer, const std::string &s, size_t cap = ZELC_FILE_PATH_SIZE) {
    if (buffer == nullptr) return nullptr;
    const size_t n = std::min(s.size(), cap - 1);
    memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return buffer;
}

std::string base_name(const std::string &p) {
    size_t end = p.size();
    std::string trailing;
    if (end > 0 && is_sep(p[end - 1])) {
        trailing = p.substr(end - 1);
        --end;
    }
    size_t start = end;
    while (start > 0 && !is_sep(p[start - 1]) && p[start - 1] != ':') --start;
    std::string b = p.substr(start, end - start);
    if (b.empty()) return trailing.empty() ? std::string(".") : trailing;
    return b;
}

std::string dir_path(const std::string &p, int levels) {
    if (levels <= 0) return p;
    std::string out;
    size_t i = 0;
    bool drive_only = false;
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
        out = p.substr(0, 2);
        i = 2;
        drive_only = true;
    } else if (p.size() >= 2 && is_sep(p[0]) && p[1] == p[0]) {
        // UNC prefix: two separators, the server and, when present, the share.
        i = 2;
        while (i < p.size() && !is_sep(p[i])) ++i;
        if (i < p.size()) {
            ++i;
            while (i < p.size() && !is_sep(p[i])) ++i;
        }
        out = p.substr(0, i);
    }
    if (i < p.size() && is_sep(p[i])) {
        out += p[i];
        ++i;
        drive_only = false;
    }
    size_t end = p.size();
    if (end > i && is_sep(p[end - 1])) --end;
    int met = 0;
    for (size_t k = end; k > i; --k) {
        if (is_sep(p[k - 1]) && ++met == levels) return out + p.substr(i, k - i);
    }
    if (out.empty() || drive_only) return out + "." + ZELC_PATH_SEP_STR;
    if (!is_sep(out.back())) out += ZELC_PATH_SEP;
    return out;
}

bool path_equal(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b;
    size_t i = 0;
    for (; a[i] != '\0' && b[i] != '\0'; ++i) {
        const bool both_sep = is_sep(a[i]) && is_sep(b[i]);
        if (!both_sep && lower(a[i]) != lower(b[i])) return false;
    }
    if (a[i] == '\0' && b[i] == '\0') return true;
    // One character may be left over: a trailing separator that is neither
    // the whole path nor follows a drive's ':'.
    const char *longer = a[i] != '\0' ? a : b;
    return longer[i + 1] == '\0' && is_sep(longer[i]) && i > 0 && longer[i - 1] != ':';
}

std::string join(const std::string &dir, const std::string &name) {
    std::string out = dir.substr(0, std::min<size_t>(dir.size(), 511));
    if (!out.empty() && !is_sep(out.back())) out += ZELC_PATH_SEP;
    out += name;
    if (out.size() > 511) out.resize(511);
    return out;
}

std::string temp_dir() {
    if (ZelI_Env_Temporary_Dir[0] != '\0') return ZelI_Env_Temporary_Dir;
    if (ZelE_Env_Admin_Dir[0] != '\0') return std::string(ZelE_Env_Admin_Dir) + ZELC_PATH_SEP_STR + "tmp";
    const char *t = zel_oe_getenv("TMPDIR");
    return t != nullptr && t[0] != '\0' ? std::string(t) : std::string("/tmp");
}

void log_command(const std::string &cmd) { Zel_Session_Log_Write(cmd.c_str()); }

std::string win32_text(int code) { return zel_oe_win32_strerror(zel_oe_error_to_win32(code)); }

// The archive under construction.
std::vector<std::string> zell_archive_members;

}  // namespace

char *Zel_File_Base_Name_Get(const char *path, char *buffer) try {
    return put(buffer, base_name(path != nullptr ? path : ""));
}
ZEL_OE_STD_CATCH(nullptr)

char *Zel_File_Dir_Path_Get(const char *path, char *buffer, int levels) try {
    return put(buffer, dir_path(path != nullptr ? path : "", levels));
}
ZEL_OE_STD_CATCH(nullptr)

char *Zel_File_Path_Construct(const char *dir, const char *name, char *buffer, int normalise) try {
    std::string d = dir != nullptr ? dir : "";
    const std::string n = name != nullptr ? name : "";
    if (normalise) {
        const std::string up = dir_path(d, 1);
        if (!path_equal(d.c_str(), up.c_str())) d = join(up, base_name(d));
        if (n.empty() || n == ".") return put(buffer, d, 512);
        if (n == "..") return put(buffer, dir_path(d, 1), 512);
        if (d == "./" || d == ".\\") return put(buffer, n, 512);
        if (d.size() == 4 && d[1] == ':' && d[2] == '.' && is_sep(d[3])) return put(buffer, d.substr(0, 2) + n, 512);
    }
    return put(buffer, join(d, n), 512);
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Path_Equal(const char *a, const char *b) { return path_equal(a, b) ? 1 : 0; }

int Zel_Filename_Equal(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return 0;
    return *a == *b ? 1 : 0;
}

int Zel_File_Pathname_Is_Relative(const char *path) {
    if (path == nullptr) return 0;
    if (is_sep(path[0])) return 0;
    if (is_letter(path[0]) && path[1] == ':' && is_sep(path[2])) return 0;
    return 1;
}

char *Zel_File_Temp_Pathname_Get(const char *name, char *buffer) try {
    if (buffer == nullptr) return nullptr;
    return put(buffer, temp_dir() + ZELC_PATH_SEP_STR + (name != nullptr ? name : ""));
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Temp_Open(const char *name, int mode) try {
    char p[ZELC_FILE_PATH_SIZE];
    return Zel_File_Open(Zel_File_Temp_Pathname_Get(name, p), mode);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Temp_Remove(const char *name) try {
    char p[ZELC_FILE_PATH_SIZE];
    return Zel_File_Remove(Zel_File_Temp_Pathname_Get(name, p));
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Missing(const char *path) try {
    Zel_Oe_Stat st;
    const std::string os = zel_file_os_path(path);
    return os.empty() || zel_oe_file_stat(os.c_str(), &st) != 0 ? 1 : 0;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Verify(const char *path) { return Zel_File_Missing(path) ? 0 : 1; }

int Zel_File_Write_Verify(const char *path) try {
    const std::string os = zel_file_os_path(path);
    return !os.empty() && zel_oe_file_access(os.c_str(), 0) == 0 && zel_oe_file_access(os.c_str(), 2) == 0 ? 1 : 0;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Execute_Verify(const char *path) try {
    if (path == nullptr || path[0] == '\0') return 0;
    Zel_Oe_Stat st;
    if (zel_oe_file_stat(path, &st) == 0 && st.is_reg && zel_oe_file_access(path, 1) == 0) return 1;
    if (strchr(path, '/') != nullptr || strchr(path, '\\') != nullptr) return 0;
    const char *env = zel_oe_getenv("PATH");
    if (env == nullptr) env = zel_oe_getenv("path");
    if (env == nullptr) return 0;
    const std::string all = env;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        const std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + path;
        if (zel_oe_file_stat(cand.c_str(), &st) == 0 && st.is_reg && zel_oe_file_access(cand.c_str(), 1) == 0) return 1;
        start = end + 1;
    }
    return 0;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Is_Dir(const char *path) {
    Zel_Oe_Stat st;
    if (path == nullptr || zel_oe_file_stat(path, &st) != 0) return -1;
    return st.is_dir ? 1 : 0;
}

int Zel_File_Access(const char *path, int kind) try {
    const std::string os = zel_file_os_path(path);
    if (os.empty()) return 0;
    Zel_Oe_Stat st;
    const bool exists = zel_oe_file_stat(os.c_str(), &st) == 0;
    switch (kind & 0xff) {
        case 1:
        case 16: return exists && !st.is_dir && zel_oe_file_access(os.c_str(), 4) == 0 ? 1 : 0;
        case 2: {
            if (exists) return !st.is_dir && zel_oe_file_access(os.c_str(), 2) == 0 ? 1 : 0;
            // Probe by creating the file exclusively, so that a file that
            // appears meanwhile is never the one deleted.
            const int fd = zel_oe_file_create_excl(os.c_str(), 0600);
            if (fd < 0) return 0;
            zel_oe_file_close(fd);
            zel_oe_file_unlink(os.c_str());
            return 1;
        }
        default: return 0;
    }
}
ZEL_OE_STD_CATCH(0)

namespace {

int permission_add(const char *path, uint32_t bit) {
    const std::string os = zel_file_os_path(path);
    Zel_Oe_Stat st;
    if (os.empty() || zel_oe_file_stat(os.c_str(), &st) != 0) return -1;
    if ((st.mode & 0400) == 0 || (st.mode & bit) != 0) return 1;
    return zel_oe_file_chmod(os.c_str(), st.mode | bit) == 0 ? 1 : -1;
}

}  // namespace

int Zel_File_Write_Permission_Add(const char *path) try { return permission_add(path, 0200); }
ZEL_OE_STD_CATCH(-1)
int Zel_File_Execute_Permission_Add(const char *path) try { return permission_add(path, 0100); }
ZEL_OE_STD_CATCH(-1)

int Zel_File_Remove(const char *path) try {
    if (path == nullptr) return -1;
    log_command(std::string("REMOVE ") + path);
    const std::string os = zel_file_os_path(path);
    return !os.empty() && zel_oe_file_unlink(os.c_str()) == 0 ? 0 : -1;
}
ZEL_OE_STD_CATCH(-1)

namespace {

int copy_common(const char *src, const char *dst, bool logged) {
    if (src == nullptr || dst == nullptr) return 0;
    if (strcmp(src, dst) == 0) return 1;
    const std::string s = zel_file_os_path(src), d = zel_file_os_path(dst);
    if (logged) log_command("COPY " + s + " " + d);
    // Bytes still held for the source by the file table belong in the copy.
    zel_file_flush_path(s.c_str());
    // The platform copy recognises another spelling or a hard link of the
    // source and leaves it alone.
    const int code = s.empty() || d.empty() ? ZEL_OE_ENOENT : zel_oe_file_copy(s.c_str(), d.c_str());
    if (code != 0) {
        const std::string w = "(Win32 error: " + win32_text(code) + ")";
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, Zel_Report_Text("Error copying file (%s)", src),
                        w.c_str(), nullptr);
        return 0;
    }
    return 1;
}

int move_common(const char *src, const char *dst, bool logged) {
    if (src == nullptr || dst == nullptr) return 0;
    if (strcmp(src, dst) == 0) return 1;
    const std::string s = zel_file_os_path(src), d = zel_file_os_path(dst);
    if (logged) log_command("MOVE " + s + " " + d);
    zel_file_flush_path(s.c_str());
    if (!s.empty() && !d.empty() && zel_oe_file_same(s.c_str(), d.c_str())) return 1;
    const int code = s.empty() || d.empty() ? ZEL_OE_ENOENT : zel_oe_file_rename(s.c_str(), d.c_str());
    if (code != 0) {
        const std::string w = "(Win32 error: " + win32_text(code) + ")";
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, Zel_Report_Text("Error moving file (%s)", src), w.c_str(),
                        nullptr);
        return 0;
    }
    return 1;
}

}  // namespace

int Zel_File_Copy(const char *src, const char *dst) try { return copy_common(src, dst, true); }
ZEL_OE_STD_CATCH(0)
int Zel_File_Copy_Quiet(const char *src, const char *dst) try { return copy_common(src, dst, false); }
ZEL_OE_STD_CATCH(0)
int Zel_File_Move(const char *src, const char *dst) try { return move_common(src, dst, true); }
ZEL_OE_STD_CATCH(0)
int Zel_File_Move_Quiet(const char *src, const char *dst) try { return move_common(src, dst, false); }
ZEL_OE_STD_CATCH(0)

int Zel_File_Compare(const char *a, const char *b) try {
    if (a == nullptr || b == nullptr) return -1;
    log_command(std::string("COMP ") + zel_file_os_path(a) + " " + zel_file_os_path(b) + "\n");
    int fds[2] = {-1, -1};
    const char *paths[2] = {a, b};
    int result = 1;
    for (int k = 0; k < 2 && result == 1; ++k) {
        fds[k] = Zel_File_Open(paths[k], ZELC_FILE_READ | ZELC_FILE_QUIET);
        if (fds[k] < 0) {
            const std::string t = std::string("(: ") + zel_oe_strerror(zel_oe_error_last()) + ")";
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, Zel_Report_Text("Error opening file (%s)", paths[k]),
                            t.c_str(), nullptr);
            result = -1;
        }
    }
    if (result == 1 && Zel_File_Size(a) != Zel_File_Size(b)) result = -1;
    std::vector<char> x(64 * 1024), y(64 * 1024);
    while (result == 1) {
        const int n = Zel_File_Read(fds[0], x.data(), static_cast<int>(x.size()));
        if (n < 0) {
            const std::string t = std::string("(: ") + zel_oe_strerror(zel_oe_error_last()) + ")";
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, Zel_Report_Text("Error reading file (%s)", a),
                            t.c_str(), nullptr);
            result = -1;
            break;
        }
        const int m = n > 0 ? Zel_File_Read(fds[1], y.data(), n) : Zel_File_Read(fds[1], y.data(), 1);
        if (m < 0) {
            const std::string t = std::string("(: ") + zel_oe_strerror(zel_oe_error_last()) + ")";
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, Zel_Report_Text("Error reading file (%s)", b),
                            t.c_str(), nullptr);
            result = -1;
            break;
        }
        if (n == 0) {
            if (m != 0) result = -1;  // the second file grew
            break;
        }
        if (m != n || memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) result = -1;
    }
    for (int fd : fds)
        if (fd >= 0) Zel_File_Close(fd);
    return result;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Mod_Date_Get(const char *path, int *seconds) try {
    const std::string os = zel_file_os_path(path);
    Zel_Oe_Stat st;
    if (seconds == nullptr || os.empty() || zel_oe_file_stat(os.c_str(), &st) != 0) return -1;
    if (st.mtime < INT32_MIN || st.mtime > INT32_MAX) return -1;  // does not fit the 32-bit result
    *seconds = static_cast<int>(st.mtime);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Dir_Create(const char *path) try {
    const std::string os = zel_file_os_path(path);
    if (os.empty() || zel_oe_dir_make(os.c_str()) != 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "unable to create directory", path != nullptr ? path : "",
                        nullptr);
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Dir_Current_Get(char *buffer) try {
    if (buffer == nullptr) return 0;
    char tmp[4096];
    if (zel_oe_getcwd(tmp, sizeof tmp) != 0) {
        buffer[0] = '\0';
        return 0;
    }
    put(buffer, tmp, 512);
    return static_cast<int>(strlen(buffer));
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Dir_Current_Set(const char *path) try {
    const std::string os = zel_file_os_path(path);
    const int code = os.empty() ? ZEL_OE_ENOENT : zel_oe_chdir(os.c_str());
    if (code != 0) {
        const std::string t = std::string("(: ") + zel_oe_strerror(code) + ")";
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "Unable to change directory", t.c_str(),
                        Zel_Error_Dir_Path(path != nullptr ? path : ""));
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

namespace {

Zel_Ll *names_list(const std::vector<std::string> &names) {
    Zel_Ll *list = Zel_Ll_Create();
    if (list == nullptr) return nullptr;
    for (const std::string &n : names) {
        // A name that cannot be stored fails the listing (the allocator has
        // reported it): a shorter list would pass for the whole directory.
        char *s = static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, static_cast<int>(n.size()) + 1));
        if (s != nullptr) memcpy(s, n.c_str(), n.size() + 1);
        if (s == nullptr || Zel_Ll_Append_Tail_Cell(list, s) == nullptr) {
            if (s != nullptr) Zel_Catmem_Dealloc(s);
            Zel_Ll_Destroy(list, 1);
            return nullptr;
        }
    }
    return list;
}

}  // namespace

Zel_Ll *Zel_File_Dir_Contents(const char *dir) try {
    const std::string os = zel_file_os_path(dir);
    std::vector<std::string> names;
    const int r = os.empty() ? ZEL_OE_ENOENT : zel_oe_dir_list(os.c_str(), names);
    if (r == ZEL_OE_ENOENT || r == ZEL_OE_ENOTDIR) return reinterpret_cast<Zel_Ll *>(static_cast<intptr_t>(-1));
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const std::string &n) { return n.empty() || n[0] == '.'; }),
        names.end());
    // readdir's order is arbitrary; callers compare listings, so sort them.
    std::sort(names.begin(), names.end());
    return names_list(names);
}
ZEL_OE_STD_CATCH(nullptr)

Zel_Ll *Zel_File_Volumes_Get(void) try { return names_list({std::string(ZELC_PATH_SEP_STR)}); }
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Archive_Init(const char *archive) try {
    const std::string os = zel_file_os_path(archive);
    if (!os.empty()) zel_oe_file_unlink(os.c_str());
    zell_archive_members.clear();
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Archive_Add(const char * /*archive*/, const char *member) try {
    if (member != nullptr) zell_archive_members.emplace_back(member);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Archive_Sort(const char *archive) try {
    std::vector<std::string> members;
    members.swap(zell_archive_members);  // released on every path
    char name[64];
    snprintf(name, sizeof name, "archive.%lu", static_cast<unsigned long>(zel_oe_getpid()));
    char list_path[ZELC_FILE_PATH_SIZE];
    Zel_File_Temp_Pathname_Get(name, list_path);
    const std::string os_list = zel_file_os_path(list_path);
    // A stale list of an earlier process of the same id goes first; the new
    // one is created exclusively so that a planted file or link is not used.
    zel_oe_file_unlink(os_list.c_str());
    const int fd = zel_oe_file_create_excl(os_list.c_str(), 0600);
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "Archive construction failed",
                        Zel_Report_Text("Unable to open temporary file (%s)", list_path), nullptr);
        return -1;
    }
    // The archiver reads the list as a native text file: LF line ends.
    std::string text;
    for (const std::string &m : members) {
        const std::string os = zel_file_os_path(m.c_str());
        text += os.find(' ') != std::string::npos ? "\"" + os + "\"" : os;
        text += '\n';
    }
    const bool written = zel_oe_file_write(fd, text.data(), text.size()) == static_cast<long>(text.size());
    zel_oe_file_close(fd);
    int result = -1;
    if (written) {
        const std::vector<std::string> argv = {ZelE_Arch_Prog,           "OP", "arch", "IF", os_list, "OF",
                                               zel_file_os_path(archive)};
        if (ZelE_Verbose_Mk) {
            std::string shown;
            for (const std::string &a : argv) shown += (shown.empty() ? "" : " ") + a;
            shown += "\n";
            zel_oe_stdout_write(shown.data(), shown.size());
        }
        const int status = std::max(zel_oe_spawn_wait(argv), -1);
        result = status == 0 ? 1 : -1;
        if (result != 1) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "Archive construction failed",
                            Zel_Report_Text("(archiver %s exited with status %d)", ZelE_Arch_Prog, status), nullptr);
        }
    } else {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "Archive construction failed",
                        Zel_Report_Text("Unable to open temporary file (%s)", list_path), nullptr);
    }
    zel_oe_file_unlink(os_list.c_str());
    return result;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Header(int fd, const char *first, const char *second) try {
    static const char *const kLines[8] = {
        "",
        "This file was generated.",
        "",
        "Do not edit it by hand:",
        "changes are lost when it is",
        "generated again.",
        "",
        "",
    };
    if (Zel_File_Print(fd, "/* $ */|", first != nullptr ? first : "") != 1) return -1;
    if (Zel_File_Print(fd, "/* $ */||", second != nullptr ? second : "") != 1) return -1;
    const std::string stars = "/" + std::string(39, '*') + "/";
    std::string box = stars + "\r\n";
    for (const char *l : kLines) {
        const size_t n = strlen(l);
        const size_t left = (37 - n) / 2;
        box += "/*" + std::string(left, ' ') + l + std::string(37 - n - left, ' ') + "*/\r\n";
    }
    box += stars + "\r\n\r\n";
    return Zel_File_Write_Block(fd, box.data(), static_cast<int>(box.size()));
}
ZEL_OE_STD_CATCH(-1)
