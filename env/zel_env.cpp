// Environment attributes: pairs, name matching, the hash index, conversion of
// values, static and dynamic requests, and changes after start-up.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zel_env.h"
#include "zel_error.h"
#include "zel_catmem.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_mem_init.h"
#include "zel_port.h"
#include "zel_string.h"
#include "zel_unimem.h"
#include "core/zel_report.h"
#include "core/zel_port_int.h"
#include "env/zel_env_int.h"
#include "platform/zel_oe_std.h"

// Keeps attribute settings as text pairs and turns them into typed values for the requests that
// ask for them. Pairs live in one global list, and the zel_env_global_ functions keep its hash and
// name indexes in step with it. A lookup takes the first pair whose name matches and whose value
// zel_env_pair_to_request can convert; otherwise the request gets its default. Static requests are
// resolved together and remembered, dynamic ones are resolved one at a time and may prompt. Later
// changes rewrite the pair's text and then run the request's callbacks.
const char *const ZelI_Env_Scalar_Types[7] = {"<boolean>",   "<integer>", "<double>", "<string>",
                                              "<arg. list>", "<array>",   "<enum>"};
const char *const ZelI_Env_List_Types[7] = {
    "<boolean list>", "<integer list>", "<double list>", "<string list>", "<arg. list>", "", ""};
// Indexed by the source number, which flags and pair sources hold shifted left by 8, so the order
// here must follow the ZELD_ENV_SRC_ numbers.
const char *const ZelI_Env_Src_Names[8] = {"env. file", "shell var", "cmd line", "default",
                                           "std input", "registry",  "forced",   "changed"};

// Created on first use by zel_env_pair_list. While there is no hash index, the order decides which
// of several matching pairs wins: the one nearer the head.
Zel_Ll *ZelI_Env_Pair_List = nullptr;
// Null until an index is built; lookups then use the name index or walk the whole list.
void **ZelI_Env_Pair_Hash_Table_Array = nullptr;
int32_t ZelI_Env_Pair_Hash_Table_Array_Size = 0;
Zel_Ll *ZelI_Env_Req_List = nullptr;
Zel_Ll *ZelI_Env_Static_Requests_List = nullptr;
// Empty means that no prefix is set and zel_env_pair_find tries the plain name alone.
char ZelI_Env_Request_Prefix_Name[ZELC_ENV_NAME_SIZE] = "";
char ZelI_Env_Error_String[ZELC_ERROR_STRING_SIZE] = "";

namespace {

// Dynamic request records the library keeps (listed in ZelI_Env_Req_List).
Zel_Ll *zell_dynamic_reqs = nullptr;

Zel_Ll *zell_list_new() { return Zel_Ll_Create(); }

// Pairs are stored under names in this form, "MY VAR" as "MY_VAR", so code that compares names
// exactly or picks a bucket has to convert its name the same way. Null becomes an empty name.
std::string zell_blanks_to_underscores(const char *name) {
    std::string s = name != nullptr ? name : "";
    for (char &c : s)
        if (c == ' ') c = '_';
    return s;
}

// ZelI_Env_Req_List: the static requests (sorted), the core requests, then
// the dynamic records that the library keeps.
void zell_req_list_rebuild() {
    if (ZelI_Env_Req_List == nullptr) ZelI_Env_Req_List = zell_list_new();
    // Frees the cells only; the requests belong to the callers' arrays, the core table or
    // zell_dynamic_reqs. The order of refilling matters because Zel_Env_Env_Req_Find returns the
    // first request with a name, so a static one hides a dynamic one.
    Zel_Ll_Dealloc_Cells(ZelI_Env_Req_List);
    if (ZelI_Env_Static_Requests_List != nullptr)
        for (Zel_Ll_Cell *c = ZelI_Env_Static_Requests_List->head; c != nullptr; c = c->next)
            Zel_Ll_Append_Tail(ZelI_Env_Req_List, c->element);
    for (Zel_Env_Request &r : ZelI_Env_Core_Reqs) Zel_Ll_Append_Tail(ZelI_Env_Req_List, &r);
    if (zell_dynamic_reqs != nullptr)
        for (Zel_Ll_Cell *c = zell_dynamic_reqs->head; c != nullptr; c = c->next)
            Zel_Ll_Append_Tail(ZelI_Env_Req_List, c->element);
}

void zell_warn(const char *m1, const char *m2 = nullptr, const char *m3 = nullptr) {
    Zel_Error_Print(ZELD_ERROR_WARN, zel_env_package, m1, m2, m3);
}

[[noreturn]] void zell_abort_required(const char *fmt, const char *name) {
    zel_report(ZELD_ERROR_ABORT, zel_env_package, fmt, name);
    // Keeps the noreturn promise even if the report comes back.
    Zel_Abort_Program();
}

bool zell_is_text_type(int type) {
    return type == ZELD_ENV_STRING || type == ZELD_ENV_ARGLIST || type == ZELD_ENV_ENUM;
}

// Expects source_bits already shifted into place, such as ZELD_ENV_SRC_DEFAULT << 8, and leaves
// the type and option bits alone.
void zell_set_source(Zel_Env_Request *req, int source_bits) {
    req->flags = (req->flags & ~static_cast<uint32_t>(ZELD_ENV_SRC_MASK)) |
                 (static_cast<uint32_t>(source_bits) & ZELD_ENV_SRC_MASK);
}

// Also takes a double text with a whole value: "3.0" gives 3, while "2.5" is refused. On failure
// *out is left as it was.
bool zell_int_text(const char *text, int32_t *out) {
    double d = 0.0;
    if (Zel_Str_Is_Integer(text) == 1) {
        if (Zel_Str_Is_Core(text, 0x7F) == 1) {
            int v = 0;
            Zel_Str_To_Int(text, &v);
            *out = v;
            return true;
        }
        Zel_Str_To_Double(text, &d);
    } else if (Zel_Str_Is_Double(text) == 1) {
        Zel_Str_To_Double(text, &d);
        if (!std::isfinite(d) || std::floor(d) != d) return false;
    } else {
        return false;
    }
    // The range is tested before the cast, because converting a double outside the int32_t range
    // is undefined in C++.
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

}  // namespace

// ---- strings and pairs --------------------------------------------------------

char *zel_env_str_new(const char *text) {
    if (text == nullptr) text = "";
    const size_t n = strlen(text);
    // The string category may not exist yet, in which case general memory serves instead. Strings
    // from both sources are released through zel_env_str_free, so callers need not know which one
    // was used.
    char *s = static_cast<char *>(ZelI_Obtype_Stringchar != nullptr
                                      ? Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, static_cast<int>(n + 1))
                                      : Zel_Alloc_Memory(static_cast<int>(n + 1)));
    if (s == nullptr) return nullptr;
    memcpy(s, text, n + 1);
    return s;
}

void zel_env_str_free(char *s) {
    if (s != nullptr) Zel_Unimem_Free(s);
}

// Frees the elements and leaves an empty list; the list header stays with its owner. Elements must
// be single blocks that Zel_Unimem_Free can release, as strings and the numbers from
// zel_env_element_new are.
void zel_env_value_list_clear(Zel_Ll *list) {
    if (list == nullptr) return;
    while (list->count > 0) {
        void *e = Zel_Ll_Delete_Position(list, 0);
        if (e != nullptr) Zel_Unimem_Free(e);
    }
    Zel_Ll_Init(list);
}

