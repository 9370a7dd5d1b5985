// Every failure point of the allocating attribute functions: reading an
// environment file, the standard sources with the command line, pair lists
// and requests.  A failure gives the documented result and leaves whole
// pairs behind (never a pair without its name or value), no value is
// delivered that no source gave, and nothing is lost.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "env_test_util.h"
#include "zel_fault_loop.h"
#include "zel_test_home.h"

namespace {

// Fixture for the tests below. It gives them an opened library, a registry root inside the test
// home and no environment database named in the process environment, so the pairs a test sees come
// from the files and arguments it supplies itself.
class FaultLoopEnv : public ZelTestHome {
protected:
    void SetUp() override {
        EnvCoreRequestsAtStart();
        ZelTestHome::SetUp();
        OpenLibrary();
        // The registry path is built from home_, a member that comes from ZelTestHome, so the base
        // SetUp has to run before this line.
        Zel_Env_Registry_Root_Set((home_ + "/registry").c_str());
        // Environment names are case sensitive on POSIX, so both spellings are removed; one
        // inherited from the shell could otherwise feed values into StandardSourcesAndRequests,
        // which expects from_db to get its default.
        unsetenv("env_db");
        unsetenv("ENV_DB");
    }
    void TearDown() override {
        // Undoes the setup in reverse: the library state goes first, while the home directory its
        // paths point into is still set up.
        EnvStateReset();
        ZelTestHome::TearDown();
    }
};

// Every pair of the list whole: "name=value" texts, in list order.
std::vector<std::string> PairTexts(Zel_Ll *list) {
    // Uses EXPECT and carries on, because gtest's ASSERT cannot be used in a function that returns
    // a value. A broken pair is reported and skipped, so the result can be shorter than
    // list->count. Some callers drop the result and use the walk for its checks alone.
    std::vector<std::string> v;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) continue;
        EXPECT_NE(p->name, nullptr) << "a pair without its name";
        EXPECT_NE(p->value, nullptr) << "a pair without its value";
        if (p->name == nullptr || p->value == nullptr) continue;
        v.push_back(std::string(p->name) + "=" + PairText(p));
    }
    return v;
}

// Takes the element at position 0 out of the list and then frees the pair, until the count is
// zero. An empty list passes straight through, and the tests read into the same list again
// afterwards without a new Zel_Ll_Init.
void ReleasePairs(Zel_Ll *list) {
    while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
}

// True when part can be made from whole by leaving elements out, keeping the order. With whole {a,
// b, c}, part {a, c} moves j from 0 to 1, skips b, matches c at 2 and succeeds; {c, a} leaves j at
// 3 after c, so a is not found. An empty part is a subsequence of anything.
bool IsSubsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    size_t j = 0;
    for (const std::string &s : part) {
        while (j < whole.size() && whole[j] != s) ++j;
        if (j == whole.size()) return false;
        // Steps past the match so that one element of whole cannot serve twice: part {a, a}
        // against whole {a} fails, which catches a pair that was stored twice.
        ++j;
    }
    return true;
}

// Five lines that give four pairs: the comment yields none, and the rest cover a plain scalar, a
// quoted value with a space, a three-element list and a dotted name. PairListEdits relies on alpha
// being a scalar and gamma a list.
const char kEnvFile[] =
    "# an environment file\r\n"
    "alpha : one\r\n"
    "beta : \"two words\"\r\n"
    "gamma : a, b, c\r\n"
    "delta.sub : 4\r\n";

