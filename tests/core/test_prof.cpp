// Function profiling: registration, the exit accounting, the report text,
// the timer and the performance monitor.

#include <gtest/gtest.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zel.h"

namespace {

std::string fmt(const char *f, ...) ZEL_PRINTF(1, 2);
// The text is cut at 1023 characters, which is far more than an expected row needs. Longer
// expected texts are therefore put together from several calls.
std::string fmt(const char *f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

const std::string kRule = std::string(91, '-') + "\n";
const std::string kNote = "Note: Quantization errors may invalidate results for short function calls\n";
// The width is spliced in because the tables name different ones, %-16s and %-18s. The heading it
// applies to is 29 characters long, more than either, so both print the same line.
std::string header(const char *third_format) {
    return fmt((std::string("%-38s %-16s    ") + third_format + "\n").c_str(), "Function Name", "Number of Calls",
               "Total Time (sec.)   usec/call");
}

// Has to be called before the functions are registered, because registration decides whether a
// descriptor gets call_sources. An empty name selects none.
void track(const char *name) { snprintf(ZelE_Prof_Track, sizeof ZelE_Prof_Track, "%s", name); }

// A stack entry that is not profiled.
class Frame {
public:
    // The stack receives the address of this object's own entry, so a Frame must stay where it was
    // built and must not be copied while it is on the stack.
    explicit Frame(const Zel_Fstack_Fun_Desc *desc) : entry_{desc, 0, 0} {
        int32_t *depth = zel_oe_fstack_size();
        // The slot index wraps but the depth does not: past ZELC_FSTACK_SLOTS frames a new entry
        // overwrites an old slot while the depth keeps the true count.
        zel_oe_fstack()[*depth % ZELC_FSTACK_SLOTS] = &entry_;
        ++*depth;
    }
    // Only the depth goes down and the slot keeps its old pointer. Frames must therefore end in
    // the reverse order of their construction, which nested scopes guarantee.
    ~Frame() { --*zel_oe_fstack_size(); }

private:
    Zel_Fstack_Entry entry_;
};

// A profiled call, written as client entry and exit code is.
class Call {
public:
    // The order matters. The frame is pushed in the initializer list, so Zel_Prof_Fun_Begin
    // already finds the function on the stack, and active is raised afterwards, so it sees only
    // the activations further out.
    Call(Zel_Prof_Fun_Desc *d, const Zel_Fstack_Fun_Desc *fd) : d_(d), frame_(fd) {
        d_->calls += 1;
        Zel_Prof_Fun_Begin(d_);
        d_->active += 1;
    }
    // Active is lowered first, so the accounting sees 0 for the outermost activation and more for
    // a recursive one. The frame stays on the stack until the object is destroyed, which is after
    // the accounting. Each Call needs exactly one end, or active stays raised.
    void end(double elapsed) {
        d_->active -= 1;
        Zel_Prof_Fun_Call_Track(d_, elapsed);
    }

private:
    Zel_Prof_Fun_Desc *d_;
    Frame frame_;
};

std::string report() {
    testing::internal::CaptureStdout();
    Zel_Prof_Fun_Report();
    return testing::internal::GetCapturedStdout();
}

// Each test starts from an empty registration list and no function of
// interest, so that the tests also pass one after the other in one process
// (the descriptors stay allocated and held, as client code holds them for
// the run).
class Prof : public ::testing::Test {
protected:
    static void Clear() {
        static auto *const retired = new std::vector<Zel_Prof_Fun_Desc *>;  // never destroyed: still held at exit
        // The walk has to come before the list heads are cleared, since they are the only way to
        // reach the descriptors.
        for (Zel_Prof_Fun_Desc *d = ZelI_Prof_Fundesc_List_Head; d != nullptr; d = d->next) retired->push_back(d);
        // Head and tail go together: a new descriptor becomes the tail, and a tail left behind
        // would tie it to the retired ones.
        ZelI_Prof_Fundesc_List_Head = ZelI_Prof_Fundesc_List_Tail = nullptr;
        track("");
    }
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
};

TEST_F(Prof, OnlyTheTrackedNameFollowedByABlankOrParenIsOfInterest) {
    track("foo");
    // The tracked word must start the name and be followed by a blank, a tab or a parenthesis.
    // "foobar" goes on with a letter, and a bare "foo" has nothing after it, so neither matches.
    struct Case {
        const char *name;
        bool interest;
    } const cases[] = {
        {"foo (int x)", true},     {"foo(int x)", true}, {"foo\t(void)", true}, {"foo bar", true},
        {"foobar (int x)", false}, {"foo", false},       {"fo (int)", false},   {"bar foo (int)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register(c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->call_sources != nullptr, c.interest);
        EXPECT_STREQ(d->name, c.name);
        EXPECT_EQ(ZelI_Prof_Fundesc_List_Tail, d);
    }
    // Registration order is kept.
    int n = 0;
    // The index n also walks the table of cases, so a descriptor too many or out of place shows up
    // as a wrong name or a wrong count.
    for (Zel_Prof_Fun_Desc *d = ZelI_Prof_Fundesc_List_Head; d; d = d->next, ++n) EXPECT_STREQ(d->name, cases[n].name);
    EXPECT_EQ(n, 8);
    // Without prof_track_func nothing is of interest.
    track("");
    EXPECT_EQ(Zel_Prof_Fun_Register("foo (int x)")->call_sources, nullptr);
}

TEST_F(Prof, ReportWithoutFunctionOfInterestSortsByTimeAndPutsUncalledLast) {
    EXPECT_EQ(report(), "");  // nothing registered: nothing printed
    track("");
    const Zel_Fstack_Fun_Desc names[] = {{"alpha (int a)"}, {"beta"},        {"gamma (void)"},
                                         {"delta (x)"},     {"epsilon (y)"}, {"zeta (z)"}};
    // The times are binary fractions and the call counts powers of two, so the shares add up
    // without rounding: alpha gets four times 0.125, exactly 0.5. The zero count of zeta is never
    // a divisor, because its loop does not run.
    const double times[] = {0.5, 0.25, 0.125, 2.0, 0.0625, 0.0};
    const int calls[] = {4, 1, 2, 8, 1, 0};
    for (int i = 0; i < 6; ++i) {
        Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register(names[i].name);
        for (int k = 0; k < calls[i]; ++k) {
            Call c(d, &names[i]);
            c.end(times[i] / calls[i]);
        }
    }
    // Rows are sorted by falling total time, and the last column is time over calls in
    // microseconds: delta has 2.0 s in 8 calls, so 250000. Names are cut at the parenthesis but
    // keep the blank before it, which "beta" does not have. The uncalled zeta stands below a
    // second rule.
    const std::string want = "\n\nFunction Call Statistics\n" + kNote + kRule + header("%-16s") + kRule +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "delta ", 8.0, 2.0, 250000.0) +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "alpha ", 4.0, 0.5, 125000.0) +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "beta", 1.0, 0.25, 250000.0) +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "gamma ", 2.0, 0.125, 62500.0) +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "epsilon ", 1.0, 0.0625, 62500.0) + kRule +
                             fmt("%-42s %12g    %9.6f           %12.3f\n", "zeta ", 0.0, 0.0, 0.0) +
                             "\n\nFunction of interest ambiguous.\nUnable to calculate descendant profiles.\n\n"
                             "\n\n---- Call Stack Traces ----\n";
    const std::string got = report();
    EXPECT_EQ(got, want);
    // The Part's example row, spelled out: 4 calls, 0.5 s, 125 thousand us.
    const std::string example =
        "alpha" + std::string(49, ' ') + "4" + "     0.500000" + std::string(13, ' ') + "125000.000\n";
    EXPECT_NE(got.find(example), std::string::npos);
    // A plain division for zeta would be zero by zero and print as nan; the row has to show 0.000
    // instead.
    EXPECT_EQ(got.find("nan"), std::string::npos);
    EXPECT_EQ(ZelI_Prof_Disable, 0);
}

