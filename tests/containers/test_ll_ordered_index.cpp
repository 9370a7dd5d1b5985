// Ordered search, insertion and overlay on long lists with many equal keys,
// against the literal algorithm run on a vector: every result, every
// output position and the cursor after every step must be the same, also
// while other operations (deletion, appending) change the list between
// the ordered ones.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zel.h"

namespace {

void *E(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t key_of(intptr_t v) { return v >> 20; }
int cmp_v(intptr_t a, intptr_t b) { return key_of(a) < key_of(b) ? 1 : (key_of(a) > key_of(b) ? -1 : 0); }
int by_key(void *a, void *b) { return cmp_v(reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b)); }
void no_dispose(void *) {}

// The list as a vector with a cursor (pos; cell = pos when 0 <= pos < size,
// else none), run through the steps of the algorithm literally.
struct Literal {
    std::vector<intptr_t> v;
    int pos = 0;
    bool on_cell = false;
    int n() const { return (int)v.size(); }
    void at(int p) {
        pos = p;
        on_cell = true;
    }

    int search(intptr_t key, int &fp, int &lp) {
        fp = lp = 0;
        if (n() == 0) return -1;
        if (n() == 1) {
            at(0);
            return cmp_v(v[0], key) == 0 ? 1 : -1;
        }
        int c = cmp_v(v[0], key);
        if (c <= 0) {
            at(0);
            if (c != 0) return -1;
            while (lp + 1 < n() && cmp_v(v[(size_t)lp + 1], key) == 0) ++lp;
            return 1;
        }
        c = cmp_v(v[(size_t)n() - 1], key);
        if (c >= 0) {
            at(n() - 1);
            fp = lp = n() - 1;
            if (c != 0) return -1;
            while (fp > 0 && cmp_v(v[(size_t)fp - 1], key) == 0) --fp;
            at(fp);
            return 1;
        }
        int lo = 0, hi = n() - 1;
        for (;;) {
            const int mid = (lo + hi) / 2;
            if (mid == lo || lo == hi) {
                fp = lo;
                lp = hi;
                return -1;
            }
            at(mid);
            c = cmp_v(v[(size_t)mid], key);
            if (c == 0) {
                fp = lp = mid;
                while (lp + 1 < n() && cmp_v(v[(size_t)lp + 1], key) == 0) ++lp;
                while (fp > 0 && cmp_v(v[(size_t)fp - 1], key) == 0) --fp;
                at(fp);
                return 1;
            }
            if (c == 1)
                lo = mid;
            else
                hi = mid;
        }
    }
    void put(int p, intptr_t e) {
        v.insert(v.begin() + p, e);
        at(p);
    }
    int insert(intptr_t e) {
        if (n() == 0 || cmp_v(e, v[0]) > 0) {
            put(0, e);
            return 0;
        }
        if (cmp_v(e, v[0]) == 0) {
            for (int i = 1; i < n(); ++i)
                if (cmp_v(e, v[(size_t)i]) > 0) {
                    put(i, e);
                    return i;
                }
            put(n(), e);
            return n() - 1;
        }
        if (cmp_v(v[(size_t)n() - 1], e) >= 0) {
            put(n(), e);
            return n() - 1;
        }
        int fp, lp;
        const int found = search(e, fp, lp);
        int p = lp;
        if (found == 1)
            while (p < n() && cmp_v(v[(size_t)p], e) == 0) ++p;
        put(p, e);
        return p;
    }
    int overlay(intptr_t e) {
        if (n() == 0 || cmp_v(e, v[0]) > 0) {
            put(0, e);
            return 0;
        }
        if (cmp_v(e, v[0]) == 0) {
            v[0] = e;
            at(0);
            return 0;
        }
        const int b = cmp_v(v[(size_t)n() - 1], e);
        if (b > 0) {
            put(n(), e);
            return n() - 1;
        }
        if (b == 0) {
            v[(size_t)n() - 1] = e;
            at(n() - 1);
            return n() - 1;
        }
        int fp, lp;
        if (search(e, fp, lp) == 1) {
            v[(size_t)lp] = e;
            at(lp);
            return lp;
        }
        put(lp, e);
        return lp;
    }
    void erase(int p) {  // Zel_Ll_Delete_Position: the cursor on the cell that followed
        v.erase(v.begin() + p);
        pos = p;
        on_cell = p < n();
    }
};

void expect_same(Zel_Ll &l, const Literal &m, const char *what, int step) {
    ASSERT_EQ(l.count, m.n()) << what << " step " << step;
    ASSERT_EQ(l.current_pos, m.pos) << what << " step " << step;
    if (m.on_cell) {
        ASSERT_NE(l.current, nullptr) << what << " step " << step;
        ASSERT_EQ(l.current->element, E(m.v[(size_t)m.pos])) << what << " step " << step;
    }
}

void expect_contents(Zel_Ll &l, const Literal &m) {
    int i = 0;
    for (Zel_Ll_Cell *c = l.head; c != nullptr; c = c->next, ++i) ASSERT_EQ(c->element, E(m.v[(size_t)i])) << i;
    ASSERT_EQ(i, m.n());
}

TEST(LlOrderedIndex, SameResultsAsTheLiteralAlgorithm) {
    zel_mem_init();
    std::mt19937 rng(2026);
    // Few keys give runs of hundreds of equal elements; many give short ones.
    for (unsigned keys : {3u, 40u, 5000u}) {
        Zel_Ll l;
        Zel_Ll_Init(&l);
        Literal m;
        intptr_t serial = 1;
        for (int step = 0; step < 6000; ++step) {
            const intptr_t e = (intptr_t)(1 + rng() % keys) << 20 | (serial++ & 0xFFFFF);
            const unsigned op = rng() % 20;
            if (op < 11) {
                ASSERT_EQ(Zel_Ll_Ordered_Insert(&l, by_key, E(e)), m.insert(e)) << "insert step " << step;
                expect_same(l, m, "insert", step);
            } else if (op < 14) {
                Zel_Ll_Cell *fc = nullptr, *lc = nullptr;
                int fp = -9, lp = -9, wfp = 0, wlp = 0;
                const int r = Zel_Ll_Ordered_Search(&l, by_key, E(e), &fc, &lc, &fp, &lp);
                ASSERT_EQ(r, m.search(e, wfp, wlp)) << "search step " << step;
                ASSERT_EQ(fp, wfp) << step;
                ASSERT_EQ(lp, wlp) << step;
                if (m.n() > 0) {
                    ASSERT_EQ(fc->element, E(m.v[(size_t)wfp])) << step;
                    ASSERT_EQ(lc->element, E(m.v[(size_t)wlp])) << step;
                }
                expect_same(l, m, "search", step);
            } else if (op < 16) {
                ASSERT_EQ(Zel_Ll_Ord_Overlay(&l, by_key, E(e), no_dispose), m.overlay(e)) << "overlay step " << step;
                expect_same(l, m, "overlay", step);
            } else if (op < 19 && m.n() > 0) {
                const int p = (int)(rng() % (unsigned)m.n());
                ASSERT_EQ(Zel_Ll_Delete_Position(&l, p), E(m.v[(size_t)p])) << "delete step " << step;
                m.erase(p);
                expect_same(l, m, "delete", step);
            } else {
                // Appending a key after every other keeps the order.
                const intptr_t big = (intptr_t)(keys + 1) << 20 | (serial++ & 0xFFFFF);
                Zel_Ll_Append_Tail(&l, E(big));
                m.v.push_back(big);
                m.at(m.n() - 1);
                expect_same(l, m, "append", step);
            }
            if (step % 500 == 0) expect_contents(l, m);
        }
        expect_contents(l, m);
        Zel_Ll_Dealloc_Cells(&l);
    }
}

}  // namespace

