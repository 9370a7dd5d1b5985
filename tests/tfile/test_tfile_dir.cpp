// The typed-file type table and model directory over two directories A and
// B in a temporary tree: type recognition by suffix, shadowing and the
// search order, names differing only in case, adding and deleting, the
// most-recently-used order, rebuilds with change notification, and
// architecture suffixes.
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "platform/zel_oe_lock.h"

#include "tfile_test_util.h"

using namespace tft;

namespace {

// Fixture with two views of one type: Names gives the name list, which follows use, and Cells
// gives the directory's cells, which stay sorted. Tests compare both, since an operation may
// change one order and not the other.
class TfileDir : public TfileTest {
protected:
    // The default content is a single byte with no header. That is enough for tests of the
    // directory, because a build enters files by their names and does not look into them.
    void Touch(const std::string &p, const std::string &data = "x") { WriteFile(p, data); }
    std::vector<std::string> Names(int type) {
        std::vector<std::string> v;
        for (Zel_Ll_Cell *c = Zel_Tfile_Name_List(type)->head; c != nullptr; c = c->next)
            v.push_back(static_cast<const char *>(c->element));
        return v;
    }
    // Reads the internal cell list directly, so it shows visible entries only; shadowed copies are
    // kept in a separate list.
    std::vector<std::string> Cells(int type) {
        std::vector<std::string> v;
        for (Zel_Ll_Cell *c = ZelI_Tfile_Directory[type].cells->head; c != nullptr; c = c->next)
            v.push_back(static_cast<Zel_Tfile_Fcell *>(c->element)->name);
        return v;
    }
};

// Each character takes five bits, the last one in the lowest bits: letters count from 1 without
// regard to case, a dot is 27 and anything else 0. For ".x", x is 24 and the dot is 27 << 5.
// Filling from the end lets a suffix be compared with the tail of a name of any length.
TEST_F(TfileDir, SuffixHashCodesLettersAndDots) {
    int n = 0;
    int32_t hi = 0, lo = 0;
    zel_tfile_suffix_hash(".x", &n, &hi, &lo);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(lo, 24 | 27 << 5);
    EXPECT_EQ(hi, 0);
    zel_tfile_suffix_hash("ABCDEFGH", &n, &hi, &lo);
    // The low word holds six codes, 30 bits, so H down to C land in lo, and B and A go on in hi.
    EXPECT_EQ(lo, 8 | 7 << 5 | 6 << 10 | 5 << 15 | 4 << 20 | 3 << 25) << "case is ignored";
    EXPECT_EQ(hi, 2 | 1 << 5);
    // Only the a is a letter and three characters follow it, so its code 1 is moved up by 3 * 5 =
    // 15 bits.
    zel_tfile_suffix_hash("a1-_", &n, &hi, &lo);
    EXPECT_EQ(lo, 1 << 15) << "other characters code as 0";
    // The suffix .mdl has four characters, 4 * 5 = 20 bits, so the low mask covers 20 bits and the
    // high word is not used.
    EXPECT_EQ(ZelI_Tfile_Directory[kMdl].low_mask, (1 << 20) - 1);
    EXPECT_EQ(ZelI_Tfile_Directory[kMdl].high_mask, 0);
}

TEST_F(TfileDir, SuffixMatchIgnoresCaseAndDigitsAndTheEmptySuffixTakesTheRest) {
    static Zel_Tfile_Type_Rec t[5];
    // The array is static, so a repeated run in one process would start with what the previous run
    // left; clearing it gives each run the same table.
    memset(t, 0, sizeof t);
    // The digit in ".x2" codes as 0, which is why "model.x1" below is taken for type 1. The table
    // also holds "x" without a dot, to show that "model.x" still goes to ".x" and that the name
    // "x" falls to the empty suffix.
    const char *suf[] = {".xy", ".x2", ".x", "x", ""};
    for (int i = 0; i < 5; ++i) {
        strcpy(t[i].suffix, suf[i]);
        t[i].current_version = t[i].oldest_version = 0x10041;
    }
    Zel_Tfile_Dir_Desc(t, 5, 1);
    const struct {
        const char *name;
        int type;
    } cases[] = {
        {"model.X", 2},
        {"model.x1", 1} /* digits are not told apart */,
        {"model.XY", 0},
        {"other", 4} /* an empty suffix takes what is left */,
        {"model.x", 2},
        {".x", 2} /* the whole name is the suffix */,
        {"x", 4} /* shorter than every suffix but the empty one */,
    };
    for (const auto &c : cases) {
        int type = -1;
        EXPECT_EQ(Zel_Tfile_Type(c.name, &type), 1) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // A one-character suffix matches nothing: its masks are 0, its hash is not.
    t[4].suffix[0] = '.';
    t[4].suffix[1] = 0;
    Zel_Tfile_Dir_Desc(t, 5, 1);
    int type = -1;
    EXPECT_EQ(Zel_Tfile_Type("other", &type), -1);
}

TEST_F(TfileDir, VersionsAreCheckedOnlyWhereAHeaderCarriesThem) {
    // Version 0 (no letter) is written and read back; a type without a
    // header may hold any version; a two-digit major ends the program.
    static Zel_Tfile_Type_Rec t[3];
    // All three rows are filled now, but the first Zel_Tfile_Dir_Desc call is given only two, so
    // the bad version in the third is not met until the last check.
    memset(t, 0, sizeof t);
    strcpy(t[0].suffix, ".zero");
    t[0].header_type = ZELC_TFILE_HDR_FULL;
    t[0].checksum_flag = ZELC_TFILE_CHECKSUM_ON;
    strcpy(t[1].suffix, ".raw");
    t[1].header_type = ZELC_TFILE_HDR_NONE;
    t[1].current_version = t[1].oldest_version = 0x7F0A00;
    strcpy(t[2].suffix, ".ten");
    t[2].header_type = 0;
    // The part above the low 16 bits is the major version: 0xA is 10, two digits. The 0x7F0A00 of
    // the row before is larger still, yet passes because that type has no header.
    t[2].current_version = t[2].oldest_version = 0xA0041;
    Zel_Tfile_Dir_Desc(t, 2, 2);
    Build();
    ASSERT_EQ(Save(0, "z", "contents"), 1);
    int st = -99;
    EXPECT_EQ(Load(0, "z", &st), "contents");
    EXPECT_EQ(st, 0);
    ASSERT_EQ(Save(1, "r", "raw"), 1);
    EXPECT_EQ(Load(1, "r"), "raw");
    // Runs in a child process, so the exit does not take down the test and the parent keeps its
    // two-row table.
    EXPECT_EXIT(Zel_Tfile_Dir_Desc(t, 3, 3), testing::ExitedWithCode(255), "Internal problem with file version table.");
}

TEST_F(TfileDir, TooLongSuffixEndsTheProgram) {
    static Zel_Tfile_Type_Rec t[1];
    memset(t, 0, sizeof t);
    // Thirteen characters of five bits need 65 bits, one more than the two 32-bit hash words have
    // together.
    strcpy(t[0].suffix, ".abcdefghijkl");  // 13 characters
    t[0].current_version = t[0].oldest_version = 0x10041;
    EXPECT_EXIT(Zel_Tfile_Dir_Desc(t, 1, 1), testing::ExitedWithCode(255), "Internal problem with file suffix table.")
        << "program abort";
}

TEST_F(TfileDir, TypeQueriesAnswerFromTheTableAndKnowTheUnbufferedTypes) {
    char buf[128];
    Zel_Tfile_Type_Suffix(kMdl, buf);
    EXPECT_STREQ(buf, ".mdl");
    Zel_Tfile_Type_Desc(kMdl, buf);
    EXPECT_STREQ(buf, "model");
    EXPECT_EQ(Zel_Tfile_Num_Types(), kTypes);
    EXPECT_EQ(Zel_Tfile_Hdr_Type(kTxt), 1);
    EXPECT_EQ(Zel_Tfile_Checksum_Enabled(kMdl), 32);
    EXPECT_EQ(Zel_Tfile_Asuf_Enabled(kAsuf), 1);
    EXPECT_EQ(Zel_Tfile_Asuf_Enabled(kMdl), 0);
    for (int t : {29, 32, 40, 45, 76}) EXPECT_EQ(Zel_Tfile_Is_Unbuffered(t), 1) << t;
    EXPECT_EQ(Zel_Tfile_Is_Unbuffered(28), 0);
    EXPECT_EQ(Zel_Tfile_Valid_Name(kMdl, "ring"), 1);
    EXPECT_EQ(Zel_Tfile_Valid_Name(9, "not c"), 0);
}

TEST_F(TfileDir, FirstDirectoryShadowsTheLaterOnesAndRemovalUncoversThem) {
    Touch(A("ring.mdl"));
    Touch(B("ring.mdl"));
    Touch(B("only_b.mdl"));
    Touch(A("junk.zzz"));
    Build();
    EXPECT_EQ(Cells(kMdl), (std::vector<std::string>{"only_b", "ring"}));
    EXPECT_EQ(PathOf(kMdl, "ring"), A("ring.mdl"));
    EXPECT_EQ(PathOf(kMdl, "RING"), A("ring.mdl")) << "lookups ignore case";
    EXPECT_EQ(PathOf(kMdl, "only_b"), B("only_b.mdl"));
    EXPECT_EQ(Zel_Tfile_Count(kMdl), 2);
    // New files go to the first directory of the list, so the write directory is A.
    EXPECT_STREQ(ZelI_Tfile_Write_Dir, dir_a_.c_str());
    Zel_Ll l;
    Zel_Ll_Init(&l);
    // The list names each directory that holds a copy, in search order, so the visible copy's
    // directory is at the head.
    Zel_Tfile_Dir_List_Get(kMdl, "ring", 1, &l);
    ASSERT_EQ(l.count, 2);
    EXPECT_STREQ(static_cast<const char *>(l.head->element), dir_a_.c_str());
    EXPECT_STREQ(static_cast<const char *>(l.tail->element), dir_b_.c_str());
    Zel_Ll_Dealloc_Cells(&l);
    // Removing A's copy makes B's visible.
    ASSERT_NE(zel_tfile_search(kMdl, "ring"), nullptr);
    zel_tfile_delete(kMdl);
    EXPECT_EQ(PathOf(kMdl, "ring"), B("ring.mdl"));
    zel_tfile_search(kMdl, "ring");
    zel_tfile_delete(kMdl);
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "ring"), 0);
    EXPECT_EQ(Names(kMdl), (std::vector<std::string>{"only_b"}));
    // The buffer starts non-empty to show that a failed lookup leaves an empty string and not the
    // old text.
    char p[ZELC_TFILE_PATH_SIZE] = "x";
    EXPECT_EQ(Zel_Tfile_Path(kMdl, "ring", p), -1);
    EXPECT_STREQ(p, "");
}

