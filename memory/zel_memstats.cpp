// Memory statistics table and call-source tracking.
//
// The tracker and the reports allocate (records, name arrays, list cells,
// textlist lines); ZelI_Memstats_Src_Track_Disable is 1 meanwhile so that
// none of that memory is tracked.  Lists and the flag are touched under the
// allocation mutex whenever the allocators lock, so a report never sorts or
// walks a list that another thread is appending to.

#include "core/zel_cfmt.h"
#include "zel_memstats.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "memory/zel_mem_int.h"
#include "platform/zel_oe_std.h"
#include "zel_catmem.h"
#include "zel_fstack.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_poolmem.h"
#include "zel_string.h"
#include "zel_tl.h"
#include "zel_unimem.h"

// Counts objects by the call stack that allocated or released them, and prints those counts and a
// table of memory use. Tracked events go through zell_record, which finds the list element whose
// stack matches or appends a new one, then adds to its sums. Reports run the other way: a list is
// sorted and turned into text lines, which the print functions write out and free. The flag below
// joins the two sides, since memory allocated here would otherwise come back into
// zel_memstats_track. The table takes its figures from the allocators' statistics, not from the
// stack records.
int ZelI_Memstats_Src_Track_Disable = 0;

namespace {

// One array serves every missing name, so zell_matches, which compares pointers, finds two missing
// names equal.
const char kNoName[] = ZELC_FSTACK_NO_NAME;
const char kGeneral[] = "general";

// Suspends tracking for the lifetime of the object and restores the
// previous state afterwards (reports may nest).
class Zell_Suspend {
public:
    Zell_Suspend() : before_(ZelI_Memstats_Src_Track_Disable) { ZelI_Memstats_Src_Track_Disable = 1; }
    ~Zell_Suspend() { ZelI_Memstats_Src_Track_Disable = before_; }
    Zell_Suspend(const Zell_Suspend &) = delete;
    Zell_Suspend &operator=(const Zell_Suspend &) = delete;

private:
    // Already 1 in a nested report, so the end of the inner one leaves tracking off for the outer
    // one.
    int before_;
};

// The name of the k-th stack entry outward from the innermost (k >= 0), as
// Zel_Fstack_Fun_Name gives it, read from an already fetched block.
inline const char *zell_stack_name(const Zel_Fstack_Block *b, int k) {
    const int depth = b->depth;
    // The entries form a ring indexed by depth, so only the innermost ZELC_FSTACK_SLOTS survive on
    // a deeper stack. With depth 10, k = 2 gives entry 7; an entry that has been overwritten
    // yields kNoName instead of the name now in its slot.
    const int i = depth - 1 - k;
    if (i < 0 || i < depth - ZELC_FSTACK_SLOTS) return kNoName;
    const Zel_Fstack_Entry *e = b->entries[i % ZELC_FSTACK_SLOTS];
    if (e == nullptr || e->fun == nullptr || e->fun->name == nullptr) return kNoName;
    return e->fun->name;
}

// Compares name pointers, not text, so equal names at different addresses make separate records.
// names[j] stands for stack entry j + 2, because zell_record leaves out the two innermost entries.
// With n = 5 the loop compares names[0] to names[2]; with n of 2 or less the length alone decides.
bool zell_matches(const Zel_Call_Src *r, const Zel_Fstack_Block *b, int n) {
    if (r->length != n) return false;
    // The two outermost names are not compared.
    for (int j = 0; j + 2 < n; ++j)
        if (r->names[j] != zell_stack_name(b, j + 2)) return false;
    return true;
}

// Frees the array of names but not the strings, which are borrowed from the stack entries and must
// outlive the record.
void zell_record_free(Zel_Call_Src *r) {
    if (r->names != nullptr) Zel_Dealloc_Memory(static_cast<void *>(r->names));
    Zel_Dealloc_Memory(r);
}

// Finds or makes the record of the current stack and adds to it.  Called
// with tracking suspended.
Zel_Call_Src *zell_record(Zel_Ll *list, int64_t count, double time) {
    if (list == nullptr) return nullptr;
    const Zel_Fstack_Block *b = zel_oe_fstack_block();
    const int depth = b != nullptr ? b->depth : 0;
    // A stack of depth 7 gives 5 names; a depth of 2 or less gives a record with none.
    const int n = depth > 2 ? depth - 2 : 0;
    Zel_Call_Src *r = nullptr;
    if (b != nullptr) {
        for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
            auto *candidate = static_cast<Zel_Call_Src *>(c->element);
            if (zell_matches(candidate, b, n)) {
                r = candidate;
                break;
            }
        }
    }
    if (r == nullptr) {
        // Zel_Alloc_Memory takes an int, so n is bounded before the byte count is narrowed.
        if ((size_t)n > (size_t)(INT_MAX - 64) / sizeof(const char *)) return nullptr;
        // Only length and names are set below. The sums, and the null test in zell_record_free
        // when n is 0, need this block to arrive zero-filled.
        r = static_cast<Zel_Call_Src *>(Zel_Alloc_Memory((int)sizeof(Zel_Call_Src)));
        if (r == nullptr) return nullptr;
        r->length = n;
        if (n > 0) {
            r->names = static_cast<const char **>(Zel_Alloc_Memory((int)((size_t)n * sizeof(const char *))));
            if (r->names == nullptr) {
                Zel_Dealloc_Memory(r);
                return nullptr;
            }
            for (int j = 0; j < n; ++j) r->names[j] = zell_stack_name(b, j + 2);
        }
        // The record is counted only once it is in the list; if no cell can be had it is freed and
        // the event goes unrecorded.
        if (Zel_Ll_Append_Tail_Cell(list, r) == nullptr) {
            zell_record_free(r);
            return nullptr;
        }
    }
    r->object_count += count;
    r->call_count += 1;
    r->time += time;
    return r;
}

