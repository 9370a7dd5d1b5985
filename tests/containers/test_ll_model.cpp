// Randomised model test of the lists: a vector plus a cursor is the oracle;
// after every step the list's links, count, contents and cursor must match.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zel.h"

namespace {

void *E(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t V(const void *p) { return reinterpret_cast<intptr_t>(p); }

// Elements carry a key in bits 8 and up and a serial below, so that equal
// keys are still different pointers.
intptr_t key_of(const void *p) { return V(p) >> 8; }
// Returns 1 when a sorts before b, and 0 for equal keys whatever their serials. same_key below has
// the opposite sense for equality: nonzero means equal.
int by_key(void *a, void *b) { return key_of(a) < key_of(b) ? 1 : (key_of(a) > key_of(b) ? -1 : 0); }
int same_key(void *a, void *b) { return key_of(a) == key_of(b); }

int disposed = 0;
void count_dispose(void *) { ++disposed; }

// The cursor needs both fields, because cur is -1 for a cursor past the tail as well as on an
// empty list. pos then tells the state: the count when past the tail, -1 after position_tail on an
// empty list, 0 for a new list.
struct Model {
    std::vector<intptr_t> v;
    int cur = -1;  // index of the cursor cell, -1 for none
    int pos = 0;

    void *at(int i) const { return E(v[(size_t)i]); }
    int count() const { return (int)v.size(); }
    void *position_head() {
        cur = v.empty() ? -1 : 0;
        pos = 0;
        return v.empty() ? nullptr : at(0);
    }
    void *position_tail() {
        cur = count() - 1;
        pos = count() - 1;
        return v.empty() ? nullptr : at(cur);
    }
    // A position out of range is refused and leaves the cursor where it was.
    void *position_n(int n) {
        if (v.empty() || n < 0 || n >= count()) return nullptr;
        cur = pos = n;
        return at(n);
    }
    void *forward() {
        if (pos >= count()) return nullptr;
        if (pos < 0) {
            // The target is saved first because position_head overwrites pos. A pos of -1 comes
            // from position_tail on an empty list; the step then returns null but still moves pos
            // from -1 to 0.
            const int n = pos + 1;
            position_head();
            return position_n(n);
        }
        // Without a current cell there is nothing to step from; incrementing cur from -1 would
        // make it look like the head.
        if (v.empty() || cur < 0) return nullptr;
        ++cur;
        ++pos;
        // Stepping off the tail drops the cell but keeps the advanced position. With three
        // elements and pos 2, pos becomes 3, and the next call stops at the first test.
        if (cur == count()) {
            cur = -1;
            return nullptr;
        }
        return at(cur);
    }
    void *backward() {
        if (pos <= 0) return nullptr;
        // From past the tail the step back goes through the tail: with three elements and pos 3, n
        // is 2 and the cursor lands on the last element again.
        if (pos >= count()) {
            const int n = pos - 1;
            position_tail();
            return position_n(n);
        }
        if (v.empty() || cur < 0) return nullptr;
        --cur;
        --pos;
        return at(cur);
    }
    // An index outside the list is clamped to the nearer end, so -1 inserts at the head and count
    // + 1 at the tail. The cursor moves to the new element.
    void insert(intptr_t e, int n) {
        if (n <= 0) n = 0;
        if (n >= count()) n = count();
        v.insert(v.begin() + n, e);
        cur = pos = n;
    }
    void *delete_current() {
        if (v.empty() || cur < 0) return nullptr;
        void *e = at(cur);
        if (count() == 1) {
            v.clear();
            cur = -1;
            pos = 0;
            return e;
        }
        // cur and pos stay as they are, so the following element slides under the cursor. Deleting
        // index 1 of four leaves the cursor on the former index 2. Deleting index 3 leaves pos 3
        // equal to the new count, so no cell is current.
        v.erase(v.begin() + cur);
        if (pos == count()) cur = -1;  // was the tail: past the tail
        return e;
    }
    // Compares whole values, not keys, and takes the first match. A failed search puts the cursor
    // past the tail, but on an empty list it leaves the cursor alone.
    int seek(intptr_t e) {
        if (v.empty()) return -1;
        auto it = std::find(v.begin(), v.end(), e);
        if (it == v.end()) {
            cur = -1;
            pos = count();
            return -1;
        }
        cur = pos = (int)(it - v.begin());
        return cur;
    }
};

// A failed ASSERT returns from this function alone, so callers in the step loops test
// HasFatalFailure afterwards.
void check(const Zel_Ll &l, const Model &m, int step) {
    ASSERT_EQ(l.count, m.count()) << "step " << step;
    std::vector<intptr_t> got;
    const Zel_Ll_Cell *prev = nullptr;
    const Zel_Ll_Cell *cursor_cell = nullptr;
    int i = 0;
    for (const Zel_Ll_Cell *c = l.head; c; prev = c, c = c->next, ++i) {
        // Bounds the walk, so that a chain with a cycle fails here instead of looping forever.
        ASSERT_LE(i, m.count()) << "step " << step << ": chain longer than count";
        ASSERT_EQ(c->prev, prev) << "step " << step << " cell " << i;
        got.push_back(V(c->element));
        // With m.cur at -1 no index matches and cursor_cell stays null, which is then required of
        // l.current too.
        if (i == m.cur) cursor_cell = c;
    }
    ASSERT_EQ(l.tail, prev) << "step " << step;
    ASSERT_EQ(got, m.v) << "step " << step;
    ASSERT_EQ(l.current_pos, m.pos) << "step " << step;
    ASSERT_EQ(l.current, cursor_cell) << "step " << step << " cursor cell " << m.cur;
}

TEST(LlModel, RandomOperations) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        Model m;
        intptr_t serial = 1;
        // Key 0 to 7 above a low byte of serial: key 5 with serial 3 gives 5 << 8 | 3, which is
        // 1283.
        auto fresh = [&] { return (intptr_t)((rng() % 8) << 8 | (serial++ & 0xFF)); };
        for (int step = 0; step < 400; ++step) {
            const int n = m.count();
            // Reaches past both ends on purpose, so refusals and clamping are exercised too. With
            // four elements it gives -1 to 5, of which 0 to 3 are valid.
            const int arg = (int)(rng() % (unsigned)(n + 3)) - 1;  // -1 .. n+1
            switch (rng() % 17) {
                case 0: {
                    intptr_t e = fresh();
                    Zel_Ll_Append_Tail(&l, E(e));
                    m.insert(e, m.count());
                    break;
                }
                case 1: {
                    intptr_t e = fresh();
                    Zel_Ll_Append_Head(&l, E(e));
                    m.insert(e, 0);
                    break;
                }
                case 2: {
                    intptr_t e = fresh();
                    Zel_Ll_Insert(&l, E(e), arg);
                    m.insert(e, arg);
                    break;
                }
                case 3: ASSERT_EQ(Zel_Ll_Position_Head(&l), m.position_head()); break;
                case 4: ASSERT_EQ(Zel_Ll_Position_Tail(&l), m.position_tail()); break;
                case 5: ASSERT_EQ(Zel_Ll_Position_N(&l, arg), m.position_n(arg)); break;
                case 6:
                case 7: ASSERT_EQ(Zel_Ll_Forward(&l), m.forward()); break;
                case 8: ASSERT_EQ(Zel_Ll_Backward(&l), m.backward()); break;
                case 9: ASSERT_EQ(Zel_Ll_Delete_Current(&l), m.delete_current()); break;
                case 10: {
                    void *want = nullptr;
                    // The range test is needed because position_n leaves the cursor alone when it
                    // refuses, and delete_current would then remove whatever element the cursor
                    // was on.
                    if (arg >= 0 && arg < n) {
                        m.position_n(arg);
                        want = m.delete_current();
                    }
                    ASSERT_EQ(Zel_Ll_Delete_Position(&l, arg), want);
                    break;
                }
                case 11: {
                    // Picks a present element about half the time. The value -7 cannot be in the
                    // list, since fresh builds no negative values.
                    const intptr_t e = n > 0 && rng() % 2 ? m.v[rng() % (unsigned)n] : -7;
                    ASSERT_EQ(Zel_Ll_Seek_Element(&l, E(e)), m.seek(e));
                    break;
                }
                case 12: {
                    const int b = (int)(rng() % (unsigned)(n + 2)) - 1;
                    const bool ok = arg >= 0 && arg < n && b >= 0 && b < n;
                    ASSERT_EQ(Zel_Ll_Swap(&l, arg, b), ok ? 1 : -1);
                    if (ok) {
                        std::swap(m.v[(size_t)arg], m.v[(size_t)b]);
                        // A successful swap leaves the cursor on the second position given, also
                        // when both are the same; a refused one does not move it.
                        m.cur = m.pos = b;
                    }
                    break;
                }
                case 13: {
                    const bool ok = n > 0 && m.cur >= 0;
                    ASSERT_EQ(Zel_Ll_Current_To_Head(&l), ok ? 1 : -1);
                    if (ok) {
                        // The element is read before the erase shifts the indices. With a, b, c
                        // and the cursor on c, the result is c, a, b with the cursor at 0.
                        const intptr_t e = m.v[(size_t)m.cur];
                        m.v.erase(m.v.begin() + m.cur);
                        m.v.insert(m.v.begin(), e);
                        m.cur = m.pos = 0;
                    }
                    break;
                }
                case 14: {
                    if (rng() % 4 != 0) break;  // keep lists long enough
                    // arg is the number of elements to keep. Keeping all n cuts nothing but still
                    // succeeds and moves the cursor to the tail.
                    const bool ok = arg >= 1 && arg <= n;
                    ASSERT_EQ(Zel_Ll_Sever(&l, arg), ok ? 1 : -1);
                    if (ok) {
                        m.v.resize((size_t)arg);
                        m.cur = m.pos = arg - 1;
                    }
                    break;
                }
                case 15: {
                    const intptr_t e = fresh(), pad = fresh();
                    Zel_Ll_Assign_Pad(&l, arg, E(e), E(pad));
                    if (arg >= 0) {
                        while (arg >= m.count()) m.insert(pad, m.count());
                        // The padding loop runs until slot arg exists, so the last pad is
                        // overwritten here. With two elements and arg 3, pads go to slots 2 and 3,
                        // then e replaces the one in slot 3. A negative arg changes nothing.
                        m.v[(size_t)arg] = e;
                        m.cur = m.pos = arg;
                    }
                    break;
                }
                case 16: {
                    if (n == 0) break;
                    // Unlink a cell by hand and link it again after another.
                    const int from = (int)(rng() % (unsigned)n);
                    // Puts the cursor on the chosen cell so that l.current yields its pointer.
                    Zel_Ll_Position_N(&l, from);
                    Zel_Ll_Cell *c = l.current;
                    Zel_Ll_Cell_Excise(&l, c);
                    const intptr_t e = m.v[(size_t)from];
                    m.v.erase(m.v.begin() + from);
                    // Excising a cell sends the cursor to the head, or to no cell at position 0
                    // when the list is now empty.
                    m.cur = m.v.empty() ? -1 : 0;
                    m.pos = 0;
                    check(l, m, step);
                    if (m.v.empty()) {
                        // With no cell left to insert after, the cell goes back by appending,
                        // which also puts the cursor on it.
                        Zel_Ll_Cell_Append_Tail(&l, c);
                        m.insert(e, 0);
                        break;
                    }
                    const int after = (int)(rng() % (unsigned)m.count());
                    Zel_Ll_Cell *a = l.head;
                    for (int i = 0; i < after; ++i) a = a->next;
                    // Taken before the insertion, which would make the new cell the tail.
                    const bool after_tail = a == l.tail;
                    Zel_Ll_Cell_Insert_After(&l, c, a);
                    m.v.insert(m.v.begin() + after + 1, e);
                    // The excision has already put the cursor at 0, so it is expected at the head
                    // whichever branch is taken.
                    if (!after_tail) {
                        m.cur = 0;
                        m.pos = 0;
                    }
                    break;
                }
            }
            check(l, m, step);
            if (HasFatalFailure()) return;
        }
        Zel_Ll_Dealloc_Cells(&l);
    }
}

