// zel-tfile file-operation commands over the model directory: cp, mv, rm,
// cmp, backups and parse.  Files are named as in the model directory, by
// base name and type suffix ("router.mdl"); the suffix picks the type.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_tfile/tool.h"

// Turns one command line into calls on the Zel_Tfile functions and an exit status. The entry point
// at the end picks a handler by argv[0]; the handler checks the argument count, then has Resolve
// split the first file argument into a type and a base name. Later steps work on that pair, so a
// second name is read against the type of the first. Results go to standard output and complaints
// to standard error, and no state is kept between calls.
const char *const zel_tfile_tool_ops_help =
    "  cp FILE NAME        copy a typed file to the name (suffix optional)\n"
    "  mv FILE NAME        rename a typed file\n"
    "  rm FILE             remove a typed file\n"
    "  cmp FILE FILE       compare the contents of two files of one type (0 equal, 1 differ)\n"
    "  backups FILE        list the numbered backups of a file: revision and path\n"
    "  parse FILE          print the parsed header values and blocks, or the syntax error\n";

namespace {

// A name that stays in its directory: no separators, not "." or "..".
bool NameSafe(const char *name) {
    // Null and empty are refused here, so strpbrk below gets a real string.
    if (name == nullptr || name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strpbrk(name, "/\\:") == nullptr;
}

std::string BackupDir() { return std::string(ZelE_Env_Admin_Dir) + "/bk"; }

// The numbered backups of a file in the backup directory ("name_bk<n>" and
// the type's suffix text), by revision.
std::vector<std::pair<int, std::string>> BackupList(int type, const std::string &name) {
    // An unreadable directory and a file without backups both give an empty list.
    std::vector<std::pair<int, std::string>> found;
    char tail[ZELC_TFILE_PATH_SIZE];
    // Formatting an empty base name leaves just the type's suffix text, which is matched against
    // the end of each entry.
    Zel_Tfile_Name(type, "", tail);
    const std::string prefix = name + "_bk", suffix = tail, dir = BackupDir();
    Zel_Ll *entries = Zel_File_Dir_Contents(dir.c_str());
    if (entries == nullptr || entries == reinterpret_cast<Zel_Ll *>(-1)) return found;
    for (Zel_Ll_Cell *c = entries->head; c != nullptr; c = c->next) {
        const std::string e = static_cast<const char *>(c->element);
        // The length test comes first: it leaves at least one character for the revision and keeps
        // prefix and suffix from overlapping. For "router" with suffix ".mdl", "router_bk12.mdl"
        // passes and leaves "12".
        if (e.size() <= prefix.size() + suffix.size() || e.compare(0, prefix.size(), prefix) != 0 ||
            e.compare(e.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = e.substr(prefix.size(), e.size() - prefix.size() - suffix.size());
        // Nine digits at most keep the value within a 32-bit int, so std::stoi cannot throw. A
        // leading zero is refused, so "07" is skipped while "0" alone counts, and each revision
        // has one spelling.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
            (digits.size() > 1 && digits[0] == '0'))
            continue;
        found.emplace_back(std::stoi(digits), dir + "/" + e);
    }
    Zel_Ll_Destroy(entries, 1);
    // Pairs compare by the integer first, so revision 2 comes before 10, which sorting by path
    // would reverse.
    std::sort(found.begin(), found.end());
    return found;
}

// A file named by base name and suffix: its type and base name.
struct Named {
    // Stays -1 until Resolve succeeds.
    int type = -1;
    std::string name;
};

// Writes to out only on success; on failure it has already printed the reason, so callers just
// return their status.
bool Resolve(const char *arg, Named *out) {
    if (arg == nullptr || !NameSafe(arg)) {
        fprintf(stderr, "zel-tfile: not a file name of the model directory: %s\n", arg != nullptr ? arg : "");
        return false;
    }
    int type = -1;
    char base[ZELC_TFILE_PATH_SIZE];
    // The type must be found first, since stripping the suffix depends on it. An empty base name
    // is refused as well.
    if (Zel_Tfile_Type(arg, &type) != 1 || Zel_Tfile_Basename(type, arg, base) == nullptr || base[0] == '\0') {
        fprintf(stderr, "zel-tfile: no typed-file type has the suffix of %s\n", arg);
        return false;
    }
    out->type = type;
    out->name = base;
    return true;
}

// A target name: with or without the source's suffix.
bool Target(const char *arg, int type, std::string *name) {
    if (arg == nullptr || !NameSafe(arg)) {
        fprintf(stderr, "zel-tfile: not a file name of the model directory: %s\n", arg != nullptr ? arg : "");
        return false;
    }
    // An argument that doesn't yield a base name for this type is taken whole, so with a .mdl
    // source both "edge" and "edge.mdl" can name the same target.
    char base[ZELC_TFILE_PATH_SIZE];
    *name = Zel_Tfile_Basename(type, arg, base) != nullptr ? base : arg;
    if (name->empty()) {
        fprintf(stderr, "zel-tfile: empty name: %s\n", arg);
        return false;
    }
    return true;
}

// Expects a pair already filled by Resolve; arg is used just for the message, so the user sees the
// name as typed.
bool Known(const Named &f, const char *arg) {
    if (Zel_Tfile_Exists(f.type, f.name.c_str()) == 1) return true;
    fprintf(stderr, "zel-tfile: %s is not in the model directory\n", arg);
    return false;
}

void PrintPath(int type, const std::string &name) {
    char p[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name.c_str(), p) == 1) printf("%s\n", p);
}

// Returns 2, which keeps a usage error apart from the 1 that cmp gives for differing files.
int Usage(const char *cmd) {
    fprintf(stderr, "zel-tfile: wrong arguments for %s; see --help\n", cmd);
    return 2;
}

// argc counts the command name, so two file arguments make 3.
int CopyOrMove(int argc, char **argv, bool move) {
    if (argc != 3) return Usage(argv[0]);
    Named from;
    std::string to;
    // The order matters: Target needs the type that Resolve stores in from, and the short circuit
    // stops at the first failure, so one message is printed.
    if (!Resolve(argv[1], &from) || !Known(from, argv[1]) || !Target(argv[2], from.type, &to)) return 1;
    const int r = move ? Zel_Tfile_Move(from.type, from.name.c_str(), to.c_str())
                       : Zel_Tfile_Copy(from.type, from.name.c_str(), to.c_str());
    if (r != 1) {
        fprintf(stderr, "zel-tfile: %s %s %s failed\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    // The path is looked up after the operation, so it shows where the target name now resolves.
    PrintPath(from.type, to);
    return 0;
}

int Remove(int argc, char **argv) {
    if (argc != 2) return Usage(argv[0]);
    Named f;
    if (!Resolve(argv[1], &f) || !Known(f, argv[1])) return 1;
    char p[ZELC_TFILE_PATH_SIZE];
    // The path is taken before the removal, because afterwards the name may resolve to another
    // copy or to none.
    Zel_Tfile_Path(f.type, f.name.c_str(), p);
    const std::string path = p;
    if (Zel_Tfile_Remove(f.type, f.name.c_str()) != 1) {
        fprintf(stderr, "zel-tfile: could not remove %s\n", path.c_str());
        return 1;
    }
    printf("removed %s\n", path.c_str());
    // A copy in a later model directory is what the name means now.
    if (Zel_Tfile_Exists(f.type, f.name.c_str()) == 1) {
        printf("now ");
        PrintPath(f.type, f.name);
    }
    return 0;
}

// Failures before the comparison return 2 rather than 1, so a script can tell them from a
// difference.
int Compare(int argc, char **argv) {
    if (argc != 3) return Usage(argv[0]);
    Named a;
    std::string b;
    if (!Resolve(argv[1], &a) || !Known(a, argv[1]) || !Target(argv[2], a.type, &b)) return 2;
    if (Zel_Tfile_Exists(a.type, b.c_str()) != 1) {
        fprintf(stderr, "zel-tfile: %s is not in the model directory\n", argv[2]);
        return 2;
    }
    // Here the type comes last, unlike in the other Zel_Tfile calls of these commands.
    const int r = Zel_Tfile_Compare(a.name.c_str(), b.c_str(), a.type);
    printf("%s\n", r == 1 ? "equal" : "differ");
    return r == 1 ? 0 : 1;
}

int Backups(int argc, char **argv) {
    if (argc != 2) return Usage(argv[0]);
    Named f;
    // Known is not asked, so backups can still be listed after the file itself has gone from the
    // model directory.
    if (!Resolve(argv[1], &f)) return 1;
    for (const auto &[revision, path] : BackupList(f.type, f.name)) printf("%d %s\n", revision, path.c_str());
    return 0;
}

int Parse(int argc, char **argv) {
    if (argc != 2) return Usage(argv[0]);
    Named f;
    if (!Resolve(argv[1], &f) || !Known(f, argv[1])) return 1;
    // Starts as a failure, so the command reports success only if the loader sets it to 0.
    int32_t status = -1;
    // A syntax error is reported on standard error with the file and line.
    Zel_Tfile_Parse *p = Zel_Tfile_Parse_File_Load(f.name.c_str(), f.type, &status);
    if (p != nullptr && status == 0) Zel_Tfile_Parse_Print(p);
    Zel_Tfile_Parse_Destroy(p);
    if (status != 0) fprintf(stderr, "zel-tfile: parse status %d\n", status);
    return status == 0 ? 0 : 1;
}

}  // namespace

// Returning -1 for a name not handled here, distinct from the handlers' 0, 1 and 2, lets the
// caller tell an unknown command from a failed one.
int zel_tfile_tool_ops(int argc, char **argv) {
    if (argc < 1 || argv[0] == nullptr) return -1;
    const std::string cmd = argv[0];
    if (cmd == "cp") return CopyOrMove(argc, argv, false);
    if (cmd == "mv") return CopyOrMove(argc, argv, true);
    if (cmd == "rm") return Remove(argc, argv);
    if (cmd == "cmp") return Compare(argc, argv);
    if (cmd == "backups") return Backups(argc, argv);
    if (cmd == "parse") return Parse(argc, argv);
    return -1;
}