TEST_F(TfileDir, NamesDifferingOnlyInCaseAreReportedAndLowerCaseIsUsedFirst) {
    // Three spellings of one name need a file system that tells case apart. All three share one
    // directory entry: A's lower-case file is visible and the other two are shadowed.
    Touch(A("Ring.mdl"));
    Touch(A("ring.mdl"));
    Touch(B("RING.mdl"));
    testing::internal::CaptureStderr();
    Build();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Two files with the same name but different capitalization"), std::string::npos);
    EXPECT_NE(err.find("are in the same directory, only one will be used."), std::string::npos);
    EXPECT_EQ(PathOf(kMdl, "RING"), A("ring.mdl")) << "lower case precedes upper case";
    EXPECT_EQ(ZelI_Tfile_Directory[kMdl].shadowed->count, 2);
    // After the visible copy goes, the next copy is named with its own spelling.
    zel_tfile_search(kMdl, "ring");
    zel_tfile_delete(kMdl);
    EXPECT_EQ(PathOf(kMdl, "ring"), A("Ring.mdl"));
    // Removing Ring.mdl uncovers B's copy last: copies in an earlier directory come before those
    // in a later one, and case decides only within a directory.
    zel_tfile_search(kMdl, "ring");
    zel_tfile_delete(kMdl);
    EXPECT_EQ(PathOf(kMdl, "ring"), B("RING.mdl"));
}

