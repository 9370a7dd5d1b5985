// Dynamic strings, interning, fields into lists and parse objects.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "containers/zel_string_int.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_string.h"
#include "zel_tl.h"
#include "zel_unimem.h"

namespace {

// Exercises library strings held through a caller's char pointer, then text split into textlists
// and read by field number. Zel_Unimem_Identify separates private blocks from interned constants,
// and replacing depends on that difference: a private block can be rewritten in place, while a
// constant must stay untouched because equal text elsewhere shares its address. The field tests
// hand over a Zel_Ll that has not been set up, so the splitting calls have to initialise it, and
// its lines must be released before the list is filled again.
TEST(StringDyn, ReplaceReusesOnlyLiveStringBlocks) {
    char *s = nullptr;
    EXPECT_EQ(Zel_Str_Dyn_Replace(&s, "hello world"), 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hello world");
    EXPECT_EQ(Zel_Unimem_Identify(s), ZELD_UNIMEM_CATEGORIZED);
    // The address is kept to show reuse: "hello world" takes 12 bytes with its terminator and "hi"
    // needs only 3, so no new block is wanted.
    char *block = s;
    EXPECT_EQ(Zel_Str_Dyn_Replace(&s, "hi"), 1);  // shorter: same block
    EXPECT_EQ(s, block);
    EXPECT_STREQ(s, "hi");
    // The source points into the destination, so the text has to be moved in an overlap-tolerant
    // way and the block must not be released first.
    EXPECT_EQ(Zel_Str_Dyn_Replace(&s, s + 1), 1);  // overlapping source
    EXPECT_STREQ(s, "i");
    EXPECT_EQ(Zel_Str_Dyn_Replace(&s, "a much longer text than before"), 1);
    EXPECT_STREQ(s, "a much longer text than before");
    // A null source clears the string and still counts as success; only a null address for the
    // pointer itself gives -1.
    EXPECT_EQ(Zel_Str_Dyn_Replace(&s, nullptr), 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zel_Str_Dyn_Replace(nullptr, "x"), -1);
    // An interned constant is never overwritten through Dyn_Replace.
    char *c = nullptr;
    ASSERT_EQ(Zel_Str_Dyn_Replace_Const(&c, "shared constant"), 1);
    char *v = c;
    // v and c hold the same interned address. The replace has to give v a block of its own, which
    // is why v is freed below and c is not.
    EXPECT_EQ(Zel_Str_Dyn_Replace(&v, "other"), 1);
    EXPECT_STREQ(c, "shared constant");
    EXPECT_NE(v, c);
    Zel_Unimem_Free(v);
    char *e = nullptr;
    ASSERT_EQ(Zel_Str_Dyn_Replace_Const(&e, ""), 1);
    EXPECT_EQ(Zel_Str_Dyn_Replace(&e, "x"), 1);  // the static empty string is left alone
    EXPECT_STREQ(e, "x");
    // Asking for "" again after e became "x" shows that the "x" was not written into the shared
    // empty string.
    char *e2 = nullptr;
    Zel_Str_Dyn_Replace_Const(&e2, "");
    EXPECT_STREQ(e2, "");
    Zel_Unimem_Free(e);
}

TEST(StringDyn, Append) {
    char *s = nullptr;
    // Appending nothing to a null pointer succeeds without creating a string, so a result of 1
    // does not promise a non-null pointer.
    EXPECT_EQ(Zel_Str_Dyn_Append(&s, ""), 1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Zel_Str_Dyn_Append(&s, "ab"), 1);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(Zel_Str_Dyn_Append(&s, "cd"), 1);
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(Zel_Str_Dyn_Append(&s, nullptr), 1);
    EXPECT_EQ(Zel_Str_Dyn_Append(nullptr, "x"), -1);
    EXPECT_EQ(Zel_Unimem_Free(s), 1);
    char *a = Zel_String_Alloc(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Zel_Unimem_Identify(a), ZELD_UNIMEM_CATEGORIZED);
    EXPECT_EQ(Zel_String_Alloc(-1), nullptr);
    Zel_Unimem_Free(a);
}

TEST(StringDyn, InterningSharesOnePointer) {
    // Two separate arrays with equal text: p and q can only match if the lookup goes by content,
    // not by address.
    char buf1[32] = "model_name", buf2[32] = "model_name";
    char *p = nullptr, *q = nullptr;
    EXPECT_EQ(Zel_Str_Dyn_Replace_Const(&p, buf1), 1);
    EXPECT_EQ(Zel_Str_Dyn_Replace_Const(&q, buf2), 1);
    EXPECT_EQ(p, q);
    EXPECT_NE(p, buf1);
    EXPECT_EQ(Zel_Unimem_Identify(p), ZELD_UNIMEM_CATEGORIZED_CONST);
    char *r = nullptr;
    // Differs from "model_name" in the last letter only, so a comparison that stopped early would
    // wrongly share the pointer.
    Zel_Str_Dyn_Replace_Const(&r, "model_namf");
    EXPECT_NE(r, p);
    Zel_Str_Dyn_Replace_Const(&r, nullptr);
    EXPECT_EQ(r, nullptr);
    // Keys sharing their first 24 characters fall into one bucket, kept in order.
    const std::string prefix(30, 'p');
    char *k[3];
    // The keys end in 'c', 'b', 'a' in that order. A sorted bucket therefore has k[2] at its head
    // and k[0] at its tail, the reverse of insertion.
    for (int i = 0; i < 3; ++i) {
        const std::string key = prefix + static_cast<char>('c' - i);
        ASSERT_EQ(Zel_Str_Dyn_Replace_Const(&k[i], key.c_str()), 1);
    }
    // The 30-character prefix is not a key itself, but it reaches the bucket because its first 24
    // characters agree with the keys.
    Zel_Ll *b = Zel_String_Hash_Table_Bucket_Obtain(ZelI_String_Constant_String_Table, prefix.c_str());
    ASSERT_EQ(b->count, 3);
    EXPECT_EQ(static_cast<char *>(b->head->element), k[2]);
    EXPECT_EQ(static_cast<char *>(b->tail->element), k[0]);
    for (int i = 0; i < 3; ++i) {
        char *again = nullptr;
        Zel_Str_Dyn_Replace_Const(&again, (prefix + static_cast<char>('c' - i)).c_str());
        EXPECT_EQ(again, k[i]);
    }
    testing::internal::CaptureStdout();
    zel_string_cache_metrics_print();
    const std::string hist = testing::internal::GetCapturedStdout();
    // Each histogram line gives an entry count and the number of buckets with that count. The one
    // bucket of three is the one filled above, so another constant landing there would break this.
    EXPECT_NE(hist.find(" 3:\t1\n"), std::string::npos) << hist;
    EXPECT_NE(hist.find(">=40:\t0\n"), std::string::npos);
}

TEST(StringFields, ExtractFieldsAndToList) {
    Zel_Ll list;
    // The quoted comma does not separate and the quotes are kept. The text has four fields, so
    // asking for six adds two empty ones.
    Zel_Str_Extract_Fields("a,,\"b,c\",d", ',', &list, 6);
    ASSERT_EQ(Zel_Textlist_Line_Count(&list), 6);
    const char *want[] = {"a", "", "\"b,c\"", "d", "", ""};  // surplus fields are empty
    char line[256];
    for (int i = 0; i < 6; ++i) {
        Zel_Textlist_Line_Get(&list, i, line);
        EXPECT_STREQ(line, want[i]) << i;
    }
    Zel_Textlist_Lines_Dealloc(&list);
    const std::string longfield(200, 'f');
    // A field longer than 127 characters is cut, yet the next one still starts after the comma and
    // not inside the cut-off rest.
    Zel_Str_Extract_Fields((longfield + ",x").c_str(), ',', &list, 2);
    Zel_Textlist_Line_Get(&list, 0, line);
    EXPECT_EQ(strlen(line), 127u);
    Zel_Textlist_Line_Get(&list, 1, line);
    EXPECT_STREQ(line, "x");
    Zel_Textlist_Lines_Dealloc(&list);

    // Unlike the field split above, empty pieces produce no line. Blanks before the first piece
    // are dropped, but those after a comma stay, as in " two".
    Zel_String_To_List("  one, two,,'x, y' ,", ",", &list);
    ASSERT_EQ(Zel_Textlist_Line_Count(&list), 3);
    Zel_Textlist_Line_Get(&list, 1, line);
    EXPECT_STREQ(line, " two");
    Zel_Textlist_Line_Get(&list, 2, line);
    EXPECT_STREQ(line, "'x, y' ");
    char joined[64];
    Zel_String_From_List(joined, '|', &list);
    EXPECT_STREQ(joined, "one| two|'x, y' ");
    Zel_Textlist_Lines_Dealloc(&list);
    Zel_String_To_List("", ",", &list);
    EXPECT_EQ(Zel_Textlist_Line_Count(&list), 0);
    // joined still holds the earlier text, so this proves that an empty list writes a terminator.
    Zel_String_From_List(joined, ',', &list);
    EXPECT_STREQ(joined, "");
}

TEST(StringFields, ParseObjectFieldsByNumber) {
    Zel_String_Parse_Object *p = Zel_String_Parse_Object_Create("a,,b", ",");
    ASSERT_NE(p, nullptr);
    char out[16];
    struct {
        int n, result;
        const char *field;
    } steps[] = {{0, 1, "a"}, {1, 1, ""}, {2, 1, "b"}, {3, -1, ""}, {2, 1, "b"}, {0, 1, "a"}, {-1, -1, ""}};
    for (auto &s : steps) {
        EXPECT_EQ(Zel_String_Parse_Nth_Field_Get(p, s.n, out), s.result) << s.n;
        EXPECT_STREQ(out, s.field) << s.n;
    }
    Zel_String_Parse_Object_Destroy(p);
    p = Zel_String_Parse_Object_Create("x;y;", ";");
    EXPECT_EQ(Zel_String_Parse_Nth_Field_Get(p, 2, out), 1);  // the empty last field
    EXPECT_STREQ(out, "");
    EXPECT_EQ(p->field, 2);
    // A failed read rewinds field and offset to 0, so the next read scans from the start of the
    // text.
    EXPECT_EQ(Zel_String_Parse_Nth_Field_Get(p, 3, out), -1);
    EXPECT_EQ(p->field, 0);
    EXPECT_EQ(p->offset, 0);
    Zel_String_Parse_Object_Destroy(p);
}

}  // namespace
