// zel-tfile: look at typed files from the command line.
//
//   zel-tfile [--types FILE] [--dirs DIR[:DIR...]] COMMAND [ARGS]
//
// info prints every header field, the comment history and the sizes of a
// file; verify opens each file as a read would and prints its open status;
// ls lists the model directory.  The other commands (copies, moves,
// removals, comparisons, backups, parse) live in tools/zel_tfile/ops.cpp.
//
// The type table comes from --types, or is inferred from the headers of the
// files found (type index and versions from each header, the suffix from
// the file name, a checksum when the header carries one).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_tfile/tool.h"

namespace {

const char kUsage[] =
    "usage: zel-tfile [--types FILE] [--dirs DIR[:DIR...]] COMMAND [ARGS]\n"
    "\n"
    "Typed files: look at their headers, verify them, list the model directory.\n"
    "\n"
    "commands:\n"
    "  info FILE           every header field, the comment history and the sizes\n"
    "  verify FILE...      the open status and its text for each file (exit 1 if any fails)\n"
    "  ls                  the model directory: type, name, directory, shadowed copies\n";

const char kOptions[] =
    "\n"
    "options:\n"
    "  --types FILE        the type table, one type a line:\n"
    "                      INDEX SUFFIX HEADER_TYPE CURRENT OLDEST FLAGS [DESCRIPTION]\n"
    "                      versions as 2.0.A; FLAGS \"-\" or a comma list of checksum, arch, dates\n"
    "                      (without it the table is inferred from the files' headers)\n"
    "  --dirs DIRS         the model directories, separated by ':' (default: the mod_dirs attribute)\n"
    "  --help              this text\n"
    "\n"
    "exit status: 0 success, 1 a file failed, 2 usage error\n";

// Limits the type index accepted from a table line or a file header. TypeAt grows the table up to
// the index it is given, so a damaged header could otherwise ask for a huge table.
constexpr int kMaxTypes = 1024;

// The type table, where a record's position is its type index. LoadTypes or Infer fills it through
// TypeAt, and Declare then passes its address to the library. All growth has to come before
// Declare, because a resize can move the records.
std::vector<Zel_Tfile_Type_Rec> g_types;

void Fail(const std::string &m) { fprintf(stderr, "zel-tfile: %s\n", m.c_str()); }

// Accepts exactly five characters: a digit, a dot, a digit, a dot and one more character, which is
// not restricted. So "2.0.A" passes and "2.10.A" does not. On failure *v is left unchanged.
bool ParseVersion(const std::string &s, int32_t *v) {
    // "2.0.A"
    if (s.size() != 5 || s[1] != '.' || s[3] != '.' || s[0] < '0' || s[0] > '9' || s[2] < '0' || s[2] > '9')
        return false;
    *v = ZELC_TFILE_VERSION(s[0] - '0', s[2] - '0', static_cast<unsigned char>(s[4]));
    return true;
}

std::string Version(int32_t v) {
    char b[32];
    // The major number is in bits 16 to 23, the minor in bits 8 to 15 and the letter in the low
    // byte: 0x20041 prints as 2.0.A (0x20041). A low byte under 32 is shown as '?' to keep control
    // characters out of the output.
    snprintf(b, sizeof b, "%d.%d.%c (0x%X)", (v >> 16) & 0xff, (v >> 8) & 0xff, (v & 0xff) >= 32 ? v & 0xff : '?', v);
    return b;
}

// Returns the record for an index and grows the table when needed, filling gaps with placeholder
// records. The index must not be negative, which the callers check. The reference is good only
// until the next call that grows the table.
Zel_Tfile_Type_Rec &TypeAt(int index) {
    if (static_cast<int>(g_types.size()) <= index) {
        const size_t from = g_types.size();
        g_types.resize(static_cast<size_t>(index) + 1);
        for (size_t i = from; i < g_types.size(); ++i) {
            Zel_Tfile_Type_Rec &r = g_types[i];
            memset(&r, 0, sizeof r);
            // An unused index: a one-letter suffix matches no file name.
            snprintf(r.suffix, sizeof r.suffix, "z");
            // Infer also uses this header type to recognise a record that no file has filled yet.
            r.header_type = ZELC_TFILE_HDR_NONE;
            r.current_version = r.oldest_version = ZELC_TFILE_VERSION(0, 0, 'A');
        }
    }
    return g_types[static_cast<size_t>(index)];
}

// Reads the table given with --types, skipping blank lines and lines that start with '#'. The
// first bad line stops the load with its line number; entries read before it stay in g_types, but
// main exits in that case. A later line for the same index overwrites the earlier one.
bool LoadTypes(const char *path) {
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        Fail(std::string("cannot read the type table ") + path);
        return false;
    }
    char line[1024];
    int n = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        ++n;
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (s.empty() || s[0] == '#') continue;
        char suffix[64] = "", cur[16] = "", old[16] = "", flags[128] = "";
        int index = -1, hdr = 0, used = 0;
        // Six fields are required; %n is not counted in the result and records where the text
        // after the flags begins. The widths leave one byte in each buffer for the terminator. In
        // "3 .abc 1 2.0.A 1.0.A dates Some text" the description is "Some text".
        if (sscanf(s.c_str(), "%d %63s %d %15s %15s %127s %n", &index, suffix, &hdr, cur, old, flags, &used) < 6 ||
            index < 0 || index >= kMaxTypes || strlen(suffix) > ZELC_TFILE_SUFFIX_MAX) {
            fclose(f);
            Fail(std::string(path) + ":" + std::to_string(n) + ": not a type line");
            return false;
        }
        Zel_Tfile_Type_Rec &r = TypeAt(index);
        // Fields are split at white space, so an empty suffix cannot be written directly; "-"
        // stands for it.
        snprintf(r.suffix, sizeof r.suffix, "%s", strcmp(suffix, "-") == 0 ? "" : suffix);
        snprintf(r.description, sizeof r.description, "%s", used > 0 ? s.c_str() + used : "");
        r.header_type = hdr;
        if (!ParseVersion(cur, &r.current_version) || !ParseVersion(old, &r.oldest_version)) {
            fclose(f);
            Fail(std::string(path) + ":" + std::to_string(n) + ": versions are written as 2.0.A");
            return false;
        }
        // The flags are looked up as substrings, so the order and the separator do not matter, "-"
        // sets none and unknown words are ignored.
        const std::string fl = flags;
        r.checksum_flag = fl.find("checksum") != std::string::npos ? ZELC_TFILE_CHECKSUM_ON : 0;
        r.arch_suffix_flag = fl.find("arch") != std::string::npos ? ZELC_TFILE_ARCH_SUFFIX_ON : 0;
        r.options = fl.find("dates") != std::string::npos ? ZELC_TFILE_OPT_MOD_DATES : 0;
        r.class_id = index;
    }
    fclose(f);
    return true;
}

