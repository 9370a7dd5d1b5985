// Planked lists: planks of categorized memory in a linked list.

#include "zel_pl.h"

#include "zel_mem_init.h"

static_assert(sizeof(Zel_Pl) == ZELC_CATMEM_PL_DESC_SIZE, "descriptor size of the \"planked list desc.\" category");

namespace {
void zell_release_plank(void *plank) { Zel_Catmem_Dealloc(plank); }
}  // namespace

int Zel_Pl_Create(Zel_Pl **out, Zel_Catmem_Desc *category, int per_plank) {
    if (out == nullptr) return -1;
    *out = nullptr;
    // A plank size below 1 could never hold an element.
    if (category == nullptr || per_plank < 1) return -1;
    auto *pl = static_cast<Zel_Pl *>(Zel_Catmem_Alloc(ZelI_Obtype_Pl_Desc, 1));
    if (pl == nullptr) return -1;
    Zel_Ll_Init(&pl->planks);
    pl->per_plank = per_plank;
    pl->category = category;
    *out = pl;
    return 1;
}

void *Zel_Pl_Position_N(Zel_Pl *pl, int index) {
    if (pl == nullptr || index < 0) return nullptr;
    const int plank = index / pl->per_plank;
    while (plank >= pl->planks.count) {
        void *block = Zel_Catmem_Alloc(pl->category, pl->per_plank);
        if (block == nullptr) return nullptr;
        if (Zel_Ll_Append_Tail_Cell(&pl->planks, block) == nullptr) {
            Zel_Catmem_Dealloc(block);
            return nullptr;
        }
    }
    // The list walks from the nearest of head, tail and cursor, so filling
    // in order costs one step per plank.
    void *block = Zel_Ll_Position_N(&pl->planks, plank);
    if (block == nullptr) return nullptr;
    return static_cast<char *>(block) +
           static_cast<size_t>(index % pl->per_plank) * static_cast<size_t>(pl->category->element_size);
}

void Zel_Pl_Destroy(Zel_Pl *pl) {
    if (pl == nullptr) return;
    Zel_Ll_Dealloc_Proc(&pl->planks, zell_release_plank);
    Zel_Catmem_Dealloc(pl);
}
