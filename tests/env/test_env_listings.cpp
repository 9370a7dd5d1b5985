// Help, confirmations, pair listings and the prompt dialogue, compared as
// golden output.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "env_test_util.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Checks the text the attribute library writes to the console, whole listings against the golden
// strings below and prompt boxes in full or in part. The fixture writes a small env_db, and Run
// gathers it with a command line, resolves kReqs and returns what was printed. The prompt tests
// call Run first, then install their own capture and scripted input and make dynamic requests
// against the pairs Run left behind. Library state is process-wide, so SetUp snapshots the core
// requests before a test can alter them and TearDown puts everything back.
const char kSconfirm[] =
    "------------ Static Environment Attribute Confirmations --------------\n"
    " Name:                                  Source:        Value:\n"
    "----------------------------------------------------------------------\n"
    " tav9_dir:                              default        <null>\n"
    " mod_dirs:                              default        <empty>\n"
    " ef:                                    default        <empty>\n"
    " arch_suffix:                           default        TRUE\n"
    " mem_optimize:                          default        TRUE\n"
    " handle_exception:                      default        TRUE\n"
    " console_exit_pause:                    default        FALSE\n"
    " mem_clear:                             default        0\n"
    " tav9_user_home:                        default        <null>\n"
    " alpha:                                 cmd line       3\n"
    " delta:                                 default        x\n"
    " eps:                                   cmd line       1.5\n"
    " gamma:                                 env_db         \"g v\"\n"
    " lst:                                   env_db         one,\n"
    "                                                       \"two words\"\n"
    "----------------------------------------------------------------------\n"
    "\n"
    "";

// Built from "-alpha 3 -eps 1.5" and the two env_db lines. Command-line pairs precede env_db
// pairs, and within a source the later setting comes first: eps before alpha, lst before gamma.
// delta is absent because it has just a default and so no pair.
const char kEnvp[] =
    "------------ Precedence-Order Environment Settings List --------------\n"
    " Name:                                  Source:        Value:\n"
    "----------------------------------------------------------------------\n"
    " eps:                                   cmd line       1.5\n"
    " alpha:                                 cmd line       3\n"
    " lst:                                   env_db         one,\n"
    "                                                       \"two words\"\n"
    " gamma:                                 env_db         \"g v\"\n"
    "----------------------------------------------------------------------\n"
    "\n"
    "";

// The same four pairs as kEnvp, ordered by name instead of precedence. A list takes one line per
// element, with a comma after each but the last, and values containing a blank are quoted.
const char kEnva[] =
    "------------ Alphabetic-Order Environment Settings List --------------\n"
    " Name:                                  Source:        Value:\n"
    "----------------------------------------------------------------------\n"
    " alpha:                                 cmd line       3\n"
    " eps:                                   cmd line       1.5\n"
    " gamma:                                 env_db         \"g v\"\n"
    " lst:                                   env_db         one,\n"
    "                                                       \"two words\"\n"
    "----------------------------------------------------------------------\n"
    "\n"
    "";

// Core attributes come first in their table order, then, below the rule, the program's own sorted
// by name. The hidden beta is left out. A required attribute shows "..." in place of a default,
// and the enum shows the first of its choices, x from "x,y". Adjacent literals join, so a
// description split here is still one output line.
const char kHelp[] =
    "\n"
    "Built-in attributes of envtest:\n"
    "  (*) command-line only; (!) required\n"
    "\n"
    "  -----------Name----------- -----Type------ --Default--- --------Description--------\n"
    "  -help                  (*) <boolean>       FALSE        print this information\n"
    "  -sconfirm              (*) <boolean>       FALSE        print static (built-in) attribute confirmations\n"
    "  -dconfirm              (*) <boolean>       FALSE        print dynamic attribute confirmations\n"
    "  -envp                  (*) <boolean>       FALSE        print environment settings in precedence order\n"
    "  -enva                  (*) <boolean>       FALSE        print environment settings in alphabetic order\n"
    "  -noprompt              (*) <boolean>       FALSE        suppress run-time prompting for attributes\n"
    "  -no_env_db             (*) <boolean>       FALSE        suppress use of $HOME/nx_admin/env_db (first argument "
    "only)\n"
    "  -new_env_db            (*) <boolean>       FALSE        create a new env_db file given the current environment "
    "(first argument only)\n"
    "  -env_db                (*) <string>        \"\"           force a different env_db file (first argument only, "
    "or right after -new_env_db)\n"
    "  -tav9_dir                  <string>        \"\"           pathname to root directory of TAV 9 products\n"
    "  -mod_dirs                  <string list>   <empty>      list of model directory pathnames\n"
    "  -ef                    (*) <string list>   <empty>      list of supplementary environment files\n"
    "  -arch_suffix               <boolean>       TRUE         enable architecture suffixes on typed files\n"
    "  -mem_optimize          (*) <boolean>       TRUE         use optimized memory allocation routines\n"
    "  -handle_exception          <boolean>       TRUE         handle memory access or other exceptions or leave it to "
    "OS\n"
    "  -console_exit_pause        <boolean>       FALSE        keep application console for stdout and stderr "
    "messages\n"
    "  -mem_clear             (*) <integer>       0            clear out an initial <n> megabytes of memory before "
    "program startup\n"
    "  -tav9_user_home        (*) <string>        \"\"           path to the user's home directory\n"
    "  -------------------------- --------------- ------------ ---------------------------\n"
    "  -alpha                 (!) <integer>       ...          the alpha\n"
    "  -delta                     <enum>          x            \n"
    "  -eps                       <double>        2.5          \n"
    "  -gamma                     <string>        \"g0\"         a string\n"
    "  -lst                       <string list>   <empty>      \n"
    "\n"
    "";

