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
#include "core/zel_port_int.h"
#include "env/zel_env_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_registry.h"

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
        snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "path too long (%.200s...)", value.c_str());
        zell_abort(ZelI_Error_String);
    }
    memcpy(dst, value.c_str(), value.size() + 1);
}

bool zell_ends_in_sep(const std::string &s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

std::string zell_join(const std::string &dir, const char *name) {
    return zell_ends_in_sep(dir) ? dir + name : dir + ZELC_PATH_SEP_STR + name;
}

// ---- environment-file tokens ------------------------------------------------

enum Tok { TOK_EOF, TOK_WORD, TOK_COLON, TOK_COMMA, TOK_ERROR };
const char *const kTokNames[] = {"end-of-file", "word", "colon", "comma", "error"};

struct Parser {
    Parser(const char *d, size_t n, const char *p) : data(d), len(n), path(p) {}
    const char *data;
    size_t len;
    size_t next = 0;          // start of the next line in data
    const char *line = "";    // current line (comment removed), a view into data
    size_t line_len = 0;
    size_t pos = 0;           // read cursor in line
    bool have_line = false;
    int line_num = 0;
    const char *path;
    std::string word;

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

    static bool plain(char w) { return w != ' ' && w != '\t' && w != '\r' && w != ':' && w != ',' && w != '"' && w != '^'; }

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
            word.clear();
            if (c == '"') {
                ++pos;
                for (;;) {
                    if (pos >= line_len) {
                        warn("string in env. file terminated by newline");
                        return TOK_ERROR;
                    }
                    const char q = line[pos++];
                    if (q == '"') return TOK_WORD;
                    if (q == '^') {
                        if (pos >= line_len) return caret_at_end();
                        word += escaped(line[pos++]);
                    } else {
                        word += q;
                    }
                }
            }
            while (pos < line_len) {
                // A run of plain characters is taken at once.
                size_t end = pos;
                while (end < line_len && plain(line[end])) ++end;
                word.append(line + pos, end - pos);
                pos = end;
                if (pos >= line_len) break;
                const char w = line[pos];
                if (w != '^') break;
                ++pos;
                if (pos >= line_len) return caret_at_end();
                word += escaped(line[pos++]);
            }
            return TOK_WORD;
        }
    }

    Tok caret_at_end() {
        snprintf(ZelI_Error_String, sizeof ZelI_Error_String,
                 "string in env. file terminated by escape character (%c)", '^');
        warn(ZelI_Error_String);
        return TOK_ERROR;
    }

    Tok expected(const char *want, Tok found) {
        if (found == TOK_ERROR) return TOK_ERROR;
        snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "parse error in env. file: expected %s but found %s",
                 want, kTokNames[found]);
        warn(ZelI_Error_String);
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
bool zell_file_contents(const char *path, std::string &out) {
    out.clear();
    if (zel_oe_path_regular_file(path) != 1) return false;
    const int fd = Zel_File_Open(path, 1 | 0x4000);
    if (fd < 0) return false;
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
    char line[ZELC_ERROR_STRING_SIZE];
    snprintf(line, sizeof line, "(errno: %s)", why);
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_env_package, "Error opening registry key:", kRegistryKey, line);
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
            snprintf(ZelI_Error_String, sizeof ZelI_Error_String,
                     "temporary directory (%.200s) is not private to the user", dir.c_str());
            zell_abort(ZelI_Error_String);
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

