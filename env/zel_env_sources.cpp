// Attribute sources: environment files, the command line, shell variables,
// the registry stand-in, the administration directory and the environment
// database, gathered in precedence order by Zel_Env_Std_Sources.

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_catmem.h"
#include "zel_console.h"
#include "zel_env.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_mem_init.h"
#include "zel_port.h"
#include "zel_string.h"
#include "core/zel_report.h"
#include "core/zel_port_int.h"
#include "env/zel_env_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_registry.h"
#include "platform/zel_oe_std.h"

char ZelI_Env_Temporary_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelI_Env_File_Name[ZELC_PATH_BUF_SIZE] = "";
int32_t ZelI_Env_Envdb_Source = 0;
int32_t ZelI_Env_Flag_Sconfirm = 0;
int32_t ZelI_Env_Flag_Dconfirm = 0;
int32_t ZelI_Env_Flag_Envp = 0;
int32_t ZelI_Env_Flag_Enva = 0;
int32_t ZelI_Env_Flag_Noprompt = 0;
int32_t ZelI_Env_Flag_Noshell = 0;
int32_t ZelI_Env_Rebuild_Env_Db = 0;
Zel_Env_Db_Build_Proc ZelI_Env_Db_Build_Callback = nullptr;
int32_t ZelI_Env_Package_Opened = 0;
int32_t ZelI_Env_File_Line_Num = 0;

namespace {

#ifndef ZEL_REGISTRY_ROOT_DEFAULT
#define ZEL_REGISTRY_ROOT_DEFAULT "/etc/tav9/registry"
#endif

const char kRegistryKey[] = "Software\\TAV 9\\NORAX\\6.0.L";
std::string zell_registry_root = ZEL_REGISTRY_ROOT_DEFAULT;

[[noreturn]] void zell_abort(const char *m1, const char *m2 = nullptr, const char *m3 = nullptr) {
    Zel_Error_Print(ZELD_ERROR_ABORT, zel_env_package, m1, m2, m3);
    Zel_Abort_Program();
}

// Bounded composition into a path buffer; a path that does not fit ends the
// program rather than being cut into another path.
void zell_path_set(char *dst, const std::string &value) {
    if (value.size() >= ZELC_PATH_BUF_SIZE) {
        zell_abort(Zel_Report_Text("path too long (%.200s...)", value.c_str()));
    }
    memcpy(dst, value.c_str(), value.size() + 1);
}

bool zell_ends_in_sep(const std::string &s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

std::string zell_join(const std::string &dir, const char *name) {
    return zell_ends_in_sep(dir) ? dir + name : dir + ZELC_PATH_SEP_STR + name;
}

// ---- environment-file tokens ------------------------------------------------

// Characters that end a run of plain word characters.
struct Zell_Stops {
    bool at[256];
};
constexpr Zell_Stops kWordStops = [] {
    Zell_Stops t{};
    for (unsigned char c : {' ', '\t', '\r', ':', ',', '"', '^'}) t.at[c] = true;
    return t;
}();

enum Tok { TOK_EOF, TOK_WORD, TOK_COLON, TOK_COMMA, TOK_ERROR };
const char *const kTokNames[] = {"end-of-file", "word", "colon", "comma", "error"};

struct Parser {
    Parser(const char *d, size_t n, const char *p) : data(d), len(n), path(p) {}
    const char *data;
    size_t len;
    size_t next = 0;        // start of the next line in data
    const char *line = "";  // current line (comment removed), a view into data
    size_t line_len = 0;
    size_t pos = 0;  // read cursor in line
    bool have_line = false;
    int line_num = 0;
    const char *path;
    zel::String word;

    void warn(const char *msg) {
        Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, msg, "(discontinuing parsing of this file)",
                        Zel_Error_File_Line(path, line_num));
    }

    // Loads the next line that holds anything; false at the end of the data
    // or at an unreadable line (reported).  Lines are found whole (memchr)
    // and read in place.
    bool get_line(bool *error) {
        while (next < len) {
            const char *start = data + next;
            const auto *nl = static_cast<const char *>(memchr(start, '\n', len - next));
            size_t n = nl != nullptr ? (size_t)(nl - start) : len - next;
            next = nl != nullptr ? next + n + 1 : len;
            ++line_num;
            ZelI_Env_File_Line_Num = line_num;
            if (n > 0 && start[n - 1] == '\r') --n;
            if (n > ZELC_ENV_LINE_MAX) {
                warn("line in env. file longer than 511 characters");
                *error = true;
                return false;
            }
            if (memchr(start, '\0', n) != nullptr) {
                warn("NUL character in env. file");
                *error = true;
                return false;
            }
            if (n == 0 || start[0] == '#') continue;
            if (const auto *hash = static_cast<const char *>(memchr(start, '#', n))) n = (size_t)(hash - start);
            line = start;
            line_len = n;
            pos = 0;
            have_line = true;
            return true;
        }
        return false;
    }

    static char escaped(char c) {
        switch (c) {
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case 'v': return '\v';
            default: return c;
        }
    }

    static bool plain(char w) { return !kWordStops.at[static_cast<unsigned char>(w)]; }

    // The last word read: a view into the data when it had no quotes or
    // escapes, else into `word` (valid until the next word).
    const char *wp = "";
    size_t wn = 0;

    Tok get() {
        for (;;) {
            if (!have_line || pos >= line_len) {
                have_line = false;
                bool error = false;
                if (!get_line(&error)) return error ? TOK_ERROR : TOK_EOF;
                continue;
            }
            const char c = line[pos];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos;
                continue;
            }
            if (c == ':') {
                ++pos;
                return TOK_COLON;
            }
            if (c == ',') {
                ++pos;
                return TOK_COMMA;
            }
            if (c == '"') {
                word.clear();
                ++pos;
                for (;;) {
                    if (pos >= line_len) {
                        warn("string in env. file terminated by newline");
                        return TOK_ERROR;
                    }
                    const char q = line[pos++];
                    if (q == '"') return word_done();
                    if (q == '^') {
                        if (pos >= line_len) return caret_at_end();
                        word += escaped(line[pos++]);
                    } else {
                        word += q;
                    }
                }
            }
            // A run of plain characters; most words are nothing else and
            // are taken in place.
            size_t end = pos;
            while (end < line_len && plain(line[end])) ++end;
            if (end >= line_len || line[end] != '^') {
                wp = line + pos;
                wn = end - pos;
                pos = end;
                return TOK_WORD;
            }
            word.assign(line + pos, end - pos);
            pos = end;
            while (pos < line_len) {
                if (line[pos] != '^') break;
                ++pos;
                if (pos >= line_len) return caret_at_end();
                word += escaped(line[pos++]);
                end = pos;
                while (end < line_len && plain(line[end])) ++end;
                word.append(line + pos, end - pos);
                pos = end;
            }
            return word_done();
        }
    }