TEST(LlModel, RandomOrderedOperations) {
    std::mt19937 rng(777);
    for (int round = 0; round < 40; ++round) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        Model m;
        intptr_t serial = 1;
        disposed = 0;
        int want_disposed = 0;
        const unsigned keys = 2 + round % 30;
        for (int step = 0; step < 300; ++step) {
            // Steps in this loop keep m.v sorted by key, which the two bound searches rely on. The
            // equal run is lo up to but not including hi: for keys 1, 2, 2, 3 and key 2 they are 1
            // and 3. For an absent key both are the insertion point.
            const intptr_t e = (intptr_t)(rng() % keys) << 8 | (serial++ & 0xFF);
            auto lower =
                std::lower_bound(m.v.begin(), m.v.end(), e, [](intptr_t a, intptr_t b) { return (a >> 8) < (b >> 8); });
            auto upper =
                std::upper_bound(m.v.begin(), m.v.end(), e, [](intptr_t a, intptr_t b) { return (a >> 8) < (b >> 8); });
            const int lo = (int)(lower - m.v.begin()), hi = (int)(upper - m.v.begin());
            switch (rng() % 5) {
                case 0:
                case 1: {
                    ASSERT_EQ(Zel_Ll_Ordered_Insert(&l, by_key, E(e)), hi);
                    m.insert(e, hi);
                    break;
                }
                // For keys 1, 1, 2 an overlay of key 1 lands at 0, not at 1. For keys 1, 2, 2, 3
                // an overlay of key 2 lands at 2.
                case 2: {
                    // An equal head is replaced in place; otherwise the last of the equal run.
                    const int want = lo < hi ? (lo == 0 ? 0 : hi - 1) : hi;
                    ASSERT_EQ(Zel_Ll_Ord_Overlay(&l, by_key, E(e), count_dispose), want)
                        << "step " << step << " key " << (e >> 8) << " count " << m.count() << " lo " << lo;
                    // A replacement keeps the count and disposes of one old element; an insertion
                    // disposes of nothing.
                    if (lo < hi) {
                        m.v[(size_t)want] = e;
                        ++want_disposed;
                    } else {
                        m.v.insert(m.v.begin() + want, e);
                    }
                    m.cur = m.pos = want;
                    ASSERT_EQ(disposed, want_disposed);
                    break;
                }
                case 3: {
                    Zel_Ll_Cell *fc = nullptr, *lc = nullptr;
                    // -9 is no valid position, so an output left unwritten shows up in the
                    // comparisons below.
                    int fp = -9, lp = -9;
                    const int r = Zel_Ll_Ordered_Search(&l, by_key, E(e), &fc, &lc, &fp, &lp);
                    const int n = m.count();
                    if (lo < hi) {
                        ASSERT_EQ(r, 1);
                        ASSERT_EQ(fp, lo);
                        ASSERT_EQ(lp, hi - 1);
                        ASSERT_EQ(l.current, fc);
                        ASSERT_EQ(l.current_pos, fp);
                    } else {
                        ASSERT_EQ(r, -1);
                        if (n == 0) {
                            ASSERT_EQ(fc, nullptr);
                            ASSERT_EQ(fp, 0);
                            ASSERT_EQ(lp, 0);
                        } else if (n == 1 || lo == 0) {
                            // A single cell is reported as both neighbours, whichever side of it
                            // the key falls on.
                            ASSERT_EQ(fp, 0);
                            ASSERT_EQ(lp, 0);
                        } else if (lo == n) {
                            ASSERT_EQ(fp, n - 1);
                            ASSERT_EQ(lp, n - 1);
                        } else {
                            // For keys 1 and 3 and a search for 2, lo is 1, so the neighbours are
                            // positions 0 and 1.
                            ASSERT_EQ(fp, lo - 1);
                            ASSERT_EQ(lp, lo);
                        }
                    }
                    if (n > 0) {
                        ASSERT_EQ(V(fc->element), m.v[(size_t)fp]);
                        ASSERT_EQ(V(lc->element), m.v[(size_t)lp]);
                    }
                    // The search may leave the cursor on any probed cell.
                    m.pos = l.current_pos;
                    // The cursor is copied from the list, so check can still find a current cell
                    // that does not stand at current_pos.
                    m.cur = l.current ? l.current_pos : -1;
                    break;
                }
                case 4: {
                    void *found = Zel_Ll_Element_Search(&l, by_key, E(e));
                    // A match is the first element of the equal run, and the cursor must be on it;
                    // after a miss its place is not prescribed.
                    ASSERT_EQ(found, lo < hi ? E(m.v[(size_t)lo]) : nullptr);
                    m.pos = l.current_pos;
                    m.cur = l.current ? l.current_pos : -1;
                    if (lo < hi) {
                        ASSERT_EQ(m.pos, lo);
                    }
                    break;
                }
            }
            check(l, m, step);
            if (HasFatalFailure()) return;
        }
        // Strip the duplicates of the ordered list into a second list.
        Zel_Ll dupes;
        Zel_Ll_Init(&dupes);
        // Equal keys are adjacent in the sorted list, so comparing neighbours is enough for the
        // expected split. Keys 1, 2, 2, 2, 3 keep 1, 2, 3 and send two elements with key 2 to
        // dupes.
        Zel_Ll_Ord_Strip_Dupes(&l, same_key, &dupes);
        std::vector<intptr_t> kept, extra;
        for (size_t i = 0; i < m.v.size(); ++i) {
            if (i > 0 && (m.v[i] >> 8) == (m.v[i - 1] >> 8))
                extra.push_back(m.v[i]);
            else
                kept.push_back(m.v[i]);
        }
        m.v = kept;
        m.cur = -1;
        // Stripping leaves the cursor past the tail, which for an empty list is position 0.
        m.pos = m.count();
        check(l, m, -1);
        Model md;
        md.v = extra;
        // dupes ends with its cursor on its last element; if it received none, it keeps the state
        // of a new list.
        md.cur = md.v.empty() ? -1 : md.count() - 1;
        md.pos = md.v.empty() ? 0 : md.count() - 1;
        check(dupes, md, -2);
        Zel_Ll_Dealloc_Cells(&dupes);
        Zel_Ll_Dealloc_Cells(&l);
    }
}

