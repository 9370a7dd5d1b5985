// Attribute sources against real files in a temporary home: precedence,
// the environment-file grammar and its errors, the command line, shell
// variables, the registry stand-in, the environment database and its
// rebuild, and the writer/reader round trip.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "env_test_util.h"
#include "zel_fault_loop.h"
#include "zel.h"
#include "zel_test_home.h"
#include "platform/zel_oe_file.h"

namespace {

// Gives a test a temporary home, an opened library, a registry root inside that home and an
// environment without database variables. A test then lays out its files and variables first and
// calls Zel_Env_Std_Sources last, because that call reads them.
class EnvSources : public ZelTestHome {
protected:
    void TearDown() override {
        // State is reset before the base class tears down, the reverse of the order in SetUp.
        EnvStateReset();
        ZelTestHome::TearDown();
    }
    void SetUp() override {
        // Runs before the base SetUp and OpenLibrary, so that the core requests are dealt with
        // before the library is opened.
        EnvCoreRequestsAtStart();
        ZelTestHome::SetUp();
        OpenLibrary();
        // Registry keys are plain files below this directory, so Registry() can create one with an
        // ordinary file write.
        Zel_Env_Registry_Root_Set((home_ + "/registry").c_str());
        // A database variable inherited from the developer's shell would name another database and
        // change the source that the tests expect, so both spellings are cleared.
        unsetenv("env_db");
        unsetenv("ENV_DB");
    }
    // Writes the one key file that the tests use, one name=value per line. It has to be called
    // before Zel_Env_Std_Sources.
    void Registry(const std::string &text) {
        const std::string path = home_ + "/registry/Software/TAV 9/NORAX/6.0.L";
        WriteFile(path, text);
        // The mode is set explicitly because a key file with mode 0666 is not read, as
        // UnprotectedRegistryFileIsNotRead checks. Without this line the result would depend on
        // the umask.
        chmod(path.c_str(), 0644);
    }
    // Place where the database is looked for when neither -env_db nor the env_db variable names
    // one.
    std::string Db() const { return admin_ + "/env_db"; }
    // Parses text as an environment file into a fresh list.
    Zel_Ll *Parse(const std::string &text, int *rc) {
        // The parser gets a pointer and a size, so a NUL byte inside the text reaches it. The
        // short name "f.env" ends up in the pairs, while the path "/x/f.env" appears in the
        // warnings. No such file has to exist.
        Zel_Ll *list = Zel_Ll_Create();
        *rc = zel_env_file_parse(text.data(), text.size(), "f.env", "/x/f.env", list);
        // The list is returned after a parse error too, holding the pairs completed before the
        // error.
        return list;
    }
};

// Source word of the pair that gave a request its value.
std::string SourceOf(const Zel_Env_Request &r) {
    // Zero source bits mean that the value came from a file, and then the file name kept in the
    // pair tells which one. A supplementary file gives "supp.env" and the database gives "env_db".
    if ((r.flags & ZELD_ENV_SRC_MASK) == 0) {
        // The pair is looked up again by the request's name, so this depends on the winning pair
        // being the one that the lookup meets first.
        const Zel_Env_Pair *p = Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, r.name);
        return p != nullptr && p->file_name != nullptr ? p->file_name : "?";
    }
    return zel_env_src_type(r.flags);
}

// One row of the precedence table. Rows are filled by position, so the order of the fields must
// match the initialisers in kPrecedence.
struct Precedence {
    const char *label;
    // Null creates no file and "" creates an empty one. The difference matters because a missing
    // database ends the program, so the rows with null also pass -new_env_db.
    const char *env_db;    // contents of the environment database
    const char *registry;  // null: no registry key
    const char *shell;     // value of the shell variable A, or null
    // Words after the program name. The test puts "prog" in front of them.
    std::vector<std::string> args;
    const char *supplementary;  // read with Zel_Env_File_Source afterwards, or null
    const char *rebuilt;        // value that the database builder gives a, or null
    const char *want;
    // Word that SourceOf must return. Checking it as well as the value shows which source really
    // supplied the value.
    const char *want_source;
};

// GoogleTest finds this by argument-dependent lookup and prints the label when a row fails.
// Without it the row would be printed as raw bytes.
void PrintTo(const Precedence &c, std::ostream *os) { *os << c.label; }

// Combines the fixture with a table row as parameter, so a row runs in a fresh home with its own
// library state.
class PrecedenceTable : public EnvSources, public testing::WithParamInterface<Precedence> {};

// Storage that the request for "a" fills. Its size is passed as the capacity, which counts the
// terminating NUL, so a value may have up to 63 characters.
char g_a[64];

// Stands in for the code that fills a rebuilt database: it adds one pair "a" to the new list and
// leaves the first list unused.
int Builder(Zel_Ll *, Zel_Ll *fresh) {
    // The callback has no argument for test data, so the value travels through an environment
    // variable. A test must set it before the rebuild runs.
    const char *v = getenv("ZEL_TEST_REBUILT");
    Zel_Ll_Append_Tail(fresh, zel_env_pair_new(0, 0, "a", zel_env_str_new(v), nullptr));
    return 1;
}

