// Compile and bind steps against stand-in build drivers (small scripts on
// PATH that record their arguments and exit as a test asks).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "zel.h"
#include "zel_test_home.h"

namespace {

// Runs the compile, bind and shared object steps with shell scripts standing in for the real build
// drivers. SetUp writes the scripts into a directory under the test home and puts it first on
// PATH. A test then steers them through DRIVER_EXIT and DRIVER_OUTPUT, calls the step, and reads
// back the arguments with Args. What is checked is the command line, the returned status and the
// error file left behind, so no compiler is needed. The parser of compiler messages is tested
// apart, without the fixture.
class Cbind : public ZelTestHome {
protected:
    void SetUp() override {
        // The base class goes first, because home_ is used for the driver directory below.
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        bin_ = home_ + "/drivers";
        // Each driver writes one argument per line to <name>.args, prints
        // $DRIVER_OUTPUT and exits with $DRIVER_EXIT.
        for (const char *name : {"comp_unix", "comp_unix_cpp", "bind_unix", "bind_so_unix"}) {
            const std::string path = bin_ + "/" + name;
            // The output path is written into the script itself, and the redirection empties the
            // file at each run, so Args shows the latest call only. One argument per line makes
            // visible where the command was split.
            WriteFile(path, std::string("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > ") + bin_ + "/" +
                                name + ".args\nprintf '%s' \"$DRIVER_OUTPUT\"\nexit ${DRIVER_EXIT:-0}\n");
            // Without the execute bit the scripts would be passed over in the search along PATH.
            chmod(path.c_str(), 0755);
        }
        // Placed in front, the scripts win over real programs of the same name, while the rest of
        // PATH stays usable.
        setenv("PATH", (bin_ + ":" + getenv("PATH")).c_str(), 1);
        setenv("DRIVER_EXIT", "0", 1);
        setenv("DRIVER_OUTPUT", "", 1);
        ZelE_Comp_Trace_Info = 0;
        // The two flag strings differ so that the recorded arguments show whether the C or the C++
        // settings were used.
        snprintf(ZelE_Comp_Flags, sizeof ZelE_Comp_Flags, "-O2");
        snprintf(ZelE_Comp_Flags_Cpp, sizeof ZelE_Comp_Flags_Cpp, "-O3");
        snprintf(ZelE_Env_Root_Dir, sizeof ZelE_Env_Root_Dir, "/tree");
        ZelE_Env_Use_Rel_Name = 0;
    }
    std::string Args(const char *driver) const { return ReadFile(bin_ + "/" + driver + ".args"); }
    std::string bin_;
};

TEST_F(Cbind, CompileChoosesTheLanguageAndComposesTheCommand) {
    int status = 99;
    // The suffix selects the driver: .cpp goes to comp_unix_cpp and .c to comp_unix. The fourth
    // argument switches the operation from comp to comp_so.
    EXPECT_EQ(Zel_Compile("model.cpp", "model.o", "-Iinc", 0, &status, home_.c_str()), 1);
    EXPECT_EQ(Args("comp_unix_cpp"), "OP\ncomp\nIF\nmodel.cpp\nOF\nmodel.o\nIN\n-Iinc\nFL\n-DZELD_NO_FIN\n-O3\n::\n");
    EXPECT_EQ(Zel_Compile("model.c", "model.o", "-Iinc", 1, &status, home_.c_str()), 1);
    EXPECT_EQ(Args("comp_unix"), "OP\ncomp_so\nIF\nmodel.c\nOF\nmodel.o\nIN\n-Iinc\nFL\n-DZELD_NO_FIN\n-O2\n::\n");
    EXPECT_FALSE(std::filesystem::exists(home_ + "/cc_err"));  // empty output is removed
}

TEST_F(Cbind, CompileErrorGivesTheFirstErrorLineAndWarningsKeepTheOutput) {
    int status = 0;
    setenv("DRIVER_EXIT", "2", 1);
    // The first line has no number in brackets and is skipped; 17 is reported and the later 20 is
    // not. The status is the source line here, not the exit code 2.
    setenv("DRIVER_OUTPUT", "cc: note\nmodel.c(17) : error C2065\nmodel.c(20) : error\n", 1);
    EXPECT_EQ(Zel_Compile("model.c", "model.o", "", 0, &status, home_.c_str()), -1);
    EXPECT_EQ(status, 17);
    // Success is decided by the exit code, so a warning with a line number still returns 1.
    setenv("DRIVER_EXIT", "0", 1);
    setenv("DRIVER_OUTPUT", "model.c(3) : warning\n", 1);
    EXPECT_EQ(Zel_Compile("model.c", "model.o", "", 0, &status, home_.c_str()), 1);
    EXPECT_EQ(ReadFile(home_ + "/cc_err"), "model.c(3) : warning\n");  // kept
    // Names a driver that cannot be found. Its status of -2 is no possible source line, so a
    // caller can tell it from a compile error.
    snprintf(ZelE_Comp_Prog, sizeof ZelE_Comp_Prog, "zel-no-such-driver");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Compile("model.c", "model.o", "", 0, &status, home_.c_str()), -1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, -2);
}

