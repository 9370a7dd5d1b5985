// Doubly linked lists of element pointers with a cursor.

#include "zel_ll.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "containers/zel_ll_int.h"
#include "memory/zel_mem_int.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_std.h"
#include "platform/zel_oe_sync.h"
#include "zel_mem_init.h"
#include "zel_poolmem.h"
#include "zel_unimem.h"

namespace {

inline int zell_abs(int v) { return v < 0 ? -v : v; }

void zell_free_cell(Zel_Ll_Cell *c) { Zel_Poolmem_Dealloc(c); }

// ---- Position index of long lists ----------------------------------------
// The ordered operations probe positions of a binary search; on a linked
// list each probe walks.  Lists of kIndexMin cells or more that take part
// in ordered operations get an index beside them: their cells in position
// order, in blocks of at most 2 * kBlock, with the first position of each
// block.  The index holds cells, not elements, so it stays right while the
// links stay; every relinking operation of this file marks it stale, and
// it is trusted only while the list's count, head and tail are those it
// was made for.  The ordered operations keep it up to date themselves.
constexpr int kIndexMin = 64;
constexpr size_t kBlock = 256;

// starts runs parallel to blocks: starts[k] is the list position of the first cell in blocks[k],
// and the values ascend from 0. The cells belong to the list; the index just points at them.
struct Zell_Index {
    int32_t count = -1;  // -1: stale
    Zel_Ll_Cell *head = nullptr, *tail = nullptr;
    zel::Vector<zel::Vector<Zel_Ll_Cell *>> blocks;
    zel::Vector<int32_t> starts;
    // False after the heap refused the index room: it is rebuilt before use
    // (the list itself never depends on its index).
    bool whole = true;