// Reading an environment file: 1 with every pair, or the failure reported
// with whole pairs only; the list owns what it holds.
TEST_F(FaultLoopEnv, EnvironmentFileRead) {
    const std::string p = Path("f.env");
    WriteFile(p, kEnvFile);
    Zel_Ll list;
    Zel_Ll_Init(&list);
    ASSERT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), &list), 1);
    // The undisturbed read is the reference that the results under failure are compared with.
    const std::vector<std::string> all = PairTexts(&list);
    ASSERT_EQ(all.size(), 4u);
    ReleasePairs(&list);
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce, ZelFault::Open, ZelFault::Read}) {
        int r = 0;
        // The loop runs the first lambda as the operation under test and the second as the check
        // on it; r and list are captured by reference and carry the outcome from one to the other.
        const int points = ZelFaultLoop(
            f, [&](int64_t) { r = Zel_Env_Pair_List_File_Read(p.c_str(), &list); },
            [&](const ZelFaultRun &run) {
                const std::vector<std::string> now = PairTexts(&list);
                // A complete result is accepted even if a failure was injected, since the reader
                // may have got round it. A return of 1 with fewer pairs does not qualify and falls
                // through to the checks below.
                if (r == 1 && now == all) {
                    ReleasePairs(&list);
                    return;
                }
                EXPECT_TRUE(run.injected);
                EXPECT_TRUE(r == -1 || run.reports > 0) << "a short read reported as success";
                EXPECT_TRUE(IsSubsequence(now, all));
                // Both ways out of the check empty the list, because the next run reads into the
                // same one and leftover pairs would look like extra results.
                ReleasePairs(&list);
            });
        ZelFaultPointsPrint("env file read", f, points);
    }
}

// The file's text without its "# Created automatically on <time> ..." line.
std::string WithoutStamp(std::string text) {
    // Erases from the marker up to and including the line's newline. With the marker at 10 and the
    // newline at 60 the count is 60 + 1 - 10 = 51, which removes characters 10 to 60. Text without
    // the marker, such as the "# old" placeholder, comes back unchanged.
    const size_t at = text.find("# Created automatically");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// Writing a pair list: -1 leaves the old file, 1 writes every pair.
TEST_F(FaultLoopEnv, EnvironmentFileWrite) {
    const std::string src = Path("f.env"), dst = Path("out.env");
    WriteFile(src, kEnvFile);
    Zel_Ll list;
    Zel_Ll_Init(&list);
    ASSERT_EQ(Zel_Env_Pair_List_File_Read(src.c_str(), &list), 1);
    ASSERT_EQ(Zel_Env_Pair_List_File_Write(dst.c_str(), &list), 1);
    // The stamp holds the time of writing, so two correct files can differ there; the comparison
    // is made on the remaining text.
    const std::string whole = WithoutStamp(ReadFile(dst));
    for (ZelFault f : {ZelFault::Heap, ZelFault::Open, ZelFault::Write}) {
        // Known old contents make a damaged, truncated or removed target visible after a failed
        // write.
        WriteFile(dst, "# old\r\n");
        int r = 0;
        const int points = ZelFaultLoop(
            f, [&](int64_t) { r = Zel_Env_Pair_List_File_Write(dst.c_str(), &list); },
            [&](const ZelFaultRun &run) {
                if (r == 1) {
                    EXPECT_EQ(WithoutStamp(ReadFile(dst)), whole);
                    // A successful write has replaced the old text, so it is put back; otherwise
                    // the next failing run would be compared with contents that were no longer
                    // there.
                    WriteFile(dst, "# old\r\n");
                    return;
                }
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(r, -1);
                EXPECT_EQ(ReadFile(dst), "# old\r\n") << "a failed write damaged the old file";
            },
            {.step = f == ZelFault::Write ? 5 : 1});
        ZelFaultPointsPrint("env file write", f, points);
    }
    ReleasePairs(&list);
}

// Pair-list edits: 1 with the edit made, or -1 with the list as it was.
TEST_F(FaultLoopEnv, PairListEdits) {
    const std::string p = Path("f.env");
    WriteFile(p, kEnvFile);
    // One edit and the label used for its trace and its printed count. The op is a plain function
    // pointer, so the lambdas capture nothing and carry their names and values as literals.
    struct Case {
        const char *name;
        int (*op)(Zel_Ll *);
    };
    const Case cases[] = {
        {"add unique, new", [](Zel_Ll *l) { return Zel_Env_Pair_List_Add_Unique(l, "epsilon", "5"); }},
        {"add unique, replacing", [](Zel_Ll *l) { return Zel_Env_Pair_List_Add_Unique(l, "alpha", "uno"); }},
        {"add extend, new", [](Zel_Ll *l) { return Zel_Env_Pair_List_Add_Extend(l, "zeta", "z"); }},
        {"add extend, existing", [](Zel_Ll *l) { return Zel_Env_Pair_List_Add_Extend(l, "gamma", "d"); }},
        {"add extend, to a scalar", [](Zel_Ll *l) { return Zel_Env_Pair_List_Add_Extend(l, "alpha", "x"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Zel_Ll list;
        Zel_Ll_Init(&list);
        ASSERT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), &list), 1);
        // The texts before and after one undisturbed edit are the only two states allowed later.
        // The edit has changed the list, so it is released and read afresh before the loop starts.
        const std::vector<std::string> before = PairTexts(&list);
        ASSERT_EQ(c.op(&list), 1);
        const std::vector<std::string> after = PairTexts(&list);
        ReleasePairs(&list);
        ASSERT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), &list), 1);
        ZelPoolFull cells(ZelI_Obtype_Ll_Cell);
        int r = 0;
        const int points = ZelFaultLoop(
            ZelFault::Heap, [&](int64_t) { r = c.op(&list); },
            [&](const ZelFaultRun &run) {
                const std::vector<std::string> now = PairTexts(&list);
                if (r == 1) {
                    EXPECT_EQ(now, after);
                } else {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(r, -1);
                    // The -1 result promises more than whole pairs: a list in which alpha had been
                    // removed but not yet replaced would pass PairTexts and still fail here.
                    EXPECT_EQ(now, before) << "half changed";
                }
                // Rebuilds the starting list from the file after either outcome, so that edits do
                // not pile up from run to run. The ASSERT on the reread leaves only this lambda,
                // not the test.
                ReleasePairs(&list);
                ASSERT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), &list), 1);
            },
            {.balanced = false});
        ZelFaultPointsPrint(c.name, ZelFault::Heap, points);
        // The check ends by filling the list again, so the last copy still has to be released
        // here.
        ReleasePairs(&list);
    }
}

