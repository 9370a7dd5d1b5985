// Call-source tracking, source listings and the statistics table.

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel.h"

namespace {

// Registers a function on the current thread's stack for its lifetime.
class Frame {
public:
    // The slot index wraps at ZELC_FSTACK_SLOTS while the depth goes on counting, so the depth is
    // the true nesting and a deep push overwrites the oldest slot. The slot holds the address of
    // entry_, which is why a Frame must stay where it was built.
    explicit Frame(const Zel_Fstack_Fun_Desc *desc) : entry_{desc, 0, 0} {
        int32_t *depth = zel_oe_fstack_size();
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entry_;
        ++*depth;
    }
    // Lowers the depth and leaves the slot as it is; the next push at that depth overwrites it.
    // Frames must therefore end in reverse order of creation, which automatic variables in one
    // scope do.
    ~Frame() { --*zel_oe_fstack_size(); }
    // A copy would lower the depth a second time without having raised it, and the slot would
    // still point into the original.
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

private:
    Zel_Fstack_Entry entry_;
};

// Declared at namespace scope because records are compared with these name pointers after the
// frames that used them have ended.
const Zel_Fstack_Fun_Desc kMain = {"main (int argc)"};
const Zel_Fstack_Fun_Desc kLoad = {"model_load (const char *name)"};
const Zel_Fstack_Fun_Desc kSave = {"model_save (void)"};
const Zel_Fstack_Fun_Desc kParse = {"parse_block (int line)"};
const Zel_Fstack_Fun_Desc kWrite = {"write_block (int fd)"};
const Zel_Fstack_Fun_Desc kNew = {"node_new (void)"};
const Zel_Fstack_Fun_Desc kAlloc = {"node_alloc (int n)"};

// Copies each element into a std::string, so the result stays valid after the text list is
// released. The list itself is not changed.
std::vector<std::string> lines_of(Zel_Ll *l) {
    std::vector<std::string> out;
    for (Zel_Ll_Cell *c = l->head; c; c = c->next) out.push_back(static_cast<const char *>(c->element));
    return out;
}

std::string fmt(const char *f, ...) ZEL_PRINTF(1, 2);
std::string fmt(const char *f, ...) {
    // Longer output would be cut to 511 characters; the widest table row built here has 106
    // characters plus its newline.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

std::string rule(int n) { return std::string((size_t)n, '-') + "\n"; }

// Gives null for an empty list as well as for several records, so callers assert on the result
// before they read through it.
Zel_Call_Src *only_record(Zel_Ll *list) {
    if (list->count != 1) return nullptr;
    return static_cast<Zel_Call_Src *>(list->head->element);
}

// Records one call from main > model_load > parse_block > node_new >
// node_alloc (or with model_save > write_block in the middle).
Zel_Call_Src *record_from(Zel_Ll *list, bool save_path, int count, double time) {
    // The order of declaration is the call order, outermost first. f3 and f4 take the two
    // innermost places, which a record leaves out, so names[0] comes from f2, names[1] from f1 and
    // names[2] from f0.
    Frame f0(&kMain);
    Frame f1(save_path ? &kSave : &kLoad);
    Frame f2(save_path ? &kWrite : &kParse);
    Frame f3(&kNew);
    Frame f4(&kAlloc);
    return Zel_Call_Src_Track(list, count, time);
}

TEST(CallSrc, SameStackSharesARecordAndTheListingPutsTheLargestFirst) {
    zel_mem_init();
    Zel_Ll list;
    Zel_Ll_Init(&list);
    Zel_Call_Src *a = record_from(&list, false, 10, 0.25);
    Zel_Call_Src *b = record_from(&list, false, 6, 0.5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(a->object_count, 16);
    EXPECT_EQ(a->call_count, 2);
    EXPECT_DOUBLE_EQ(a->time, 0.75);
    // The two innermost entries are left out: stack index 2 outward.
    ASSERT_EQ(a->length, 3);
    // EXPECT_EQ on two const char pointers compares addresses, so this expects the record to hold
    // the descriptor's own string and not a copy. Descriptors must then outlive the records that
    // name them.
    EXPECT_EQ(a->names[0], kParse.name);
    EXPECT_EQ(a->names[1], kLoad.name);
    EXPECT_EQ(a->names[2], kMain.name);

    Zel_Call_Src *c = record_from(&list, true, 100, 0.0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(list.count, 2);
    // Two associated calls raise only the assoc count of this record, which the listing shows as 2
    // while the other stays at 0. The null call must be accepted and change nothing.
    Zel_Call_Src_Track_Assoc(a);
    Zel_Call_Src_Track_Assoc(a);
    Zel_Call_Src_Track_Assoc(nullptr);

    Zel_Ll text;
    // The list is handed over without Zel_Ll_Init, since the call sets it up. Each record gives an
    // empty line, a heading, a rule of 85 dashes and then its names from the outermost inward, the
    // reverse of their order in names.
    Zel_Call_Srclist_Desc_Get(&list, &text);
    const std::string r85(85, '-');
    const std::vector<std::string> want = {
        "",
        "Stack 1 of 2 - Total object count (100), call count (1), assoc call count (0), time (0.000000)",
        r85,
        "\tmain (int argc)",
        "\tmodel_save (void)",
        "\twrite_block (int fd)",
        "",
        "Stack 2 of 2 - Total object count (16), call count (2), assoc call count (2), time (0.750000)",
        r85,
        "\tmain (int argc)",
        "\tmodel_load (const char *name)",
        "\tparse_block (int line)",
    };
    EXPECT_EQ(lines_of(&text), want);
    Zel_Textlist_Lines_Dealloc(&text);

    // The profiler's names reach the same records.
    // No frames registered here: a third record that names nothing.
    Zel_Call_Src *p1 = Zel_Profile_Call_Src_Track(&list, 1, 2.0);
    // Adds a call but no objects and no time, so the shared record ends with 2 calls, 1 object and
    // time 2.0.
    Zel_Call_Src *p2 = Zel_Call_Src_Track(&list, 0, 0.0);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1->call_count, 2);
    EXPECT_EQ(list.count, 3);
    Zel_Ll ptext;
    Zel_Profile_Srclist_Desc_Get(&list, &ptext);
    // Six lines for each of the two records with three names, and three for the one without names:
    // 6 + 6 + 3 = 15. Index 12 is the third record's empty line, so its heading is at index 13.
    EXPECT_EQ(Zel_Textlist_Line_Count(&ptext), 15);
    EXPECT_EQ(lines_of(&ptext)[13],
              "Stack 3 of 3 - Total object count (1), call count (2), assoc call count (0), time (2.000000)");
    Zel_Textlist_Lines_Dealloc(&ptext);
    Zel_Call_Srclist_Dealloc(&list);
    EXPECT_EQ(list.count, 0);
}

// For five-deep stacks the entry third from the inside separates records, while differences in the
// two innermost or the two outermost do not. A shared record can therefore list outer callers that
// only some of its calls had. Stacks with fewer than three entries all fall together, whatever
// they hold.
TEST(CallSrc, WhichStacksCountAsTheSame) {
    zel_mem_init();
    const Zel_Fstack_Fun_Desc kOther = {"other_main (void)"};
    const Zel_Fstack_Fun_Desc kInner = {"inner (void)"};
    struct Case {
        const char *what;
        std::vector<const Zel_Fstack_Fun_Desc *> first, second;  // outermost first
        bool same;
    };
    const std::vector<Case> cases = {
        {"identical", {&kMain, &kLoad, &kParse, &kNew, &kAlloc}, {&kMain, &kLoad, &kParse, &kNew, &kAlloc}, true},
        {"innermost two differ",
         {&kMain, &kLoad, &kParse, &kNew, &kAlloc},
         {&kMain, &kLoad, &kParse, &kInner, &kInner},
         true},
        {"outermost two differ",
         {&kMain, &kLoad, &kParse, &kNew, &kAlloc},
         {&kOther, &kSave, &kParse, &kNew, &kAlloc},
         true},
        {"a middle entry differs",
         {&kMain, &kLoad, &kParse, &kNew, &kAlloc},
         {&kMain, &kLoad, &kWrite, &kNew, &kAlloc},
         false},
        {"depths differ", {&kMain, &kLoad, &kParse, &kNew, &kAlloc}, {&kMain, &kLoad, &kParse, &kNew}, false},
        {"shallow stacks", {&kMain}, {&kLoad, &kParse}, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Zel_Ll list;
        Zel_Ll_Init(&list);
        for (const auto *stack : {&t.first, &t.second}) {
            // Sized up front so that the addresses stored in the slots stay valid while the loop
            // fills the vector. Frame does not fit here because the number of entries varies by
            // case and it cannot be copied.
            std::vector<Zel_Fstack_Entry> entries(stack->size());
            int32_t *depth = zel_oe_fstack_size();
            // Remembered so that the whole stack can be dropped in one step before the entries go
            // out of scope.
            const int32_t base = *depth;
            for (size_t i = 0; i < stack->size(); ++i) {
                entries[i] = {(*stack)[i], 0, 0};
                zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entries[i];
                ++*depth;
            }
            ASSERT_NE(Zel_Call_Src_Track(&list, 1, 0.0), nullptr);
            *depth = base;
        }
        EXPECT_EQ(list.count, t.same ? 1 : 2);
        // Of the cases above, this holds for the shallow one alone, with one and two entries.
        if (t.first.size() < 3) {
            // Fewer than three entries: a record that names nothing.
            ASSERT_NE(only_record(&list), nullptr);
            EXPECT_EQ(only_record(&list)->length, 0);
            EXPECT_EQ(only_record(&list)->names, nullptr);
        }
        Zel_Call_Srclist_Dealloc(&list);
    }
}

TEST(CallSrc, StacksDeeperThanTheSlotsNameTheLostEntriesUnavailable) {
    zel_mem_init();
    // The 76 extra pushes overwrite the 76 oldest entries, so that many names are lost at the
    // outer end.
    const int kDeep = ZELC_FSTACK_SLOTS + 76;
    std::vector<Zel_Fstack_Entry> entries((size_t)kDeep, Zel_Fstack_Entry{&kParse, 0, 0});
    int32_t *depth = zel_oe_fstack_size();
    for (auto &e : entries) zel_oe_fstack()[(*depth)++ % ZELC_FSTACK_SLOTS] = &e;
    Zel_Ll list;
    Zel_Ll_Init(&list);
    // Must run before the depth is lowered again, as the tracker reads the stack as it stands.
    Zel_Call_Src *r = Zel_Call_Src_Track(&list, 1, 0.0);
    *depth -= kDeep;
    ASSERT_NE(r, nullptr);
    // The length follows the depth and not the number of entries still held: ZELC_FSTACK_SLOTS +
    // 76 - 2.
    ASSERT_EQ(r->length, kDeep - 2);
    // Only the innermost ZELC_FSTACK_SLOTS entries are still held.
    EXPECT_EQ(r->names[ZELC_FSTACK_SLOTS - 3], kParse.name);
    // names[i] stands for stack index i + 2. The last index held is ZELC_FSTACK_SLOTS - 1, at
    // names[ZELC_FSTACK_SLOTS - 3], so the placeholder starts one further on and runs to the end
    // of the array.
    EXPECT_STREQ(r->names[ZELC_FSTACK_SLOTS - 2], ZELC_FSTACK_NO_NAME);
    EXPECT_STREQ(r->names[kDeep - 3], ZELC_FSTACK_NO_NAME);
    Zel_Call_Srclist_Dealloc(&list);
}

// A table of the three allocators: where each records and how much.
struct AllocCase {
    const char *what;
    void *(*alloc)(void);
    void (*release)(void *);
    // Functions and not list addresses, because two of the lists lie in descriptors that are
    // obtained at run time, after the table itself has been initialised.
    Zel_Ll *(*sources)(void);
    Zel_Ll *(*sinks)(void);
    // What a single allocation adds to object_count, in the allocator's own unit: bytes including
    // the header for general memory, elements for a category, one object for a pool.
    int64_t count;
    const char *name;  // the name mem_track_object gives it
};

// Called again for every use of the category, so the tests depend on a repeated registration
// succeeding and giving the same descriptor.
Zel_Catmem_Desc *probe_category() {
    Zel_Catmem_Desc *d = nullptr;
    EXPECT_EQ(Zel_Catmem_Register("tracking probe", 4, nullptr, &d), 1);
    return d;
}
Zel_Poolmem_Desc *probe_type() {
    Zel_Poolmem_Desc *d = nullptr;
    // Looks the type up first, so that it is defined once and later calls find that definition.
    if (Zel_Poolmem_Name_To_Desc("tracking probe type", &d) != 1) {
        EXPECT_EQ(Zel_Define_Object(&d, "tracking probe type", 40, 4, 4), 1);
    }
    return d;
}

const AllocCase kAllocCases[] = {
    {"general", [] { return Zel_Alloc_Memory(100); }, [](void *p) { Zel_Dealloc_Memory(p); },
     [] { return &ZelI_Genmem_Src_List; }, [] { return &ZelI_Genmem_Snk_List; }, 100 + ZELC_MEM_HEADER_SIZE, "general"},
    {"categorized", [] { return Zel_Catmem_Alloc(probe_category(), 7); }, [](void *p) { Zel_Catmem_Dealloc(p); },
     [] { return &probe_category()->source_list; }, [] { return &probe_category()->sink_list; }, 7, "tracking probe"},
    {"pooled", [] { return Zel_Alloc_Object(probe_type()); }, [](void *p) { Zel_Poolmem_Dealloc(p); },
     [] { return &probe_type()->source_list; }, [] { return &probe_type()->sink_list; }, 1, "tracking probe type"},
};

// Allocates and releases under the same frames, so the source and the sink record get the same
// names. It returns void because ASSERT_NE can only be used in a function that does.
void alloc_and_release_from_stack(const AllocCase &t, bool save_path) {
    Frame f0(&kMain);
    Frame f1(save_path ? &kSave : &kLoad);
    Frame f2(save_path ? &kWrite : &kParse);
    Frame f3(&kNew);
    Frame f4(&kAlloc);
    void *p = t.alloc();
    ASSERT_NE(p, nullptr);
    t.release(p);
}

// Each tracking test starts and ends with tracking off and the records of
// the three allocators released, so that the tests also pass one after the
// other in one process.
class MemTrack : public ::testing::Test {
protected:
    static void Clear() {
        // Tracking goes off before anything else, so that the work of clearing adds no records of
        // its own.
        ZelE_Mem_Src_Track = 0;
        ZelE_Mem_Src_Track_Object_Set = 0;
        // Comes before the loop because sources() and sinks() register the probe category and
        // define the probe type on first use.
        zel_mem_init();
        for (const AllocCase &t : kAllocCases) {
            Zel_Call_Srclist_Dealloc(t.sources());
            Zel_Call_Srclist_Dealloc(t.sinks());
        }
    }
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
};

// The load path runs twice and the save path once, giving two records whose calls add up to 3 and
// whose objects add up to three times the case's count; for the categorized case that is 3 * 7 =
// 21.
TEST_F(MemTrack, AllocatorsRecordSourcesAndSinks) {
    zel_mem_init();
    ZelE_Mem_Src_Track = 1;
    for (const AllocCase &t : kAllocCases) {
        SCOPED_TRACE(t.what);
        alloc_and_release_from_stack(t, false);
        alloc_and_release_from_stack(t, false);
        alloc_and_release_from_stack(t, true);
        for (Zel_Ll *list : {t.sources(), t.sinks()}) {
            ASSERT_EQ(list->count, 2);  // two distinct stacks; the tracker's own memory is not tracked
            int64_t calls = 0, objects = 0;
            for (Zel_Ll_Cell *c = list->head; c; c = c->next) {
                const auto *r = static_cast<const Zel_Call_Src *>(c->element);
                calls += r->call_count;
                objects += r->object_count;
                ASSERT_EQ(r->length, 3);
                EXPECT_EQ(r->names[2], kMain.name);
            }
            EXPECT_EQ(calls, 3);
            EXPECT_EQ(objects, 3 * t.count);
        }
    }
    ZelE_Mem_Src_Track = 0;
}

TEST_F(MemTrack, OffOrNarrowedToOtherMemoryRecordsNothing) {
    zel_mem_init();
    for (const AllocCase &t : kAllocCases) {
        SCOPED_TRACE(t.what);
        // The previous round ends with tracking on and narrowed to its own name, so both switches
        // are reset before the "off" step.
        ZelE_Mem_Src_Track = 0;
        ZelE_Mem_Src_Track_Object_Set = 0;
        alloc_and_release_from_stack(t, false);
        EXPECT_EQ(t.sources()->count, 0);
        // Narrowed to another memory: nothing; to this one: recorded.
        ZelE_Mem_Src_Track = 1;
        ZelE_Mem_Src_Track_Object_Set = 1;
        snprintf(ZelE_Mem_Src_Track_Object, sizeof ZelE_Mem_Src_Track_Object, "%s", "string data");
        alloc_and_release_from_stack(t, false);
        EXPECT_EQ(t.sources()->count, 0);
        // Also covers the release made while tracking was off, as nothing has emptied the list
        // since.
        EXPECT_EQ(t.sinks()->count, 0);
        snprintf(ZelE_Mem_Src_Track_Object, sizeof ZelE_Mem_Src_Track_Object, "%s", t.name);
        alloc_and_release_from_stack(t, false);
        EXPECT_EQ(t.sources()->count, 1);
        EXPECT_EQ(t.sinks()->count, 1);
    }
    // General memory was recorded only while the narrowing named it.
    ASSERT_NE(only_record(&ZelI_Genmem_Src_List), nullptr);
    // The two later rounds ran with tracking on but narrowed to other names; a second call here
    // would mean that their allocations had leaked into the general list.
    EXPECT_EQ(only_record(&ZelI_Genmem_Src_List)->call_count, 1);
    ZelE_Mem_Src_Track = 0;
    ZelE_Mem_Src_Track_Object_Set = 0;
}

TEST_F(MemTrack, ReportsAndTheTrackerAreNotTracked) {
    zel_mem_init();
    Zel_Catmem_Desc *lines = nullptr;
    // The category that text list lines are allocated from; its two lists show whether a report
    // was tracked.
    ASSERT_EQ(Zel_Catmem_Name_To_Desc("textlist line", &lines), 1);
    ZelE_Mem_Src_Track = 1;
    {
        Frame f0(&kMain);
        Frame f1(&kLoad);
        Frame f2(&kParse);
        void *p = Zel_Alloc_Memory(32);
        ASSERT_NE(p, nullptr);
        Zel_Ll text;
        Zel_Genmem_Src_Report(&text);  // makes textlist lines and list cells
        // With three frames only the outermost is left after the two innermost are dropped: empty
        // line, heading, rule and one name.
        EXPECT_EQ(Zel_Textlist_Line_Count(&text), 4);
        // Runs with tracking on and not suspended, so the four line releases are recorded in the
        // sink list, all in one record because the stack is the same.
        Zel_Textlist_Lines_Dealloc(&text);
        // The output is thrown away; the two prints matter here only for what they might add to
        // the lists.
        testing::internal::CaptureStdout();
        Zel_Memstats_Print_Sources("general", 0);
        Zel_Memstats_Print_Table(0, 1);
        testing::internal::GetCapturedStdout();
        Zel_Dealloc_Memory(p);
    }
    EXPECT_EQ(lines->source_list.count, 0);
    // Only the four lines this test released itself; the printed reports
    // released theirs while suspended.
    ASSERT_NE(only_record(&lines->sink_list), nullptr);
    EXPECT_EQ(only_record(&lines->sink_list)->call_count, 4);
    EXPECT_EQ(ZelI_Genmem_Src_List.count, 1);
    EXPECT_EQ(ZelI_Genmem_Snk_List.count, 1);
    Zel_Poolmem_Desc *cells = nullptr;
    ASSERT_EQ(Zel_Poolmem_Name_To_Desc("linked list cell", &cells), 1);
    // Cells were made here only by reports and by the tracker, so a single record would mean that
    // one of them had tracked itself.
    EXPECT_EQ(cells->source_list.count, 0);

    // While suspended, the allocators' entry point records nothing.
    Zel_Ll list;
    Zel_Ll_Init(&list);
    ZelI_Memstats_Src_Track_Disable = 1;
    EXPECT_EQ(Zel_Memstats_Alloc_Src_Track(&list, 5), nullptr);
    EXPECT_EQ(list.count, 0);
    ZelI_Memstats_Src_Track_Disable = 0;
    Zel_Call_Src *r = Zel_Memstats_Alloc_Src_Track(&list, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->object_count, 5);
    // The tracker must leave the flag as it found it, or later allocations would go unrecorded.
    EXPECT_EQ(ZelI_Memstats_Src_Track_Disable, 0);
    Zel_Call_Srclist_Dealloc(&list);
    ZelE_Mem_Src_Track = 0;
}

TEST_F(MemTrack, PrintSourcesByNameAndUnknownNamesPrintNothing) {
    zel_mem_init();
    ZelE_Mem_Src_Track = 1;
    Zel_Catmem_Desc *d = probe_category();
    // Declared outside the block so that the release can wait until tracking is off, which keeps
    // the sink list empty for the second case.
    void *p = nullptr;
    {
        // Of these four frames the record keeps kLoad and kMain, so the expected listing ends with
        // two names.
        Frame f0(&kMain);
        Frame f1(&kLoad);
        Frame f2(&kParse);
        Frame f3(&kNew);
        p = Zel_Catmem_Alloc(d, 3);
    }
    ASSERT_NE(p, nullptr);
    ZelE_Mem_Src_Track = 0;
    const std::string want =
        "\nStack 1 of 1 - Total object count (3), call count (1), assoc call count (0), time "
        "(0.000000)\n" +
        rule(85) + "\tmain (int argc)\n\tmodel_load (const char *name)\n";
    struct Case {
        const char *name;
        // Zero prints the source list and one the sink list.
        int sinks;
        std::string out;
    };
    const Case cases[] = {
        {"tracking probe", 0, want}, {"tracking probe", 1, ""},  // nothing released yet
        {"no such memory", 0, ""},   {"General", 0, ""},        {nullptr, 0, ""},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name ? t.name : "(null)");
        testing::internal::CaptureStdout();
        Zel_Memstats_Print_Sources(t.name, t.sinks);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), t.out);
    }
    Zel_Ll text;
    Zel_Catmem_Src_Report(d, &text);
    // Empty line, heading, rule and two names; the same listing as the printed one, fetched
    // through the descriptor.
    EXPECT_EQ(Zel_Textlist_Line_Count(&text), 5);
    Zel_Textlist_Lines_Dealloc(&text);
    Zel_Catmem_Dealloc(p);
}

// The kilobytes that the table gives to "other" and "general", gathered the
// way the table gathers them.
void other_and_general(int threshold, int detail, long long *other, long long *general) {
    Zel_Ll a, b;
    // au and bu receive the kilobytes of memory that falls short of the threshold and gets no row,
    // and their sum is "other". al and bl are not used. "general" is rounded up, so 1 to 1024
    // bytes give 1 and 1025 give 2.
    int al = 0, au = 0, bl = 0, bu = 0;
    Zel_Poolmem_Stats_List(&a, &al, &au, threshold, detail);
    Zel_Catmem_Stats_List(&b, &bl, &bu, threshold, detail);
    *other = (long long)au + bu;
    *general = (long long)((ZelI_Genmem_Total + 1023) / 1024);
    Zel_Textlist_Lines_Dealloc(&a);
    Zel_Textlist_Lines_Dealloc(&b);
}

// Two fixed rows and fourteen categories make sixteen, the smallest number that reaches the second
// header. Each block needs 301 KB, just above the threshold of 300, so each category gets its own
// row.
TEST(MemTable, SixteenRowsGetRulesEveryFiveAndHeadersEveryFifteen) {
    zel_mem_init();
    const int kThreshold = 300;  // above anything the library holds itself
    std::vector<void *> blocks;
    std::string rows;
    for (int i = 0; i < 14; ++i) {
        Zel_Catmem_Desc *d = nullptr;
        const std::string name = fmt("zz table probe %02d", i);
        ASSERT_EQ(Zel_Catmem_Register(name.c_str(), 1, nullptr, &d), 1);
        blocks.push_back(Zel_Catmem_Alloc(d, 307200));  // 300 KB + header: 301 KB
        ASSERT_NE(blocks.back(), nullptr);
    }
    long long other = 0, general = 0;
    // Taken after the blocks are allocated and just before printing, since both figures depend on
    // what is held at that moment.
    other_and_general(kThreshold, 0, &other, &general);
    std::vector<std::string> row;
    // The widths add up to 32 + 4 * 9 + 11 = 79 columns, one less than the rule. These two rows
    // come first and show dashes where a count does not apply.
    row.push_back(fmt("%-32s%9s%9s%9s%9s%11lld", "general", "-", "-", "-", "-", general));
    row.push_back(fmt("%-32s%9s%9s%9s%9s%11lld", "other", "-", "-", "-", "-", other));
    for (int i = 0; i < 14; ++i)
        row.push_back(fmt("%-32s%9d%9d%9s%9d%11d", fmt("zz table probe %02d", i).c_str(), 1, 307200, "-", 307200, 301));
    const std::string header =
        fmt("%-32s%9s%9s%9s%9s%11s\n", "Memory Category", "Bytes", "#Use", "#Free", "#Total", "Total(KB)");
    std::string want = "\n\n" + rule(80) + "\t\tObject Allocation Statistics\n" + rule(80);
    for (int k = 0; k < 16; ++k) {
        // Row 15 is the last one and gets a rule, the header and another rule before it, just as
        // row 0 does.
        if (k == 0 || k == 5 || k == 10 || k == 15) want += rule(80);
        if (k == 0 || k == 15) want += header + rule(80);
        want += row[(size_t)k] + "\n";
    }
    // The 10 characters of the label and a width of 69 end at column 79, under the last column.
    // The blocks contribute 14 * 301 = 4214.
    want += rule(80) + fmt("Total (KB)%69lld\n", 14 * 301 + other + general);

    testing::internal::CaptureStdout();
    Zel_Memstats_Print_Table(kThreshold, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    for (void *b : blocks) Zel_Catmem_Dealloc(b);
}

TEST(MemTable, DetailFormAndThresholds) {
    zel_mem_init();
    // Threshold 0 lists everything: "other" is 0.
    long long other = -1, general = -1;
    other_and_general(0, 1, &other, &general);
    EXPECT_EQ(other, 0);
    testing::internal::CaptureStdout();
    Zel_Memstats_Print_Table(0, 1);
    const std::string all = testing::internal::GetCapturedStdout();
    EXPECT_NE(all.find(fmt("%-32s%9s%9s%9s%9s%9s%9s%9s%11d\n", "other", "-", "-", "-", "-", "-", "-", "-", 0)),
              std::string::npos);
    EXPECT_NE(all.find(fmt("%-32s%9s%9s%9s%9s%9s%9s%9s%11s\n", "Memory Category", "Bytes", "#Alloc", "#Dealloc",
                           "#Resv", "#Use", "#Free", "#Total", "Total(KB)")),
              std::string::npos);
    // The leading newline ties the name to the start of a row.
    EXPECT_NE(all.find(fmt("\n%-32s", "linked list cell")), std::string::npos);

    // A threshold above everything: only "general" and "other".
    const int kHuge = 1 << 30;
    other_and_general(kHuge, 1, &other, &general);
    const std::string r = rule(108);
    const std::string want =
        "\n\n" + r + "\t\tObject Allocation Statistics\n" + r + r +
        fmt("%-32s%9s%9s%9s%9s%9s%9s%9s%11s\n", "Memory Category", "Bytes", "#Alloc", "#Dealloc", "#Resv", "#Use",
            "#Free", "#Total", "Total(KB)") +
        r + fmt("%-32s%9s%9s%9s%9s%9s%9s%9s%11lld\n", "general", "-", "-", "-", "-", "-", "-", "-", general) +
        fmt("%-32s%9s%9s%9s%9s%9s%9s%9s%11lld\n", "other", "-", "-", "-", "-", "-", "-", "-", other) + r +
        fmt("Total (KB)%96lld\n", other + general);
    // With no rows listed, the pool and category memory is all in "other"; zero would make the
    // comparison below say little.
    EXPECT_GT(other, 0);
    testing::internal::CaptureStdout();
    Zel_Memstats_Print_Table(kHuge, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

}  // namespace
