// Statistics lines of the categories and the object types.

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include <string>
#include <vector>

#include "zel.h"
#include "zel_tl.h"

namespace {

std::vector<std::string> lines_of(Zel_Ll *l) {
    // The strings are copies, so the result stays valid after the caller releases the list's own
    // lines.
    std::vector<std::string> out;
    for (Zel_Ll_Cell *c = l->head; c; c = c->next) out.push_back(static_cast<const char *>(c->element));
    return out;
}

// The space after the name keeps a longer name with the same beginning from matching. With no
// match the result is empty, which fails the comparison with a formatted row.
std::string line_for(const std::vector<std::string> &lines, const std::string &name) {
    for (const auto &l : lines)
        if (l.compare(0, name.size(), name) == 0 && l[name.size()] == ' ') return l;
    return "";
}

std::string fmt(const char *f, ...) ZEL_PRINTF(1, 2);
std::string fmt(const char *f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    // Output longer than 511 characters would be cut; the rows built here are about 80 to 110
    // wide.
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

TEST(MemStats, CategoryLinesAndThreshold) {
    zel_mem_init();
    Zel_Catmem_Desc *d = nullptr;
    ASSERT_EQ(Zel_Catmem_Register("stats probe", 100, nullptr, &d), 1);
    void *block = Zel_Catmem_Alloc(d, 1);  // 100 bytes + header: 1 kilobyte
    ASSERT_NE(block, nullptr);
    Zel_Ll list;
    // Both counts start at -1, a value that would fail the later checks if the call left them
    // unset.
    int listed = -1, unlisted = -1;
    Zel_Catmem_Stats_List(&list, &listed, &unlisted, 1, 0);
    auto lines = lines_of(&list);
    EXPECT_EQ(line_for(lines, "stats probe"), fmt("%-32s%9d%9d%9s%9d%11d", "stats probe", 100, 1, "-", 1, 1));
    // Every category with at least 1 kilobyte is listed, in name order.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_GE(listed, 1);
    Zel_Textlist_Lines_Dealloc(&list);

    // The last argument selects the wide row, with eight columns in place of five, among them the
    // count of releases, still 0 here.
    Zel_Catmem_Stats_List(&list, &listed, &unlisted, 1, 1);
    EXPECT_EQ(line_for(lines_of(&list), "stats probe"),
              fmt("%-32s%9d%9d%9d%9s%9d%9s%9d%11d", "stats probe", 100, 1, 0, "-", 1, "-", 1, 1));
    Zel_Textlist_Lines_Dealloc(&list);

    // Below the threshold the kilobytes move to the unlisted total (no
    // output list: the lines themselves would be counted).
    Zel_Catmem_Stats_List(nullptr, &listed, &unlisted, 1, 0);
    // The threshold only moves kilobytes between the two figures, so their sum must equal the
    // unlisted figure once the huge threshold below excludes every category.
    const int all = listed + unlisted;
    EXPECT_GE(listed, 1);
    Zel_Catmem_Stats_List(&list, &listed, &unlisted, 1000000, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(unlisted, all);
    EXPECT_EQ(Zel_Catmem_Dealloc(block), 1);
}

TEST(MemStats, ObjectTypeLines) {
    zel_mem_init();
    Zel_Poolmem_Desc *d = nullptr;
    ASSERT_EQ(Zel_Define_Object(&d, "stats pool", 64, 10, 10), 1);
    void *a = Zel_Alloc_Object(d);
    void *b = Zel_Alloc_Object(d);
    void *c = Zel_Alloc_Object(d);
    // Releasing one of three gives 3 allocations, 1 release and 2 in use. The released object
    // counts as free, apart from the 7 reserved ones that were never issued.
    ASSERT_EQ(Zel_Dealloc_Object(d, b), 1);
    Zel_Ll list;
    int listed = -1, unlisted = -1;
    Zel_Poolmem_Stats_List(&list, &listed, &unlisted, 1, 1);
    // 7 reserved + 2 in use + 1 free = 10 objects of 64 bytes: 1 kilobyte.
    EXPECT_EQ(line_for(lines_of(&list), "stats pool"),
              fmt("%-32s%9d%9d%9d%9d%9d%9d%9d%11d", "stats pool", 64, 3, 1, 7, 2, 1, 10, 1));
    Zel_Textlist_Lines_Dealloc(&list);
    Zel_Poolmem_Stats_List(&list, &listed, &unlisted, 1, 0);
    // The short row leaves out allocations, releases and the reserve, so 2 in use and 1 free do
    // not add up to the 10 objects shown.
    EXPECT_EQ(line_for(lines_of(&list), "stats pool"), fmt("%-32s%9d%9d%9d%9d%11d", "stats pool", 64, 2, 1, 10, 1));
    EXPECT_GE(listed, 1);
    Zel_Textlist_Lines_Dealloc(&list);
    Zel_Dealloc_Object(d, a);
    Zel_Dealloc_Object(d, c);
}

}  // namespace
