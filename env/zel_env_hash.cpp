// The hash index of the pair list: one string hash table per number of dots
// in a pair's name, whose buckets hold the pairs by the last field of their
// names.  Wildcard last fields go into every bucket of their table.  The
// buckets hold pairs of the pair list in list order; they own nothing.

#include <string.h>

#include <algorithm>

#include "zel_env.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_string.h"
#include "containers/zel_string_int.h"
#include "env/zel_env_int.h"

namespace {

// The count picks the table, so "a.b.size" gives 2 and a name without dots gives 0. A pair can
// only be found through a name with as many dots as its own.
int zell_dot_count(const char *name) {
    int d = 0;
    for (const char *p = name; *p != '\0'; ++p)
        if (*p == '.') ++d;
    return d;
}

// Points into name rather than copying it: "a.b.size" gives "size", and a name without dots is
// returned whole.
const char *zell_last_field(const char *name) {
    const char *dot = strrchr(name, '.');
    return dot != nullptr ? dot + 1 : name;
}

// Never creates a table; null covers a missing index, a count outside the array and a slot not yet
// filled.
Zel_String_Hash_Table *zell_table(int d) {
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr || d < 0 || d >= ZelI_Env_Pair_Hash_Table_Array_Size) return nullptr;
    return static_cast<Zel_String_Hash_Table *>(ZelI_Env_Pair_Hash_Table_Array[d]);
}

void zell_bucket_put(Zel_Ll *bucket, Zel_Env_Pair *pair, int at_front) {
    if (at_front)
        Zel_Ll_Append_Head(bucket, pair);
    else
        Zel_Ll_Append_Tail(bucket, pair);
}

// The table for d dots, created with all its buckets on first use; null
// (index dropped, error reported) when it cannot be created.
Zel_String_Hash_Table *zell_table_obtain(int d) {
    // A name with more dots than any before widens the array: with 10 slots, d = 12 makes 13. The
    // old array stays in place until its tables are copied over.
    if (d >= ZelI_Env_Pair_Hash_Table_Array_Size) {
        const int size = d + 1;
        void **grown = static_cast<void **>(Zel_Alloc_Memory(static_cast<int>(sizeof(void *)) * size));
        if (grown == nullptr) {
            zel_env_hash_release();
            return nullptr;
        }
        for (int i = 0; i < ZelI_Env_Pair_Hash_Table_Array_Size; ++i) grown[i] = ZelI_Env_Pair_Hash_Table_Array[i];
        Zel_Dealloc_Memory(ZelI_Env_Pair_Hash_Table_Array);
        ZelI_Env_Pair_Hash_Table_Array = grown;
        ZelI_Env_Pair_Hash_Table_Array_Size = size;
    }
    Zel_String_Hash_Table *table = zell_table(d);
    if (table != nullptr) return table;
    const int count = ZelI_Env_Pair_List != nullptr ? ZelI_Env_Pair_List->count : 0;
    // About one bucket per ten listed pairs, but no fewer than 4: 250 pairs ask for 25, 12 pairs
    // for 4.
    table = Zel_String_Hash_Table_Create(std::max(count / 10, 4), 8);
    bool ok = table != nullptr;
    if (ok) {
        // Stored before its buckets exist, so that the release on failure below also destroys this
        // table.
        ZelI_Env_Pair_Hash_Table_Array[d] = table;
        const int n = Zel_String_Hash_Table_Size_Get(table);
        // Buckets are made up front because a wildcard pair is put into all of them by number,
        // with no null check there.
        for (int i = 0; i < n && ok; ++i) {
            Zel_String_Hash_Table_Bucket_Create_Nth(table, i);
            ok = Zel_String_Hash_Table_Bucket_Nth(table, i) != nullptr;
        }
    }
    if (!ok) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_env_package, "unable to create hash table for environment pairs",
                        nullptr, nullptr);
        zel_env_hash_release();
        return nullptr;
    }
    return table;
}

}  // namespace

