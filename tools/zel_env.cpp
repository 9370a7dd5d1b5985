// zel-env: looks inside environment databases and environment files.
//
//   zel-env list [FILE...]     the pairs, in the precedence a program sees
//   zel-env check FILE...      every line that reading would reject or ignore
//   zel-env new [--force] [FILE] [NAME=VALUE...]   a fresh database
//
// Reading and writing go through the library (Zel_Env_Pair_List_File_Read,
// Zel_Env_Pair_List_File_Write), so what is listed is what programs read.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tool_bytes.h"
#include "zel.h"

namespace {

namespace fs = std::filesystem;

// Runs one of three commands on environment files: list prints the pairs as the library merges
// them, check compares the library's reading with a second walk that knows line numbers, and new
// writes a fresh database. main opens the library and registers on_warning before a command
// starts, because list and check depend on the globals it fills. Scanner repeats the grammar of
// the library's reader, so a change to that grammar has to be made in both. The commands return
// the exit status: 0 for success, 1 for findings or files that fail, 2 for wrong usage.
const char kHelp[] =
    "Usage: zel-env list [FILE...]\n"
    "       zel-env check FILE...\n"
    "       zel-env new [--force] [FILE] [NAME=VALUE...]\n"
    "Looks inside environment databases and environment files.\n"
    "\n"
    "  list    prints every pair of the files (default: your environment database)\n"
    "          in the order a program finds them: name, value, source file; a pair\n"
    "          hidden by an earlier one of the same name is marked (overridden).\n"
    "          Files are read as -ef files are: a later file goes ahead.\n"
    "  check   reports each line that reading would reject (a parse error stops\n"
    "          the file there), ignore (lines after such an error) or override\n"
    "          (a later pair of the same name wins).  Exit status 1 if any.\n"
    "  new     writes a fresh environment database (default: your database path),\n"
    "          holding the pairs given as NAME=VALUE (VALUE a,b,c makes a list);\n"
    "          an existing file is kept unless --force.\n"
    "\n"
    "Your environment database is $ENV_DB when set, else $HOME/nx_admin/env_db.\n"
    "\n"
    "Environment files: one pair per \"name: value\"; a list is \"name: a, b, c\" and\n"
    "may continue on the next lines after a comma; \"...\" quotes a value with\n"
    "blanks, colons or commas; ^ escapes the next character (^n newline, ^t tab);\n"
    "# starts a comment to the end of the line.\n"
    "\n"
    "Options: --help  this text;  --version  the library's version.\n"
    "Exit status: 0 success, 1 a file is unreadable or (check) has findings,\n"
    "2 usage error.\n";

int usage(const char *why) {
    fprintf(stderr, "zel-env: %s\nTry 'zel-env --help'.\n", why);
    return 2;
}

// The database a program reads when nothing else is said.
std::string default_db() {
    const char *v = getenv("ENV_DB");
    // The lower-case name is tried only when ENV_DB is unset. An ENV_DB set to nothing skips it
    // and falls through to the home path, and without HOME the path is relative to the current
    // directory.
    if (v == nullptr) v = getenv("env_db");
    if (v != nullptr && v[0] != '\0') return v;
    const char *home = getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/nx_admin/env_db";
}

// Warnings of the library while a file is read: the first one, with the
// line it was given for.
std::string g_warning;
int g_warning_line = 0;
void on_warning(const char *, const char *m1, const char *, const char *) {
    // A non-empty g_warning blocks later warnings, so a reader of it must clear it before the next
    // file. The line is copied here, while the library's counter still stands at the warning. A
    // null text leaves g_warning empty and so counts as no warning.
    if (g_warning.empty()) {
        g_warning = m1 != nullptr ? m1 : "";
        g_warning_line = ZelI_Env_File_Line_Num;
    }
}

std::string value_text(const Zel_Env_Pair *p) {
    // is_list decides what value points to: a plain string, or a list of strings that is joined
    // with commas. The walk moves the position of that inner list only, so cmd_list can call this
    // in the middle of walking the outer one.
    if (!p->is_list) return static_cast<const char *>(p->value);
    std::string s;
    Zel_Ll *l = static_cast<Zel_Ll *>(p->value);
    for (void *e = Zel_Ll_Position_Head(l); e != nullptr; e = Zel_Ll_Forward(l)) {
        if (!s.empty()) s += ", ";
        s += static_cast<const char *>(e);
    }
    return s;
}

int cmd_list(const std::vector<std::string> &files) {
    Zel_Ll *list = Zel_Ll_Create();
    int status = 0;
    for (const std::string &f : files) {
        if (Zel_Env_Pair_List_File_Read(f.c_str(), list) != 1) {
            fprintf(stderr, "zel-env: cannot read %s%s\n", f.c_str(),
                    files.size() == 1 && f == default_db() ? " (make one with: zel-env new)" : "");
            // An unreadable file does not end the run: the other files are still read and listed,
            // and the failure shows in the exit status.
            status = 1;
        }
        if (!g_warning.empty()) {
            fprintf(stderr, "zel-env: %s:%d: %s (the rest of the file is not read)\n", f.c_str(), g_warning_line,
                    g_warning.c_str());
            // Without this, on_warning would drop the next file's warning and this one would be
            // printed again under the wrong name.
            g_warning.clear();
        }
    }
    if (status != 0 && list->count == 0) return status;
    std::map<std::string, int> seen;
    printf("%-24s %-32s %s\n", "NAME", "VALUE", "SOURCE");
    for (void *e = Zel_Ll_Position_Head(list); e != nullptr; e = Zel_Ll_Forward(list)) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(e);
        // The counter is tested before it goes up: the first pair of a name sees 0 and is the one
        // in force, the second sees 1 and is marked.
        const bool hidden = seen[p->name]++ > 0;
        printf("%-24s %-32s %s%s\n", p->name, value_text(p).c_str(), p->file_name != nullptr ? p->file_name : "?",
               hidden ? " (overridden)" : "");
    }
    printf("%d pair%s\n", static_cast<int>(list->count), list->count == 1 ? "" : "s");
    return status;
}

