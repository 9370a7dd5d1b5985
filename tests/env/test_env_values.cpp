// Attribute values: conversion and its warnings, name matching, lookup with
// and without the hash index, static and dynamic requests, changes.

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "env_test_util.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Fixture for tests that add pairs directly to the library's list, so no database, registry or
// command line is needed. State is reset after a test because the pairs and requests are global.
class EnvValues : public ZelTestHome {
protected:
    void TearDown() override {
        // Library state goes first and the home last, the reverse of SetUp.
        EnvStateReset();
        ZelTestHome::TearDown();
    }
    void SetUp() override {
        // As in the other fixture, this comes before the base SetUp and the opening of the
        // library.
        EnvCoreRequestsAtStart();
        ZelTestHome::SetUp();
        OpenLibrary();
    }
};

// The source must already be shifted into its byte, as in ZELD_ENV_SRC_SHELL << 8. Zero stands for
// a pair from a file.
void AddPair(const char *name, const char *value, int source = 0) {
    // The pair goes to the head of the list, so of two pairs with one name the later addition is
    // tried first.
    ASSERT_EQ(zel_env_pair_add(0, source, name, zel_env_str_new(value)), 1);
}

// Pins conversion by type. A whole number may be written as 12.0, but 12.5 is refused and so is
// 99999999999, which does not fit an int. Boolean words are taken in upper or lower case
// throughout, so True fails.
TEST_F(EnvValues, TranslateEveryTypeWithItsWarning) {
    struct Case {
        int type;
        const char *text;
        // Size of string storage including the NUL: with 4, "abc" fits and "abcd" is refused. The
        // string row with 0 is stored without a length complaint.
        int capacity;
        int rc;
        double want;          // numbers
        const char *want_s;   // strings
        const char *warning;  // "" when none
    } cases[] = {
        {ZELD_ENV_BOOLEAN, "on", 0, 1, 1, nullptr, ""},
        {ZELD_ENV_BOOLEAN, "ENABLED", 0, 1, 1, nullptr, ""},
        {ZELD_ENV_BOOLEAN, "disabled", 0, 1, 0, nullptr, ""},
        {ZELD_ENV_BOOLEAN, "Yes", 0, -1, 0, nullptr, "boolean env. attribute (attr) assigned invalid value (Yes)"},
        {ZELD_ENV_BOOLEAN, "True", 0, -1, 0, nullptr, "boolean env. attribute (attr) assigned invalid value (True)"},
        {ZELD_ENV_INTEGER, "12", 0, 1, 12, nullptr, ""},
        {ZELD_ENV_INTEGER, "12.0", 0, 1, 12, nullptr, ""},
        {ZELD_ENV_INTEGER, "-7", 0, 1, -7, nullptr, ""},
        {ZELD_ENV_INTEGER, "12.5", 0, -1, 0, nullptr, "integer env. attribute (attr) assigned invalid value (12.5)"},
        {ZELD_ENV_INTEGER, "abc", 0, -1, 0, nullptr, "integer env. attribute (attr) assigned invalid value (abc)"},
        {ZELD_ENV_INTEGER, "99999999999", 0, -1, 0, nullptr,
         "integer env. attribute (attr) assigned invalid value (99999999999)"},
        {ZELD_ENV_INTEGER, "1e20", 0, -1, 0, nullptr, "integer env. attribute (attr) assigned invalid value (1e20)"},
        {ZELD_ENV_DOUBLE, "2.5", 0, 1, 2.5, nullptr, ""},
        {ZELD_ENV_DOUBLE, "-1e3", 0, 1, -1000, nullptr, ""},
        {ZELD_ENV_DOUBLE, "x", 0, -1, 0, nullptr, "double env. attribute (attr) assigned invalid value (x)"},
        {ZELD_ENV_STRING, "a b", 0, 1, 0, "a b", ""},
        {ZELD_ENV_STRING, "abc", 4, 1, 0, "abc", ""},
        {ZELD_ENV_STRING, "abcd", 4, -1, 0, nullptr,
         "string env. attribute (attr) assigned a value longer than 3 characters"},
        {ZELD_ENV_ENUM, "console", 0, 1, 0, "console", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type));
        // One piece of storage that suits the int, double and string cases alike.
        union {
            int i;
            double d;
            char s[512];
        } store;
        // The pattern differs from the expected results, so a conversion that stores nothing is
        // noticed, even where the expected value is 0.
        memset(&store, 0x5A, sizeof store);
        const auto before = store;
        testing::internal::CaptureStderr();
        const int rc = zel_env_request_translate(c.type, "attr", c.text, &store, c.capacity);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.rc);
        // After a success the error text must be empty, so a message from the previous case does
        // not linger.
        if (c.rc == 1) {
            EXPECT_STREQ(Zel_Env_Error_String_Get(), "");
            EXPECT_EQ(err, "");
            if (c.want_s != nullptr)
                EXPECT_STREQ(store.s, c.want_s);
            else if (c.type == ZELD_ENV_DOUBLE)
                EXPECT_DOUBLE_EQ(store.d, c.want);
            else
                EXPECT_EQ(store.i, static_cast<int>(c.want));
            continue;
        }
        // A refused value must leave the storage untouched, because a caller may go on with an
        // older or default value in it.
        EXPECT_EQ(memcmp(&store, &before, sizeof store), 0) << "storage written on failure";
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        // For booleans the list of valid words is added to the message, so the text is compared in
        // parts. For other types the error text equals the warning.
        if (c.type == ZELD_ENV_BOOLEAN) {
            EXPECT_NE(err.find("(valid values: TRUE, true, FALSE, false, ON, on, OFF, off"), std::string::npos);
            EXPECT_NE(err.find(" ENABLED, enabled, DISABLED, disabled)"), std::string::npos);
            EXPECT_EQ(std::string(Zel_Env_Error_String_Get()),
                      std::string(c.warning) +
                          "(valid values: TRUE, true, FALSE, false, ON, on, OFF, off ENABLED, enabled, DISABLED, "
                          "disabled)");
        } else {
            EXPECT_STREQ(Zel_Env_Error_String_Get(), c.warning);
        }
    }
}

