// Compile and bind of a small C model through build drivers that run the
// system's gcc, the shared object loaded from the model directory and a
// symbol called; driver failures of every kind are failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tfile_ops_fixture.h"

namespace tfile_ops_test {
namespace {

namespace fs = std::filesystem;

// The drivers read the keyword syntax and call gcc with an argument vector.
const char kCompDriver[] = R"(#!/bin/bash
while [ $# -gt 0 ]; do
  case "$1" in
    IF) src=$2; shift 2 ;;
    OF) out=$2; shift 2 ;;
    *) shift ;;
  esac
done
exec gcc -c -fPIC -o "$out" "$src"
)";
// Words after LB are read up to "::" and only those ending in .o are kept. The "::" itself is left
// for the outer loop, whose default branch drops it. Keeping the objects in a quoted array passes
// each name to gcc as one argument even when it holds spaces.
const char kBindDriver[] = R"(#!/bin/bash
objs=()
while [ $# -gt 0 ]; do
  case "$1" in
    IF) in=$2; shift 2 ;;
    OF) out=$2; shift 2 ;;
    LB) shift; while [ $# -gt 0 ] && [ "$1" != "::" ]; do case "$1" in *.o) objs+=("$1") ;; esac; shift; done ;;
    *) shift ;;
  esac
done
exec gcc -shared -o "$out" "$in" "${objs[@]}"
)";
// The archiver driver: "OP arch IF <member list> OF <archive>".
const char kArchDriver[] = R"(#!/bin/bash
while [ $# -gt 0 ]; do
  case "$1" in
    IF) list=$2; shift 2 ;;
    OF) out=$2; shift 2 ;;
    *) shift ;;
  esac
done
mapfile -t members < "$list"
exec ar rcs "$out" "${members[@]}"
)";
// The script kills its own shell, so the caller gets a death by signal and no exit code. A caller
// that looked only at an exit code could mistake this for success.
const char kKilledDriver[] = "#!/bin/sh\necho 'started'\nkill -KILL $$\n";
// Claims success but writes nothing, so the failure shows only if the caller checks that the
// output file exists.
const char kLiarDriver[] = "#!/bin/sh\nexit 0\n";

// Fixture that writes the driver scripts into a private directory and points the compile, bind and
// archive attributes at them. A test swaps in a failing driver by calling Use again, and the
// choice holds until the next Use.
class Cbind : public TfileDirFixture {
protected:
    // The base SetUp has to run first, because home_, from which bin_ is built, comes from the
    // base fixture.
    void SetUp() override {
        TfileDirFixture::SetUp();
        bin_ = home_ + "/drivers";
        Driver("comp_gcc", kCompDriver);
        Driver("bind_gcc", kBindDriver);
        Driver("comp_killed", kKilledDriver);
        Driver("comp_liar", kLiarDriver);
        Driver("arch_ar", kArchDriver);
        Use(ZelE_Comp_Prog, "comp_gcc");
        Use(ZelE_Bind_Static_Prog, "bind_gcc");
        Use(ZelE_Arch_Prog, "arch_ar");
        ZelE_Comp_Trace_Info = 0;
        ZelE_Comp_Globals_Export = 0;
    }
    // The execute bits are set explicitly, since a script without them could not be started and
    // every test would see a driver that does not run.
    void Driver(const std::string &name, const char *text) {
        WriteFile(bin_ + "/" + name, text);
        chmod((bin_ + "/" + name).c_str(), 0755);
    }
    // Writes at most 128 bytes including the terminator, so attribute must point to a buffer of at
    // least that size, and a longer path would be cut. The driver is not checked for existence,
    // which lets a test name one that is missing.
    void Use(char *attribute, const std::string &driver) {
        snprintf(attribute, 128, "%s", (bin_ + "/" + driver).c_str());
    }
    // A C source entered in dir (A or B).
    void Source(const std::string &dir, const std::string &name, const std::string &text) {
        WriteFile(dir + "/" + name + ".c", text);
        // Compile finds sources through the model directory, not on disk, so a file written
        // without this rebuild would be answered with ZELC_TFILE_COMPILE_NO_ENTRY.
        Rebuild();
    }
    std::string bin_;
};

