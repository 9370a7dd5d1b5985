// Help, confirmation listings, pair listings, the environment file writer
// and the prompt dialogue of dynamic requests.

#include "core/zel_report.h"
#include "core/zel_cfmt.h"
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zel_console.h"
#include "zel_date.h"
#include "zel_env.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_msg.h"
#include "zel_port.h"
#include "zel_string.h"
#include "core/zel_port_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_std.h"
#include "file/zel_file_int.h"
#include "env/zel_env_int.h"

// Turns attribute requests and name/value pairs into text: the help table, the confirmation
// tables, the pair listings and environment files. It also asks the user for attributes that have
// no value yet. Listings and prompts share small formatters, and rows rely on the tab stops that
// the table heading sets first. File text is escaped so that the environment-file parser can read
// it back, and it reaches its target through a temporary file where possible. A prompt answer is
// translated into the request and also kept as text in the pair list, then the request's source
// bits are changed before any confirmation is printed.
Zel_Env_Prompt_Proc ZelI_Env_Prompt_Callback = nullptr;

namespace {

// The raw type code, not folded: a code outside the name tables stays as it is, so use
// zell_type_index to index them.
int zell_type(const Zel_Env_Request *r) { return static_cast<int>(r->flags & ZELD_ENV_TYPE_MASK); }
// Index of a type in the type-name tables (an unknown code reads as string).
int zell_type_index(uint32_t flags) {
    const int t = static_cast<int>(flags & ZELD_ENV_TYPE_MASK);
    // Codes above ZELD_ENV_ENUM would run past the type-name tables, so both tables need an entry
    // for each code up to that one.
    return t <= ZELD_ENV_ENUM ? t : ZELD_ENV_STRING;
}
bool zell_is_list(const Zel_Env_Request *r) { return (r->flags & ZELD_ENV_LIST) != 0; }
// For these types blanks are part of the value, so zel_env_prompt leaves them in a list answer.
bool zell_text_type(int t) { return t == ZELD_ENV_STRING || t == ZELD_ENV_ARGLIST || t == ZELD_ENV_ENUM; }

const char *zell_type_name(const Zel_Env_Request *r) {
    const int t = zell_type_index(r->flags);
    return zell_is_list(r) ? ZelI_Env_List_Types[t] : ZelI_Env_Scalar_Types[t];
}

// ---- help ---------------------------------------------------------------------

void zell_help_line(const char *name, const char *marks, const char *type, const char *deflt, const char *desc) {
    // The widths match the heading in zel_env_help_print: dash, 20 for the name and 5 for the
    // marks make its 26-character name column. They are minimum widths, so a longer name shifts
    // the rest of its row.
    Zel_Console_Printf("  -%-20s%5s %-15s %-12s %s\n", name, marks, type, deflt, desc);
}

void zell_help_request(const Zel_Env_Request *r) {
    if ((r->flags & ZELD_ENV_HIDDEN) != 0 && ZelI_Env_Show_Hidden == 0) return;
    std::string marks;
    // The marks fit the five-character column exactly when all three apply: "(*!H)". A required
    // command-line request shows "(*!)", and one with none of the flags shows blanks.
    if ((r->flags & (ZELD_ENV_CMD_LINE | ZELD_ENV_REQUIRED | ZELD_ENV_HIDDEN)) != 0) {
        marks = "(";
        if ((r->flags & ZELD_ENV_CMD_LINE) != 0) marks += "*";
        if ((r->flags & ZELD_ENV_REQUIRED) != 0) marks += "!";
        if ((r->flags & ZELD_ENV_HIDDEN) != 0) marks += "H";
        marks += ")";
    }
    // snprintf cuts a default that is longer than this, so an oversized text shortens the row and
    // cannot overrun the buffer.
    char buf[ZELC_ENV_TEXT_SIZE + 8];
    const int t = zell_type(r);
    // Tested before the list and type cases: a required request has no default to show, so even a
    // required list prints "..." and not "<empty>".
    if ((r->flags & ZELD_ENV_REQUIRED) != 0) {
        snprintf(buf, sizeof buf, "...");
    } else if (zell_is_list(r)) {
        snprintf(buf, sizeof buf, "<empty>");
    } else if (t == ZELD_ENV_BOOLEAN) {
        snprintf(buf, sizeof buf, "%s", r->default_int == 1 ? "TRUE" : "FALSE");
    } else if (t == ZELD_ENV_INTEGER) {
        snprintf(buf, sizeof buf, "%d", r->default_int);
    } else if (t == ZELD_ENV_DOUBLE) {
        snprintf(buf, sizeof buf, "%s", zel_c_format_g_left(r->default_double, 12).c_str());
    } else if (t == ZELD_ENV_ENUM) {
        // An enum keeps its choices in one comma-separated string, the first being the default:
        // "red,green,blue" shows red. Without a comma, find gives npos and substr keeps the whole
        // text. The string must not be null.
        std::string first = r->default_string;
        first = first.substr(0, first.find(','));
        snprintf(buf, sizeof buf, "%s", first.c_str());
    } else if (t == ZELD_ENV_STRING || t == ZELD_ENV_ARGLIST) {
        snprintf(buf, sizeof buf, "\"%s\"", r->default_string);
    } else {
        // Types without a case above, such as arrays, leave the default column blank.
        buf[0] = '\0';
    }
    zell_help_line(r->name, marks.c_str(), zell_type_name(r), buf, r->description);
}

// ---- values for listings ----------------------------------------------------------

void zell_text_value(const char *s, std::string &out) {
    // Null and empty text look the same in a listing. Quotes are added only for a blank, so a tab
    // alone does not bring them.
    if (s == nullptr || s[0] == '\0')
        out = "<null>";
    else if (strchr(s, ' ') != nullptr)
        out = std::string("\"") + s + "\"";
    else
        out = s;
}

// Source word of a request: the file's base name for an environment-file
// value (recorded when the pair was applied).
std::string zell_req_source(const Zel_Env_Request *r) {
    // Zero source bits correspond to source 0, which pairs read from a file carry. The pair found
    // by name may come from elsewhere, so its own source is checked before its file name is used;
    // otherwise the general source word is returned.
    if ((r->flags & ZELD_ENV_SRC_MASK) == 0) {
        Zel_Env_Pair *p = Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, r->name);
        if (p != nullptr && p->source == 0 && p->file_name != nullptr) return p->file_name;
    }
    return zel_env_src_type(r->flags);
}

