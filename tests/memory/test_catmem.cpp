// Categorized memory: registration, allocation, release, counts, failures.

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mem_report.h"
#include "zel.h"

namespace {

// Exercises categorized memory through its C calls: descriptors are registered or looked up by
// name, blocks are allocated and released under them, and the descriptor's counters are compared
// before and after. Calls that should be refused run inside MemReport::of, which resets the
// message count, makes the call and hands back the report text for comparison. The descriptors are
// shared by the whole process, which is why counts are checked as differences from a starting
// value, and zel_mem_init must run before the ZelI_Obtype_ globals are read.
class Catmem : public ::testing::Test {
protected:
    void SetUp() override { zel_mem_init(); }
};

TEST_F(Catmem, LibraryCategoriesInNameOrder) {
    struct Case {
        Zel_Catmem_Desc *desc;
        const char *name;
        int size;
        bool constant;
    } cases[] = {
        {ZelI_Obtype_Stringchar, "string data", 1, false},
        {ZelI_Obtype_Stringchar_Const, "string data [const]", 1, true},
        {ZelI_Obtype_Double, "double precision value", 8, false},
        {ZelI_Obtype_Int, "integer value", 4, false},
        {ZelI_Obtype_Pointer, "pointer value", (int)sizeof(void *), false},
        {ZelI_Obtype_Catmem_Textline, "textlist line", 256, false},
        {ZelI_Obtype_Pstate_Memory, "persistant state support", 1, false},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.desc, nullptr) << c.name;
        EXPECT_STREQ(c.desc->name, c.name);
        EXPECT_EQ(c.desc->element_size, c.size) << c.name;
        EXPECT_EQ((c.desc->flags & ZELD_CATMEM_CONSTANT) != 0, c.constant) << c.name;
        // The lookup by name has to lead to the very descriptor the global points to, not to a
        // second one with equal fields.
        Zel_Catmem_Desc *found = nullptr;
        EXPECT_EQ(Zel_Catmem_Name_To_Desc(c.name, &found), 1);
        EXPECT_EQ(found, c.desc);
    }
    std::vector<std::string> names;
    for (Zel_Ll_Cell *c = ZelI_Catmem_Desc_List.head; c; c = c->next)
        names.push_back(static_cast<Zel_Catmem_Desc *>(c->element)->name);
    // An exact count of everything registered so far: a category added to the library's start-up,
    // or one registered by a test that ran earlier in the same process, changes it.
    EXPECT_EQ(names.size(), 13u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(Catmem, Registration) {
    Zel_Catmem_Desc *a = nullptr, *b = nullptr;
    // Registering a known name with its own size finds the existing descriptor, so independent
    // callers can share a category.
    EXPECT_EQ(Zel_Catmem_Register("integer value", 4, nullptr, &a), 1);
    EXPECT_EQ(a, ZelI_Obtype_Int);
    EXPECT_EQ(Zel_Catmem_Register("my records", 12, nullptr, &a), 1);
    EXPECT_EQ(Zel_Catmem_Register("my records", 12, nullptr, &b), 1);
    EXPECT_EQ(a, b);
    // The same name with a larger element size is refused (its blocks
    // would be too small); another kind or a smaller size finds the
    // category as it was registered.
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Register("my records", 16, nullptr, &b), -1); });
    EXPECT_TRUE(r.made);
    // b still held the descriptor from the call before, so this null was written by the refusal.
    EXPECT_EQ(b, nullptr);
    for (int constant : {1, 0}) {
        b = nullptr;
        MemReport quiet =
            MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Register_Core("my records", 8, nullptr, &b, constant), 1); });
        EXPECT_FALSE(quiet.made) << constant;
        EXPECT_EQ(b, a) << constant;
        // Asking for 8 bytes, first as constant and then as plain, leaves the 12 bytes and the
        // clear flag of the first registration.
        EXPECT_EQ(a->element_size, 12);
        EXPECT_EQ(a->flags & ZELD_CATMEM_CONSTANT, 0u);
    }
    // The library's constant category, registered again as a plain one
    // after start-up.
    MemReport quiet = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Register("string data [const]", 1, nullptr, &b), 1); });
    EXPECT_FALSE(quiet.made);
    EXPECT_EQ(b, ZelI_Obtype_Stringchar_Const);
    EXPECT_NE(ZelI_Obtype_Stringchar_Const->flags & ZELD_CATMEM_CONSTANT, 0u);
    // Gives b a known value, to show that a missing name leaves the output alone while a refused
    // size or an unknown name sets it to null.
    b = a;
    EXPECT_EQ(Zel_Catmem_Register(nullptr, 4, nullptr, &b), -1);
    EXPECT_EQ(b, a);  // untouched
    EXPECT_EQ(Zel_Catmem_Register("sizeless", 0, nullptr, &b), -1);
    EXPECT_EQ(Zel_Catmem_Name_To_Desc("sizeless", &b), -1);
    EXPECT_EQ(b, nullptr);
}