    bool fits(const Zel_Ll *l) const { return whole && count == l->count && head == l->head && tail == l->tail; }
    void stamp(const Zel_Ll *l) {
        count = l->count;
        head = l->head;
        tail = l->tail;
    }
    // Blocks are filled to kBlock although they have room for twice that, so later insertions fit
    // without an immediate split. A list of 600 cells gives blocks of 256, 256 and 88 with starts
    // 0, 256 and 512.
    void build(const Zel_Ll *l) {
        blocks.clear();
        starts.clear();
        try {
            int32_t pos = 0;
            for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next, ++pos) {
                if (blocks.empty() || blocks.back().size() >= kBlock) {
                    blocks.emplace_back();
                    blocks.back().reserve(2 * kBlock);
                    starts.push_back(pos);
                }
                blocks.back().push_back(c);
            }
            whole = true;
        } catch (const std::bad_alloc &) {
            zel_oe_std_refused_take();
            whole = false;
        }
        stamp(l);
    }
    size_t block_of(int32_t pos) const {
        // upper_bound finds the first block that starts after pos, and the one before it holds
        // pos. With starts 0, 256 and 512, position 300 gives block 1, and at() then reads its
        // slot 44. The index must not be empty and pos must not be negative.
        return (size_t)(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
    }
    Zel_Ll_Cell *at(int32_t pos) const {
        const size_t k = block_of(pos);
        return blocks[k][(size_t)(pos - starts[k])];
    }
    // Records cell c at position pos (0 <= pos <= old count).
    void insert(int32_t pos, Zel_Ll_Cell *c) try {
        // count must still be the size before the insertion here. The callers restore it first,
        // because linking the cell has set it to -1, and every position would then look like an
        // append.
        size_t k = pos >= count ? blocks.size() - 1 : block_of(pos);
        auto &b = blocks[k];
        b.insert(b.begin() + (pos - starts[k]), c);
        for (size_t j = k + 1; j < starts.size(); ++j) starts[j] += 1;
        // A block splits on reaching 513 cells: the lower part keeps 256, the upper takes 257 and
        // starts 256 positions later. This bounds the cells that one insertion has to shift.
        if (b.size() > 2 * kBlock) {
            zel::Vector<Zel_Ll_Cell *> upper(b.begin() + (long)kBlock, b.end());
            upper.reserve(2 * kBlock);
            b.resize(kBlock);
            blocks.insert(blocks.begin() + (long)k + 1, std::move(upper));
            starts.insert(starts.begin() + (long)k + 1, starts[k] + (int32_t)kBlock);
        }
    } catch (const std::bad_alloc &) {
        zel_oe_std_refused_take();
        // The blocks and starts may be half updated at this point. Clearing `whole` makes fits()
        // fail, so the next ordered operation rebuilds the index from the links.
        whole = false;
    }
};

// Guards the map from lists to their indexes (an index itself belongs to
// the thread that uses its list).  Nothing is locked under it.
zel::Lock zell_index_mutex;
// The constant exists so that the registration of the lock runs during static initialisation; its
// value is not used.
[[maybe_unused]] const bool zell_index_fork = zel_oe_fork_lock(ZEL_OE_FORK_RANK_LISTS, &zell_index_mutex) == 0;
// Never destroyed: lists may be used until the process ends.
std::unordered_map<const Zel_Ll *, Zell_Index *> *const zell_indexes ZEL_PT_GUARDED_BY(zell_index_mutex) =
    new std::unordered_map<const Zel_Ll *, Zell_Index *>();
// Number of live indexes, read without the lock as a cheap test, so that programs without indexed
// lists do not take the mutex on each link change.
std::atomic<int> zell_index_live{0};

// The list's index, made or brought up to date; null for short lists.
Zell_Index *zell_index(const Zel_Ll *l) try {
    if (l->count < kIndexMin) return nullptr;
    zel::LockGuard g(zell_index_mutex);
    Zell_Index *&x = (*zell_indexes)[l];
    if (x == nullptr) {
        if (zell_indexes->size() > 4096) {  // lists that ended without a word
            for (auto &e : *zell_indexes) delete e.second;
            zell_indexes->clear();
            zell_index_live.store(0, std::memory_order_relaxed);
            return nullptr;
        }
        x = new Zell_Index();
        zell_index_live.fetch_add(1, std::memory_order_relaxed);
    }
    // An index that no longer matches the list is rebuilt here, under the lock. A refused build
    // leaves `whole` false and the caller gets null, which makes it walk the links instead.
    if (!x->fits(l)) x->build(l);
    return x->whole ? x : nullptr;
} catch (const std::bad_alloc &) {
    // No index: the list is walked instead.
    zel_oe_std_refused_take();
    return nullptr;
}

// Marks the list's index stale (its links are about to change).
inline void zell_changed(const Zel_Ll *l) {
    // Callers run this before they change the list, so count is still the old size. With fewer
    // than 63 cells, linking or unlinking one cell leaves the list below index size both before
    // and after.
    if (zell_index_live.load(std::memory_order_relaxed) == 0 || l->count < kIndexMin - 1) return;
    zel::LockGuard g(zell_index_mutex);
    auto it = zell_indexes->find(l);
    if (it != zell_indexes->end()) it->second->count = -1;
}

// Removes the entry altogether, where zell_changed keeps it for a rebuild. The map is keyed by
// address, and a list header that is freed may have its address reused by another list.
void zell_forget(const Zel_Ll *l) {
    if (zell_index_live.load(std::memory_order_relaxed) == 0) return;
    zel::LockGuard g(zell_index_mutex);
    auto it = zell_indexes->find(l);
    if (it == zell_indexes->end()) return;
    delete it->second;
    zell_indexes->erase(it);
    zell_index_live.fetch_sub(1, std::memory_order_relaxed);
}

// The cell at position pos, through the index when there is one (the
// cursor is left there, as Zel_Ll_Position_N leaves it).
inline Zel_Ll_Cell *zell_probe(Zel_Ll *l, const Zell_Index *x, int pos) {
    if (x == nullptr) {
        Zel_Ll_Position_N(l, pos);
        return l->current;
    }
    l->current = x->at(pos);
    l->current_pos = pos;
    return l->current;
}

// Links c after the cell "after" (not null); count grows.
void zell_link_after(Zel_Ll *l, Zel_Ll_Cell *c, Zel_Ll_Cell *after) {
    // Leaves the cursor alone, so zell_link_at and Zel_Ll_Cell_Insert_After each set it
    // afterwards.
    zell_changed(l);
    c->prev = after;
    c->next = after->next;
    if (after->next)
        after->next->prev = c;
    else
        l->tail = c;
    after->next = c;
    l->count += 1;
}

void zell_link_tail(Zel_Ll *l, Zel_Ll_Cell *c) {
    zell_changed(l);
    c->next = nullptr;
    c->prev = l->tail;
    if (l->tail)
        l->tail->next = c;
    else
        l->head = c;
    l->tail = c;
    l->count += 1;
    // The new cell becomes the cursor. count has already grown, so the last position is count - 1.
    l->current = c;
    l->current_pos = l->count - 1;
}

void zell_link_head(Zel_Ll *l, Zel_Ll_Cell *c) {
    zell_changed(l);
    c->prev = nullptr;
    c->next = l->head;
    if (l->head)
        l->head->prev = c;
    else
        l->tail = c;
    l->head = c;
    l->count += 1;
    l->current = c;
    l->current_pos = 0;
}

// Inserts c at position n, 0 < n < count, walking to cell n - 1 from the
// nearest of head, tail and cursor (ties to the head, then the tail).
void zell_link_at(Zel_Ll *l, Zel_Ll_Cell *c, int n) {
    // With 10 cells, n = 7 and the cursor at 2, the distances are 7 from the head, 2 from the tail
    // and 5 from the cursor, so the walk goes back from position 9 to 6.
    const int dh = n;
    const int dt = l->count - 1 - n;
    const bool have_cursor = l->current != nullptr;
    // INT32_MAX for a missing cursor makes one of the first two branches win, so the null pointer
    // is not followed.
    const int dc = have_cursor ? zell_abs(l->current_pos - n) : INT32_MAX;
    Zel_Ll_Cell *at;
    if (dh <= dt && dh <= dc) {
        at = l->head;
        for (int i = 0; i < n - 1; ++i) at = at->next;
    } else if (dt <= dh && dt <= dc) {
        at = l->tail;
        for (int i = l->count - 1; i > n - 1; --i) at = at->prev;
    } else {
        at = l->current;
        int pos = l->current_pos;
        while (pos < n - 1) {
            at = at->next;
            ++pos;
        }
        while (pos > n - 1) {
            at = at->prev;
            --pos;
        }
    }
    zell_link_after(l, c, at);
    l->current = c;
    l->current_pos = n;
}

// Positions outside the list are clamped rather than refused: zero or less goes to the head, count
// or more to the tail. zell_link_at therefore gets a cell on both sides of the new one.
void zell_insert_cell(Zel_Ll *l, Zel_Ll_Cell *c, int n) {
    if (n <= 0)
        zell_link_head(l, c);
    else if (n >= l->count)
        zell_link_tail(l, c);
    else
        zell_link_at(l, c, n);
}

void zell_unimem_dispose(void *element) { Zel_Unimem_Free(element); }

// Runs of equal elements are walked one cell at a time for this many
// steps; a longer run of an indexed (ordered) list is measured by bisection
// over the index, which gives the same end.
constexpr int kRunWalk = 64;

// Walks forward from (cell, pos) over elements equal to key.
void zel_ll_ord_find_last(Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell *&cell, int &pos, const Zell_Index *x = nullptr,
                          int count = 0) {
    // cell must already equal key. On return, cell and pos name the last cell of the run. A caller
    // that passes an index must pass the list's count as well, since it is the upper bound of the
    // bisection.
    for (int n = 0; cell->next != nullptr && cmp(cell->next->element, key) == 0; ++n) {
        cell = cell->next;
        ++pos;
        // n is 64 after 65 steps. For a run from 100 to 399 in a list of 1000 cells, entered at
        // 100, the walk stops at 165 and bisection between 165 and 1000 narrows down to 399.
        if (n == kRunWalk && x != nullptr) {
            int lo = pos, hi = count;  // at(lo) equal; positions from hi on are not
            while (hi - lo > 1) {
                const int m = lo + (hi - lo) / 2;
                if (cmp(x->at(m)->element, key) == 0)
                    lo = m;
                else
                    hi = m;
            }
            cell = x->at(lo);
            pos = lo;
            return;
        }
    }
}

// Walks back from (cell, pos) over elements equal to key.
void zel_ll_ord_find_first(Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell *&cell, int &pos,
                           const Zell_Index *x = nullptr) {
    for (int n = 0; cell->prev != nullptr && cmp(cell->prev->element, key) == 0; ++n) {
        cell = cell->prev;
        --pos;
        if (n == kRunWalk && x != nullptr) {
            // -1 stands for a place before the head. It is not probed, because m lies strictly
            // between lo and hi.
            int lo = -1, hi = pos;  // at(hi) equal; positions up to lo are not
            while (hi - lo > 1) {
                const int m = lo + (hi - lo) / 2;
                if (cmp(x->at(m)->element, key) == 0)
                    hi = m;
                else
                    lo = m;
            }
            cell = x->at(hi);
            pos = hi;
            return;
        }
    }
}

// Declared ahead because the ordered insertion below uses it before its definition.
int zell_search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell **first_cell, Zel_Ll_Cell **last_cell,
                int *first_pos, int *last_pos, const Zell_Index *x);