TEST_F(Cbind, BindQuotesObjectsWithBlanks) {
    Zel_Ll objects, libs;
    Zel_Ll_Init(&objects);
    Zel_Ll_Init(&libs);
    Zel_Textlist_Append(&objects, "a.o", "my obj.o", ZELD_TL_END);
    Zel_Textlist_Append(&libs, "libx.a", ZELD_TL_END);
    EXPECT_EQ(Zel_Bind("main.o", "prog", &objects, &libs, home_.c_str()), 1);
    // The quotes reach the driver as plain characters: "my obj.o" arrives as two arguments, one
    // with the opening quote and one with the closing quote. Objects come before libraries in the
    // LB group, and the library directory is built from the root /tree set in SetUp.
    EXPECT_EQ(Args("bind_unix"),
              "OP\nbind\nIF\nmain.o\nOF\nprog\nFL\n::\nLD\n/tree/sys/pc_intel_linux/"
              "lib\nLB\na.o\n\"my\nobj.o\"\nlibx.a\n::\n");
    setenv("DRIVER_EXIT", "1", 1);
    EXPECT_EQ(Zel_Bind("main.o", "prog", &objects, &libs, home_.c_str()), -1);
    EXPECT_TRUE(std::filesystem::exists(home_ + "/bind_err"));  // kept for the user
    Zel_Ll_Dealloc(&objects);
    Zel_Ll_Dealloc(&libs);
}

TEST_F(Cbind, SharedObjectBuildNeedsComponentsAndFailsWhenTheDriverFails) {
    Zel_Ll objects, symbols, libs;
    Zel_Ll_Init(&objects);
    Zel_Ll_Init(&symbols);
    Zel_Ll_Init(&libs);
    int status = 0;
    ZelE_Error_Diag_Enable = 1;
    ::testing::internal::CaptureStderr();
    // The object list is still empty, so the call must stop before it starts a driver; the missing
    // .args file below proves that.
    EXPECT_EQ(Zel_Dl_Shobj_Build("m.so", &objects, &symbols, &libs, home_.c_str(), &status), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("No components were specified"), std::string::npos);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(std::filesystem::exists(bin_ + "/bind_so_unix.args"));  // nothing ran

    Zel_Textlist_Append(&objects, "m1.o", ZELD_TL_END);
    Zel_Textlist_Append(&symbols, "model_entry", ZELD_TL_END);
    Zel_Textlist_Append(&libs, "extra", ZELD_TL_END);
    EXPECT_EQ(Zel_Dl_Shobj_Build("m.so", &objects, &symbols, &libs, home_.c_str(), &status), 1);
    const std::string args = Args("bind_so_unix");
    // Objects are handed over through a list file in the work directory and not by name. The end
    // of that file's name is not fixed here, so the test looks for the parts around it.
    EXPECT_NE(args.find("OP\nbind_so\nIF\n" + home_ + "/so_objs."), std::string::npos) << args;
    // A bare library name gets the ending .lib, so extra becomes extra.lib.
    EXPECT_NE(args.find("\nOF\nm.so\nFL\n::\nLB\nextra.lib\n::\n"), std::string::npos) << args;
    setenv("DRIVER_EXIT", "3", 1);
    EXPECT_EQ(Zel_Dl_Shobj_Build("m.so", &objects, &symbols, &libs, home_.c_str(), &status), -1);
    // The driver's exit code 3 is not passed on; the status is -1, as for the empty list.
    EXPECT_EQ(status, -1);
    for (Zel_Ll *l : {&objects, &symbols, &libs}) Zel_Ll_Dealloc(l);
}

TEST(CbindParse, FirstNumberedLineIsTheErrorLineAndAMissingFileGivesMinusOne) {
    // A writable array is required, because mkstemp puts the final name in place of the X
    // characters.
    char tmpl[] = "/tmp/zel_cc_XXXXXX";
    const int fd = mkstemp(tmpl);
    const std::string text = "no number here\nfile.c(42): error\nfile.c(50): error\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    Zel_Open(0, nullptr);
    EXPECT_EQ(zel_parse_compile_errors(tmpl), 42);
    unlink(tmpl);
    EXPECT_EQ(zel_parse_compile_errors("/no/such/file"), -1);
}

}  // namespace
