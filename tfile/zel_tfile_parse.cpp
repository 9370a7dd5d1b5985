// Typed files of name and value lines: the loader, the lookups and printing.
//
// The contents are read in one pass and split into lines in memory; a line
// ends at LF, a CR before it is dropped, and a NUL byte ends the line's text
// as it would any C string.  Duplicate names are caught with a hash set per
// block while loading, so a block of n entries costs O(n) rather than the
// O(n^2) of walking the block for every new entry; the lookups afterwards
// walk the list, which is what a block of a few entries wants.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/zel_report.h"
#include "tfile/zel_tfile_parse_int.h"
#include "platform/zel_oe_std.h"
#include "zel_console.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_string.h"
#include "zel_unimem.h"

namespace {

constexpr char kStart[] = "start_";
constexpr char kEnd[] = "end_";

inline bool zell_blank_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool zell_has_prefix(std::string_view s, const char *prefix) {
    const size_t n = strlen(prefix);
    return s.size() >= n && memcmp(s.data(), prefix, n) == 0;
}

// Leading blanks and tabs skipped, trailing white space stripped.
std::string_view zell_trim(const char *p, size_t n) {
    size_t b = 0;
    while (b < n && (p[b] == ' ' || p[b] == '\t')) ++b;
    while (n > b && zell_blank_char(p[n - 1])) --n;
    return std::string_view(p + b, n - b);
}

// Bounded copy of text into a buffer of size bytes; "" for size 0 is
// impossible, so a non-positive size copies nothing.
void zell_copy(char *out, int size, const char *text) {
    if (out == nullptr || size <= 0) return;
    const size_t n = strnlen(text != nullptr ? text : "", static_cast<size_t>(size) - 1);
    if (n > 0) memcpy(out, text, n);
    out[n] = '\0';
}

// The blocks that loaded entries are carved from: a chain of general
// memory blocks, each headed by this record.
struct zell_slab {
    zell_slab *next;
    int32_t capacity;
    int32_t used;
    Zel_Tfile_Parse_Entry entries[1];
};

Zel_Tfile_Parse_Entry *zell_entry_new(Zel_Tfile_Parse *parse) {
    auto *slab = static_cast<zell_slab *>(parse->storage);
    if (slab == nullptr || slab->used == slab->capacity) {
        // Slabs grow from 16 entries to 2048 (about 1 MB).
        const int32_t cap = slab == nullptr ? 16 : (slab->capacity < 2048 ? slab->capacity * 2 : 2048);
        const size_t bytes = offsetof(zell_slab, entries) + sizeof(Zel_Tfile_Parse_Entry) * static_cast<size_t>(cap);
        auto *fresh = static_cast<zell_slab *>(Zel_Alloc_Memory(static_cast<int>(bytes)));
        if (fresh == nullptr) return nullptr;
        fresh->next = slab;
        fresh->capacity = cap;
        fresh->used = 0;
        parse->storage = fresh;
        slab = fresh;
    }
    // The entries follow the record (entries[1] only marks where).
    Zel_Tfile_Parse_Entry *first = slab->entries;
    return first + slab->used++;
}

void zell_slabs_destroy(Zel_Tfile_Parse *parse) {
    for (auto *s = static_cast<zell_slab *>(parse->storage); s != nullptr;) {
        zell_slab *next = s->next;
        Zel_Dealloc_Memory(s);
        s = next;
    }
    parse->storage = nullptr;
}

void zell_entries_destroy(Zel_Ll *list) {
    if (list == nullptr) return;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        auto *e = static_cast<Zel_Tfile_Parse_Entry *>(c->element);
        if (e != nullptr && e->value != nullptr) {
            Zel_Unimem_Free(e->value);
            e->value = nullptr;
        }
    }
    Zel_Ll_Dealloc_Cells(list);
}

// The names of one list while it is loaded: open addressing over pointers
// to the entries' names.
class zell_name_set {
public:
    void clear() {
        if (count_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), Slot{});
        count_ = 0;
    }
    bool contains(std::string_view name) const {
        if (slots_.empty()) return false;
        const size_t mask = slots_.size() - 1;
        const uint64_t h = hash(name);
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot &s = slots_[i];
            if (s.name == nullptr) return false;
            if (s.hash == h && s.length == name.size() && memcmp(s.name, name.data(), name.size()) == 0) return true;
        }
    }
    // name must stay valid while it is in the set.
    void insert(std::string_view name) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(Slot{name.data(), name.size(), hash(name)});
        ++count_;
    }