TEST_F(TfileDir, AddedNamesTakeOverByRankAndStaySorted) {
    Touch(B("ring.mdl"));
    Build();
    zel_tfile_add(kMdl, "ring", dir_a_.c_str(), 0);  // lower rank: takes over, B shadowed
    EXPECT_EQ(PathOf(kMdl, "ring"), A("ring.mdl"));
    EXPECT_EQ(ZelI_Tfile_Directory[kMdl].shadowed->count, 1);
    zel_tfile_add(kMdl, "ring", Path("C").c_str(), 2);  // higher rank: a shadowed copy
    zel_tfile_add(kMdl, "ring", Path("C").c_str(), 2);  // the same again: nothing
    // The shadowed copies are B's and C's; the second add of C matched an existing name and
    // directory and was dropped.
    EXPECT_EQ(ZelI_Tfile_Directory[kMdl].shadowed->count, 2);
    zel_tfile_add(kMdl, "new", dir_a_.c_str(), 0);
    // A new name goes to the front of the name list, while its cell is put at its sorted place.
    EXPECT_EQ(Names(kMdl)[0], "new");
    EXPECT_EQ(Cells(kMdl), (std::vector<std::string>{"new", "ring"}));
    // Many names inserted out of order stay sorted.
    for (const char *n : {"m", "b", "z", "a", "Q"}) zel_tfile_add(kMdl, n, dir_a_.c_str(), 0);
    // Q stands between new and ring because the sort ignores case; a plain byte comparison would
    // put it first. Lookups by name depend on this order being kept, so some of the names are
    // searched for afterwards.
    EXPECT_EQ(Cells(kMdl), (std::vector<std::string>{"a", "b", "m", "new", "Q", "ring", "z"}));
    for (const char *n : {"a", "Q", "z", "ring"}) EXPECT_EQ(Zel_Tfile_Exists(kMdl, n), 1) << n;
}