// Makes a deep copy that the caller owns. A null source list gives an empty list and a null string
// gives "", so a null result means that memory ran out.
void *zel_env_value_copy(int is_list, const void *value) {
    if (!is_list) return zel_env_str_new(static_cast<const char *>(value));
    Zel_Ll *copy = zell_list_new();
    if (copy == nullptr) return nullptr;
    const Zel_Ll *src = static_cast<const Zel_Ll *>(value);
    for (Zel_Ll_Cell *c = src != nullptr ? src->head : nullptr; c != nullptr; c = c->next) {
        char *s = zel_env_str_new(static_cast<const char *>(c->element));
        // The append gives no result that is checked here, so an unchanged count is the sign that
        // no cell was added. The string then has no owner in the list and must be freed
        // separately.
        const int had = copy->count;
        if (s != nullptr) Zel_Ll_Append_Tail(copy, s);
        if (s == nullptr || copy->count == had) {  // a copy is whole or none
            zel_env_str_free(s);
            Zel_Ll_Destroy(copy, 1);
            return nullptr;
        }
    }
    return copy;
}

// Takes ownership of value in every case: when null is returned, value has already been freed and
// the caller must not touch it. The name and file name are copied. A null value is accepted, so
// callers that need one must check it themselves.
Zel_Env_Pair *zel_env_pair_new(int is_list, int source, const char *name, void *value, const char *file_name) {
    Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(Zel_Alloc_Memory(sizeof(Zel_Env_Pair)));
    if (p == nullptr) {
        // A temporary pair lets Zel_Env_Pair_Value_Destroy choose between freeing a string and
        // freeing a list.
        Zel_Env_Pair tmp{is_list, 0, nullptr, nullptr, value};
        Zel_Env_Pair_Value_Destroy(&tmp);
        return nullptr;
    }
    p->is_list = is_list ? 1 : 0;
    p->source = source;
    p->name = zel_env_str_new(zell_blanks_to_underscores(name).c_str());
    p->file_name = file_name != nullptr ? zel_env_str_new(file_name) : nullptr;
    p->value = value;
    if (p->name == nullptr) {
        Zel_Env_Pair_Dealloc(p);
        return nullptr;
    }
    return p;
}

Zel_Ll *zel_env_pair_list(void) {
    if (ZelI_Env_Pair_List == nullptr) ZelI_Env_Pair_List = zell_list_new();
    return ZelI_Env_Pair_List;
}

// The head position puts the pair in front of older pairs with the same name, so it overrides them
// in lookups. The list and both indexes have to be told together, or a lookup through an index
// would miss the pair.
int zel_env_global_insert_head(Zel_Env_Pair *pair) {
    Zel_Ll_Append_Head(zel_env_pair_list(), pair);
    zel_env_name_index_added(zel_env_pair_list(), pair, 1);
    return zel_env_hash_add(pair, 1);
}

int zel_env_global_append_tail(Zel_Env_Pair *pair) {
    Zel_Ll_Append_Tail(zel_env_pair_list(), pair);
    zel_env_name_index_added(zel_env_pair_list(), pair, 0);
    // A pair added while the index exists goes to the front of its bucket,
    // wherever it goes in the list: the bucket order decides then.
    return zel_env_hash_add(pair, 1);
}

// Unlinks the pair but does not free it. The indexes must let go of it before the caller
// deallocates it, otherwise they would keep a dangling pointer.
void zel_env_global_remove(Zel_Env_Pair *pair) {
    zel_env_name_index_drop();
    zel_env_hash_remove(pair);
    Zel_Ll_Delete_Element(zel_env_pair_list(), pair);
}

// Adds at the head, so the new pair wins over existing ones. On -1 the value has been freed by
// zel_env_pair_new.
int zel_env_pair_add(int is_list, int source, const char *name, void *value) {
    Zel_Env_Pair *p = zel_env_pair_new(is_list, source, name, value, nullptr);
    if (p == nullptr) return -1;
    zel_env_global_insert_head(p);
    return 1;
}

// Resetting value to null makes a second call harmless, which Zel_Env_Pair_Dealloc relies on when
// the value has already been destroyed.
void Zel_Env_Pair_Value_Destroy(Zel_Env_Pair *pair) {
    if (pair == nullptr || pair->value == nullptr) return;
    if (pair->is_list) {
        Zel_Ll *l = static_cast<Zel_Ll *>(pair->value);
        zel_env_value_list_clear(l);
        Zel_Ll_Destroy(l, 0);
    } else {
        zel_env_str_free(static_cast<char *>(pair->value));
    }
    pair->value = nullptr;
}

void Zel_Env_Pair_Dealloc(Zel_Env_Pair *pair) {
    if (pair == nullptr) return;
    Zel_Env_Pair_Value_Destroy(pair);
    zel_env_str_free(pair->name);
    zel_env_str_free(pair->file_name);
    Zel_Dealloc_Memory(pair);
}

// ---- name matching and lookup -------------------------------------------------------

int zel_env_request_name_match(const char *pair_name, const char *requested) {
    if (pair_name == nullptr || requested == nullptr) return 0;
    // Blanks of the requested name count as '_' (copied only when present).
    std::string copy;
    // The string is declared outside this block because requested points into it until the
    // function returns.
    if (strchr(requested, ' ') != nullptr) {
        copy = zell_blanks_to_underscores(requested);
        requested = copy.c_str();
    }
    const char *p = pair_name;
    const char *r = requested;
    for (;;) {
        if (*p == '\0' && *r == '\0') return 1;
        if (*p == '*') {
            // A '*' in the pair name takes the characters up to the next '.' or the end, possibly
            // none if a '.' follows at once. So "*.color" matches "app.color" but not
            // "app.main.color". With nothing left to take, it fails: "app*" does not match "app".
            // A '*' in the requested name is an ordinary character.
            if (*r == '\0') return 0;
            while (*r != '\0' && *r != '.') ++r;
            ++p;
            continue;
        }
        if (*p == '\0' || *r == '\0' || *p != *r) return 0;
        ++p;
        ++r;
    }
}

namespace {

// The test may do real work: zel_env_test_apply stores the converted value in the request. A
// matching pair whose value is refused does not end the search, and the next matching pair gets
// its turn.
Zel_Env_Pair *zell_find_in(const Zel_Ll *candidates, const char *name, Zel_Env_Request *req, zel_env_pair_test test) {
    if (candidates == nullptr) return nullptr;
    for (Zel_Ll_Cell *c = candidates->head; c != nullptr; c = c->next) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        if (zel_env_request_name_match(p->name, name) && test(p, req) == 1) return p;
    }
    return nullptr;
}

// The candidates for a name: the bucket of the index, or the whole list.
const Zel_Ll *zell_candidates(const char *name) {
    // The bucket merely narrows the search; zell_find_in still compares the full names.
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr) return zel_env_pair_list();
    return zel_env_hash_candidates(zell_blanks_to_underscores(name).c_str());
}