TEST_F(EnvValues, ValuesTurnedBackIntoTextReadTheSame) {
    std::string out;
    // The 2 checks that a boolean counts as TRUE for 1 and not for just a non-zero value.
    int b = 2, i = -42;
    double d = 2.5;
    zel_env_request_translate_reverse(ZELD_ENV_BOOLEAN, &b, out);
    EXPECT_EQ(out, "FALSE");
    b = 1;
    zel_env_request_translate_reverse(ZELD_ENV_BOOLEAN, &b, out);
    EXPECT_EQ(out, "TRUE");
    zel_env_request_translate_reverse(ZELD_ENV_INTEGER, &i, out);
    EXPECT_EQ(out, "-42");
    zel_env_request_translate_reverse(ZELD_ENV_DOUBLE, &d, out);
    double back = 0;
    // The text of a double is not fixed. It is read back instead, which is what the pair needs.
    ASSERT_EQ(zel_env_request_translate(ZELD_ENV_DOUBLE, "d", out.c_str(), &back, 0), 1);
    EXPECT_DOUBLE_EQ(back, 2.5);
}

// A '*' takes the whole rest of one field, so "t*l.rate" fails on "tool.rate" because nothing is
// left for the l. At the end of the name it needs at least one character, so "abc*" does not match
// "abc". Before a dot it may take nothing, so "a*.x" matches "a.x".
TEST_F(EnvValues, WildcardsMatchOneWholeFieldAndBlanksMatchUnderscores) {
    struct Case {
        // The order matters: wildcards are used in the pair's name, and a blank in the requested
        // name stands for an underscore in the pair's name.
        const char *pair, *req;
        int want;
    } cases[] = {
        {"abc", "abc", 1},
        {"abc", "abd", 0},
        {"a_b", "a b", 1},
        {"*.beep_count", "tool.beep_count", 1},
        {"*.beep_count", "beep_count", 0},
        {"*.beep_count", "a.b.beep_count", 0},
        {"abc*", "abc", 0},
        {"abc*", "abcdef", 1},
        {"a*.x", "a.x", 1},
        {"a*.x", "abc.x", 1},
        {"*", "anything", 1},
        {"*", "a.b", 0},
        {"*.*", "a.b", 1},
        {"t*l.rate", "tool.rate", 0},
        {"x.*", "x.", 0},
        {"", "", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zel_env_request_name_match(c.pair, c.req), c.want) << c.pair << " vs " << c.req;
}

// A reference matcher: a '*' takes the rest of one dot-separated field of
// the name, at least one character unless the name is at a dot there.
bool ReferenceMatch(const std::string &pattern, const std::string &name) {
    // Without a wildcard the names must simply be equal, which also avoids building a regular
    // expression.
    if (pattern.find('*') == std::string::npos) return pattern == name;
    std::string re;
    for (const char c : pattern) {
        // The first alternative takes characters up to a dot or the end, and its lookahead keeps
        // it from stopping earlier. The second takes nothing but needs a dot next. Together they
        // state the rule without using the library's matcher.
        if (c == '*')
            re += "(?:[^.]+(?=\\.|$)|(?=\\.))";
        else if (c == '.')
            re += "\\.";
        else
            re += c;
    }
    // regex_match has to cover the whole name, so a pattern cannot succeed on just a part of it.
    return std::regex_match(name, std::regex(re));
}

std::string RandomName(std::mt19937 &rng, bool wild) {
    // A handful of short fields makes equal names and overlapping wildcards frequent, which is
    // where a lookup could choose the wrong pair.
    static const char *const kFields[] = {"a", "b", "ab", "rate", "x_y"};
    const int fields = 1 + static_cast<int>(rng() % 3);
    std::string n;
    for (int f = 0; f < fields; ++f) {
        if (f) n += '.';
        // About one field in three becomes a wildcard, either "*" alone or a first letter with it,
        // as "r*" from "rate".
        if (wild && rng() % 3 == 0) {
            n += (rng() % 2) ? "*" : std::string(kFields[rng() % 5]).substr(0, 1) + "*";
        } else {
            n += kFields[rng() % 5];
        }
    }
    return n;
}

// Compares three answers for the same names: the reference matcher, the plain scan and the index.
// Edits follow while the index exists, and the answers are compared once more after it is
// released.
TEST_F(EnvValues, LookupAgreesWithAndWithoutIndex) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 30; ++round) {
        // The index is released before the pairs are freed, so that it does not refer to pairs
        // that are gone.
        zel_env_hash_release();
        Zel_Ll *list = zel_env_pair_list();
        while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
        const int n = 5 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) AddPair(RandomName(rng, true).c_str(), std::to_string(i).c_str());
        std::vector<std::string> reqs;
        for (int i = 0; i < 40; ++i) reqs.push_back(RandomName(rng, false));

        // Returns the pair found for each name. Addresses are compared and not values, so two
        // pairs with equal names cannot be confused.
        auto find_all = [&] {
            std::vector<const Zel_Env_Pair *> found;
            for (const std::string &r : reqs) {
                // A fresh request for a lookup, because a lookup may write a prefixed name into
                // it.
                Zel_Env_Request req{};
                snprintf(req.name, sizeof req.name, "%s", r.c_str());
                found.push_back(zel_env_pair_find(&req, zel_env_test_true));
            }
            return found;
        };
        const auto plain = find_all();
        // The plain scan agrees with the reference matcher.
        for (size_t k = 0; k < reqs.size(); ++k) {
            const Zel_Env_Pair *want = nullptr;
            for (Zel_Ll_Cell *c = list->head; c != nullptr && want == nullptr; c = c->next) {
                // The first match from the head is the right one, since position in the list
                // decides between pairs.
                const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
                if (ReferenceMatch(p->name, reqs[k])) want = p;
            }
            EXPECT_EQ(plain[k], want) << reqs[k];
        }
        Zel_Env_Hash_Build();
        // Without this check a failed build would leave the scan being compared with itself.
        ASSERT_NE(ZelI_Env_Pair_Hash_Table_Array, nullptr);
        EXPECT_EQ(find_all(), plain) << "round " << round;

        // Edits with the index present keep it in step with the list.
        for (int e = 0; e < 10; ++e) {
            // The names contain wildcards, so an edit can change the answer for several requests
            // and may also name a pair that does not exist.
            const std::string name = RandomName(rng, true);
            if (rng() % 2)
                Zel_Env_Pair_Scalar_Add(name.c_str(), "forced");
            else
                Zel_Env_Pair_Remove(name.c_str());
        }
        // Taken while the edited index still exists, then compared with a walk of the list after
        // its release.
        const auto indexed = find_all();
        zel_env_hash_release();
        EXPECT_EQ(find_all(), indexed) << "after edits, round " << round;
    }
}