// Ordered insertion of element (cell null) or of a caller-held cell.
int zell_ordered_insert(Zel_Ll *l, Zel_Ll_Cmp_Proc cmp, void *element, Zel_Ll_Cell *cell) {
    // In these comparisons a positive cmp(a, b) means that a goes before b, so for ascending
    // numbers cmp(10, 20) is 1. The index is fetched before any link changes, so that it can be
    // patched afterwards instead of rebuilt.
    Zell_Index *x = zell_index(l);
    auto place = [&](int n) {
        Zel_Ll_Cell *c = cell ? cell : zel_ll_cell_new(l, element);
        if (c == nullptr) return;
        const int32_t old = l->count;
        zell_insert_cell(l, c, n);
        // The index follows the new cell (linking marked it stale).
        if (x != nullptr) {
            // Linking set the count to -1, so the old value goes back for insert(). The position
            // is clamped just as zell_insert_cell clamps it, and stamp() then records the new
            // count, head and tail.
            x->count = old;
            x->insert(n < 0 ? 0 : (n > old ? old : n), c);
            x->stamp(l);
        }
    };
    if (l->count == 0) {
        place(0);
        return 0;
    }
    const int a = cmp(element, l->head->element);
    if (a > 0) {
        place(0);
        return 0;
    }
    if (a == 0) {
        // The new element equals the head, so it goes behind the whole run of equals: adding 10 to
        // 10, 10, 20 places it at position 2. The scan looks for the first cell that it must
        // precede.
        int i = 1;
        for (Zel_Ll_Cell *c = l->head->next; c != nullptr; c = c->next, ++i) {
            if (i > kRunWalk && x != nullptr) {
                // The first later cell that new goes before, by bisection.
                int lo = i - 1, hi = l->count;
                while (hi - lo > 1) {
                    const int m = lo + (hi - lo) / 2;
                    if (cmp(element, x->at(m)->element) > 0)
                        hi = m;
                    else
                        lo = m;
                }
                if (hi == l->count) break;
                c = x->at(hi);
                i = hi;
            }
            if (cmp(element, c->element) > 0) {
                l->current = c;
                l->current_pos = i;
                place(i);
                return i;
            }
        }
        place(l->count);
        return l->count - 1;
    }
    // A tail equal to the element also leads here, which keeps equal elements in order of
    // insertion. Past this point the element belongs strictly between head and tail.
    if (cmp(l->tail->element, element) >= 0) {
        place(l->count);
        return l->count - 1;
    }
    Zel_Ll_Cell *first = nullptr, *last = nullptr;
    int fp = 0, lp = 0;
    const int found = zell_search(l, cmp, element, &first, &last, &fp, &lp, x);
    // Without a match, last is the cell that the new one goes before; with a match it is the last
    // equal cell, and the loop steps past it. In 10, 20, 20, 30 both 20 and 25 end at position 3.
    // Leaving the cursor at the insertion point keeps the walk in zell_link_at to one step.
    l->current = last;
    l->current_pos = lp;
    if (found == 1) {
        while (l->current != nullptr && cmp(l->current->element, element) == 0) Zel_Ll_Forward(l);
    }
    const int at = l->current_pos;
    place(at);
    return at;
}

}  // namespace