// Returns false when the joined name does not fit, so a cut name is never looked up. "app" and
// "color" give "app.color", which needs a size of at least 10 with the terminator.
bool zell_prefixed(const char *prefix, const char *name, char *out, size_t size) {
    const int n = snprintf(out, size, "%s.%s", prefix, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

// For lookups that ask only whether a name exists; the pair's value is not converted and the
// request's value is not touched.
int zel_env_test_true(Zel_Env_Pair *, Zel_Env_Request *) { return 1; }

int zel_env_test_apply(Zel_Env_Pair *pair, Zel_Env_Request *req) { return zel_env_pair_to_request(pair, req); }

int zel_env_test_static(Zel_Env_Pair *pair, Zel_Env_Request *req) {
    // A refusal with -1 makes the search go on, so a command-line pair further along can still be
    // found behind one from another source.
    if ((req->flags & ZELD_ENV_CMD_LINE) != 0 && pair->source != (ZELD_ENV_SRC_CMD_LINE << 8)) return -1;
    return zel_env_pair_to_request(pair, req);
}

namespace {
// One try of a name: through the hash index when there is one, else the
// gathering's name index while it follows the list, else the whole list.
Zel_Env_Pair *zell_find_name(const char *name, Zel_Env_Request *req, zel_env_pair_test test) {
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr) {
        Zel_Env_Pair *found = nullptr;
        // A result of 1 is final even if found is still null: the name is then known to have no
        // acceptable pair, and the list is not walked.
        if (zel_env_name_index_find(name, req, test, &found) == 1) return found;
    }
    return zell_find_in(zell_candidates(name), name, req, test);
}
}  // namespace

Zel_Env_Pair *zel_env_pair_find(Zel_Env_Request *req, zel_env_pair_test test) {
    if (ZelI_Env_Request_Prefix_Name[0] != '\0') {
        char pname[ZELC_ENV_NAME_SIZE];
        if (zell_prefixed(ZelI_Env_Request_Prefix_Name, req->name, pname, sizeof pname)) {
            Zel_Env_Pair *p = zell_find_name(pname, req, test);
            if (p != nullptr) {
                // The request takes over the prefixed name that matched, and later exact searches
                // such as zel_env_static_attr_req_get know it by that name. Without a match the
                // plain name is tried and the request's name stays.
                memcpy(req->name, pname, strlen(pname) + 1);
                return p;
            }
        }
    }
    return zell_find_name(req->name, req, test);
}

// Compares whole names exactly, with no '*' matching and no prefix, and walks the list without
// using an index. The first pair in list order is returned.
Zel_Env_Pair *zel_env_pair_by_name_get(const char *name) {
    const std::string n = zell_blanks_to_underscores(name);
    for (Zel_Ll_Cell *c = zel_env_pair_list()->head; c != nullptr; c = c->next) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        if (strcmp(p->name, n.c_str()) == 0) return p;
    }
    return nullptr;
}

void Zel_Env_Set_Request_Prefix_Name(const char *prefix) {
    zel_copy_bounded(ZelI_Env_Request_Prefix_Name, prefix, ZELC_ENV_NAME_SIZE);
}

int Zel_Env_Attr_Exists(const char *name) try {
    if (name == nullptr) return 0;
    // A temporary request is used because the search may rewrite the request's name. The prefix
    // and '*' matching apply here as in any other lookup.
    Zel_Env_Request req{};
    zel_copy_bounded(req.name, name, ZELC_ENV_NAME_SIZE);
    return zel_env_pair_find(&req, zel_env_test_true) != nullptr ? 1 : 0;
}
ZEL_OE_STD_CATCH(0)

// ---- conversion -------------------------------------------------------------------------

int zel_env_req_capacity(const Zel_Env_Request *req) { return req->capacity > 0 ? req->capacity : ZELC_ENV_VALUE_SIZE; }

// Returns 1, or -1 with a warning printed and its text left in ZelI_Env_Error_String; storage is
// written only on success. A null storage just checks the text. Storage must be an int, a double
// or a character buffer of capacity bytes, according to type.
int zel_env_request_translate(int type, const char *name, const char *text, void *storage, int capacity) {
    if (text == nullptr) text = "";
    if (name == nullptr) name = "";
    if (capacity <= 0) capacity = ZELC_ENV_VALUE_SIZE;
    switch (type) {
        case ZELD_ENV_BOOLEAN: {
            const int v = zel_core_boolean_word(text);
            if (v < 0) {
                const Zel_Report_Text warning("boolean env. attribute (%s) assigned invalid value (%s)", name, text);
                // The stored message carries the word list in one piece, while the printed warning
                // has to spread it over its second and third texts.
                snprintf(ZelI_Env_Error_String, sizeof ZelI_Env_Error_String, "%s%s", warning.c_str(),
                         "(valid values: TRUE, true, FALSE, false, ON, on, OFF, off ENABLED, enabled, DISABLED, "
                         "disabled)");
                zell_warn(warning, "(valid values: TRUE, true, FALSE, false, ON, on, OFF, off",
                          " ENABLED, enabled, DISABLED, disabled)");
                return -1;
            }
            if (storage != nullptr) *static_cast<int *>(storage) = v;
            break;
        }
        case ZELD_ENV_INTEGER: {
            int32_t v = 0;
            // Texts over 255 characters are refused before any parsing.
            if (strlen(text) > 255 || !zell_int_text(text, &v)) {
                const Zel_Report_Text warning("integer env. attribute (%s) assigned invalid value (%s)", name, text);
                zel_copy_bounded(ZelI_Env_Error_String, warning, sizeof ZelI_Env_Error_String);
                zell_warn(warning);
                return -1;
            }
            if (storage != nullptr) *static_cast<int *>(storage) = v;
            break;
        }
        case ZELD_ENV_DOUBLE: {
            double d = 0.0;
            if (strlen(text) > 255 || Zel_Str_Is_Double(text) != 1) {
                const Zel_Report_Text warning("double env. attribute (%s) assigned invalid value (%s)", name, text);
                zel_copy_bounded(ZelI_Env_Error_String, warning, sizeof ZelI_Env_Error_String);
                zell_warn(warning);
                return -1;
            }
            Zel_Str_To_Double(text, &d);
            if (storage != nullptr) *static_cast<double *>(storage) = d;
            break;
        }
        case ZELD_ENV_STRING:
        case ZELD_ENV_ARGLIST:
        case ZELD_ENV_ENUM: {
            const size_t n = strlen(text);
            // A text that is too long is refused rather than cut. A capacity of 10 accepts 9
            // characters, as the terminator needs the last byte.
            if (n >= static_cast<size_t>(capacity)) {
                const Zel_Report_Text warning("string env. attribute (%s) assigned a value longer than %d characters",
                                              name, capacity - 1);
                zel_copy_bounded(ZelI_Env_Error_String, warning, sizeof ZelI_Env_Error_String);
                zell_warn(warning);
                return -1;
            }
            if (storage != nullptr) memcpy(storage, text, n + 1);
            break;
        }
        default: break;
    }
    // Clearing the message on success means that a non-empty string always belongs to the latest
    // conversion.
    ZelI_Env_Error_String[0] = '\0';
    return 1;
}