// ---- check: the grammar of environment files, with the line of each pair --

struct Pair {
    std::string name;
    int line;
};

// Walks a file as the library's reader does, recording where each pair
// starts; stops at the first error (its line and reason).
struct Scanner {
    std::vector<std::string> lines;
    // The next unread character is lines[ln][pos]. ln counts from 0, while the lines handed to
    // callers count from 1.
    size_t ln = 0, pos = 0;
    std::string error;
    int error_line = 0;

    // END is the normal end of the text; BAD means that error and error_line have been set.
    enum Tok { WORD, COLON, COMMA, END, BAD };

    // Blank lines and line ends are skipped like blanks, so a name, its colon and its values may
    // stand on different lines. When this returns true, pos is inside the line, which next relies
    // on to read a character without a check.
    bool skip_to_token() {
        for (;;) {
            if (ln >= lines.size()) return false;
            const std::string &l = lines[ln];
            while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t' || l[pos] == '\r')) ++pos;
            if (pos < l.size()) return true;
            ++ln;
            pos = 0;
        }
    }
    Tok next(int *line) {
        // *line keeps its old value at the end of the text, so cmd_check reports an unexpected END
        // on the line of the pair's name instead.
        if (!skip_to_token()) return END;
        *line = static_cast<int>(ln) + 1;
        const std::string &l = lines[ln];
        const char c = l[pos];
        if (c == ':') return ++pos, COLON;
        if (c == ',') return ++pos, COMMA;
        if (c == '"') {
            for (++pos; pos < l.size(); ++pos) {
                if (l[pos] == '"') return ++pos, WORD;
                // Stepping past the ^ and then past the escaped character keeps an escaped quote
                // from closing the value. In "a^"b" the ^ at 2 moves pos to the quote at 3, the
                // loop goes on to b at 4, and the quote at 5 closes the word.
                if (l[pos] == '^' && ++pos >= l.size()) return fail(*line, "a ^ ends the line");
            }
            return fail(*line, "a quoted value is not closed on its line");
        }
        for (; pos < l.size(); ++pos) {
            const char w = l[pos];
            // The separator stays unread for the following call. The first character cannot be
            // one, since those cases were handled above, so a word takes at least one character
            // and the scan moves forward. An escaped separator belongs to the word: a^:b: ends at
            // the second colon.
            if (w == ' ' || w == '\t' || w == '\r' || w == ':' || w == ',' || w == '"') break;
            if (w == '^' && ++pos >= l.size()) return fail(*line, "a ^ ends the line");
        }
        return WORD;
    }
    Tok fail(int line, const char *why) {
        error = why;
        error_line = line;
        return BAD;
    }
};

