// The name index of the gathering: while Zel_Env_Std_Sources fills the pair
// list, every pair that goes into the list is entered here by its whole
// name, so that the requests made during the gathering find their
// candidates without walking every pair.
//
// Entering a pair appends it to a log, in the order the pairs come; the
// hash table over the log is made (or brought up to date) by the next
// lookup, its slots filled in the order of their positions, so that
// neither the reading of a file nor the making of the table jumps about
// the memory once per pair.
//
// Pairs whose names hold '*' are kept apart and tried as well.  Each entry
// carries the pair's place in the list (head insertions count down from 0,
// tail insertions up), so the candidates of a name are tried in list order,
// as a walk of the list meets them: a lookup through the index finds the
// very pair the walk would.  The index trusts itself only while the list
// has the count, head and tail it last saw; a removal or an insertion in
// the middle drops it, and lookups walk the list again.  Its memory comes
// from the runtime heap: when that fails the index is dropped, silently.

#include <stdint.h>
#include <string.h>

#include "zel_env.h"
#include "zel_ll.h"
#include "env/zel_env_int.h"
#include "platform/zel_oe_heap.h"

namespace {

struct Zell_Entry {
    uint32_t hash;  // of the whole name
    int32_t place;  // smaller is nearer the head
    Zel_Env_Pair *pair;
};

struct Zell_Index {
    bool on = false;
    Zell_Entry *log = nullptr;  // pairs with plain names, as they came
    uint32_t log_count = 0, log_cap = 0;
    uint32_t *table = nullptr;   // open addressing, linear probing: log index + 1, 0 empty
    uint32_t mask = 0;           // capacity - 1 (a power of two)
    uint32_t built = 0;          // log entries in the table
    Zell_Entry *wild = nullptr;  // pairs whose names hold '*'
    uint32_t wild_count = 0, wild_cap = 0;
    int32_t head_place = 0, tail_place = 0;
    // The list as the index last saw it.
    const Zel_Ll *list = nullptr;
    int32_t count = 0;
    const Zel_Ll_Cell *head = nullptr, *tail = nullptr;
};
Zell_Index zell_ix;

// More candidates than this for one name are left to the walk of the list.
constexpr int kMaxCandidates = 64;
// Log entries a lookup enters one by one; more make the table anew.
constexpr uint32_t kFewMore = 64;

uint32_t zell_hash(const char *s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s != '\0'; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

void zell_snapshot() {
    zell_ix.count = zell_ix.list->count;
    zell_ix.head = zell_ix.list->head;
    zell_ix.tail = zell_ix.list->tail;
}

bool zell_trusted() {
    return zell_ix.on && zell_ix.list->count == zell_ix.count && zell_ix.list->head == zell_ix.head &&
           zell_ix.list->tail == zell_ix.tail;
}

void zell_free() {
    zel_oe_heap_free(zell_ix.log);
    zel_oe_heap_free(zell_ix.table);
    zel_oe_heap_free(zell_ix.wild);
    zell_ix = Zell_Index{};
}

// Room for n entries in an array of capacity cap: false when it could not grow.
bool zell_grow(Zell_Entry **array, uint32_t *cap, uint64_t n) {
    if (n <= *cap) return true;
    uint64_t c = *cap == 0 ? 64 : *cap;
    while (c < n) c *= 2;
    if (c > (1u << 28)) return false;
    void *grown = zel_oe_heap_realloc(*array, sizeof(Zell_Entry) * c);
    if (grown == nullptr) return false;
    *array = static_cast<Zell_Entry *>(grown);
    *cap = static_cast<uint32_t>(c);
    return true;
}

void zell_table_put(uint32_t k) {
    uint32_t i = zell_ix.log[k].hash & zell_ix.mask;
    while (zell_ix.table[i] != 0) i = (i + 1) & zell_ix.mask;
    zell_ix.table[i] = k + 1;
}

// A table of every log entry, at most half full, filled in the order of the
// entries' first slots (a counting sort on the slot's leading bits).
bool zell_table_make() {
    uint64_t cap = 256;
    while (cap < 2ull * zell_ix.log_count) cap *= 2;
    if (cap > (1u << 30)) return false;
    auto *table = static_cast<uint32_t *>(zel_oe_heap_calloc(sizeof(uint32_t) * cap));
    if (table == nullptr) return false;
    zel_oe_heap_free(zell_ix.table);
    zell_ix.table = table;
    zell_ix.mask = static_cast<uint32_t>(cap - 1);
    int bits = 0;
    while ((1ull << bits) < cap) ++bits;
    const int group_bits = bits < 12 ? bits : 12;
    const int shift = bits - group_bits;
    const uint32_t groups = 1u << group_bits;
    const uint32_t n = zell_ix.log_count;
    auto *starts = static_cast<uint32_t *>(zel_oe_heap_calloc(sizeof(uint32_t) * (groups + 1)));
    auto *order = static_cast<uint32_t *>(zel_oe_heap_alloc(sizeof(uint32_t) * (n > 0 ? n : 1)));
    if (starts == nullptr || order == nullptr) {
        // Still a whole table, in the order of the log.
        zel_oe_heap_free(starts);
        zel_oe_heap_free(order);
        for (uint32_t k = 0; k < n; ++k) zell_table_put(k);
    } else {
        for (uint32_t k = 0; k < n; ++k) ++starts[((zell_ix.log[k].hash & zell_ix.mask) >> shift) + 1];
        for (uint32_t g = 0; g < groups; ++g) starts[g + 1] += starts[g];
        for (uint32_t k = 0; k < n; ++k) order[starts[(zell_ix.log[k].hash & zell_ix.mask) >> shift]++] = k;
        for (uint32_t j = 0; j < n; ++j) zell_table_put(order[j]);
        zel_oe_heap_free(starts);
        zel_oe_heap_free(order);
    }
    zell_ix.built = n;
    return true;
}

// Brings the table up to the log: false when it could not be had.
bool zell_table_ready() {
    const uint32_t n = zell_ix.log_count, more = n - zell_ix.built;
    if (zell_ix.table != nullptr && more == 0) return true;
    if (zell_ix.table == nullptr || more > kFewMore || 2ull * n > zell_ix.mask + 1ull) return zell_table_make();
    for (uint32_t k = zell_ix.built; k < n; ++k) zell_table_put(k);
    zell_ix.built = n;
    return true;
}

bool zell_enter(Zel_Env_Pair *pair, int32_t place) {
    if (pair == nullptr || pair->name == nullptr) return false;
    if (strchr(pair->name, '*') != nullptr) {
        if (!zell_grow(&zell_ix.wild, &zell_ix.wild_cap, zell_ix.wild_count + 1ull)) return false;
        zell_ix.wild[zell_ix.wild_count++] = Zell_Entry{0, place, pair};
        return true;
    }
    if (!zell_grow(&zell_ix.log, &zell_ix.log_cap, zell_ix.log_count + 1ull)) return false;
    zell_ix.log[zell_ix.log_count++] = Zell_Entry{zell_hash(pair->name), place, pair};
    return true;
}

}  // namespace

void zel_env_name_index_start(const Zel_Ll *list) {
    zell_free();
    if (list == nullptr) return;
    zell_ix.list = list;
    zell_ix.on = true;
    int32_t place = 0;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        if (!zell_enter(static_cast<Zel_Env_Pair *>(c->element), place++)) {
            zell_free();
            return;
        }
    }
    zell_ix.tail_place = place;  // the next tail insertion's place
    zell_ix.head_place = 0;
    zell_snapshot();
}