// Lays out the sources that the row names, reads them, then resolves one request and compares the
// value and where it came from.
TEST_P(PrecedenceTable, ValueAndSource) {
    const Precedence &c = GetParam();
    if (c.env_db != nullptr) WriteFile(Db(), c.env_db);
    if (c.registry != nullptr) Registry(c.registry);
    // The variable is upper case while the request asks for "a". They meet because shell names are
    // turned to lower case when they are read.
    if (c.shell != nullptr) setenv("A", c.shell, 1);
    if (c.rebuilt != nullptr) {
        setenv("ZEL_TEST_REBUILT", c.rebuilt, 1);
        Zel_Env_Db_Build_Callback_Register(Builder);
    }
    // The first word takes the place of the program name, so the row's flags begin at index 1 as
    // on a real command line.
    std::vector<std::string> args = {"prog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Argv av(args);
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    // Read after the standard sources on purpose: a supplementary file has to win over pairs that
    // are already present, including those of the command line.
    if (c.supplementary != nullptr) {
        WriteFile(Path("supp.env"), c.supplementary);
        Zel_Env_File_Source(Path("supp.env").c_str());
    }
    // "dflt" is the default that must come out when no source has a pair for "a", and the last
    // field limits what may be stored in g_a.
    Zel_Env_Request reqs[] = {
        {"a", ZELD_ENV_STRING, 0, 0.0, "dflt", nullptr, g_a, nullptr, "", "", nullptr, nullptr, sizeof g_a},
    };
    // Resolves the request against the pairs gathered so far, so it must follow the reading of all
    // the row's sources.
    Zel_Env_Static_Requests(reqs, 1);
    EXPECT_STREQ(g_a, c.want);
    EXPECT_EQ(SourceOf(reqs[0]), c.want_source);
}

// Rows rise from the weakest source to the strongest, then cover the rebuilt database. An ordinary
// database beats the registry (1 over r), but a rebuilt one falls below it: with "a: old" on disk,
// "a=r" in the registry and "rb" from the builder, the answer is r.
const Precedence kPrecedence[] = {
    {"nothing", "", nullptr, nullptr, {}, nullptr, nullptr, "dflt", "default"},
    {"later_pair_of_a_file_wins", "a: 1\na: 2\n", nullptr, nullptr, {}, nullptr, nullptr, "2", "env_db"},
    {"registry_alone", "", "a=r\n", nullptr, {}, nullptr, nullptr, "r", "registry"},
    {"env_db_over_registry", "a: 1\n", "a=r\n", nullptr, {}, nullptr, nullptr, "1", "env_db"},
    {"shell_over_env_db", "a: 1\n", "a=r\n", "3", {}, nullptr, nullptr, "3", "shell var"},
    {"command_line_over_shell", "a: 1\n", "a=r\n", "3", {"-a", "4"}, nullptr, nullptr, "4", "cmd line"},
    {"last_command_line_flag_wins", "a: 1\n", nullptr, "3", {"-a", "4", "-a", "5"}, nullptr, nullptr, "5", "cmd line"},
    {"supplementary_file_over_all", "a: 1\n", "a=r\n", "3", {"-a", "4"}, "a: 9\n", nullptr, "9", "supp.env"},
    {"rebuilt_env_db_lowest", nullptr, nullptr, nullptr, {"-new_env_db"}, nullptr, "rb", "rb", "env_db"},
    {"registry_over_rebuilt_env_db", "a: old\n", "a=r\n", nullptr, {"-new_env_db"}, nullptr, "rb", "r", "registry"},
    {"shell_over_rebuilt_env_db", nullptr, nullptr, "3", {"-new_env_db"}, nullptr, "rb", "3", "shell var"},
    {"no_env_db_skips_the_file", "a: 1\n", nullptr, nullptr, {"-no_env_db"}, nullptr, nullptr, "dflt", "default"},
};

// The label becomes part of the test name, so labels must be unique and may contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, PrecedenceTable, testing::ValuesIn(kPrecedence),
                         [](const testing::TestParamInfo<Precedence> &i) { return std::string(i.param.label); });

TEST_F(EnvSources, RebuildRotatesTheOldFiles) {
    WriteFile(Path("my.db"), "a: current\n");
    WriteFile(Path("my.db.old"), "a: previous\n");
    setenv("ZEL_TEST_REBUILT", "fresh value", 1);
    Zel_Env_Db_Build_Callback_Register(Builder);
    // Here -env_db follows -new_env_db and still names the database. After an unrelated flag such
    // as -x it is ignored, as the next test shows.
    Argv av({"prog", "-new_env_db", "-env_db", Path("my.db")});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    // The two contents also prove the order of the renames. If my.db were moved first, it would
    // overwrite "a: previous" before that could reach my.db.old2.
    EXPECT_EQ(ReadFile(Path("my.db.old")), "a: current\n");
    EXPECT_EQ(ReadFile(Path("my.db.old2")), "a: previous\n");
    EXPECT_EQ(ZelI_Env_Envdb_Source, 4);
    const std::string rebuilt = ReadFile(Path("my.db"));
    // The writer pads the name to 20 columns before the colon, quotes a value that contains a
    // blank and ends lines with CR LF.
    EXPECT_NE(rebuilt.find("a                   : \"fresh value\"\r\n"), std::string::npos) << rebuilt;
}

