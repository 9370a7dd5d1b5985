// The string hash table (map and bucket index), dynamic strings in
// categorized memory and interned constant strings.
#include <string.h>

#include "containers/zel_string_int.h"
#include "zel_catmem.h"
#include "zel_console.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_mem_init.h"
#include "zel_poolmem.h"
#include "zel_string.h"
#include "zel_unimem.h"

Zel_String_Hash_Table *ZelI_String_Constant_String_Table = nullptr;
Zel_Poolmem_Desc *ZelI_String_Hash_Cell_Pmhandle = nullptr;

namespace {

Zel_Poolmem_Desc *hash_table_poolmem_handle = nullptr;

// The static empty string that interning hands out for "".
char empty_str[1] = "";

int zell_order(void *a, void *b) {
    return Zel_String_Order(static_cast<const char *>(a), static_cast<const char *>(b));
}

void zell_cell_destroy(void *item) { Zel_String_Hash_Table_Cell_Destroy(static_cast<Zel_String_Hash_Cell *>(item)); }

// Defines the two pool types once: 1, or -1 when a definition failed.
int zell_define_types() {
    if (hash_table_poolmem_handle != nullptr && ZelI_String_Hash_Cell_Pmhandle != nullptr) return 1;
    Zel_Define_Object(&hash_table_poolmem_handle, "ZEL string hash table", sizeof(Zel_String_Hash_Table), 32, 32);
    Zel_Define_Object(&ZelI_String_Hash_Cell_Pmhandle, "ZEL string hash cell", sizeof(Zel_String_Hash_Cell), 256, 256);
    return (hash_table_poolmem_handle != nullptr && ZelI_String_Hash_Cell_Pmhandle != nullptr) ? 1 : -1;
}

inline uint32_t zell_char(const char *key, int i) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
}

// The table's hash of a key: over at most key_length characters, each a
// signed byte; h * 33 + c (four characters a step where all four are
// there, the same sum in fewer dependent multiplications) or a plain sum.
inline uint32_t zell_hash(const Zel_String_Hash_Table *t, const char *key) {
    uint32_t h = 0;
    const int lim = t->key_length;
    int i = 0;
    if (t->multiplicative) {
        for (; i + 4 <= lim && key[i] != '\0' && key[i + 1] != '\0' && key[i + 2] != '\0' && key[i + 3] != '\0'; i += 4)
            h = h * (33u * 33u * 33u * 33u) + zell_char(key, i) * (33u * 33u * 33u) +
                zell_char(key, i + 1) * (33u * 33u) + zell_char(key, i + 2) * 33u + zell_char(key, i + 3);
        for (; i < lim && key[i] != '\0'; ++i) h = h * 33u + zell_char(key, i);
    } else {
        for (; i < lim && key[i] != '\0'; ++i) h += zell_char(key, i);
    }
    return h;
}

// h modulo the bucket count without a division: a power of two is masked,
// any other count goes through a multiplier kept for the last count seen
// on this thread (exact for 32-bit h and counts).
inline uint32_t zell_bucket_of(const Zel_String_Hash_Table *t, uint32_t h) {
    const uint32_t d = static_cast<uint32_t>(t->bucket_count);
    if ((d & (d - 1)) == 0) return h & (d - 1);
    static thread_local uint32_t last_d = 0;
    static thread_local uint64_t last_m = 0;
    if (d != last_d) {
        last_d = d;
        last_m = UINT64_MAX / d + 1;
    }
    return static_cast<uint32_t>((static_cast<unsigned __int128>(last_m * h) * d) >> 64);
}

inline Zel_Ll **zell_slot(Zel_String_Hash_Table *t, const char *key) {
    return &t->buckets[zell_bucket_of(t, zell_hash(t, key))];
}

// Whether a dynamic string's block may be reused or released: only live
// blocks of the allocators, never interned constants, the static empty
// string or memory the library did not issue.
inline int zell_kind(const char *s) {
    if (s == nullptr || s == empty_str) return ZELD_UNIMEM_UNKNOWN;
    return Zel_Unimem_Identify(s);
}

inline void zell_release(char *s) {
    const int k = zell_kind(s);
    if (k == ZELD_UNIMEM_CATEGORIZED || k == ZELD_UNIMEM_GENERAL || k == ZELD_UNIMEM_POOLED) Zel_Unimem_Free(s);
}

}  // namespace

uint32_t zel_string_hash_value(const Zel_String_Hash_Table *table, const char *key) { return zell_hash(table, key); }

// ---- the table ------------------------------------------------------------