// Differs from kHelp in the legend, which gains "(H) hidden", and in the hidden rows, which appear
// at their own places in the order and not in a group at the end. "(*H)" marks a row that is both
// command-line only and hidden, as beta is.
const char kHelpHidden[] =
    "\n"
    "Built-in attributes of envtest:\n"
    "  (*) command-line only; (!) required; (H) hidden\n"
    "\n"
    "  -----------Name----------- -----Type------ --Default--- --------Description--------\n"
    "  -help                  (*) <boolean>       FALSE        print this information\n"
    "  -sconfirm              (*) <boolean>       FALSE        print static (built-in) attribute confirmations\n"
    "  -dconfirm              (*) <boolean>       FALSE        print dynamic attribute confirmations\n"
    "  -envp                  (*) <boolean>       FALSE        print environment settings in precedence order\n"
    "  -enva                  (*) <boolean>       FALSE        print environment settings in alphabetic order\n"
    "  -noprompt              (*) <boolean>       FALSE        suppress run-time prompting for attributes\n"
    "  -no_env_db             (*) <boolean>       FALSE        suppress use of $HOME/nx_admin/env_db (first argument "
    "only)\n"
    "  -new_env_db            (*) <boolean>       FALSE        create a new env_db file given the current environment "
    "(first argument only)\n"
    "  -env_db                (*) <string>        \"\"           force a different env_db file (first argument only, "
    "or right after -new_env_db)\n"
    "  -tav9_dir                  <string>        \"\"           pathname to root directory of TAV 9 products\n"
    "  -mod_dirs                  <string list>   <empty>      list of model directory pathnames\n"
    "  -ef                    (*) <string list>   <empty>      list of supplementary environment files\n"
    "  -arch_suffix               <boolean>       TRUE         enable architecture suffixes on typed files\n"
    "  -show_hidden          (*H) <boolean>       FALSE        show hidden environment variables on help, sconfirm, "
    "and dconfirm\n"
    "  -env_attrs_file       (*H) <string>        \"\"           name of environment file to save all non-command-line "
    "evironment pairs to\n"
    "  -mem_optimize          (*) <boolean>       TRUE         use optimized memory allocation routines\n"
    "  -mem_protect           (H) <boolean>       FALSE        enable reentrancy protection in memory allocation "
    "routines\n"
    "  -handle_exception          <boolean>       TRUE         handle memory access or other exceptions or leave it to "
    "OS\n"
    "  -console_exit_pause        <boolean>       FALSE        keep application console for stdout and stderr "
    "messages\n"
    "  -mem_clear             (*) <integer>       0            clear out an initial <n> megabytes of memory before "
    "program startup\n"
    "  -use_rel_name          (H) <boolean>       TRUE         use release name to find NORAX system files\n"
    "  -attr_prompt_mode      (H) <enum>          standard     method for prompting of unspecified attributes (console "
    "or standard)\n"
    "  -tav9_user_home        (*) <string>        \"\"           path to the user's home directory\n"
    "  -------------------------- --------------- ------------ ---------------------------\n"
    "  -alpha                 (!) <integer>       ...          the alpha\n"
    "  -beta                 (*H) <boolean>       TRUE         hidden flag\n"
    "  -delta                     <enum>          x            \n"
    "  -eps                       <double>        2.5          \n"
    "  -gamma                     <string>        \"g0\"         a string\n"
    "  -lst                       <string list>   <empty>      \n"
    "\n"
    "";