// Walks through the ways a database can be named or be missing. The calls that end the program run
// inside EXPECT_EXIT, in a child process, so the state of this process carries on to the next
// step.
TEST_F(EnvSources, EnvDbFlagCountsOnlyFirstAndAMissingDatabaseEndsTheProgram) {
    WriteFile(Path("var.db"), "a: v\n");
    setenv("env_db", Path("var.db").c_str(), 1);
    {
        // The -x in front stops -env_db from choosing the database. No file called "ignored" was
        // created, so using that name could not give the pair checked below.
        Argv av({"prog", "-x", "-env_db", "ignored"});
        Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    }
    // Value 3 goes with a database named by the env_db variable, while the rebuild test sees 4 for
    // one named by -env_db after -new_env_db.
    EXPECT_EQ(ZelI_Env_Envdb_Source, 3) << "-env_db counts only as the first argument";
    EXPECT_STREQ(Zel_Env_File_Name_Get(), Path("var.db").c_str());
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "a")), "v");
    EXPECT_STREQ(ZelI_Env_Temporary_Dir, (admin_ + "/tmp").c_str());

    // Here -env_db is the first argument but has no file name after it, which ends the program
    // with status 255.
    Argv last({"prog", "-env_db"});
    EXPECT_EXIT(Zel_Env_Std_Sources(last.argc(), last.argv(), "nx_admin", 0x07), testing::ExitedWithCode(255),
                "must specify an environment database file");
    // With the variable gone and no flag, the lookup falls back to the default place in the
    // administration directory, where this test has created nothing yet.
    unsetenv("env_db");
    Argv none({"prog"});
    EXPECT_EXIT(Zel_Env_Std_Sources(none.argc(), none.argv(), "nx_admin", 0x07), testing::ExitedWithCode(255),
                "Unable to locate environment database file .*\n *Run the main product executable to create it\\.");
    // A directory at the database's path gets past the search but cannot be opened as a file, so
    // the message changes from "locate" to "open".
    std::filesystem::create_directories(Db());
    EXPECT_EXIT(Zel_Env_Std_Sources(none.argc(), none.argv(), "nx_admin", 0x07), testing::ExitedWithCode(255),
                "Unable to open environment database file");
}

