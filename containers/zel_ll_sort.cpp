// Linked lists: block-moving merge sort, the block primitives it uses,
// merging, concatenation, cloning, binary write and read, the backtracking
// list builder and diagnostic printing.

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "containers/zel_ll_int.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe_std.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_unimem.h"

namespace {

inline bool le(Zel_Ll_Cmp_Proc cmp, void *x, void *y) { return cmp(x, y) != -1; }

// Unlinks the run first..last from the list without changing the count.
// Every relinking here goes through this function or link_run_after, so
// both drop the list's position index: a relink that keeps the count, head
// and tail would otherwise leave the index pointing at the old order.
void unlink_run(Zel_Ll *l, Zel_Ll_Cell *first, Zel_Ll_Cell *last) {
    zel_ll_index_drop(l);
    if (first->prev != nullptr)
        first->prev->next = last->next;
    else
        l->head = last->next;
    if (last->next != nullptr)
        last->next->prev = first->prev;
    else
        l->tail = first->prev;
    first->prev = nullptr;
    last->next = nullptr;
}

// Links the detached run first..last after `after` (null: at the head).
void link_run_after(Zel_Ll *l, Zel_Ll_Cell *first, Zel_Ll_Cell *last, Zel_Ll_Cell *after) {
    zel_ll_index_drop(l);
    Zel_Ll_Cell *next = after != nullptr ? after->next : l->head;
    first->prev = after;
    last->next = next;
    if (after != nullptr)
        after->next = first;
    else
        l->head = first;
    if (next != nullptr)
        next->prev = last;
    else
        l->tail = last;
}

// Exchanges the places of the disjoint runs a1..a2 and b1..b2.
void swap_runs(Zel_Ll *l, Zel_Ll_Cell *a1, Zel_Ll_Cell *a2, Zel_Ll_Cell *b1, Zel_Ll_Cell *b2) {
    if (a2->next == b1) {  // A directly before B: move B in front of A
        Zel_Ll_Cell *before = a1->prev;
        unlink_run(l, b1, b2);
        link_run_after(l, b1, b2, before);
        return;
    }
    if (b2->next == a1) {  // B directly before A
        Zel_Ll_Cell *before = b1->prev;
        unlink_run(l, a1, a2);
        link_run_after(l, a1, a2, before);
        return;
    }
    // Apart: remember the cells before each run, which are in neither run.
    Zel_Ll_Cell *pa = a1->prev, *pb = b1->prev;
    unlink_run(l, a1, a2);
    unlink_run(l, b1, b2);
    link_run_after(l, b1, b2, pa);
    link_run_after(l, a1, a2, pb);
}

int run_length(Zel_Ll_Cell *first, Zel_Ll_Cell *last) {
    int n = 1;
    for (Zel_Ll_Cell *c = first; c != nullptr && c != last; c = c->next) ++n;
    return n;
}

// Merges the sorted block bfirst..blast into the sorted run tfirst..tlast;
// an element equal to a run element goes before it.  *moved (when given)
// becomes true once a cell is moved.
void insert_ordered(Zel_Ll *l, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *tfirst, Zel_Ll_Cell *tlast, Zel_Ll_Cell *bfirst,
                    Zel_Ll_Cell *blast, bool *moved = nullptr) {
    Zel_Ll_Cell *t = tfirst, *s = bfirst;
    Zel_Ll_Cell *const end = blast->next;
    while (s != end) {
        Zel_Ll_Cell *succ = s->next;
        bool ended = false;
        while (cmp(t->element, s->element) == 1) {
            t = t->next;
            if (t == tlast->next) {
                ended = true;
                break;
            }
        }
        if (ended) {
            // Everything left in the block belongs after the run; when the
            // block follows the run directly it is already there.
            if (t != s) {
                unlink_run(l, s, blast);
                link_run_after(l, s, blast, tlast);
                if (moved != nullptr) *moved = true;
            }
            return;
        }
        if (s != t) {
            unlink_run(l, s, s);
            link_run_after(l, s, s, t->prev);
            if (moved != nullptr) *moved = true;
        }
        s = succ;
    }
}

// Sorts the run of n cells first..last in place; moved becomes true once a
// cell is moved (exchanging the two elements of a two-cell run moves none).
void sort_segment(Zel_Ll *l, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *first, Zel_Ll_Cell *last, int n, bool &moved) {
    if (n <= 1) return;
    if (n == 2) {
        if (cmp(first->element, last->element) == -1) {
            void *e = first->element;
            first->element = last->element;
            last->element = e;
        }
        return;
    }
    int na = n / 2, nb = n - na;
    Zel_Ll_Cell *a2 = first;
    for (int i = 1; i < na; ++i) a2 = a2->next;
    Zel_Ll_Cell *b1 = a2->next;
    // The neighbours of each half never move, so its new ends are found
    // from them after it is sorted.
    Zel_Ll_Cell *before = first->prev, *mid_after = b1, *after = last->next;
    sort_segment(l, cmp, first, a2, na, moved);
    Zel_Ll_Cell *A1 = before != nullptr ? before->next : l->head;
    Zel_Ll_Cell *A2 = mid_after->prev;
    sort_segment(l, cmp, b1, last, nb, moved);
    Zel_Ll_Cell *B1 = A2->next;
    Zel_Ll_Cell *B2 = after != nullptr ? after->prev : l->tail;

    for (int round = 0;; ++round) {
        void *ea1 = A1->element, *ea2 = A2->element, *eb1 = B1->element, *eb2 = B2->element;
        if (le(cmp, ea2, eb1)) return;  // in order
        if (le(cmp, eb2, ea1)) {        // all of B belongs in front
            swap_runs(l, A1, A2, B1, B2);
            moved = true;
            return;
        }
        const bool a1b1 = le(cmp, ea1, eb1), b1a1 = le(cmp, eb1, ea1);
        bool exchange = false;
        if (a1b1 && le(cmp, eb1, ea2) && le(cmp, ea2, eb2)) {
            // Overlap with A first: merge A's part above b1 with B's part below a2.
            Zel_Ll_Cell *P = A1;
            while (P != A2 && le(cmp, P->next->element, eb1)) P = P->next;
            Zel_Ll_Cell *Q = B2;
            while (Q != B1 && le(cmp, ea2, Q->prev->element)) Q = Q->prev;
            if (P != A2 && Q != B1) {
                insert_ordered(l, cmp, P->next, A2, B1, Q->prev, &moved);
                return;
            }
        } else if (b1a1 && le(cmp, ea1, eb2) && le(cmp, eb2, ea2)) {
            exchange = true;  // overlap with B first
        } else if (a1b1 && le(cmp, eb2, ea2)) {
            // B lies within A's range.
            Zel_Ll_Cell *P = A1;
            while (P != A2 && le(cmp, P->next->element, eb1)) P = P->next;
            Zel_Ll_Cell *Q = A2;
            while (Q != A1 && le(cmp, eb2, Q->prev->element)) Q = Q->prev;
            insert_ordered(l, cmp, P, Q, B1, B2, &moved);
            return;
        } else if (b1a1 && le(cmp, ea2, eb2)) {
            exchange = true;  // A lies within B's range
        }
        if (exchange && round == 0) {
            // Exchange the blocks and the names, then test again.
            swap_runs(l, A1, A2, B1, B2);
            moved = true;
            Zel_Ll_Cell *t1 = A1, *t2 = A2;
            A1 = B1;
            A2 = B2;
            B1 = t1;
            B2 = t2;
            continue;
        }
        // No case applies (the comparator is not a consistent order, as with
        // NaN doubles): a plain merge always ends and keeps every cell.
        insert_ordered(l, cmp, A1, A2, B1, B2, &moved);
        return;
    }
}

void noop_dispose(void *) {}

}  // namespace

