// Dynamic arrays over categorized memory.

#include "zel_dynarray.h"

#include <string.h>

#include "memory/zel_mem_int.h"
#include "zel_mem_init.h"

static_assert(sizeof(Zel_Dynarray) == ZELC_CATMEM_DYNARRAY_SIZE, "descriptor size of the \"dynamic array\" category");

int Zel_Dynarray_Create(Zel_Dynarray **out, Zel_Catmem_Desc *category) {
    if (out == nullptr) return -1;
    *out = nullptr;
    if (category == nullptr) return -1;
    auto *a = static_cast<Zel_Dynarray *>(Zel_Catmem_Alloc(ZelI_Obtype_Dynarray, 1));
    if (a == nullptr) return -1;
    a->count = 0;
    a->category = category;
    a->data = nullptr;
    *out = a;
    return 1;
}

namespace {

// The elements the data block holds: the element count of its header
// (a general block under the unoptimised scheme: its size by the width).
int zell_capacity(const Zel_Dynarray *a, size_t width) {
    if (a->data == nullptr) return 0;
    const Zel_Mem_Header *h = zel_mem_header(a->data);
    if (h->w2 == ZELC_GENMEM_MARK) return (int)(h->w1 / width);
    return (int)zel_catmem_count(h->w2);
}

}  // namespace

namespace {

// Every resize other than one element added within the block: releases,
// shrinks, growth that needs a new block, several added elements.
__attribute__((noinline)) int zell_resize_slow(Zel_Dynarray *a, int n, const void *fill) {
    if (n <= 0) {
        if (a->count != 0 || a->data != nullptr) {
            Zel_Catmem_Dealloc(a->data);
            a->data = nullptr;
            a->count = 0;
        }
        return 1;
    }
    const size_t width = static_cast<size_t>(a->category->element_size);
    const int capacity = zell_capacity(a, width);
    const int kept = a->count < n ? a->count : n;
    // The block grows geometrically behind the count, so that growing one
    // element at a time copies each element a bounded number of times; it
    // is made smaller again when the count falls below a quarter of it.
    if (n > capacity || n < capacity / 4) {
        int want = n;
        if (n > capacity && n > a->count) {
            const int64_t doubled = 2 * (int64_t)(a->count > 0 ? a->count : 1);
            if (doubled > n) want = doubled > ZELC_CATMEM_MAX_COUNT ? ZELC_CATMEM_MAX_COUNT : (int)doubled;
            if (want < n) want = n;
        }
        void *data = Zel_Catmem_Alloc(a->category, want);
        if (data == nullptr && want > n) data = Zel_Catmem_Alloc(a->category, want = n);
        if (data == nullptr) return -1;
        if (kept > 0) memcpy(data, a->data, static_cast<size_t>(kept) * width);
        if (a->data != nullptr) Zel_Catmem_Dealloc(a->data);
        a->data = data;
    } else if (n > a->count && fill == nullptr) {
        // Elements added within the block are zero, as in a fresh block.
        memset(static_cast<char *>(a->data) + static_cast<size_t>(a->count) * width, 0,
               static_cast<size_t>(n - a->count) * width);
    }
    // Added elements are zero or the fill value.
    if (fill != nullptr) {
        char *p = static_cast<char *>(a->data);
        if (width == sizeof(int32_t)) {
            int32_t v;
            memcpy(&v, fill, sizeof v);
            for (int i = kept; i < n; ++i) memcpy(p + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
        } else if (width == sizeof(int64_t)) {
            int64_t v;
            memcpy(&v, fill, sizeof v);
            for (int i = kept; i < n; ++i) memcpy(p + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
        } else {
            for (int i = kept; i < n; ++i) memcpy(p + static_cast<size_t>(i) * width, fill, width);
        }
    }
    a->count = n;
    return 1;
}

}  // namespace

int Zel_Dynarray_Resize(Zel_Dynarray *a, int n, const void *fill) {
    if (a == nullptr) return -1;
    // One element of 4 or 8 bytes added within a categorized block the
    // count does not leave below a quarter of: store it and count it.  The capacity test
    // is the one zell_resize_slow makes, without the division.
    void *data = a->data;
    if (n == a->count + 1 && data != nullptr) {
        const uintptr_t w2 = zel_mem_header(data)->w2;
        if (w2 != ZELC_GENMEM_MARK) {
            const uintptr_t capacity = zel_catmem_count(w2);
            if ((uintptr_t)n <= capacity && (uintptr_t)n >= capacity / 4) {
                const size_t width = static_cast<size_t>(a->category->element_size);
                char *slot = static_cast<char *>(data) + static_cast<size_t>(a->count) * width;
                if (width == sizeof(int32_t)) {
                    int32_t v = 0;
                    if (fill != nullptr) memcpy(&v, fill, sizeof v);
                    memcpy(slot, &v, sizeof v);
                } else if (width == sizeof(int64_t)) {
                    int64_t v = 0;
                    if (fill != nullptr) memcpy(&v, fill, sizeof v);
                    memcpy(slot, &v, sizeof v);
                } else {
                    return zell_resize_slow(a, n, fill);
                }
                a->count = n;
                return 1;
            }
        }
    }
    return zell_resize_slow(a, n, fill);
}

void Zel_Dynarray_Fill(Zel_Dynarray *a, const void *value) {
    if (a == nullptr || value == nullptr || a->data == nullptr) return;
    const size_t width = static_cast<size_t>(a->category->element_size);
    for (int i = 0; i < a->count; ++i)
        memcpy(static_cast<char *>(a->data) + static_cast<size_t>(i) * width, value, width);
}

void Zel_Dynarray_Destroy(Zel_Dynarray *a) {
    if (a == nullptr) return;
    if (a->data != nullptr) Zel_Catmem_Dealloc(a->data);
    Zel_Catmem_Dealloc(a);
}