TEST_F(TfileDir, MostRecentlyUsedOrderAndReorderHold) {
    Build();
    for (const char *n : {"a", "b", "c"}) ASSERT_EQ(Save(kMdl, n, n), 1);
    // A rebuild starts the name list in sorted order again, which gives the steps below a known
    // starting point whatever order the saves left.
    Build();
    EXPECT_EQ(Names(kMdl), (std::vector<std::string>{"a", "b", "c"}));
    Load(kMdl, "c");
    EXPECT_EQ(Names(kMdl), (std::vector<std::string>{"c", "a", "b"}));
    // Off and On nest, and each returns the depth that remains: 1, 2, then 1 after the first On.
    // While the depth is above 0 a load does not move its name, so loading b leaves c, a, b. Only
    // the On that returns 0 lets the next load move b to the front.
    EXPECT_EQ(Zel_Tfile_Reorder_Off(), 1);
    EXPECT_EQ(Zel_Tfile_Reorder_Off(), 2);
    EXPECT_EQ(Zel_Tfile_Reorder_On(), 1);
    Load(kMdl, "b");
    EXPECT_EQ(Names(kMdl), (std::vector<std::string>{"c", "a", "b"})) << "held";
    EXPECT_EQ(Zel_Tfile_Reorder_On(), 0);
    Load(kMdl, "b");
    EXPECT_EQ(Names(kMdl), (std::vector<std::string>{"b", "c", "a"}));
    testing::internal::CaptureStderr();
    // An On without a matching Off is reported and the depth stays at 0, so it cannot go negative
    // and upset later pairs.
    EXPECT_EQ(Zel_Tfile_Reorder_On(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Reordering is not currently turned off."),
              std::string::npos);
    // The list is not initialised here; the call does that itself. The filter returns 1 for names
    // to keep, so from b, c, a it leaves b and a, still in order of use.
    Zel_Ll out;
    Zel_Tfile_Filtered_Name_List_Get(
        kMdl, [](int, const char *n) { return n[0] != 'c' ? 1 : 0; }, &out);
    ASSERT_EQ(out.count, 2);
    EXPECT_STREQ(static_cast<const char *>(out.head->element), "b");
    Zel_Ll_Dealloc_Cells(&out);
}

// One recorded notification. The name and directory are copied into strings so that a note does
// not depend on the caller's pointers after the callback returns.
struct Note {
    int type;
    std::string name, dir;
    int kind;
};
// The callback is a plain function with no user pointer, so it can reach the record only through
// shared state like this. Tests must clear it before the step they want to observe.
std::vector<Note> &Notes() {
    static std::vector<Note> n;
    return n;
}
int Notify(int type, const char *name, const char *dir, int kind) {
    Notes().push_back({type, name, dir, kind});
    return 0;
}

TEST_F(TfileDir, RebuildReportsGoneModifiedAndNew) {
    Touch(A("keep.mdl"));
    Touch(A("gone.mdl"));
    Touch(A("mod.mdl"));
    Build();
    EXPECT_EQ(static_cast<Zel_Tfile_Fcell *>(ZelI_Tfile_Directory[kMdl].cells->head->element)->mod_date, 0)
        << "with no procedure registered no dates are read";
    ASSERT_NE(Zel_Tfile_Dir_Change_Notify_Callback_Register(Notify), nullptr);
    // The first build stored dates of 0, as no callback was registered then. This rebuild stores
    // the real dates as a baseline, and whatever it reports is thrown away.
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    Notes().clear();
    std::filesystem::remove(A("gone.mdl"));
    // A fixed date far in the past differs from the stored one for certain, whereas rewriting the
    // file could fall within the same second. It also shows that an older date counts as a
    // modification too.
    struct utimbuf ut = {1000000, 1000000};
    ASSERT_EQ(utime(A("mod.mdl").c_str(), &ut), 0);
    Touch(B("fresh.mdl"));
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    // Fresh comes last although it sorts before gone and mod: new files are reported after the
    // entries that were known before.
    ASSERT_EQ(Notes().size(), 3u);
    EXPECT_EQ(Notes()[0].name, "gone");
    EXPECT_EQ(Notes()[0].kind, 2);
    EXPECT_EQ(Notes()[0].dir, dir_a_);
    EXPECT_EQ(Notes()[1].name, "mod");
    EXPECT_EQ(Notes()[1].kind, 1);
    EXPECT_EQ(Notes()[2].name, "fresh");
    EXPECT_EQ(Notes()[2].kind, 4);
    EXPECT_EQ(Notes()[2].dir, dir_b_);
    Notes().clear();
    Zel_Tfile_Dir_Rebuild(dirs_, 0);
    EXPECT_TRUE(Notes().empty()) << "nothing changed";
}

TEST_F(TfileDir, RebuildWithTransferOwnsItsDirectories) {
    Touch(A("ring.mdl"));
    Zel_Ll *l = Zel_Textlist_Create();
    Zel_Textlist_Append(l, dir_a_.c_str(), ZELD_TL_END);
    Zel_Tfile_Dir_Rebuild(l, 1);
    // Destroying the list straight away makes the checks below fail if the directory had kept
    // pointers into it.
    Zel_Textlist_Destroy(l);  // the directory keeps its own copies
    EXPECT_EQ(PathOf(kMdl, "ring"), A("ring.mdl"));
    ASSERT_EQ(ZelE_Env_Mod_Dirs.count, 1);
    EXPECT_STREQ(static_cast<const char *>(ZelE_Env_Mod_Dirs.head->element), dir_a_.c_str());
    // The attribute-change callbacks rebuild from the attribute.
    Touch(A("later.mdl"));
    // A file created on disk stays unknown until a rebuild. The callback then rebuilds from the
    // stored mod_dirs, but only while the set flag is 1; with 0 it empties the directory.
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "later"), 0);
    ZelE_Env_Mod_Dirs_Set = 1;
    Zel_Arch_Suffix_Change_Callback();
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "later"), 1);
    ZelE_Env_Mod_Dirs_Set = 0;
    Zel_Arch_Suffix_Change_Callback();
    EXPECT_EQ(Zel_Tfile_Count(kMdl), 0) << "without mod_dirs the directory is cleared";
}