// A new list of copies of the values, or null when any copy or cell could
// not be obtained (a list value is stored whole or not at all).
Zel_Ll *zell_value_list(const std::vector<std::string> &values, size_t count = SIZE_MAX) {
    Zel_Ll *l = Zel_Ll_Create();
    for (size_t i = 0; l != nullptr && i < values.size() && i < count; ++i) {
        char *s = zel_env_str_new(values[i].c_str());
        if (s != nullptr) Zel_Ll_Append_Tail(l, s);
        if (s == nullptr || static_cast<size_t>(l->count) != i + 1) {
            zel_env_str_free(s);
            Zel_Ll_Destroy(l, 1);
            l = nullptr;
        }
    }
    return l;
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
Zel_Env_Pair *zell_file_pair_new(int is_list, const std::string &name, void *value, const char *file_name,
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
    p->name = zell_str_new(name.c_str(), strlen(name.c_str()));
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

int zel_env_file_parse(const char *data, size_t len, const char *file_name, const char *path, Zel_Ll *list) {
    Parser ps(data, len, path != nullptr ? path : (file_name != nullptr ? file_name : ""));
    ZelI_Env_File_Line_Num = 0;
    int added = 0;
    const size_t file_name_len = file_name != nullptr ? strlen(file_name) : 0;
    // Kept from pair to pair, so that their buffers are reused.
    std::string name;
    std::vector<std::string> values;
    size_t count = 0;
    Tok t = ps.get();
    for (;;) {
        if (t == TOK_EOF) return added;
        if (t != TOK_WORD) return ps.expected("word", t), -1;
        name.swap(ps.word);
        if ((t = ps.get()) != TOK_COLON) return ps.expected("colon", t), -1;
        if ((t = ps.get()) != TOK_WORD) return ps.expected("word", t), -1;
        count = 0;
        auto take = [&] {
            if (count == values.size()) values.emplace_back();
            values[count++].swap(ps.word);
        };
        take();
        while ((t = ps.get()) == TOK_COMMA) {
            if ((t = ps.get()) != TOK_WORD) return ps.expected("word", t), -1;
            take();
        }
        if (t == TOK_COLON) return ps.expected("word", t), -1;
        void *value = nullptr;
        if (count == 1) {
            value = zell_str_new(values[0].c_str(), strlen(values[0].c_str()));
        } else {
            value = zell_value_list(values, count);
        }
        if (value == nullptr) return -1;
        Zel_Env_Pair *p = zell_file_pair_new(count > 1, name, value, file_name, file_name_len);
        if (p == nullptr) return -1;
        if (!p->is_list && strcmp(p->name, "no_shell") == 0) ZelI_Env_Flag_Noshell = 1;
        zell_head_insert(list, p);
        ++added;
        // An unreadable line after a complete pair ends the file there.
        if (t == TOK_ERROR) return -1;
    }
}

int Zel_Env_Pair_List_File_Read(const char *path, Zel_Ll *list) {
    if (path == nullptr || list == nullptr) return -1;
    std::string data;
    if (!zell_file_contents(path, data)) return -1;
    zel_env_file_parse(data.data(), data.size(), zell_base_name(path).c_str(), path, list);
    return 1;
}

void Zel_Env_File_Source(const char *path) {
    if (path == nullptr) path = "";
    zel_copy_bounded(ZelI_Env_File_Name, zell_base_name(path).c_str(), ZELC_PATH_BUF_SIZE);
    if (Zel_Env_Pair_List_File_Read(path, zel_env_pair_list()) != 1)
        Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, "attempt to open open environment file failed",
                        Zel_Error_File_Path(path), nullptr);
}

// ---- command line ---------------------------------------------------------------------

void *zel_env_split_value(const char *text, int *is_list) {
    if (text == nullptr) text = "";
    if (strpbrk(text, ",;") == nullptr) {
        *is_list = 0;
        return zel_env_str_new(text);
    }
    *is_list = 1;
    std::vector<std::string> values;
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

void zel_env_cmd_line_parse(int argc, char **argv, int no_display, Zel_Ll *list) {
    if (argc <= 1 || argv == nullptr) return;
    if (argv[1] == nullptr || argv[1][0] != '-') {
        snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "command line flag (%.200s) not preceeded by a '-'",
                 argv[1] != nullptr ? argv[1] : "");
        zell_abort(ZelI_Error_String);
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
            snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "command line flag (%.200s) has no name", arg);
            Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, ZelI_Error_String, nullptr, nullptr);
            while (i < argc && argv[i] != nullptr && argv[i][0] != '-') ++i;
            continue;
        }
        std::vector<const char *> values;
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
            value = zell_value_list(std::vector<std::string>(values.begin(), values.end()));
        }
        if (value == nullptr) continue;
        Zel_Env_Pair *p = zel_env_pair_new(is_list, ZELD_ENV_SRC_CMD_LINE << 8, name, value, nullptr);
        if (p != nullptr) Zel_Ll_Append_Head(list, p);
    }
}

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