// Accepts pairs whose value is an even number: a later pair of the same
// name must then be found, as a walk of the list would go on to it.
int EvenValue(Zel_Env_Pair *p, Zel_Env_Request *) {
    // Returns 1 to accept and -1 to refuse. A list pair is refused before the conversion, because
    // its value is then a list and not text.
    return !p->is_list && atoi(static_cast<const char *>(p->value)) % 2 == 0 ? 1 : -1;
}

// Checks the name index that is kept while pairs are still being added. It must give the same pair
// as a walk, including when the first match is refused and the search has to go on.
TEST_F(EnvValues, GatheringIndexFindsThePairAWalkFinds) {
    std::mt19937 rng(20261221);
    for (int round = 0; round < 30; ++round) {
        zel_env_hash_release();
        Zel_Ll *list = zel_env_pair_list();
        while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
        // Some pairs before the index starts, the rest at the head or the tail.
        for (int i = 0; i < 5; ++i) AddPair(RandomName(rng, true).c_str(), std::to_string(rng() % 4).c_str());
        // Started on a list that already has pairs, so those must be taken in as well as the later
        // ones.
        zel_env_name_index_start(list);
        // What a walk of the list finds: the first matching pair that passes.
        auto walk = [&](const std::string &r) -> const Zel_Env_Pair * {
            Zel_Env_Request req{};
            for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
                Zel_Env_Pair *p = static_cast<Zel_Env_Pair *>(c->element);
                if (zel_env_request_name_match(p->name, r.c_str()) && EvenValue(p, &req) == 1) return p;
            }
            return nullptr;
        };
        const int n = 20 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            // At i = 5, 42, 79 and so on, so the index is asked while it is still growing and not
            // only when it is complete.
            if (i % 37 == 5) {  // lookups between the additions
                const std::string r = RandomName(rng, false);
                Zel_Env_Request req{};
                snprintf(req.name, sizeof req.name, "%s", r.c_str());
                ASSERT_EQ(zel_env_pair_find(&req, EvenValue), walk(r)) << r << " after " << i;
            }
            const std::string name = RandomName(rng, true), value = std::to_string(rng() % 4);
            // About one pair in three goes to the tail and the rest to the head. The index has to
            // keep both kinds in list order to find the first match.
            if (rng() % 3 == 0)
                ASSERT_EQ(zel_env_global_append_tail(
                              zel_env_pair_new(0, 0, name.c_str(), zel_env_str_new(value.c_str()), nullptr)),
                          -1);  // no hash index: the pair is in the list only
            else
                AddPair(name.c_str(), value.c_str());
        }
        std::vector<std::string> reqs;
        for (int i = 0; i < 60; ++i) {
            std::string r = RandomName(rng, false);
            // Rewrites a quarter of the names with blanks, which must find the same pairs as
            // underscores do.
            if (rng() % 4 == 0)
                for (char &c : r)
                    if (c == '_') c = ' ';  // a blank asks for '_'
            reqs.push_back(r);
        }
        auto find_all = [&](zel_env_pair_test test) {
            std::vector<const Zel_Env_Pair *> found;
            for (const std::string &r : reqs) {
                Zel_Env_Request req{};
                snprintf(req.name, sizeof req.name, "%s", r.c_str());
                found.push_back(zel_env_pair_find(&req, test));
            }
            return found;
        };
        Zel_Env_Request probe{};
        Zel_Env_Pair *ignored = nullptr;
        // A result of 1 means that the index itself answered. Without this check the comparisons
        // below could pass with both sides walking the list.
        ASSERT_EQ(zel_env_name_index_find("a", &probe, zel_env_test_true, &ignored), 1) << "the index answers";
        // Answers are gathered with the index, once accepting whatever matches and once accepting
        // even values, then compared after it has been stopped.
        const auto any = find_all(zel_env_test_true), even = find_all(EvenValue);
        zel_env_name_index_stop();
        EXPECT_EQ(find_all(zel_env_test_true), any) << "round " << round;
        EXPECT_EQ(find_all(EvenValue), even) << "round " << round;

        // A removal drops the index: lookups walk the list and stay right.
        zel_env_name_index_start(list);
        // The name is copied because the removal frees a pair, and its own text would go with it.
        const std::string gone = static_cast<Zel_Env_Pair *>(Zel_Ll_Position_N(list, list->count / 2))->name;
        ASSERT_EQ(Zel_Env_Pair_Remove(gone.c_str()), 1);
        // Zero says that the index gives no answer, so the caller has to walk the list.
        EXPECT_EQ(zel_env_name_index_find("a", &probe, zel_env_test_true, &ignored), 0);
        const auto after = find_all(EvenValue);
        zel_env_name_index_stop();
        EXPECT_EQ(find_all(EvenValue), after);
    }
}

