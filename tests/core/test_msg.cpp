// The message language, dividers, banners, the message hook and bells.
#include <gtest/gtest.h>
#include <locale.h>

#include <chrono>
#include <string>

#include "zel_console.h"
#include "zel_msg.h"
#include "zel_string.h"

namespace {

// Collects everything written through the console output handler; each
// handler call is one chunk.
struct Capture {
    // Chunks are joined, so most checks do not depend on how the output was split.
    std::string text;
    int calls = 0;
};

// Gets its Capture back through the pointer given at registration, which must stay valid for as
// long as the handler is set.
int CaptureOut(const char *text, void *state) {
    auto *c = static_cast<Capture *>(state);
    c->text += text;
    ++c->calls;
    return 1;
}

// Sends console output to out_, which ends with the fixture; TearDown therefore initialises the
// console again.
class Msg : public ::testing::Test {
protected:
    void SetUp() override {
        Zel_Console_Init();
        Zel_Console_Stdout_Handler_Set(CaptureOut, &out_);
        // The indentation is global and some tests leave it raised. Tab stops are not reset here,
        // so a test that needs them sets its own.
        ZelI_Indent_Spaces = 0;
    }
    void TearDown() override { Zel_Console_Init(); }
    Capture out_;
};

TEST_F(Msg, HeldLineIsPrintedAtTheBar) {
    Zel_Message_Indent_Inc(2);
    Zel_Message_Print("a");
    EXPECT_EQ(out_.text, "");
    Zel_Message_Print("b|");
    EXPECT_EQ(out_.text, "  ab\n");
    EXPECT_EQ(out_.calls, 1);
}

TEST_F(Msg, TextAfterTheLastBarIsPrintedWithIt) {
    EXPECT_EQ(Zel_Message_Indent_Inc(4), 4);
    Zel_Message_Print("x|y");
    // The y goes out at once without indentation, and the line then counts as finished: the z of
    // the next call is indented again although no newline came between.
    EXPECT_EQ(out_.text, "    x\ny");
    Zel_Message_Print("z|");
    EXPECT_EQ(out_.text, "    x\ny    z\n");
    EXPECT_EQ(Zel_Message_Indent_Dec(4), 0);
}

TEST_F(Msg, TildeEscapesAndMalformedOrMissingTabStopsAreHarmless) {
    struct Case {
        const char *format;
        const char *expect;
    } cases[] = {
        {"100~% sure~|", "100% sure|"},  // ~ escapes, and ~| does not end the line
        {"~~ and ~$", "~ and $"},
        {"a^b", "a^b"},  // a caret not in the form ^(d) is plain text
        {"a^(x)b", "a^(x)b"},
        {"a^(9)b", "ab"},  // stop beyond the count: ignored
        {"end~", "end"},   // a trailing tilde escapes nothing
        {"x^", "x^"},
    };
    for (const Case &c : cases) {
        out_.text.clear();
        // With no stops set, even ^(9) is beyond the count.
        ZelI_Tab_Count = 0;
        Zel_Message_Print(c.format);
        // The bar comes in a call of its own so that the trailing tilde of "end~" cannot escape
        // it.
        Zel_Message_Print("|");
        EXPECT_EQ(out_.text, std::string(c.expect) + "\n") << c.format;
    }
}

TEST_F(Msg, ArgumentsUseTheSpecialWords) {
    Zel_Message_Print("$=@ @ % %|", "n", 42, ZELD_INT_INFINITY, 1234.5, ZELD_DBL_DISABLED);
    EXPECT_EQ(out_.text, "n=42 infinity 1,234.5 disabled\n");
    out_.text.clear();
    // The cast matters: a variadic call needs an argument of pointer type here.
    Zel_Message_Print("[$]|", static_cast<const char *>(nullptr));
    EXPECT_EQ(out_.text, "[]\n");
    out_.text.clear();
    Zel_Message_Print("$|", "~|^(0)$");  // argument text is not interpreted
    EXPECT_EQ(out_.text, "~|^(0)$\n");
}

TEST_F(Msg, TabStopsPadAndMoveBack) {
    // The -1 ends the list and is not counted as a stop.
    Zel_Message_Tab_Set(40, 55, -1);
    EXPECT_EQ(ZelI_Tab_Count, 2);
    Zel_Message_Print(" Name:^(0)Source:^(1)Value:|");
    // " Name:" fills 6 columns, so stop 40 needs 34 blanks; "Source:" then ends at column 47, and
    // stop 55 needs 8 more.
    EXPECT_EQ(out_.text, " Name:" + std::string(34, ' ') + "Source:" + std::string(8, ' ') + "Value:\n");
    out_.text.clear();
    Zel_Message_Tab_Set(4, 2, -1);
    Zel_Message_Print("abcdefgh^(0)XY|");
    // The text is at column 8 when stop 4 is reached, so it is cut back to "abcd" before XY
    // follows.
    EXPECT_EQ(out_.text, "abcdXY\n");
    out_.text.clear();
    Zel_Message_Print("abc^(1)Z|");
    EXPECT_EQ(out_.text, "abZ\n");
    out_.text.clear();
    // Columns count from the line's start, indentation included, across
    // calls that hold the line.
    Zel_Message_Indent_Inc(2);
    Zel_Message_Tab_Set(6, -1);
    Zel_Message_Print("a");
    Zel_Message_Print("^(0)b|");
    // Two columns of indentation and the a make 3, so stop 6 adds 3 blanks.
    EXPECT_EQ(out_.text, "  a   b\n");
}

TEST_F(Msg, TabSetKeepsAtMostTenStops) {
    Zel_Message_Tab_Set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1);
    EXPECT_EQ(ZelI_Tab_Count, 10);
    EXPECT_EQ(ZelI_Tab_Array[9], 10);
}