// Starts without an administration directory and checks that reading the sources creates it with
// its tmp and bk directories.
TEST_F(EnvSources, AdministrationDirectorySetUpOnFirstUse) {
    std::filesystem::remove_all(admin_);
    // The database is placed outside the administration directory, which has just been removed, so
    // that the missing directory is the one thing to be set up.
    WriteFile(Path("other/db"), "");
    Argv av({"prog", "-env_db", Path("other/db")});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    EXPECT_STREQ(ZelE_Env_Admin_Dir, admin_.c_str());
    // The empty string checks the administration directory itself and the other two its
    // subdirectories.
    for (const char *d : {"", "/tmp", "/bk"}) EXPECT_TRUE(std::filesystem::is_directory(admin_ + d)) << d;
    // Other users must get no access, so none of their three permission bits may be set.
    EXPECT_EQ(std::filesystem::status(admin_).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
}

// Checks the question asked on the console when no home directory is known, once with input that
// runs out and once with a usable answer.
TEST_F(EnvSources, DialogueEndsAtEndOfInput) {
    // Both variables must go, since either could supply a home directory and then no question
    // would be asked.
    unsetenv("TAV9_USER_HOME");
    unsetenv("HOME");
    // Directory below which the private fallback is expected once the input has ended.
    setenv("temp", Path("tmp").c_str(), 1);
    WriteFile(Path("db"), "");
    {
        ConsoleCapture out;
        // One answer is scripted, for a place that does not exist. The question is then repeated
        // and meets the end of the input, which makes two reads.
        ConsoleScript in({"/no/such/place"});
        Argv av({"prog", "-env_db", Path("db")});
        Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
        EXPECT_NE(out.text().find("Directory /no/such/place/nx_admin does not exist.\n"), std::string::npos);
        EXPECT_EQ(in.reads(), 2);
    }
    // The fallback name carries the user id, so different users of one temporary directory get
    // different administration directories.
    const std::string priv = Path("tmp") + "/nx_admin-" + std::to_string(Zel_Get_UID());
    EXPECT_STREQ(ZelE_Env_Admin_Dir, priv.c_str());
    // The fallback lies in a temporary directory, so the group must have no access to it.
    EXPECT_EQ(std::filesystem::status(priv).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
    {
        ConsoleCapture out;
        // The answer is the parent directory. The program's own "nx_admin" is added to it, which
        // gives the existing admin_.
        ConsoleScript in({home_});
        Argv av({"prog", "-env_db", Path("db")});
        Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
        EXPECT_NE(out.text().find("\nUsing " + admin_ + " as administration directory.\n"), std::string::npos);
    }
}

// Runs the file grammar over small texts. A caret makes the next character literal, so C^:\tmp
// gives C:\tmp, while ^n gives a newline. In an unquoted C:\dir the colon counts as punctuation
// and no pair results. A list may continue after a newline when the next line begins with a comma.
TEST_F(EnvSources, FileTextGivesThesePairsOrStopsWithItsWarning) {
    struct Case {
        // A std::string because one case contains a NUL. That case passes its length, 20, since
        // construction from a plain literal would stop at the NUL.
        std::string text;
        // The head holds the pair read last: "a: 1" then "a: 2" gives "a=2;a=1". A search from the
        // head therefore finds the later line, which is how the last pair of a file wins.
        const char *want;  // pairs from the head: "name=v1|v2;..."
        // Null when the text must parse without output. Otherwise the pairs in want are those
        // finished before the error.
        const char *warning;
    } cases[] = {
        {"a: 1\na: 2\n", "a=2;a=1", nullptr},
        {"l: \"a b\", c\r\n", "l=a b|c", nullptr},
        {"l: a\n, b\n", "l=a|b", nullptr},
        {"p: C^:\\tmp\n", "p=C:\\tmp", nullptr},
        {"e: a^nb\n", "e=a\nb", nullptr},
        {"d: C:\\dir # old\n", "", "parse error in env. file: expected word but found colon"},
        {"d: \"C:\\dir\" # old\n", "d=C:\\dir", nullptr},
        {"# comment\n\nx: 1 y: 2", "y=2;x=1", nullptr},
        {"\"my name\": v\n", "my_name=v", nullptr},
        {"ok: 1\nq: \"open\n", "ok=1", "string in env. file terminated by newline"},
        {"ok: 1\nq: a^\n", "ok=1", "string in env. file terminated by escape character (^)"},
        {"x y: 1\n", "", "parse error in env. file: expected colon but found word"},
        {": 1\n", "", "parse error in env. file: expected word but found colon"},
        {", 1\n", "", "parse error in env. file: expected word but found comma"},
        {"a:\n", "", "parse error in env. file: expected word but found end-of-file"},
        {"a: 1,\n", "", "parse error in env. file: expected word but found end-of-file"},
        {"ok: 1\nlong: " + std::string(600, 'v') + "\n", "ok=1", "line in env. file longer than 511 characters"},
        {std::string("ok: 1\nnul: a\0b\nz: 2\n", 20), "ok=1", "NUL character in env. file"},
        {"hat: ^^^\"^,\n", "hat=^\",", nullptr},
        // Pairs one after another of different shapes and lengths (past the
        // reader's short-string room) keep their own names and values.
        {"l: a, b, c\nm: x\n\"a name longer than thirty characters\": p, \"q r s t u v w x y z\"\nn: 1\n",
         "n=1;a_name_longer_than_thirty_characters=p|q r s t u v w x y z;m=x;l=a|b|c", nullptr},
    };
    for (const Case &c : cases) {
        // The trace is cut to 60 characters so that the case with 600 letters does not flood the
        // report.
        SCOPED_TRACE(c.text.substr(0, 60));
        int rc = 0;
        testing::internal::CaptureStderr();
        Zel_Ll *list = Parse(c.text, &rc);
        const std::string err = testing::internal::GetCapturedStderr();
        std::string got;
        for (Zel_Ll_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
            const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(cell->element);
            if (!got.empty()) got += ";";
            got += std::string(p->name) + "=" + PairText(p);
            // The pairs carry the short file name that was given to the parser, not the path.
            EXPECT_STREQ(p->file_name, "f.env");
        }
        // Compared for failing texts too: parsing stops at the error but keeps what came before,
        // so "ok: 1" followed by an open quote still gives "ok=1".
        EXPECT_EQ(got, c.want);
        if (c.warning == nullptr) {
            EXPECT_EQ(err, "");
            // Success is a result that is not negative. The exact number is not fixed here.
            EXPECT_GE(rc, 0);
        } else {
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
            EXPECT_NE(err.find("(discontinuing parsing of this file)"), std::string::npos);
            EXPECT_NE(err.find("File Path: /x/f.env, Line: "), std::string::npos);
            EXPECT_EQ(rc, -1);
        }
    }
}

TEST_F(EnvSources, LineOfTheErrorIsReported) {
    int rc = 0;
    testing::internal::CaptureStderr();
    // Lines count from 1, and comments and blank lines are included: the comment is 1, "a: 1" is
    // 2, the blank is 3 and the open string is 4.
    Parse("# one\na: 1\n\nb: \"x\n", &rc);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File Path: /x/f.env, Line: 4"), std::string::npos);
}

TEST_F(EnvSources, NoShellPairSkipsShellVariables) {
    // The pair is in the database, so the database has to be read before the decision about shell
    // variables is made.
    WriteFile(Db(), "no_shell: yes\n");
    setenv("A", "3", 1);
    Argv av({"prog"});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    EXPECT_EQ(ZelI_Env_Flag_Noshell, 1);
    // A is set in the shell and would otherwise give a pair "a", so its absence shows that the
    // shell was skipped.
    EXPECT_EQ(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "a"), nullptr);
}

// Shell values are split at semicolons and registry values at commas. Blanks in names become
// underscores in both, but only shell names are turned to lower case: "Zel_T Blank" is found as
// zel_t_blank and "Reg Name" as Reg_Name.
TEST_F(EnvSources, ShellAndRegistryValuesAreSplitAndTheirNamesNormalised) {
    WriteFile(Db(), "");
    setenv("ZEL_T_PATH", "a;b", 1);
    // A trailing separator is not dropped: "x;" gives two values, the second of them empty.
    setenv("ZEL_T_TRAIL", "x;", 1);
    setenv("Zel_T Blank", "v", 1);
    // The last line has a name of 300 characters, which is passed over while the lines before it
    // are kept.
    Registry("# comment\nReg Name=one,two\nplain=p\n" + std::string(300, 'n') + "=skipped\n");
    Argv av({"prog"});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "zel_t_path")), "a|b");
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "zel_t_trail")), "x|");
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "zel_t_blank")), "v");
    EXPECT_EQ(PairText(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, "Reg_Name")), "one|two");
    // Source codes sit in the second byte of the flags word, hence the shift by 8 when one is
    // compared.
    EXPECT_EQ(Zel_Env_Pair_Name_Source("plain"), ZELD_ENV_SRC_REGISTRY << 8);
    EXPECT_EQ(Zel_Env_Pair_List_Find(ZelI_Env_Pair_List, std::string(300, 'n').c_str()), nullptr);
}