// Applying a pair list to the running program copies its values into the
// program's pairs: each copy whole, or the pair left out (and reported).
TEST_F(FaultLoopEnv, PairListChangeCopiesWholeValues) {
    const std::string p = Path("change.env");
    WriteFile(p, "newlist : a, b, c\r\nnewscalar : s\r\n");
    Zel_Ll changes;
    Zel_Ll_Init(&changes);
    ASSERT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), &changes), 1);
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        const int points = ZelFaultLoop(
            f, [&](int64_t) { Zel_Env_Pair_List_Change(&changes); },
            [&](const ZelFaultRun &run) {
                // Both pointers refer to pairs held by the program's own list, so they are used
                // before EnvStateReset at the end of the check.
                const Zel_Env_Pair *l = Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "newlist");
                const Zel_Env_Pair *s = Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "newscalar");
                if (l != nullptr) {
                    // PairTexts leaves out broken pairs, so a size equal to the list's count means
                    // that no pair in the list lacks its name or value.
                    EXPECT_EQ(PairTexts(ZelI_Env_Pair_List).size(), static_cast<size_t>(ZelI_Env_Pair_List->count));
                    // PairText joins the elements with a bar, so a copy cut short after two
                    // elements would read "a|b" and fail.
                    EXPECT_EQ(PairText(l), "a|b|c");
                }
                if (s != nullptr) {
                    EXPECT_EQ(PairText(s), "s");
                }
                if (l == nullptr || s == nullptr) {
                    EXPECT_TRUE(run.injected);
                }
                // Drops the pairs this run applied; a pair left over from an earlier success would
                // hide one that the next run failed to copy.
                EnvStateReset();
            },
            {.balanced = false});
        ZelFaultPointsPrint("pair list change", f, points);
    }
    ReleasePairs(&changes);
}

