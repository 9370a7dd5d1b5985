// Pooled object memory: definition, blocks, free lists, options, failures.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "mem_report.h"
#include "zel.h"

namespace {

// Counts by walking the next links from the head, so it checks the list itself instead of a stored
// counter. A descriptor without blocks gives 0.
int blocks_of(const Zel_Poolmem_Desc *d) {
    int n = 0;
    for (const Zel_Poolmem_Block *b = d->block_head; b; b = b->next) ++n;
    return n;
}

// Initialises the memory library before each test, since the tests read the library's predefined
// types and define further ones.
class Poolmem : public ::testing::Test {
protected:
    void SetUp() override { zel_mem_init(); }
};

TEST_F(Poolmem, LibraryTypesExistInNameOrder) {
    Zel_Poolmem_Desc *d = nullptr;
    // Defining a name that is already taken returns -1 but still sets d to the existing
    // descriptor. The size and counts passed here are not applied: the first block keeps its
    // capacity of 1000.
    EXPECT_EQ(Zel_Define_Object(&d, "linked list cell", 24, 10, 10), -1);
    EXPECT_EQ(d, ZelI_Obtype_Ll_Cell);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->object_size, (int)sizeof(Zel_Ll_Cell));
    EXPECT_EQ(ZelI_Obtype_Ll_Desc->object_size, (int)sizeof(Zel_Ll));
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->block_head->capacity, 1000);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->dont_clear, 1);
    EXPECT_EQ(ZelI_Obtype_Short_Term_Ll_Cell->dont_clear, 0);
    EXPECT_STREQ(Zel_Poolmem_Desc_To_Name(ZelI_Obtype_Short_Term_Ll_Desc), "linked list desc.[short]");
    std::vector<std::string> names;
    for (Zel_Ll_Cell *c = ZelI_Obstate_List.head; c; c = c->next)
        names.push_back(static_cast<Zel_Poolmem_Desc *>(c->element)->name);
    // Holds only if no type defined by another test is in the list at this point.
    EXPECT_EQ(names.size(), 6u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names[0];
    ASSERT_EQ(Zel_Poolmem_Name_To_Desc("linked list desc.[long]", &d), 1);
    EXPECT_EQ(d, ZelI_Obtype_Long_Term_Ll_Desc);
    EXPECT_EQ(Zel_Poolmem_Name_To_Desc("no such type", &d), -1);
    // A failed lookup clears the output, so d doesn't keep the descriptor found just before.
    EXPECT_EQ(d, nullptr);
}

// A null name, a size of zero and a growth of zero are each refused, the last even though the
// first block alone would be valid.
TEST_F(Poolmem, RefusedDefinitions) {
    struct Case {
        const char *name;
        unsigned size;
        int first, grow;
        const char *title, *package, *m1;
    } cases[] = {
        {nullptr, 8, 1, 1, ZelI_Error_Recover_Title, "zel_poolmem", "Object memory descriptor name is NIL;"},
        {"zero", 0, 1, 1, ZelI_Error_Diag_Title, "Zel (Quintara)",
         "Zel_Define_Object requested to define object of 0 bytes."},
        {"no growth", 8, 1, 0, ZelI_Error_Diag_Title, "Zel (Quintara)",
         "Zel_Define_Object requested objects of 8 bytes, 1 in the first block, 0 in each further block."},
    };
    for (const Case &c : cases) {
        // A non-null dummy, so the check below proves that a refused definition writes null to the
        // output.
        Zel_Poolmem_Desc *d = reinterpret_cast<Zel_Poolmem_Desc *>(1);
        int rc = 0;
        MemReport r = MemReport::of([&] { rc = Zel_Define_Object(&d, c.name, c.size, c.first, c.grow); });
        EXPECT_EQ(rc, -1) << c.m1;
        EXPECT_EQ(d, nullptr) << c.m1;
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.package, c.package);
        EXPECT_EQ(r.m1, c.m1);
    }
}

TEST_F(Poolmem, LongNameKeepsItsEnd) {
    // 74 characters, ten more than are kept. The different letters show which end is cut: the ten
    // x go and the 64 y stay.
    const std::string name = std::string(10, 'x') + std::string(64, 'y');
    Zel_Poolmem_Desc *d = nullptr;
    // An overlong name is reported, yet the definition still succeeds with 1.
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Define_Object(&d, name.c_str(), 8, 1, 1), 1); });
    EXPECT_EQ(r.m1, "Object memory descriptor name too long:");
    EXPECT_EQ(r.m2, name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->name), std::string(64, 'y'));
}