// Hidden requests are skipped under the same rule as in the help. A scalar takes one row; a list
// prints name and source once, then its elements one below the other in the value column.
void zell_confirm_line(const Zel_Env_Request *r) {
    if ((r->flags & ZELD_ENV_HIDDEN) != 0 && ZelI_Env_Show_Hidden == 0) return;
    const std::string src = zell_req_source(r);
    std::string v;
    if (!zell_is_list(r)) {
        zel_env_confirm_value_format(zell_type(r), r->value, v);
        Zel_Message_Print(" $:^(0)$^(1)$|", r->name, src.c_str(), v.c_str());
        return;
    }
    Zel_Message_Print(" $:^(0)$", r->name, src.c_str());
    const Zel_Ll *l = static_cast<const Zel_Ll *>(r->value);
    if (l == nullptr || l->count == 0) {
        Zel_Message_Print("^(1)<empty>|");
        return;
    }
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) {
        zel_env_confirm_value_format(zell_type(r), c->element, v);
        // A comma follows each element but the last, as in an environment file.
        Zel_Message_Print(c->next != nullptr ? "^(1)$,|" : "^(1)$|", v.c_str());
    }
}

void zell_confirm_head(const char *title) {
    // Sets the two columns that ^(0) and ^(1) refer to in the rows. It must run before each table,
    // because the console prompt sets a different tab stop.
    Zel_Message_Tab_Set(40, 55, -1);
    Zel_Message_Banner(70, title);
    Zel_Message_Print(" Name:^(0)Source:^(1)Value:|");
    Zel_Message_Divider(70);
}

// ---- environment files -------------------------------------------------------------------

// Text of a name or value as the reader reads it back: carets escape the
// characters that would end or change a word, blanks and colons put the
// text in quotes.  Returns false for text that no file can carry ('#').
bool zell_file_string_prepare(const char *s, bool is_value, std::string &out) {
    // Cleared first because callers pass the same string for one value after another.
    out.clear();
    if (s == nullptr) s = "";
    // The parser cuts a line at its first '#' before it looks at quotes or carets, so no escape
    // could protect the character.
    if (strchr(s, '#') != nullptr) return false;
    // An empty word has to be written as a pair of quotes, or the parser would find no word at
    // all. The listing word <null> is stored as empty too, but only for values; a name spelled
    // that way is kept.
    if (s[0] == '\0' || (is_value && strcmp(s, "<null>") == 0)) {
        out = "\"\"";
        return true;
    }
    bool quote = false;
    // Carets work inside and outside quotes, so escaping can go on before it is known whether
    // quotes are needed. For example, a b,"c" becomes "a b^,^"c^"" with the outer quotes added at
    // the end because of the blank.
    for (const char *p = s; *p != '\0'; ++p) {
        switch (*p) {
            case '^': out += "^^"; break;
            case '"': out += "^\""; break;
            // The parser splits the data at newlines before it reads words, so a raw newline would
            // end even a quoted string with an error.
            case '\n': out += "^n"; break;
            case '\r': out += "^r"; break;
            case '\t': out += "^t"; break;
            case '\v': out += "^v"; break;
            case ',': out += "^,"; break;
            case ' ':
            case ':':
                quote = true;
                out += *p;
                break;
            default: out += *p; break;
        }
    }
    if (quote) out = "\"" + out + "\"";
    return true;
}

