// Random allocations, releases and misuse of the three allocators: live,
// released, interior, foreign and stack addresses go to every release.  The
// sanitizers catch any read of freed or foreign memory; the accounting must
// balance at the end.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "zel.h"

namespace {

struct Held {
    void *p;
    int kind;  // 0 general, 1 categorized, 2 pooled
};

// General bytes held, less the error package's reserve (a report releases
// and retakes it).
int64_t general_bytes() {
    return ZelI_Genmem_Total - (ZelI_Error_Reserve_Mem_Ptr ? ZELC_ERROR_RESERVE_SIZE + ZELC_MEM_HEADER_SIZE : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        zel_mem_init();
        ZelE_Error_Diag_Enable = 0;
        ZelE_Error_Recover_Squelch = 1;
        return true;
    }();
    (void)once;
    const int64_t genmem = general_bytes();
    std::vector<Held> live;
    std::vector<void *> stale;  // released addresses, never read by the test
    char local[64];
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        switch (op % 8) {
            case 0: live.push_back({Zel_Alloc_Memory(1 + arg), 0}); break;
            case 1: live.push_back({Zel_Catmem_Alloc(ZelI_Obtype_Double, 1 + arg % 16), 1}); break;
            case 2: live.push_back({Zel_Alloc_Object(ZelI_Obtype_Ll_Cell), 2}); break;
            case 3:
            case 4: {  // the right release, or a wrong one
                if (live.empty()) break;
                const size_t k = arg % live.size();
                Held h = live[k];
                int rc;
                switch ((op >> 3) % 4) {
                    case 0: rc = Zel_Dealloc_Memory(h.p); break;
                    case 1: rc = Zel_Catmem_Dealloc(h.p); break;
                    case 2: rc = Zel_Poolmem_Dealloc(h.p); break;
                    default: rc = Zel_Unimem_Free(h.p); break;
                }
                if (rc == 1) {
                    stale.push_back(h.p);
                    live[k] = live.back();
                    live.pop_back();
                } else if (Zel_Unimem_Identify(h.p) == ZELD_UNIMEM_UNKNOWN) {
                    abort();  // a refused release must leave the block alone
                }
                break;
            }
            case 5: {  // a released address again
                if (stale.empty()) break;
                if (Zel_Unimem_Free(stale[arg % stale.size()]) == 1) {
                    // Reissued by the heap to a block the test holds: it was
                    // really released; forget it.
                    void *p = stale[arg % stale.size()];
                    for (size_t j = 0; j < live.size(); ++j)
                        if (live[j].p == p) {
                            live[j] = live.back();
                            live.pop_back();
                            break;
                        }
                }
                break;
            }
            case 6: {  // interior or foreign addresses
                void *p = nullptr;
                if (!live.empty() && (arg & 1))
                    p = static_cast<char *>(live[arg % live.size()].p) + 8 * (1 + arg % 3);
                else
                    p = local + (arg % 48);
                Zel_Unimem_Free(p);
                Zel_Dealloc_Memory(p);
                Zel_Realloc_Memory(p, 10);
                void *copy = nullptr;
                if (Zel_Unimem_Copy_Create(p, &copy) == 1) abort();
                break;
            }
            case 7: {
                if (live.empty()) break;
                Held &h = live[arg % live.size()];
                if (h.kind == 0) {
                    void *q = Zel_Realloc_Memory(h.p, 1 + arg * 3);
                    if (q != nullptr) h.p = q;
                }
                break;
            }
        }
    }
    for (const Held &h : live)
        if (h.p != nullptr && Zel_Unimem_Free(h.p) != 1) {
            fprintf(stderr, "final release failed: kind %d id %d\n", h.kind, Zel_Unimem_Identify(h.p));
            abort();
        }
    if (general_bytes() != genmem) abort();
    return 0;
}