// Reads the header of a file by path (within the verification limit).
bool ReadHeader(const std::string &path, Zel_Tfile_Hdr *h, int *pos) {
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
    if (fd < 0) return false;
    *pos = 0;
    // On success *pos is just past the header, which CmdInfo relies on to work out both the
    // header's offset and the size of the contents.
    const int r = Zel_Tfile_Hdr_Get(fd, h, pos, ZELC_TFILE_HDR_VERIFY_LIMIT);
    Zel_File_Close(fd);
    return r == 1;
}

// Returns the suffix with its dot: "a/b.abc" gives ".abc" and "x.tar.gz" gives ".gz". The
// directory part is cut off first, so a dot in a directory name does not count. A name without a
// dot, or with its only dot in front like ".profile", gives an empty string.
std::string SuffixOf(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
}

// Enters the type of one file into the inferred table.
void Infer(const std::string &path) {
    Zel_Tfile_Hdr h;
    int pos = 0;
    // Files without a readable header, or with an index outside the table's limits, are passed
    // over silently, since a model directory may hold other files.
    if (!ReadHeader(path, &h, &pos) || h.type_index < 0 || h.type_index >= kMaxTypes) return;
    Zel_Tfile_Type_Rec &r = TypeAt(h.type_index);
    const std::string suffix = SuffixOf(path);
    // The first file of a type settles its suffix and description. Later files of that type can
    // only widen the version range and turn the checksum flag on.
    if (r.header_type == ZELC_TFILE_HDR_NONE && suffix.size() <= ZELC_TFILE_SUFFIX_MAX) {
        snprintf(r.suffix, sizeof r.suffix, "%s", suffix.c_str());
        snprintf(r.description, sizeof r.description, "type %d (inferred)", h.type_index);
        r.header_type = ZELC_TFILE_HDR_FULL;
        r.current_version = r.oldest_version = h.type_version;
        r.class_id = h.type_index;
    }
    // Versions compare as plain integers because the major number is in the higher bits. Files at
    // 1.0.A and 2.0.A leave 1.0.A as the oldest and 2.0.A as the current version, so both lie
    // within the range.
    r.current_version = std::max(r.current_version, h.type_version);
    r.oldest_version = std::min(r.oldest_version, h.type_version);
    if (h.checksum != 0) r.checksum_flag = ZELC_TFILE_CHECKSUM_ON;
}