void zell_skip_warning(const char *name, const char *why) {
    // The pair is left out, but the file write goes on and can still succeed.
    zel_report(ZELD_ERROR_WARN, zel_env_package, "environment pair (%.150s) not written: %s", name, why);
}

void zell_pad_name(std::string &line, const std::string &name) {
    // Pads to 20 characters so that the colons line up: "units" gets 15 blanks. A longer name is
    // kept whole, and an empty one gives the indent of a continuation line.
    line = name;
    if (line.size() < 20) line.append(20 - line.size(), ' ');
}

// The text of one pair in the environment-file layout, or false (warned).
bool zell_pair_text(const Zel_Env_Pair *p, std::string &out) {
    std::string name, v, line;
    if (!zell_file_string_prepare(p->name, false, name)) {
        zell_skip_warning(p->name, "'#' cannot be stored in an environment file");
        return false;
    }
    out.clear();
    if (!p->is_list) {
        if (!zell_file_string_prepare(static_cast<const char *>(p->value), true, v)) {
            zell_skip_warning(p->name, "'#' cannot be stored in an environment file");
            return false;
        }
        zell_pad_name(line, name);
        // The blank line after each pair is for the human reader; the parser skips empty lines.
        out = line + ": " + v + "\r\n\r\n";
        return true;
    }
    const Zel_Ll *l = static_cast<const Zel_Ll *>(p->value);
    // The grammar wants a word after the colon, so an empty list has no written form.
    if (l == nullptr || l->count == 0) {
        zell_skip_warning(p->name, "an empty list cannot be stored in an environment file");
        return false;
    }
    bool first = true;
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) {
        // One unwritable element drops the whole list. Text already gathered in out is then
        // incomplete, so callers must use out only when the result is true.
        if (!zell_file_string_prepare(static_cast<const char *>(c->element), true, v)) {
            zell_skip_warning(p->name, "'#' cannot be stored in an environment file");
            return false;
        }
        zell_pad_name(line, first ? name : std::string());
        // The trailing comma makes the parser look for another word on the next line. Continuation
        // lines start with 20 blanks and two more in place of ": ", which puts their values under
        // the first one. A list of one element has no comma and is read back as a scalar.
        out += line + (first ? ": " : "  ") + v + (c->next != nullptr ? ",\r\n" : "\r\n\r\n");
        first = false;
    }
    return true;
}

// ---- prompting -------------------------------------------------------------------------

void zell_prompt_value(int type, const void *v, std::string &out) {
    // The value must not be null for the boolean and numeric types, which are read through the
    // pointer at once; the text types turn null into "<null>".
    char buf[64];
    switch (type) {
        case ZELD_ENV_BOOLEAN: out = *static_cast<const int *>(v) == 1 ? "TRUE" : "FALSE"; return;
        case ZELD_ENV_INTEGER:
            snprintf(buf, sizeof buf, "%d", *static_cast<const int *>(v));
            out = buf;
            return;
        case ZELD_ENV_DOUBLE: out = zel_c_format_g(*static_cast<const double *>(v)); return;
        default: zell_text_value(static_cast<const char *>(v), out); return;
    }
}

// The default text of a prompt; false when there is no default at all.
bool zell_default_text(const Zel_Env_Request *r, const void *deflt, std::string &out) {
    std::string v;
    const int t = zell_type(r);
    if (!zell_is_list(r)) {
        // Leaves out untouched, and zel_env_prompt then prints <undefined> instead.
        if (deflt == nullptr) return false;
        if (t == ZELD_ENV_ENUM) {
            std::string first = static_cast<const char *>(deflt);
            first = first.substr(0, first.find(','));
            zell_prompt_value(t, first.c_str(), v);
        } else {
            zell_prompt_value(t, deflt, v);
        }
        out = " * Press <return> to select default:\t" + v + " \n";
        return true;
    }
    // A list prompt always has a default text, since a missing list counts as an empty one. The
    // same key both takes the default and ends the list, so the text names both uses.
    out = " * Press <return> to select default or to end list:\n";
    const Zel_Ll *l = static_cast<const Zel_Ll *>(deflt);
    if (l == nullptr || l->count == 0) {
        out += " * Default: <empty>\n";
        return true;
    }
    out += " * Default: ";
    for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) {
        zell_prompt_value(t, c->element, v);
        out += "\t" + v + (c->next != nullptr ? "," : " ") + "\n";
    }
    return true;
}