TEST_F(TfileDir, ModDirsAndArchSuffixChangesRebuildTheDirectory) {
    Touch(A("in_a.mdl"));
    Touch(B("in_b.mdl"));
    Touch(B("router.i0.amd"));
    Zel_Env_Static_Requests(nullptr, 0);
    Build();
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "in_a"), 1);
    // A new mod_dirs value: the directory is rebuilt from it and the
    // attribute takes the new lines.
    Zel_Ll *only_b = Zel_Textlist_Create();
    Zel_Textlist_Append(only_b, dir_b_.c_str(), ZELD_TL_END);
    ASSERT_EQ(Zel_Env_Attr_Value_Change("mod_dirs", only_b), 1);
    // The attribute must hold its own copy by now, as its value is read again after the caller's
    // list is gone.
    Zel_Textlist_Destroy(only_b);
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "in_a"), 0);
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "in_b"), 1);
    EXPECT_EQ(ZelE_Env_Mod_Dirs_Set, 1);
    ASSERT_EQ(ZelE_Env_Mod_Dirs.count, 1);
    EXPECT_STREQ(static_cast<const char *>(ZelE_Env_Mod_Dirs.head->element), dir_b_.c_str());
    // The write directory follows the new list, so it moves from A to B along with the search.
    EXPECT_STREQ(ZelI_Tfile_Write_Dir, dir_b_.c_str());
    // arch_suffix changed: rebuilt from mod_dirs with the new setting.
    EXPECT_EQ(Zel_Tfile_Exists(kAsuf, "router"), 1);
    int off = 0;
    // The value is passed by address. Changing this attribute rebuilds the directory at once,
    // without a separate call, as the lookups below show.
    ASSERT_EQ(Zel_Env_Attr_Value_Change("arch_suffix", &off), 1);
    EXPECT_EQ(ZelI_Arch_Suffix, 0);
    EXPECT_EQ(Zel_Tfile_Exists(kAsuf, "router"), 0) << "router.i0.amd is not a name without architecture suffixes";
    EXPECT_EQ(Zel_Tfile_Exists(kMdl, "in_b"), 1);
}

