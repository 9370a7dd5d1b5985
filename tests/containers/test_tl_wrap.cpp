// Word wrapping of textlists in place.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel_tl.h"

namespace {

using V = std::vector<std::string>;

// Builds the list with one append per line, because the number of lines is known only at run time
// while the variadic call needs its arguments written out. The tests pass such a list to the
// wrapper, which rewrites it in place, and read it back through Lines. The caller destroys it.
Zel_Ll *Make(const V &lines) {
    Zel_Ll *tl = Zel_Textlist_Create();
    for (const auto &l : lines) Zel_Textlist_Append(tl, l.c_str(), ZELD_TL_END);
    return tl;
}

V Lines(Zel_Ll *tl) {
    V v;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next) v.emplace_back(static_cast<char *>(c->element));
    return v;
}

// Shortens the call for tests that need neither transforms nor notifiers. Note that options comes
// before the two break characters here, unlike in the wrapped function.
int Wrap(Zel_Ll *tl, int width, int options, int bb = 0, int ba = 0, int start = 0) {
    return Zel_Textlist_Wordwrap_Inplace(tl, start, width, bb, ba, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         options);
}

TEST(Wordwrap, Table) {
    // Widths include the trailing blank: "aaa bbb " is exactly 8. In the reflow case "jumps "
    // stands alone because "jumps over " would take 11 of 10. A word wider than the line is never
    // cut. The changed value does not mean that the text is the same: "aaaa" gains a blank and an
    // empty line becomes a newline, both with result 0.
    struct Case {
        const char *name;
        V in;
        int width, options, bb, ba;
        V out;
        int changed;
    } cases[] = {
        {"split at a blank", {"aaa bbb ccc"}, 8, 0, 0, 0, {"aaa bbb ", "ccc"}, 1},
        {"join with option 2", {"aa", "bb"}, 10, 2, 0, 0, {"aa bb "}, 1},
        {"long first word", {"abcdefghij klm"}, 5, 0, 0, 0, {"abcdefghij ", "klm"}, 1},
        {"lone long word", {"abcdefghij"}, 5, 0, 0, 0, {"abcdefghij"}, 0},
        {"paragraph end is not joined", {"aa\n", "bb"}, 10, 0, 0, 0, {"aa\n", "bb"}, 0},
        {"empty line becomes a break", {"aa", "", "bb"}, 10, 2, 0, 0, {"aa ", "\n", "bb "}, 0},
        {"break before", {"one-two-three"}, 6, 0, '-', 0, {"one", "-two", "-three"}, 1},
        {"break after", {"one//two//three"}, 7, 0, 0, '/', {"one//", "two//", "three"}, 1},
        {"pull a word up", {"aa", "bb cc dd"}, 6, 0, 0, 0, {"aa bb ", "cc dd"}, 1},
        {"nothing fits", {"aaaa", "bbbbbbbb"}, 6, 0, 0, 0, {"aaaa ", "bbbbbbbb"}, 0},
        {"inner newline splits", {"ab\ncd"}, 20, 0, 0, 0, {"ab\n", "cd"}, 1},
        {"reflow paragraph",
         {"the quick brown fox jumps over the lazy dog"},
         10,
         0,
         0,
         0,
         {"the quick ", "brown fox ", "jumps ", "over the ", "lazy dog"},
         1},
    };
    for (const Case &c : cases) {
        Zel_Ll *tl = Make(c.in);
        EXPECT_EQ(Wrap(tl, c.width, c.options, c.bb, c.ba), c.changed) << c.name;
        EXPECT_EQ(Lines(tl), c.out) << c.name;
        Zel_Textlist_Destroy(tl);
    }
}