// Destinations that kReqs points at. They are globals because the table holds their addresses, and
// the fixture does not clear them between tests.
int g_alpha = 0, g_beta = 0;
double g_eps = 0;
char g_gamma[64] = "", g_delta[64] = "";
Zel_Ll g_lst = {};

// The order is deliberately not alphabetical as far as the listings go: gamma stands first here
// but fourth among these in kHelp, so sorting is visible. The default sits in the field that suits
// the type: 1 for beta, 2.5 for eps, "g0" for gamma. Character buffers give their size in the last
// field, the others 0. Calls pass the entry count as a literal 6, which must change along with the
// table.
Zel_Env_Request kReqs[] = {
    {"gamma", ZELD_ENV_STRING, 0, 0.0, "g0", nullptr, g_gamma, nullptr, "a string", "Standard", nullptr, nullptr,
     sizeof g_gamma},
    {"alpha", ZELD_ENV_INTEGER | ZELD_ENV_REQUIRED, 0, 0.0, "", nullptr, &g_alpha, nullptr, "the alpha", "Standard",
     nullptr, nullptr, 0},
    {"beta", ZELD_ENV_BOOLEAN | ZELD_ENV_CMD_LINE | ZELD_ENV_HIDDEN, 1, 0.0, "", nullptr, &g_beta, nullptr,
     "hidden flag", "Standard", nullptr, nullptr, 0},
    {"delta", ZELD_ENV_ENUM, 0, 0.0, "x,y", nullptr, g_delta, nullptr, "", "Standard", nullptr, nullptr,
     sizeof g_delta},
    {"eps", ZELD_ENV_DOUBLE, 0, 2.5, "", nullptr, &g_eps, nullptr, "", "Standard", nullptr, nullptr, 0},
    {"lst", ZELD_ENV_STRING | ZELD_ENV_LIST, 0, 0.0, "", nullptr, &g_lst, nullptr, "", "Standard", nullptr, nullptr, 0},
};

class EnvListings : public ZelTestHome {
protected:
    // Undoes what the tests change in the library: the pair list, the noprompt and show-hidden
    // flags, the prompt mode and the registered prompt procedure. Without it an answer recorded by
    // one test would satisfy a request of the next.
    void TearDown() override {
        EnvStateReset();
        ZelTestHome::TearDown();
    }
    void SetUp() override {
        // Must stay ahead of the library calls. The snapshot is a function-local static filled on
        // the first call, so a first call from EnvStateReset would preserve requests that a test
        // had already modified.
        EnvCoreRequestsAtStart();
        ZelTestHome::SetUp();
        OpenLibrary();
        Zel_Client_Program("envtest");
        Zel_Env_Registry_Root_Set((home_ + "/registry").c_str());
        // Has to exist before Run gathers the sources. gamma is written before lst, which is why
        // kEnvp shows lst first.
        WriteFile(admin_ + "/env_db", "gamma: \"g v\"\nlst: one, \"two words\"\n");
    }
    // Gathers the sources (no shell variables: their values vary) and
    // resolves the requests, returning the console output.
    std::string Run(std::vector<std::string> args) {
        // Fills the program-name slot, so callers list just the options. They all include "-alpha
        // 3", since alpha is required and has no default.
        args.insert(args.begin(), "prog");
        Argv av(args);
        // Lives just for this call: the text is copied into the result before the destructor runs.
        // Output of later requests needs a capture of the test's own.
        ConsoleCapture out;
        Zel_Env_Std_Sources(av.argc(), av.argv(), "nx_admin", ZELD_ENV_USE_ENV_DB | ZELD_ENV_USE_CMD_LINE);
        // Comes after the sources are gathered, because the requests are resolved from the pairs
        // found there.
        Zel_Env_Static_Requests(kReqs, 6);
        return out.text();
    }
};

TEST_F(EnvListings, StaticConfirmations) {
    EXPECT_EQ(Run({"-sconfirm", "-alpha", "3", "-eps", "1.5"}), kSconfirm);
    // Being hidden keeps beta out of the listing, not out of resolution: its default of 1 still
    // reaches g_beta.
    EXPECT_EQ(g_beta, 1);
}