void zel_env_name_index_stop(void) { zell_free(); }

void zel_env_name_index_reserve(const Zel_Ll *list, size_t more) {
    if (!zell_ix.on || list != zell_ix.list) return;
    if (more > (1u << 26) ||
        !zell_grow(&zell_ix.log, &zell_ix.log_cap, zell_ix.log_count + static_cast<uint64_t>(more)))
        zell_free();
}

void zel_env_name_index_added(const Zel_Ll *list, Zel_Env_Pair *pair, int at_head) {
    if (!zell_ix.on || list != zell_ix.list) return;
    // A pair that got no cell left the list as it was.
    if (list->count == zell_ix.count && list->head == zell_ix.head && list->tail == zell_ix.tail) return;
    // Otherwise the list must be what the index saw, plus this one pair.
    bool expected = list->count == zell_ix.count + 1;
    if (expected && at_head) {
        const Zel_Ll_Cell *c = list->head;
        expected = c != nullptr && c->element == pair && c->next == zell_ix.head &&
                   list->tail == (zell_ix.tail != nullptr ? zell_ix.tail : c);
    } else if (expected) {
        const Zel_Ll_Cell *c = list->tail;
        expected = c != nullptr && c->element == pair && c->prev == zell_ix.tail &&
                   list->head == (zell_ix.head != nullptr ? zell_ix.head : c);
    }
    if (!expected || !zell_enter(pair, at_head ? --zell_ix.head_place : zell_ix.tail_place++)) {
        zell_free();
        return;
    }
    zell_snapshot();
}

void zel_env_name_index_drop(void) { zell_free(); }

int zel_env_name_index_find(const char *name, Zel_Env_Request *req, zel_env_pair_test test, Zel_Env_Pair **found) {
    if (!zell_trusted()) {
        if (zell_ix.on) zell_free();
        return 0;
    }
    if (!zell_table_ready()) {
        zell_free();
        return 0;
    }
    // Blanks of a requested name count as '_', as the name matching reads it.
    char key[ZELC_ENV_NAME_SIZE];
    const size_t n = strlen(name);
    if (n >= sizeof key) return 0;
    for (size_t i = 0; i <= n; ++i) key[i] = name[i] == ' ' ? '_' : name[i];
    Zell_Entry cand[kMaxCandidates];
    int k = 0;
    const uint32_t h = zell_hash(key);
    for (uint32_t i = h & zell_ix.mask; zell_ix.table[i] != 0; i = (i + 1) & zell_ix.mask) {
        const Zell_Entry &e = zell_ix.log[zell_ix.table[i] - 1];
        if (e.hash != h || strcmp(e.pair->name, key) != 0) continue;
        if (k == kMaxCandidates) return 0;
        cand[k++] = e;
    }
    for (uint32_t i = 0; i < zell_ix.wild_count; ++i) {
        const Zell_Entry &e = zell_ix.wild[i];
        if (!zel_env_request_name_match(e.pair->name, key)) continue;
        if (k == kMaxCandidates) return 0;
        cand[k++] = e;
    }
    // List order: insertion sort by place (few candidates).
    for (int i = 1; i < k; ++i)
        for (int j = i; j > 0 && cand[j - 1].place > cand[j].place; --j) {
            const Zell_Entry t = cand[j];
            cand[j] = cand[j - 1];
            cand[j - 1] = t;
        }
    *found = nullptr;
    for (int i = 0; i < k; ++i)
        if (test(cand[i].pair, req) == 1) {
            *found = cand[i].pair;
            break;
        }
    return 1;
}