// Larger object counts first.
int zel_call_src_freq_order(void *a, void *b) {
    // The values are compared and not subtracted, as a 64-bit difference might not fit the int
    // result.
    const int64_t x = static_cast<Zel_Call_Src *>(a)->object_count;
    const int64_t y = static_cast<Zel_Call_Src *>(b)->object_count;
    return x > y ? 1 : (x < y ? -1 : 0);
}

int zell_text_order(void *a, void *b) {
    return Zel_String_Order(static_cast<const char *>(a), static_cast<const char *>(b));
}

// The newline sits at line[width], so width must stay below 128; callers pass 80 or 108. No
// terminator is needed because fwrite is given the length.
void zell_rule(int width) {
    char line[128];
    memset(line, '-', (size_t)width);
    line[width] = '\n';
    fwrite(line, 1, (size_t)width + 1, stdout);
}

// The source or sink list of the category, type or "general" named name.
Zel_Ll *zell_list_named(const char *name, int sinks) {
    // Names are tried as category, then type, then "general", so an earlier kind hides a later one
    // of the same name. The list returned is part of its owner and must not be freed.
    if (name == nullptr) return nullptr;
    Zel_Catmem_Desc *cat = nullptr;
    if (Zel_Catmem_Name_To_Desc(name, &cat) == 1) return sinks ? &cat->sink_list : &cat->source_list;
    Zel_Poolmem_Desc *type = nullptr;
    if (Zel_Poolmem_Name_To_Desc(name, &type) == 1) return sinks ? &type->sink_list : &type->source_list;
    if (strcmp(name, kGeneral) == 0) return sinks ? &ZelI_Genmem_Snk_List : &ZelI_Genmem_Src_List;
    return nullptr;
}

}  // namespace

// ---- Tracking from the allocators --------------------------------------

void zel_memstats_track(Zel_Ll *list, const char *name, int64_t count) {
    // The lists are shared: tracking (a debugging aid) is serialised by the
    // allocation mutex.
    Zel_Mem_Guard guard;
    if (ZelI_Memstats_Src_Track_Disable) return;
    if (ZelE_Mem_Src_Track_Object_Set && strcmp(name, ZelE_Mem_Src_Track_Object) != 0) return;
    // Declared after the guard, so it is destroyed first and the flag is restored while the guard
    // is still held.
    Zell_Suspend suspend;
    zell_record(list, count, 0.0);
}

const char *zel_memstats_general_name(void) { return kGeneral; }

// ---- Public tracking -----------------------------------------------------

Zel_Call_Src *Zel_Memstats_Alloc_Src_Track(Zel_Ll *list, int count) {
    zel_mem_ensure();
    Zel_Mem_Guard guard;
    // Null here means tracking is suspended; it can also mean that no record could be made.
    if (ZelI_Memstats_Src_Track_Disable) return nullptr;
    Zell_Suspend suspend;
    return zell_record(list, count, 0.0);
}

// Unlike the allocator tracking, this records even while the flag is set; the flag is raised only
// to keep the record's own memory out of the lists.
Zel_Call_Src *Zel_Call_Src_Track(Zel_Ll *list, int count, double time) {
    zel_mem_ensure();
    Zel_Mem_Guard guard;
    Zell_Suspend suspend;
    return zell_record(list, count, time);
}

