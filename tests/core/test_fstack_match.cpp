// Zel_Fstack_Last_Match: the innermost function whose name starts with a
// pattern, and its short name.

#include <gtest/gtest.h>

#include <string>

#include "zel.h"

namespace {

// Checks a lookup by name prefix in the calling thread's stack. Push links a descriptor and an
// entry from the fixture's arrays and puts the entry's address on the stack, so the arrays must
// last until TearDown sets the depth back to 0. They have 8 places, which limits a test to 8
// pushes.
class FstackMatch : public ::testing::Test {
protected:
    void Push(const char *name) {
        descs_[n_].name = name;
        entries_[n_] = {&descs_[n_], 1, 0};
        int32_t *depth = zel_oe_fstack_size();
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entries_[n_];
        ++*depth;
        ++n_;
    }
    void TearDown() override { *zel_oe_fstack_size() = 0; }
    Zel_Fstack_Fun_Desc descs_[8];
    Zel_Fstack_Entry entries_[8];
    int n_ = 0;
};

TEST_F(FstackMatch, InnermostPrefixMatchWinsOrTheKthNameIsGiven) {
    Push("main");
    Push("foo_bar (int a)");
    Push("foo_baz  (x)");
    Push("helper");
    struct Case {
        const char *pattern;
        int length;
        int k;
        int result;
        const char *name;
        const char *short_name;
    };
    // The fallback index k counts from the innermost entry: 0 is helper, 1 foo_baz, 2 foo_bar and
    // 3 main, so 9 lies beyond the stack.
    const Case cases[] = {
        {"foo", 3, 0, 1, "foo_baz  (x)", "foo_baz"},  // innermost match wins, blanks trimmed
        {"foo_bar", 7, 0, 1, "foo_bar (int a)", "foo_bar"},
        {"foo_bar_long", 7, 0, 1, "foo_bar (int a)", "foo_bar"},  // only length characters count
        {"main", 4, 0, 1, "main", "main"},
        {"nothing", 7, 0, -1, "helper", "helper"},  // no match: Zel_Fstack_Fun_Name(k)
        {"nothing", 7, 2, -1, "foo_bar (int a)", "foo_bar"},
        {"nothing", 7, 9, -1, ZELC_FSTACK_NO_NAME, ZELC_FSTACK_NO_NAME},
        {"x", 0, 1, 1, "helper", "helper"},  // an empty prefix matches the innermost
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + "/" + std::to_string(c.length) + "/" + std::to_string(c.k));
        // The filler shows that both buffers are written even when the result is -1.
        char name[256] = "junk", short_name[256] = "junk";
        EXPECT_EQ(Zel_Fstack_Last_Match(name, short_name, c.pattern, c.length, c.k), c.result);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(short_name, c.short_name);
    }
}

TEST_F(FstackMatch, EmptyStackMatchesNothingAndGivesNoName) {
    char name[256], short_name[256];
    EXPECT_EQ(Zel_Fstack_Last_Match(name, short_name, "foo", 3, 0), -1);
    EXPECT_STREQ(name, ZELC_FSTACK_NO_NAME);
    EXPECT_STREQ(short_name, ZELC_FSTACK_NO_NAME);
}

}  // namespace