TEST_F(Prof, DescendantsAreCountedOnlyUnderTheFunctionOfInterestAndItsStacksListed) {
    track("foo");
    ZelE_Prof_Track_Recurse = 1;
    const Zel_Fstack_Fun_Desc kMain = {"main (int argc)"}, kRun = {"run (void)"}, kStep = {"step (void)"};
    const Zel_Fstack_Fun_Desc kFoo = {"foo (int depth)"}, kBar = {"bar (void)"}, kBaz = {"baz (int n)"};
    Zel_Prof_Fun_Desc *foo = Zel_Prof_Fun_Register(kFoo.name);
    Zel_Prof_Fun_Desc *bar = Zel_Prof_Fun_Register(kBar.name);
    Zel_Prof_Fun_Desc *baz = Zel_Prof_Fun_Register(kBaz.name);
    ASSERT_NE(foo->call_sources, nullptr);
    {
        // These three frames are on the stack but not profiled. With foo on top the depth is 4,
        // the value recorded when foo begins.
        Frame m(&kMain), r(&kRun), s(&kStep);
        {
            Call f(foo, &kFoo);
            EXPECT_EQ(ZelI_Prof_Fun_Reg_Struct.depth, 4);
            // Compares addresses: the recorded name is the pointer from the stack entry's
            // descriptor, and it is null again once foo has ended.
            EXPECT_EQ(ZelI_Prof_Fun_Reg_Struct.name, kFoo.name);
            {
                Call b(bar, &kBar);
                {
                    Call z(baz, &kBaz);  // a grandchild: descendant only
                    z.end(0.15);
                }
                b.end(0.3);
            }
            {
                Call z(baz, &kBaz);  // an immediate callee
                z.end(0.2);
            }
            f.end(1.0);
        }
        EXPECT_EQ(ZelI_Prof_Fun_Reg_Struct.depth, -1);
        EXPECT_EQ(ZelI_Prof_Fun_Reg_Struct.name, nullptr);
        Call z(baz, &kBaz);  // outside foo: total time only
        z.end(0.05);
    }
    // Three calls of baz are counted differently. The one under bar (0.15) and the one directly
    // under foo (0.2) are descendants, only the second is immediate, and the one after foo ended
    // (0.05) adds to the total alone: 0.4 overall, 0.35 as descendant, 0.2 as immediate.
    EXPECT_EQ(baz->descendant_calls, 2);
    EXPECT_EQ(baz->immediate_calls, 1);
    EXPECT_EQ(bar->immediate_calls, 1);
    EXPECT_EQ(foo->descendant_calls, 0);

    const std::string row = "%-42s %12g    %9.6f           %12.3f\n";
    // The descendant tables print their call count as an integer, while the main table uses %g,
    // hence two formats with the same widths.
    const std::string sub = "%-42s %12d    %9.6f           %12.3f\n";
    // The remainder is 1.0 less the immediate callees, 0.3 and 0.2. The 0.15 of the nested baz is
    // not taken off again, as it is part of bar's 0.3. Each table is sorted by its own times, so
    // bar leads the immediate one and baz the one for all descendants. The stack trace names main
    // and run, but not step, the direct caller.
    const std::string want =
        "\n\nFunction Call Statistics\n" + kNote + kRule + header("%-16s") + kRule +
        fmt(row.c_str(), "foo ", 1.0, 1.0, 1000000.0) + fmt(row.c_str(), "baz ", 3.0, 0.4, 0.4e6 / 3) +
        fmt(row.c_str(), "bar ", 1.0, 0.3, 300000.0) +
        "\nFunction:  foo (int depth)\n  Total Time:  ( 1.000000)\n  Time in Immediate Sub Functions:  ( 0.500000)\n"
        "  Remainder ( 0.500000)\n"
        "\n\nFunction Call Statistics For Immediate Descendants of the Function of Interest\n" +
        kNote + kRule + header("%-18s") + kRule + fmt(sub.c_str(), "bar ", 1, 0.3, 300000.0) +
        fmt(sub.c_str(), "baz ", 1, 0.2, 200000.0) +
        "\n\nFunction Call Statistics For All Descendants of the Function of Interest\n" + kNote + kRule +
        header("%-16s") + kRule + fmt(sub.c_str(), "baz ", 2, 0.35, 175000.0) +
        fmt(sub.c_str(), "bar ", 1, 0.3, 300000.0) +
        "\n\n---- Call Stack Traces ----\n"
        "\n\n-- foo  --\n"
        "\n"
        "Stack 1 of 1 - Total object count (1), call count (1), assoc call count (0), time (1.000000)\n" +
        std::string(85, '-') + "\n\tmain (int argc)\n\trun (void)\n";
    EXPECT_EQ(report(), want);
}