// The standard sources with an environment database and the command line,
// then static and dynamic requests: no crash, whole pairs, and a request
// delivers either a value some source gave or its default.
// The environment database is left out: its contents are read as an
// environment file (EnvironmentFileRead), and a database that cannot be read,
// for want of memory too, ends the program with its abort.
TEST_F(FaultLoopEnv, StandardSourcesAndRequests) {
    // The command line gives from_cmd one value and listed two. Nothing supplies from_db or
    // missing, so those two have to end with their defaults.
    Argv av({"prog", "-from_cmd", "cmd value", "-listed", "p", "q"});
    char from_db[64], from_cmd[64], missing[64];
    Zel_Ll listed;
    // Builds the three requests anew for a run, since assign overwrites whatever the previous run
    // left in them. The defaults carry the index, "default 0" to "default 2", so a default
    // delivered to the wrong buffer shows up. The buffers are all 64 bytes, which is why one
    // sizeof serves for the three capacities.
    auto Reqs = [&](std::vector<Zel_Env_Request> &r) {
        r.assign(3, Zel_Env_Request{});
        const char *names[] = {"from_db", "from_cmd", "missing"};
        char *values[] = {from_db, from_cmd, missing};
        for (int i = 0; i < 3; ++i) {
            snprintf(r[i].name, sizeof r[i].name, "%s", names[i]);
            r[i].flags = ZELD_ENV_STRING;
            snprintf(r[i].default_string, sizeof r[i].default_string, "default %d", i);
            r[i].value = values[i];
            r[i].capacity = sizeof from_db;
        }
    };
    std::vector<Zel_Env_Request> reqs;
    int dyn = 0;
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        const int points = ZelFaultLoop(
            f,
            [&](int64_t) {
                // Emptied before the sources are read, so a value delivered in an earlier run
                // cannot pass for one delivered now.
                from_db[0] = from_cmd[0] = missing[0] = '\0';
                Zel_Ll_Init(&listed);
                Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", ZELD_ENV_USE_CMD_LINE | ZELD_ENV_NON_INTERACTIVE);
                Reqs(reqs);
                Zel_Env_Static_Requests(reqs.data(), static_cast<int32_t>(reqs.size()));
                dyn = Zel_Env_Dynamic_Request("listed", ZELD_ENV_STRING | ZELD_ENV_LIST, &listed, nullptr, nullptr,
                                              "a list", 1, "test");
            },
            [&](const ZelFaultRun &run) {
                // The list may not exist after a failed gathering, hence the test for null. The
                // returned texts are dropped; the expectations inside PairTexts are what matters.
                if (ZelI_Env_Pair_List != nullptr) PairTexts(ZelI_Env_Pair_List);
                // The gathering's name index ends with it, however it ended.
                Zel_Env_Request probe{};
                Zel_Env_Pair *ignored = nullptr;
                EXPECT_EQ(zel_env_name_index_find("from_db", &probe, zel_env_test_true, &ignored), 0);
                EXPECT_STREQ(from_db, "default 0");
                EXPECT_TRUE(strcmp(from_cmd, "cmd value") == 0 || strcmp(from_cmd, "default 1") == 0) << from_cmd;
                EXPECT_STREQ(missing, "default 2");
                std::vector<std::string> values;
                for (Zel_Ll_Cell *c = listed.head; c != nullptr; c = c->next)
                    values.emplace_back(static_cast<char *>(c->element));
                // The list request is all or nothing: a lone "p" fails in either branch.
                if (dyn == 1) {
                    EXPECT_EQ(values, (std::vector<std::string>{"p", "q"}));
                } else {
                    EXPECT_EQ(values, std::vector<std::string>{});
                }
                // A value missing for want of memory was reported.
                if (strcmp(from_cmd, "cmd value") != 0 || dyn != 1) {
                    EXPECT_GT(run.reports, 0);
                }
                // Without an injected failure the command line values must arrive. This keeps the
                // either-or checks above from being met by a library that hands out defaults in
                // every run.
                if (!run.injected) {
                    EXPECT_STREQ(from_cmd, "cmd value");
                    EXPECT_EQ(dyn, 1);
                }
                // The strings were copied into values, so the list can be emptied here; the
                // operation initialises it again for the next run.
                Zel_Ll_Dealloc(&listed);
                EnvStateReset();
            },
            {.balanced = false});
        ZelFaultPointsPrint("std sources and requests", f, points);
    }
}