// ---- sorting and blocks --------------------------------------------------------

void Zel_Ll_Sort(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp) {
    if (list == nullptr || cmp == nullptr || list->count < 2) return;
    Zel_Ll_Cell *f, *t;
    Zel_Ll_Sort_Segment(list, cmp, list->head, list->tail, list->count, &f, &t);
}

void Zel_Ll_Sort_Segment(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *first, Zel_Ll_Cell *last, int n,
                         Zel_Ll_Cell **out_first, Zel_Ll_Cell **out_last) {
    if (list == nullptr || cmp == nullptr || first == nullptr || last == nullptr || n <= 1) {
        if (out_first != nullptr) *out_first = first;
        if (out_last != nullptr) *out_last = first;
        return;
    }
    Zel_Ll_Cell *before = first->prev, *after = last->next;
    bool moved = false;
    sort_segment(list, cmp, first, last, n, moved);
    if (out_first != nullptr) *out_first = before != nullptr ? before->next : list->head;
    if (out_last != nullptr) *out_last = after != nullptr ? after->prev : list->tail;
    // A sort that moved no cell leaves the cursor where it was.
    if (moved) {
        list->current = list->head;
        list->current_pos = 0;
    }
}

int Zel_Ll_Extract_Block(Zel_Ll *list, Zel_Ll_Cell *first, Zel_Ll_Cell *last) {
    if (list == nullptr || first == nullptr || last == nullptr) return 0;
    const int n = run_length(first, last);
    if (first == list->head && last == list->tail) {
        first->prev = nullptr;
        last->next = nullptr;
        Zel_Ll_Init(list);
        return n;
    }
    unlink_run(list, first, last);
    list->count -= n;
    list->current = list->head;
    list->current_pos = 0;
    return n;
}