private:
    struct Slot {
        const char *name = nullptr;
        size_t length = 0;
        uint64_t hash = 0;
    };
    static uint64_t hash(std::string_view s) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    void place(const Slot &slot) {
        const size_t mask = slots_.size() - 1;
        size_t i = slot.hash & mask;
        while (slots_[i].name != nullptr) i = (i + 1) & mask;
        slots_[i] = slot;
    }
    void grow() {
        zel::Vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot &s : old)
            if (s.name != nullptr) place(s);
    }
    zel::Vector<Slot> slots_;
    size_t count_ = 0;
};

void zell_block_destroy(Zel_Ll *block) {
    if (block == nullptr) return;
    zell_entries_destroy(block);
    Zel_Ll_Destroy(block, 0);
}

Zel_Ll *zell_block_at(Zel_Tfile_Parse *parse, int index) {
    if (parse == nullptr || index < 0 || index >= parse->blocks.count) return nullptr;
    Zel_Ll_Cell *c = parse->blocks.head;
    for (int i = 0; i < index && c != nullptr; ++i) c = c->next;
    return c != nullptr ? static_cast<Zel_Ll *>(c->element) : nullptr;
}

int zell_value_get(Zel_Ll *list, const char *name, char *value, int size) {
    Zel_Tfile_Parse_Entry *e = list != nullptr ? zel_tfile_block_entry_get(list, name) : nullptr;
    if (e == nullptr) {
        zell_copy(value, size, "");
        return -1;
    }
    zell_copy(value, size, e->value != nullptr ? e->value : "");
    return 1;
}

void zell_syntax_error(const char *file, int line, const char *description) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_parse_package,
                    Zel_Report_Text("Zel Parse error: file (%s), line %d", file, line), description, nullptr);
}

// The loader's state: the structure, the open block and the names seen in
// the list entries now go to.
struct zell_loader {
    Zel_Tfile_Parse *parse = nullptr;
    Zel_Ll *block = nullptr;  // open block, not yet in parse->blocks
    bool block_seen = false;
    zell_name_set names;
    zel::String value;  // NUL-terminated copy of the value being stored

    // Adds an entry to list: 1, 5 for a bad name, 6 without memory.
    int add(Zel_Ll *list, std::string_view name, std::string_view val) {
        if (name.empty() || name.size() >= ZELC_TFILE_PARSE_NAME_SIZE) return 5;
        if (names.contains(name)) return 5;
        // An entry carved from the structure's storage; one that is not
        // kept is simply left unused there.
        Zel_Tfile_Parse_Entry *e = zell_entry_new(parse);
        if (e == nullptr) return 6;
        memcpy(e->name, name.data(), name.size());
        e->name[name.size()] = '\0';
        e->value = nullptr;
        value.assign(val.data(), val.size());
        if (Zel_Str_Dyn_Replace(&e->value, value.c_str()) != 1) return 6;
        const int before = list->count;
        Zel_Ll_Append_Tail(list, e);
        if (list->count == before) {
            Zel_Unimem_Free(e->value);
            e->value = nullptr;
            return 6;
        }
        names.insert(std::string_view(e->name, name.size()));
        return 1;
    }

    // One kept line: 0 to go on, else the status that ends the load.
    int line(const char *text, size_t n, int index) {
        const char *colon = static_cast<const char *>(memchr(text, ':', n));
        const std::string_view name = zell_trim(text, colon != nullptr ? static_cast<size_t>(colon - text) : n);
        const std::string_view val =
            colon != nullptr ? zell_trim(colon + 1, n - static_cast<size_t>(colon - text) - 1) : std::string_view();
        const char *file = parse->file_name;
        if (block != nullptr) {
            if (zell_has_prefix(name, kEnd)) {
                const int before = parse->blocks.count;
                Zel_Ll_Append_Tail(&parse->blocks, block);
                if (parse->blocks.count == before) return 6;
                block = nullptr;
                names.clear();
                return 0;
            }
            if (zell_has_prefix(name, kStart)) {
                zell_syntax_error(file, index, "Encountered start-of-block statement while in a block");
                return 3;
            }
            const int r = add(block, name, val);
            if (r == 5) zell_syntax_error(file, index, "Encountered bad entry in block");
            return r == 1 ? 0 : r;
        }
        if (zell_has_prefix(name, kStart)) {
            // The block type only names the kind of block; a longer name is cut.
            const size_t k = name.size() < sizeof parse->block_type ? name.size() : sizeof parse->block_type - 1;
            memcpy(parse->block_type, name.data(), k);
            parse->block_type[k] = '\0';
            block_seen = true;
            names.clear();
            block = Zel_Ll_Create();
            return block != nullptr ? 0 : 6;
        }
        if (zell_has_prefix(name, kEnd)) {
            zell_syntax_error(file, index, "Encountered end-of-block statement while not in a block");
            return 4;
        }
        if (block_seen) {
            zell_syntax_error(file, index, "Encountered entries outside of blocks after header");
            return 8;
        }
        const int r = add(&parse->header, name, val);
        if (r == 5) zell_syntax_error(file, index, "Encountered bad entry for header definition");
        return r == 1 ? 0 : r;
    }
};

}  // namespace

