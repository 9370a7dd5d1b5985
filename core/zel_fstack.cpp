// Readers of the per-thread function stacks.

#include "zel_fstack.h"

#include <stdio.h>

#include <string>

#include "platform/zel_oe.h"
#include "platform/zel_oe_fstack.h"
#include "platform/zel_oe_std.h"

// Gives read access to the calling thread's function stack. The block works as a ring: entry i
// sits in slot i % ZELC_FSTACK_SLOTS while depth keeps counting, so only the innermost entries
// survive in a deep stack. Lookups by position and the printed listing both go through
// zell_entry_name, which refuses what is no longer held.
int ZelI_Fstack_Check_Enabled = 1;
const char ZelS_Fstack_Std_Err_String[] = "Standard function stack imbalance";
const char ZelS_Fstack_Abnml_Err_String[] = "Abnormal function stack imbalance";
const char ZelS_Fstack_Operator_New_Err_String[] = "Incorrect use of operator new ()";

namespace {

// Name of entry index i of a block, or null when the entry is not held
// (outside the retained window of the innermost slots) or empty.
const char *zell_entry_name(const Zel_Fstack_Block *b, int i) {
    // With a depth of ZELC_FSTACK_SLOTS + 3, entries 0 to 2 have been overwritten and 3 is the
    // first one answered.
    if (i < 0 || i >= b->depth || i < b->depth - ZELC_FSTACK_SLOTS) return nullptr;
    const Zel_Fstack_Entry *e = b->entries[i % ZELC_FSTACK_SLOTS];
    if (e == nullptr || e->fun == nullptr || e->fun->name == nullptr) return nullptr;
    return e->fun->name;
}

}  // namespace

int Zel_Fstack_Size(void) { return zel_oe_fstack_block()->depth; }

const char *Zel_Fstack_Fun_Name(int k) {
    const Zel_Fstack_Block *b = zel_oe_fstack_block();
    const int depth = b->depth;
    if (depth <= 0) return ZELC_FSTACK_NO_NAME;
    int index;
    if (k >= 0) {
        // Counts outwards from the innermost function: at depth 5, k = 1 gives entry 3. A k beyond
        // the stack gives a negative index, which yields the no-name string.
        index = depth - 1 - k;
    } else {
        index = -1;
        const int last = (depth - 1 < ZELC_FSTACK_SLOTS - 1 ? depth - 1 : ZELC_FSTACK_SLOTS - 1);
        // A negative k looks for the first entry whose successor's name starts with '*'. For the
        // names a, b, *c the result is b.
        for (int i = 0; i < last; ++i) {
            const char *next = zell_entry_name(b, i + 1);
            if (next != nullptr && next[0] == '*') {
                index = i;
                break;
            }
        }
        // Without a starred name, the caller of the innermost function is taken, or entry 0 when
        // the depth is 1.
        if (index < 0) index = depth - 2 > 0 ? depth - 2 : 0;
    }
    const char *name = zell_entry_name(b, index);
    return name ? name : ZELC_FSTACK_NO_NAME;
}

void Zel_Fstack_Print(void) try {
    const Zel_Fstack_Block *b = zel_oe_fstack_block();
    std::string out;
    char line[512];
    const int first = b->depth > ZELC_FSTACK_SLOTS ? b->depth - ZELC_FSTACK_SLOTS : 0;
    for (int i = first; i < b->depth; ++i) {
        const Zel_Fstack_Entry *e = b->entries[i % ZELC_FSTACK_SLOTS];
        const char *name = zell_entry_name(b, i);
        snprintf(line, sizeof line, "    %2u)  %9d  %5d  %s\n", static_cast<unsigned>(i), e ? e->call_count : 0,
                 e ? e->block_line : 0, name ? name : ZELC_FSTACK_NO_NAME);
        out += line;
    }
    zel_oe_stdout_write(out.data(), out.size());
}
ZEL_OE_STD_CATCH_VOID

int Zel_Fstack_Initialize(void) {
    zeli_oe_fstack_static_dll = 1;
    return zel_oe_fstack_initialize_core() ? 1 : -1;
}
