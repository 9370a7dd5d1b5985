// Memory start-up: the allocation mutex, the list object types and the
// library's memory categories.

#include "zel_mem_init.h"

#include <mutex>
#include <new>

#include "core/zel_port_int.h"
#include "memory/zel_mem_int.h"
#include "platform/zel_oe_mutex.h"
#include "zel_genmem.h"
#include "zel_ll.h"

// Brings the memory package up once per process, on the first call that finds the ready flag
// unset. zel_mem_ensure tests zel_mem_ready_flag and falls into zel_mem_ensure_slow, which runs
// zell_init under a once_flag. That sets the scheme, the watermark and the mutex first, then fills
// the descriptor pointers below from two tables. The flag is raised only when each table entry has
// its descriptor, so code that sees it set can use those pointers without a lock.
Zel_Poolmem_Desc *ZelI_Obtype_Ll_Cell = nullptr;
Zel_Poolmem_Desc *ZelI_Obtype_Ll_Desc = nullptr;
Zel_Poolmem_Desc *ZelI_Obtype_Short_Term_Ll_Cell = nullptr;
Zel_Poolmem_Desc *ZelI_Obtype_Short_Term_Ll_Desc = nullptr;
Zel_Poolmem_Desc *ZelI_Obtype_Long_Term_Ll_Cell = nullptr;
Zel_Poolmem_Desc *ZelI_Obtype_Long_Term_Ll_Desc = nullptr;

Zel_Catmem_Desc *ZelI_Obtype_Stringchar = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Stringchar_Const = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Double = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Int = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_ULong = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Dynarray = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Dynarray_Elem = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Pl_Desc = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Filebuf = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Filebuf_Memory = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Pointer = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Pstate_Memory = nullptr;
Zel_Catmem_Desc *ZelI_Obtype_Catmem_Textline = nullptr;
void *ZelI_Obtype_Textline = nullptr;

std::atomic<bool> zel_mem_ready_flag{false};

namespace {

std::once_flag zell_once;
// Per thread, so that only the thread running the start-up skips it when its own allocations call
// zel_mem_ensure; other threads still wait in call_once. Without it that nested call would enter
// call_once on the same flag and deadlock.
thread_local bool zell_in_init = false;

static_assert(sizeof(Zel_Ll_Cell) == 3 * sizeof(void *), "list cell is three pointers");
static_assert(sizeof(Zel_Ll) == 40, "list descriptor layout");

// Returns false when any descriptor is still null, which makes the caller leave the once_flag
// unset. It may therefore run more than once; zel_mem_watermark_init returns early if its base
// pointer already exists.
bool zell_init() {
    zel_mem_optimized_flag = zel_core_mem_optimize_scheme() != 0;
    zel_mem_watermark_init();
    // The mutex comes from the platform's static set: it exists whatever
    // the heap's state and needs no allocation.
    ZelI_Mem_Alloc_Mutex = zel_oe_mutex_static();

    struct Type {
        Zel_Poolmem_Desc **out;
        const char *name;
        unsigned size;
        int dont_clear;
    } types[] = {
        // The cell type first: the type list's own cells come from it.
        {&ZelI_Obtype_Ll_Cell, "linked list cell", sizeof(Zel_Ll_Cell), 1},
        {&ZelI_Obtype_Ll_Desc, "linked list desc.", sizeof(Zel_Ll), 1},
        {&ZelI_Obtype_Short_Term_Ll_Cell, "linked list cell [short]", sizeof(Zel_Ll_Cell), 0},
        {&ZelI_Obtype_Short_Term_Ll_Desc, "linked list desc.[short]", sizeof(Zel_Ll), 0},
        {&ZelI_Obtype_Long_Term_Ll_Cell, "linked list cell [long]", sizeof(Zel_Ll_Cell), 0},
        {&ZelI_Obtype_Long_Term_Ll_Desc, "linked list desc.[long]", sizeof(Zel_Ll), 0},
    };
    for (const Type &t : types) {
        // Cells and descriptors are told apart by size alone, three pointers against 40 bytes, so
        // the two sizes must stay different. Cell types get 1000 for both the first and grow
        // arguments, descriptor types 50.
        const bool is_cell = t.size == sizeof(Zel_Ll_Cell);
        zel_poolmem_define(t.out, t.name, t.size, is_cell ? 1000 : 50, is_cell ? 1000 : 50);
        if (t.dont_clear) Zel_Poolmem_Class_Option_Dont_Clear(*t.out);
    }

    struct Category {
        Zel_Catmem_Desc **out;
        const char *name;
        int size;
        int constant;
    } categories[] = {
        {&ZelI_Obtype_Stringchar, "string data", 1, 0},
        {&ZelI_Obtype_Stringchar_Const, "string data [const]", 1, 1},
        {&ZelI_Obtype_Double, "double precision value", (int)sizeof(double), 0},
        {&ZelI_Obtype_Int, "integer value", (int)sizeof(int), 0},
        {&ZelI_Obtype_ULong, "unsigned long value", (int)sizeof(unsigned long), 0},
        {&ZelI_Obtype_Dynarray, "dynamic array", ZELC_CATMEM_DYNARRAY_SIZE, 0},
        {&ZelI_Obtype_Dynarray_Elem, "dynamic array memory", 1, 0},
        {&ZelI_Obtype_Pl_Desc, "planked list desc.", ZELC_CATMEM_PL_DESC_SIZE, 0},
        {&ZelI_Obtype_Filebuf, "file buffer", ZELC_CATMEM_FILEBUF_SIZE, 0},
        {&ZelI_Obtype_Filebuf_Memory, "file buffer memory", 1, 0},
        {&ZelI_Obtype_Pointer, "pointer value", (int)sizeof(void *), 0},
        {&ZelI_Obtype_Pstate_Memory, "persistant state support", 1, 0},
        {&ZelI_Obtype_Catmem_Textline, "textlist line", ZELC_CATMEM_TEXTLINE_SIZE, 0},
    };
    for (const Category &c : categories) Zel_Catmem_Register_Core(c.name, c.size, nullptr, c.out, c.constant);
    // Failures are not checked inside the loops above; the out pointers are read back here
    // instead, so one null among them fails the whole start-up.
    bool complete = true;
    for (const Type &t : types) complete = complete && *t.out != nullptr;
    for (const Category &c : categories) complete = complete && *c.out != nullptr;
    return complete;
}

}  // namespace

bool zel_mem_optimized_flag = true;

void zel_mem_ensure_slow(void) {
    if (zell_in_init) return;  // the start-up itself allocates
    // A start-up that ran short of memory is run again by the next
    // allocation (call_once runs again after an exception), rather than
    // leaving the library's types and categories missing for good.
    try {
        std::call_once(zell_once, [] {
            zell_in_init = true;
            zel_mem_main_thread = true;
            const bool complete = zell_init();
            // Cleared before the throw: left true, this thread's next zel_mem_ensure would return
            // at once and never retry.
            zell_in_init = false;
            if (!complete) throw std::bad_alloc();
            // The release store pairs with the acquire load in zel_mem_ensure: a thread that reads
            // true also sees every pointer written by zell_init.
            zel_mem_ready_flag.store(true, std::memory_order_release);
        });
    } catch (const std::bad_alloc &) {
    }
}

void zel_mem_init(void) { zel_mem_ensure(); }