    Tok word_done() {
        wp = word.data();
        wn = word.size();
        return TOK_WORD;
    }

    Tok caret_at_end() {
        warn(Zel_Report_Text("string in env. file terminated by escape character (%c)", '^'));
        return TOK_ERROR;
    }

    Tok expected(const char *want, Tok found) {
        if (found == TOK_ERROR) return TOK_ERROR;
        warn(Zel_Report_Text("parse error in env. file: expected %s but found %s", want, kTokNames[found]));
        return TOK_ERROR;
    }
};

void zell_head_insert(Zel_Ll *list, Zel_Env_Pair *p) {
    if (list == ZelI_Env_Pair_List)
        zel_env_global_insert_head(p);
    else
        Zel_Ll_Append_Head(list, p);
}

// Reads a whole regular file through the file table.
bool zell_file_contents(const char *path, zel::String &out) {
    out.clear();
    if (zel_oe_path_regular_file(path) != 1) return false;
    const int fd = Zel_File_Open(path, 1 | 0x4000);
    if (fd < 0) return false;
    // Room for the whole file at once (a file that grows meanwhile is read
    // to its end all the same).
    const int size = Zel_File_Size(path);
    if (size > 0) out.reserve(static_cast<size_t>(size));
    char buf[8192];
    for (;;) {
        const int n = Zel_File_Read(fd, buf, static_cast<int>(sizeof buf));
        if (n == 0) break;
        if (n < 0) {  // a failed read is no end of the file
            Zel_File_Close(fd);
            out.clear();
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    Zel_File_Close(fd);
    return true;
}

std::string zell_base_name(const char *path) {
    const char *b = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

// ---- shell variables and registry --------------------------------------------

void zell_shell_entry(const char *entry, void *) {
    const char *eq = strchr(entry, '=');
    if (eq == nullptr || eq == entry) return;
    std::string name(entry, static_cast<size_t>(eq - entry));
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    int is_list = 0;
    void *value = zel_env_split_value(eq + 1, &is_list);
    if (value != nullptr) zel_env_pair_add(is_list, ZELD_ENV_SRC_SHELL << 8, name.c_str(), value);
}

void zell_registry_value(const char *name, const char *data, void *) {
    int is_list = 0;
    void *value = zel_env_split_value(data, &is_list);
    if (value != nullptr) zel_env_pair_add(is_list, ZELD_ENV_SRC_REGISTRY << 8, name, value);
}

void zell_registry_read() {
    char why[128];
    if (zel_oe_registry_values_enum(zell_registry_root.c_str(), kRegistryKey, zell_registry_value, nullptr, why,
                                    sizeof why) == 0)
        return;
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_env_package, "Error opening registry key:", kRegistryKey,
                    Zel_Report_Text("(errno: %s)", why));
}

std::string zell_temp_dir() {
    char v[ZELC_PATH_BUF_SIZE];
    if (Zel_Get_Envar("temp", v) == 1 && v[0] != '\0') return v;
    if (Zel_Get_Envar("TMPDIR", v) == 1 && v[0] != '\0') return v;
    return "/tmp";
}

// The temp directory is shared by every user: the library's files go into a
// private directory of the user inside it.
std::string zell_private_temp() {
    const std::string dir = zell_join(zell_temp_dir(), ("nx_admin-" + std::to_string(Zel_Get_UID())).c_str());
    if (zel_oe_dir_is_private(dir.c_str()) != 1) {
        zel_oe_dir_make_private(dir.c_str());
        if (zel_oe_dir_is_private(dir.c_str()) != 1) {
            zell_abort(Zel_Report_Text("temporary directory (%.200s) is not private to the user", dir.c_str()));
        }
    }
    return dir;
}

void zell_admin_dialogue(const char *admin_name) {
    char answer[ZELC_ENV_VALUE_SIZE];
    Zel_Console_Printf("%s", "\n=> In order to choose an administration directory, please enter \n");
    for (;;) {
        answer[0] = '\0';
        Zel_Console_Printf("%s", "\n user's home directory [0 to use %temp%]> ");
        // End of input chooses the temp directory: the dialogue always ends.
        zel_oe_stdout_flush();
        if (Zel_Console_Get_Line(answer) != 1 || answer[0] == '0') {
            const std::string t = zell_private_temp();
            zell_path_set(ZelE_Env_Admin_Dir, t);
            zell_path_set(ZelI_Env_Temporary_Dir, t);
            return;
        }
        const std::string admin = zell_join(answer, admin_name);
        if (zel_oe_path_is_dir(admin.c_str())) {
            zell_path_set(ZelE_Env_Admin_Dir, admin);
            zell_path_set(ZelI_Env_Temporary_Dir, zell_join(admin, "tmp"));
            Zel_Console_Printf("\nUsing %s as administration directory.\n", ZelE_Env_Admin_Dir);
            return;
        }
        Zel_Console_Printf("Directory %s does not exist.\n", admin.c_str());
    }
}

// A new list of the n strings make(i) gives, or null when any string or
// cell could not be obtained (a list value is stored whole or not at all).
template <class Make>
Zel_Ll *zell_list_of(size_t n, Make make) {
    Zel_Ll *l = Zel_Ll_Create();
    for (size_t i = 0; l != nullptr && i < n; ++i) {
        char *s = make(i);
        if (s != nullptr) Zel_Ll_Append_Tail(l, s);
        if (s == nullptr || static_cast<size_t>(l->count) != i + 1) {
            zel_env_str_free(s);
            Zel_Ll_Destroy(l, 1);
            l = nullptr;
        }
    }
    return l;
}

// A new list of copies of the values, or null (see zell_list_of).
Zel_Ll *zell_value_list(const zel::Vector<zel::String> &values) {
    return zell_list_of(values.size(), [&values](size_t i) { return zel_env_str_new(values[i].c_str()); });
}

void zell_list_release(Zel_Ll *list) {
    while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
}

}  // namespace

// ---- parsing -----------------------------------------------------------------------

namespace {

// A string of the first n characters of text (n not past a null), as
// zel_env_str_new makes it.
char *zell_str_new(const char *text, size_t n) {
    char *s = static_cast<char *>(ZelI_Obtype_Stringchar != nullptr
                                      ? Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, static_cast<int>(n + 1))
                                      : Zel_Alloc_Memory(static_cast<int>(n + 1)));
    if (s == nullptr) return nullptr;
    memcpy(s, text, n);
    s[n] = '\0';
    return s;
}

// The pair zel_env_pair_new makes of a pair read from a file, without its
// temporary copies: the name with its blanks as '_'.
Zel_Env_Pair *zell_file_pair_new(int is_list, const char *name, size_t name_len, void *value, const char *file_name,
                                 size_t file_name_len) {
    auto *p = static_cast<Zel_Env_Pair *>(Zel_Alloc_Memory(sizeof(Zel_Env_Pair)));
    if (p == nullptr) {
        Zel_Env_Pair tmp{is_list, 0, nullptr, nullptr, value};
        Zel_Env_Pair_Value_Destroy(&tmp);
        return nullptr;
    }
    p->is_list = is_list ? 1 : 0;
    p->source = 0;
    p->value = value;
    p->name = zell_str_new(name, name_len);
    p->file_name = file_name != nullptr ? zell_str_new(file_name, file_name_len) : nullptr;
    if (p->name == nullptr) {
        Zel_Env_Pair_Dealloc(p);
        return nullptr;
    }
    for (char *c = p->name; *c != '\0'; ++c)
        if (*c == ' ') *c = '_';
    return p;
}

}  // namespace