// With prefix "sim", a request for "rate" must find "sim.rate" and take 2, although a pair "rate"
// with 1 exists.
TEST_F(EnvValues, PrefixTriedFirstAndCopiedIntoTheName) {
    AddPair("rate", "1");
    AddPair("sim.rate", "2");
    Zel_Env_Set_Request_Prefix_Name("sim");
    int v = 0;
    Zel_Env_Request req{};
    snprintf(req.name, sizeof req.name, "rate");
    req.flags = ZELD_ENV_INTEGER;
    req.value = &v;
    ASSERT_NE(zel_env_pair_find(&req, zel_env_test_apply), nullptr);
    EXPECT_EQ(v, 2);
    // The name in the request is rewritten, so a caller that needs the original name must keep its
    // own copy.
    EXPECT_STREQ(req.name, "sim.rate");
    EXPECT_EQ(Zel_Env_Attr_Exists("rate"), 1);
    EXPECT_EQ(Zel_Env_Attr_Exists("other"), 0);
    // A prefix too long for a name is cut, never written past the buffer.
    const std::string huge(600, 'p');
    Zel_Env_Set_Request_Prefix_Name(huge.c_str());
    // One byte of the buffer is left for the terminating NUL.
    EXPECT_EQ(strlen(ZelI_Env_Request_Prefix_Name), ZELC_ENV_NAME_SIZE - 1u);
}