TEST_F(TfileDir, ArchitectureSuffixIsPreferredWhenOnAndLeftOutWhenOff) {
    Touch(A("router.i0.amd"));
    Touch(A("router.amd"));
    Touch(A("plain.i0.mdl"));
    Touch(A("plain.mdl"));
    Build();
    // Both files map to the name router and sit in the same directory, yet give one entry; the one
    // with the architecture part wins.
    EXPECT_EQ(Cells(kAsuf), (std::vector<std::string>{"router"}));
    EXPECT_EQ(PathOf(kAsuf, "router"), A("router.i0.amd"));
    EXPECT_EQ(Cells(kMdl), (std::vector<std::string>{"plain"})) << "x.i0 is not entered for a type without the flag";
    char buf[ZELC_TFILE_PATH_SIZE];
    EXPECT_STREQ(Zel_Tfile_Name(kAsuf, "r", buf), "r.i0.amd");
    EXPECT_NE(Zel_Tfile_Basename(kAsuf, "/x/y/r.i0.amd", buf), nullptr);
    EXPECT_STREQ(buf, "r");
    // Off: names carry no architecture part.
    ZelI_Arch_Suffix = 0;
    // The flag, the attribute and the old entries are all reset before the second build. The flag
    // is checked again afterwards, because a build that brought the earlier setting back would
    // undo the test's premise.
    Zel_Tfile_Dir_Clear();
    WriteFile(Path("envf"), "arch_suffix: FALSE\n");
    Zel_Env_File_Source(Path("envf").c_str());
    Build();
    EXPECT_EQ(ZelI_Arch_Suffix, 0);
    EXPECT_EQ(Cells(kAsuf), (std::vector<std::string>{"router"}));
    EXPECT_EQ(PathOf(kAsuf, "router"), A("router.amd"));
    EXPECT_STREQ(Zel_Tfile_Name(kAsuf, "r", buf), "r.amd");
}