namespace {

// A word kept while the rest of its pair is read: a view into the data, or
// (for a word built from quotes or escapes) a copy in buf.
struct Zell_Word {
    const char *view = "";
    size_t n = 0;
    bool own = false;
    zel::String buf;
    // Read where it is: a copy moves with the vector that holds it.
    const char *p() const { return own ? buf.data() : view; }
    void take(Parser &ps) {
        own = ps.wp == ps.word.data();
        if (own)
            buf.swap(ps.word);
        else
            view = ps.wp;
        n = ps.wn;
    }
};

// A new list of copies of the first count words, or null when any copy or
// cell could not be obtained (a list value is stored whole or not at all).
Zel_Ll *zell_word_list(const zel::Vector<Zell_Word> &words, size_t count) {
    return zell_list_of(count, [&words](size_t i) { return zell_str_new(words[i].p(), words[i].n); });
}

}  // namespace

int zel_env_file_parse(const char *data, size_t len, const char *file_name, const char *path, Zel_Ll *list) try {
    Parser ps(data, len, path != nullptr ? path : (file_name != nullptr ? file_name : ""));
    ZelI_Env_File_Line_Num = 0;
    int added = 0;
    const size_t file_name_len = file_name != nullptr ? strlen(file_name) : 0;
    // A pair takes a line of at least a dozen characters, most of them more.
    zel_env_name_index_reserve(list, len / 24);
    // Kept from pair to pair, so that their buffers are reused.
    Zell_Word name;
    zel::Vector<Zell_Word> values(1);
    size_t count = 0;
    Tok t = ps.get();
    for (;;) {
        if (t == TOK_EOF) return added;
        if (t != TOK_WORD) return ps.expected("word", t), -1;
        name.take(ps);
        if ((t = ps.get()) != TOK_COLON) return ps.expected("colon", t), -1;
        if ((t = ps.get()) != TOK_WORD) return ps.expected("word", t), -1;
        count = 0;
        auto take = [&] {
            if (count == values.size()) values.emplace_back();
            values[count++].take(ps);
        };
        take();
        while ((t = ps.get()) == TOK_COMMA) {
            if ((t = ps.get()) != TOK_WORD) return ps.expected("word", t), -1;
            take();
        }
        if (t == TOK_COLON) return ps.expected("word", t), -1;
        void *value = count == 1 ? static_cast<void *>(zell_str_new(values[0].p(), values[0].n))
                                 : static_cast<void *>(zell_word_list(values, count));
        if (value == nullptr) return -1;
        Zel_Env_Pair *p = zell_file_pair_new(count > 1, name.p(), name.n, value, file_name, file_name_len);
        if (p == nullptr) return -1;
        if (!p->is_list && strcmp(p->name, "no_shell") == 0) ZelI_Env_Flag_Noshell = 1;
        zell_head_insert(list, p);
        ++added;
        // An unreadable line after a complete pair ends the file there.
        if (t == TOK_ERROR) return -1;
    }
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_List_File_Read(const char *path, Zel_Ll *list) try {
    if (path == nullptr || list == nullptr) return -1;
    zel::String data;
    if (!zell_file_contents(path, data)) return -1;
    zel_env_file_parse(data.data(), data.size(), zell_base_name(path).c_str(), path, list);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Env_File_Source(const char *path) try {
    if (path == nullptr) path = "";
    zel_copy_bounded(ZelI_Env_File_Name, zell_base_name(path).c_str(), ZELC_PATH_BUF_SIZE);
    if (Zel_Env_Pair_List_File_Read(path, zel_env_pair_list()) != 1)
        Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, "attempt to open open environment file failed",
                        Zel_Error_File_Path(path), nullptr);
}
ZEL_OE_STD_CATCH_VOID

// ---- command line ---------------------------------------------------------------------

void *zel_env_split_value(const char *text, int *is_list) try {
    if (text == nullptr) text = "";
    if (strpbrk(text, ",;") == nullptr) {
        *is_list = 0;
        return zel_env_str_new(text);
    }
    *is_list = 1;
    zel::Vector<zel::String> values;
    const char *start = text;
    for (const char *p = text;; ++p) {
        if (*p == ',' || *p == ';' || *p == '\0') {
            values.emplace_back(start, static_cast<size_t>(p - start));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return zell_value_list(values);
}
ZEL_OE_STD_CATCH(nullptr)

void zel_env_cmd_line_parse(int argc, char **argv, int no_display, Zel_Ll *list) try {
    if (argc <= 1 || argv == nullptr) return;
    if (argv[1] == nullptr || argv[1][0] != '-') {
        zell_abort(
            Zel_Report_Text("command line flag (%.200s) not preceeded by a '-'", argv[1] != nullptr ? argv[1] : ""));
    }
    static const struct {
        const char *word;
        int32_t *flag;
    } kDisplay[] = {{"sconfirm", &ZelI_Env_Flag_Sconfirm},
                    {"dconfirm", &ZelI_Env_Flag_Dconfirm},
                    {"envp", &ZelI_Env_Flag_Envp},
                    {"enva", &ZelI_Env_Flag_Enva},
                    {"noprompt", &ZelI_Env_Flag_Noprompt}};
    int i = 1;
    while (i < argc) {
        const char *arg = argv[i] != nullptr ? argv[i] : "";
        // The first character is the dash, or whatever follows a display word.
        const char *name = arg[0] != '\0' ? arg + 1 : arg;
        ++i;
        bool display = false;
        for (const auto &d : kDisplay)
            if (strcmp(name, d.word) == 0) {
                *d.flag = no_display ? 0 : 1;
                display = true;
            }
        if (display) continue;
        if (name[0] == '\0') {
            zel_report(ZELD_ERROR_WARN, zel_env_package, "command line flag (%.200s) has no name", arg);
            while (i < argc && argv[i] != nullptr && argv[i][0] != '-') ++i;
            continue;
        }
        zel::Vector<const char *> values;
        while (i < argc && argv[i] != nullptr && argv[i][0] != '-') {
            if (argv[i][0] == '^') argv[i][0] = '-';
            values.push_back(argv[i]);
            ++i;
        }
        void *value = nullptr;
        int is_list = 0;
        if (values.empty()) {
            value = zel_env_str_new("TRUE");
        } else if (values.size() == 1) {
            value = zel_env_str_new(values[0]);
        } else {
            is_list = 1;
            value = zell_value_list(zel::Vector<zel::String>(values.begin(), values.end()));
        }
        if (value == nullptr) continue;
        Zel_Env_Pair *p = zel_env_pair_new(is_list, ZELD_ENV_SRC_CMD_LINE << 8, name, value, nullptr);
        if (p != nullptr) Zel_Ll_Append_Head(list, p);
    }
}
ZEL_OE_STD_CATCH_VOID

// ---- registry root ------------------------------------------------------------------------

void Zel_Env_Registry_Root_Set(const char *root) {
    zell_registry_root = root != nullptr ? root : ZEL_REGISTRY_ROOT_DEFAULT;
}

const char *Zel_Env_Registry_Root_Get(void) { return zell_registry_root.c_str(); }

Zel_Env_Db_Build_Proc Zel_Env_Db_Build_Callback_Register(Zel_Env_Db_Build_Proc proc) {
    ZelI_Env_Db_Build_Callback = proc;
    return proc;
}

char *Zel_Env_File_Name_Get(void) { return ZelI_Env_File_Path; }

// ---- the standard sources -------------------------------------------------------------------
// Zel_Env_Std_Sources runs these steps in order; each is one section of the
// gathering.

namespace {

// A fresh pair list (no index), and the application directory.
void zell_sources_reset() {
    zel_env_hash_release();
    zell_list_release(zel_env_pair_list());
    // Every pair of the gathering is entered in the name index as it comes.
    zel_env_name_index_start(zel_env_pair_list());
    if (zel_oe_exe_dir(ZelI_Env_App_Dir, sizeof ZelI_Env_App_Dir) != 0) Zel_Working_Dir_Get(ZelI_Env_App_Dir);
}

// The user's home: tav9_user_home from the command line, else the system's
// idea of it; empty when neither is known.
std::string zell_home_dir(Zel_Ll *cmd) {
    Zel_Env_Pair *uh = Zel_Env_Pair_List_Find(cmd, "tav9_user_home");
    if (uh != nullptr && !uh->is_list) return static_cast<const char *>(uh->value);
    char buf[ZELC_PATH_BUF_SIZE];
    if (Zel_User_Home_Get(buf) == 1) return buf;
    return std::string();
}

// The administration and temporary directories: under the home, or chosen
// by the dialogue (a private temp directory when not interactive).
void zell_admin_dirs_choose(const std::string &home, const char *admin_name, int flags) {
    if (home.empty()) {
        if ((flags & ZELD_ENV_NON_INTERACTIVE) != 0) {
            const std::string t = zell_private_temp();
            zell_path_set(ZelE_Env_Admin_Dir, t);
            zell_path_set(ZelI_Env_Temporary_Dir, t);
        } else {
            zell_admin_dialogue(admin_name);
        }
        return;
    }
    const std::string admin = zell_join(home, admin_name);
    zell_path_set(ZelE_Env_Admin_Dir, admin);
    zell_path_set(ZelI_Env_Temporary_Dir, zell_join(admin, "tmp"));
}

// Makes the administration, temporary and backup directories on first use.
void zell_admin_dirs_set_up(const std::string &home, int flags) {
    if (!zel_oe_path_is_dir(ZelI_Env_Temporary_Dir)) {
        if (!zel_oe_path_is_dir(ZelE_Env_Admin_Dir)) {
            if ((flags & ZELD_ENV_NON_INTERACTIVE) != 0 && home.empty())
                zell_path_set(ZelI_Env_Temporary_Dir, zell_private_temp());
            else
                zel_oe_dir_make_private(ZelE_Env_Admin_Dir);
        }
        if (!zel_oe_path_is_dir(ZelI_Env_Temporary_Dir)) zel_oe_dir_make_private(ZelI_Env_Temporary_Dir);
    }
    if (zel_oe_path_is_dir(ZelE_Env_Admin_Dir)) {
        const std::string bk = zell_join(ZelE_Env_Admin_Dir, "bk");
        if (!zel_oe_path_is_dir(bk.c_str())) zel_oe_dir_make_private(bk.c_str());
    }
}

// Where the environment database is: -env_db on the command line, the
// env_db variable, or env_db<release> in the administration directory.
void zell_env_db_locate(int argc, char **argv, int at) {
    const char *a = argc > at && argv[at] != nullptr ? argv[at] : "";
    char var[ZELC_PATH_BUF_SIZE];
    if (strcmp(a, "-env_db") == 0) {
        if (at + 1 >= argc || argv[at + 1] == nullptr) zell_abort("must specify an environment database file");
        zell_path_set(ZelI_Env_File_Path, argv[at + 1]);
        zell_path_set(ZelI_Env_File_Name, argv[at + 1]);
        ZelI_Env_Envdb_Source = 4;
    } else if (Zel_Get_Envar("env_db", var) == 1 && var[0] != '\0') {
        zell_path_set(ZelI_Env_File_Path, var);
        zell_path_set(ZelI_Env_File_Name, var);
        ZelI_Env_Envdb_Source = 3;
    } else {
        // The database name carries the first three characters of the
        // release name, when the program named one.
        std::string rel = ZelS_Release_Name;
        if (rel == "(unknown)") rel.clear();
        rel = rel.substr(0, 3);
        zell_path_set(ZelI_Env_File_Path, zell_join(ZelE_Env_Admin_Dir, ("env_db" + rel).c_str()));
        zell_path_set(ZelI_Env_File_Name, "env_db" + rel);
        ZelI_Env_Envdb_Source = 0;
    }
}

// Ends the program for a database that is missing and cannot be built.
[[noreturn]] void zell_env_db_missing(const std::string &path) {
    char product[ZELC_PATH_BUF_SIZE];
    const bool named = Zel_Installed_Product_String_Get(product) == 1;
    zell_abort(Zel_Report_Text("Unable to locate environment database file (%.180s).", path.c_str()),
               named ? Zel_Report_Text("Run '%.200s' to create it.", product)
                     : "Run the main product executable to create it.");
}

// Reads the environment database into the pair list, or finds that it is
// to be built (true) after the other sources.
bool zell_env_db_read(int argc, char **argv, int flags) {
    if ((flags & ZELD_ENV_USE_ENV_DB) == 0) return false;
    const char *a1 = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    if (strcmp(a1, "-no_env_db") == 0) {
        ZelI_Env_Envdb_Source = 1;
        return false;
    }
    int at = 1;
    if (strcmp(a1, "-new_env_db") == 0) {
        ZelI_Env_Rebuild_Env_Db = 1;
        at = 2;
    }
    zell_env_db_locate(argc, argv, at);
    const bool rebuild = ZelI_Env_Rebuild_Env_Db != 0 && (flags & ZELD_ENV_NON_INTERACTIVE) == 0 &&
                         ZelI_Env_Db_Build_Callback != nullptr;
    const std::string path = ZelI_Env_File_Path;
    if (rebuild) {
        const std::string old = path + ".old", old2 = path + ".old2";
        if (zel_oe_path_regular_file(old.c_str()) == 1) zel_oe_file_rename(old.c_str(), old2.c_str());
        if (zel_oe_path_regular_file(path.c_str()) == 1) zel_oe_file_rename(path.c_str(), old.c_str());
    }
    const int kind = zel_oe_path_regular_file(path.c_str());
    if (!rebuild && kind >= 0) {
        if (Zel_Env_Pair_List_File_Read(path.c_str(), zel_env_pair_list()) != 1) {
            zell_abort(Zel_Report_Text("Unable to open environment database file (%.180s).", path.c_str()),
                       "Verify that you have read permission for the database file.");
        }
        return false;
    }
    if (ZelI_Env_Db_Build_Callback != nullptr) return true;
    zell_env_db_missing(path);
}

// The command-line pairs go ahead of everything (when used); the list of
// them is released.
void zell_cmd_pairs_to_front(Zel_Ll *cmd, int flags) {
    if ((flags & ZELD_ENV_USE_CMD_LINE) != 0) {
        while (cmd->count > 0) {
            Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(cmd, cmd->count - 1));
            zel_env_global_insert_head(p);
        }
    }
    zell_list_release(cmd);
    Zel_Ll_Destroy(cmd, 0);
}

[[noreturn]] void zell_env_db_unwritable() {
    zell_abort(Zel_Report_Text("Unable to create environment database file (%.170s).", ZelI_Env_File_Path),
               Zel_Error_File_Path(ZelI_Env_File_Path));
}

// A new environment database from the program's callback: written, and its
// pairs appended to the pair list.
void zell_env_db_build() {
    Zel_Ll *fresh = Zel_Ll_Create();
    const int built = ZelI_Env_Db_Build_Callback(zel_env_pair_list(), fresh);
    // The callback may have changed the list in any way: indexed anew.
    zel_env_name_index_start(zel_env_pair_list());
    if (built == -1) zell_env_db_unwritable();
    // A database that could not be written whole is not there: the program
    // cannot go on as if it had been created.
    if (Zel_Env_Pair_List_File_Write(ZelI_Env_File_Path, fresh) != 1) zell_env_db_unwritable();
    // The new pairs now come from the database file: they carry its name.
    const std::string base = zell_base_name(ZelI_Env_File_Path);
    while (fresh->count > 0) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(fresh, 0));
        if (p->source == 0 && p->file_name == nullptr) p->file_name = zel_env_str_new(base.c_str());
        zel_env_global_append_tail(p);
    }
    Zel_Ll_Destroy(fresh, 0);
}

// The core requests, from pairs of any source; the allocation scheme stays
// the one fixed at start-up.
void zell_core_requests() {
    for (Zel_Env_Request &r : ZelI_Env_Core_Reqs) {
        if (zel_env_pair_find(&r, zel_env_test_apply) != nullptr) continue;
        if ((r.flags & ZELD_ENV_REQUIRED) != 0) {
            zell_abort(Zel_Report_Text("required env. attribute (%s) not set", r.name));
        }
        zel_env_default_to_request(&r);
    }
    // The allocation scheme was fixed before the first allocation.
    if (zell_env_mem_optimize_attr != zel_core_mem_optimize_scheme()) {
        Zel_Error_Print(
            ZELD_ERROR_WARN, zel_env_package,
            Zel_Report_Text("attribute mem_optimize (%s) ignored: the allocation scheme is fixed at start-up",
                            zell_env_mem_optimize_attr ? "TRUE" : "FALSE"),
            "(use -mem_optimize on the command line)", nullptr);
        zell_env_mem_optimize_attr = zel_core_mem_optimize_scheme();
    }
    ZelE_Mem_Optimize = zel_core_mem_optimize_scheme();
}

// The root directory without trailing separators.
void zell_root_dir_trim() {
    size_t n = strlen(ZelE_Env_Root_Dir);
    while (n > 1 && (ZelE_Env_Root_Dir[n - 1] == '/' || ZelE_Env_Root_Dir[n - 1] == '\\'))
        ZelE_Env_Root_Dir[--n] = '\0';
}

}  // namespace