TEST_F(EnvValues, PairsAppliedToRequests) {
    char s[512] = "";
    int i = 0;
    Zel_Env_Request str{};
    snprintf(str.name, sizeof str.name, "s");
    str.flags = ZELD_ENV_STRING;
    str.value = s;
    // A list given to a plain string request is joined with ", ".
    Zel_Env_Pair *abc = zel_env_pair_new(1, 0, "s", StringList({"a", "b", "c"}), nullptr);
    EXPECT_EQ(zel_env_pair_to_request(abc, &str), 1);
    EXPECT_STREQ(s, "a, b, c");

    // A joined list longer than the storage is cut with the warning.
    std::vector<std::string> many(40, std::string(30, 'v'));
    Zel_Env_Pair *longp = zel_env_pair_new(1, 0, "s", StringList(many), nullptr);
    str.capacity = 128;
    testing::internal::CaptureStderr();
    // Cutting the text is a warning and not a failure, so the result is still 1.
    EXPECT_EQ(zel_env_pair_to_request(longp, &str), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Value of evironment variable \"s\" exceeds maximum size of 127 chars."), std::string::npos);
    EXPECT_NE(err.find("Truncating variable value to proper length."), std::string::npos);
    EXPECT_LE(strlen(s), 127u);
    // The cut falls between values. Four values and three separators take 4 * 30 + 3 * 2 = 126
    // characters, and a fifth would pass the limit of 127.
    EXPECT_EQ(strlen(s), 30u * 4 + 2 * 3);

    Zel_Env_Request in{};
    snprintf(in.name, sizeof in.name, "i");
    in.flags = ZELD_ENV_INTEGER;
    in.value = &i;
    Zel_Env_Pair *ints = zel_env_pair_new(1, 0, "i", StringList({"4", "5"}), nullptr);
    testing::internal::CaptureStderr();
    // A request for one integer takes the first value of the list, here 4, and warns about the
    // rest.
    EXPECT_EQ(zel_env_pair_to_request(ints, &in), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("non-list env. attribute (i) assigned list of values"),
              std::string::npos);
    EXPECT_EQ(i, 4);

    // A list request from a list pair; a bad element stops with -1.
    Zel_Ll values = {};
    Zel_Env_Request lst{};
    snprintf(lst.name, sizeof lst.name, "l");
    lst.flags = ZELD_ENV_INTEGER | ZELD_ENV_LIST;
    lst.value = &values;
    Zel_Env_Pair *good = zel_env_pair_new(1, ZELD_ENV_SRC_CMD_LINE << 8, "l", StringList({"1", "2", "3"}), nullptr);
    EXPECT_EQ(zel_env_pair_to_request(good, &lst), 1);
    ASSERT_EQ(values.count, 3);
    EXPECT_EQ(*static_cast<int *>(values.tail->element), 3);
    // The source of the pair is copied into the request's flags, where zel_env_src_type reads it.
    EXPECT_STREQ(zel_env_src_type(lst.flags), "cmd line");
    Zel_Env_Pair *bad = zel_env_pair_new(1, 0, "l", StringList({"7", "z"}), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zel_env_pair_to_request(bad, &lst), -1);
    testing::internal::GetCapturedStderr();
    // The three earlier values are gone and just the 7 is left, so a failed list leaves the values
    // converted before the bad one.
    EXPECT_EQ(values.count, 1);
    // The pairs were never put into the global list, so the test frees them itself.
    for (Zel_Env_Pair *p : {abc, longp, ints, good, bad}) Zel_Env_Pair_Dealloc(p);
    zel_env_value_list_clear(&values);
}

// Starts at a value that none of the pairs or defaults gives, so the 7 checked below must have
// been stored by the request.
int g_int_attr = -1;
int g_req_attr = 0;
char g_str_attr[64] = "";

// The shell pair is added last and is tried first. Its "x" is no integer, so the search goes on to
// the registry's 7 and does not stop at the default 3.
TEST_F(EnvValues, BadHigherPairLetsTheLowerOneWin) {
    AddPair("count", "7", ZELD_ENV_SRC_REGISTRY << 8);
    AddPair("count", "x", ZELD_ENV_SRC_SHELL << 8);
    Zel_Env_Request reqs[] = {
        {"count", ZELD_ENV_INTEGER, 3, 0.0, "", nullptr, &g_int_attr, nullptr, "a count", "Standard", nullptr, nullptr,
         0},
        {"label", ZELD_ENV_STRING, 0, 0.0, "none", nullptr, g_str_attr, nullptr, "", "Standard", nullptr, nullptr,
         sizeof g_str_attr},
    };
    testing::internal::CaptureStderr();
    Zel_Env_Static_Requests(reqs, 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("integer env. attribute (count) assigned invalid value (x)"),
              std::string::npos);
    EXPECT_EQ(g_int_attr, 7);
    EXPECT_STREQ(zel_env_src_type(reqs[0].flags), "registry");
    EXPECT_STREQ(g_str_attr, "none");
    EXPECT_STREQ(zel_env_src_type(reqs[1].flags), "default");
    // The library lists the address of the caller's own record, not a copy, so static request
    // records must stay in place while they are listed.
    EXPECT_EQ(Zel_Env_Env_Req_Find("count"), &reqs[0]);
    EXPECT_NE(Zel_Env_Env_Req_Find("mod_dirs"), nullptr);
    // The pair named exactly so is the bad one: refused, storage kept.
    testing::internal::CaptureStderr();
    // Unlike a request, this call does not go on to a lower pair: the first "count" is bad, so it
    // returns -1.
    EXPECT_EQ(Zel_Env_Attr_Value_Get("count", &g_int_attr), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_int_attr, 7);
    int probe = 99;
    // The default of "label" was stored without making a pair, so nothing is found by name.
    EXPECT_EQ(Zel_Env_Attr_Value_Get("label", &probe), -1) << "no pair of that name";
    // The shell pair is reported although its value was refused, because this looks at the name
    // alone.
    EXPECT_EQ(Zel_Env_Pair_Name_Source("count"), ZELD_ENV_SRC_SHELL << 8);
    EXPECT_EQ(Zel_Env_Pair_Name_Source("absent"), 255);
}