// Splits the --dirs value at colons, so "a:b" gives a and b, and an empty part stays in the list
// as an empty name. Without the option the directories come from the environment's list, so main
// must load the environment sources before calling this.
std::vector<std::string> Dirs(const std::string &opt) {
    std::vector<std::string> out;
    if (!opt.empty()) {
        size_t at = 0;
        for (;;) {
            const size_t c = opt.find(':', at);
            out.push_back(opt.substr(at, c == std::string::npos ? std::string::npos : c - at));
            if (c == std::string::npos) break;
            at = c + 1;
        }
        return out;
    }
    for (Zel_Ll_Cell *c = ZelE_Env_Mod_Dirs.head; c != nullptr; c = c->next)
        out.push_back(static_cast<const char *>(c->element));
    return out;
}

// Hands the type table and the directory list to the library; it must run before anything that
// asks the library about types. With have_table false it first infers the table from the files in
// dirs. info and verify pass true and no directories, as they have already inferred types from the
// files named.
void Declare(const std::vector<std::string> &dirs, bool have_table) {
    if (!have_table)
        for (const std::string &d : dirs) {
            Zel_Ll *names = Zel_File_Dir_Contents(d.c_str());
            // A null pointer and the pointer value -1 both mean there is no list to walk; such a
            // directory adds nothing to the inferred table.
            if (names == nullptr || names == reinterpret_cast<Zel_Ll *>(-1)) continue;
            for (Zel_Ll_Cell *c = names->head; c != nullptr; c = c->next)
                Infer(d + "/" + static_cast<const char *>(c->element));
            Zel_Ll_Destroy(names, 1);
        }
    // Makes sure the library gets at least one record, even if it is a placeholder, when no typed
    // file was found.
    if (g_types.empty()) TypeAt(0);
    Zel_Tfile_Dir_Desc(g_types.data(), static_cast<int>(g_types.size()), static_cast<int>(g_types.size()));
    Zel_Ll *list = Zel_Textlist_Create();
    for (const std::string &d : dirs) Zel_Textlist_Append(list, d.c_str(), ZELD_TL_END);
    Zel_Tfile_Dir_Build(list);  // the list stays alive with the directory
}

const char *TypeName(int t) { return g_types[static_cast<size_t>(t)].description; }

// The status of a read open of the file at path, as verify reports it.
int StatusOf(const std::string &path, int *type) {
    *type = -1;
    // Tested first so that an absent file is reported as such, not as corrupt when its header
    // cannot be read.
    if (Zel_File_Missing(path.c_str())) return ZELC_TFILE_NO_FILE;
    int t = -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    // The type index in the header is preferred; the file name decides only when the header is
    // unreadable or its index is outside the declared table. If neither gives a type, *type stays
    // -1 and the status is corrupt.
    if (ReadHeader(path, &h, &pos) && h.type_index >= 0 && h.type_index < Zel_Tfile_Num_Types())
        t = h.type_index;
    else if (Zel_Tfile_Type(path.c_str(), &t) != 1)
        return ZELC_TFILE_CORRUPT;
    *type = t;
    const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
    // The file was found to exist above, so a failed open is reported as a permission problem.
    if (fd < 0) return ZELC_TFILE_NO_PERM;
    int st = 0;
    Zel_Tfile_Verify_Core(fd, t, 0, &st);
    // The suffix must name the header's type too.
    int by_suffix = -1;
    // Tested only after a clean verification, so that a more specific status is not replaced. A
    // suffix that names no known type does not count as a conflict.
    if (st == 0 && Zel_Tfile_Type(path.c_str(), &by_suffix) == 1 && by_suffix != t) st = ZELC_TFILE_CORRUPT;
    Zel_File_Close(fd);
    return st;
}

// argv[0] is the command's own name, so the files start at 1. A failed file is counted and the
// loop goes on, so each file gets its line and the exit status covers them all.
int CmdVerify(int argc, char **argv, bool have_table) {
    if (argc < 2) {
        Fail("verify needs at least one file; see --help");
        return 2;
    }
    // All the files are inferred before Declare, so two files of one type with different versions
    // are both checked against the range that covers them.
    if (!have_table)
        for (int i = 1; i < argc; ++i) Infer(argv[i]);
    Declare({}, true);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        int type = -1;
        const int st = StatusOf(argv[i], &type);
        const char *text = st == 0 ? "verified" : Zel_Tfile_Status_Text(st);
        printf("%s: %d %s\n", argv[i], st, text);
        if (st != 0) ++failed;
    }
    return failed > 0 ? 1 : 0;
}