void zel_env_request_translate_reverse(int type, const void *storage, std::string &out) {
    char buf[64];
    out.clear();
    if (storage == nullptr) return;
    switch (type) {
        // Exactly 1 counts as TRUE; any other number, 2 included, is written as FALSE.
        case ZELD_ENV_BOOLEAN: out = *static_cast<const int *>(storage) == 1 ? "TRUE" : "FALSE"; break;
        case ZELD_ENV_INTEGER:
            snprintf(buf, sizeof buf, "%d", *static_cast<const int *>(storage));
            out = buf;
            break;
        case ZELD_ENV_DOUBLE: {
            char dbuf[512];
            Zel_Str_From_Double(*static_cast<const double *>(storage), dbuf);
            out = dbuf;
            break;
        }
        case ZELD_ENV_ARRAY: break;
        default: out = static_cast<const char *>(storage); break;
    }
}

// Builds one list element in its own block: a string copy, a double or an int. Null stands both
// for a refused text and for a lack of memory. The capacity of 0 does not matter, since text types
// have returned before a conversion is called.
void *zel_env_element_new(int type, const char *name, const char *text) {
    if (zell_is_text_type(type)) return zel_env_str_new(text);
    if (type == ZELD_ENV_DOUBLE) {
        double d = 0.0;
        if (zel_env_request_translate(type, name, text, &d, 0) != 1) return nullptr;
        double *e = static_cast<double *>(Zel_Alloc_Memory(sizeof(double)));
        if (e != nullptr) *e = d;
        return e;
    }
    int v = 0;
    if (zel_env_request_translate(type, name, text, &v, 0) != 1) return nullptr;
    int *e = static_cast<int *>(Zel_Alloc_Memory(sizeof(int)));
    if (e != nullptr) *e = v;
    return e;
}

// Covers four cases, a scalar or list pair meeting a scalar or list request. The source bits and
// set_flag change only when the conversion succeeds, so a refused pair does not mark the request
// as set.
int zel_env_pair_to_request(Zel_Env_Pair *pair, Zel_Env_Request *req) {
    const int type = static_cast<int>(req->flags & ZELD_ENV_TYPE_MASK);
    const bool list_req = (req->flags & ZELD_ENV_LIST) != 0;
    if (type == ZELD_ENV_ARRAY) return -1;
    if (!list_req) {
        if (!pair->is_list) {
            if (zel_env_request_translate(type, pair->name, static_cast<const char *>(pair->value), req->value,
                                          zel_env_req_capacity(req)) != 1)
                return -1;
        } else {
            const Zel_Ll *values = static_cast<const Zel_Ll *>(pair->value);
            if (zell_is_text_type(type)) {
                // One byte is kept for the terminator. With a capacity of 10 the limit is 9: "red"
                // and "blue" join to "red, blue", exactly 9 characters, and nothing more fits.
                const size_t limit = static_cast<size_t>(zel_env_req_capacity(req)) - 1;
                std::string joined;
                for (Zel_Ll_Cell *c = values != nullptr ? values->head : nullptr; c != nullptr; c = c->next) {
                    const char *s = static_cast<const char *>(c->element);
                    const size_t sep = joined.empty() ? 0 : 2;
                    if (strlen(s) + joined.size() + sep > limit) {
                        // The list is cut between elements, so no element is stored in part. The
                        // request still succeeds with the elements that fitted.
                        zell_warn(
                            Zel_Report_Text("Value of evironment variable \"%s\" exceeds maximum size of %d chars.",
                                            pair->name, static_cast<int>(limit)),
                            "Truncating variable value to proper length.",
                            "(Only happens in the case where the env. pair is a very long list.)");
                        break;
                    }
                    if (sep) joined += ", ";
                    joined += s;
                }
                if (req->value != nullptr) memcpy(req->value, joined.c_str(), joined.size() + 1);
                ZelI_Env_Error_String[0] = '\0';
            } else {
                // A number or boolean cannot hold several values, so the first element is used and
                // the rest ignored. An empty list is converted as "".
                zell_warn(Zel_Report_Text("non-list env. attribute (%s) assigned list of values", pair->name));
                const char *first = values != nullptr && values->head != nullptr
                                        ? static_cast<const char *>(values->head->element)
                                        : "";
                if (zel_env_request_translate(type, pair->name, first, req->value, zel_env_req_capacity(req)) != 1)
                    return -1;
            }
        }
    } else {
        Zel_Ll *out = static_cast<Zel_Ll *>(req->value);
        if (out == nullptr) return -1;
        // The old elements go before any new one is converted. After a refusal part way, the next
        // pair tried or the default clears the list again.
        zel_env_value_list_clear(out);
        if (!pair->is_list) {
            void *e = zel_env_element_new(type, pair->name, static_cast<const char *>(pair->value));
            if (e == nullptr) return -1;
            Zel_Ll_Append_Tail(out, e);
        } else {
            const Zel_Ll *values = static_cast<const Zel_Ll *>(pair->value);
            for (Zel_Ll_Cell *c = values != nullptr ? values->head : nullptr; c != nullptr; c = c->next) {
                void *e = zel_env_element_new(type, pair->name, static_cast<const char *>(c->element));
                if (e == nullptr) return -1;
                Zel_Ll_Append_Tail(out, e);
            }
        }
    }
    zell_set_source(req, pair->source);
    if (req->set_flag != nullptr) *req->set_flag = 1;
    return 1;
}

void zel_env_default_to_request(Zel_Env_Request *req) {
    const int type = static_cast<int>(req->flags & ZELD_ENV_TYPE_MASK);
    if ((req->flags & ZELD_ENV_LIST) != 0) {
        Zel_Ll *out = static_cast<Zel_Ll *>(req->value);
        if (out != nullptr) {
            zel_env_value_list_clear(out);
            // The elements move instead of being copied, and default_list is emptied so that two
            // lists do not own the same blocks. Applying the default a second time therefore gives
            // an empty list.
            if (req->default_list != nullptr && req->default_list != out) {
                Zel_Ll_Transfer(req->default_list, out);
                Zel_Ll_Init(req->default_list);
            }
        }
    } else if (req->value != nullptr) {
        switch (type) {
            case ZELD_ENV_BOOLEAN:
            case ZELD_ENV_INTEGER: *static_cast<int *>(req->value) = req->default_int; break;
            case ZELD_ENV_DOUBLE: *static_cast<double *>(req->value) = req->default_double; break;
            case ZELD_ENV_STRING:
            case ZELD_ENV_ARGLIST:
                zel_copy_bounded(static_cast<char *>(req->value), req->default_string, zel_env_req_capacity(req));
                break;
            case ZELD_ENV_ENUM: {
                // For an enum the default text may be a comma-separated row whose first entry is
                // the default: "red,green" stores "red".
                std::string first = req->default_string;
                const size_t comma = first.find(',');
                if (comma != std::string::npos) first.resize(comma);
                zel_copy_bounded(static_cast<char *>(req->value), first.c_str(), zel_env_req_capacity(req));
                break;
            }
            default: break;
        }
    }
    zell_set_source(req, ZELD_ENV_SRC_DEFAULT << 8);
    // Tells the caller that the value is the default; zel_env_pair_to_request writes 1 through the
    // same pointer.
    if (req->set_flag != nullptr) *req->set_flag = 0;
}

// The shift binds tighter than the last '&', so the index is always between 0 and 7 and stays
// within the table.
const char *zel_env_src_type(uint32_t flags) { return ZelI_Env_Src_Names[(flags & ZELD_ENV_SRC_MASK) >> 8 & 7]; }