int zel_tfile_block_entry_add(Zel_Ll *list, Zel_Tfile_Parse_Entry *entry) {
    if (list == nullptr || entry == nullptr) return -1;
    const char *name = Zel_String_Whitespace_Skip(entry->name);
    if (*name == '\0' || zel_tfile_block_entry_get(list, name) != nullptr) return -1;
    Zel_Ll_Append_Tail(list, entry);
    return 1;
}

Zel_Tfile_Parse_Entry *zel_tfile_block_entry_get(Zel_Ll *list, const char *name) {
    if (list == nullptr || name == nullptr) return nullptr;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        auto *e = static_cast<Zel_Tfile_Parse_Entry *>(c->element);
        if (e != nullptr && strcmp(Zel_String_Whitespace_Skip(e->name), name) == 0) return e;
    }
    return nullptr;
}

Zel_Tfile_Parse *zel_tfile_parse_text(const char *file_name, const char *data, size_t size, int32_t *status) {
    int32_t local = 0;
    if (status == nullptr) status = &local;
    *status = ZELC_TFILE_PARSE_OK;
    auto *parse = static_cast<Zel_Tfile_Parse *>(Zel_Alloc_Memory(sizeof(Zel_Tfile_Parse)));
    if (parse == nullptr) {
        *status = ZELC_TFILE_PARSE_NO_MEMORY;
        return nullptr;
    }
    Zel_Ll_Init(&parse->header);
    Zel_Ll_Init(&parse->blocks);
    parse->storage = nullptr;
    zell_copy(parse->file_name, sizeof parse->file_name, file_name != nullptr ? file_name : "");
    int result = 0;
    zell_loader ld;
    ld.parse = parse;
    try {
        size_t pos = 0;
        int index = 0;
        while (pos < size && result == 0) {
            const char *line = data + pos;
            const char *nl = static_cast<const char *>(memchr(line, '\n', size - pos));
            size_t n = nl != nullptr ? static_cast<size_t>(nl - line) : size - pos;
            pos += n + (nl != nullptr ? 1 : 0);
            if (n > 0 && line[n - 1] == '\r') --n;
            const char *nul = static_cast<const char *>(memchr(line, '\0', n));
            if (nul != nullptr) n = static_cast<size_t>(nul - line);
            if (n > 0 && line[0] == '#') continue;
            size_t k = 0;
            while (k < n && zell_blank_char(line[k])) ++k;
            if (k == n) continue;
            result = ld.line(line, n, index++);
        }
    } catch (const std::bad_alloc &) {
        zel_oe_std_refused_take();
        result = ZELC_TFILE_PARSE_NO_MEMORY;
    }
    // A block still open at the end (or when the load stopped, also for want
    // of memory) never reaches the blocks list.
    zell_block_destroy(ld.block);
    *status = result;
    return parse;
}

void Zel_Tfile_Parse_Destroy(Zel_Tfile_Parse *parse) {
    if (parse == nullptr) return;
    zell_entries_destroy(&parse->header);
    for (Zel_Ll_Cell *c = parse->blocks.head; c != nullptr; c = c->next)
        zell_block_destroy(static_cast<Zel_Ll *>(c->element));
    Zel_Ll_Dealloc_Cells(&parse->blocks);
    zell_slabs_destroy(parse);
    Zel_Dealloc_Memory(parse);
}

int Zel_Tfile_Parse_Header_Value_Get(Zel_Tfile_Parse *parse, const char *name, char *value) {
    return Zel_Tfile_Parse_Header_Value_Get_Lim(parse, name, value, ZELC_TFILE_PARSE_VALUE_SIZE);
}

int Zel_Tfile_Parse_Header_Value_Get_Lim(Zel_Tfile_Parse *parse, const char *name, char *value, int size) {
    return zell_value_get(parse != nullptr ? &parse->header : nullptr, name, value, size);
}