TEST_F(Cbind, CompileBindLoadAndCallASymbol) {
    Source(b_, "m", "int model_answer(int x) { return 40 + x; }\n");
    // An arbitrary value that a successful compile must leave alone; starting from 0 could not
    // tell "untouched" from "set to no errors".
    int errors = -7;
    ASSERT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "m", "-I.", &errors, ZELC_TFILE_OBJ_SHOBJ), ZELC_TFILE_COMPILE_OK)
        << (Reports().empty() ? "" : Reports().front());
    EXPECT_EQ(errors, -7);  // untouched on success
    // The object lands beside its source in B, not in the write directory.
    EXPECT_EQ(PathOf(kObject, "m"), b_ + "/m.o");
    EXPECT_TRUE(Present(b_ + "/m.o"));
    ASSERT_EQ(Zel_Tfile_Bind(kObject, kShobj, "m", nullptr, nullptr), 1);
    EXPECT_EQ(PathOf(kShobj, "m"), b_ + "/m.so");
    void *handle = nullptr, *again = nullptr;
    ASSERT_EQ(Zel_Tfile_Shobj_Load(kShobj, "m", &handle), 1);
    ASSERT_NE(handle, nullptr);
    void *address = nullptr;
    // The symbol is looked up by its plain C name, which works because the model is compiled as C
    // and its name is not mangled. Calling it with 2 gives 40 + 2 = 42, proof that the code just
    // built is what was loaded.
    ASSERT_EQ(Zel_Dl_Sym_Get(handle, "model_answer", &address), 1);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(address)(2), 42);
    ASSERT_EQ(Zel_Tfile_Shobj_Load(kShobj, "m", &again), 1);
    EXPECT_EQ(again, handle);  // counted per path
    // Two loads of the same path returned one handle, so two unloads are needed, and both must
    // succeed.
    EXPECT_EQ(Zel_Dl_Shobj_Unload(handle), 1);
    EXPECT_EQ(Zel_Dl_Shobj_Unload(handle), 1);
}

TEST_F(Cbind, ObjectKnownElsewhereIsWrittenAndEnteredThere) {
    Source(a_, "k", "int k(void) { return 1; }\n");
    // The source is in A but an object of that name is already in B. The compile must replace the
    // known object in B, not leave a second one beside the source, where A would shadow B. The
    // text makes an object that was not rewritten easy to recognise.
    WriteFile(b_ + "/k.o", "stale object");
    Rebuild();
    int errors = 0;
    ASSERT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "k", "", &errors, ZELC_TFILE_OBJ_PROGRAM), ZELC_TFILE_COMPILE_OK);
    EXPECT_EQ(PathOf(kObject, "k"), b_ + "/k.o");
    EXPECT_NE(ReadFile(b_ + "/k.o"), "stale object");
    EXPECT_FALSE(Present(a_ + "/k.o"));
}

TEST_F(Cbind, DriverFailuresAreFailures) {
    // A syntax error, so gcc itself runs and exits with a nonzero code.
    Source(a_, "bad", "int broken( { return; }\n");
    Source(a_, "good", "int good(void) { return 0; }\n");
    int errors = 99;
    // The compiler ran and failed: errors, the object never entered.
    EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "bad", "", &errors, 1), ZELC_TFILE_COMPILE_ERRORS);
    EXPECT_EQ(PathOf(kObject, "bad"), "-");
    // Killed by a signal.
    Use(ZelE_Comp_Prog, "comp_killed");
    EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "good", "", &errors, 1), ZELC_TFILE_COMPILE_ERRORS);
    EXPECT_EQ(PathOf(kObject, "good"), "-");
    EXPECT_FALSE(Present(a_ + "/good.o"));
    // Exit 0 without writing the object.
    Use(ZelE_Comp_Prog, "comp_liar");
    EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "good", "", &errors, 1), ZELC_TFILE_COMPILE_ERRORS);
    EXPECT_EQ(PathOf(kObject, "good"), "-");
    // A driver that does not exist.
    Use(ZelE_Comp_Prog, "no_such_driver");
    ::testing::internal::CaptureStderr();
    // A driver that cannot be started has its own result, NOT_RUN, apart from ERRORS for one that
    // ran and failed. Standard error is captured and dropped to keep the test output readable.
    EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "good", "", &errors, 1), ZELC_TFILE_COMPILE_NOT_RUN);
    ::testing::internal::GetCapturedStderr();
    // No source entry.
    EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "nope", "", &errors, 1), ZELC_TFILE_COMPILE_NO_ENTRY);
    // A binder that fails enters nothing.
    Use(ZelE_Comp_Prog, "comp_gcc");
    // The object must be built properly first, so that the bind below can fail only because of its
    // driver. The self-killing script ignores its arguments and therefore serves as a binder too.
    ASSERT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "good", "", &errors, 2), ZELC_TFILE_COMPILE_OK);
    Use(ZelE_Bind_Static_Prog, "comp_killed");
    EXPECT_EQ(Zel_Tfile_Bind(kObject, kShobj, "good", nullptr, nullptr), -1);
    EXPECT_EQ(PathOf(kShobj, "good"), "-");
    EXPECT_EQ(Zel_Tfile_Bind(kObject, kShobj, "nope", nullptr, nullptr), -1);
}

TEST_F(Cbind, InvalidKindEndsTheProgram) {
    Source(a_, "m", "int m;\n");
    int errors = 0;
    // The call ends the process, so EXPECT_EXIT runs it in a child and matches the child's exit
    // code and standard error. The test process itself goes on.
    EXPECT_EXIT(Zel_Tfile_Compile(kCsrc, kObject, "m", "", &errors, 3), ::testing::ExitedWithCode(255),
                "compilation failed for file .*m\\.c\\.");
}