// The global pair list's other additions: a forced pair, a supplementary
// file, the index over the list and a prefixed request.  Each failure is
// reported; every pair in the list is whole; what was added is found.
TEST_F(FaultLoopEnv, GlobalListAdditionsAreWholeOrReported) {
    const std::string base = home_ + "/base.env", extra = home_ + "/extra.env";
    WriteFile(base, "base : \"kept\"\r\npfx.knob : \"set\"\r\n");
    WriteFile(extra, "s1 : \"a\"\r\ns2 : b, c\r\n");
    // The base file is loaded once and stays loaded through all the loops below, so the checks
    // remove only the names their own step added and expect base to survive.
    Zel_Env_File_Source(base.c_str());
    ASSERT_NE(ZelI_Env_Pair_List, nullptr);
    Zel_Env_Hash_Build();
    auto Found = [](const char *name) {
        const Zel_Env_Pair *p = Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, name);
        return p != nullptr ? PairText(p) : std::string("(none)");
    };
    // Removes until the name is no longer found, in case it is in the list more than once. The
    // break on a result other than 1 prevents an endless loop when a removal fails.
    auto RemoveAll = [](const char *name) {
        while (Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, name) != nullptr)
            if (Zel_Env_Pair_Remove(name) != 1) break;
    };

    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        int r = 0;
        int points = ZelFaultLoop(
            f, [&](int64_t) { r = Zel_Env_Pair_Scalar_Add("forced", "on"); },
            [&](const ZelFaultRun &run) {
                PairTexts(ZelI_Env_Pair_List);
                EXPECT_EQ(Found("base"), "kept");
                if (r == 1) {
                    EXPECT_EQ(Found("forced"), "on");
                } else {
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0) << "failure not reported";
                    const std::string now = Found("forced");
                    // A reported failure may come before or after the pair was stored, so both
                    // states are accepted, but no other text is.
                    EXPECT_TRUE(now == "on" || now == "(none)") << now;
                }
                RemoveAll("forced");
            },
            {.balanced = false});
        ZelFaultPointsPrint("pair scalar add", f, points);

        points = ZelFaultLoop(
            f, [&](int64_t) { Zel_Env_Hash_Build(); },
            [&](const ZelFaultRun &run) {
                if (run.injected) {
                    EXPECT_GT(run.reports, 0) << "failure not reported";
                }
                // With the index or without it, every pair is found.
                EXPECT_EQ(Zel_Env_Attr_Exists("base"), 1);
                EXPECT_EQ(Zel_Env_Attr_Exists("pfx.knob"), 1);
            },
            {.balanced = false});
        ZelFaultPointsPrint("hash build", f, points);
        // The last run of the loop may have ended without an index, so it is built again without
        // faults for the next step.
        Zel_Env_Hash_Build();

        points = ZelFaultLoop(
            f, [&](int64_t) { Zel_Env_File_Source(extra.c_str()); },
            [&](const ZelFaultRun &run) {
                PairTexts(ZelI_Env_Pair_List);
                EXPECT_EQ(Found("base"), "kept");
                const std::string s1 = Found("s1"), s2 = Found("s2");
                // The two pairs are judged separately: one may have been added and the other lost.
                // A list cut to "b" is not accepted for s2.
                EXPECT_TRUE(s1 == "a" || s1 == "(none)") << s1;
                EXPECT_TRUE(s2 == "b|c" || s2 == "(none)") << s2;
                if (s1 == "(none)" || s2 == "(none)") {
                    EXPECT_TRUE(run.injected);
                    EXPECT_GT(run.reports, 0) << "failure not reported";
                }
                RemoveAll("s1");
                RemoveAll("s2");
            },
            {.balanced = false});
        ZelFaultPointsPrint("env file source", f, points);
    }

    char value[64];
    int status = 0, r = 0;
    const int points = ZelFaultLoop(
        ZelFault::Heap,
        [&](int64_t) {
            value[0] = '\0';
            r = Zel_Env_Prefixed_Dynamic_Request("knob", "pfx", ZELD_ENV_STRING, value, "dflt", &status, "a knob", 1,
                                                 "test");
        },
        [&](const ZelFaultRun &run) {
            // The prefix and name together match pfx.knob from the base file, so an undisturbed
            // request delivers "set". The default or an empty buffer can therefore only follow a
            // failure.
            if (strcmp(value, "set") == 0) return;
            EXPECT_TRUE(run.injected);
            EXPECT_GT(run.reports, 0) << "failure not reported";
            EXPECT_TRUE(value[0] == '\0' || strcmp(value, "dflt") == 0) << value;
        },
        {.balanced = false});
    ZelFaultPointsPrint("prefixed dynamic request", ZelFault::Heap, points);
}