const char *zel_env_pair_src_type(const Zel_Env_Pair *pair) {
    // A pair with source 0 shows the name of the file it came from when that is recorded, instead
    // of the general "env. file".
    if (pair->source == 0 && pair->file_name != nullptr) return pair->file_name;
    return ZelI_Env_Src_Names[(pair->source >> 8) & 7];
}

// ---- request lists ------------------------------------------------------------------------

void zel_env_req_list_append(Zel_Ll *list, Zel_Env_Request *array, int count) {
    if (array == nullptr) return;
    for (int i = 0; i < count; ++i) {
        Zel_Env_Request *r = &array[i];
        // An array entry is not a request itself. Its include_proc hands over another array, whose
        // requests are added at this place, to any depth of nesting.
        if ((r->flags & ZELD_ENV_TYPE_MASK) == ZELD_ENV_ARRAY) {
            Zel_Env_Request *sub = nullptr;
            int32_t n = 0;
            if (r->include_proc != nullptr) r->include_proc(&sub, &n);
            // An array that includes itself directly is skipped, as it would recurse without end.
            if (sub != array) zel_env_req_list_append(list, sub, n);
        } else {
            Zel_Ll_Append_Tail(list, r);
        }
    }
}

void zel_env_req_list_sort(Zel_Ll *list) {
    if (list == nullptr || list->count < 2) return;
    std::vector<Zel_Env_Request *> reqs;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next)
        reqs.push_back(static_cast<Zel_Env_Request *>(c->element));
    // Only the element pointers are rearranged; the cells stay, so the list's head and count
    // remain right. The sort is stable, so requests with equal names keep their order and the same
    // one is still found first.
    std::stable_sort(reqs.begin(), reqs.end(), [](const Zel_Env_Request *a, const Zel_Env_Request *b) {
        return Zel_String_Order(a->name, b->name) == 1;
    });
    size_t i = 0;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) c->element = reqs[i++];
}