TEST_F(Msg, LongArgumentsArePrintedWhole) {
    const std::string big(1000, 'v');
    Zel_Message_Tab_Set(10, -1);
    Zel_Message_Print("$^(0)end|", big.c_str());
    // The argument runs to column 1000 and the stop cuts it back to 10.
    EXPECT_EQ(out_.text, big.substr(0, 10) + "end\n");
    out_.text.clear();
    Zel_Message_Print("[$]|", big.c_str());
    EXPECT_EQ(out_.text, "[" + big + "]\n");
}

TEST_F(Msg, IndentationIsKeptInRange) {
    EXPECT_EQ(Zel_Message_Indent_Dec(5), 0);
    // Clamped to 255, from which the next call takes 250 and leaves 5.
    EXPECT_EQ(Zel_Message_Indent_Inc(1000), 255);
    EXPECT_EQ(Zel_Message_Indent_Dec(250), 5);
}

TEST_F(Msg, DividersAndBannersFitTheirWidthAndLeaveAHeldLineHeld) {
    Zel_Message_Indent_Inc(4);
    Zel_Message_Divider(10);
    // The width includes the indentation: 10 - 4 leaves 6 dashes. A width of 3 leaves none, yet
    // the 4 blanks are still printed whole.
    EXPECT_EQ(out_.text, "    ------\n");
    out_.text.clear();
    Zel_Message_Divider(3);
    EXPECT_EQ(out_.text, "    \n");
    out_.text.clear();
    Zel_Message_End_Divider(6);
    EXPECT_EQ(out_.text, "    --\n\n");
    out_.text.clear();
    Zel_Message_Banner(20, "Test");  // no indentation
    // The text with a blank on each side takes 6 of the 20 columns; the other 14 are split into 6
    // dashes before and 8 after.
    EXPECT_EQ(out_.text, "------ Test --------\n");
    out_.text.clear();
    Zel_Message_Banner(8, "0123456789");
    // Ten characters do not fit into 8 columns, so nothing is printed, not even a newline.
    EXPECT_EQ(out_.text, "");
    // A divider bypasses a held line, which stays held.
    Zel_Message_Print("held");
    Zel_Message_Divider(6);
    Zel_Message_Print("|");
    EXPECT_EQ(out_.text, "    --\n    held\n");
}