Zel_Call_Src *Zel_Profile_Call_Src_Track(Zel_Ll *list, int count, double time) {
    return Zel_Call_Src_Track(list, count, time);
}

void Zel_Call_Src_Track_Assoc(Zel_Call_Src *record) {
    // Null is accepted so that the result of a tracking call that recorded nothing can be passed
    // straight on.
    if (record != nullptr) record->assoc_count += 1;
}

void Zel_Call_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist) try {
    if (textlist == nullptr) return;
    zel_mem_ensure();
    Zel_Mem_Guard guard;
    Zell_Suspend suspend;
    // Done before the list is tested, so a null or empty list still leaves the caller an empty
    // textlist.
    Zel_Ll_Init(textlist);
    if (list == nullptr || list->count == 0) return;
    // Sorts the caller's own list in place, so its order stays changed after the report.
    Zel_Ll_Sort(list, zel_call_src_freq_order);
    char rule[ZELC_MEMSTATS_SRC_RULE + 1];
    memset(rule, '-', ZELC_MEMSTATS_SRC_RULE);
    rule[ZELC_MEMSTATS_SRC_RULE] = '\0';
    const int total = list->count;
    int i = 0;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next, ++i) {
        const auto *r = static_cast<const Zel_Call_Src *>(c->element);
        char line[ZELC_TL_LINE_SIZE];
        snprintf(line, sizeof line,
                 "Stack %d of %d - Total object count (%lld), call count (%lld), assoc call count (%lld), time (%s)",
                 i + 1, total, (long long)r->object_count, (long long)r->call_count, (long long)r->assoc_count,
                 zel_c_format_f(r->time).c_str());
        Zel_Textlist_Append(textlist, "", line, rule, ZELD_TL_END);
        // names[0] is the innermost name kept, so walking backwards prints the outermost caller
        // first.
        for (int j = r->length - 1; j >= 0; --j) {
            snprintf(line, sizeof line, "\t%s", r->names[j]);
            Zel_Textlist_Append(textlist, line, ZELD_TL_END);
        }
    }
}
ZEL_OE_STD_CATCH_VOID

void Zel_Profile_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist) try { Zel_Call_Srclist_Desc_Get(list, textlist); }
ZEL_OE_STD_CATCH_VOID

void Zel_Memstats_Srclist_Desc_Get(Zel_Ll *list, Zel_Ll *textlist) try { Zel_Call_Srclist_Desc_Get(list, textlist); }
ZEL_OE_STD_CATCH_VOID

void Zel_Call_Srclist_Dealloc(Zel_Ll *list) {
    if (list == nullptr) return;
    zel_mem_ensure();
    Zel_Mem_Guard guard;
    Zell_Suspend suspend;
    // The records go before the cells that lead to them. Pointers returned earlier by the tracking
    // calls are dangling afterwards.
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next)
        zell_record_free(static_cast<Zel_Call_Src *>(c->element));
    Zel_Ll_Dealloc_Cells(list);
}

// ---- Reports of the allocators ------------------------------------------

void Zel_Genmem_Src_Report(Zel_Ll *textlist) try { Zel_Memstats_Srclist_Desc_Get(&ZelI_Genmem_Src_List, textlist); }
ZEL_OE_STD_CATCH_VOID
void Zel_Genmem_Snk_Report(Zel_Ll *textlist) try { Zel_Memstats_Srclist_Desc_Get(&ZelI_Genmem_Snk_List, textlist); }
ZEL_OE_STD_CATCH_VOID
void Zel_Catmem_Src_Report(Zel_Catmem_Desc *desc, Zel_Ll *textlist) try {
    // A null descriptor becomes a null list, which gives an empty report.
    Zel_Memstats_Srclist_Desc_Get(desc ? &desc->source_list : nullptr, textlist);
}
ZEL_OE_STD_CATCH_VOID
void Zel_Catmem_Snk_Report(Zel_Catmem_Desc *desc, Zel_Ll *textlist) try {
    Zel_Memstats_Srclist_Desc_Get(desc ? &desc->sink_list : nullptr, textlist);
}
ZEL_OE_STD_CATCH_VOID
void Zel_Poolmem_Src_Report(Zel_Poolmem_Desc *desc, Zel_Ll *textlist) try {
    Zel_Memstats_Srclist_Desc_Get(desc ? &desc->source_list : nullptr, textlist);
}
ZEL_OE_STD_CATCH_VOID
void Zel_Poolmem_Snk_Report(Zel_Poolmem_Desc *desc, Zel_Ll *textlist) try {
    Zel_Memstats_Srclist_Desc_Get(desc ? &desc->sink_list : nullptr, textlist);
}
ZEL_OE_STD_CATCH_VOID