TEST_F(Cbind, ModelNamesNeverReachAShell) {
    const std::string cwd = fs::current_path().string();
    // Each name carries a different shell construct: a command separator, the two forms of command
    // substitution and a pipe. If a shell parsed the name, touch would leave a file behind. The
    // compile must still succeed with the name taken literally.
    for (const std::string name : {"q;touch pwned1", "$(touch pwned2)", "`touch pwned3`", "a b|touch pwned4"}) {
        SCOPED_TRACE(name);
        Source(a_, name, "int f(void) { return 3; }\n");
        int errors = 0;
        EXPECT_EQ(Zel_Tfile_Compile(kCsrc, kObject, name.c_str(), "", &errors, 2), ZELC_TFILE_COMPILE_OK)
            << (Reports().empty() ? "" : Reports().back());
        EXPECT_TRUE(Present(a_ + "/" + name + ".o"));
    }
    // A stray touch would create its file relative to the working directory of whatever ran it, so
    // the source directory, the test's own directory and the temporary directory are all checked.
    for (const char *p : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
        EXPECT_FALSE(Present(a_ + "/" + p));
        EXPECT_FALSE(Present(cwd + "/" + p));
        EXPECT_FALSE(Present(home_ + "/tmp/" + p));
    }
}

TEST_F(Cbind, ArchiveStartsAfreshHoldsTheAddedObjectsAndRefusesUnknownNames) {
    Source(a_, "p", "int p(void) { return 1; }\n");
    Source(b_, "q", "int q(void) { return 2; }\n");
    int errors = 0;
    ASSERT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "p", "", &errors, 1), ZELC_TFILE_COMPILE_OK);
    ASSERT_EQ(Zel_Tfile_Compile(kCsrc, kObject, "q", "", &errors, 1), ZELC_TFILE_COMPILE_OK);
    WriteFile(a_ + "/lib.a", "an old archive");
    Rebuild();
    EXPECT_EQ(Zel_Tfile_Archive_Init(kArchive, "lib"), 1);
    EXPECT_FALSE(Present(a_ + "/lib.a"));  // started afresh
    EXPECT_EQ(Zel_Tfile_Archive_Add(kArchive, "lib", kObject, "p"), 1);
    EXPECT_EQ(Zel_Tfile_Archive_Add(kArchive, "lib", kObject, "q"), 1);
    EXPECT_TRUE(Reports().empty()) << Reports().front();
    // The elements of a braced list are evaluated from left to right, so the calls run in table
    // order and report i belongs to row i. The last row, a name with a path in it, is refused
    // without a report, which is why four rows give three reports.
    struct {
        int r;
        const char *report;
    } refused[] = {
        {Zel_Tfile_Archive_Add(kArchive, "nope", kObject, "p"),
         "directory search failed for Archive file. | archive name is 'nope'"},
        {Zel_Tfile_Archive_Add(kArchive, "lib", kObject, "nope"),
         "directory search failed for Object file. | file name is 'nope'"},
        {Zel_Tfile_Archive_Sort(kArchive, "nope"), "directory search for Archive file (nope) failed"},
        {Zel_Tfile_Archive_Init(kArchive, "../lib"), ""},
    };
    ASSERT_EQ(Reports().size(), 3u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(refused[i].r, -1) << i;
        if (i < 3) {
            EXPECT_EQ(Reports()[i], refused[i].report);
        }
    }
    // The refused calls above must not have disturbed the pending archive: it still has to contain
    // p from directory A and q from directory B.
    ASSERT_EQ(Zel_Tfile_Archive_Sort(kArchive, "lib"), 1) << (Reports().empty() ? "" : Reports().back());
    EXPECT_EQ(PathOf(kArchive, "lib"), a_ + "/lib.a");
    const std::string archive = ReadFile(a_ + "/lib.a");
    // An ar archive starts with this 8-byte magic string. GNU ar ends a short member name with a
    // slash, hence the search for "p.o/".
    EXPECT_EQ(archive.compare(0, 8, "!<arch>\n"), 0);
    EXPECT_NE(archive.find("p.o/"), std::string::npos);
    EXPECT_NE(archive.find("q.o/"), std::string::npos);
}

TEST_F(Cbind, LoadingAnUnknownObjectIsReported) {
    // Preset to a non-null value so that the null check proves the failed load cleared it.
    void *h = reinterpret_cast<void *>(1);
    EXPECT_EQ(Zel_Tfile_Shobj_Load(kShobj, "nope", &h), -1);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "object code file (nope) not found");
    // This file is entered in the directory by the rebuild, so the lookup succeeds and the failure
    // comes from loading it, with a different report from that for an unknown name.
    WriteFile(a_ + "/junk.so", "not an object");
    Rebuild();
    EXPECT_EQ(Zel_Tfile_Shobj_Load(kShobj, "junk", &h), -1);
    EXPECT_TRUE(Reported("Error loading shared object file"));
}

}  // namespace
}  // namespace tfile_ops_test