// Dynamic records are not searched, which is why they can have neither changes nor callbacks. The
// name is compared as given, without turning blanks into underscores.
Zel_Env_Request *zel_env_static_attr_req_get(const char *name) {
    if (name == nullptr) return nullptr;
    if (ZelI_Env_Static_Requests_List != nullptr)
        for (Zel_Ll_Cell *c = ZelI_Env_Static_Requests_List->head; c != nullptr; c = c->next) {
            Zel_Env_Request *r = static_cast<Zel_Env_Request *>(c->element);
            if (strcmp(r->name, name) == 0) return r;
        }
    for (Zel_Env_Request &r : ZelI_Env_Core_Reqs)
        if (strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

// Keeps pointers to the caller's requests, so the array and its storage must outlive this call.
// The returned list belongs to the library, and a further call refills it with the new requests.
Zel_Ll *Zel_Env_Static_Requests(Zel_Env_Request *array, int32_t count) try {
    Zel_Ll *sorted = zell_list_new();
    zel_env_req_list_append(sorted, array, count);
    zel_env_req_list_sort(sorted);

    if (ZelI_Env_Flag_Envp) zel_env_pair_list_print(0);
    if (ZelI_Env_Flag_Enva) zel_env_pair_list_print(1);
    zel_env_attrs_file_save();

    for (Zel_Ll_Cell *c = sorted->head; c != nullptr; c = c->next) {
        Zel_Env_Request *r = static_cast<Zel_Env_Request *>(c->element);
        // A found pair has already been converted and stored by the test, so nothing is left to do
        // for this request.
        if (zel_env_pair_find(r, zel_env_test_static) != nullptr) continue;
        if ((r->flags & ZELD_ENV_REQUIRED) != 0) zell_abort_required("required env. attribute (%s) not set", r->name);
        zel_env_default_to_request(r);
    }
    if (ZelI_Env_Flag_Sconfirm) zel_env_sconfirm_print(sorted);

    if (ZelI_Env_Static_Requests_List == nullptr) ZelI_Env_Static_Requests_List = zell_list_new();
    // The requests of an earlier call are dropped from the list but not freed, as they belong to
    // their callers. The combined list must be rebuilt afterwards because it holds its own cells.
    Zel_Ll_Dealloc_Cells(ZelI_Env_Static_Requests_List);
    for (Zel_Ll_Cell *c = sorted->head; c != nullptr; c = c->next)
        Zel_Ll_Append_Tail(ZelI_Env_Static_Requests_List, c->element);
    Zel_Ll_Destroy(sorted, 0);
    zell_req_list_rebuild();
    return ZelI_Env_Static_Requests_List;
}
ZEL_OE_STD_CATCH(nullptr)

// ---- dynamic requests -----------------------------------------------------------------

namespace {

// Gives a kept record its own copy of the value, so that listings stay valid
// after the caller's storage is gone.
void zell_keep_value(Zel_Env_Request *rec) {
    const int type = static_cast<int>(rec->flags & ZELD_ENV_TYPE_MASK);
    const void *src = rec->value;
    // The flag belongs to the caller and may be gone by the time the kept record is listed.
    rec->set_flag = nullptr;
    if (src == nullptr || type == ZELD_ENV_ARRAY) {
        rec->value = nullptr;
        return;
    }
    if ((rec->flags & ZELD_ENV_LIST) != 0) {
        Zel_Ll *copy = zell_list_new();
        for (Zel_Ll_Cell *c = static_cast<const Zel_Ll *>(src)->head; copy != nullptr && c != nullptr; c = c->next) {
            void *e = nullptr;
            // Strings need a copy of their own length, while numbers are copied at the fixed size
            // of their type.
            if (zell_is_text_type(type)) {
                e = zel_env_str_new(static_cast<const char *>(c->element));
            } else if (type == ZELD_ENV_DOUBLE) {
                e = Zel_Alloc_Memory(sizeof(double));
                if (e != nullptr) memcpy(e, c->element, sizeof(double));
            } else {
                e = Zel_Alloc_Memory(sizeof(int));
                if (e != nullptr) memcpy(e, c->element, sizeof(int));
            }
            if (e != nullptr) Zel_Ll_Append_Tail(copy, e);
        }
        rec->value = copy;
    } else if (zell_is_text_type(type)) {
        rec->value = zel_env_str_new(static_cast<const char *>(src));
    } else {
        const size_t n = type == ZELD_ENV_DOUBLE ? sizeof(double) : sizeof(int);
        rec->value = Zel_Alloc_Memory(static_cast<int>(n));
        if (rec->value != nullptr) memcpy(rec->value, src, n);
    }
}

// Records a default accepted at the prompt as a pair with the "std input" source. The next request
// for the name then finds it and does not ask again.
void zell_record_default_pair(Zel_Env_Request *rec) {
    const int type = static_cast<int>(rec->flags & ZELD_ENV_TYPE_MASK);
    std::string text;
    if ((rec->flags & ZELD_ENV_LIST) != 0) {
        Zel_Ll *values = zell_list_new();
        const Zel_Ll *src = static_cast<const Zel_Ll *>(rec->value);
        for (Zel_Ll_Cell *c = src != nullptr ? src->head : nullptr; values != nullptr && c != nullptr; c = c->next) {
            zel_env_request_translate_reverse(type, c->element, text);
            Zel_Ll_Append_Tail(values, zel_env_str_new(text.c_str()));
        }
        if (values != nullptr) zel_env_pair_add(1, ZELD_ENV_SRC_STD_INPUT << 8, rec->name, values);
    } else {
        zel_env_request_translate_reverse(type, rec->value, text);
        char *s = zel_env_str_new(text.c_str());
        if (s != nullptr) zel_env_pair_add(0, ZELD_ENV_SRC_STD_INPUT << 8, rec->name, s);
    }
}

}  // namespace

// Returns 1 when a pair or an answer at the prompt gave the value. A result of -1 covers both a
// failure and the ordinary case of the default being used; status separates 1 for a pair, 0 for a
// plain default and -1 for a default taken at the prompt.
int Zel_Env_Dynamic_Request(const char *name, uint32_t flags, void *value, const void *deflt, int *status,
                            const char *description, int mode, const char *category) try {
    if (name == nullptr) return -1;
    Zel_Env_Request *rec = static_cast<Zel_Env_Request *>(Zel_Alloc_Memory(sizeof(Zel_Env_Request)));
    if (rec == nullptr) return -1;
    zel_copy_bounded(rec->name, name, ZELC_ENV_NAME_SIZE);
    zel_copy_bounded(rec->description, description, ZELC_ENV_TEXT_SIZE);
    zel_copy_bounded(rec->category, category, ZELC_ENV_TEXT_SIZE);
    // Bit 2 of mode asks for a plain string and drops every other flag, including the list,
    // required and command-line ones. Otherwise only the source bits are removed, as the lookup
    // sets them.
    rec->flags = (mode & 2) != 0 ? ZELD_ENV_STRING : (flags & ~static_cast<uint32_t>(ZELD_ENV_SRC_MASK));
    rec->value = value;
    rec->set_flag = status;
    // Decided before the search, which may replace the record's name by the prefixed one. A record
    // is kept only if it has a category and no static or core request already bears its name.
    const bool keep = zel_env_static_attr_req_get(rec->name) == nullptr && rec->category[0] != '\0';

    // A command-line-only attribute takes only command-line pairs here too.
    const zel_env_pair_test test = (rec->flags & ZELD_ENV_CMD_LINE) != 0 ? zel_env_test_static : zel_env_test_apply;
    int result = -1;
    if (zel_env_pair_find(rec, test) != nullptr) {
        if (ZelI_Env_Flag_Dconfirm) zel_env_dconfirm_print(rec);
        if (status != nullptr) *status = 1;
        result = 1;
    } else {
        const bool prompting = ZelI_Env_Flag_Noprompt == 0 && (mode & 1) == 0;
        // The value 2 stands for no prompt made; 1 means that the prompt supplied a value, and 0
        // that its default was taken.
        int prompt = 2;
        if (!prompting) {
            if ((rec->flags & ZELD_ENV_REQUIRED) != 0)
                zell_abort_required("required attribute (%s) not set", rec->name);
        } else {
            prompt = zel_env_prompt(rec, deflt, status, flags);
        }
        if (prompt == 1) {
            result = 1;
        } else {
            const int type = static_cast<int>(rec->flags & ZELD_ENV_TYPE_MASK);
            if ((rec->flags & ZELD_ENV_LIST) != 0) {
                // Applying the default moves the elements out of the caller's list, although it
                // arrives as const, so the caller finds it empty afterwards.
                rec->default_list = const_cast<Zel_Ll *>(static_cast<const Zel_Ll *>(deflt));
            } else if (type == ZELD_ENV_BOOLEAN || type == ZELD_ENV_INTEGER) {
                rec->default_int = deflt != nullptr ? *static_cast<const int *>(deflt) : 0;
            } else if (type == ZELD_ENV_DOUBLE) {
                rec->default_double = deflt != nullptr ? *static_cast<const double *>(deflt) : 0.0;
            } else if (zell_is_text_type(type)) {
                zel_copy_bounded(rec->default_string, static_cast<const char *>(deflt), ZELC_ENV_TEXT_SIZE);
            }
            zel_env_default_to_request(rec);
            if (prompt == 0) {
                zel_env_prompt_default_close();
                if (ZelI_Env_Flag_Dconfirm) zel_env_dconfirm_print(rec);
                // Must follow zel_env_default_to_request, which has just written 0 through the
                // same pointer.
                if (status != nullptr) *status = -1;
                zell_record_default_pair(rec);
            } else if (ZelI_Env_Flag_Dconfirm) {
                zel_env_dconfirm_print(rec);
            }
            result = -1;
        }
    }
    // The list belongs to the caller, so a kept record must not go on pointing to it.
    rec->default_list = nullptr;
    if (keep) {
        // From here on the record must not refer to the caller's storage, which may be a local
        // variable. A record that is not kept is freed without its value, which is still the
        // caller's.
        zell_keep_value(rec);
        if (zell_dynamic_reqs == nullptr) zell_dynamic_reqs = zell_list_new();
        Zel_Ll_Append_Tail(zell_dynamic_reqs, rec);
        zell_req_list_rebuild();
    } else {
        Zel_Dealloc_Memory(rec);
    }
    return result;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Prefixed_Dynamic_Request(const char *name, const char *prefix, uint32_t flags, void *value,
                                     const void *deflt, int *status, const char *description, int mode,
                                     const char *category) try {
    // Bit 1 of mode turns prompting off for the plain name, so the user can be asked only once,
    // for the prefixed name.
    const int r = Zel_Env_Dynamic_Request(name, flags, value, deflt, status, description, mode | 1, category);
    if (r != -1) return r;
    char pname[ZELC_ENV_NAME_SIZE];
    if (!zell_prefixed(prefix != nullptr ? prefix : "", name != nullptr ? name : "", pname, sizeof pname)) return r;
    return Zel_Env_Dynamic_Request(pname, flags, value, deflt, status, description, mode, category);
}
ZEL_OE_STD_CATCH(-1)

// ---- values after start-up ----------------------------------------------------------------

int Zel_Env_Attr_Value_Get(const char *name, void *storage) try {
    Zel_Env_Pair *pair = zel_env_pair_by_name_get(name);
    Zel_Env_Request *stat = zel_env_static_attr_req_get(name);
    // The pair supplies the text and the static request the type and size, so both must exist. An
    // attribute that runs on its default and has no pair gives -1.
    if (pair == nullptr || stat == nullptr || storage == nullptr) return -1;
    // A temporary request directs the conversion to the caller's storage and leaves the real
    // request's value, source and set_flag alone.
    Zel_Env_Request tmp{};
    memcpy(tmp.name, stat->name, sizeof tmp.name);
    tmp.flags = stat->flags;
    tmp.value = storage;
    tmp.capacity = stat->capacity;
    // A refused text leaves the caller's storage as it was.
    return zel_env_pair_to_request(pair, &tmp);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Attr_Value_Change(const char *name, void *value) try {
    Zel_Env_Request *req = zel_env_static_attr_req_get(name);
    // Only static and core requests marked changeable get past this test. The value must point to
    // data of the request's own type, a Zel_Ll for a list.
    if (req == nullptr || (req->flags & ZELD_ENV_CHANGEABLE) == 0 || value == nullptr) return -1;
    const int type = static_cast<int>(req->flags & ZELD_ENV_TYPE_MASK);
    const bool is_list = (req->flags & ZELD_ENV_LIST) != 0;
    // Build the new text first, then swap it in.
    void *text_value = nullptr;
    std::string text;
    if (is_list) {
        Zel_Ll *values = zell_list_new();
        if (values == nullptr) return -1;
        for (Zel_Ll_Cell *c = static_cast<Zel_Ll *>(value)->head; c != nullptr; c = c->next) {
            zel_env_request_translate_reverse(type, c->element, text);
            char *s = zel_env_str_new(text.c_str());
            if (s == nullptr) {
                Zel_Env_Pair tmp{1, 0, nullptr, nullptr, values};
                Zel_Env_Pair_Value_Destroy(&tmp);
                return -1;
            }
            Zel_Ll_Append_Tail(values, s);
        }
        text_value = values;
    } else {
        zel_env_request_translate_reverse(type, value, text);
        text_value = zel_env_str_new(text.c_str());
        if (text_value == nullptr) return -1;
    }
    // The existing pair is reused: its name and place in the list do not change, so the indexes
    // stay valid. The value is updated as text in the pair, while the request's own storage is not
    // written here.
    Zel_Env_Pair *pair = zel_env_pair_by_name_get(req->name);
    if (pair != nullptr) {
        Zel_Env_Pair_Value_Destroy(pair);
        pair->is_list = is_list ? 1 : 0;
        pair->value = text_value;
    } else if (zel_env_pair_add(is_list ? 1 : 0, ZELD_ENV_SRC_STD_INPUT << 8, req->name, text_value) != 1) {
        return -1;
    }
    zell_set_source(req, ZELD_ENV_SRC_CHANGED << 8);
    // Callbacks run in the order they were added and after the pair has its new value, so one that
    // reads the attribute back sees the change. They receive the caller's own pointer, not a copy.
    if (req->change_callbacks != nullptr)
        for (Zel_Ll_Cell *c = req->change_callbacks->head; c != nullptr; c = c->next) {
            const Zel_Env_Change_Callback *cb = static_cast<const Zel_Env_Change_Callback *>(c->element);
            cb->proc(req->name, value, cb->datum);
        }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Attr_Change_Callback_Add(const char *name, Zel_Env_Change_Proc proc, void *datum) {
    // Nothing checks for duplicates: a procedure added twice is called twice for each change.
    Zel_Env_Request *req = zel_env_static_attr_req_get(name);
    if (req == nullptr || (req->flags & ZELD_ENV_CHANGEABLE) == 0 || proc == nullptr) return -1;
    if (req->change_callbacks == nullptr) req->change_callbacks = zell_list_new();
    if (req->change_callbacks == nullptr) return -1;
    Zel_Env_Change_Callback *cb =
        static_cast<Zel_Env_Change_Callback *>(Zel_Alloc_Memory(sizeof(Zel_Env_Change_Callback)));
    if (cb == nullptr) return -1;
    cb->proc = proc;
    cb->datum = datum;
    Zel_Ll_Append_Tail(req->change_callbacks, cb);
    return 1;
}

void Zel_Env_Pair_List_Change(Zel_Ll *list) try {
    if (list == nullptr) return;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        Zel_Env_Request *req = Zel_Env_Env_Req_Find(p->name);
        if (req != nullptr) {
            const uint32_t src = req->flags & ZELD_ENV_SRC_MASK;
            // Values from the shell or the command line take precedence over the given list, so
            // these requests keep what they have, as do those not marked changeable.
            if ((req->flags & ZELD_ENV_CHANGEABLE) == 0 || src == (ZELD_ENV_SRC_SHELL << 8) ||
                src == (ZELD_ENV_SRC_CMD_LINE << 8))
                continue;
            // The conversion writes the request's storage first, then the change call brings the
            // stored pair into line and informs the callbacks. A refused text stops before either
            // of these.
            if (zel_env_pair_to_request(p, req) == 1) Zel_Env_Attr_Value_Change(req->name, req->value);
            continue;
        }
        // The given list stays with its caller, so the library takes a copy of the value before it
        // lets go of its own.
        void *copy = zel_env_value_copy(p->is_list, p->value);
        if (copy == nullptr) continue;
        Zel_Env_Pair *mine = zel_env_pair_by_name_get(p->name);
        if (mine != nullptr) {
            Zel_Env_Pair_Value_Destroy(mine);
            mine->is_list = p->is_list;
            mine->value = copy;
        } else {
            // The copy now belongs to zel_env_pair_new, which frees it if the pair cannot be made,
            // so a null result needs no clean-up here.
            Zel_Env_Pair *np = zel_env_pair_new(p->is_list, 0, p->name, copy, nullptr);
            if (np != nullptr) zel_env_global_append_tail(np);
        }
    }
}
ZEL_OE_STD_CATCH_VOID

Zel_Env_Request *Zel_Env_Core_Req_List_Force(const char *name, Zel_Ll *list) {
    if (name == nullptr) return nullptr;
    for (Zel_Env_Request &r : ZelI_Env_Core_Reqs) {
        if (strcmp(r.name, name) != 0) continue;
        if ((r.flags & ZELD_ENV_LIST) == 0 || r.value == nullptr || list == nullptr) return nullptr;
        Zel_Ll *out = static_cast<Zel_Ll *>(r.value);
        zel_env_value_list_clear(out);
        // The elements move into the request and the given list is left empty, so the caller may
        // still release its header without touching them.
        Zel_Ll_Transfer(list, out);
        Zel_Ll_Init(list);
        // Keeps the low eight flag bits and sets the source to "forced"; higher bits other than
        // the source are cleared.
        r.flags = (r.flags & 0xFF) | (ZELD_ENV_SRC_FORCED << 8);
        if (r.set_flag != nullptr) *r.set_flag = 1;
        return &r;
    }
    return nullptr;
}

Zel_Env_Request *Zel_Env_Env_Req_Find(const char *name) {
    if (name == nullptr) return nullptr;
    if (ZelI_Env_Req_List == nullptr) zell_req_list_rebuild();
    for (Zel_Ll_Cell *c = ZelI_Env_Req_List->head; c != nullptr; c = c->next) {
        Zel_Env_Request *r = static_cast<Zel_Env_Request *>(c->element);
        if (strcmp(r->name, name) == 0) return r;
    }
    return nullptr;
}

void Zel_Env_Req_List_Get(Zel_Ll *list) try {
    if (ZelI_Env_Req_List == nullptr) zell_req_list_rebuild();
    zel_env_req_list_sort(ZelI_Env_Req_List);
    // Copies the list header, not the cells. The caller must not release the cells, and must fetch
    // the list again after new requests, as rebuilding frees them.
    if (list != nullptr) *list = *ZelI_Env_Req_List;
}
ZEL_OE_STD_CATCH_VOID

char *Zel_Env_Error_String_Get(void) { return ZelI_Env_Error_String; }

// ---- pair lists ------------------------------------------------------------------------

Zel_Env_Pair *Zel_Env_Pair_List_Find(Zel_Ll *list, const char *name) try {
    // Matches by the rules of zel_env_request_name_match, so a '*' in a pair's name counts, and
    // the first match in list order is returned.
    if (list == nullptr || name == nullptr) return nullptr;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        if (zel_env_request_name_match(p->name, name)) return p;
    }
    return nullptr;
}
ZEL_OE_STD_CATCH(nullptr)

Zel_Env_Pair *Zel_Env_Pair_List_Prefixed_Find(Zel_Ll *list, const char *name) try {
    if (name == nullptr) return nullptr;
    char pname[ZELC_ENV_NAME_SIZE];
    if (zell_prefixed(ZelI_Env_Request_Prefix_Name, name, pname, sizeof pname)) {
        Zel_Env_Pair *p = Zel_Env_Pair_List_Find(list, pname);
        if (p != nullptr) return p;
    }
    return Zel_Env_Pair_List_Find(list, name);
}
ZEL_OE_STD_CATCH(nullptr)

Zel_Env_Pair *Zel_Env_Pair_List_Value_Find(Zel_Ll *list, const char *name, const char *value) try {
    // Looks at the first pair that matches the name and no further; a later pair with the wanted
    // value is not found. For a list one equal element is enough.
    Zel_Env_Pair *p = Zel_Env_Pair_List_Find(list, name);
    if (p == nullptr || value == nullptr) return nullptr;
    if (!p->is_list) return strcmp(static_cast<const char *>(p->value), value) == 0 ? p : nullptr;
    for (Zel_Ll_Cell *c = static_cast<Zel_Ll *>(p->value)->head; c != nullptr; c = c->next)
        if (strcmp(static_cast<const char *>(c->element), value) == 0) return p;
    return nullptr;
}
ZEL_OE_STD_CATCH(nullptr)

namespace {

// Removes and frees the pair. The global list needs its own route because its indexes also point
// to the pair.
void zell_list_remove(Zel_Ll *list, Zel_Env_Pair *p) {
    if (list == ZelI_Env_Pair_List)
        zel_env_global_remove(p);
    else
        Zel_Ll_Delete_Element(list, p);
    Zel_Env_Pair_Dealloc(p);
}

void zell_list_insert(Zel_Ll *list, Zel_Env_Pair *p, int pos) {
    Zel_Ll_Insert(list, p, pos);
    // The name index has to follow the order of the list, so it is dropped when a pair may land in
    // the middle.
    if (list == ZelI_Env_Pair_List) zel_env_name_index_drop();
    // A pair in the middle of the list: rebuilding keeps the buckets in
    // list order.
    if (list == ZelI_Env_Pair_List && ZelI_Env_Pair_Hash_Table_Array != nullptr) Zel_Env_Hash_Build();
}

}  // namespace

int Zel_Env_Pair_List_Add_Unique(Zel_Ll *list, const char *name, const char *value) try {
    if (list == nullptr || name == nullptr) return -1;
    const std::string n = zell_blanks_to_underscores(name);
    // The new pair is made and placed before the old ones go, so that a
    // failure leaves the list as it was.
    Zel_Env_Pair *np = zel_env_pair_new(0, 0, n.c_str(), zel_env_str_new(value), nullptr);
    // zel_env_pair_new accepts a null value, so a failed copy of the string shows only here.
    if (np == nullptr || np->value == nullptr) {
        Zel_Env_Pair_Dealloc(np);
        return -1;
    }
    // Finds the place after the last pair with a greater name, which keeps names in descending
    // order. Adding "bb" to "c", "b", "a" gives position 1, between "c" and "b". A pair with an
    // equal name ends up behind the new one.
    int pos = 0, i = 0;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next, ++i)
        if (strcmp(static_cast<Zel_Env_Pair *>(c->element)->name, np->name) > 0) pos = i + 1;
    const int before = list->count;
    zell_list_insert(list, np, pos);
    if (list->count == before) {  // no cell for it
        Zel_Env_Pair_Dealloc(np);
        return -1;
    }
    for (Zel_Ll_Cell *c = list->head; c != nullptr;) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        // Steps on before the removal, which frees the current cell.
        c = c->next;
        if (p != np && strcmp(p->name, n.c_str()) == 0) zell_list_remove(list, p);
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_List_Add_Extend(Zel_Ll *list, const char *name, const char *value) try {
    if (list == nullptr || name == nullptr) return -1;
    Zel_Env_Pair *p = Zel_Env_Pair_List_Prefixed_Find(list, name);
    if (p != nullptr) {
        char *s = zel_env_str_new(value);
        if (s == nullptr) return -1;
        // The old string itself becomes the first element of a new list. The pair is switched over
        // only after that worked, so the string has one owner at each point.
        if (!p->is_list) {
            Zel_Ll *l = zell_list_new();
            if (l != nullptr) Zel_Ll_Append_Tail(l, p->value);
            if (l == nullptr || l->count != 1) {  // the old value stays as it was
                if (l != nullptr) Zel_Ll_Destroy(l, 0);
                zel_env_str_free(s);
                return -1;
            }
            p->value = l;
            p->is_list = 1;
        }
        Zel_Ll *values = static_cast<Zel_Ll *>(p->value);
        const int had = values->count;
        Zel_Ll_Append_Tail(values, s);
        if (values->count == had) {  // no cell for it
            zel_env_str_free(s);
            return -1;
        }
        return 1;
    }
    Zel_Env_Pair *np = zel_env_pair_new(0, 0, name, zel_env_str_new(value), nullptr);
    if (np == nullptr || np->value == nullptr) {
        Zel_Env_Pair_Dealloc(np);
        return -1;
    }
    int pos = list->count, i = 0;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next, ++i)
        if (strcmp(static_cast<Zel_Env_Pair *>(c->element)->name, np->name) > 0) {
            pos = i + 1;
            break;
        }
    const int before = list->count;
    zell_list_insert(list, np, pos);
    if (list->count == before) {  // no cell for it
        Zel_Env_Pair_Dealloc(np);
        return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_List_Remove(Zel_Ll *list, const char *name) try {
    // Uses '*' matching, so removing "app.color" can take away a pair named "*.color". Only the
    // first match goes.
    Zel_Env_Pair *p = Zel_Env_Pair_List_Find(list, name);
    if (p == nullptr) return -1;
    zell_list_remove(list, p);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_Remove(const char *name) try { return Zel_Env_Pair_List_Remove(zel_env_pair_list(), name); }
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_Scalar_Add(const char *name, const char *value) try {
    char *s = zel_env_str_new(value);
    if (s == nullptr) return -1;
    Zel_Env_Pair *p = zel_env_pair_new(0, ZELD_ENV_SRC_FORCED << 8, name, s, nullptr);
    if (p == nullptr) return -1;
    // Placed at the head with the "forced" source, the pair wins over older ones with the same
    // name, which stay in the list behind it.
    return zel_env_global_insert_head(p);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Env_Pair_Name_Source(const char *name) try {
    Zel_Env_Pair *p = name != nullptr ? zel_env_pair_by_name_get(name) : nullptr;
    // Sources are stored shifted left by 8, so their low eight bits are 0 and 255 cannot be
    // mistaken for one.
    return p != nullptr ? p->source : 255;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Env_Pair_Misc_Get(Zel_Ll *list) {
    if (list == nullptr) return;
    for (Zel_Ll_Cell *c = zel_env_pair_list()->head; c != nullptr; c = c->next) {
        Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
        // Collects pairs from source 0 that no known request asks for. The list receives pointers
        // to the library's own pairs, so the caller may release the cells but not the pairs.
        if (p->source == 0 && Zel_Env_Env_Req_Find(p->name) == nullptr) Zel_Ll_Append_Tail(list, p);
    }
}