TEST_F(EnvSources, UnprotectedRegistryFileIsNotRead) {
    WriteFile(Db(), "");
    Registry("plain=p\n");
    // Undoes the 0644 that Registry() set, making the key file writable by other users.
    chmod((home_ + "/registry/Software/TAV 9/NORAX/6.0.L").c_str(), 0666);
    Argv av({"prog"});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    // The value 255 is the answer when no pair has the name, so the whole key file was left
    // unread.
    EXPECT_EQ(Zel_Env_Pair_Name_Source("plain"), 255);
}

// Covers how words are grouped: a flag without a value gives TRUE, one with several words gives a
// list, and an empty word is a real empty value. A caret stands for a leading minus, so "-x ^3"
// gives -3 instead of starting a flag named 3.
TEST_F(EnvSources, CommandLineWordsBecomePairsAndNamelessFlagsWarn) {
    struct Case {
        std::vector<std::string> args;
        const char *want;  // pairs from the head
        // A flag without a name is reported and dropped together with its values: in "-a 1 - v -b"
        // the v disappears, and reading goes on with -b.
        const char *warning;
    } cases[] = {
        {{"-x"}, "x=TRUE", nullptr},
        {{"-x", "^3"}, "x=-3", nullptr},
        {{"-l", "a", "b", "c"}, "l=a|b|c", nullptr},
        {{"-a", "1", "-b", "2"}, "b=2;a=1", nullptr},
        {{"-my name", "v"}, "my_name=v", nullptr},
        {{"-sconfirm", "xyz", "7"}, "yz=7", nullptr},
        {{"-envp", ""}, "", "command line flag () has no name"},
        {{"-a", "1", "-", "v", "-b"}, "b=TRUE;a=1", "command line flag (-) has no name"},
        {{"-v", ""}, "v=", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv av(args);
        // A fresh list for a case, so pairs of one command line cannot show up in the next.
        Zel_Ll *list = Zel_Ll_Create();
        testing::internal::CaptureStderr();
        zel_env_cmd_line_parse(av.argc(), av.argv(), 0, list);
        const std::string err = testing::internal::GetCapturedStderr();
        std::string got;
        for (Zel_Ll_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
            const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(cell->element);
            // The parser itself marks the pairs with their source, which the precedence rules need
            // later.
            EXPECT_EQ(p->source, ZELD_ENV_SRC_CMD_LINE << 8);
            if (!got.empty()) got += ";";
            got += std::string(p->name) + "=" + PairText(p);
        }
        EXPECT_EQ(got, c.want);
        if (c.warning != nullptr) {
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        }
    }
    // These flags are globals set while the table ran, by the cases with -sconfirm and -envp, so
    // they are checked after the loop.
    EXPECT_EQ(ZelI_Env_Flag_Sconfirm, 1);
    EXPECT_EQ(ZelI_Env_Flag_Envp, 1);
    Argv off({"prog", "-dconfirm", "-noprompt"});
    // This call passes 1 as third argument where the table passes 0, and both flags must read 0
    // afterwards.
    zel_env_cmd_line_parse(off.argc(), off.argv(), 1, Zel_Ll_Create());
    EXPECT_EQ(ZelI_Env_Flag_Dconfirm, 0);
    EXPECT_EQ(ZelI_Env_Flag_Noprompt, 0);
    Argv bad({"prog", "file"});
    // EXPECT_EXIT takes a regular expression, so the parentheses are escaped, and the spelling has
    // to follow the library's message exactly.
    EXPECT_EXIT(zel_env_cmd_line_parse(bad.argc(), bad.argv(), 0, Zel_Ll_Create()), testing::ExitedWithCode(255),
                "command line flag \\(file\\) not preceeded by a '-'");
}

// Core attributes may come from the database or the command line, and reading the standard sources
// is enough to store them without a request from the test.
TEST_F(EnvSources, CoreRequestsFromAnySource) {
    // The trailing slashes of tav9_dir are removed when the value is stored, so /opt/tav9//
    // becomes /opt/tav9.
    WriteFile(Db(), "tav9_dir: /opt/tav9//\nmem_optimize: off\nmod_dirs: /m1, /m2\n");
    // The flag -ef takes both words up to the next flag, which gives a list of two files.
    Argv av({"prog", "-ef", "first", "second", "-attr_prompt_mode", "console"});
    testing::internal::CaptureStderr();
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(ZelE_Env_Root_Dir, "/opt/tav9");
    EXPECT_EQ(ZelE_Env_Root_Dir_Set, 1);
    EXPECT_EQ(ZelE_Env_Files.count, 2);
    EXPECT_STREQ(static_cast<char *>(ZelE_Env_Files.head->element), "first");
    EXPECT_EQ(ZelE_Env_Mod_Dirs.count, 2);
    EXPECT_STREQ(ZelE_Env_Prompt_Mode, "console");
    // The allocation scheme stays what the start-up fixed.
    EXPECT_EQ(ZelE_Mem_Optimize, 1);
    // The database says "off" and the message shows FALSE, so the value was converted before it
    // was ignored.
    EXPECT_NE(err.find("attribute mem_optimize (FALSE) ignored"), std::string::npos) << err;
    EXPECT_EQ(ZelI_Env_Package_Opened, 1);
}

TEST_F(EnvSources, SupplementaryFileErrors) {
    std::filesystem::create_directories(Path("adir"));
    // Opening a fifo for reading normally blocks until a writer appears, so this case would hang
    // the test if the reader did not turn such a file away.
    mkfifo(Path("fifo").c_str(), 0600);
    for (const std::string &p : {Path("missing"), Path("adir"), Path("fifo")}) {
        testing::internal::CaptureStderr();
        Zel_Env_File_Source(p.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("attempt to open open environment file failed"), std::string::npos) << p;
        EXPECT_NE(err.find("File Path: " + p), std::string::npos) << err;
        // The direct reader reports the same three failures through its result, while the call
        // above returns nothing that is checked.
        EXPECT_EQ(Zel_Env_Pair_List_File_Read(p.c_str(), Zel_Ll_Create()), -1);
    }
}

// Any name and value written is read back equal, or the writer names the
// pair it left out.
TEST_F(EnvSources, WriterReaderRoundTrip) {
    // A fixed seed, with plain remainders instead of the library's distributions, gives the same
    // names and values on every platform, so a failure can be repeated.
    std::mt19937 rng(7);
    // Mostly characters that the file grammar treats specially. The caret is in it twice and is
    // drawn about 2 times in 19, because escaping is where writer and reader must agree.
    const std::string alphabet = std::string("ab ^#:,\"\t\r\n\vxyz_.*") + "^";
    Zel_Ll *list = Zel_Ll_Create();
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
    // Gives a string of 0 to max characters, so empty values are tried as well.
    auto word = [&](size_t max) {
        std::string s;
        const size_t n = rng() % (max + 1);
        for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int i = 0; i < 300; ++i) {
        std::string name = word(8);
        // The reader turns blanks in names into underscores. Doing the same here keeps the written
        // name equal to the one read back.
        for (char &ch : name)
            if (ch == ' ') ch = '_';
        // The alphabet has no digits, so the number at the end makes the name unique. It also
        // keeps the name from being empty.
        name += std::to_string(i);  // unique names
        // Both 0 and 1 give a single value, so about two pairs in three are scalars and the rest
        // are lists of two.
        const int nvalues = static_cast<int>(rng() % 3);
        std::vector<std::string> values;
        for (int v = 0; v < std::max(1, nvalues); ++v) {
            std::string value = word(10);
            if (value == "<null>") value.clear();
            values.push_back(value);
        }
        Zel_Env_Pair *p = nvalues >= 2
                              ? zel_env_pair_new(1, 0, name.c_str(), StringList(values), nullptr)
                              : zel_env_pair_new(0, 0, name.c_str(), zel_env_str_new(values[0].c_str()), nullptr);
        Zel_Ll_Append_Head(list, p);
        written.push_back({name, values});
    }
    // One pair of another source: not written.
    Zel_Ll_Append_Head(list, zel_env_pair_new(0, ZELD_ENV_SRC_SHELL << 8, "shell_only", zel_env_str_new("v"), nullptr));
    testing::internal::CaptureStderr();
    // The result is 1 even though some pairs are left out. Those are told apart by the warnings
    // kept in err.
    ASSERT_EQ(Zel_Env_Pair_List_File_Write(Path("round.env").c_str(), list), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = ReadFile(Path("round.env"));
    // Searching backwards from position 0 tests for a prefix. The date that follows differs from
    // run to run and is not compared.
    EXPECT_EQ(text.rfind("# NORAX Environment file\r\n# Created automatically on ", 0), 0u) << text.substr(0, 80);

    Zel_Ll *back = Zel_Ll_Create();
    testing::internal::CaptureStderr();
    ASSERT_EQ(Zel_Env_Pair_List_File_Read(Path("round.env").c_str(), back), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the written file parses cleanly";
    EXPECT_EQ(Zel_Env_Pair_List_Find(back, "shell_only"), nullptr);
    // Compares names character by character, so that a '*' in a random name counts as an ordinary
    // character and not as a wildcard.
    auto exact = [&](const std::string &name) -> const Zel_Env_Pair * {
        for (Zel_Ll_Cell *c = back->head; c != nullptr; c = c->next)
            if (static_cast<Zel_Env_Pair *>(c->element)->name == name) return static_cast<Zel_Env_Pair *>(c->element);
        return nullptr;
    };
    int skipped = 0;
    for (const auto &[name, values] : written) {
        // One '#' in the name or in one of the values leaves out the whole pair, not just that
        // value.
        bool has_hash = name.find('#') != std::string::npos;
        for (const std::string &v : values) has_hash = has_hash || v.find('#') != std::string::npos;
        const Zel_Env_Pair *p = exact(name);
        if (has_hash) {
            ++skipped;
            EXPECT_EQ(p, nullptr) << name;
            EXPECT_NE(err.find("environment pair (" + name.substr(0, 20)), std::string::npos) << name;
            continue;
        }
        // Stops the test here, because the checks below read through p.
        ASSERT_NE(p, nullptr) << name;
        std::string want;
        for (size_t k = 0; k < values.size(); ++k) want += (k ? "|" : "") + values[k];
        EXPECT_EQ(PairText(p), want) << name;
        // A single value must come back as a scalar and two values as a list, even when one of
        // them is empty.
        EXPECT_EQ(p->is_list, values.size() > 1 ? 1 : 0) << name;
    }
    // Makes sure that the random data really reached the branch for pairs left out.
    EXPECT_GT(skipped, 0);
    // The order of the list survives a write and a read.
    std::vector<std::string> order_in, order_back;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        // Pairs of another source and pairs that the writer left out are dropped from the expected
        // order, since they cannot come back.
        if (p->source == 0 && exact(p->name) != nullptr) order_in.push_back(p->name);
    }
    for (Zel_Ll_Cell *c = back->head; c != nullptr; c = c->next)
        order_back.push_back(static_cast<Zel_Env_Pair *>(c->element)->name);
    EXPECT_EQ(order_back, order_in);
}

// Fixes the exact bytes of the file. The pairs appear from the tail of the list to its head, and
// since the reader puts a new pair at the head, reading the file restores the original order.
TEST_F(EnvSources, WriterLayout) {
    Zel_Ll *list = Zel_Ll_Create();
    Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, "b", zel_env_str_new("2"), nullptr));
    Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, "a", zel_env_str_new("my dir"), nullptr));
    Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, "e", zel_env_str_new(""), nullptr));
    Zel_Ll_Append_Tail(list, zel_env_pair_new(1, 0, "l", StringList({"x", "y"}), nullptr));
    ASSERT_EQ(Zel_Env_Pair_List_File_Write(Path("w.env").c_str(), list), 1);
    const std::string text = ReadFile(Path("w.env"));
    // The header ends at the first empty line, so its date stays out of the comparison. The 4
    // added below skips the two CR LF.
    const size_t body = text.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // A further list value starts at column 22, below the first one: 20 columns for the name and
    // two for ": ". Quotes appear around the empty value and the one with a blank, while 2 stays
    // bare.
    EXPECT_EQ(text.substr(body + 4),
              "l                   : x,\r\n"
              "                      y\r\n\r\n"
              "e                   : \"\"\r\n\r\n"
              "a                   : \"my dir\"\r\n\r\n"
              "b                   : 2\r\n\r\n");
    EXPECT_EQ(Zel_Env_Pair_List_File_Write(Path("no/such/dir/w.env").c_str(), list), -1);

    // The env attrs line forms on any open file.
    const int fd = Zel_File_Open(Path("attrs").c_str(), 2);
    ASSERT_GE(fd, 0);
    // These calls use tabs and quote names and values alike, unlike the padded layout above.
    Zel_Env_Pair_File_Print(fd, "name", "my value");
    Zel_Env_Pair_Name_File_Print(fd, "lst");
    // The last argument says whether another value follows: 1 puts a comma after "x" and 0 ends
    // the list after "y".
    Zel_Env_Pair_Value_File_Print(fd, "x", 1);
    Zel_Env_Pair_Value_File_Print(fd, "y", 0);
    Zel_File_Close(fd);
    EXPECT_EQ(ReadFile(Path("attrs")), "\"name\":\t\"my value\"\r\n\"lst\":\r\n\t\"x\",\r\n\t\"y\"\r\n");
}

