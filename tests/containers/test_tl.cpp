// Textlists: storage, variadic forms, lookups, comparison and printing.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_console.h"
#include "zel_error.h"
#include "zel_string.h"
#include "zel_tl.h"
#include "zel_unimem.h"

namespace {

// Checks textlists, linked lists whose elements are separately allocated line strings, from adding
// and finding lines to copying, comparing and printing. The variadic calls read texts up to
// ZELD_TL_END, and the tests then turn the list into a vector here to compare all lines at once.
// Stored lines are copies cut to 255 characters, so the caller's buffers may change afterwards. A
// list from Zel_Textlist_Create is ended with Zel_Textlist_Destroy, whereas a Zel_Ll on the stack
// gives back only its lines.
std::vector<std::string> Lines(Zel_Ll *tl) {
    std::vector<std::string> v;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next) v.emplace_back(static_cast<char *>(c->element));
    return v;
}

using V = std::vector<std::string>;

// Adapts the string comparison to the void-pointer form that the ordered insert calls with list
// elements.
int Order(void *a, void *b) { return Zel_String_Order(static_cast<char *>(a), static_cast<char *>(b)); }

TEST(Textlist, LinesAreBoundedCopiesInTheirCategory) {
    Zel_Ll *tl = Zel_Textlist_Create();
    ASSERT_NE(tl, nullptr);
    const std::string big(300, 'x');
    char src[8] = "abc";
    EXPECT_EQ(Zel_Textlist_Append(tl, big.c_str(), src, ZELD_TL_END), 1);
    // src is overwritten after the append; the list must still show "abc", which proves that it
    // stored a copy.
    strcpy(src, "zzz");
    EXPECT_EQ(Lines(tl), (V{std::string(255, 'x'), "abc"}));
    EXPECT_EQ(Zel_Unimem_Identify(tl->head->element), ZELD_UNIMEM_CATEGORIZED);
    // Setting an existing line obeys the same 255-character limit as appending.
    EXPECT_EQ(Zel_Textlist_Line_Set(tl, 1, big.c_str()), 1);
    EXPECT_EQ(strlen(static_cast<char *>(tl->tail->element)), 255u);
    EXPECT_EQ(Zel_Textlist_Line_Replace(tl, 0, nullptr), 1);  // null stores ""
    EXPECT_EQ(Lines(tl)[0], "");
    Zel_Textlist_Destroy(tl);
    Zel_Textlist_Destroy(nullptr);
}

TEST(Textlist, VariadicAddsKeepTheirOrderAtEveryPosition) {
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Append(tl, "a", "b", ZELD_TL_END);
    // Each text is pushed to the head in turn, so "x", "y" end up as y, x. The insert in the
    // middle, further down, keeps the argument order instead.
    Zel_Textlist_Append_Head(tl, "x", "y", ZELD_TL_END);
    EXPECT_EQ(Lines(tl), (V{"y", "x", "a", "b"}));
    Zel_Textlist_Lines_Dealloc(tl);
    EXPECT_EQ(Zel_Textlist_Line_Count(tl), 0);
    Zel_Textlist_Append(tl, "a", "b", ZELD_TL_END);
    EXPECT_EQ(Zel_Textlist_Insert(tl, 1, "p", "q", ZELD_TL_END), 1);
    EXPECT_EQ(Lines(tl), (V{"a", "p", "q", "b"}));
    // Positions out of range are moved to the nearest end and not refused, unlike deleting or
    // replacing a line, where a bad index gives -1.
    Zel_Textlist_Insert(tl, -5, "first", ZELD_TL_END);
    Zel_Textlist_Insert(tl, 99, "last", ZELD_TL_END);
    EXPECT_EQ(Lines(tl), (V{"first", "a", "p", "q", "b", "last"}));
    Zel_Textlist_Lines_Dealloc(tl);
    // Equal texts are both kept, so "c" appears twice.
    EXPECT_EQ(Zel_Textlist_Ordered_Insert(tl, Order, "m", "c", "x", "c", ZELD_TL_END), 1);
    EXPECT_EQ(Lines(tl), (V{"c", "c", "m", "x"}));
    EXPECT_EQ(Zel_Textlist_Append(tl, ZELD_TL_END), 1);  // no texts
    EXPECT_EQ(Zel_Textlist_Line_Count(tl), 4);
    Zel_Textlist_Destroy(tl);
}