// The first pair with a given dot count creates its table here, and a failure in that step drops
// the whole index, not just the one table.
int zel_env_hash_add(Zel_Env_Pair *pair, int at_front) {
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr) return -1;
    Zel_String_Hash_Table *table = zell_table_obtain(zell_dot_count(pair->name));
    if (table == nullptr) return -1;
    const char *last = zell_last_field(pair->name);
    // Only the last field matters: "a.*" could match in any bucket, while "*.size" goes into the
    // bucket for "size" alone, since the dots already chose the table.
    if (strchr(last, '*') != nullptr) {
        const int n = Zel_String_Hash_Table_Size_Get(table);
        for (int i = 0; i < n; ++i) zell_bucket_put(Zel_String_Hash_Table_Bucket_Nth(table, i), pair, at_front);
        return 1;
    }
    Zel_Ll *bucket = Zel_String_Hash_Table_Bucket_Obtain(table, last);
    if (bucket == nullptr) return -1;
    zell_bucket_put(bucket, pair, at_front);
    return 1;
}

// The buckets are worked out again from the name, so the name must be the same as when the pair
// was added.
void zel_env_hash_remove(Zel_Env_Pair *pair) {
    Zel_String_Hash_Table *table = zell_table(zell_dot_count(pair->name));
    if (table == nullptr) return;
    const char *last = zell_last_field(pair->name);
    if (strchr(last, '*') == nullptr) {
        Zel_Ll *bucket = Zel_String_Hash_Table_Bucket_Obtain(table, last);
        if (bucket != nullptr) Zel_Ll_Delete_Element(bucket, pair);
        return;
    }
    const int n = Zel_String_Hash_Table_Size_Get(table);
    for (int i = 0; i < n; ++i) {
        Zel_Ll *bucket = Zel_String_Hash_Table_Bucket_Nth(table, i);
        if (bucket != nullptr) Zel_Ll_Delete_Element(bucket, pair);
    }
}

// A bucket can mix different last fields, and earlier fields are not compared, so the caller must
// still match the full name. The list belongs to the index and is gone after a release or rebuild.
const Zel_Ll *zel_env_hash_candidates(const char *name) {
    Zel_String_Hash_Table *t = zell_table(zell_dot_count(name));
    if (t == nullptr) return nullptr;
    return Zel_String_Hash_Table_Bucket_Obtain(t, zell_last_field(name));
}

// Can be called repeatedly. The null array left behind makes later adds return -1 and lookups
// return null until the next build.
void zel_env_hash_release(void) {
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr) return;
    for (int d = 0; d < ZelI_Env_Pair_Hash_Table_Array_Size; ++d) {
        Zel_String_Hash_Table *t = zell_table(d);
        if (t == nullptr) continue;
        // The buckets hold pairs of the pair list, not items of the table.
        zel_string_hash_table_index_destroy(t);
    }
    Zel_Dealloc_Memory(ZelI_Env_Pair_Hash_Table_Array);
    ZelI_Env_Pair_Hash_Table_Array = nullptr;
    ZelI_Env_Pair_Hash_Table_Array_Size = 0;
}

void Zel_Env_Hash_Build(void) {
    zel_env_hash_release();
    ZelI_Env_Pair_Hash_Table_Array = static_cast<void **>(Zel_Alloc_Memory(static_cast<int>(sizeof(void *)) * 10));
    if (ZelI_Env_Pair_Hash_Table_Array == nullptr) return;
    ZelI_Env_Pair_Hash_Table_Array_Size = 10;
    Zel_Ll *list = zel_env_pair_list();
    // Walking from the tail and inserting at the front keeps list order: for A, B, C the bucket
    // receives C, then B, then A, and reads A, B, C.
    for (Zel_Ll_Cell *c = list->tail; c != nullptr; c = c->prev)
        if (zel_env_hash_add(static_cast<Zel_Env_Pair *>(c->element), 1) != 1) return;
}
