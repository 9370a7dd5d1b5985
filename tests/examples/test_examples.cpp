// Runs every example program as a user would, in a fresh home directory
// (no administration directory, no environment database), and checks what
// it prints and its exit status.

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;  // standard output and error
};

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zel_examples_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        for (const char *v : {"HOME", "TAV9_USER_HOME", "TMPDIR", "TEMP", "TMP"}) setenv(v, home_.c_str(), 1);
        unsetenv("ENV_DB");
    }
    void TearDown() override { fs::remove_all(home_); }

    // Runs an example with arguments (a shell command line of the test's own).
    static Outcome Example(const std::string &name, const std::string &args = "") {
        const std::string cmd = std::string(ZEL_EXAMPLES_DIR) + "/" + name + " " + args + " 2>&1";
        Outcome r{-1, ""};
        FILE *p = popen(cmd.c_str(), "r");
        if (p == nullptr) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return r;
    }
    static std::string Read(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::string home_;
};

#define EXPECT_HAS(text, part) \
    EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" << (text)

// Each example with the lines it must print; all end with status 0.
struct Case {
    const char *name;
    const char *args;
    std::vector<std::string> lines;
};

const Case kCases[] = {
    {"zel_demo",
     "",
     {"ordered list:  apple fig pear\n", "second release of a block: -1\n",
      "portable file: 2026 0.5 \"portable\" [3 1 4 1 5] (48 bytes)\n", "reply:         \"pong\"\n",
      "timer fired: yes; loop ends\n"}},
    {"ex_files",
     "",
     {"read back: int 2026, double 0.25, string \"zel\", array [2 3 5 7]\n", "39 bytes;",
      // table of 20 bytes, then sections of 17 and 30 bytes
      "index: 3 sections, section 2 at offset 67: \"third\"\n", "text line: first line\ntext line: second line\n"}},
    {"ex_pstate", "", {"directory: 2 types\n", "window \"main window\" 640x480 zoom 1.5\n", "cursor at 12,34\n"}},
    {"ex_process",
     "",
     {"child exited with status 3\n", "background child \"exit 0\" ended with status 0\n",
      "child wrote: hello  there from the child\n"}},
    {"ex_cbind", "", {"compiled ex_cbind_gen.c\n", "bound libex_cbind_gen.so\n", "ex_square(7) = 49\n"}},
    {"ex_shobj", "", {"loaded libm.so.6\n", "cos(0) = 1, cos(1) = 0.540302\n", "unload: 1\n"}},
    {"ex_relmsg",
     "",
     {"server listens on 127.0.0.1:", "server got:  \"hello from the client\"\n", "client got:  \"welcome\"\n",
      "client ended with status 0\n"}},
    {"ex_jump",
     "",
     {"exception handler: code 5\n", "  at depth 5, in parse_value (int depth): giving up\n",
      "back at the marker: depth 1, in main (int argc, char **argv)\n", "jumped out of the signal handler\n"}},
    {"ex_histo",
     "",
     {"10 values from 1.5 to 9.5, mean 4.3\n", "bin (0): outcome (3): frequency (7)\n", "value 4: 30%\n",
      "column: [    -1,200.5  ]\n", "column: [ 1,234,567.125]\n", "200000.5 s is 0w 2d 7h 33m 20.5s\n",
      "axis 0..97: marks from 0 to 100 every 10\n"}},
    {"ex_prof",
     "-prof_track_func work",
     {"work called 5 times, step 50 times", "Function Call Statistics\n",
      "Function Call Statistics For All Descendants of the Function of Interest", "-- work  --"}},
};

TEST_F(Examples, EachPrintsWhatItShows) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Example(c.name, c.args);
        EXPECT_EQ(r.status, 0) << r.out;
        for (const std::string &l : c.lines) EXPECT_HAS(r.out, l);
    }
}

TEST_F(Examples, SharedObjectThatCannotLoadIsReportedAndFails) {
    const Outcome r = Example("ex_shobj", "/no/such/object.so");
    EXPECT_NE(r.status, 0);
    EXPECT_HAS(r.out, "Error loading shared object file");
}

// A fresh account: no database yet.  The example's builder writes one, and
// the second run reads it.
TEST_F(Examples, EnvironmentFirstRunCreatesTheDatabase) {
    ASSERT_FALSE(fs::exists(home_ + "/nx_admin"));
    Outcome r = Example("ex_env");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_HAS(r.out, "Colour report (width 80)\n");
    EXPECT_HAS(r.out, "administration directory: " + home_ + "/nx_admin\n");
    EXPECT_HAS(r.out, "environment database: " + home_ + "/nx_admin/env_db\n");
    EXPECT_TRUE(fs::is_directory(home_ + "/nx_admin/tmp") && fs::is_directory(home_ + "/nx_admin/bk"));
    EXPECT_HAS(Read(home_ + "/nx_admin/env_db"), "width               : 80");
    r = Example("ex_env", "-verbose");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_HAS(r.out, "Colour report (width 80)\n");
    EXPECT_HAS(r.out, "width          from env. file\n");
    EXPECT_HAS(r.out, "ex_env_title   from default\n");
}

// Precedence: a supplementary file (-ef) goes ahead of the database and the
// shell; the command line goes ahead of everything read at start-up.
TEST_F(Examples, EnvironmentFileShellAndCommandLine) {
    const std::string file = home_ + "/my.env";
    std::ofstream(file) << "# settings\ncolours: blue,\n   cyan\nex_env_title: \"From a file\"\n";
    Outcome r = Example("ex_env", "-ef " + file + " -verbose");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_HAS(r.out, "From a file (width 80)\n  colour: blue\n  colour: cyan\n");
    EXPECT_HAS(r.out, "colours        from env. file\n");
    r = Example("ex_env", "-width 120 -colours red green");
    EXPECT_HAS(r.out, "Colour report (width 120)\n  colour: red\n  colour: green\n");
    r = Example("ex_env", "-width ^5");  // '^' stands for a leading '-'
    EXPECT_HAS(r.out, "(width -5)");
    setenv("EX_ENV_TITLE", "From the shell", 1);
    r = Example("ex_env");
    unsetenv("EX_ENV_TITLE");
    EXPECT_HAS(r.out, "From the shell (width 80)\n");
}

TEST_F(Examples, EnvironmentHelpListsTheRequestTable) {
    const Outcome r = Example("ex_env", "-help");
    EXPECT_EQ(r.status, 0);
    EXPECT_HAS(r.out, "Built-in attributes of ex_env:\n");
    EXPECT_HAS(r.out, "  -width                     <integer>       72           line width of the report\n");
    EXPECT_HAS(r.out, "  -colours                   <string list>   <empty>      colours to report\n");
    EXPECT_FALSE(fs::exists(home_ + "/nx_admin")) << "-help must end the program before start-up writes anything";
}

}  // namespace