const char *tok_name(Scanner::Tok t) {
    switch (t) {
        case Scanner::WORD: return "a word";
        case Scanner::COLON: return "a colon";
        case Scanner::COMMA: return "a comma";
        case Scanner::END: return "the end of the file";
        default: return "an error";
    }
}

int cmd_check(const std::vector<std::string> &files) {
    // Each unreadable file, rejection, ignored stretch and overridden pair adds one, and a total
    // above zero gives exit status 1.
    int findings = 0;
    for (const std::string &f : files) {
        std::string data;
        // The second test is needed because a directory can open as a stream on some platforms.
        if (!zel_tool::read_file(f.c_str(), data) || !fs::is_regular_file(f)) {
            fprintf(stderr, "zel-env: cannot read %s\n", f.c_str());
            ++findings;
            continue;
        }
        Scanner s;
        size_t start = 0;
        while (start < data.size()) {
            size_t end = data.find('\n', start);
            // The last line may lack a newline. For "a: 1" and "b: 2" with one newline between
            // them, size is 9: the first line ends at 4, the second starts at 5 and ends at 9, and
            // start becomes 10, which stops the loop.
            if (end == std::string::npos) end = data.size();
            // As the library reads: '#' ends the line's text, whatever precedes it.
            std::string l = data.substr(start, end - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            // A # inside quotes cuts the line too: "a#b" becomes "a without its closing quote, and
            // Scanner then reports a quoted value that is not closed.
            if (l.find('#') != std::string::npos) l.resize(l.find('#'));
            s.lines.push_back(l);
            start = end + 1;
        }
        // What the library itself says about the file.
        g_warning.clear();
        Zel_Ll *list = Zel_Ll_Create();
        Zel_Env_Pair_List_File_Read(f.c_str(), list);
        // The count is taken before the list is destroyed, and the warning is copied before
        // g_warning is cleared for the next file.
        const int pairs_read = list->count;
        Zel_Ll_Destroy(list, 0);
        const std::string lib_warning = g_warning;
        // Meaningful only when lib_warning is not empty: g_warning_line is not reset between files
        // and may still hold an earlier file's line.
        const int lib_line = g_warning_line;
        g_warning.clear();

        std::vector<Pair> pairs;
        int stop_line = 0;
        std::string stop_why;
        int line = 0;
        // Each turn takes one pair: a word, a colon, then one or more words separated by commas. A
        // grammar error sets stop_line and leaves the loop, so a stop_line of 0 afterwards means
        // that the walk reached the end of the file.
        for (;;) {
            Scanner::Tok t = s.next(&line);
            if (t == Scanner::END) break;
            if (t == Scanner::BAD) {
                stop_line = s.error_line, stop_why = s.error;
                break;
            }
            if (t != Scanner::WORD) {
                stop_line = line, stop_why = std::string("a pair starts with a name, not ") + tok_name(t);
                break;
            }
            // Kept apart because line moves on with each later token, and a pair is reported where
            // its name stands.
            const int name_line = line;
            t = s.next(&line);
            if (t != Scanner::COLON) {
                if (t == Scanner::BAD)
                    stop_line = s.error_line, stop_why = s.error;
                else
                    stop_line = t == Scanner::END ? name_line : line,
                    stop_why =
                        std::string("a name must be followed by a colon (\"name: value\"), found ") + tok_name(t);
                break;
            }
            bool ok = true;
            for (;;) {
                t = s.next(&line);
                if (t != Scanner::WORD) {
                    if (t == Scanner::BAD)
                        stop_line = s.error_line, stop_why = s.error;
                    else
                        stop_line = t == Scanner::END ? name_line : line,
                        stop_why = std::string("a value must follow, found ") + tok_name(t);
                    ok = false;
                    break;
                }
                // A comma continues the list; anything else ends the pair.
                const size_t save_ln = s.ln, save_pos = s.pos;
                int l2 = 0;
                // This is a look ahead. After "x: a, b" the next token may be the name of the
                // following pair, so anything but a comma is put back by restoring ln and pos. An
                // error met here is put back as well and found again when the next pair is read.
                // l2 keeps line unchanged meanwhile.
                if (s.next(&l2) != Scanner::COMMA) {
                    s.ln = save_ln, s.pos = save_pos;
                    break;
                }
            }
            if (!ok) break;
            // The name's text, for the override report.
            size_t p0 = 0;
            // name_line counts from 1 and lines from 0.
            const std::string &nl = s.lines[static_cast<size_t>(name_line - 1)];
            while (p0 < nl.size() && (nl[p0] == ' ' || nl[p0] == '\t')) ++p0;
            size_t p1 = p0;
            while (p1 < nl.size() && nl[p1] != ':' && nl[p1] != ' ' && nl[p1] != '\t') ++p1;
            pairs.push_back({nl.substr(p0, p1 - p0), name_line});
        }
        // The library's reason and line win where it gave them (its texts
        // are what programs print); ours explain the grammar.
        if (!lib_warning.empty()) {
            // Where the two disagree on the line (a line too long or with a
            // NUL before a grammar error), the library's reason stands alone.
            if (stop_line != 0 && lib_line > 0 && lib_line != stop_line) stop_why.clear();
            stop_why = lib_warning + (stop_why.empty() ? "" : " - " + stop_why);
            if (lib_line > 0) stop_line = lib_line;
        }
        if (stop_line > 0) {
            printf("%s:%d: rejected: %s\n", f.c_str(), stop_line, stop_why.c_str());
            ++findings;
            // Lines after the stop that hold anything but comments.
            int first = 0, last = 0;
            for (size_t k = static_cast<size_t>(stop_line); k < s.lines.size(); ++k) {
                const std::string &l = s.lines[k];
                const size_t nb = l.find_first_not_of(" \t\r");
                if (nb == std::string::npos || l[nb] == '#') continue;
                if (first == 0) first = static_cast<int>(k) + 1;
                last = static_cast<int>(k) + 1;
            }
            if (first > 0) {
                if (first == last)
                    printf("%s:%d: ignored: reading stops at the error on line %d\n", f.c_str(), first, stop_line);
                else
                    printf("%s:%d-%d: ignored: reading stops at the error on line %d\n", f.c_str(), first, last,
                           stop_line);
                ++findings;
            }
        }
        std::map<std::string, int> last_line;
        for (const Pair &p : pairs) last_line[p.name] = p.line;
        for (const Pair &p : pairs)
            if (last_line[p.name] != p.line) {
                printf("%s:%d: ignored: \"%s\" is set again on line %d, which wins\n", f.c_str(), p.line,
                       p.name.c_str(), last_line[p.name]);
                ++findings;
            }
        // The count is the library's, not the size of pairs, so it tells what a program would get
        // from the file.
        printf("%s: %d pair%s read%s\n", f.c_str(), pairs_read, pairs_read == 1 ? "" : "s",
               stop_line > 0 ? ", the rest of the file is not read" : "");
    }
    return findings > 0 ? 1 : 0;
}

int cmd_new(const std::vector<std::string> &args) {
    bool force = false;
    std::string path;
    Zel_Ll *list = Zel_Ll_Create();
    for (const std::string &a : args) {
        if (a == "--force") {
            force = true;
        } else if (a.find('=') != std::string::npos && a.find('=') > 0) {
            // Only the first = splits the argument, so A=b=c gives the name A and the value b=c.
            // Anything with an = past its first character is taken as a pair before it is
            // considered as a path.
            const std::string name = a.substr(0, a.find('=')), value = a.substr(a.find('=') + 1);
            if (value.find(',') == std::string::npos) {
                Zel_Env_Pair_List_Add_Unique(list, name.c_str(), value.c_str());
            } else {
                // A list: each piece added in order.
                size_t st = 0;
                bool first = true;
                // The <= lets a trailing comma give a last, empty piece: for "a," the second turn
                // starts at 2, which equals the size, finds no comma, adds the empty piece and
                // stops.
                while (st <= value.size()) {
                    size_t c = value.find(',', st);
                    const std::string piece = value.substr(st, c == std::string::npos ? std::string::npos : c - st);
                    // Done once, before the first piece, so that the list replaces a pair of the
                    // same name given earlier on the command line instead of growing it.
                    if (first) Zel_Env_Pair_List_Remove(list, name.c_str());
                    first = false;
                    Zel_Env_Pair_List_Add_Extend(list, name.c_str(), piece.c_str());
                    if (c == std::string::npos) break;
                    st = c + 1;
                }
            }
        } else if (path.empty() && !a.empty() && a[0] != '-') {
            // Only one path is accepted: a second one, an empty argument or an unknown option
            // falls through to the usage error, before anything has been written.
            path = a;
        } else {
            return usage(("new: unexpected argument " + a).c_str());
        }
    }
    if (path.empty()) path = default_db();
    std::error_code ec;
    // With an error code exists does not throw; if the path cannot be examined it gives false, and
    // the write below reports the trouble.
    if (fs::exists(path, ec) && !force) {
        fprintf(stderr, "zel-env: %s exists (use --force to replace it)\n", path.c_str());
        return 1;
    }
    const fs::path dir = fs::path(path).parent_path();
    // A bare file name has an empty parent and needs no directory.
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        // Only a directory missing until now gets owner-only access; one that was already there
        // keeps its permissions. Where several levels are created, only the innermost is changed.
        if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) {
            fprintf(stderr, "zel-env: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    if (Zel_Env_Pair_List_File_Write(path.c_str(), list) != 1) {
        fprintf(stderr, "zel-env: cannot write %s\n", path.c_str());
        return 1;
    }
    printf("wrote %s (%d pair%s)\n", path.c_str(), static_cast<int>(list->count), list->count == 1 ? "" : "s");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage("no command given (list, check or new)");
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(kHelp, stdout);
        return 0;
    }
    if (cmd == "--version") {
        printf("zel-env (Zel %s)\n", Zel_Version_String());
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    // Help is honoured anywhere after the command, even an unknown one, and before the library is
    // opened or a file is touched.
    for (const std::string &a : args)
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        }
    // The library opens with a program name and no command line of its own:
    // this tool's arguments are not environment pairs.
    char *open_argv[] = {argv[0], nullptr};
    Zel_Open(1, open_argv);
    Zel_Client_Program("zel-env");
    Zel_Error_Reg_Recov_Handler(on_warning);
    if (cmd == "list") {
        if (args.empty()) args.push_back(default_db());
        return cmd_list(args);
    }
    if (cmd == "check") {
        if (args.empty()) return usage("check: no file given");
        return cmd_check(args);
    }
    if (cmd == "new") return cmd_new(args);
    return usage(("unknown command " + cmd).c_str());
}