void Zel_Ll_Insert_Block(Zel_Ll *list, Zel_Ll_Cell *first, Zel_Ll_Cell *last, Zel_Ll_Cell *after, int n) {
    if (list == nullptr || first == nullptr || last == nullptr) return;
    link_run_after(list, first, last, after);
    list->count += n;
    list->current = list->head;
    list->current_pos = 0;
}

void Zel_Ll_Insert_Ordered_Block(Zel_Ll *list, Zel_Ll_Cmp_Proc cmp, Zel_Ll_Cell *target_first, Zel_Ll_Cell *target_last,
                                 Zel_Ll_Cell *block_first, Zel_Ll_Cell *block_last) {
    if (list == nullptr || cmp == nullptr || target_first == nullptr || target_last == nullptr ||
        block_first == nullptr || block_last == nullptr)
        return;
    insert_ordered(list, cmp, target_first, target_last, block_first, block_last);
    list->current = list->head;
    list->current_pos = 0;
}

void Zel_Ll_Swap_Blocks(Zel_Ll *list, Zel_Ll_Cell *a_first, Zel_Ll_Cell *a_last, Zel_Ll_Cell *b_first,
                        Zel_Ll_Cell *b_last) {
    if (list == nullptr || a_first == nullptr || a_last == nullptr || b_first == nullptr || b_last == nullptr) return;
    swap_runs(list, a_first, a_last, b_first, b_last);
    list->current = list->head;
    list->current_pos = 0;
}

// ---- merging, concatenating, cloning ----------------------------------------------

void Zel_Ll_Concat_Lists(Zel_Ll *destination, Zel_Ll *source) {
    if (destination == nullptr || source == nullptr) return;
    const int n = source->count;
    Zel_Ll_Cell *c = source->head;
    // A cell that cannot be had ends the copy: a prefix, never a hole.
    for (int i = 0; i < n && c != nullptr; ++i, c = c->next)
        if (Zel_Ll_Append_Tail_Cell(destination, c->element) == nullptr) return;
}

void Zel_Ll_Sub_Lists_Concat(Zel_Ll *destination, Zel_Ll *source, int n) {
    if (destination == nullptr) return;
    Zel_Ll_Cell *c = source != nullptr && source->count > 0 ? source->head : nullptr;
    for (int i = 0; i < n; ++i) {
        if (Zel_Ll_Append_Tail_Cell(destination, c != nullptr ? c->element : nullptr) == nullptr) return;
        if (c != nullptr) c = c->next;
    }
}

