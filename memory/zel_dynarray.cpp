// Dynamic arrays over categorized memory.

#include "zel_dynarray.h"

#include <string.h>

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

int Zel_Dynarray_Resize(Zel_Dynarray *a, int n, const void *fill) {
    if (a == nullptr) return -1;
    if (n <= 0) {
        if (a->count != 0) {
            Zel_Catmem_Dealloc(a->data);
            a->data = nullptr;
            a->count = 0;
        }
        return 1;
    }
    void *data = Zel_Catmem_Alloc(a->category, n);
    if (data == nullptr) return -1;
    const size_t width = static_cast<size_t>(a->category->element_size);
    const int kept = a->count < n ? a->count : n;
    if (kept > 0) memcpy(data, a->data, static_cast<size_t>(kept) * width);
    // Added elements are zero (a fresh categorized block) or the fill value.
    if (fill != nullptr)
        for (int i = kept; i < n; ++i) memcpy(static_cast<char *>(data) + static_cast<size_t>(i) * width, fill, width);
    if (a->data != nullptr) Zel_Catmem_Dealloc(a->data);
    a->data = data;
    a->count = n;
    return 1;
}

void Zel_Dynarray_Fill(Zel_Dynarray *a, const void *value) {
    if (a == nullptr || value == nullptr || a->data == nullptr) return;
    const size_t width = static_cast<size_t>(a->category->element_size);
    for (int i = 0; i < a->count; ++i) memcpy(static_cast<char *>(a->data) + static_cast<size_t>(i) * width, value, width);
}

void Zel_Dynarray_Destroy(Zel_Dynarray *a) {
    if (a == nullptr) return;
    if (a->data != nullptr) Zel_Catmem_Dealloc(a->data);
    Zel_Catmem_Dealloc(a);
}