// The answer buffer must hold ZELC_ENV_VALUE_SIZE characters. In "standard" mode the registered
// callback is asked first; a result of -1 from it, any other mode or no callback leads to the
// console prompt.
int zell_ask(const Zel_Env_Request *r, const char *type_name, const char *label, const std::string &deftext,
             const char *error, char *answer) {
    // A prompt that writes nothing then counts as an empty answer, not as whatever the previous
    // question left in the buffer.
    answer[0] = '\0';
    int rc = -1;
    if (strcmp(ZelE_Env_Prompt_Mode, "standard") == 0 && ZelI_Env_Prompt_Callback != nullptr)
        rc = ZelI_Env_Prompt_Callback(r->name, type_name, label, deftext.c_str(), r->description, error, answer);
    if (rc == -1)
        rc = Zel_Env_Dynamic_Console_Prompt(r->name, type_name, label, deftext.c_str(), r->description, error, answer);
    // A callback may fill the buffer to its end, and the callers treat the answer as a terminated
    // string.
    answer[ZELC_ENV_VALUE_SIZE - 1] = '\0';
    return rc;
}

void zell_strip_blanks(char *s) {
    // b becomes the first character to keep and n the end of the text: for two blanks, "12" and a
    // blank, b is 2 and n is 4. Text made only of blanks ends with b equal to n and becomes empty.
    size_t n = strlen(s), b = 0;
    while (b < n && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (n > b && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
    // Source and destination overlap in the same buffer, which memmove allows and memcpy does not.
    memmove(s, s + b, n - b);
    s[n - b] = '\0';
}

[[noreturn]] void zell_abort_required(const char *name) {
    zel_report(ZELD_ERROR_ABORT, zel_env_package, "required attribute (%s) not set", name);
    Zel_Abort_Program();
}

int zell_end_with_value(Zel_Env_Request *r, int *status) {
    // Only the source bits are replaced; type, list and other flags stay. This has to come before
    // the confirmation below, which prints the source taken from these bits.
    r->flags = (r->flags & ~static_cast<uint32_t>(ZELD_ENV_SRC_MASK)) | (ZELD_ENV_SRC_STD_INPUT << 8);
    if (r->set_flag != nullptr) *r->set_flag = 1;
    if (status != nullptr) *status = -1;
    // Closes the banner the console prompt opened.
    if (strcmp(ZelE_Env_Prompt_Mode, "console") == 0) Zel_Message_End_Divider(70);
    if (ZelI_Env_Flag_Dconfirm) zel_env_dconfirm_print(r);
    return 1;
}

}  // namespace

// ---- help ------------------------------------------------------------------------------------

void zel_env_help_print(Zel_Ll *reqs) {
    // Prints the built-in flags, then the core requests, then a rule and the program's own
    // requests in the order of reqs. A null reqs leaves the last part empty.
    Zel_Console_Printf("\nBuilt-in attributes of %s:\n", Zel_Client_Program_Get());
    Zel_Console_Printf("  (*) command-line only; (!) required%s\n\n", ZelI_Env_Show_Hidden ? "; (H) hidden" : "");
    Zel_Console_Printf("  -----------Name----------- -----Type------ --Default--- --------Description--------\n");
    static const char *const kFlags[][2] = {
        {"help", "print this information"},
        {"sconfirm", "print static (built-in) attribute confirmations"},
        {"dconfirm", "print dynamic attribute confirmations"},
        {"envp", "print environment settings in precedence order"},
        {"enva", "print environment settings in alphabetic order"},
        {"noprompt", "suppress run-time prompting for attributes"},
        {"no_env_db", "suppress use of $HOME/nx_admin/env_db (first argument only)"},
        {"new_env_db", "create a new env_db file given the current environment (first argument only)"},
    };
    for (const auto &f : kFlags) zell_help_line(f[0], "(*)", "<boolean>", "FALSE", f[1]);
    zell_help_line("env_db", "(*)", "<string>", "\"\"",
                   "force a different env_db file (first argument only, or right after -new_env_db)");
    for (const Zel_Env_Request &r : ZelI_Env_Core_Reqs) zell_help_request(&r);
    Zel_Console_Printf("  -------------------------- --------------- ------------ ---------------------------\n");
    if (reqs != nullptr)
        for (Zel_Ll_Cell *c = reqs->head; c != nullptr; c = c->next)
            zell_help_request(static_cast<const Zel_Env_Request *>(c->element));
    Zel_Console_Printf("\n");
}

void Zel_Env_Help_Check(int argc, char **argv, Zel_Env_Request *array, int32_t count) try {
    bool help = false;
    // The whole command line is scanned before anything is printed, so -show_hidden works before
    // or after -help. It stays in force without -help too, and then affects later confirmations.
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] == nullptr) continue;
        if (strcmp(argv[i], "-show_hidden") == 0) ZelI_Env_Show_Hidden = 1;
        if (strcmp(argv[i], "-help") == 0) help = true;
    }
    if (!help) return;
    // The requests are gathered in a separate list, so sorting them for the help does not reorder
    // the caller's array.
    Zel_Ll *reqs = Zel_Ll_Create();
    zel_env_req_list_append(reqs, array, count);
    zel_env_req_list_sort(reqs);
    zel_env_help_print(reqs);
    Zel_End_Program();
}
ZEL_OE_STD_CATCH_VOID