TEST_F(EnvValues, CommandLineOnlyTakesOnlyCommandLinePairs) {
    AddPair("flag", "TRUE", ZELD_ENV_SRC_SHELL << 8);
    // Starts at -1, so the 0 expected after the first round shows that the default was really
    // stored.
    int flag = -1;
    Zel_Env_Request reqs[] = {
        {"flag", ZELD_ENV_BOOLEAN | ZELD_ENV_CMD_LINE, 0, 0.0, "", nullptr, &flag, nullptr, "", "", nullptr, nullptr,
         0},
    };
    Zel_Env_Static_Requests(reqs, 1);
    // The TRUE from the shell is passed over, since this request accepts command line pairs and
    // nothing else.
    EXPECT_EQ(flag, 0);
    AddPair("flag", "TRUE", ZELD_ENV_SRC_CMD_LINE << 8);
    // The same record can be handled again and takes up the new pair.
    Zel_Env_Static_Requests(reqs, 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(EnvValues, RequiredStaticAttributeAborts) {
    Zel_Env_Request reqs[] = {
        {"needed", ZELD_ENV_INTEGER | ZELD_ENV_REQUIRED, 0, 0.0, "", nullptr, &g_req_attr, nullptr, "", "", nullptr,
         nullptr, 0},
    };
    // A required attribute without a pair ends the program, so the check runs in a child process.
    EXPECT_EXIT(Zel_Env_Static_Requests(reqs, 1), testing::ExitedWithCode(255),
                "required env. attribute \\(needed\\) not set");
}

TEST_F(EnvValues, DynamicRequests) {
    int v = 0, status = 9, deflt = 5;
    // The result -1 means that no pair was found. The default is still delivered, and status tells
    // the two cases apart with 0.
    EXPECT_EQ(Zel_Env_Dynamic_Request("absent_attr", ZELD_ENV_INTEGER, &v, &deflt, &status, "d", 1, "Standard"), -1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(status, 0);
    Zel_Env_Request *kept = Zel_Env_Env_Req_Find("absent_attr");
    ASSERT_NE(kept, nullptr) << "a dynamic request with a category is listed";
    // The caller's variable may be gone when the record is looked at later, so the kept record
    // must not point to it. The same goes for the status flag, which is cleared below.
    EXPECT_NE(kept->value, &v) << "the kept record holds its own copy";
    EXPECT_EQ(*static_cast<int *>(kept->value), 5);
    EXPECT_EQ(kept->set_flag, nullptr);

    AddPair("present", "12");
    EXPECT_EQ(Zel_Env_Dynamic_Request("present", ZELD_ENV_INTEGER, &v, &deflt, &status, "", 1, ""), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(status, 1);
    // The category decides whether the request is listed: this one succeeded but has an empty
    // category.
    EXPECT_EQ(Zel_Env_Env_Req_Find("present"), nullptr) << "no category: not kept";

    char text[512];
    // With 2 added to the mode the storage receives text even for an integer attribute, so it must
    // be a character buffer and not an int.
    EXPECT_EQ(Zel_Env_Dynamic_Request("present", ZELD_ENV_INTEGER, text, nullptr, nullptr, "", 1 | 2, ""), 1);
    EXPECT_STREQ(text, "12") << "mode 2 delivers the text";

    AddPair("name", "base");
    AddPair("tool.name", "tooled");
    EXPECT_EQ(Zel_Env_Prefixed_Dynamic_Request("other", "tool", ZELD_ENV_STRING, text, "", nullptr, "", 1, ""), -1);
    // Both "name" and "tool.name" exist here, and the plain pair's value is the one expected.
    EXPECT_EQ(Zel_Env_Prefixed_Dynamic_Request("name", "tool", ZELD_ENV_STRING, text, "", nullptr, "", 1, ""), 1);
    EXPECT_STREQ(text, "base");

    EXPECT_EXIT(Zel_Env_Dynamic_Request("must", ZELD_ENV_STRING | ZELD_ENV_REQUIRED, text, "", nullptr, "", 1, ""),
                testing::ExitedWithCode(255), "required attribute \\(must\\) not set");
}

// Log of the calls in order. It is global because a callback is a plain function and cannot
// capture anything.
std::vector<std::string> g_calls;
// The datum is the tag given at registration, which shows in the log which of two registrations
// was called.
void Callback(const char *name, void *value, void *datum) {
    g_calls.push_back(std::string(static_cast<const char *>(datum)) + ":" + name + "=" +
                      std::to_string(*static_cast<int *>(value)));
}

// Follows a change through the storage, the callbacks, the source word and the pair, first for one
// attribute and then for a list of pairs.
TEST_F(EnvValues, ChangesAndCallbacks) {
    int fixed = 1, beep = 1;
    Zel_Env_Request reqs[] = {
        {"beeps", ZELD_ENV_INTEGER | ZELD_ENV_CHANGEABLE, 1, 0.0, "", nullptr, &beep, nullptr, "", "", nullptr, nullptr,
         0},
        {"fixed", ZELD_ENV_INTEGER, 1, 0.0, "", nullptr, &fixed, nullptr, "", "", nullptr, nullptr, 0},
    };
    Zel_Env_Static_Requests(reqs, 2);
    // Without the changeable flag both a change and a callback are refused with -1. An unknown
    // name gets the same result.
    EXPECT_EQ(Zel_Env_Attr_Value_Change("fixed", &fixed), -1);
    EXPECT_EQ(Zel_Env_Attr_Change_Callback_Add("fixed", Callback, (void *)"x"), -1);
    EXPECT_EQ(Zel_Env_Attr_Value_Change("unknown", &fixed), -1);
    ASSERT_EQ(Zel_Env_Attr_Change_Callback_Add("beeps", Callback, (void *)"first"), 1);
    ASSERT_EQ(Zel_Env_Attr_Change_Callback_Add("beeps", Callback, (void *)"second"), 1);
    beep = 4;
    ASSERT_EQ(Zel_Env_Attr_Value_Change("beeps", &beep), 1);
    // Callbacks run in the order in which they were added and see the new value.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first:beeps=4", "second:beeps=4"}));
    EXPECT_STREQ(zel_env_src_type(reqs[0].flags), "changed");
    // The change also updates the pair, so later lookups by name agree with the storage.
    EXPECT_EQ(PairText(zel_env_pair_by_name_get("beeps")), "4");
    int back = 0;
    EXPECT_EQ(Zel_Env_Attr_Value_Get("beeps", &back), 1);
    EXPECT_EQ(back, 4);

    // A list of pairs applied to the running program.
    Zel_Ll *changes = Zel_Ll_Create();
    Zel_Ll_Append_Tail(changes, zel_env_pair_new(0, 0, "beeps", zel_env_str_new("6"), nullptr));
    Zel_Ll_Append_Tail(changes, zel_env_pair_new(0, 0, "fixed", zel_env_str_new("9"), nullptr));
    Zel_Ll_Append_Tail(changes, zel_env_pair_new(1, 0, "newpair", StringList({"p", "q"}), nullptr));
    Zel_Env_Pair_List_Change(changes);
    EXPECT_EQ(beep, 6);
    EXPECT_EQ(fixed, 1) << "not changeable";
    // Two calls from the first change and two from this one. The refused "fixed" adds none.
    EXPECT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(PairText(zel_env_pair_by_name_get("newpair")), "p|q");
    // A new pair goes to the tail, so it does not come before pairs that are already in the list.
    EXPECT_EQ(static_cast<Zel_Env_Pair *>(ZelI_Env_Pair_List->tail->element)->name, std::string("newpair"));
}

TEST_F(EnvValues, PairListEditsKeepOnePairPerNameAndFollowTheIndex) {
    Zel_Ll *list = Zel_Ll_Create();
    // The second "m" replaces the first, and the call still reports 1.
    for (const char *n : {"m", "z", "a", "m"}) ASSERT_EQ(Zel_Env_Pair_List_Add_Unique(list, n, n), 1);
    std::string order;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) order += static_cast<Zel_Env_Pair *>(c->element)->name;
    EXPECT_EQ(order, "zma") << "descending, one pair per name";
    // Turns the single value into a list: "m" becomes "m" and "m2".
    ASSERT_EQ(Zel_Env_Pair_List_Add_Extend(list, "m", "m2"), 1);
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(list, "m")), "m|m2");
    EXPECT_NE(Zel_Env_Pair_List_Value_Find(list, "m", "m2"), nullptr);
    EXPECT_EQ(Zel_Env_Pair_List_Value_Find(list, "m", "m3"), nullptr);
    EXPECT_EQ(Zel_Env_Pair_List_Remove(list, "z"), 1);
    // The pair is already gone, and -1 reports that nothing was removed.
    EXPECT_EQ(Zel_Env_Pair_List_Remove(list, "z"), -1);
    EXPECT_EQ(list->count, 2);

    // Here -1 does not mean that the pair was refused: it is in the list, as the check of
    // forced_one below shows, but there was no index to enter it in.
    EXPECT_EQ(Zel_Env_Pair_Scalar_Add("forced_one", "1"), -1) << "no index yet";
    Zel_Env_Hash_Build();
    EXPECT_EQ(Zel_Env_Pair_Scalar_Add("forced_two", "2"), 1);
    EXPECT_EQ(Zel_Env_Pair_Name_Source("forced_two"), ZELD_ENV_SRC_FORCED << 8);
    EXPECT_EQ(Zel_Env_Attr_Exists("forced_one"), 1);
    EXPECT_EQ(Zel_Env_Pair_Remove("forced_one"), 1);
    EXPECT_EQ(Zel_Env_Attr_Exists("forced_one"), 0);
}

TEST_F(EnvValues, CoreListForcedAndIncludeArraysExpanded) {
    Zel_Ll *dirs = StringList({"/m1", "/m2"});
    Zel_Env_Request *r = Zel_Env_Core_Req_List_Force("mod_dirs", dirs);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ZelE_Env_Mod_Dirs.count, 2);
    EXPECT_EQ(ZelE_Env_Mod_Dirs_Set, 1);
    EXPECT_EQ(r->flags & ZELD_ENV_CHANGEABLE, 0u);
    EXPECT_STREQ(zel_env_src_type(r->flags), "forced");
    // The values have moved to the core list and the caller's list is left empty, so they have a
    // single owner.
    EXPECT_EQ(dirs->count, 0);
    EXPECT_EQ(Zel_Env_Core_Req_List_Force("not_core", dirs), nullptr);

    // A record of this kind holds no attribute itself. It names a function that supplies an array
    // of records.
    Zel_Env_Request build[] = {
        {"zel_build", ZELD_ENV_ARRAY, 0, 0.0, "", nullptr, nullptr, nullptr, "", "", Zel_Build_Env_Req_Array_Proc,
         nullptr, 0},
    };
    Zel_Ll *expanded = Zel_Ll_Create();
    zel_env_req_list_append(expanded, build, 1);
    // The single array record is replaced by the 13 records it stands for, in order.
    ASSERT_EQ(expanded->count, 13);
    EXPECT_STREQ(static_cast<Zel_Env_Request *>(expanded->tail->element)->description,
                 "display all commands issued to compile and bind code");
    Zel_Env_Static_Requests(build, 1);
    EXPECT_STREQ(ZelE_Comp_Prog, "comp_unix");
    EXPECT_STREQ(ZelE_Bind_Shobj_Prog, "bind_so_unix");
    // The flag stays 0 because the value is a default and no pair supplied it.
    EXPECT_EQ(ZelE_Comp_Prog_Set, 0);
}

}  // namespace