// Prints the header as stored, then the status StatusOf works out. The fields are shown even when
// verification fails, as long as a header can be read, and the exit status follows the
// verification.
int CmdInfo(int argc, char **argv, bool have_table) {
    if (argc != 2) {
        Fail("info takes one file; see --help");
        return 2;
    }
    const std::string path = argv[1];
    if (Zel_File_Missing(path.c_str())) {
        Fail(path + ": " + Zel_Tfile_Status_Text(ZELC_TFILE_NO_FILE));
        return 1;
    }
    if (!have_table) Infer(path);
    Declare({}, true);
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (!ReadHeader(path, &h, &pos)) {
        Fail(path + ": no typed-file header within the first 2048 bytes");
        return 1;
    }
    const int size = Zel_File_Size(path.c_str());
    // The first operand is widened so that the whole sum is done in 64 bits; three large sizes
    // from a damaged header could overflow an int.
    const int64_t opt = static_cast<int64_t>(h.comments_size) + h.second_size + h.third_size;
    printf("file:                 %s\n", path.c_str());
    // pos is where the header ends, so subtracting the header's size gives its start.
    printf("header offset:        %d\n", pos - ZELC_TFILE_HDR_SIZE);
    printf("magic:                %s\n", h.magic);
    printf("app version:          %s\n", Version(h.app_version).c_str());
    printf("type version:         %s\n", Version(h.type_version).c_str());
    printf("type index:           %d\n", h.type_index);
    printf("program:              %s\n", h.program);
    printf("creation time:        %d\n", h.creation_time);
    printf("modification time:    %d\n", h.modification_time);
    printf("revision:             %d\n", h.revision);
    printf("modifier host:        %s\n", h.modifier_host);
    printf("modifier user:        %s\n", h.modifier_user);
    printf("edit lock:            %d (time %d, host %s, user %s)\n", h.edit_lock, h.edit_lock_time, h.edit_lock_host,
           h.edit_lock_user);
    printf("permanent lock:       %d (time %d, owner %s)\n", h.perm_lock, h.perm_lock_time, h.perm_lock_owner);
    printf("checksum:             0x%08X\n", static_cast<unsigned>(h.checksum));
    printf("byte count:           %d\n", h.byte_count);
    printf("file size:            %d\n", size);
    printf("comments size:        %d\n", h.comments_size);
    printf("second section size:  %d\n", h.second_size);
    printf("third section size:   %d\n", h.third_size);
    // What remains after the header and the three optional sections. A 5000-byte file with pos at
    // 600 and sections of 100, 50 and 0 bytes has 4250 bytes of contents.
    printf("contents size:        %lld\n", static_cast<long long>(size - pos - opt));
    printf("suite id:             %d\n", h.suite_id);
    int type = -1;
    const int st = StatusOf(path, &type);
    printf("status:               %d %s\n", st, st == 0 ? "verified" : Zel_Tfile_Status_Text(st));
    // StatusOf leaves type at -1 when it finds none, so that is tested before the type is used to
    // ask for its header type.
    if (h.comments_size > 0 && type >= 0 && Zel_Tfile_Hdr_Type(type) == ZELC_TFILE_HDR_FULL) {
        const int fd = Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
        Zel_Ll lines;
        // Initialised before the open is tested, so the loop and the release below also work on an
        // empty list when the file cannot be opened.
        Zel_Ll_Init(&lines);
        if (fd >= 0) Zel_Tfile_Hdr_Comments_Get(fd, type, &lines);
        printf("comments:\n");
        for (Zel_Ll_Cell *c = lines.head; c != nullptr; c = c->next) {
            std::string l = static_cast<const char *>(c->element);
            // The stored lines may end in a newline; one is removed because the printf adds its
            // own.
            if (!l.empty() && l.back() == '\n') l.pop_back();
            printf("    %s\n", l.c_str());
        }
        Zel_Textlist_Lines_Dealloc(&lines);
        if (fd >= 0) Zel_File_Close(fd);
    }
    return st == 0 ? 0 : 1;
}