TEST_F(Catmem, LongNameKeepsItsLast48) {
    // 60 characters, of which the descriptor keeps the last 48: the twelve a's go and only the b's
    // remain.
    const std::string name = std::string(12, 'a') + std::string(48, 'b');
    Zel_Catmem_Desc *d = nullptr;
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Register(name.c_str(), 2, nullptr, &d), 1); });
    EXPECT_EQ(r.title, ZelI_Error_Diag_Title);
    EXPECT_EQ(r.package, "zel_catmem");
    EXPECT_EQ(r.m1, "Categorized memory descriptor name too long (truncated):");
    EXPECT_EQ(r.m2, name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->name), std::string(48, 'b'));
    Zel_Catmem_Desc *found = nullptr;
    // A lookup does not shorten its argument, so the 60-character name is unknown although
    // registering it succeeded.
    EXPECT_EQ(Zel_Catmem_Name_To_Desc(name.c_str(), &found), -1);
    EXPECT_EQ(Zel_Catmem_Name_To_Desc(std::string(48, 'b').c_str(), &found), 1);
}

TEST_F(Catmem, AllocationCountsAndRelease) {
    Zel_Catmem_Desc *d = ZelI_Obtype_Double;
    const int64_t live = d->live_elements, allocs = d->allocations, deallocs = d->deallocations;
    auto *p = static_cast<double *>(Zel_Catmem_Alloc(d, 3));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] + p[1] + p[2], 0.0);
    // live_elements counts elements and rises by 3, while allocations counts calls and rises by 1.
    EXPECT_EQ(d->live_elements, live + 3);
    EXPECT_EQ(d->allocations, allocs + 1);
    EXPECT_EQ(Zel_Unimem_Identify(p), ZELD_UNIMEM_CATEGORIZED);
    EXPECT_EQ(Zel_Catmem_Dealloc(p), 1);
    EXPECT_EQ(d->live_elements, live);
    EXPECT_EQ(d->deallocations, deallocs + 1);
    // Second release.
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Dealloc(p), -1); });
    EXPECT_EQ(r.m2, "Address has already been deallocated.");
    // A refused release is not counted, so the total stays one above its starting value.
    EXPECT_EQ(d->deallocations, deallocs + 1);
}

TEST_F(Catmem, RefusedCounts) {
    // The last count is the smallest power of two that is too large here: 268435456 elements of 8
    // bytes are 2147483648 bytes, one more than a 32-bit int can hold.
    struct Case {
        int count;
        const char *m1;
    } cases[] = {
        {0, "Zel_Catmem_Alloc requested to allocate 0 bytes."},
        {-3, "Zel_Catmem_Alloc requested -3 elements of 8 bytes."},
        {1 << 28, "Zel_Catmem_Alloc requested 268435456 elements of 8 bytes."},
    };
    for (const Case &c : cases) {
        // Starts non-null, so the null checked below must come from the call.
        void *p = reinterpret_cast<void *>(1);
        MemReport r = MemReport::of([&] { p = Zel_Catmem_Alloc(ZelI_Obtype_Double, c.count); });
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(r.title, ZelI_Error_Diag_Title);
        EXPECT_EQ(r.package, "Zel (Quintara)");
        EXPECT_EQ(r.m1, c.m1);
        EXPECT_EQ(r.m2, "Request failed.");
    }
}

TEST_F(Catmem, ConstantBlocksStay) {
    auto *s = static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Stringchar_Const, 4));
    ASSERT_NE(s, nullptr);
    strcpy(s, "abc");
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Dealloc(s), -1); });
    EXPECT_EQ(r.title, ZelI_Error_Recover_Title);
    EXPECT_EQ(r.m2, "Memory address is a constant memory block.");
    EXPECT_STREQ(s, "abc");
    void *copy = nullptr;
    EXPECT_EQ(Zel_Unimem_Copy_Create(s, &copy), 1);
    // Copying a constant block gives back its own address; sharing it works because the block
    // can't be released.
    EXPECT_EQ(copy, s);
}

}  // namespace