// The formatter goes by sign, not by nonzero: 2 gives TRUE and -1 gives FALSE. r.value points at
// b, so assigning b changes what the second call reads, and that call must replace the text in v,
// not append to it.
TEST_F(EnvListings, StaticConfirmationOfABooleanAboveOne) {
    int b = 2;
    Zel_Env_Request r = {"flag", ZELD_ENV_BOOLEAN, 0, 0.0, "", nullptr, &b, nullptr, "", "", nullptr, nullptr, 0};
    std::string v;
    zel_env_confirm_value_format(ZELD_ENV_BOOLEAN, r.value, v);
    EXPECT_EQ(v, "TRUE");
    b = -1;
    zel_env_confirm_value_format(ZELD_ENV_BOOLEAN, r.value, v);
    EXPECT_EQ(v, "FALSE");
}

TEST_F(EnvListings, PairListsInBothOrders) {
    EXPECT_EQ(Run({"-envp", "-alpha", "3", "-eps", "1.5"}), kEnvp);
    ConsoleCapture out;
    // The pairs outlive Run, so the second order can be printed directly. The argument 1 selects
    // the order by name.
    zel_env_pair_list_print(1);
    EXPECT_EQ(out.text(), kEnva);
}

TEST_F(EnvListings, Help) {
    struct Case {
        bool hidden;
        const char *want;
    } cases[] = {{false, kHelp}, {true, kHelpHidden}};
    for (const Case &c : cases) {
        // Set before the list is built, so the setting covers building, sorting and printing
        // alike.
        ZelI_Env_Show_Hidden = c.hidden ? 1 : 0;
        Zel_Ll *reqs = Zel_Ll_Create();
        zel_env_req_list_append(reqs, kReqs, 6);
        zel_env_req_list_sort(reqs);
        // Declared inside the loop so that each case starts with empty text and its handler is
        // gone before the next one is installed.
        ConsoleCapture out;
        zel_env_help_print(reqs);
        EXPECT_EQ(out.text(), c.want);
    }
}

TEST_F(EnvListings, HelpEndsTheProgram) {
    // -help stands last, behind an option that kReqs does not define, so the check has to scan the
    // whole vector.
    Argv av({"prog", "-x", "-show_hidden", "-help"});
    // The statement must end the process with status 0: a return fails.
    EXPECT_EXIT(Zel_Env_Help_Check(av.argc(), av.argv(), kReqs, 6), testing::ExitedWithCode(0), "");
    // EXPECT_EXIT runs its statement in a child process, whose flag changes never reach this one.
    // This second call, without -help, must return and still have acted on -show_hidden.
    Argv no({"prog", "-show_hidden"});
    Zel_Env_Help_Check(no.argc(), no.argv(), kReqs, 6);
    EXPECT_EQ(ZelI_Env_Show_Hidden, 1);
}

TEST_F(EnvListings, DynamicConfirmation) {
    Run({"-dconfirm", "-alpha", "3"});
    ConsoleCapture out;
    int v = 0, d = 5;
    // With 1 as the seventh argument the default 5 is taken without a prompt box; the tests that
    // expect a question pass 0. The confirmation appears because Run left the -dconfirm flag set.
    Zel_Env_Dynamic_Request("count", ZELD_ENV_INTEGER, &v, &d, nullptr, "", 1, "");
    EXPECT_EQ(out.text(),
              "------------ Dynamic Environment Attribute Confirmation --------------\n"
              " Name:                                  Source:        Value:\n"
              "----------------------------------------------------------------------\n"
              " count:                                 default        5\n"
              "----------------------------------------------------------------------\n"
              "\n");
}

const char kBox[] = "-------------------- Unset Environment Attribute ---------------------\n";