// ---- confirmations and pair listings ------------------------------------------------------------

void zel_env_confirm_value_format(int type, const void *value, std::string &out) {
    char buf[64];
    out.clear();
    // Null gives empty text here, while a non-null but empty string shows as <null>.
    if (value == nullptr) return;
    switch (type) {
        // Any positive number reads as TRUE; zero and negative numbers read as FALSE.
        case ZELD_ENV_BOOLEAN: out = *static_cast<const int *>(value) > 0 ? "TRUE" : "FALSE"; break;
        case ZELD_ENV_INTEGER:
            snprintf(buf, sizeof buf, "%d", *static_cast<const int *>(value));
            out = buf;
            break;
        case ZELD_ENV_DOUBLE: out = zel_c_format_g(*static_cast<const double *>(value)); break;
        case ZELD_ENV_ARRAY: break;
        default: zell_text_value(static_cast<const char *>(value), out); break;
    }
}

void zel_env_sconfirm_print(Zel_Ll *reqs) {
    zell_confirm_head("Static Environment Attribute Confirmations");
    // Source 0 means the database was taken from its usual place in the administration directory,
    // which needs no row of its own. The other codes come from zell_env_db_locate and
    // zell_env_db_read.
    if (ZelI_Env_Envdb_Source != 0) {
        static const char *const kWords[] = {"unknown", "", "registry", "shell var", "cmd line"};
        const int s = ZelI_Env_Envdb_Source;
        // The range check keeps an unexpected code from indexing past the words. Code 1 stands for
        // -no_env_db, so its word and path are empty.
        const char *word = s >= 1 && s <= 4 ? kWords[s] : "unknown";
        Zel_Message_Print(" $:^(0)$", "env_db", "string");
        Zel_Message_Print(" $:^(0)$^(1)$|", "env_db", word, s == 1 ? "" : ZelI_Env_File_Path);
    }
    for (const Zel_Env_Request &r : ZelI_Env_Core_Reqs) zell_confirm_line(&r);
    if (reqs != nullptr)
        for (Zel_Ll_Cell *c = reqs->head; c != nullptr; c = c->next)
            zell_confirm_line(static_cast<const Zel_Env_Request *>(c->element));
    Zel_Message_End_Divider(70);
}

void zel_env_dconfirm_print(Zel_Env_Request *req) {
    zell_confirm_head("Dynamic Environment Attribute Confirmation");
    zell_confirm_line(req);
    Zel_Message_End_Divider(70);
}

