// The string hash table as a map and as a bucket index.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <unordered_map>

#include "containers/zel_string_int.h"
#include "zel_ll.h"
#include "zel_string.h"

namespace {

// Checks what creation settles from its two arguments: the kind of hash, the number of characters
// hashed and which counts are refused.
TEST(Hash, ChoiceOfHashAndCreationLimits) {
    Zel_String_Hash_Table *a = Zel_String_Hash_Table_Create(8, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->multiplicative, 0);  // 4 x 256 >= 8: additive
    // 24 x 256 = 6144 falls short of 32768, so sums of characters could not spread over all the
    // buckets and the multiplying hash is chosen.
    Zel_String_Hash_Table *m = Zel_String_Hash_Table_Create(32768, 24);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->multiplicative, 1);
    EXPECT_EQ(m->count_div_256, 128);
    EXPECT_EQ(zel_string_hash_value(m, "ab"), 97u * 33u + 98u);
    EXPECT_EQ(zel_string_hash_value(a, "abcdzz"), 97u + 98u + 99u + 100u);  // 4 characters hashed
    // Bytes above 0x7F count as negative.
    EXPECT_EQ(zel_string_hash_value(a, "\xFF"), static_cast<uint32_t>(-1));
    // A key length of 0 is raised to 1, so at least one character takes part in the hash.
    Zel_String_Hash_Table *k = Zel_String_Hash_Table_Create(4, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->key_length, 1);
    EXPECT_EQ(Zel_String_Hash_Table_Create(0, 4), nullptr);
    EXPECT_EQ(Zel_String_Hash_Table_Create(-3, 4), nullptr);
    EXPECT_EQ(Zel_String_Hash_Table_Size_Get(m), 32768);
    EXPECT_EQ(Zel_String_Hash_Table_Size_Get(nullptr), 0);
    Zel_String_Hash_Table_Destroy(a);
    Zel_String_Hash_Table_Destroy(m);
    Zel_String_Hash_Table_Destroy(k);
    Zel_String_Hash_Table_Destroy(nullptr);
}

// The hash and bucket of every key are the plain character-by-character
// formula modulo the bucket count: for keys of every length around the
// key-length limit, bytes above 0x7F, and counts that are and are not
// powers of two.
TEST(Hash, BucketIsTheCharacterFormulaModuloTheCount) {
    std::mt19937 rng(77);
    // The mix reaches both hash kinds: at key length 1, count 256 is still additive (1 x 256 >=
    // 256) while 1000 is multiplicative.
    const int counts[] = {1, 3, 7, 255, 256, 1000, 4096, 6007, 32768, 131071, 131072, 1000003};
    for (int count : counts) {
        for (int key_length : {1, 3, 4, 5, 8, 24}) {
            Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(count, key_length);
            ASSERT_NE(t, nullptr);
            for (int k = 0; k < 200; ++k) {
                // Lengths run from 0 to 29, so keys fall on both sides of even the 24-character
                // limit.
                std::string key(rng() % 30, 'a');
                // Values run from 1 to 255; a zero byte would end the C string early while the
                // loop below went on to key.size().
                for (char &c : key) c = static_cast<char>(1 + rng() % 255);
                uint32_t h = 0;
                for (int i = 0; i < key_length && i < static_cast<int>(key.size()); ++i) {
                    // The signed char cast fixes the sign whatever the platform's plain char is:
                    // 0xFF becomes -1, then 0xFFFFFFFF.
                    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
                    h = t->multiplicative ? h * 33u + c : h + c;
                }
                ASSERT_EQ(zel_string_hash_value(t, key.c_str()), h) << count << " " << key_length << " " << key.size();
                // The remainder is taken unsigned: a hash of 0xFFFFFFFF with 7 buckets gives
                // bucket 3, where a signed -1 would give a negative index.
                ASSERT_EQ(zel_string_hash_table_entry_obtain(t, key.c_str()),
                          &t->buckets[h % static_cast<uint32_t>(count)])
                    << count << " " << key_length;
            }
            Zel_String_Hash_Table_Destroy(t);
        }
    }
}