void Zel_Ll_Merge_Lists(Zel_Ll *destination, Zel_Ll *source, Zel_Ll_Eq_Proc eq, Zel_Ll_Dispose_Proc dispose) {
    if (destination == nullptr || source == nullptr || eq == nullptr) return;
    const int n = source->count;
    Zel_Ll_Cell *c = source->head;
    for (int i = 0; i < n && c != nullptr; ++i, c = c->next) {
        if (Zel_Ll_Element_Unique(destination, eq, c->element) == 1) {
            if (Zel_Ll_Append_Tail_Cell(destination, c->element) != nullptr) continue;
            // No cell for an element to keep: it is not disposed of.  The
            // elements not yet moved stay in the source (the pooled
            // allocator has reported the failure).
            for (int k = 0; k < i; ++k) Zel_Ll_Delete_Position(source, 0);
            return;
        }
        if (dispose != nullptr) dispose(c->element);
    }
    Zel_Ll_Dealloc_Proc(source, noop_dispose);
}

namespace {

// A new tail cell of list holding copy(element), or null with the list as it
// was: no cell could be had, or the copy failed (a null copy of an element).
// The cell is taken first, so that a copy is never made that nothing holds.
Zel_Ll_Cell *zell_copy_append(Zel_Ll *list, void *(*copy)(void *), void *element) {
    Zel_Ll_Cell *cell = Zel_Ll_Append_Tail_Cell(list, nullptr);
    if (cell == nullptr) return nullptr;
    cell->element = copy(element);
    if (cell->element != nullptr || element == nullptr) return cell;
    Zel_Ll_Cell_Delete(list, cell);
    return nullptr;
}

}  // namespace

void Zel_Ll_Merge_Sorted_Lists(Zel_Ll *destination, Zel_Ll *source, Zel_Ll_Cmp_Proc cmp, void *(*copy)(void *),
                               void (*progress)(void *), void *user_data) {
    if (destination == nullptr || source == nullptr || cmp == nullptr || copy == nullptr) return;
    Zel_Ll_Cell *d = destination->count > 0 ? destination->head : nullptr;
    Zel_Ll_Cell *s = source->count > 0 ? source->head : nullptr;
    while (s != nullptr) {
        if (d == nullptr) {
            for (; s != nullptr; s = s->next) {
                if (zell_copy_append(destination, copy, s->element) == nullptr) return;
                if (progress != nullptr) progress(user_data);
            }
            return;
        }
        const int c = cmp(d->element, s->element);
        if (c == 0) {
            if (progress != nullptr) progress(user_data);
            s = s->next;
        } else if (c == 1) {
            d = d->next;
        } else {
            Zel_Ll_Cell *cell = zell_copy_append(destination, copy, s->element);
            if (cell == nullptr) return;
            Zel_Ll_Cell *before = d->prev;
            Zel_Ll_Cell_Excise(destination, cell);
            if (before == nullptr)
                Zel_Ll_Cell_Append_Head(destination, cell);
            else
                Zel_Ll_Cell_Insert_After(destination, cell, before);
            if (progress != nullptr) progress(user_data);
            s = s->next;
        }
    }
}

void Zel_Ll_Clone_Addresses(Zel_Ll *source, Zel_Ll *destination) {
    if (destination == nullptr) return;
    Zel_Ll_Init(destination);
    Zel_Ll_Concat_Lists(destination, source);
}

void Zel_Ll_Partial_Addresses_Clone(Zel_Ll *source, Zel_Ll *destination, int start) {
    if (destination == nullptr) return;
    Zel_Ll_Init(destination);
    if (source == nullptr) return;
    int i = 0;
    for (Zel_Ll_Cell *c = source->count > 0 ? source->head : nullptr; c != nullptr; c = c->next, ++i)
        if (i >= start && Zel_Ll_Append_Tail_Cell(destination, c->element) == nullptr) return;
}

