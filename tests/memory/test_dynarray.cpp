// Dynamic arrays and planked lists.

#include <gtest/gtest.h>

#include <vector>

#include "zel.h"

namespace {

class Containers : public ::testing::Test {
protected:
    void SetUp() override { Zel_Open(0, nullptr); }
    static std::vector<int> Ints(const Zel_Dynarray *a) {
        const int *p = static_cast<const int *>(a->data);
        return std::vector<int>(p, p + a->count);
    }
};

TEST_F(Containers, DynarrayResizeKeepsAndZeroes) {
    Zel_Dynarray *a = nullptr;
    ASSERT_EQ(Zel_Dynarray_Create(&a, ZelI_Obtype_Int), 1);
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(a->data, nullptr);
    ASSERT_EQ(Zel_Dynarray_Resize(a, 3, nullptr), 1);
    for (int i = 0; i < 3; ++i) static_cast<int *>(a->data)[i] = i + 1;
    ASSERT_EQ(Zel_Dynarray_Resize(a, 5, nullptr), 1);
    EXPECT_EQ(Ints(a), (std::vector<int>{1, 2, 3, 0, 0}));
    ASSERT_EQ(Zel_Dynarray_Resize(a, 2, nullptr), 1);
    EXPECT_EQ(Ints(a), (std::vector<int>{1, 2}));
    const int nine = 9;
    ASSERT_EQ(Zel_Dynarray_Resize(a, 4, &nine), 1);  // added elements take the fill value
    EXPECT_EQ(Ints(a), (std::vector<int>{1, 2, 9, 9}));
    const int seven = 7;
    Zel_Dynarray_Fill(a, &seven);
    EXPECT_EQ(Ints(a), (std::vector<int>{7, 7, 7, 7}));
    Zel_Dynarray_Fill(a, nullptr);
    EXPECT_EQ(Ints(a), (std::vector<int>{7, 7, 7, 7}));
    ASSERT_EQ(Zel_Dynarray_Resize(a, 0, nullptr), 1);
    EXPECT_EQ(a->count, 0);
    EXPECT_EQ(a->data, nullptr);
    Zel_Dynarray_Destroy(a);
    EXPECT_EQ(Zel_Dynarray_Create(nullptr, ZelI_Obtype_Int), -1);
    EXPECT_EQ(Zel_Dynarray_Create(&a, nullptr), -1);
    EXPECT_EQ(a, nullptr);
}

// Growing one element at a time, of every width, with and without a fill
// value, also after a shrink that leaves old elements in the block: the
// added elements are the fill value or zero, the kept ones unchanged.
TEST_F(Containers, DynarrayGrownByOneMatchesAModel) {
    struct Case {
        Zel_Catmem_Desc *category;
        size_t width;
    } cases[] = {{ZelI_Obtype_Stringchar, 1},
                 {ZelI_Obtype_Int, sizeof(int)},
                 {ZelI_Obtype_Double, sizeof(double)},
                 {ZelI_Obtype_Dynarray, ZELC_CATMEM_DYNARRAY_SIZE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Zel_Dynarray *a = nullptr;
        ASSERT_EQ(Zel_Dynarray_Create(&a, c.category), 1);
        std::vector<unsigned char> model, fill(c.width);
        auto grow = [&](int n, bool with_fill, unsigned char byte) {
            for (int i = a->count + 1; i <= n; ++i) {
                for (size_t b = 0; b < c.width; ++b) fill[b] = static_cast<unsigned char>(byte + i + b);
                ASSERT_EQ(Zel_Dynarray_Resize(a, i, with_fill ? fill.data() : nullptr), 1);
                if (with_fill)
                    model.insert(model.end(), fill.begin(), fill.end());
                else
                    model.insert(model.end(), c.width, 0);
            }
        };
        grow(300, true, 1);
        ASSERT_EQ(Zel_Dynarray_Resize(a, 200, nullptr), 1);  // the block (512) keeps the old elements behind the count
        model.resize(200 * c.width);
        grow(280, false, 0);
        grow(600, true, 77);  // and on into a larger block
        ASSERT_EQ(a->count, 600);
        ASSERT_EQ(std::vector<unsigned char>(static_cast<unsigned char *>(a->data),
                                             static_cast<unsigned char *>(a->data) + model.size()),
                  model);
        Zel_Dynarray_Destroy(a);
    }
}

TEST_F(Containers, PlankedListGrowsByPlanksAndNeverMoves) {
    Zel_Pl *pl = nullptr;
    ASSERT_EQ(Zel_Pl_Create(&pl, ZelI_Obtype_Int, 10), 1);
    int *e25 = static_cast<int *>(Zel_Pl_Position_N(pl, 25));
    ASSERT_NE(e25, nullptr);
    EXPECT_EQ(pl->planks.count, 3);
    EXPECT_EQ(e25, static_cast<int *>(pl->planks.tail->element) + 5);  // element 5 of the third plank
    EXPECT_EQ(*e25, 0);
    *e25 = 25;
    int *e3 = static_cast<int *>(Zel_Pl_Position_N(pl, 3));
    *e3 = 3;
    for (int i = 0; i < 1000; ++i) *static_cast<int *>(Zel_Pl_Position_N(pl, i)) += 0;
    EXPECT_EQ(pl->planks.count, 100);
    // Addresses taken earlier stay valid.
    EXPECT_EQ(Zel_Pl_Position_N(pl, 25), e25);
    EXPECT_EQ(*e25, 25);
    EXPECT_EQ(*e3, 3);
    EXPECT_EQ(Zel_Pl_Position_N(pl, -1), nullptr);
    Zel_Pl_Destroy(pl);

    EXPECT_EQ(Zel_Pl_Create(&pl, ZelI_Obtype_Int, 0), -1);  // a plank must hold an element
    EXPECT_EQ(pl, nullptr);
}

}  // namespace