TEST(Hash, ReinsertReturnsThePreviousValueAndKeysAreCopies) {
    Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(8, 4);
    // Starts at a value no insert here reports, so the 0 below proves that the insert wrote it.
    intptr_t prev = -1;
    EXPECT_EQ(Zel_String_Hash_Table_Item_Insert(t, "x", 5, &prev), 1);
    EXPECT_EQ(prev, 0);
    EXPECT_EQ(Zel_String_Hash_Table_Item_Insert(t, "x", 7, &prev), 1);
    EXPECT_EQ(prev, 5);
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "x"), 7);
    // Same bucket (only 4 characters hashed), different items.
    EXPECT_EQ(Zel_String_Hash_Table_Item_Insert(t, "abcd", 1, &prev), 1);
    // Both keys sum to 394 over their first four characters, and 394 % 8 = 2. A previous value of
    // 0 shows that the whole key is compared, not just the hashed part.
    EXPECT_EQ(Zel_String_Hash_Table_Item_Insert(t, "abcdzz", 2, &prev), 1);
    EXPECT_EQ(prev, 0);
    EXPECT_EQ(Zel_String_Hash_Table_Bucket_Obtain(t, "abcd"), Zel_String_Hash_Table_Bucket_Obtain(t, "abcdzz"));
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "abcd"), 1);
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "abcdzz"), 2);
    // The newest item is at the bucket's head.
    Zel_Ll *b = Zel_String_Hash_Table_Bucket_Obtain(t, "abcd");
    EXPECT_STREQ(static_cast<Zel_String_Hash_Cell *>(b->head->element)->key, "abcdzz");
    // A key copied: the caller's buffer may change.
    char key[8] = "temp";
    Zel_String_Hash_Table_Item_Insert(t, key, 9, nullptr);
    strcpy(key, "gone");
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "temp"), 9);
    // 0 is also the answer for an absent key, so a stored 0 could not be told apart from a missing
    // item.
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "gone"), 0);
    Zel_String_Hash_Table_Destroy(t);
}

TEST(Hash, AbsentKeysLeaveBucketsNull) {
    Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(64, 8);
    // A lookup must not create the bucket's list, which the null result from Bucket_Nth confirms
    // below.
    EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, "never"), 0);
    const uint32_t i = zel_string_hash_value(t, "never") % 64;
    EXPECT_EQ(Zel_String_Hash_Table_Bucket_Nth(t, static_cast<int>(i)), nullptr);
    EXPECT_EQ(Zel_String_Hash_Table_Bucket_Nth(t, 64), nullptr);
    EXPECT_EQ(Zel_String_Hash_Table_Bucket_Nth(t, -1), nullptr);
    Zel_String_Hash_Table_Bucket_Create_Nth(t, 3);
    Zel_Ll *b3 = Zel_String_Hash_Table_Bucket_Nth(t, 3);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b3->flags & ZELD_LL_LONG_TERM, ZELD_LL_LONG_TERM);
    Zel_String_Hash_Table_Bucket_Create_Nth(t, 3);  // already there: unchanged
    EXPECT_EQ(Zel_String_Hash_Table_Bucket_Nth(t, 3), b3);
    Zel_String_Hash_Table_Bucket_Create_Nth(t, 99);  // out of range: nothing
    Zel_String_Hash_Table_Destroy(t);
}

TEST(Hash, AgreesWithAnUnorderedMap) {
    for (int buckets : {1, 7, 1024}) {
        // Only 3 characters are hashed while keys have up to 5, so keys differing only in their
        // tails share a bucket. With 1024 buckets the hash is multiplicative (3 x 256 = 768),
        // otherwise additive.
        Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(buckets, 3);
        std::unordered_map<std::string, intptr_t> model;
        std::mt19937 rng(buckets);
        for (int i = 0; i < 3000; ++i) {
            std::string k;
            const int len = static_cast<int>(rng() % 6);
            // Four letters and at most five places allow 1365 distinct keys, empty one included,
            // so 3000 inserts are bound to repeat some.
            for (int j = 0; j < len; ++j) k += static_cast<char>("ab\xE9z"[rng() % 4]);
            // The added 1 keeps 0 out of the stored values, leaving it to mean absent.
            const intptr_t v = static_cast<intptr_t>(rng() % 1000) + 1;
            intptr_t prev = -1;
            ASSERT_EQ(Zel_String_Hash_Table_Item_Insert(t, k.c_str(), v, &prev), 1);
            auto it = model.find(k);
            EXPECT_EQ(prev, it == model.end() ? 0 : it->second);
            model[k] = v;
        }
        for (auto &kv : model) EXPECT_EQ(Zel_String_Hash_Table_Item_Obtain(t, kv.first.c_str()), kv.second);
        Zel_String_Hash_Table_Destroy(t);
    }
}

TEST(Hash, BucketIndexTablesReleaseOnlyTheirCells) {
    Zel_String_Hash_Table *t = Zel_String_Hash_Table_Create(16, 4);
    // Static storage, not heap memory: the table must never free it.
    static char element[] = "owned by the caller";
    // Unlike an item lookup, this creates the list when the bucket has none, so the caller can
    // append at once.
    Zel_Ll *b = Zel_String_Hash_Table_Bucket_Obtain(t, "k");
    ASSERT_NE(b, nullptr);
    Zel_Ll_Append_Tail(b, element);
    // "k" is 107 % 16 = 11, and "other" sums to 432 over four characters, which is bucket 0.
    Zel_Ll_Append_Tail(Zel_String_Hash_Table_Bucket_Obtain(t, "other"), element);  // in two buckets
    // The lists hold the caller's pointers here, not the Zel_String_Hash_Cell elements that item
    // inserts store, so this call takes the place of Zel_String_Hash_Table_Destroy.
    zel_string_hash_table_index_destroy(t);
    EXPECT_STREQ(element, "owned by the caller");
}

}  // namespace