int Zel_Ll_Partial_List_Clone(Zel_Ll *source, Zel_Ll *destination, int start) {
    if (source == nullptr || destination == nullptr) return -1;
    Zel_Ll_Init(destination);
    destination->flags = source->flags;
    int i = 0;
    for (Zel_Ll_Cell *c = source->count > 0 ? source->head : nullptr; c != nullptr; c = c->next, ++i) {
        if (i < start) continue;
        void *dup = nullptr;
        if (c->element != nullptr && Zel_Unimem_Copy_Create(c->element, &dup) != 1) return -1;
        if (Zel_Ll_Append_Tail_Cell(destination, dup) == nullptr) {
            if (dup != nullptr) Zel_Unimem_Free(dup);
            return -1;
        }
    }
    return 1;
}

int Zel_Ll_Clone_List(Zel_Ll *source, Zel_Ll *destination) { return Zel_Ll_Partial_List_Clone(source, destination, 0); }

// ---- files ----------------------------------------------------------------------

namespace {

// Reads count and size and checks that count records of size bytes remain.
int read_header(int fd, int32_t *count, int32_t *size) {
    *count = 0;
    *size = 0;
    int32_t c, s;
    if (Zel_File_Read_Int(fd, &c) != 1 || Zel_File_Read_Int(fd, &s) != 1) return -1;
    const int64_t left = zel_file_remaining(fd);
    if (c < 0 || s < 0 || (c > 0 && s == 0) || left < 0 || (c > 0 && c > left / s)) {
        zel_file_report(fd, "read from file failed", "(stored count or size out of range)");
        return -1;
    }
    *count = c;
    *size = s;
    return 1;
}

}  // namespace

int Zel_Ll_Addresses_Write(int fd, Zel_Ll *list) {
    if (list == nullptr) return -1;
    if (Zel_File_Write_Int(fd, list->count) != 1) return -1;
    for (Zel_Ll_Cell *c = list->count > 0 ? list->head : nullptr; c != nullptr; c = c->next) {
        const intptr_t v = reinterpret_cast<intptr_t>(c->element);
        if (v < INT32_MIN || v > INT32_MAX) {
            // The record holds 32 bits: a wider value cannot be stored.
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_file_package, "write to file failed", "(address does not fit 32 bits)",
                            Zel_Error_File_Path(Zel_File_Path(fd)));
            return -1;
        }
        if (Zel_File_Write_Int(fd, static_cast<int32_t>(v)) != 1) return -1;
    }
    return 1;
}