void zel_env_pair_list_print(int alphabetic) {
    // Holds pointers only: sorting them leaves the global list, whose order decides precedence,
    // unchanged.
    std::vector<const Zel_Env_Pair *> pairs;
    for (Zel_Ll_Cell *c = zel_env_pair_list()->head; c != nullptr; c = c->next)
        pairs.push_back(static_cast<const Zel_Env_Pair *>(c->element));
    if (alphabetic)
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Zel_Env_Pair *a, const Zel_Env_Pair *b) { return strcmp(a->name, b->name) < 0; });
    zell_confirm_head(alphabetic ? "Alphabetic-Order Environment Settings List"
                                 : "Precedence-Order Environment Settings List");
    for (const Zel_Env_Pair *p : pairs) {
        const char *src = zel_env_pair_src_type(p);
        if (!p->is_list) {
            // Values in the list must not be null, since strchr reads them directly.
            const char *v = static_cast<const char *>(p->value);
            // The value is passed as an argument and the quotes sit in the format, so characters
            // of the value are not read as formatting.
            Zel_Message_Print(strchr(v, ' ') != nullptr ? " $:^(0)$^(1)\"$\"|" : " $:^(0)$^(1)$|", p->name, src, v);
            continue;
        }
        Zel_Message_Print(" $:^(0)$", p->name, src);
        const Zel_Ll *l = static_cast<const Zel_Ll *>(p->value);
        for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) {
            const char *v = static_cast<const char *>(c->element);
            Zel_Message_Print(strchr(v, ' ') != nullptr ? "^(1)\"$\"" : "^(1)$", v);
            Zel_Message_Print(c->next != nullptr ? ",|" : "|");
        }
    }
    Zel_Message_End_Divider(70);
}

// ---- environment files --------------------------------------------------------------------------

namespace {

// Opens a new, empty file beside the file os (same directory, a name of its
// own) through the file table for writing; *tmp receives its name.  A target
// that exists but may not be written is refused as opening it would be.
// -1 after the file table's report, which names the target.
int zell_replacement_open(const std::string &os, std::string *tmp) {
    Zel_Oe_Stat old{};
    // Renaming needs write permission on the directory, not on the file, so without this test a
    // read-only target would be replaced.
    if (zel_oe_file_stat(os.c_str(), &old) == 0 && zel_oe_file_access(os.c_str(), 2) != 0) {
        zel_file_report_path(os.c_str(), "Unable to open file", "(: Permission denied)");
        return -1;
    }
    // Process id and counter together keep names apart between processes and between calls, as in
    // ".tmp1234_0" and ".tmp1234_1" after the target's name.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmp = os + ".tmp" + std::to_string(zel_oe_getpid()) + "_" + std::to_string(serial++);
        // Created exclusively and without following links, so that nothing
        // already in the directory is opened in its place.
        const int osfd = zel_oe_file_create_excl(tmp->c_str(), 0666);
        if (osfd < 0) {
            const int err = osfd;
            Zel_Oe_Stat st{};
            // The failure is retried only if something already has the name. Other causes, such as
            // a missing directory, would fail again each time and are reported at once.
            if (zel_oe_file_stat(tmp->c_str(), &st) == 0) continue;  // the name is taken: the next one
            const std::string text = std::string("(: ") + zel_oe_strerror(err) + ")";
            zel_file_report_path(os.c_str(), "Unable to open file", text.c_str());
            return -1;
        }
        // The exclusive creation gives a descriptor of the system, while the writes need one of
        // the file table, so the file is closed and opened again through the table.
        zel_oe_file_close(osfd);
        const int fd = Zel_File_Open(tmp->c_str(), 2);
        if (fd < 0) zel_oe_file_unlink(tmp->c_str());
        return fd;
    }
    zel_file_report_path(os.c_str(), "Unable to open file", "(no free temporary name beside it)");
    return -1;
}

// Flushes the closed file at os to the disk; 1, or -1 after a report.
int zell_flush_to_disk(const std::string &os) {
    // Must run after Zel_File_Close, when the text has been handed over, and before the rename, so
    // that the target's name does not come to stand for data not yet on the disk. A failed open
    // passes its negative code on as the error to report.
    const int osfd = zel_oe_file_open(os.c_str(), ZEL_OE_OPEN_READ);
    const int rc = osfd >= 0 ? zel_oe_file_fsync(osfd) : osfd;
    if (osfd >= 0) zel_oe_file_close(osfd);
    if (rc != 0) {
        const std::string text = std::string("(: ") + zel_oe_strerror(rc) + ")";
        zel_file_report_path(os.c_str(), "write to file failed", text.c_str());
        return -1;
    }
    return 1;
}

}  // namespace

