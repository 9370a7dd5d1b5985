// General memory: allocation, reallocation, release, accounting, and the raw
// memory operations.

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "mem_report.h"
#include "zel.h"

namespace {

TEST(Genmem, AllocZeroFillsAndCountsHeader) {
    zel_mem_init();
    // Later checks compare against this starting figure, so blocks the process already holds do
    // not matter.
    const int64_t before = ZelI_Genmem_Total;
    auto *p = static_cast<unsigned char *>(Zel_Alloc_Memory(5));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], 0);
    // The total is charged for the exact request plus the header, with no rounding of the 5 bytes
    // up to the 16-byte alignment checked next.
    EXPECT_EQ(ZelI_Genmem_Total - before, 5 + ZELC_MEM_HEADER_SIZE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Zel_Unimem_Identify(p), ZELD_UNIMEM_GENERAL);
    EXPECT_EQ(Zel_Dealloc_Memory(p), 1);
    EXPECT_EQ(ZelI_Genmem_Total, before);
}

TEST(Genmem, RefusedSizesReport) {
    for (int size : {0, -1, -100000}) {
        // The pointer starts non-null so that the null check proves the refused call really
        // returned null.
        void *p = reinterpret_cast<void *>(1);
        MemReport r = MemReport::of([&] { p = Zel_Alloc_Memory(size); });
        EXPECT_EQ(p, nullptr);
        ASSERT_TRUE(r.made);
        EXPECT_EQ(r.title, ZelI_Error_Recover_Title);
        EXPECT_EQ(r.package, "Zel (Quintara)");
        // The report prints the size as unsigned, so with a 32-bit int a request of -1 reads as
        // 4294967295 bytes.
        EXPECT_EQ(r.m1, "allocation of memory failed; request = " + std::to_string((unsigned)size) + " bytes");
    }
}

TEST(Genmem, ReallocKeepsContentsAndAdjustsTotal) {
    auto *p = static_cast<char *>(Zel_Realloc_Memory(nullptr, 10));
    ASSERT_NE(p, nullptr);
    // Ten bytes fill the block exactly and leave no terminator, which is why the contents are
    // checked with memcmp and not as a string.
    memcpy(p, "abcdefghij", 10);
    const int64_t before = ZelI_Genmem_Total;
    auto *q = static_cast<char *>(Zel_Realloc_Memory(p, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q, "abcdefghij", 10), 0);
    // The header was already counted for the 10-byte block, so only the data sizes differ: 5000 -
    // 10 = 4990.
    EXPECT_EQ(ZelI_Genmem_Total - before, 4990);
    // The block may grow in place, and then p is still a live address. Only after a move must the
    // old address be unknown to the allocators.
    if (q != p) {
        EXPECT_EQ(Zel_Unimem_Identify(p), ZELD_UNIMEM_UNKNOWN);
    }
    EXPECT_EQ(Zel_Unimem_Identify(q), ZELD_UNIMEM_GENERAL);
    // Size 0 leaves a block with no usable bytes; it is still released.
    void *z = Zel_Realloc_Memory(q, 0);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Zel_Dealloc_Memory(z), 1);
}

