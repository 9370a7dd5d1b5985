// With "-mem_optimize off" on the command line every allocator serves
// general memory, for the whole run.

#include <gtest/gtest.h>

#include "mem_report.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

class GeneralOnly : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        char a0[] = "prog", a1[] = "-mem_optimize", a2[] = "off";
        char *argv[] = {a0, a1, a2, nullptr};
        Zel_Open(3, argv);
        // A later attribute source cannot switch the scheme back.
        ZelE_Mem_Optimize = 1;
    }
};

TEST_F(GeneralOnly, EveryAllocatorGivesGeneralMemory) {
    void *c = Zel_Catmem_Alloc(ZelI_Obtype_Double, 3);
    void *o = Zel_Alloc_Object(ZelI_Obtype_Ll_Cell);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Zel_Unimem_Identify(c), ZELD_UNIMEM_GENERAL);
    EXPECT_EQ(Zel_Unimem_Identify(o), ZELD_UNIMEM_GENERAL);
    // Categories and types keep no counts; pools hold no blocks.
    EXPECT_EQ(ZelI_Obtype_Double->live_elements, 0);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->in_use, 0);
    EXPECT_EQ(ZelI_Obtype_Ll_Cell->block_head, nullptr);
    int size = 0;
    void *same = Zel_Poolmem_Alloc_Same_Type(o, &size);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(size, (int)sizeof(Zel_Ll_Cell));
    EXPECT_EQ(Zel_Poolmem_Dealloc(same), 1);
    EXPECT_EQ(Zel_Catmem_Dealloc(c), 1);
    EXPECT_EQ(Zel_Dealloc_Object(ZelI_Obtype_Ll_Cell, o), 1);
    // Misuse is still judged, by the general allocator.
    MemReport r = MemReport::of([&] { EXPECT_EQ(Zel_Catmem_Dealloc(c), -1); });
    EXPECT_EQ(r.m2, "Address is already deallocated.");
}

TEST_F(GeneralOnly, ListsWork) {
    Zel_Ll *l = Zel_Ll_Create();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Zel_Unimem_Identify(l), ZELD_UNIMEM_GENERAL);
    for (intptr_t i = 1; i <= 100; ++i) Zel_Ll_Append_Tail(l, reinterpret_cast<void *>(i));
    EXPECT_EQ(Zel_Ll_Size(l), 100);
    EXPECT_EQ(Zel_Unimem_Identify(l->head), ZELD_UNIMEM_GENERAL);
    const int64_t before = ZelI_Genmem_Total;
    Zel_Ll_Destroy(l, 0);
    EXPECT_EQ(before - ZelI_Genmem_Total, 100 * (int64_t)(sizeof(Zel_Ll_Cell) + ZELC_MEM_HEADER_SIZE) +
                                              (int64_t)(sizeof(Zel_Ll) + ZELC_MEM_HEADER_SIZE));
}

}  // namespace