// The pairs go to a new file beside the target, every write and the close
// are checked, and only a complete file is renamed over the target: a full
// disk or any other failure leaves the previous file as it was.  A target
// that exists and is not a regular file (a device, a pipe) is written in
// place, since renaming over it would replace the special file itself.
int Zel_Env_Pair_List_File_Write(const char *path, Zel_Ll *list) try {
    if (path == nullptr || list == nullptr) return -1;
    // A link to the file is kept: the file it names is the one replaced.
    std::string os = zel_file_os_path(path);
    if (!os.empty()) {
        // An empty result, as when nothing could be resolved, keeps the path as it was.
        const std::string real = zel_oe_path_resolve(os.c_str());
        if (!real.empty()) os = real;
    }
    Zel_Oe_Stat st{};
    // (A path the file table cannot take is refused there, with its report.)
    const bool in_place = os.empty() || (zel_oe_file_stat(os.c_str(), &st) == 0 && !st.is_reg);
    std::string tmp;
    const int fd = in_place ? Zel_File_Open(os.empty() ? path : os.c_str(), 2) : zell_replacement_open(os, &tmp);
    if (fd < 0) return -1;
    char when[128];
    Zel_Time_String(when);
    // Both header lines start with '#', so the parser skips them.
    bool ok = Zel_File_Print(fd, "# NORAX Environment file|") == 1 &&
              Zel_File_Print(fd, "# Created automatically on $ for program $.||", when, Zel_Client_Program_Get()) == 1;
    std::string text;
    // The parser puts each pair it reads at the head of its list, so writing from tail to head
    // restores the order. A list a, b is written as b, a; reading puts b in first and then a
    // before it.
    for (Zel_Ll_Cell *c = list->tail; ok && c != nullptr; c = c->prev) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        // Pairs from the command line, the shell, the registry or a prompt belong to this run and
        // are not stored.
        if (p->source != 0) continue;
        // Written as a block because '$' or '|' in a value would mean something in a print format.
        // A skipped pair leaves ok as it was.
        if (zell_pair_text(p, text)) ok = Zel_File_Write_Block(fd, text.data(), static_cast<int>(text.size())) == 1;
    }
    // The close stands first in the expression so that it also runs after a failed write; the
    // other order would leave the file open.
    ok = Zel_File_Close(fd) == 1 && ok;
    if (in_place) return ok ? 1 : -1;
    // The new file takes the permission bits of the one it replaces.
    if (ok && st.exists) zel_oe_file_chmod(tmp.c_str(), st.mode & 0777);
    if (ok) ok = zell_flush_to_disk(tmp) == 1;
    if (ok) ok = Zel_File_Move_Quiet(tmp.c_str(), os.c_str()) != 0;
    if (!ok) {
        zel_oe_file_unlink(tmp.c_str());
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Env_Pair_File_Print(int fd, const char *name, const char *value) {
    // Name and value go between the quotes as given; the caret escapes of zell_file_string_prepare
    // are not added here.
    Zel_File_Print(fd, "\"$\":^\"$\"|", name != nullptr ? name : "", value != nullptr ? value : "");
}

// Starts a list entry. The values follow through Zel_Env_Pair_Value_File_Print, at least one of
// them, since the parser expects a word after the colon.
void Zel_Env_Pair_Name_File_Print(int fd, const char *name) {
    Zel_File_Print(fd, "\"$\":|", name != nullptr ? name : "");
}

void Zel_Env_Pair_Value_File_Print(int fd, const char *value, int more) {
    // Pass a nonzero more for each value but the last: a comma makes the parser demand another
    // word, and a missing one ends the list early.
    Zel_File_Print(fd, more ? "^\"$\",|" : "^\"$\"|", value != nullptr ? value : "");
}

// ---- prompting --------------------------------------------------------------------------------

Zel_Env_Prompt_Proc Zel_Env_Prompt_Callback_Register(Zel_Env_Prompt_Proc proc) {
    // Returns the procedure just registered, not the one it replaces. Null is accepted and makes
    // zell_ask use the console prompt.
    ZelI_Env_Prompt_Callback = proc;
    return proc;
}

void zel_env_init(void) { Zel_Env_Prompt_Callback_Register(Zel_Env_Dynamic_Console_Prompt); }

int Zel_Env_Dynamic_Console_Prompt(const char *name, const char *type_name, const char *label, const char *default_text,
                                   const char *description, const char *error_text, char *answer) {
    Zel_Message_Banner(70, "Unset Environment Attribute");
    if (error_text != nullptr && error_text[0] != '\0') {
        Zel_Message_Print("Error!||");
        Zel_Message_Print("$|", error_text);
    }
    Zel_Message_Print(" * $: $|", name != nullptr ? name : "", type_name != nullptr ? type_name : "");
    if (description != nullptr && description[0] != '\0') Zel_Message_Print(" * Desc: $|", description);
    Zel_Message_Tab_Set(38, -1);
    // The default text already contains its own tabs and newlines and is passed as an argument, so
    // user data in it is not read as a format.
    Zel_Message_Print("$", default_text != nullptr ? default_text : "");
    Zel_Message_Print("|$> ", label != nullptr ? label : "");
    // End of input reads as an empty answer: the default.
    static_assert(ZELC_ENV_VALUE_SIZE >= ZELC_CONSOLE_LINE_SIZE, "answer buffer too small for a console line");
    // The prompt ends without a newline, so it could otherwise stay in the output buffer while the
    // program waits for input.
    zel_oe_stdout_flush();
    if (Zel_Console_Get_Line(answer) != 1) answer[0] = '\0';
    // After this answer zel_env_prompt returns without reaching zell_end_with_value, so the
    // closing rule is drawn here.
    if (strcmp(answer, "noprompt") == 0) Zel_Message_End_Divider(70);
    return 1;
}

void zel_env_prompt_default_close(void) {
    // For use when the default is taken: zel_env_prompt returns 0 in that case without closing the
    // banner.
    Zel_Message_Print("| * Default selected|");
    Zel_Message_End_Divider(70);
}

// Returns 0 when the default is chosen, 1 when a value was entered and 2 when the user gave up
// prompting with "noprompt". The request's value is not replaced by the default here; that is left
// to the caller. Giving up on a required request ends the program.
int zel_env_prompt(Zel_Env_Request *r, const void *deflt, int *status, uint32_t declared_flags) {
    char answer[ZELC_ENV_VALUE_SIZE];
    std::string deftext;
    const int t = zell_type(r);
    const bool required = (r->flags & ZELD_ENV_REQUIRED) != 0;
    if (!zell_default_text(r, deflt, deftext)) Zel_Message_Print("^(0)<undefined>|");
    if (!zell_is_list(r)) {
        std::string error;
        for (;;) {
            // The type shown comes from declared_flags, but the answer is translated by the type
            // in the request's own flags, so the two may differ.
            zell_ask(r, ZelI_Env_Scalar_Types[zell_type_index(declared_flags)], "Enter value", deftext, error.c_str(),
                     answer);
            if (answer[0] == '\0') return 0;
            if (strcmp(answer, "noprompt") == 0) {
                ZelI_Env_Flag_Noprompt = 1;
                if (required) zell_abort_required(r->name);
                return 2;
            }
            // The pair is added only after the translation succeeds, so a rejected answer leaves
            // no entry and the question is asked again with the error text.
            if (zel_env_request_translate(t, r->name, answer, r->value, zel_env_req_capacity(r)) == 1) {
                zel_env_pair_add(0, ZELD_ENV_SRC_STD_INPUT << 8, r->name, zel_env_str_new(answer));
                return zell_end_with_value(r, status);
            }
            error = Zel_Report_Text("Incorrect value for %s entered.  Re-enter value.", r->name);
        }
    }
    zell_ask(r, ZelI_Env_List_Types[zell_type_index(r->flags)], "Enter list value", deftext, "", answer);
    // Strips the first answer for number and boolean lists, so one made only of blanks selects the
    // default; text types keep their blanks.
    if (!zell_text_type(t)) zell_strip_blanks(answer);
    if (answer[0] == '\0') return 0;
    if (strcmp(answer, "noprompt") == 0) {
        ZelI_Env_Flag_Noprompt = 1;
        if (required) zell_abort_required(r->name);
        return 2;
    }
    Zel_Ll *texts = Zel_Ll_Create();
    // The pair gets the list while it is still empty and holds it from then on. The texts are
    // added through the same pointer below, so it must not be released here.
    zel_env_pair_add(1, ZELD_ENV_SRC_STD_INPUT << 8, r->name, texts);
    Zel_Ll *values = static_cast<Zel_Ll *>(r->value);
    // Cleared only now, after the default and "noprompt" exits, so those leave the existing values
    // alone.
    zel_env_value_list_clear(values);
    std::string error, label = "Enter list value";
    // Only an empty answer ends the list. A rejected element is asked for again, and the ones
    // accepted before it stay.
    while (answer[0] != '\0') {
        void *e = zel_env_element_new(t, r->name, answer);
        if (e == nullptr) {
            error = "Incorrect value for list entered";
            label = "Re-enter value";
        } else {
            // The translated element and the text as typed are added together, so both lists keep
            // the same order.
            if (values != nullptr) Zel_Ll_Append_Tail(values, e);
            if (texts != nullptr) Zel_Ll_Append_Tail(texts, zel_env_str_new(answer));
            label = "Enter list value";
        }
        zell_ask(r, ZelI_Env_List_Types[zell_type_index(r->flags)], label.c_str(), deftext, error.c_str(), answer);
    }
    return zell_end_with_value(r, status);
}