TEST(Genmem, NegativeReallocKeepsBlock) {
    auto *p = static_cast<char *>(Zel_Alloc_Memory(8));
    ASSERT_NE(p, nullptr);
    strcpy(p, "keep");
    void *q = reinterpret_cast<void *>(1);
    // A refused reallocation returns null but leaves the old block with the caller, who must still
    // release it. Storing the result in q keeps p usable for that.
    MemReport r = MemReport::of([&] { q = Zel_Realloc_Memory(p, -5); });
    EXPECT_EQ(q, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is not compared.
    EXPECT_EQ(r.m1.rfind("Reallocation of memory failed; data segment size = ", 0), 0u) << r.m1;
    EXPECT_STREQ(p, "keep");
    EXPECT_EQ(Zel_Dealloc_Memory(p), 1);
}

TEST(Genmem, CopyAndInvert) {
    char buf[] = "abcdef";
    // Source and destination overlap. A plain forward byte copy would reread bytes it had just
    // written and give "ababab"; the right result is "ababcd".
    EXPECT_EQ(Zel_Copy_Memory(buf, buf + 2, 4), buf + 2);
    EXPECT_STREQ(buf, "ababcd");
    EXPECT_EQ(Zel_Copy_Memory(buf, buf, 3), buf);
    unsigned char v[] = {1, 2, 3, 4};
    // The result is the number of swaps, half the length rounded down: 2 for four bytes, 1 for
    // three, where the middle byte stays put.
    EXPECT_EQ(Zel_Invert_Memory(v, 4), 2);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 1);
    unsigned char odd[] = {1, 2, 3};
    EXPECT_EQ(Zel_Invert_Memory(odd, 3), 1);
    EXPECT_EQ(odd[0], 3);
    EXPECT_EQ(odd[1], 2);
}

TEST(Genmem, InsertAndRemove) {
    struct Case {
        int size, at, n, mode;
        std::vector<int> want;  // the 10-byte region afterwards
    } cases[] = {
        // 4 used bytes, 6 spare: bytes 1-3 move to 3-5, 1-2 cleared.
        {4, 1, 2, 0, {1, 0, 0, 2, 3, 4, 7, 8, 9, 10}},
        // size counts the gap: the last 2 bytes of the 6 fall off.
        {6, 1, 2, 1, {1, 0, 0, 2, 3, 4, 7, 8, 9, 10}},
        {4, 4, 3, 0, {1, 2, 3, 4, 0, 0, 0, 8, 9, 10}},
        // Mode 1 with a gap longer than what follows: clamped to the region.
        {3, 1, 5, 1, {1, 0, 0, 4, 5, 6, 7, 8, 9, 10}},
    };
    // In mode 0 the region grows by the gap, so size + n bytes must be writable; in mode 1 it
    // stays within size. The untouched tail of each expected row shows that nothing past that end
    // is written.
    for (const Case &c : cases) {
        unsigned char r[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(Zel_Memory_Insert(r, c.size, r + c.at, c.n, c.mode), r + c.at);
        EXPECT_EQ(std::vector<int>(r, r + 10), c.want) << c.size << " " << c.at << " " << c.n;
    }
    unsigned char r[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The 10 - 2 - 3 = 5 bytes after the hole slide down, leaving 7 meaningful bytes, so only
    // those are compared.
    EXPECT_EQ(Zel_Memory_Remove(r, 10, r + 2, 3), r + 2);
    EXPECT_EQ(std::vector<int>(r, r + 7), (std::vector<int>{1, 2, 6, 7, 8, 9, 10}));
    // Out of the region: nothing moves.
    unsigned char s[4] = {1, 2, 3, 4};
    // Offset 2 plus 3 bytes ends at 5, past the 4-byte region.
    EXPECT_EQ(Zel_Memory_Remove(s, 4, s + 2, 3), nullptr);
    // Inserting exactly at the end is accepted above; offset 4 in a 3-byte region is one byte
    // beyond it.
    EXPECT_EQ(Zel_Memory_Insert(s, 3, s + 4, 1, 0), nullptr);
    EXPECT_EQ(Zel_Memory_Insert(s, 2, s + 1, -1, 0), nullptr);
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(Genmem, HostnameBlockIsGeneralMemory) {
    char *h = Zel_Hostname();
    ASSERT_NE(h, nullptr);
    EXPECT_LT(strlen(h), 256u);
    EXPECT_EQ(Zel_Unimem_Identify(h), ZELD_UNIMEM_GENERAL);
    // The caller owns the returned name and releases it like any general block.
    EXPECT_EQ(Zel_Dealloc_Memory(h), 1);
}

}  // namespace