std::string g_hook;
// Calls the print function from inside its own handler; without the guard this would recurse
// without end.
void Hook(const char *a, const char *, const char *) {
    g_hook += a;
    Zel_Msg_Print("nested", "", "");  // ignored: a call is in progress
}

TEST_F(Msg, DefaultHandlerFramesTheTextsAndTheHookIsNotReentered) {
    Zel_Msg_Default_Handler("a", nullptr, "c");
    const std::string rule(41, '-');
    // A null second text drops the third one too, so c is missing. An empty first text is merely
    // left out, and b and c still follow.
    EXPECT_EQ(out_.text, "\n" + rule + "\na\n" + rule + "\n");
    out_.text.clear();
    Zel_Msg_Default_Handler("", "b", "c");
    EXPECT_EQ(out_.text, "\n" + rule + "\nb\nc\n" + rule + "\n");
    out_.text.clear();
    Zel_Msg_Print("x", "y", "z");  // the default handler is installed
    EXPECT_EQ(out_.text, "\n" + rule + "\nx\ny\nz\n" + rule + "\n");
    EXPECT_EQ(Zel_Msg_Reg_Handler(Hook), Hook);
    Zel_Msg_Print("one", "", "");
    EXPECT_EQ(g_hook, "one");
    EXPECT_EQ(ZelI_Msg_Invoked, 0);
}

int g_beeps = 0;
void CountBeep() { ++g_beeps; }

TEST_F(Msg, RingCapsAndBeepsOncePerSecond) {
    Zel_Beep_Handler_Register(CountBeep);
    ZelE_Beep_Count_Error = 500;
    // Argument 1 takes the error count, capped from 500 to 100, and 0 takes the confirm count. The
    // result is that count, not the number of handler calls, which stays at 1 within the second.
    EXPECT_EQ(Zel_Ring(1), 100);
    EXPECT_EQ(g_beeps, 1);
    ZelE_Beep_Count_Confirm = 3;
    EXPECT_EQ(Zel_Ring(0), 3);
    EXPECT_EQ(g_beeps, 1);
    Zel_Wait(1.05);
    Zel_Beep();
    EXPECT_EQ(g_beeps, 2);
    ZelE_Beep_Count_Confirm = -4;
    // A negative count is raised to 0.
    EXPECT_EQ(Zel_Ring(0), 0);
}

TEST_F(Msg, WaitSpinsForTheTime) {
    const auto t0 = std::chrono::steady_clock::now();
    Zel_Wait(0.05);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 0.05);
    EXPECT_LT(took, 1.0);
}

TEST_F(Msg, NumbersStayInTheCLocale) {
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    Zel_Message_Print("%|", 2.5);
    // German writes a decimal comma, so a conversion that followed the locale would give "2,5".
    EXPECT_EQ(out_.text, "2.5\n");
    setlocale(LC_ALL, "C");
}

}  // namespace

namespace {

std::string g_nested;
int NestedOut(const char *text, void *) {
    // An output handler that prints a message of its own before it uses the
    // text it was given.
    static bool inside = false;
    // The nested print enters this handler again; the flag makes that inner call only append its
    // text, so "[log]" lands ahead of the row.
    if (!inside) {
        inside = true;
        Zel_Message_Print("[log]|");
        inside = false;
    }
    // Read only after the nested print: if that had reused the buffer behind text, the row would
    // be lost here.
    g_nested += text;
    return 1;
}

TEST(MsgNested, OutputHandlerMayPrintMessages) {
    Zel_Console_Stdout_Handler_Set(NestedOut, nullptr);
    ZelI_Indent_Spaces = 0;
    Zel_Message_Print("row one|");
    Zel_Message_Print("row two|");
    EXPECT_EQ(g_nested, "[log]\nrow one\n[log]\nrow two\n");
    // There is no fixture here to do this after the test.
    Zel_Console_Init();
}

}  // namespace