void Zel_Env_Std_Sources(int argc, char **argv, const char *admin_name, int flags) try {
    if (admin_name == nullptr) admin_name = "nx_admin";
    // The name index lives through the gathering only, also when it is cut
    // short by an exhausted heap.
    struct Index_Stop {
        ~Index_Stop() { zel_env_name_index_stop(); }
    } index_stop;
    zell_sources_reset();
    // The command line goes into a list of its own first.
    Zel_Ll *cmd = Zel_Ll_Create();
    zel_env_cmd_line_parse(argc, argv, (flags & ZELD_ENV_NO_DISPLAY_FLAGS) != 0, cmd);
    zell_registry_read();
    const std::string home = zell_home_dir(cmd);
    zell_admin_dirs_choose(home, admin_name, flags);
    zell_admin_dirs_set_up(home, flags);
    const bool build = zell_env_db_read(argc, argv, flags);
    if ((flags & ZELD_ENV_USE_SHELL) != 0 && ZelI_Env_Flag_Noshell == 0) zel_oe_environ_enum(zell_shell_entry, nullptr);
    zell_cmd_pairs_to_front(cmd, flags);
    if (build) zell_env_db_build();
    zell_core_requests();
    zell_root_dir_trim();
    ZelI_Env_Package_Opened = 1;
}
ZEL_OE_STD_CATCH_VOID