Zel_String_Hash_Table *Zel_String_Hash_Table_Create(int bucket_count, int key_length) {
    zel_mem_init();
    // A table without buckets could not place any key.
    if (bucket_count < 1) return nullptr;
    if (zell_define_types() != 1) return nullptr;
    auto *t = static_cast<Zel_String_Hash_Table *>(Zel_Alloc_Object(hash_table_poolmem_handle));
    if (t == nullptr) return nullptr;
    const int64_t bytes = static_cast<int64_t>(bucket_count) * static_cast<int64_t>(sizeof(Zel_Ll *));
    t->buckets = bytes <= INT32_MAX ? static_cast<Zel_Ll **>(Zel_Alloc_Memory(static_cast<int>(bytes))) : nullptr;
    if (t->buckets == nullptr) {
        Zel_Dealloc_Object(hash_table_poolmem_handle, t);
        return nullptr;
    }
    memset(t->buckets, 0, static_cast<size_t>(bytes));
    t->bucket_count = bucket_count;
    t->key_length = key_length < 1 ? 1 : key_length;
    t->multiplicative = static_cast<int64_t>(t->key_length) * 256 < bucket_count ? 1 : 0;
    t->count_div_256 = t->multiplicative ? bucket_count / 256 : 0;
    return t;
}

namespace {
void zell_destroy(Zel_String_Hash_Table *table, Zel_Ll_Dispose_Proc dispose) {
    if (table == nullptr) return;
    for (int i = 0; i < table->bucket_count; ++i) {
        Zel_Ll *b = table->buckets[i];
        if (b == nullptr) continue;
        if (dispose != nullptr) Zel_Ll_Dealloc_Proc(b, dispose);
        Zel_Ll_Destroy(b, 0);
        table->buckets[i] = nullptr;
    }
    Zel_Dealloc_Memory(table->buckets);
    Zel_Dealloc_Object(hash_table_poolmem_handle, table);
}
}  // namespace

void Zel_String_Hash_Table_Destroy(Zel_String_Hash_Table *table) { zell_destroy(table, zell_cell_destroy); }

void zel_string_hash_table_index_destroy(Zel_String_Hash_Table *table) { zell_destroy(table, nullptr); }

int Zel_String_Hash_Table_Size_Get(const Zel_String_Hash_Table *table) {
    return table == nullptr ? 0 : table->bucket_count;
}

Zel_Ll **zel_string_hash_table_entry_obtain(Zel_String_Hash_Table *table, const char *key) {
    return zell_slot(table, key != nullptr ? key : "");
}

Zel_Ll *Zel_String_Hash_Table_Bucket_Nth(Zel_String_Hash_Table *table, int i) {
    if (table == nullptr || i < 0 || i >= table->bucket_count) return nullptr;
    return table->buckets[i];
}

void Zel_String_Hash_Table_Bucket_Create_Nth(Zel_String_Hash_Table *table, int i) {
    if (table == nullptr || i < 0 || i >= table->bucket_count || table->buckets[i] != nullptr) return;
    table->buckets[i] = Zel_Ll_Long_Term_Create();
}

Zel_Ll *Zel_String_Hash_Table_Bucket_Obtain(Zel_String_Hash_Table *table, const char *key) {
    if (table == nullptr) return nullptr;
    Zel_Ll **slot = zel_string_hash_table_entry_obtain(table, key);
    if (*slot == nullptr) *slot = Zel_Ll_Long_Term_Create();
    return *slot;
}

void Zel_String_Hash_Table_Cell_Destroy(Zel_String_Hash_Cell *item) {
    if (item == nullptr) return;
    if (item->key != nullptr) Zel_Unimem_Free(item->key);
    Zel_Unimem_Free(item);
}

int Zel_String_Hash_Table_Item_Insert(Zel_String_Hash_Table *table, const char *key, intptr_t value,
                                      intptr_t *previous) {
    if (table == nullptr) return -1;
    const char *k = key != nullptr ? key : "";
    Zel_Ll **slot = zell_slot(table, k);
    const bool created = *slot == nullptr;
    if (created) {
        *slot = Zel_Ll_Long_Term_Create();
        if (*slot == nullptr) return -1;
    }
    Zel_Ll *bucket = *slot;
    int pos = 0;
    for (Zel_Ll_Cell *c = bucket->head; c != nullptr; c = c->next, ++pos) {
        auto *item = static_cast<Zel_String_Hash_Cell *>(c->element);
        if (item->key[0] == k[0] && strcmp(item->key, k) == 0) {
            bucket->current = c;
            bucket->current_pos = pos;
            if (previous != nullptr) *previous = item->value;
            item->value = value;
            return 1;
        }
    }
    // Item, key copy and cell are all obtained before the table changes; a
    // failure releases what was obtained and leaves the table as it was.
    auto *item = static_cast<Zel_String_Hash_Cell *>(Zel_Alloc_Object(ZelI_String_Hash_Cell_Pmhandle));
    bool ok = item != nullptr;
    if (ok) {
        // The key's copy in "string data", as Zel_Str_Dyn_Replace makes it
        // for an empty variable.
        const size_t n = strlen(k);
        item->key = n < INT32_MAX ? Zel_String_Alloc(static_cast<int>(n)) : nullptr;
        ok = item->key != nullptr;
        if (ok) memcpy(item->key, k, n + 1);
    }
    if (ok) {
        const int before = bucket->count;
        Zel_Ll_Append_Head(bucket, item);
        ok = bucket->count == before + 1;
    }
    if (!ok) {
        if (item != nullptr) Zel_String_Hash_Table_Cell_Destroy(item);
        if (created) {
            Zel_Ll_Destroy(bucket, 0);
            *slot = nullptr;
        }
        return -1;
    }
    item->value = value;
    if (previous != nullptr) *previous = 0;
    return 1;
}