TEST(Wordwrap, StopsAfterTwoIdleLinesUnlessToEnd) {
    const V in = {"a", "b\n", "c\n", "d\n", "e\n", "this line is far too long"};
    Zel_Ll *tl = Make(in);
    // Lines 0 .. 4 end in newlines or pull nothing: the scan stops before the
    // long line.
    Wrap(tl, 10, 0);
    EXPECT_EQ(Lines(tl).back(), "this line is far too long");
    Zel_Textlist_Destroy(tl);
    tl = Make(in);
    // Option 4 carries the scan to the end, so the long line becomes "this line ", "is far " and
    // "too long".
    EXPECT_EQ(Wrap(tl, 10, 4), 1);
    EXPECT_EQ(Lines(tl).back(), "too long");
    Zel_Textlist_Destroy(tl);
    // A start line skips what lies before it.
    tl = Make({"a very long first line here", "x y"});
    // With start 1 only "x y" is looked at, so the first line stays whole although it exceeds
    // width 5.
    Wrap(tl, 5, 0, 0, 0, 1);
    EXPECT_EQ(Lines(tl)[0], "a very long first line here");
    Zel_Textlist_Destroy(tl);
}

// Records notifier calls as single integers, with the line index above the lengths in steps of a
// thousand. That stays unambiguous while lengths are below 1000.
struct Log {
    std::vector<int> splits, joins;
};
void OnSplit(int index, const char *line, int split, void *user) {
    auto *l = static_cast<Log *>(user);
    l->splits.push_back(index * 1000 + split);
    // The notifier sees the line after it was shortened, so its length equals the split position.
    EXPECT_EQ(static_cast<int>(strlen(line)), split);
}
void OnJoin(int index, int before, int after, void *user) {
    static_cast<Log *>(user)->joins.push_back(index * 1000000 + before * 1000 + after);
}
// Writes the changed text and its terminator to scratch, leaving the source line alone.
void Upper(const char *line, char *scratch) {
    size_t i = 0;
    for (; line[i] != '\0'; ++i) scratch[i] = (line[i] >= 'a' && line[i] <= 'z') ? line[i] - 32 : line[i];
    scratch[i] = '\0';
}
// Fills 512 bytes with the terminator, so it relies on a scratch buffer of at least that size.
void Overlong(const char *, char *scratch) {
    memset(scratch, 'w', 511);
    scratch[511] = '\0';
}

TEST(Wordwrap, NotifiersAndTransforms) {
    Log log;
    Zel_Ll *tl = Make({"aaa bbb ccc", "dd"});
    EXPECT_EQ(Zel_Textlist_Wordwrap_Inplace(tl, 0, 8, 0, 0, nullptr, nullptr, OnSplit, OnJoin, &log, 0), 1);
    EXPECT_EQ(Lines(tl), (V{"aaa bbb ", "ccc dd"}));
    EXPECT_EQ(log.splits, (std::vector<int>{8}));
    EXPECT_EQ(log.joins, (std::vector<int>{1000000 + 4 * 1000 + 6}));
    Zel_Textlist_Destroy(tl);
    tl = Make({"ab cd", "ef"});
    EXPECT_EQ(Zel_Textlist_Wordwrap_Inplace(tl, 0, 20, 0, 0, Upper, nullptr, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(Lines(tl), (V{"AB CD EF"}));
    Zel_Textlist_Destroy(tl);
    // A transform's output is stored under the 255-character rule.
    tl = Make({"x"});
    Zel_Textlist_Wordwrap_Inplace(tl, 0, 300, 0, 0, Overlong, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(Lines(tl), (V{std::string(255, 'w')}));
    Zel_Textlist_Destroy(tl);
}

TEST(Wordwrap, WidthAndFullLinesStayWithinTheLineBuffer) {
    // A width above 255 acts as 255; option 2 cannot add a blank to a full line.
    std::string words;
    while (words.size() < 250) words += "word ";
    Zel_Ll *tl = Make({std::string(255, 'x'), words, words});
    Wrap(tl, 1000, 2 | 4);
    for (const auto &l : Lines(tl)) EXPECT_LE(l.size(), 255u);
    EXPECT_EQ(Lines(tl)[0], std::string(255, 'x'));
    Zel_Textlist_Destroy(tl);
    // Width 0 or below is taken as 1: every word on its own line.
    tl = Make({"a b c"});
    Wrap(tl, 0, 0);
    EXPECT_EQ(Lines(tl), (V{"a ", "b ", "c"}));
    Zel_Textlist_Destroy(tl);
}

}  // namespace