// The list's flags choose the pool, with short-term tested first. The cell comes back unlinked, or
// null when the allocation fails, which callers must test before linking.
Zel_Ll_Cell *zel_ll_cell_new(Zel_Ll *list, void *element) {
    zel_mem_ensure();
    Zel_Poolmem_Desc *type = (list->flags & ZELD_LL_SHORT_TERM)  ? ZelI_Obtype_Short_Term_Ll_Cell
                             : (list->flags & ZELD_LL_LONG_TERM) ? ZelI_Obtype_Long_Term_Ll_Cell
                                                                 : ZelI_Obtype_Ll_Cell;
    auto *c = static_cast<Zel_Ll_Cell *>(Zel_Alloc_Object(type));
    if (c == nullptr) return nullptr;
    c->next = c->prev = nullptr;
    c->element = element;
    return c;
}

// Changes links and count but not the cursor, and does not free the cell. A caller must move the
// cursor if it stood on this cell or after it.
void zel_ll_extract_cell(Zel_Ll *list, Zel_Ll_Cell *cell) {
    zell_changed(list);
    if (cell->prev)
        cell->prev->next = cell->next;
    else
        list->head = cell->next;
    if (cell->next)
        cell->next->prev = cell->prev;
    else
        list->tail = cell->prev;
    list->count -= 1;
}

// Unlike zell_changed, this does not look at the list's count, so it also works after the count
// has been altered.
void zel_ll_index_drop(const Zel_Ll *list) {
    if (zell_index_live.load(std::memory_order_relaxed) == 0) return;
    zel::LockGuard g(zell_index_mutex);
    auto it = zell_indexes->find(list);
    if (it != zell_indexes->end()) it->second->count = -1;
}

void Zel_Ll_Cells_Delete(Zel_Ll_Cell *first) {
    while (first != nullptr) {
        // The link is read before the cell goes back to the pool. Elements are not touched.
        Zel_Ll_Cell *next = first->next;
        zell_free_cell(first);
        first = next;
    }
}

void Zel_Ll_Cell_Insert(Zel_Ll *list, Zel_Ll_Cell *cell, int n) { zell_insert_cell(list, cell, n); }

/* ---- Lifecycle ---------------------------------------------------------- */

void Zel_Ll_Init(Zel_Ll *list) { memset(list, 0, sizeof *list); }

void Zel_Ll_Short_Term_Init(Zel_Ll *list) {
    memset(list, 0, sizeof *list);
    list->flags = ZELD_LL_SHORT_TERM;
}

namespace {
// type is a reference to the descriptor variable, so its value is read after zel_mem_ensure has
// run. Passed by value, it would be read before that call.
Zel_Ll *zell_create(Zel_Poolmem_Desc *const &type, uint32_t flags) {
    zel_mem_ensure();
    auto *l = static_cast<Zel_Ll *>(Zel_Alloc_Object(type));
    if (l == nullptr) return nullptr;
    Zel_Ll_Init(l);
    l->flags = flags;
    return l;
}
}  // namespace

Zel_Ll *Zel_Ll_Create(void) { return zell_create(ZelI_Obtype_Ll_Desc, 0); }
Zel_Ll *Zel_Ll_Short_Term_Create(void) { return zell_create(ZelI_Obtype_Short_Term_Ll_Desc, ZELD_LL_SHORT_TERM); }
Zel_Ll *Zel_Ll_Long_Term_Create(void) { return zell_create(ZelI_Obtype_Long_Term_Ll_Desc, ZELD_LL_LONG_TERM); }

// The header itself goes back to the pool, so the list must come from one of the create functions.
// With free_elements set, each element is freed through Zel_Unimem_Free and must have been
// allocated to suit it.
void Zel_Ll_Destroy(Zel_Ll *list, int free_elements) {
    if (list == nullptr) return;
    zell_forget(list);
    Zel_Ll_Cell *c = list->head;
    while (c != nullptr) {
        Zel_Ll_Cell *next = c->next;
        if (free_elements) Zel_Unimem_Free(c->element);
        zell_free_cell(c);
        c = next;
    }
    Zel_Poolmem_Dealloc(list);
}

void Zel_Ll_Dealloc_Proc(Zel_Ll *list, Zel_Ll_Dispose_Proc dispose) {
    if (list == nullptr) return;
    while (list->count > 0) {
        Zel_Ll_Cell *c = list->head;
        zel_ll_extract_cell(list, c);
        void *e = c->element;
        // Unlinked first: dispose never sees a list holding its element.
        if (dispose) dispose(e);
        zell_free_cell(c);
    }
    // Resetting the header also clears the flags, so a short-term list has to be marked again if
    // it is to go on using that pool.
    Zel_Ll_Init(list);
}

void Zel_Ll_Dealloc(Zel_Ll *list) { Zel_Ll_Dealloc_Proc(list, zell_unimem_dispose); }

void Zel_Ll_Dealloc_Cells(Zel_Ll *list) {
    // Deleting at the head repeatedly frees the cells and leaves the elements to the caller.
    // Positioning each time means that the cursor's state on entry does not matter.
    while (list->count != 0) {
        Zel_Ll_Position_Head(list);
        Zel_Ll_Delete_Current(list);
    }
    Zel_Ll_Init(list);
}