intptr_t Zel_String_Hash_Table_Item_Obtain(Zel_String_Hash_Table *table, const char *key) {
    if (table == nullptr) return 0;
    const char *k = key != nullptr ? key : "";
    Zel_Ll *bucket = *zell_slot(table, k);
    if (bucket == nullptr) return 0;
    // The first characters are compared before the whole keys: most keys
    // that share a bucket differ there.
    for (Zel_Ll_Cell *c = bucket->head; c != nullptr; c = c->next) {
        auto *item = static_cast<Zel_String_Hash_Cell *>(c->element);
        if (item->key[0] == k[0] && strcmp(item->key, k) == 0) return item->value;
    }
    return 0;
}

void zel_string_cache_metrics_print(void) {
    int counts[41] = {0};
    int big = 0;
    Zel_String_Hash_Table *t = ZelI_String_Constant_String_Table;
    if (t != nullptr) {
        for (int i = 0; i < t->bucket_count; ++i) {
            const int n = t->buckets[i] != nullptr ? t->buckets[i]->count : 0;
            ++counts[n < 40 ? n : 40];
            if (n >= 40) ++big;
        }
    }
    for (int i = 0; i <= 40; ++i) Zel_Console_Printf("%2d:\t%d\n", i, counts[i]);
    Zel_Console_Printf(">=40:\t%d\n", big);
}

// ---- dynamic strings ---------------------------------------------------------

char *Zel_String_Alloc(int n) {
    if (n < 0) return nullptr;
    zel_mem_init();
    return static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, n + 1));
}

int Zel_Str_Dyn_Replace(char **variable, const char *text) {
    if (variable == nullptr) return -1;
    char *old = *variable;
    if (text == nullptr) {
        zell_release(old);
        *variable = nullptr;
        return 1;
    }
    const size_t n = strlen(text);
    // Reuse the current block when it is a live string block long enough.
    if (old != nullptr && strlen(old) >= n && zell_kind(old) == ZELD_UNIMEM_CATEGORIZED) {
        memmove(old, text, n + 1);
        return 1;
    }
    // A new block first: text may lie inside the old one.
    char *fresh = n < INT32_MAX ? Zel_String_Alloc(static_cast<int>(n)) : nullptr;
    if (fresh != nullptr) memcpy(fresh, text, n + 1);
    zell_release(old);
    *variable = fresh;
    return fresh != nullptr ? 1 : -1;
}

int Zel_Str_Dyn_Append(char **variable, const char *text) {
    if (text == nullptr || text[0] == '\0') return 1;
    if (variable == nullptr) return -1;
    char *old = *variable;
    if (old == nullptr || old[0] == '\0') return Zel_Str_Dyn_Replace(variable, text);
    const size_t a = strlen(old), b = strlen(text);
    if (a + b >= INT32_MAX) return -1;
    char *fresh = Zel_String_Alloc(static_cast<int>(a + b));
    if (fresh == nullptr) return -1;
    memcpy(fresh, old, a);
    memcpy(fresh + a, text, b + 1);
    zell_release(old);
    *variable = fresh;
    return 1;
}

void Zel_String_Init(void) {
    if (ZelI_String_Constant_String_Table == nullptr)
        ZelI_String_Constant_String_Table = Zel_String_Hash_Table_Create(32768, 24);
}

int Zel_Str_Dyn_Replace_Const(char **variable, const char *text) {
    if (variable == nullptr) return -1;
    if (text == nullptr) {
        *variable = nullptr;
        return 1;
    }
    if (text[0] == '\0') {
        *variable = empty_str;
        return 1;
    }
    Zel_String_Init();
    Zel_Ll *bucket = Zel_String_Hash_Table_Bucket_Obtain(ZelI_String_Constant_String_Table, text);
    if (bucket == nullptr) {
        *variable = nullptr;
        return -1;
    }
    void *found = Zel_Ll_Element_Search(bucket, zell_order, const_cast<char *>(text));
    if (found != nullptr) {
        *variable = static_cast<char *>(found);
        return 1;
    }
    const size_t n = strlen(text);
    char *copy = n < INT32_MAX
                     ? static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Stringchar_Const, static_cast<int>(n + 1)))
                     : nullptr;
    if (copy == nullptr) return -1;
    memcpy(copy, text, n + 1);
    const int before = bucket->count;
    Zel_Ll_Ordered_Insert(bucket, zell_order, copy);
    // A copy that could not be listed is not handed out: the next request
    // would make another one, and equal texts must share one pointer.
    if (bucket->count != before + 1) return -1;
    *variable = copy;
    return 1;
}