TEST(Textlist, BlockAppendUniqueFind) {
    Zel_Ll *tl = Zel_Textlist_Create();
    // A null entry is stored as an empty line and does not end the block; only ".END" does, so "c"
    // is not read. A block without that mark would be read past its end.
    const char *block[] = {"a", nullptr, "b", ".END", "c"};
    EXPECT_EQ(Zel_Textlist_Block_Append(tl, block), 1);
    EXPECT_EQ(Lines(tl), (V{"a", "", "b"}));
    // -1 means the text was already there and nothing was added. The exact form treats "A" and "a"
    // as different, while the case-insensitive one finds "B" in "b".
    EXPECT_EQ(Zel_Textlist_Append_Unique(tl, "a"), -1);
    EXPECT_EQ(Zel_Textlist_Append_Unique(tl, "A"), 1);
    EXPECT_EQ(Zel_Textlist_Append_Unique_Case_Insens(tl, "B"), -1);
    EXPECT_EQ(Zel_Textlist_Append_Unique_Case_Insens(tl, "C"), 1);
    EXPECT_EQ(Lines(tl), (V{"a", "", "b", "A", "C"}));
    int idx = -9;
    EXPECT_EQ(Zel_Textlist_Line_Find(tl, "A", &idx), 1);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(Zel_Textlist_Line_Find_Case_Insens(tl, "c", &idx), 1);
    EXPECT_EQ(idx, 4);
    // A failed search leaves the index variable alone, so callers must test the result before
    // using it.
    idx = -9;
    EXPECT_EQ(Zel_Textlist_Line_Find(tl, "c", &idx), -1);
    EXPECT_EQ(idx, -9);
    EXPECT_EQ(Zel_Textlist_Line_Delete(tl, 1), 1);
    // The deletion above leaves four lines, 0 to 3, so index 4 is now just past the end.
    EXPECT_EQ(Zel_Textlist_Line_Delete(tl, 4), -1);
    EXPECT_EQ(Zel_Textlist_Line_Delete(tl, -1), -1);
    EXPECT_EQ(Zel_Textlist_Line_Replace(tl, 4, "x"), -1);
    Zel_Textlist_Line_Insert(tl, 1, "ins");
    EXPECT_EQ(Lines(tl), (V{"a", "ins", "b", "A", "C"}));
    Zel_Textlist_Destroy(tl);
}