/* ---- Cursor and inspection -------------------------------------------- */

void *Zel_Ll_Position_Head(Zel_Ll *list) {
    list->current = list->head;
    list->current_pos = 0;
    return list->head ? list->head->element : nullptr;
}

void *Zel_Ll_Position_Tail(Zel_Ll *list) {
    // On an empty list this leaves a null cursor at position -1, whereas Zel_Ll_Position_Head
    // leaves it at 0.
    list->current = list->tail;
    list->current_pos = list->count - 1;
    return list->tail ? list->tail->element : nullptr;
}

void *Zel_Ll_Forward(Zel_Ll *list) {
    // Stepping forward from the tail leaves current null and current_pos equal to count, the
    // past-the-tail state. A further call returns null and moves nothing.
    if (list->current_pos >= list->count) return nullptr;
    if (list->current_pos < 0) {
        const int n = list->current_pos + 1;
        Zel_Ll_Position_Head(list);
        return Zel_Ll_Position_N(list, n);
    }
    if (list->count == 0 || list->current == nullptr) return nullptr;
    list->current = list->current->next;
    list->current_pos += 1;
    return list->current ? list->current->element : nullptr;
}

void *Zel_Ll_Backward(Zel_Ll *list) {
    if (list->current_pos <= 0) return nullptr;
    // From past the tail, n is count - 1, so the step back lands on the tail again. At position 0
    // the test above returns null and leaves the cursor on the head.
    if (list->current_pos >= list->count) {
        const int n = list->current_pos - 1;
        Zel_Ll_Position_Tail(list);
        return Zel_Ll_Position_N(list, n);
    }
    if (list->count == 0 || list->current == nullptr) return nullptr;
    list->current = list->current->prev;
    list->current_pos -= 1;
    return list->current ? list->current->element : nullptr;
}

void *Zel_Ll_Position_N(Zel_Ll *list, int n) {
    // An impossible position returns null and leaves the cursor where it was.
    if (list->count == 0 || n < 0 || n >= list->count) return nullptr;
    // A null cursor, as after running past the tail, has no links to follow, so the walk starts
    // again from the head. The steps below rely on current_pos being the true position of current.
    if (list->current == nullptr) Zel_Ll_Position_Head(list);
    const int pos = list->current_pos;
    if (n == list->count - 1) {
        Zel_Ll_Position_Tail(list);
    } else if (n == 0) {
        Zel_Ll_Position_Head(list);
    } else if (n == pos) {
    } else if (n == pos + 1) {
        list->current = list->current->next;
        list->current_pos = n;
    } else if (n == pos - 1) {
        list->current = list->current->prev;
        list->current_pos = n;
    } else if (n < pos) {
        // The nearer start is used. With the cursor at 60, position 20 is 20 steps from the head
        // but 40 from the cursor, while position 40 is reached from the cursor in 20.
        if (pos - n > n) {
            Zel_Ll_Cell *c = list->head;
            for (int i = 0; i < n; ++i) c = c->next;
            list->current = c;
        } else {
            Zel_Ll_Cell *c = list->current;
            for (int i = pos; i > n; --i) c = c->prev;
            list->current = c;
        }
        list->current_pos = n;
    } else {
        // The same choice towards the tail: in a list of 100 with the cursor at 60, position 90
        // takes 9 steps from the tail instead of 30.
        if (n - pos > list->count - 1 - n) {
            Zel_Ll_Cell *c = list->tail;
            for (int i = list->count - 1; i > n; --i) c = c->prev;
            list->current = c;
        } else {
            Zel_Ll_Cell *c = list->current;
            for (int i = pos; i < n; ++i) c = c->next;
            list->current = c;
        }
        list->current_pos = n;
    }
    return list->current->element;
}

int Zel_Ll_Seek_Element(Zel_Ll *list, void *element) {
    if (list->count == 0) return -1;
    int i = 0;
    // Elements are compared by address, not by content, and the first match wins. A miss puts the
    // cursor past the tail, while an empty list returns before the cursor is touched.
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next, ++i) {
        if (c->element == element) {
            list->current = c;
            list->current_pos = i;
            return i;
        }
    }
    list->current = nullptr;
    list->current_pos = list->count;
    return -1;
}

void *Zel_Ll_Current(Zel_Ll *list) {
    return list->count == 0 || list->current == nullptr ? nullptr : list->current->element;
}

void **Zel_Ll_Current_Ptr(Zel_Ll *list) {
    return list->count == 0 || list->current == nullptr ? nullptr : &list->current->element;
}

Zel_Ll_Cell *Zel_Ll_Cell_Current(Zel_Ll *list) { return list->count == 0 ? nullptr : list->current; }
int Zel_Ll_Size(Zel_Ll *list) { return list->count; }
int Zel_Ll_Is_Empty(Zel_Ll *list) { return list->count == 0 ? 1 : 0; }
int Zel_Ll_Current_Pos(Zel_Ll *list) { return list->current_pos; }
// On an empty list with a null cursor both pointers are null, so this and Zel_Ll_At_Tail both
// return 1.
int Zel_Ll_At_Head(Zel_Ll *list) { return list->current == list->head ? 1 : 0; }
int Zel_Ll_At_Tail(Zel_Ll *list) { return list->current == list->tail ? 1 : 0; }
int Zel_Ll_Sorted_Get(Zel_Ll *list) { return (int)(list->flags & ZELD_LL_SORTED); }