// Filled by Changed, which is registered as a plain function pointer and so cannot capture a local
// vector.
std::vector<std::string> g_changes;
// Records one announcement as datum, name and value: with the datum "cb" and beeps at 101 the
// entry is "cb:beeps=101". The cast to int holds because the attribute is registered as an
// integer.
void Changed(const char *name, void *value, void *datum) {
    g_changes.push_back(std::string(static_cast<const char *>(datum)) + ":" + name + "=" +
                        std::to_string(*static_cast<int *>(value)));
}

// A changeable static attribute: a callback is registered whole or not at
// all (-1, reported), and a change is recorded and announced, or refused
// with a report and the recorded value as it was.
TEST_F(FaultLoopEnv, ChangeableAttributeCallbacksAndChanges) {
    int beeps = 1;
    Zel_Env_Request reqs[] = {
        {"beeps", ZELD_ENV_INTEGER | ZELD_ENV_CHANGEABLE, 1, 0.0, "", nullptr, &beeps, nullptr, "", "", nullptr,
         nullptr, 0},
    };
    Zel_Env_Static_Requests(reqs, 1);
    int r = 0, added = 0;
    int points = ZelFaultLoop(
        ZelFault::Heap, [&](int64_t) { r = Zel_Env_Attr_Change_Callback_Add("beeps", Changed, (void *)"cb"); },
        [&](const ZelFaultRun &run) {
            if (r == 1) {
                // Successful registrations are not undone, so they build up over the runs; the
                // total is the number of announcements expected for one change further down.
                ++added;
                return;
            }
            EXPECT_EQ(r, -1);
            EXPECT_TRUE(run.injected);
            EXPECT_GT(run.reports, 0) << "failure not reported";
        },
        {.balanced = false});
    ZelFaultPointsPrint("change callback add", ZelFault::Heap, points);
    // With no callback registered, the later comparison of announcements with added would hold at
    // zero and prove nothing.
    ASSERT_GE(added, 1);

    // A first change records the attribute's pair.
    g_changes.clear();
    beeps = 100;
    ASSERT_EQ(Zel_Env_Attr_Value_Change("beeps", &beeps), 1);
    // The last value known to be recorded, kept across both kinds of fault. A run tries prev + 1:
    // from 100 it tries 101, a refusal leaves prev at 100 so 101 is tried again, and a success
    // moves it to 101 so the next run tries 102.
    int prev = 100;
    for (ZelFault f : {ZelFault::Heap, ZelFault::HeapOnce}) {
        points = ZelFaultLoop(
            f,
            [&](int64_t) {
                g_changes.clear();
                beeps = prev + 1;
                r = Zel_Env_Attr_Value_Change("beeps", &beeps);
            },
            [&](const ZelFaultRun &run) {
                int recorded = -1;
                // Reads the recorded value into a separate variable, because the operation set
                // beeps to the new value before the call and it says nothing about what was
                // recorded.
                ASSERT_EQ(Zel_Env_Attr_Value_Get("beeps", &recorded), 1);
                if (r == 1) {
                    EXPECT_EQ(recorded, prev + 1);
                    EXPECT_EQ(g_changes.size(), static_cast<size_t>(added));
                    prev = recorded;
                    return;
                }
                EXPECT_EQ(r, -1);
                EXPECT_TRUE(run.injected);
                EXPECT_GT(run.reports, 0) << "failure not reported";
                EXPECT_EQ(recorded, prev) << "half recorded";
            },
            {.balanced = false});
        ZelFaultPointsPrint("attribute value change", f, points);
    }
}

}  // namespace