// Relinking by the block functions keeps the count, the head and the tail
// when only middle runs trade places; the ordered operations afterwards must
// see the new order, not the positions they had indexed before.
TEST(LlOrderedIndex, MiddleRelinkBetweenOrderedOperations) {
    zel_mem_init();
    Zel_Ll l;
    Zel_Ll_Init(&l);
    Literal m;
    intptr_t serial = 1;
    // 200 cells with keys 1..200, one each: the index is built by the inserts.
    for (intptr_t k = 1; k <= 200; ++k) {
        const intptr_t e = k << 20 | serial++;
        ASSERT_EQ(Zel_Ll_Ordered_Insert(&l, by_key, E(e)), m.insert(e));
    }
    // Cells 50..59 and 120..129 trade places: head and tail stay.
    auto cell_at = [&](int p) {
        Zel_Ll_Cell *c = l.head;
        while (p-- > 0) c = c->next;
        return c;
    };
    Zel_Ll_Swap_Blocks(&l, cell_at(50), cell_at(59), cell_at(120), cell_at(129));
    std::vector<intptr_t> a(m.v.begin() + 50, m.v.begin() + 60), b(m.v.begin() + 120, m.v.begin() + 130);
    std::copy(b.begin(), b.end(), m.v.begin() + 50);
    std::copy(a.begin(), a.end(), m.v.begin() + 120);
    expect_contents(l, m);
    // The list is no longer sorted; the literal binary search over it decides
    // where each new element goes, and the list must agree cell for cell.
    for (intptr_t k : {55, 125, 51, 129, 90, 160}) {
        const intptr_t e = k << 20 | serial++;
        ASSERT_EQ(Zel_Ll_Ordered_Insert(&l, by_key, E(e)), m.insert(e)) << k;
        expect_same(l, m, "insert after swap", (int)k);
        expect_contents(l, m);
    }
}