TEST_F(EnvListings, PromptReasksAfterABadValue) {
    Run({"-alpha", "3"});
    ConsoleCapture out;
    // "abc" fails the integer conversion, which reports on stderr and brings up a second box with
    // the error lines; "7" is then accepted. That makes two reads.
    ConsoleScript in({"abc", "7"});
    int v = 0, d = 5, status = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Env_Dynamic_Request("x", ZELD_ENV_INTEGER, &v, &d, &status, "the x", 0, ""), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("integer env. attribute (x) assigned invalid value (abc)"),
              std::string::npos);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(status, -1);
    const std::string first = std::string(kBox) +
                              " * x: <integer>\n"
                              " * Desc: the x\n"
                              " * Press <return> to select default:\t5 \n"
                              "\n"
                              "Enter value> ";
    const std::string second = std::string(kBox) +
                               "Error!\n"
                               "\n"
                               "Incorrect value for x entered.  Re-enter value.\n"
                               " * x: <integer>\n"
                               " * Desc: the x\n"
                               " * Press <return> to select default:\t5 \n"
                               "\n"
                               "Enter value> ";
    EXPECT_EQ(out.text(), first + second);
    // The answer is put at the head of the pair list, ahead of the pairs Run gathered, and keeps
    // its text form.
    const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(ZelI_Env_Pair_List->head->element);
    EXPECT_STREQ(p->name, "x");
    EXPECT_EQ(PairText(p), "7");
    // A pair keeps its source above the low eight bits, hence the shift.
    EXPECT_EQ(p->source, ZELD_ENV_SRC_STD_INPUT << 8);
    // A second request finds the answer without asking.
    v = 0;
    // v was cleared, so the 7 can come only from the recorded pair, and the read count stays at 2.
    EXPECT_EQ(Zel_Env_Dynamic_Request("x", ZELD_ENV_INTEGER, &v, &d, &status, "the x", 0, ""), 1);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(in.reads(), 2);
}

TEST_F(EnvListings, PromptForAList) {
    Run({"-alpha", "3"});
    snprintf(ZelE_Env_Prompt_Mode, sizeof ZelE_Env_Prompt_Mode, "console");
    ConsoleCapture out;
    // " 1 " gives 1, "z" is rejected, "2" gives 2 and the empty answer ends the list. The rejected
    // answer leaves nothing in the values or in the recorded pair.
    ConsoleScript in({" 1 ", "z", "2", ""});
    Zel_Ll values = {};
    int status = 0;
    // Keeps whatever is reported about "z" out of the test output; the text is discarded
    // unchecked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Env_Dynamic_Request("nums", ZELD_ENV_INTEGER | ZELD_ENV_LIST, &values, nullptr, &status, "", 0, ""),
              1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(values.count, 2);
    EXPECT_EQ(*static_cast<int *>(values.head->element), 1);
    EXPECT_EQ(*static_cast<int *>(values.tail->element), 2);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(PairText(static_cast<Zel_Env_Pair *>(ZelI_Env_Pair_List->head->element)), "1|2");
    const std::string text = out.text();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind(std::string(kBox) + " * nums: <integer list>\n * Press <return> to select default or to end "
                                             "list:\n * Default: <empty>\n\nEnter list value> ",
                         0),
              0u)
        << text;
    // After "z" every box carries the list error and asks to re-enter once.
    size_t errors = 0;
    // Counts occurrences by resuming one character past each hit. The boxes that ask for "2" and
    // for the closing empty answer carry the error, which makes two.
    for (size_t at = text.find("Incorrect value for list entered"); at != std::string::npos;
         at = text.find("Incorrect value for list entered", at + 1))
        ++errors;
    EXPECT_EQ(errors, 2u);
    EXPECT_NE(text.find("Re-enter value> "), std::string::npos);
    // 72 is the rule of 70 dashes plus two newlines.
    EXPECT_EQ(text.substr(text.size() - 72), std::string(70, '-') + "\n\n") << "closed in console mode";
}

// Blanks are stripped from the first answer of a list only: later answers
// are recorded as typed (their values still convert).
TEST_F(EnvListings, PromptStripsOnlyTheFirstListAnswer) {
    Run({"-alpha", "3"});
    ConsoleCapture out;
    // " 4 " is recorded as "4" while " 5 " keeps its blanks, yet the integers are 4 and 5. The
    // empty third answer ends the list, so there are three reads.
    ConsoleScript in({" 4 ", " 5 ", ""});
    Zel_Ll values = {};
    int status = 0;
    EXPECT_EQ(Zel_Env_Dynamic_Request("nums", ZELD_ENV_INTEGER | ZELD_ENV_LIST, &values, nullptr, &status, "", 0, ""),
              1);
    ASSERT_EQ(values.count, 2);
    EXPECT_EQ(*static_cast<int *>(values.head->element), 4);
    EXPECT_EQ(*static_cast<int *>(values.tail->element), 5);
    EXPECT_EQ(PairText(static_cast<Zel_Env_Pair *>(ZelI_Env_Pair_List->head->element)), "4| 5 ");
    EXPECT_EQ(in.reads(), 3);
}