TEST_F(Prof, RecursiveActivationsAddTimeOnlyWhenRecursionIsTracked) {
    track("");
    const Zel_Fstack_Fun_Desc kRec = {"rec (int n)"};
    for (int recurse : {0, 1}) {
        SCOPED_TRACE(recurse);
        ZelE_Prof_Track_Recurse = recurse;
        // Registering the same name again gives a fresh descriptor, so the second round starts
        // from zero counts.
        Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register(kRec.name);
        {
            Call outer(d, &kRec);
            {
                Call inner(d, &kRec);
                {
                    Call innermost(d, &kRec);
                    innermost.end(0.25);
                }
                inner.end(0.5);
            }
            outer.end(1.0);
        }
        // The call count is 3 in both modes; only the time differs. Tracked, the activations add
        // up to 0.25 + 0.5 + 1.0 = 1.75. Untracked, the inner two end while active is still 2 and
        // 1 and add nothing, which leaves 1.0.
        EXPECT_EQ(d->calls, 3);
        // Off: only the outermost activation counts; on: every activation.
        EXPECT_DOUBLE_EQ(d->total_time, recurse ? 1.75 : 1.0);
        EXPECT_EQ(d->active, 0);
    }
}

TEST_F(Prof, TimerAndPerfmonMeasureAtLeastTheSleepAndCutLongLabels) {
    double start = 0;
    Zel_Timer_Start(&start);
    const struct timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    // The value is in microseconds, so the sleep of 200 ms must give at least 200000. The upper
    // bound of 5 s leaves room for a busy machine but still catches a wrong unit.
    const double us = Zel_Timer_Value(start);
    EXPECT_GE(us, 200000.0);
    EXPECT_LT(us, 5000000.0);

    const std::string label(300, 'L');
    // The capture starts before the monitor does, because Zel_Perfmon_Start prints a line of its
    // own.
    testing::internal::CaptureStdout();
    Zel_Perfmon_Start(label.c_str());
    nanosleep(&pause, nullptr);
    EXPECT_EQ(Zel_Perfmon_End(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string cut(255, 'L');
    const std::string first = "Performance monitor beginning: " + cut + "\n";
    ASSERT_EQ(out.compare(0, first.size(), first), 0) << out;
    const std::string second = out.substr(first.size());
    const std::string prefix = "elapsed time from " + cut + ": ";
    ASSERT_EQ(second.compare(0, prefix.size(), prefix), 0) << second;
    double micros = 0;
    char tail = 0;
    // Two conversions are demanded so that the character right after the number is read as well;
    // it must be the newline, with no unit or other text between.
    ASSERT_EQ(sscanf(second.c_str() + prefix.size(), "%lf%c", &micros, &tail), 2);
    EXPECT_EQ(tail, '\n');
    EXPECT_GE(micros, 200000.0);
    EXPECT_LT(micros, 5000000.0);
    // The format has one digit before the point, so 200000 prints as 2.000000000000e+05. This
    // exponent covers 100000 up to just under 1000000 microseconds.
    EXPECT_NE(second.find("e+05\n"), std::string::npos);  // "%.12e"
}

TEST_F(Prof, ProgramEndPrintsTheReport) {
    track("");
    const Zel_Fstack_Fun_Desc kWork = {"work (void)"};
    Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register(kWork.name);
    Call c(d, &kWork);
    c.end(0.5);
    // The report goes to standard output; the child sends it to standard error.
    EXPECT_EXIT((dup2(2, 1), Zel_End_Program()), ::testing::ExitedWithCode(0),
                "Function Call Statistics(.|\n)*work +1     0.500000 +500000.000");
    // The abort path prints the report too, before it exits with 255.
    EXPECT_EXIT((dup2(2, 1), Zel_Abort_Program()), ::testing::ExitedWithCode(255), "---- Call Stack Traces ----");
}

}  // namespace

TEST(ProfLocale, ReportNumbersStayInTheCForm) {
    // setlocale returns null and changes nothing when the locale is missing, so the test can be
    // skipped without putting anything back.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    Zel_Open(0, nullptr);
    Zel_Prof_Fun_Desc *d = Zel_Prof_Fun_Register("locale_fn (void)");
    ASSERT_NE(d, nullptr);
    // The count is set by hand and the time booked directly, without a frame or a begin, as only
    // the formatting of the numbers matters here.
    d->calls = 2;
    Zel_Prof_Fun_Call_Track(d, 0.25);
    testing::internal::CaptureStdout();
    Zel_Prof_Fun_Report();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // The locale belongs to the whole process and is put back before the checks, so later tests do
    // not run with a decimal comma.
    setlocale(LC_ALL, "C");
    EXPECT_NE(out.find("0.250000"), std::string::npos) << out;
    EXPECT_EQ(out.find("0,250000"), std::string::npos) << out;
}