void Zel_Ll_Sorted_Set(Zel_Ll *list, int value) {
    // A value other than 1 clears the flag, even if it is non-zero. The ordered operations below
    // do not consult the flag; keeping the order is up to the caller.
    if (value == 1)
        list->flags |= ZELD_LL_SORTED;
    else
        list->flags &= ~ZELD_LL_SORTED;
}

/* ---- Insertion ----------------------------------------------------------- */

Zel_Ll_Cell *Zel_Ll_Append_Tail_Cell(Zel_Ll *list, void *element) {
    Zel_Ll_Cell *c = zel_ll_cell_new(list, element);
    if (c != nullptr) zell_link_tail(list, c);
    return c;
}

void Zel_Ll_Append_Tail(Zel_Ll *list, void *element) { Zel_Ll_Append_Tail_Cell(list, element); }

void Zel_Ll_Append_Head(Zel_Ll *list, void *element) {
    Zel_Ll_Cell *c = zel_ll_cell_new(list, element);
    if (c != nullptr) zell_link_head(list, c);
}

void Zel_Ll_Insert(Zel_Ll *list, void *element, int n) {
    Zel_Ll_Cell *c = zel_ll_cell_new(list, element);
    if (c != nullptr) zell_insert_cell(list, c, n);
}

void Zel_Ll_Assign(Zel_Ll *list, int n, void *element) {
    if (n < 0 || n >= list->count) return;
    Zel_Ll_Position_N(list, n);
    // Replaces the pointer and leaves the old element to its owner. The cells stay in place, so an
    // index of the list remains right.
    list->current->element = element;
}

void Zel_Ll_Assign_Pad(Zel_Ll *list, int n, void *element, void *pad) {
    if (n < 0) return;
    // With 3 cells and n = 5, pad is appended at positions 3, 4 and 5, and the last of these is
    // then replaced by element. The padded cells share one pointer. A failed append ends the loop,
    // which otherwise could not finish.
    while (n >= list->count) {
        if (Zel_Ll_Append_Tail_Cell(list, pad) == nullptr) return;
    }
    Zel_Ll_Assign(list, n, element);
}

/* ---- Caller-held cells ------------------------------------------------- */

void Zel_Ll_Cell_Append_Tail(Zel_Ll *list, Zel_Ll_Cell *cell) { zell_link_tail(list, cell); }
void Zel_Ll_Cell_Append_Head(Zel_Ll *list, Zel_Ll_Cell *cell) { zell_link_head(list, cell); }

void Zel_Ll_Cell_Insert_After(Zel_Ll *list, Zel_Ll_Cell *cell, Zel_Ll_Cell *after) {
    // Both tests must be taken before linking, which changes the tail and the count. After an
    // insertion elsewhere the cursor's position might have shifted, so it is reset to the head.
    const bool after_tail = after == list->tail;
    const bool past_tail = list->current == nullptr && list->current_pos == list->count;
    zell_link_after(list, cell, after);
    if (after_tail) {
        // The cursor keeps its cell; past the tail it stays past the new tail.
        if (past_tail) list->current_pos = list->count;
    } else {
        list->current = list->head;
        list->current_pos = 0;
    }
}

void Zel_Ll_Cell_Excise(Zel_Ll *list, Zel_Ll_Cell *cell) {
    // The cell is unlinked but not freed, and belongs to the caller afterwards. Resetting the
    // cursor keeps it from pointing at a cell that is no longer in the list.
    zel_ll_extract_cell(list, cell);
    list->current = list->head;
    list->current_pos = 0;
}

void Zel_Ll_Cell_Delete(Zel_Ll *list, Zel_Ll_Cell *cell) {
    Zel_Ll_Cell_Excise(list, cell);
    zell_free_cell(cell);
}

/* ---- Deletion and rearrangement --------------------------------------- */

void *Zel_Ll_Delete_Current(Zel_Ll *list) {
    Zel_Ll_Cell *c = list->current;
    if (list->count == 0 || c == nullptr) return nullptr;
    zell_changed(list);
    void *e = c->element;
    // The last cell resets the whole header, flags included. The element is returned, not freed,
    // here and below.
    if (list->count == 1) {
        zell_free_cell(c);
        Zel_Ll_Init(list);
        return e;
    }
    // The case is chosen by current_pos, so it must agree with current. The cursor moves to the
    // following cell while the number stays: after deleting position 2 of five, it stands on the
    // former cell 3, now at 2.
    if (list->current_pos == 0) {
        list->head = c->next;
        list->head->prev = nullptr;
        list->current = list->head;
    } else if (list->current_pos == list->count - 1) {
        list->tail = c->prev;
        list->tail->next = nullptr;
        list->current = nullptr;  // past the tail: current_pos equals the new count
    } else {
        c->prev->next = c->next;
        c->next->prev = c->prev;
        list->current = c->next;
    }
    list->count -= 1;
    zell_free_cell(c);
    return e;
}

void *Zel_Ll_Delete_Position(Zel_Ll *list, int n) {
    if (n < 0 || n > list->count - 1) return nullptr;
    Zel_Ll_Position_N(list, n);
    return Zel_Ll_Delete_Current(list);
}

int Zel_Ll_Delete_Element(Zel_Ll *list, void *element) {
    if (Zel_Ll_Seek_Element(list, element) < 0) return -1;
    Zel_Ll_Delete_Current(list);
    return 1;
}

