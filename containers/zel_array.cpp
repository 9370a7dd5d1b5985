// Sorting and binary search of plain arrays.

#include "zel_array.h"

#include <string.h>

#include <new>
#include <vector>

#include "platform/zel_oe_std.h"
#include "zel_error.h"
#include "zel_ll.h"
#include "containers/zel_containers_int.h"

// Returns 1 when the array is in order and -1 for bad arguments or refused memory, with the array
// untouched in both failures. An array of at most one element succeeds before the pointers are
// looked at.
int Zel_Array_Sort(void *array, int n, int size, Zel_Array_Cmp_Proc cmp) {
    if (n <= 1) return 1;
    if (array == nullptr || size <= 0 || cmp == nullptr) return -1;
    // The elements are threaded on a private list of cells and sorted with
    // the list sort, then copied out in list order: one scratch allocation,
    // and the list sort's order and (non-)stability.
    zel::Vector<Zel_Ll_Cell> cells;
    zel::Vector<unsigned char> out;
    try {
        cells.resize(static_cast<size_t>(n));
        out.resize(static_cast<size_t>(n) * static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        zel_oe_std_refused_take();
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_containers_package, "Unable to allocate sufficient memory",
                        "to sort an array", nullptr);
        return -1;
    }
    unsigned char *base = static_cast<unsigned char *>(array);
    for (int i = 0; i < n; ++i) {
        cells[i].element = base + static_cast<size_t>(i) * size;
        cells[i].prev = i > 0 ? &cells[i - 1] : nullptr;
        cells[i].next = i + 1 < n ? &cells[i + 1] : nullptr;
    }
    Zel_Ll list{};
    list.count = n;
    list.head = &cells[0];
    list.tail = &cells[static_cast<size_t>(n) - 1];
    list.current = list.head;
    Zel_Ll_Sort(&list, cmp);
    size_t k = 0;
    for (Zel_Ll_Cell *c = list.head; c != nullptr; c = c->next, k += static_cast<size_t>(size))
        memcpy(out.data() + k, c->element, static_cast<size_t>(size));
    // The cells point into the caller's array, so it may be overwritten only now, after the last
    // element has been copied out.
    memcpy(array, out.data(), out.size());
    return 1;
}

// The probe returns 0 for a match, 1 to look at later elements and -1 to look at earlier ones; the
// array must be ordered accordingly. With five elements and the match at index 3, mid is 2 (probe
// 1), then 3 (probe 0). The result is -1 for no match and for bad arguments.
int Zel_Array_Search(void *array, int n, int size, Zel_Array_Probe_Proc probe, void *user_data) {
    if (array == nullptr || n <= 0 || size <= 0 || probe == nullptr) return -1;
    unsigned char *base = static_cast<unsigned char *>(array);
    auto at = [&](int i) { return static_cast<void *>(base + static_cast<size_t>(i) * size); };
    int lo = 0, hi = n - 1;
    for (;;) {
        if (hi == lo) return probe(at(lo), user_data) == 0 ? lo : -1;
        // With two elements left, mid would equal lo and a probe of 1 would change nothing, so the
        // lower one is tested here and the loop moves to the upper one.
        if (hi - lo == 1) {
            const int r = probe(at(lo), user_data);
            if (r == 0) return lo;
            if (r != 1) return -1;
            lo = hi;
            continue;
        }
        const int mid = lo + (hi - lo) / 2;
        const int r = probe(at(mid), user_data);
        if (r == 0) return mid;
        if (r == -1)
            hi = mid;
        else if (r == 1)
            lo = mid;
        else
            return -1;  // outside the contract: stop rather than loop
    }
}