TEST(LlModel, StripDupesKeepsFirstOccurrences) {
    std::mt19937 rng(99);
    for (int round = 0; round < 50; ++round) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        std::vector<intptr_t> v, want;
        const int n = (int)(rng() % 30);
        for (int i = 0; i < n; ++i) {
            const intptr_t e = (intptr_t)(rng() % 6) << 8 | i;
            v.push_back(e);
            Zel_Ll_Append_Tail(&l, E(e));
        }
        // The list is unsorted here, so an element is compared with the keys kept so far, not just
        // its neighbour. Keys 2, 1, 2, 3, 1 keep 2, 1, 3, and two elements are disposed of.
        for (intptr_t e : v)
            if (std::none_of(want.begin(), want.end(), [&](intptr_t k) { return (k >> 8) == (e >> 8); }))
                want.push_back(e);
        disposed = 0;
        Zel_Ll_Strip_Dupes(&l, same_key, count_dispose);
        Model m;
        // With fewer than two elements nothing is stripped and the cursor stays where the append
        // left it; otherwise it ends past the tail, even if no duplicate was found.
        m.v = n < 2 ? v : want;
        m.cur = n == 0 ? -1 : (n < 2 ? 0 : -1);
        m.pos = n < 2 ? (n == 1 ? 0 : 0) : m.count();
        if (n < 2) {  // untouched
            m.cur = n == 1 ? 0 : -1;
            m.pos = 0;
        }
        check(l, m, round);
        EXPECT_EQ(disposed, n < 2 ? 0 : n - (int)want.size());
        Zel_Ll_Dealloc_Cells(&l);
    }
}

}  // namespace