// ---- Printed reports --------------------------------------------------------

void Zel_Memstats_Print_Sources(const char *name, int sinks) try {
    zel_mem_ensure();
    Zell_Suspend suspend;
    Zel_Ll lines;
    {
        // Held only while the list is found and turned into lines, so output does not hold up
        // allocation. Zel_Call_Srclist_Desc_Get takes the guard again, so it must be able to nest
        // on one thread.
        Zel_Mem_Guard guard;
        Zel_Ll *list = zell_list_named(name, sinks);
        if (list == nullptr) return;
        Zel_Call_Srclist_Desc_Get(list, &lines);
    }
    for (Zel_Ll_Cell *c = lines.head; c != nullptr; c = c->next) printf("%s\n", static_cast<const char *>(c->element));
    fflush(stdout);
    Zel_Textlist_Lines_Dealloc(&lines);
}
ZEL_OE_STD_CATCH_VOID

void Zel_Memstats_Print_Header(int detail) {
    const int width = detail == 1 ? 108 : 80;
    fputs("\n\n", stdout);
    zell_rule(width);
    fputs("\t\tObject Allocation Statistics\n", stdout);
    zell_rule(width);
}

void Zel_Memstats_Print_Table(int threshold, int detail) {
    zel_mem_ensure();
    Zell_Suspend suspend;
    const bool long_form = detail == 1;
    const int width = long_form ? 108 : 80;
    Zel_Ll rows, cats;
    int type_listed = 0, type_unlisted = 0, cat_listed = 0, cat_unlisted = 0;
    Zel_Poolmem_Stats_List(&rows, &type_listed, &type_unlisted, threshold, detail);
    Zel_Catmem_Stats_List(&cats, &cat_listed, &cat_unlisted, threshold, detail);
    Zel_Ll_Concat_Lists(&rows, &cats);
    // Frees cells only: the lines of cats now belong to rows and are freed with it at the end.
    Zel_Ll_Dealloc_Cells(&cats);

    // Rounds up to whole KB: 1 byte counts as 1, 1024 as 1 and 1025 as 2.
    const int64_t general_kb = (zel_mem_genmem_total() + 1023) / 1024;
    // Types and categories under the threshold have no row of their own; their KB go into "other",
    // so the total still includes them.
    const int64_t other_kb = (int64_t)type_unlisted + cat_unlisted;
    char line[ZELC_TL_LINE_SIZE];
    for (int k = 0; k < 2; ++k) {
        const char *label = k == 0 ? kGeneral : "other";
        const long long kb = (long long)(k == 0 ? general_kb : other_kb);
        if (long_form)
            snprintf(line, sizeof line, "%-32s%9s%9s%9s%9s%9s%9s%9s%11lld", label, "-", "-", "-", "-", "-", "-", "-",
                     kb);
        else
            snprintf(line, sizeof line, "%-32s%9s%9s%9s%9s%11lld", label, "-", "-", "-", "-", kb);
        Zel_Textlist_Append(&rows, line, ZELD_TL_END);
    }
    // Sorting after the two extra rows are added places "general" and "other" among the named
    // rows.
    Zel_Ll_Sort(&rows, zell_text_order);

    Zel_Memstats_Print_Header(detail);
    int k = 0;
    for (Zel_Ll_Cell *c = rows.head; c != nullptr; c = c->next, ++k) {
        // As 15 is a multiple of 5, each repeated heading also gets this rule above it, and so
        // stands between two rules.
        if (k % 5 == 0) zell_rule(width);
        if (k % 15 == 0) {
            if (long_form)
                printf("%-32s%9s%9s%9s%9s%9s%9s%9s%11s\n", "Memory Category", "Bytes", "#Alloc", "#Dealloc", "#Resv",
                       "#Use", "#Free", "#Total", "Total(KB)");
            else
                printf("%-32s%9s%9s%9s%9s%11s\n", "Memory Category", "Bytes", "#Use", "#Free", "#Total", "Total(KB)");
            zell_rule(width);
        }
        printf("%s\n", static_cast<const char *>(c->element));
    }
    Zel_Textlist_Lines_Dealloc(&rows);
    zell_rule(width);
    const long long total = (long long)type_listed + cat_listed + other_kb + general_kb;
    // The field widths line the total up with the last column: 10 + 96 = 32 + 7 * 9 + 11 = 106 in
    // the long form, and 10 + 69 = 32 + 4 * 9 + 11 = 79 in the short one.
    if (long_form)
        printf("Total (KB)%96lld\n", total);
    else
        printf("Total (KB)%69lld\n", total);
    fflush(stdout);
}
