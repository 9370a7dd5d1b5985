// Exhausted memory: hash-table insertion, dynamic strings, textlist
// appends and word wrapping fail without losing or corrupting anything.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/zel_oe_heap.h"
#include "zel_error.h"
#include "zel_string.h"
#include "zel_tl.h"

namespace {

// Runs f with the heap failing after `successes` allocations; reports of the
// failures go to a handler instead of standard error.
template <class F>
void WithFailingHeap(int successes, F f) {
    // The lambda captures nothing, so it converts to the plain function pointer a handler needs.
    Zel_Error_Reg_Recov_Handler([](const char *, const char *, const char *, const char *) {});
    zel_oe_heap_fail_after(successes);
    f();
    // -1 lifts the limit again, so checks made after this helper returns run with a working heap.
    zel_oe_heap_fail_after(-1);
    Zel_Error_Reg_Recov_Handler(nullptr);
}

TEST(NoMemory, HashInsertLeavesTheTableAsItWas) {
    Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(4096, 16);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Zel_String_Hash_Table_Item_Insert(t, "kept", 11, nullptr), 1);
    int failures = 0;
    for (int k = 0; k < 40; ++k) {
        const std::string key = "key" + std::to_string(k);
        int r = 0;
        // A marker value that must survive a failed insert, since prev may be written only on
        // success.
        intptr_t prev = -5;
        // k % 4 lets 0 to 3 allocations succeed, moving the failure through the steps of an
        // insert. Stored values start at 100 because a lookup returns 0 for a missing key.
        WithFailingHeap(k % 4, [&] { r = Zel_String_Hash_Table_Item_Insert(t, key.c_str(), k + 100, &prev); });
        if (r == -1) {
            ++failures;
            EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, key.c_str()), 0) << k;
            EXPECT_EQ(prev, -5);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, key.c_str()), k + 100) << k;
        }
        EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "kept"), 11);
    }
    // Without this the test could pass with no insert having failed.
    EXPECT_GT(failures, 0);
    Zel_String_Hash_Table_Destroy(t);
}

TEST(NoMemory, DynamicStrings) {
    char *s = nullptr;
    ASSERT_EQ(Zel_Str_Dyn_Replace(&s, "old"), 1);
    int r = 0;
    WithFailingHeap(0, [&] { r = Zel_Str_Dyn_Append(&s, " and more"); });
    EXPECT_EQ(r, -1);
    EXPECT_STREQ(s, "old");  // the old string is kept
    // Replace differs from append here: when the longer text cannot be allocated, the old string
    // is gone and the pointer is null. A caller that needs the old text must keep a copy.
    WithFailingHeap(0, [&] { r = Zel_Str_Dyn_Replace(&s, "a longer text"); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(s, nullptr);
}

TEST(NoMemory, TextlistAppendsStopAtTheFirstFailure) {
    Zel_Ll *tl = Zel_Textlist_Create();
    ASSERT_NE(tl, nullptr);
    int r = 0;
    WithFailingHeap(0, [&] { r = Zel_Textlist_Append(tl, "a", "b", ZELD_TL_END); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Zel_Textlist_Line_Count(tl), 0);
    // Earlier texts of the same call stay.
    for (int k = 1; k < 12; ++k) {
        // Empties the list while the heap works, so every round starts from zero lines.
        Zel_Textlist_Lines_Dealloc(tl);
        WithFailingHeap(k, [&] { r = Zel_Textlist_Append(tl, "a", "b", "c", ZELD_TL_END); });
        const int n = Zel_Textlist_Line_Count(tl);
        // Success must mean exactly three stored lines. The walk below then checks that a partial
        // result is a leading part of a, b, c with no gap.
        EXPECT_EQ(r == 1, n == 3) << k;
        const char *want[] = {"a", "b", "c"};
        int i = 0;
        for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next, ++i)
            EXPECT_STREQ(static_cast<char *>(c->element), want[i]);
    }
    Zel_Textlist_Destroy(tl);
}

TEST(NoMemory, WordWrapKeepsTheTextWhenASplitCannotBeStored) {
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Append(tl, "aaa bbb ccc ddd", ZELD_TL_END);
    // The 15-character line exceeds width 8 and needs a split, but no allocation can succeed for
    // the new line.
    WithFailingHeap(0, [&] {
        Zel_Textlist_Wordwrap_Inplace(tl, 0, 8, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    });
    // The lines are joined before comparing, so only the text counts and not how it is divided.
    std::string all;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next) all += static_cast<char *>(c->element);
    EXPECT_EQ(all, "aaa bbb ccc ddd");
    Zel_Textlist_Destroy(tl);
}

}  // namespace