// Walks the library's directory type by type, so the output is grouped by type index. It takes
// dirs already split by main and accepts no arguments beyond the command name.
int CmdLs(int argc, const std::vector<std::string> &dirs, bool have_table) {
    if (argc != 1) {
        Fail("ls takes no arguments; see --help");
        return 2;
    }
    if (dirs.empty()) {
        Fail("no model directories: give --dirs or set mod_dirs");
        return 2;
    }
    Declare(dirs, have_table);
    for (int t = 0; t < Zel_Tfile_Num_Types(); ++t) {
        const Zel_Tfile_Type_Entry &e = ZelI_Tfile_Directory[t];
        for (Zel_Ll_Cell *c = e.cells->head; c != nullptr; c = c->next) {
            const Zel_Tfile_Fcell *f = static_cast<const Zel_Tfile_Fcell *>(c->element);
            printf("%-8s %-24s %s", e.record->suffix, f->name, f->dir);
            Zel_Ll l;
            Zel_Ll_Init(&l);
            Zel_Tfile_Dir_List_Get(t, f->name, 1, &l);
            // The first entry of the list is skipped because it is the copy whose directory is
            // already on the line; the rest are copies it hides. The null test covers an empty
            // list.
            for (Zel_Ll_Cell *s = l.head != nullptr ? l.head->next : nullptr; s != nullptr; s = s->next)
                printf("  (shadowed: %s)", static_cast<const char *>(s->element));
            Zel_Ll_Dealloc_Cells(&l);
            printf("\n");
        }
    }
    (void)TypeName;
    return 0;
}

}  // namespace

// Reads the global options up to the first other argument, which is the command, then sets up the
// library, the type table and the directories before dispatching. Options after the command name
// are left for the command.
int main(int argc, char **argv) {
    std::string types, dirs;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printf("%s%s%s", kUsage, zel_tfile_tool_ops_help, kOptions);
            return 0;
        }
        if (a == "--types" || a == "--dirs") {
            // Checked here because the value is taken with ++i below, which would otherwise step
            // past the last argument.
            if (i + 1 >= argc) {
                Fail(a + " needs a value; see --help");
                return 2;
            }
            (a == "--types" ? types : dirs) = argv[++i];
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option " + a + "; see --help");
            return 2;
        }
        break;
    }
    if (i >= argc) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    // The library with the environment's attributes (mod_dirs), without
    // taking the tool's own arguments for attributes.
    char *no_args[] = {argv[0], nullptr};
    Zel_Open(1, no_args);
    // The environment database when the user has one, and the shell's variables.
    char home[ZELC_PATH_BUF_SIZE] = "";
    Zel_User_Home_Get(home);
    const std::string db = std::string(home) + "/nx_admin/env_db";
    // The database is added as a source only if the file exists; the shell's variables are used in
    // either case.
    const int sources = ZELD_ENV_USE_SHELL | (Zel_File_Missing(db.c_str()) ? 0 : ZELD_ENV_USE_ENV_DB);
    Zel_Env_Std_Sources(1, no_args, "nx_admin", sources | ZELD_ENV_NON_INTERACTIVE);
    Zel_Env_Static_Requests(nullptr, 0);
    const bool have_table = !types.empty();
    // A bad type table ends the run before any command starts. The reason has already been printed
    // by LoadTypes.
    if (have_table && !LoadTypes(types.c_str())) return 2;
    // Must follow the calls that load the environment, since without --dirs the list is read from
    // there.
    const std::vector<std::string> d = Dirs(dirs);
    const std::string cmd = argv[i];
    // Shifts the arguments so that the command name becomes index 0. For "zel-tfile --dirs a:b
    // info x.abc" argc is 5 and i is 3, so the command sees 2 arguments with the file at index 1.
    const int sub_argc = argc - i;
    char **sub_argv = argv + i;
    // info and verify do not use the directory list; they declare types from --types or from the
    // files they are given.
    if (cmd == "info") return CmdInfo(sub_argc, sub_argv, have_table);
    if (cmd == "verify") return CmdVerify(sub_argc, sub_argv, have_table);
    if (cmd == "ls") return CmdLs(sub_argc, d, have_table);
    // The file operations work over the model directory.
    Declare(d, have_table);
    const int r = zel_tfile_tool_ops(sub_argc, sub_argv);
    // -1 is kept for a command name that was not recognised and becomes a usage error; other
    // results are passed on as the exit status.
    if (r == -1) {
        Fail("unknown command " + cmd + "; see --help");
        return 2;
    }
    return r;
}