void Zel_Env_Std_Sources(int argc, char **argv, const char *admin_name, int flags) {
    if (admin_name == nullptr) admin_name = "nx_admin";
    // 1. a fresh pair list; the application directory
    zel_env_hash_release();
    zell_list_release(zel_env_pair_list());
    if (zel_oe_exe_dir(ZelI_Env_App_Dir, sizeof ZelI_Env_App_Dir) != 0)
        Zel_Working_Dir_Get(ZelI_Env_App_Dir);

    // 2. the command line, into a list of its own
    Zel_Ll *cmd = Zel_Ll_Create();
    zel_env_cmd_line_parse(argc, argv, (flags & ZELD_ENV_NO_DISPLAY_FLAGS) != 0, cmd);

    // 3. the registry
    zell_registry_read();

    // 4. home directory
    std::string home;
    Zel_Env_Pair *uh = Zel_Env_Pair_List_Find(cmd, "tav9_user_home");
    if (uh != nullptr && !uh->is_list) {
        home = static_cast<const char *>(uh->value);
    } else {
        char buf[ZELC_PATH_BUF_SIZE];
        if (Zel_User_Home_Get(buf) == 1) home = buf;
    }

    // 5. administration and temporary directories
    if (home.empty()) {
        if ((flags & ZELD_ENV_NON_INTERACTIVE) != 0) {
            const std::string t = zell_private_temp();
            zell_path_set(ZelE_Env_Admin_Dir, t);
            zell_path_set(ZelI_Env_Temporary_Dir, t);
        } else {
            zell_admin_dialogue(admin_name);
        }
    } else {
        const std::string admin = zell_join(home, admin_name);
        zell_path_set(ZelE_Env_Admin_Dir, admin);
        zell_path_set(ZelI_Env_Temporary_Dir, zell_join(admin, "tmp"));
    }

    // 6. set them up on first use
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

    // 7. the environment database
    bool build = false;
    if ((flags & ZELD_ENV_USE_ENV_DB) != 0) {
        const char *a1 = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
        if (strcmp(a1, "-no_env_db") == 0) {
            ZelI_Env_Envdb_Source = 1;
        } else {
            int at = 1;
            if (strcmp(a1, "-new_env_db") == 0) {
                ZelI_Env_Rebuild_Env_Db = 1;
                at = 2;
            }
            const char *a = argc > at && argv[at] != nullptr ? argv[at] : "";
            char var[ZELC_PATH_BUF_SIZE];
            if (strcmp(a, "-env_db") == 0) {
                if (at + 1 >= argc || argv[at + 1] == nullptr)
                    zell_abort("must specify an environment database file");
                zell_path_set(ZelI_Env_File_Path, argv[at + 1]);
                zell_path_set(ZelI_Env_File_Name, argv[at + 1]);
                ZelI_Env_Envdb_Source = 4;
            } else if (Zel_Get_Envar("env_db", var) == 1 && var[0] != '\0') {
                zell_path_set(ZelI_Env_File_Path, var);
                zell_path_set(ZelI_Env_File_Name, var);
                ZelI_Env_Envdb_Source = 3;
            } else {
                // The database name carries the first three characters of
                // the release name, when the program named one.
                std::string rel = ZelS_Release_Name;
                if (rel == "(unknown)") rel.clear();
                rel = rel.substr(0, 3);
                zell_path_set(ZelI_Env_File_Path, zell_join(ZelE_Env_Admin_Dir, ("env_db" + rel).c_str()));
                zell_path_set(ZelI_Env_File_Name, "env_db" + rel);
                ZelI_Env_Envdb_Source = 0;
            }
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
                    snprintf(ZelI_Error_String, sizeof ZelI_Error_String,
                             "Unable to open environment database file (%.180s).", path.c_str());
                    zell_abort(ZelI_Error_String, "Verify that you have read permission for the database file.");
                }
            } else if (ZelI_Env_Db_Build_Callback != nullptr) {
                build = true;
            } else {
                snprintf(ZelI_Error_String, sizeof ZelI_Error_String,
                         "Unable to locate environment database file (%.180s).", path.c_str());
                char product[ZELC_PATH_BUF_SIZE];
                char detail[ZELC_ERROR_STRING_SIZE];
                if (Zel_Installed_Product_String_Get(product) == 1)
                    snprintf(detail, sizeof detail, "Run '%.200s' to create it.", product);
                else
                    snprintf(detail, sizeof detail, "Run the main product executable to create it.");
                zell_abort(ZelI_Error_String, detail);
            }
        }
    }

    // 8. shell variables
    if ((flags & ZELD_ENV_USE_SHELL) != 0 && ZelI_Env_Flag_Noshell == 0) zel_oe_environ_enum(zell_shell_entry, nullptr);

    // 9. the command-line pairs go ahead of everything
    if ((flags & ZELD_ENV_USE_CMD_LINE) != 0) {
        while (cmd->count > 0) {
            Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(cmd, cmd->count - 1));
            zel_env_global_insert_head(p);
        }
    }
    zell_list_release(cmd);
    Zel_Ll_Destroy(cmd, 0);

    // 10. a new environment database
    if (build) {
        Zel_Ll *fresh = Zel_Ll_Create();
        if (ZelI_Env_Db_Build_Callback(zel_env_pair_list(), fresh) == -1) {
            snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "Unable to create environment database file (%.170s).",
                     ZelI_Env_File_Path);
            zell_abort(ZelI_Error_String, Zel_Error_File_Path(ZelI_Env_File_Path));
        }
        // A database that could not be written whole is not there: the
        // program cannot go on as if it had been created.
        if (Zel_Env_Pair_List_File_Write(ZelI_Env_File_Path, fresh) != 1) {
            snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "Unable to create environment database file (%.170s).",
                     ZelI_Env_File_Path);
            zell_abort(ZelI_Error_String, Zel_Error_File_Path(ZelI_Env_File_Path));
        }
        // The new pairs now come from the database file: they carry its name.
        const std::string base = zell_base_name(ZelI_Env_File_Path);
        while (fresh->count > 0) {
            Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(fresh, 0));
            if (p->source == 0 && p->file_name == nullptr) p->file_name = zel_env_str_new(base.c_str());
            zel_env_global_append_tail(p);
        }
        Zel_Ll_Destroy(fresh, 0);
    }

    // 11. the core requests, from pairs of any source
    for (Zel_Env_Request &r : ZelI_Env_Core_Reqs) {
        if (zel_env_pair_find(&r, zel_env_test_apply) != nullptr) continue;
        if ((r.flags & ZELD_ENV_REQUIRED) != 0) {
            snprintf(ZelI_Error_String, sizeof ZelI_Error_String, "required env. attribute (%s) not set", r.name);
            zell_abort(ZelI_Error_String);
        }
        zel_env_default_to_request(&r);
    }
    // The allocation scheme was fixed before the first allocation.
    if (zell_env_mem_optimize_attr != zel_core_mem_optimize_scheme()) {
        snprintf(ZelI_Error_String, sizeof ZelI_Error_String,
                 "attribute mem_optimize (%s) ignored: the allocation scheme is fixed at start-up",
                 zell_env_mem_optimize_attr ? "TRUE" : "FALSE");
        Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, ZelI_Error_String, "(use -mem_optimize on the command line)",
                        nullptr);
        zell_env_mem_optimize_attr = zel_core_mem_optimize_scheme();
    }
    ZelE_Mem_Optimize = zel_core_mem_optimize_scheme();

    // 12. the root directory without trailing separators
    size_t n = strlen(ZelE_Env_Root_Dir);
    while (n > 1 && (ZelE_Env_Root_Dir[n - 1] == '/' || ZelE_Env_Root_Dir[n - 1] == '\\')) ZelE_Env_Root_Dir[--n] = '\0';

    // 13. done
    ZelI_Env_Package_Opened = 1;
}