namespace {

// The path needs the root directory, which this call requests for itself. Without a pair for
// tav9_dir the program ends.
TEST_F(EnvValues, SharedObjectPathRequestsTheRootDirectory) {
    char buf[512];
    EXPECT_EXIT(Zel_Sys_Basename_To_Shobjpath("model", buf), testing::ExitedWithCode(255),
                "required attribute \\(tav9_dir\\) not set");
    AddPair("tav9_dir", "/opt/root");
    // With 0 the path is built from the root directory, as the full path expected below shows.
    ZelE_Env_Use_Rel_Name = 0;
    Zel_Sys_Basename_To_Shobjpath("model", buf);
    EXPECT_STREQ(buf, "/opt/root/sys/pc_intel_linux/bin/libmodel.so");
    EXPECT_EQ(ZelE_Env_Root_Dir_Set, 1);
    EXPECT_EQ(Zel_Env_Env_Req_Find("tav9_dir"), &ZelI_Env_Core_Reqs[0]) << "a core request is not listed twice";
}

}  // namespace

// A pair that a change appends to the tail of the list goes to the front of
// its bucket while the index exists, so that the bucket, which decides,
// finds it before an older wildcard pair; without the index the list order
// decides.
TEST_F(EnvValues, ChangedPairGoesToTheFrontOfItsBucket) {
    // The wildcard pair is first in the list and also matches "x.bc", so it competes with the pair
    // added below.
    AddPair("*.bc", "3");
    Zel_Env_Hash_Build();
    ASSERT_NE(ZelI_Env_Pair_Hash_Table_Array, nullptr);
    Zel_Ll *change = Zel_Ll_Create();
    ASSERT_EQ(Zel_Env_Pair_List_Add_Extend(change, "x.bc", "late"), 1);
    // Has to run while the index exists, since the place in the bucket is given when the pair is
    // added.
    Zel_Env_Pair_List_Change(change);
    char value[256] = "";
    EXPECT_EQ(Zel_Env_Dynamic_Request("x.bc", ZELD_ENV_STRING, value, "none", nullptr, "", 1, ""), 1);
    // The bucket decides, and its front holds the new pair although that pair is last in the list.
    EXPECT_STREQ(value, "late");
    zel_env_hash_release();
    // Cleared so that the earlier answer cannot be mistaken for a new one.
    value[0] = '\0';
    EXPECT_EQ(Zel_Env_Dynamic_Request("x.bc", ZELD_ENV_STRING, value, "none", nullptr, "", 1, ""), 1);
    // A walk from the head meets "*.bc" before "x.bc", so the same request now gives 3.
    EXPECT_STREQ(value, "3");
}