int Zel_Ll_Addresses_Read(int fd, Zel_Ll *list) try {
    if (list == nullptr) return -1;
    Zel_Ll_Init(list);
    int32_t n;
    if (Zel_File_Read_Int(fd, &n) != 1) return -1;
    if (zel_file_count_fits(fd, n, 4) != 1) return -1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t v;
        if (Zel_File_Read_Int(fd, &v) != 1) return -1;
        if (Zel_Ll_Append_Tail_Cell(list, reinterpret_cast<void *>(static_cast<intptr_t>(v))) == nullptr) return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Ll_Binary_Write(int fd, Zel_Ll *list, int size) {
    if (list == nullptr || size < 0) return -1;
    if (Zel_File_Write_Int(fd, list->count) != 1 || Zel_File_Write_Int(fd, size) != 1) return -1;
    for (Zel_Ll_Cell *c = list->count > 0 ? list->head : nullptr; c != nullptr; c = c->next)
        if (size > 0 && Zel_File_Write_Block(fd, c->element, size) != 1) return -1;
    return 1;
}

int Zel_Ll_Binary_Read_Append(int fd, Zel_Ll *list) try {
    if (list == nullptr) return -1;
    int32_t count, size;
    if (read_header(fd, &count, &size) != 1) return -1;
    for (int32_t i = 0; i < count; ++i) {
        void *rec = Zel_File_Alloc_Read(fd, size);
        if (rec == nullptr) return -1;  // the records read so far stay
        if (Zel_Ll_Append_Tail_Cell(list, rec) == nullptr) {
            Zel_Dealloc_Memory(rec);
            return -1;
        }
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Ll_Binary_Read(int fd, Zel_Ll *list, int /*ignored*/) try {
    if (list == nullptr) return -1;
    Zel_Ll_Init(list);
    return Zel_Ll_Binary_Read_Append(fd, list);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Ll_Binary_Skip(int fd) try {
    int32_t count, size;
    if (read_header(fd, &count, &size) != 1) return -1;
    const int64_t bytes = static_cast<int64_t>(count) * size;
    if (bytes == 0) return 1;
    return zel_file_seek_raw(fd, 1, bytes) >= 0 ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

// ---- backtracking -------------------------------------------------------------------

namespace {

int build(Zel_Ll_Cell *stage_cell, Zel_Ll *path, int (*decide)(Zel_Ll *, void *), void *ud) {
    if (stage_cell == nullptr) return -1;
    Zel_Ll *stage = static_cast<Zel_Ll *>(stage_cell->element);
    const auto drop_choice = [path]() {
        if (path->count > 0) Zel_Ll_Delete_Position(path, path->count - 1);
    };
    for (int i = 0;; ++i) {
        const int n = stage != nullptr ? stage->count : 0;
        if (i > n) break;
        const bool null_choice = i == n;
        void *choice = null_choice ? nullptr : Zel_Ll_Position_N(stage, i);
        Zel_Ll_Append_Tail(path, choice);
        const int d = decide(path, ud);
        switch (d) {
            case 0:
                drop_choice();
                if (null_choice) return -1;
                break;
            case 1: return -1;
            case 2:
                drop_choice();
                if (null_choice) return -1;
                Zel_Ll_Delete_Position(stage, i);
                --i;  // the same index now holds the next candidate
                break;
            case 3:
                if (build(stage_cell->next, path, decide, ud) != -1) return 1;
                drop_choice();
                if (null_choice) return -1;
                break;
            case 4: return 1;
            default: break;  // the choice stays on the path
        }
    }
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_file_package, "Exiting Zel_Ll_Build_List() from unexpected location.", nullptr,
                    nullptr);
    return -1;
}

}  // namespace

int Zel_Ll_Build_List(Zel_Ll *stages, Zel_Ll *path, int (*decide)(Zel_Ll *, void *), void *user_data) {
    if (stages == nullptr || path == nullptr || decide == nullptr || stages->count == 0) return -1;
    return build(stages->head, path, decide, user_data);
}

// ---- printing -----------------------------------------------------------------------

void Zel_Ll_Print(Zel_Ll *list) {
    if (list == nullptr) return;
    Zel_Ll_Cell *saved = list->current;
    const int32_t saved_pos = list->current_pos;
    printf("-----Linked List: %03d elements-----\n", list->count);
    int i = 0;
    for (Zel_Ll_Cell *c = list->count > 0 ? list->head : nullptr; c != nullptr; c = c->next, ++i)
        printf("[%d]: cellptr=<%016" PRIXPTR "> elptr=<%016" PRIXPTR ">\n", i, reinterpret_cast<uintptr_t>(c),
               reinterpret_cast<uintptr_t>(c->element));
    printf("-----------------------------------\n");
    fflush(stdout);
    list->current = saved;
    list->current_pos = saved_pos;
}

void Zel_Ll_Print_Proc(Zel_Ll *list, void (*print)(void *)) {
    if (list == nullptr) return;
    int i = 0;
    for (Zel_Ll_Cell *c = list->count > 0 ? list->head : nullptr; c != nullptr; c = c->next) {
        printf("ELEMENT %d of %d\n", ++i, list->count);
        if (print != nullptr) print(c->element);
    }
    fflush(stdout);
}

void Zel_Ll_List_Print(Zel_Ll *lists, void (*print)(void *)) {
    if (lists == nullptr) return;
    int i = 0;
    for (Zel_Ll_Cell *c = lists->count > 0 ? lists->head : nullptr; c != nullptr; c = c->next) {
        printf("\n\n---------------------------------------------------\n");
        printf("LIST %d of %d\n", ++i, lists->count);
        printf("---------------------------------------------------\n\n");
        Zel_Ll_Print_Proc(static_cast<Zel_Ll *>(c->element), print);
    }
}