int Zel_Ll_Swap(Zel_Ll *list, int a, int b) {
    if (a < 0 || b < 0 || a >= list->count || b >= list->count) return -1;
    Zel_Ll_Position_N(list, a);
    Zel_Ll_Cell *ca = list->current;
    Zel_Ll_Position_N(list, b);
    // The elements change places, not the cells, so the links and any index remain right. The
    // cursor ends at position b.
    void *t = ca->element;
    ca->element = list->current->element;
    list->current->element = t;
    return 1;
}

int Zel_Ll_Current_To_Head(Zel_Ll *list) {
    Zel_Ll_Cell *c = list->current;
    if (list->count == 0 || c == nullptr) return -1;
    if (c != list->head) {
        // The count stays the same, but the order changes, so the index has to be marked stale. c
        // is not the head here, so c->prev can be followed.
        zell_changed(list);
        c->prev->next = c->next;
        if (c->next)
            c->next->prev = c->prev;
        else
            list->tail = c->prev;
        c->prev = nullptr;
        c->next = list->head;
        list->head->prev = c;
        list->head = c;
    }
    list->current_pos = 0;
    return 1;
}

int Zel_Ll_Sever(Zel_Ll *list, int n) {
    // The list keeps its first n cells, at least one, and n equal to count cuts nothing. The
    // removed cells are freed without their elements, and the cursor is left on the new tail.
    if (n < 1 || n > list->count) return -1;
    Zel_Ll_Position_N(list, n - 1);
    zell_changed(list);
    Zel_Ll_Cell *cut = list->current->next;
    list->current->next = nullptr;
    list->tail = list->current;
    list->count = n;
    Zel_Ll_Cells_Delete(cut);
    return 1;
}

// Copies the header alone, so both lists then point at the same cells. Just one of them may go on
// to change or free those cells, and cells that the destination held before are not freed.
void Zel_Ll_Transfer(Zel_Ll *source, Zel_Ll *destination) { *destination = *source; }

/* ---- Ordered operations ------------------------------------------------ */

namespace {

// Returns 1 with the first and last cell of the equal run, or -1. On a miss, both cells are the
// end cell if key lies outside the list, or the two neighbours between which key belongs. The four
// output pointers may be null.
int zell_search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell **first_cell, Zel_Ll_Cell **last_cell,
                int *first_pos, int *last_pos, const Zell_Index *x) {
    Zel_Ll_Cell *fc = nullptr, *lc = nullptr;
    int fp = 0, lp = 0, result = -1;
    if (list->count == 0) {
        // nothing: both cells null at position 0
    } else if (list->count == 1) {
        Zel_Ll_Position_Head(list);
        fc = lc = list->head;
        result = cmp(list->head->element, key) == 0 ? 1 : -1;
    } else {
        int c = cmp(list->head->element, key);
        // The head does not go before key, so key either equals it or belongs in front of the
        // list. In the second case both results stay at the head with -1.
        if (c <= 0) {
            Zel_Ll_Position_Head(list);
            fc = lc = list->head;
            if (c == 0) {
                zel_ll_ord_find_last(cmp, key, lc, lp, x, list->count);
                result = 1;
            }
        } else if ((c = cmp(list->tail->element, key)) >= 0) {
            Zel_Ll_Position_Tail(list);
            fc = lc = list->tail;
            fp = lp = list->count - 1;
            if (c == 0) {
                zel_ll_ord_find_first(cmp, key, fc, fp, x);
                list->current = fc;
                list->current_pos = fp;
                result = 1;
            }
        } else {
            int lo = 0, hi = list->count - 1;
            Zel_Ll_Cell *loc = list->head, *hic = list->tail;
            for (;;) {
                const int mid = (lo + hi) / 2;
                // mid falls on lo once the two bounds are adjacent. For 35 in 10, 20, 30, 40, 50,
                // mid is 2, which raises lo to 2, then 3, which lowers hi to 3, and the result is
                // cells 2 and 3 with -1.
                if (mid == lo || lo == hi) {
                    fc = loc;
                    lc = hic;
                    fp = lo;
                    lp = hi;
                    break;
                }
                c = cmp(zell_probe(list, x, mid)->element, key);
                if (c == 0) {
                    lc = fc = list->current;
                    lp = fp = mid;
                    zel_ll_ord_find_last(cmp, key, lc, lp, x, list->count);
                    zel_ll_ord_find_first(cmp, key, fc, fp, x);
                    list->current = fc;
                    list->current_pos = fp;
                    result = 1;
                    break;
                }
                // Tests for exactly 1, so cmp must return 1, not just a positive number, when its
                // first argument goes before the second. The probe left the cursor on the cell at
                // mid, which is why current is taken as the new bound.
                if (c == 1) {
                    lo = mid;
                    loc = list->current;
                } else {
                    hi = mid;
                    hic = list->current;
                }
            }
        }
    }
    if (first_cell) *first_cell = fc;
    if (last_cell) *last_cell = lc;
    if (first_pos) *first_pos = fp;
    if (last_pos) *last_pos = lp;
    return result;
}

}  // namespace

int Zel_Ll_Ordered_Search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key, Zel_Ll_Cell **first_cell,
                          Zel_Ll_Cell **last_cell, int *first_pos, int *last_pos) {
    return zell_search(list, cmp, key, first_cell, last_cell, first_pos, last_pos, zell_index(list));
}