TEST_F(TfileDir, NamesPathsAndSizesComeFromTheDirectoryAndBrokenFilesDoNotExist) {
    Build();
    char buf[ZELC_TFILE_PATH_SIZE];
    EXPECT_STREQ(Zel_Tfile_Compose_Path(kMdl, "n", "/d", buf), "/d/n.mdl");
    // The result points at the terminator written in buf, so buf + 6 is the length of "router". A
    // backslash counts as a path separator here just as a slash does.
    EXPECT_EQ(Zel_Tfile_Basename(kMdl, "C:\\m\\router.mdl", buf), buf + 6);
    EXPECT_STREQ(buf, "router");
    // The suffix belongs to another type, so the result is null, but buf still receives the file
    // name without its directory.
    EXPECT_EQ(Zel_Tfile_Basename(kMdl, "dir/router.obj", buf), nullptr);
    EXPECT_STREQ(buf, "router.obj");
    ASSERT_EQ(Save(kMdl, "ring", "0123456789"), 1);
    // A saved file is 512 bytes longer than its contents: 10 + 512 = 522 here and 3 + 512 = 515
    // for the object. The class size adds up the files of that name, 1037 in all.
    EXPECT_EQ(Zel_Tfile_Size(kMdl, "ring"), 522);
    EXPECT_EQ(Zel_Tfile_Size(kMdl, "none"), -1);
    ASSERT_EQ(Save(kObj, "ring", "abc"), 1);
    EXPECT_EQ(Zel_Tfile_Class_Size(0, "ring"), 522 + 515);
    EXPECT_EQ(Zel_Tfile_Class_Size(0, "none"), -1);
    EXPECT_EQ(Zel_Tfile_Full_Path(kMdl, "ring", buf), 1);
    EXPECT_EQ(std::string(buf), A("ring.mdl"));
    int date = 0;
    EXPECT_EQ(Zel_Tfile_Mod_Date_Get(kMdl, "ring", &date), 1);
    EXPECT_GT(date, 0);
    EXPECT_EQ(Zel_Tfile_Exists_Physical(kMdl, "ring"), 1);
    // Six bytes cannot hold the header, and the directory is not rebuilt, so the name is still
    // entered. The physical check must therefore look at the file itself, and must answer 0
    // without a report.
    WriteFile(A("ring.mdl"), "broken");
    EXPECT_EQ(Zel_Tfile_Exists_Physical(kMdl, "ring"), 0);
    EXPECT_TRUE(Reports().empty()) << "quiet: " << (Reports().empty() ? "" : Reports()[0]);
}

TEST_F(TfileDir, BadDirectoriesAreReportedAndSkipped) {
    Touch(B("ring.mdl"));
    Zel_Ll *l = Zel_Textlist_Create();
    // The missing directory comes first, which makes it the primary one and brings the extra
    // warning about saving new models.
    Zel_Textlist_Append(l, Path("missing").c_str(), dir_b_.c_str(), ZELD_TL_END);
    Zel_Tfile_Dir_Build(l);
    EXPECT_TRUE(Reported("The primary model directory (" + Path("missing") + ")"));
    EXPECT_TRUE(Reported("does not exist.  Attempts to save new models will fail | until this problem is corrected."));
    EXPECT_TRUE(Reported("unable to read model directory | (check mod_dirs environment attribute)"));
    EXPECT_EQ(zel_tfile_search(kMdl, "ring")->rank, 0) << "an unreadable directory takes no rank";
    EXPECT_EQ(PathOf(kMdl, "ring"), B("ring.mdl"));
}