TEST_F(Poolmem, SmallSizesAreRaised) {
    Zel_Poolmem_Desc *d = nullptr;
    // Four objects per block put a and b in the same block, so their distance can be measured.
    ASSERT_EQ(Zel_Define_Object(&d, "three", 3, 4, 4), 1);
    EXPECT_EQ(d->object_size, ZELC_POOLMEM_MIN_OBJECT);
    auto *a = static_cast<char *>(Zel_Alloc_Object(d));
    auto *b = static_cast<char *>(Zel_Alloc_Object(d));
    // Neighbours are one raised object size plus one header apart, not the three bytes asked for.
    EXPECT_EQ(b - a, ZELC_POOLMEM_MIN_OBJECT + ZELC_MEM_HEADER_SIZE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
}

// Follows one type through growth and shrinkage: two objects fill the first block, the third adds
// a block of three at the front, and releasing the first two empties the old block so that it is
// returned.
TEST_F(Poolmem, BlocksGrowAndEmptyBlocksGoBack) {
    Zel_Poolmem_Desc *d = nullptr;
    ASSERT_EQ(Zel_Define_Object(&d, "two then three", 32, 2, 3), 1);
    Zel_Poolmem_Block *first = d->block_head;
    EXPECT_EQ(first->capacity, 2);
    void *o1 = Zel_Alloc_Object(d);
    void *o2 = Zel_Alloc_Object(d);
    const int64_t in_use_before = Zel_Memory_In_Use();
    void *o3 = Zel_Alloc_Object(d);
    ASSERT_NE(o3, nullptr);
    EXPECT_EQ(blocks_of(d), 2);
    EXPECT_EQ(d->block_head->capacity, 3);
    EXPECT_EQ(d->current_block, d->block_head);
    EXPECT_EQ(d->block_head->next, first);
    EXPECT_EQ(first->prev, d->block_head);
    EXPECT_GT(Zel_Memory_In_Use(), in_use_before);
    EXPECT_EQ(d->in_use, 3);
    EXPECT_EQ(Zel_Dealloc_Object(d, o1), 1);
    EXPECT_EQ(blocks_of(d), 2);
    // Only released objects are counted. The new block still has two objects that were never
    // issued, and they don't appear in free_count.
    EXPECT_EQ(d->free_count, 1);
    EXPECT_EQ(Zel_Dealloc_Object(d, o2), 1);
    EXPECT_EQ(blocks_of(d), 1);   // the first block went back
    EXPECT_EQ(d->free_count, 0);  // with its objects off the free list
    // The returned block's objects must leave the free list with it, or a later allocation would
    // hand out memory that is gone.
    EXPECT_EQ(d->free_head, nullptr);
    EXPECT_EQ(Zel_Memory_In_Use(), in_use_before);
    // Three allocations less two releases.
    EXPECT_EQ(d->in_use, 1);
    EXPECT_EQ(d->allocations, 3);
    EXPECT_EQ(d->deallocations, 2);
    // The only block stays even when all of its objects are back.
    EXPECT_EQ(Zel_Poolmem_Dealloc(o3), 1);
    EXPECT_EQ(blocks_of(d), 1);
    EXPECT_EQ(d->free_count, 1);
}

TEST_F(Poolmem, DontDeallocKeepsBlocks) {
    Zel_Poolmem_Desc *d = nullptr;
    // One object per block, so five allocations need five blocks. Without the option, emptied
    // blocks would go back as in the test above.
    ASSERT_EQ(Zel_Define_Object(&d, "kept", 16, 1, 1), 1);
    Zel_Poolmem_Class_Option_Dont_Dealloc(d);
    std::vector<void *> objs;
    for (int i = 0; i < 5; ++i) objs.push_back(Zel_Alloc_Object(d));
    EXPECT_EQ(blocks_of(d), 5);
    for (void *o : objs) EXPECT_EQ(Zel_Poolmem_Dealloc(o), 1);
    EXPECT_EQ(blocks_of(d), 5);
    EXPECT_EQ(d->free_count, 5);
    // Reuse is last in, first out.
    EXPECT_EQ(Zel_Alloc_Object(d), objs.back());
}

// Fills an object with 0xAB, releases it and allocates it again. The first 16 bytes come back as
// zero either way, and the other 32 keep the pattern only when the option is set.
TEST_F(Poolmem, ReuseClearsUnlessDontClear) {
    for (int dont_clear : {0, 1}) {
        Zel_Poolmem_Desc *d = nullptr;
        ASSERT_EQ(Zel_Define_Object(&d, dont_clear ? "keeps" : "clears", 48, 4, 4), 1);
        if (dont_clear) Zel_Poolmem_Class_Option_Dont_Clear(d);
        auto *o = static_cast<unsigned char *>(Zel_Alloc_Object(d));
        memset(o, 0xAB, 48);
        ASSERT_EQ(Zel_Poolmem_Dealloc(o), 1);
        auto *again = static_cast<unsigned char *>(Zel_Alloc_Object(d));
        // Fatal, because the byte checks mean nothing unless the same object came back.
        ASSERT_EQ(again, o);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(again[i], 0) << i;  // the link words
        for (int i = 16; i < 48; ++i) EXPECT_EQ(again[i], dont_clear ? 0xAB : 0) << i;
    }
}

TEST_F(Poolmem, SameTypeCopy) {
    auto *o = static_cast<char *>(Zel_Alloc_Object(ZelI_Obtype_Ll_Desc));
    int size = 0;
    // Takes the type from an existing object and returns a new object of that type, with its size
    // in the second argument.
    void *n = Zel_Poolmem_Alloc_Same_Type(o, &size);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(size, (int)sizeof(Zel_Ll));
    EXPECT_EQ(Zel_Dealloc_Object(ZelI_Obtype_Ll_Desc, n), 1);
    // The address of a local variable is not a pooled object, so the result is null and the size
    // is set to 0.
    EXPECT_EQ(Zel_Poolmem_Alloc_Same_Type(&size, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Zel_Poolmem_Dealloc(o), 1);
}

}  // namespace