int Zel_Tfile_Parse_Block_Count(Zel_Tfile_Parse *parse) { return parse != nullptr ? parse->blocks.count : 0; }

int Zel_Tfile_Parse_Block_Entry_Count(Zel_Tfile_Parse *parse, int index) {
    Zel_Ll *b = zell_block_at(parse, index);
    return b != nullptr ? b->count : 0;
}

int Zel_Tfile_Parse_Block_Value_Get(Zel_Tfile_Parse *parse, int index, const char *name, char *value) {
    return Zel_Tfile_Parse_Block_Value_Get_Lim(parse, index, name, value, ZELC_TFILE_PARSE_VALUE_SIZE);
}

int Zel_Tfile_Parse_Block_Value_Get_Lim(Zel_Tfile_Parse *parse, int index, const char *name, char *value, int size) {
    return zell_value_get(zell_block_at(parse, index), name, value, size);
}

int Zel_Tfile_Parse_Block_Value_Get_N(Zel_Tfile_Parse *parse, int index, int n, char *name, char *value) {
    zell_copy(name, ZELC_TFILE_PARSE_NAME_SIZE, "");
    zell_copy(value, ZELC_TFILE_PARSE_VALUE_SIZE, "");
    Zel_Ll *b = zell_block_at(parse, index);
    if (b == nullptr || n < 0 || n >= b->count) return -1;
    Zel_Ll_Cell *c = b->head;
    for (int i = 0; i < n && c != nullptr; ++i) c = c->next;
    auto *e = c != nullptr ? static_cast<Zel_Tfile_Parse_Entry *>(c->element) : nullptr;
    if (e == nullptr) return -1;
    zell_copy(name, ZELC_TFILE_PARSE_NAME_SIZE, Zel_String_Whitespace_Skip(e->name));
    if (name != nullptr) Zel_String_Strip_Trailing_Spaces(name);
    if (value != nullptr && e->value != nullptr) {
        zell_copy(value, ZELC_TFILE_PARSE_VALUE_SIZE, Zel_String_Whitespace_Skip(e->value));
        Zel_String_Strip_Trailing_Spaces(value);
    }
    return 1;
}

int Zel_Tfile_Parse_Block_Value_Get_Word(Zel_Tfile_Parse *parse, int index, const char *name, char *value) try {
    zell_copy(value, ZELC_TFILE_PARSE_VALUE_SIZE, "");
    Zel_Ll *b = zell_block_at(parse, index);
    Zel_Tfile_Parse_Entry *e = b != nullptr ? zel_tfile_block_entry_get(b, name) : nullptr;
    if (e == nullptr) return -1;
    const char *v = e->value != nullptr ? e->value : "";
    // The word can be as long as the value: take it whole, then copy it
    // bounded.
    std::string word(strlen(v) + 1, '\0');
    Zel_String_Next_Word(v, word.data());
    zell_copy(value, ZELC_TFILE_PARSE_VALUE_SIZE, word.c_str());
    return 1;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Tfile_Parse_Entry_Print(Zel_Tfile_Parse_Entry *entry) {
    if (entry == nullptr) return;
    Zel_Console_Printf("\tname - %s\n", entry->name);
    Zel_Console_Printf("\tvalue - %s\n", entry->value != nullptr ? entry->value : "NIL");
}

void Zel_Tfile_Parse_Block_Print(Zel_Ll *block) {
    if (block == nullptr) return;
    int i = 0;
    for (Zel_Ll_Cell *c = block->head; c != nullptr; c = c->next, ++i) {
        Zel_Console_Printf("Entry %d\n", i);
        Zel_Tfile_Parse_Entry_Print(static_cast<Zel_Tfile_Parse_Entry *>(c->element));
        Zel_Console_Printf("\n");
    }
}

void Zel_Tfile_Parse_Print(Zel_Tfile_Parse *parse) {
    if (parse == nullptr) return;
    Zel_Console_Printf("Parse DS built from %s\n", parse->file_name);
    Zel_Console_Printf("Header entries\n");
    Zel_Tfile_Parse_Block_Print(&parse->header);
    Zel_Console_Printf("Block type is %s\n", parse->block_type);
    int i = 0;
    for (Zel_Ll_Cell *c = parse->blocks.head; c != nullptr; c = c->next, ++i) {
        Zel_Console_Printf("Block number %d\n", i);
        Zel_Tfile_Parse_Block_Print(static_cast<Zel_Ll *>(c->element));
        Zel_Console_Printf("\n");
    }
}