TEST_F(EnvListings, NopromptAndEndOfInput) {
    Run({"-alpha", "3"});
    int a = 0, b = 0, c = 0, d = 5, status = 0;
    {
        // The inner block ends both helpers, whose destructors call Zel_Console_Init, before the
        // second pair installs its handlers.
        ConsoleCapture out;
        ConsoleScript in({"noprompt"});
        // Answering "noprompt" yields the default with a return of -1 and a status of 0, and
        // switches off prompting for later requests too.
        EXPECT_EQ(Zel_Env_Dynamic_Request("first", ZELD_ENV_INTEGER, &a, &d, &status, "", 0, ""), -1);
        EXPECT_EQ(a, 5);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Zel_Env_Dynamic_Request("second", ZELD_ENV_INTEGER, &b, &d, &status, "", 0, ""), -1);
        EXPECT_EQ(in.reads(), 1) << "the second request does not prompt";
        EXPECT_EQ(Zel_Env_Pair_Name_Source("first"), 255) << "no pair for a noprompt answer";
    }
    // Clears the flag that the "noprompt" answer set; otherwise the third request would not prompt
    // and end of input would go untested.
    ZelI_Env_Flag_Noprompt = 0;
    ConsoleCapture out;
    // An empty script reports end of input on the first read.
    ConsoleScript in({});
    EXPECT_EQ(Zel_Env_Dynamic_Request("third", ZELD_ENV_INTEGER, &c, &d, &status, "", 0, ""), -1);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(status, -1);
    // Unlike "noprompt", end of input counts as choosing the default: the return is still -1, but
    // status is -1 and a pair with the text "5" is recorded as console input.
    EXPECT_EQ(PairText(zel_env_pair_by_name_get("third")), "5");
    EXPECT_EQ(Zel_Env_Pair_Name_Source("third"), ZELD_ENV_SRC_STD_INPUT << 8);
    EXPECT_NE(out.text().find("\n * Default selected\n" + std::string(70, '-') + "\n\n"), std::string::npos);
}

TEST_F(EnvListings, TextDeliveryStillAsksForTheDeclaredType) {
    Run({"-alpha", "3"});
    ConsoleCapture out;
    ConsoleScript in({"42"});
    char text[512] = "";
    // With 2 as the seventh argument both the default and the result are text, so the destination
    // is a character buffer, while the box still names the integer type.
    EXPECT_EQ(Zel_Env_Dynamic_Request("n", ZELD_ENV_INTEGER, text, "1", nullptr, "", 2, ""), 1);
    EXPECT_STREQ(text, "42");
    EXPECT_NE(out.text().find(" * n: <integer>\n"), std::string::npos) << out.text();
}

int g_custom_calls = 0;
// Returns -1 without writing to the answer buffer, which makes the library ask through the console
// instead.
int RefusingPrompt(const char *, const char *, const char *, const char *, const char *, const char *, char *) {
    ++g_custom_calls;
    return -1;
}

TEST_F(EnvListings, RefusingProcedureFallsBackToTheConsole) {
    Run({"-alpha", "3"});
    // Registered after Run so that it serves just the request below. EnvStateReset puts the
    // console procedure back.
    Zel_Env_Prompt_Callback_Register(RefusingPrompt);
    ConsoleCapture out;
    ConsoleScript in({"9"});
    int v = 0, d = 1;
    // The custom procedure is tried once and refuses, then the console supplies 9 in a single
    // read, so the default 1 is not used.
    EXPECT_EQ(Zel_Env_Dynamic_Request("y", ZELD_ENV_INTEGER, &v, &d, nullptr, "", 0, ""), 1);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(g_custom_calls, 1);
    EXPECT_EQ(in.reads(), 1);
}

TEST_F(EnvListings, RequiredAbandonedWithNopromptAborts) {
    Run({"-alpha", "3"});
    // Installed before EXPECT_EXIT so that the child process has it. "noprompt" on an optional
    // request falls back to the default, but a required one ends the process with status 255. The
    // pattern is a regular expression matched against stderr, hence the escaped parentheses.
    ConsoleScript in({"noprompt"});
    char s[64];
    EXPECT_EXIT(Zel_Env_Dynamic_Request("must", ZELD_ENV_STRING | ZELD_ENV_REQUIRED, s, "", nullptr, "", 0, ""),
                testing::ExitedWithCode(255), "required attribute \\(must\\) not set");
}

}  // namespace