TEST(Textlist, LineIndexErrors) {
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Append(tl, "0", "1", "2", ZELD_TL_END);
    char out[256] = "junk";
    // Cleared first so that a title found afterwards proves this call made a report.
    ZelI_Error_Current_Title = nullptr;
    testing::internal::CaptureStderr();
    // Index 3 is the first invalid one for three lines. The output buffer is emptied even though
    // the call fails, so old text cannot be taken for a line.
    EXPECT_EQ(Zel_Textlist_Line_Get(tl, 3, out), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ZelI_Error_Current_Title, ZelI_Error_Recover_Title);
    EXPECT_STREQ(ZelI_Error_Mesg_Apc[4], "Line index (3) exceeds greatest allocated line index.");
    ZelI_Error_Current_Title = nullptr;
    strcpy(out, "junk");
    EXPECT_EQ(Zel_Textlist_Line_Get(tl, -1, out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ZelI_Error_Current_Title, nullptr);  // no report for a negative index
    testing::internal::CaptureStderr();
    // Setting a line past the end does not extend the list: it reports, returns -1 and leaves the
    // lines as they were.
    EXPECT_EQ(Zel_Textlist_Line_Set(tl, 7, "x"), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(ZelI_Error_Mesg_Apc[4], "Line index (7) exceeds greatest allocated line index.");
    EXPECT_EQ(Zel_Textlist_Line_Set(tl, -1, "x"), -1);
    EXPECT_EQ(Lines(tl), (V{"0", "1", "2"}));
    EXPECT_EQ(Zel_Textlist_Line_Get(tl, 2, out), 1);
    EXPECT_STREQ(out, "2");
    Zel_Textlist_Destroy(tl);
}

TEST(Textlist, CopiesAndTransfersOwnNewLinesAndLeaveTheSource) {
    Zel_Ll *src = Zel_Textlist_Create();
    Zel_Textlist_Append(src, "a", "B", ZELD_TL_END);
    Zel_Ll *copy = Zel_Textlist_Copy(src);
    EXPECT_EQ(Lines(copy), (V{"a", "B"}));
    // The copy has line strings of its own, so both lists can be destroyed independently.
    EXPECT_NE(copy->head->element, src->head->element);
    // A null source gives an empty list and not null, and that list must be destroyed too.
    Zel_Ll *empty = Zel_Textlist_Copy(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Zel_Textlist_Line_Count(empty), 0);
    Zel_Ll dst;
    // Transfer sets up its target without trusting what is there, so a list that already holds
    // lines would lose track of them. Transfer_Append, used next, needs a valid list.
    memset(&dst, 0x5A, sizeof dst);  // uninitialised
    Zel_Textlist_Transfer(src, &dst);
    EXPECT_EQ(Lines(&dst), (V{"a", "B"}));
    Zel_Textlist_Transfer_Append(src, &dst);
    EXPECT_EQ(Lines(&dst), (V{"a", "B", "a", "B"}));
    Zel_Ll *other = Zel_Textlist_Create();
    Zel_Textlist_Append(other, "a", "b", "c", ZELD_TL_END);
    // copy holds "a" and "B": "a" is skipped, but "b" differs in case and is added. The
    // case-insensitive form below adds only "c".
    Zel_Textlist_Transfer_Append_Unique(other, copy);
    EXPECT_EQ(Lines(copy), (V{"a", "B", "b", "c"}));
    Zel_Ll *ci = Zel_Textlist_Copy(src);
    Zel_Textlist_Transfer_Append_Unique_Case_Insens(other, ci);
    EXPECT_EQ(Lines(ci), (V{"a", "B", "c"}));
    EXPECT_EQ(Lines(src), (V{"a", "B"}));  // the source is unchanged
    // dst lives on the stack, so only its lines are released.
    Zel_Textlist_Lines_Dealloc(&dst);
    for (Zel_Ll *t : {src, copy, empty, other, ci}) Zel_Textlist_Destroy(t);
}

TEST(Textlist, EqualityOrderAndSubstitution) {
    Zel_Ll *a = Zel_Textlist_Create(), *b = Zel_Textlist_Create(), *c = Zel_Textlist_Create();
    Zel_Ll *e1 = Zel_Textlist_Create(), *e2 = Zel_Textlist_Create();
    Zel_Textlist_Append(a, "zz", "zz", ZELD_TL_END);
    Zel_Textlist_Append(b, "a", "b", "c", ZELD_TL_END);
    Zel_Textlist_Append(c, "a", "b", "d", ZELD_TL_END);
    EXPECT_EQ(Zel_Textlist_Order(a, b), 1);  // fewer lines first, whatever the text
    EXPECT_EQ(Zel_Textlist_Order(b, a), -1);
    // The sign is the reverse of strcmp: 1 means the first list sorts earlier. With equal line
    // counts the first differing line decides, here "c" before "d".
    EXPECT_EQ(Zel_Textlist_Order(b, c), 1);
    EXPECT_EQ(Zel_Textlist_Order(c, b), -1);
    EXPECT_EQ(Zel_Textlist_Order(b, b), 0);
    // A null list sorts ahead of a real one.
    EXPECT_EQ(Zel_Textlist_Order(nullptr, b), 1);
    EXPECT_EQ(Zel_Textlist_Order(b, nullptr), -1);
    EXPECT_EQ(Zel_Textlist_Equal(a, a), 1);
    EXPECT_EQ(Zel_Textlist_Equal(e1, e2), 1);
    EXPECT_EQ(Zel_Textlist_Order(e1, e2), 0);
    EXPECT_EQ(Zel_Textlist_Equal(b, c), 0);
    EXPECT_EQ(Zel_Textlist_Equal(b, nullptr), 0);
    Zel_Ll *b2 = Zel_Textlist_Copy(b);
    EXPECT_EQ(Zel_Textlist_Equal(b, b2), 1);
    EXPECT_EQ(Zel_Textlist_Order(b, b2), 0);
    Zel_Ll *s = Zel_Textlist_Create();
    Zel_Textlist_Append(s, "x=ab+ab1", "none", "ab ab", ZELD_TL_END);
    // Only whole tokens are replaced, so "ab1" stays. The result counts replacements, not lines:
    // one in the first line and two in the last.
    EXPECT_EQ(Zel_Textlist_String_Sub(s, "ab", "cd"), 3);
    EXPECT_EQ(Lines(s), (V{"x=cd+ab1", "none", "cd cd"}));
    const std::string rep(200, 'R');
    // "cd cd" would grow to 200 + 1 + 200 = 401 characters and is cut to 255, yet all three
    // replacements are counted.
    EXPECT_EQ(Zel_Textlist_String_Sub(s, "cd", rep.c_str()), 3);
    EXPECT_EQ(strlen(static_cast<char *>(s->tail->element)), 255u);
    for (Zel_Ll *t : {a, b, c, e1, e2, b2, s}) Zel_Textlist_Destroy(t);
}

// Console handler that collects output; state is the pointer given at registration and must refer
// to a std::string.
int Capture(const char *text, void *state) {
    *static_cast<std::string *>(state) += text;
    return 1;
}

TEST(Textlist, Print) {
    std::string out;
    Zel_Console_Stdout_Handler_Set(Capture, &out);
    const std::string div = std::string(60, '-') + "\n";
    Zel_Ll *tl = Zel_Textlist_Create();
    Zel_Textlist_Print(tl);
    EXPECT_EQ(out, div + "-- Empty Textlist --\n" + div);
    out.clear();
    Zel_Textlist_Append(tl, "first", "", ZELD_TL_END);
    Zel_Textlist_Print(tl);
    // The quotes make an empty line visible, and indexes are padded to three digits.
    EXPECT_EQ(out, div + "Textlist Contents (2 lines)\n" + div + "000: 'first'\n001: ''\n");
    Zel_Textlist_Destroy(tl);
    // Takes the console back from Capture, since out ends with this test and later output must not
    // reach it.
    Zel_Console_Init();
}

}  // namespace