// Names in the directory of path other than its own (stray temporary files).
std::vector<std::string> Neighbours(const std::string &path) {
    std::vector<std::string> out;
    const std::filesystem::path p(path);
    // The order of a directory listing is unspecified, so callers compare the result with an empty
    // list. The directory must hold just the target for that to work.
    for (const auto &e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename() != p.filename()) out.push_back(e.path().filename().string());
    return out;
}

// A write that fails part-way (the disk fills) is reported and returned, and
// the previous file stays whole; a complete write replaces it, keeping its
// permission bits and any link that names it.
TEST_F(EnvSources, WriterKeepsThePreviousFileWhenTheDiskFills) {
    Zel_Ll *list = Zel_Ll_Create();
    // Makes a large file: a pair takes 50 bytes, so 3000 of them give about 150,000, and a write
    // can fail well inside the text.
    for (int i = 0; i < 3000; ++i)
        Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, ("name_" + std::to_string(i)).c_str(),
                                                  zel_env_str_new("a value of some length"), nullptr));
    // The target gets a directory of its own, so that a temporary file left behind would show up
    // as a neighbour.
    std::filesystem::create_directory(Path("db"));
    const std::string target = Path("db/env_db");
    const std::string old = "# previous\r\nkeep: me\r\n";
    WriteFile(target, old);
    // An unusual mode, so that a replacement file with default permissions would be noticed at the
    // end.
    chmod(target.c_str(), 0640);
    // Lives outside the two functions below because the first stores the result and the second
    // checks it.
    int r = 0;
    // Repeats the write with the failure at different points and checks the outcome after a run.
    // The run without a failure must succeed, and its file is what the checks after the loop look
    // at.
    const int points = ZelFaultLoop(
        ZelFault::Write, [&](int64_t) { r = Zel_Env_Pair_List_File_Write(target.c_str(), list); },
        [&](const ZelFaultRun &run) {
            // Holds after success and failure alike: a temporary file is either moved into place
            // or removed.
            EXPECT_EQ(Neighbours(target), std::vector<std::string>());
            if (!run.injected) {
                EXPECT_EQ(r, 1);
                return;
            }
            EXPECT_EQ(r, -1);
            EXPECT_NE(run.Text().find("write to file failed"), std::string::npos) << run.Text();
            EXPECT_NE(run.Text().find("No space left on device"), std::string::npos) << run.Text();
            // The old text must still be there byte for byte, so the target cannot have been
            // truncated or overwritten before the new text was complete.
            EXPECT_EQ(ReadFile(target), old);
        },
        {.step = 10000, .limit = 1000000});
    ZelFaultPointsPrint("env file write, 3000 pairs", ZelFault::Write, points);
    const std::string text = ReadFile(target);
    EXPECT_GT(text.size(), 100000u);
    EXPECT_NE(text.find("name_2999           : \"a value of some length\"\r\n"), std::string::npos);
    EXPECT_EQ(Neighbours(target), std::vector<std::string>());
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link: the file it names is replaced, the link stays.
    const std::string link = Path("link_env_db");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Zel_Ll *one = Zel_Ll_Create();
    Zel_Ll_Append_Tail(one, zel_env_pair_new(0, 0, "only", zel_env_str_new("1"), nullptr));
    ASSERT_EQ(Zel_Env_Pair_List_File_Write(link.c_str(), one), 1);
    struct stat lst {};
    // lstat looks at the link itself. stat would follow it and could not show whether the link had
    // been replaced by a file.
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_NE(ReadFile(target).find("only                : 1\r\n"), std::string::npos);
    EXPECT_EQ(Neighbours(target), std::vector<std::string>());
}

