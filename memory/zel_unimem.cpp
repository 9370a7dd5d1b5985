// The universal layer: identifies an address of any of the three allocators
// and releases or copies it through its own allocator.

#include "zel_unimem.h"

#include <stdio.h>
#include <string.h>

#include "core/zel_report.h"
#include "memory/zel_mem_int.h"
#include "zel_catmem.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_poolmem.h"

namespace {

// The order of the tests matters. A match of the whole second word with the general mark wins
// before the first word is looked at, and the tag inside the second word is decoded only when
// neither mark matched.
int zell_kind(uintptr_t w1, uintptr_t w2) {
    if (w2 == ZELC_GENMEM_MARK) return ZELD_UNIMEM_GENERAL;
    if (w1 == ZELC_POOLMEM_MARK) return ZELD_UNIMEM_POOLED;
    switch (zel_catmem_tag(w2)) {
        case kZelCatTagLive: return ZELD_UNIMEM_CATEGORIZED;
        case kZelCatTagFreed: return ZELD_UNIMEM_CATEGORIZED_FREED;
        case kZelCatTagConst: return ZELD_UNIMEM_CATEGORIZED_CONST;
        default: return ZELD_UNIMEM_UNKNOWN;
    }
}

// The kind and header words of an address, as the registry reads them.
int zell_identify(const void *address, uintptr_t *w1, uintptr_t *w2) {
    *w1 = *w2 = 0;
    // Null is answered before the probe, with both words left at 0.
    if (address == nullptr) return ZELD_UNIMEM_UNKNOWN;
    zel_mem_ensure();
    // An address the probe refuses gets the same answer as null, so callers use the two words only
    // after a known kind came back.
    if (!zel_mem_probe(address, w1, w2, nullptr)) return ZELD_UNIMEM_UNKNOWN;
    return zell_kind(*w1, *w2);
}

}  // namespace

// Words the origin of an address that an allocator was handed but did not issue. The freed mark is
// looked for in the first word when the pooled allocator asks and in the second otherwise. An
// address of the asker's own kind, a freed categorized block and a constant block all end at the
// unknown wording.
const char *zel_mem_foreign_name(uintptr_t w1, uintptr_t w2, bool asker_pooled) {
    if (asker_pooled ? w1 == ZELC_MEM_FREED_MARK : w2 == ZELC_MEM_FREED_MARK)
        return asker_pooled ? "deallocated" : "already deallocated";
    switch (zell_kind(w1, w2)) {
        case ZELD_UNIMEM_GENERAL:
            if (asker_pooled) return "issued by general allocator";
            break;
        case ZELD_UNIMEM_POOLED:
            if (!asker_pooled) return "issued by pooled allocator";
            break;
        case ZELD_UNIMEM_CATEGORIZED: return "issued by categorized allocator";
        default: break;
    }
    return "issued by unknown allocator";
}

// The name completes the sentence, as in "Address is issued by pooled allocator.", so it must be a
// phrase such as zel_mem_foreign_name returns.
void zel_mem_report_foreign(const char *message, const char *name) {
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package_short, message, Zel_Report_Text("Address is %s.", name), nullptr);
}

int Zel_Unimem_Identify(const void *address) {
    uintptr_t w1, w2;
    return zell_identify(address, &w1, &w2);
}

// For a live block the result is that of its own allocator. Null and unknown addresses reach the
// default case, so freeing null prints a diagnostic and returns -1.
int Zel_Unimem_Free(void *address) {
    uintptr_t w1, w2;
    switch (zell_identify(address, &w1, &w2)) {
        case ZELD_UNIMEM_GENERAL: return Zel_Dealloc_Memory(address);
        case ZELD_UNIMEM_CATEGORIZED: return Zel_Catmem_Dealloc(address);
        case ZELD_UNIMEM_POOLED: return Zel_Poolmem_Dealloc(address);
        case ZELD_UNIMEM_CATEGORIZED_FREED:
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_catmem_package, "Illegal use of categorized memory deallocator:",
                            zel_report_keep("Address has already been deallocated."), nullptr);
            return -1;
        case ZELD_UNIMEM_CATEGORIZED_CONST:
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_catmem_package, "Illegal use of categorized memory deallocator:",
                            "Address is for a constant memory block which cannot be deallocated.", nullptr);
            return -1;
        default:
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_mem_package, "Unable to deallocate unknown memory type", nullptr,
                            nullptr);
            return -1;
    }
}

// Gives 1 with the copy in *out, or -1 with null there.
int Zel_Unimem_Copy_Create(const void *address, void **out) {
    uintptr_t w1, w2;
    void *copy = nullptr;
    if (out != nullptr) *out = nullptr;
    switch (zell_identify(address, &w1, &w2)) {
        case ZELD_UNIMEM_GENERAL:
            // A block of 0 usable bytes (left by a reallocation) cannot be
            // allocated again: no copy.
            copy = Zel_Alloc_Memory((int)w1);
            // For a general block the first header word is its usable size in bytes.
            if (copy != nullptr) memcpy(copy, address, (size_t)w1);
            break;
        case ZELD_UNIMEM_CATEGORIZED: {
            // For a categorized block the first word is the descriptor's address, and the second
            // holds the element count along with the tag.
            auto *desc = reinterpret_cast<Zel_Catmem_Desc *>(w1);
            const int count = (int)zel_catmem_count(w2);
            copy = Zel_Catmem_Alloc(desc, count);
            // Both factors are widened before multiplying: 5 elements of 8 bytes copy 40 bytes.
            if (copy != nullptr) memcpy(copy, address, (size_t)count * (size_t)desc->element_size);
            break;
        }
        case ZELD_UNIMEM_POOLED: {
            int size = 0;
            copy = Zel_Poolmem_Alloc_Same_Type(const_cast<void *>(address), &size);
            if (copy != nullptr) memcpy(copy, address, (size_t)size);
            break;
        }
        // A constant block is shared, not duplicated: the caller gets the same address back, and
        // Zel_Unimem_Free refuses it.
        case ZELD_UNIMEM_CATEGORIZED_CONST: copy = const_cast<void *>(address); break;
        default: break;
    }
    if (out != nullptr) *out = copy;
    if (copy == nullptr) return -1;
    return 1;
}

// The request is printed unsigned here, so -1 appears as 4294967295, while the reallocation report
// below prints it signed.
void Zel_Unimem_Alloc_Error_Print(int request) {
    zel_report(ZELD_ERROR_RECOVER, zel_mem_package,
               "Allocation of memory failed; data segment size = %ld bytes, request = %u bytes",
               (long)Zel_Memory_In_Use(), (unsigned)request);
}

void Zel_Unimem_Realloc_Error_Print(int request) {
    zel_report(ZELD_ERROR_RECOVER, zel_mem_package,
               "Reallocation of memory failed; data segment size = %ld bytes, request = %d bytes",
               (long)Zel_Memory_In_Use(), request);
}