TEST_F(TfileDir, PrintListsEveryType) {
    Touch(A("ring.mdl"));
    Build();
    testing::internal::CaptureStdout();
    Zel_Tfile_Dir_Print(kMdl);
    Zel_Tfile_Dir_Print(kObj);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nDirectory Listing:\n\n  File Type: model (suffix = [.mdl])\n      " + dir_a_ +
                       "/ring.mdl\n\n\nDirectory Listing:\n\n  File Type: object (suffix = [.obj])\n      <none>\n\n");
}

}  // namespace

TEST_F(TfileDir, BuildRemovesTemporaryFilesOfDeadWritersOnly) {
    Touch(A("ring.mdl"));
    // A writer that made its temporary file beside ring.mdl and was killed
    // before the rename.
    auto orphan = [&](bool old) {
        char tmp[1024] = "";
        const pid_t child = fork();
        if (child == 0) {
            const int fd = zel_oe_file_temp_beside(A("ring.mdl").c_str(), tmp, sizeof tmp);
            // _exit skips the exit handlers and stream flushing inherited from the test process,
            // which must happen once only, in the parent.
            _exit(fd >= 0 ? 0 : 1);
        }
        int st = 0;
        // Besides the exit status this reaps the child. Until then its process id would still
        // exist, and the writer would not look dead.
        waitpid(child, &st, 0);
        EXPECT_EQ(WEXITSTATUS(st), 0);
        std::string made;
        for (const auto &e : std::filesystem::directory_iterator(dir_a_)) {
            const std::string f = e.path().filename().string();
            if (f.find("." + std::to_string(child) + ".") != std::string::npos) made = e.path().string();
        }
        if (old && !made.empty()) {
            struct utimbuf t = {time(nullptr) - 600, time(nullptr) - 600};
            utime(made.c_str(), &t);
        }
        return made;
    };
    // The buffer is zeroed and its last byte is withheld from the call, so the name is terminated
    // even if it had to be cut.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const std::string h = host;
    const std::string dead_old = orphan(true), dead_recent = orphan(false);
    ASSERT_FALSE(dead_old.empty());
    ASSERT_FALSE(dead_recent.empty());
    // The names follow the pattern file, host, process id, number, tmp. A file goes only if the
    // host is this one, the process is dead and the file is old; each row that stays breaks at
    // least one of these. Process 1 serves as one that is sure to be running.
    const struct {
        std::string path;
        bool removed;
    } cases[] = {
        {dead_old, true},
        {dead_recent, false},                                                      // may still be a slow writer
        {A(".ring.mdl." + h + ".1.0.tmp"), false},                                 // a running process
        {A(".ring.mdl." + h + "." + std::to_string(getpid()) + ".0.tmp"), false},  // this one
        {A(".ring.mdl.otherhost.999999.0.tmp"), false},                            // another host's process
        {A(".ring.mdl.999999.0.tmp"), false},                                      // no host part
        {A(".ring.mdl." + h + ".99x.0.tmp"), false},                               // not a process id
        {A(".ring.mdl.swp"), false},
    };
    for (const auto &c : cases) {
        // The two orphans exist already and are not written again; the other names are made here.
        if (!std::filesystem::exists(c.path)) Touch(c.path);
        struct utimbuf t = {time(nullptr) - 600, time(nullptr) - 600};
        // Everything but dead_recent is made ten minutes old, so that the remaining files are
        // spared because of their names or owners and not because of their age.
        if (c.path != dead_recent) utime(c.path.c_str(), &t);
    }
    Build();
    for (const auto &c : cases) EXPECT_EQ(!std::filesystem::exists(c.path), c.removed) << c.path;
    // The temporary files left on disk must not show up as models either; ring is still the only
    // entry.
    EXPECT_EQ(Cells(kMdl), std::vector<std::string>{"ring"});
    EXPECT_TRUE(std::filesystem::exists(A("ring.mdl")));
}