// A target the user may not write stays refused (as opening it for writing
// would be), even in a directory where a new file could be renamed over it.
// Run in a child with an unprivileged user id, since root may write anything.
TEST_F(EnvSources, WriterRefusesATargetThatMayNotBeWritten) {
    const std::string dir = Path("open");
    std::filesystem::create_directories(dir);
    // The child runs as another user and must be able to pass through the home directory to reach
    // the target.
    chmod(home_.c_str(), 0755);
    // The directory is open to everybody, so the child could create a file here and rename it over
    // the target. A refusal must therefore come from the target's own mode.
    chmod(dir.c_str(), 0777);
    const std::string target = dir + "/env_db";
    WriteFile(target, "keep: me\r\n");
    chmod(target.c_str(), 0444);
    Zel_Ll *list = Zel_Ll_Create();
    Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, "a", zel_env_str_new("1"), nullptr));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status: 0 for a refused write, 1 for one that was not
    // refused and 2 when the user could not be changed. It leaves with _exit so that it does not
    // run the parent's exit handlers.
    if (child == 0) {
        // The group goes first, because after giving up the user id the process may no longer
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(Zel_Env_Pair_List_File_Write(target.c_str(), list) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Happens when the tests run without the right to change user, which says nothing about the
    // writer.
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot change to an unprivileged user here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was not refused";
    EXPECT_EQ(ReadFile(target), "keep: me\r\n");
    EXPECT_EQ(Neighbours(target), std::vector<std::string>());
}

// A device that is full (not a regular file, so written in place) fails the
// write, and the failure is returned.
TEST_F(EnvSources, WriterReturnsTheFailureOfAFullDevice) {
    // Writes to this device fail with "No space left on device", but not every system has it.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable here";
    Zel_Ll *list = Zel_Ll_Create();
    Zel_Ll_Append_Tail(list, zel_env_pair_new(0, 0, "a", zel_env_str_new("1"), nullptr));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Env_Pair_List_File_Write("/dev/full", list), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    // Replacing the target by a rename would turn the device name into a regular file, so it must
    // still be a character device.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device itself is left in place";
}

// A rebuilt database that cannot be written whole ends the program instead
// of carrying on as if it existed.
TEST_F(EnvSources, RebuildThatCannotBeWrittenEndsTheProgram) {
    setenv("ZEL_TEST_REBUILT", "fresh value", 1);
    Zel_Env_Db_Build_Callback_Register(Builder);
    Argv av({"prog", "-new_env_db", "-env_db", Path("my.db")});
    // The write failure is set inside the block, which runs in the child process, so later writes
    // of this process are not affected.
    EXPECT_EXIT(
        {
            zel_oe_file_write_fault_set(10);
            Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
        },
        testing::ExitedWithCode(255), "Unable to create environment database file");
}

TEST_F(EnvSources, EnvAttrsFileIsDroppedWithoutItsTypedFileType) {
    WriteFile(Db(), "");
    // A type table without type 26 cannot hold the env attrs file.
    static const Zel_Tfile_Type_Rec types[1] = {{".mdl", "model", 0, 8, 0x10041, 0x10041, 0, 0, 0, 0}};
    // Installs a table with one type, so that the file type needed for the env attrs file is
    // unknown when the file is to be opened.
    Zel_Tfile_Dir_Desc(types, 1, 1);
    Argv av({"prog", "-env_attrs_file", Path("attrs.txt")});
    Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", 0x07);
    // Reading the sources merely records the name. The file is opened later, when the requests are
    // handled.
    EXPECT_EQ(ZelI_Env_Attrs_File_Set, 1);
    EXPECT_STREQ(ZelI_Env_Attrs_File, Path("attrs.txt").c_str());
    testing::internal::CaptureStderr();
    // An empty request list is enough to reach the point where the file is opened.
    Zel_Env_Static_Requests(nullptr, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unable to open env attrs file for writing"),
              std::string::npos);
    // Clearing the flag is what makes the later addition silent, since there is no longer a file
    // to add to.
    EXPECT_EQ(ZelI_Env_Attrs_File_Set, 0);
    testing::internal::CaptureStderr();
    Zel_Env_Attrs_File_Add("later line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a file dropped once stays dropped";
    EXPECT_FALSE(std::filesystem::exists(Path("attrs.txt")));
}

}  // namespace