void *Zel_Ll_Element_Search(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *key) {
    Zel_Ll_Cell *fc = nullptr, *lc = nullptr;
    int fp = 0, lp = 0;
    const int found = Zel_Ll_Ordered_Search(list, cmp, key, &fc, &lc, &fp, &lp);
    // The cursor ends on the first match, or on a miss at the end cell or the lower neighbour. An
    // empty list gives a null cursor at position 0.
    list->current = fc;
    list->current_pos = fp;
    return found == 1 ? fc->element : nullptr;
}

int Zel_Ll_Ordered_Insert(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *element) {
    return zell_ordered_insert(list, cmp, element, nullptr);
}

int Zel_Ll_Cell_Ordered_Insert(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *cell) {
    // The cell's own element is what gets compared, so it must be set before the call. No memory
    // is needed for the cell.
    return zell_ordered_insert(list, cmp, cell->element, cell);
}

int Zel_Ll_Ord_Overlay(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, void *element, Zel_Ll_Dispose_Proc dispose) {
    // The new element is already in the cell when dispose receives the old one, so the list does
    // not hold what is being disposed of.
    auto replace = [&](Zel_Ll_Cell *c, int pos) {
        void *old = c->element;
        c->element = element;
        if (dispose) dispose(old);
        list->current = c;
        list->current_pos = pos;
        return pos;
    };
    if (list->count == 0) {
        Zel_Ll_Append_Head(list, element);
        return 0;
    }
    const int a = cmp(element, list->head->element);
    if (a > 0) {
        Zel_Ll_Append_Head(list, element);
        return 0;
    }
    if (a == 0) return replace(list->head, 0);
    // The arguments are the other way round from the head test: a positive result means that the
    // tail goes before the element, which is then appended.
    const int b = cmp(list->tail->element, element);
    if (b > 0) {
        Zel_Ll_Append_Tail(list, element);
        return list->count - 1;
    }
    if (b == 0) return replace(list->tail, list->count - 1);
    Zel_Ll_Cell *fc = nullptr, *lc = nullptr;
    int fp = 0, lp = 0;
    Zell_Index *x = zell_index(list);
    // Of several equal elements the last one is replaced. On a miss, lc is the cell that the new
    // one must precede, and lc->prev exists because the element lies strictly inside the list.
    if (zell_search(list, cmp, element, &fc, &lc, &fp, &lp, x) == 1) return replace(lc, lp);
    list->current = lc->prev;
    list->current_pos = lp - 1;
    const int32_t before = list->count;
    Zel_Ll_Insert(list, element, lp);
    // The insertion returns nothing, so the grown count shows that a cell was really added. If the
    // allocation failed, the links did not change and the index is still valid. On success the
    // cursor stands on the new cell.
    if (x != nullptr && list->count == before + 1) {
        x->count = before;
        x->insert(lp, list->current);
        x->stamp(list);
    }
    return lp;
}

int Zel_Ll_Element_Unique(Zel_Ll *list, Zel_Ll_Eq_Proc eq, void *element) {
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next)
        if (eq(c->element, element)) return 0;
    return 1;
}

int Zel_Ll_Append_Tail_Unique(Zel_Ll *list, void *element, Zel_Ll_Eq_Proc eq) {
    for (int i = 0; i < list->count; ++i) {
        // Each position is one step from the previous one, so the check is a single walk through
        // the list. On a duplicate the cursor stays at the match; after an append it is on the new
        // tail.
        if (eq(element, Zel_Ll_Position_N(list, i))) return -1;
    }
    Zel_Ll_Append_Tail(list, element);
    return 1;
}

void Zel_Ll_Strip_Dupes(Zel_Ll *list, Zel_Ll_Eq_Proc eq, Zel_Ll_Dispose_Proc dispose) {
    if (list->count < 2) return;
    // Each kept element k is compared with everything behind it, so the first of a set of equals
    // survives: A, B, A, C, B becomes A, B, C. The work grows with the square of the length.
    Zel_Ll_Cell *k = list->head;
    int kpos = 0;
    while (k != nullptr && k != list->tail) {
        list->current = k->next;
        list->current_pos = kpos + 1;
        while (list->current != nullptr) {
            if (eq(list->current->element, k->element)) {
                void *e = list->current->element;
                // dispose runs while the cell is still linked, so it must not use the list. The
                // deletion afterwards handles the pointer without reading the element, and moves
                // the cursor to the next cell, or to null at the tail.
                if (dispose) dispose(e);
                Zel_Ll_Delete_Current(list);
            } else {
                Zel_Ll_Forward(list);
            }
        }
        // The next cell is read after the inner loop, because the former neighbour of k may have
        // been a duplicate and been freed.
        k = k->next;
        ++kpos;
    }
    list->current = nullptr;
    list->current_pos = list->count;
}

void Zel_Ll_Ord_Strip_Dupes(Zel_Ll *list, Zel_Ll_Eq_Proc eq, Zel_Ll *dupes) {
    if (list->count < 2) return;
    Zel_Ll_Position_Head(list);
    Zel_Ll_Forward(list);
    while (list->current != nullptr) {
        // Compares neighbours, so equal elements must already stand together. The cursor starts at
        // the second cell and a deletion leaves the kept cell in front of it, so prev is not null
        // and a long run shrinks to its first element.
        if (eq(list->current->prev->element, list->current->element)) {
            void *e = Zel_Ll_Delete_Current(list);
            // With dupes, the removed elements are collected there in list order; without it,
            // their cells are freed and the elements remain the caller's concern.
            if (dupes) Zel_Ll_Append_Tail(dupes, e);
        } else {
            Zel_Ll_Forward(list);
        }
    }
}
