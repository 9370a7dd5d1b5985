// Console handlers: defaults over the standard streams, replacement, prompts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "zel_console.h"
#include "zel_env_globals.h"
#include "zel_port.h"

namespace {

// Replaces standard input with the given text for the test's duration.
class StdinText {
public:
    explicit StdinText(const std::string &text) {
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        // Writes out the buffered text and moves the file offset, which descriptor 0 will share,
        // back to the start.
        rewind(f);
        saved_ = dup(0);
        dup2(fileno(f), 0);
        // Descriptor 0 still refers to the temporary file, so its contents outlive this close.
        fclose(f);
        // An earlier test may have left the end-of-file flag set on stdin, which would hide the
        // new text.
        clearerr(stdin);
        rewind(stdin);
    }
    ~StdinText() {
        dup2(saved_, 0);
        close(saved_);
        clearerr(stdin);
    }

private:
    // Duplicate of the original descriptor 0, owned here until the destructor restores and closes
    // it.
    int saved_;
};

TEST(Console, DefaultInputReadsLinesAndCutsLongOnes) {
    Zel_Console_Init();
    // Three cases in one text: a line ended by CR LF, a line of 304 characters, and a last line
    // with no line end.
    StdinText in("first\r\n" + std::string(300, 'x') + "tail\nlast");
    char line[ZELC_CONSOLE_LINE_SIZE];
    EXPECT_EQ(Zel_Console_Get_Line(line), 1);
    EXPECT_STREQ(line, "first");
    EXPECT_EQ(Zel_Console_Get_Line(line), 1);
    // 255 characters are kept; the other 45 x's and "tail" are consumed too, so the next call
    // starts at "last".
    EXPECT_EQ(std::string(line), std::string(255, 'x'));  // the rest of the line is dropped
    EXPECT_EQ(Zel_Console_Get_Line(line), 1);
    EXPECT_STREQ(line, "last");
    // Old text in the buffer shows that end of input empties it.
    strcpy(line, "junk");
    EXPECT_EQ(Zel_Console_Get_Line(line), -1);
    EXPECT_STREQ(line, "");
    int length = 7;
    EXPECT_EQ(zel_console_get_line_stdin(&length, line, nullptr), -1);
    EXPECT_EQ(length, 0);
}

TEST(Console, DefaultOutputPrintsFormattedTextOfAnyLengthWhole) {
    Zel_Console_Init();
    testing::internal::CaptureStdout();
    Zel_Console_Printf("%d-%s|", 42, "x");
    // The brackets around the long text show that both of its ends arrive.
    const std::string big(10000, 'b');
    Zel_Console_Printf("[%s]", big.c_str());
    Zel_Console_Printf("%s", "plain");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "42-x|[" + big + "]plain");
}

struct Script {
    const char *reply;
    int result;
    int calls = 0;
    std::string prompts;
};

// The result is independent of the reply, so a script can report end of input and still leave text
// in the buffer.
int FakeIn(int *length, char *line, void *state) {
    auto *s = static_cast<Script *>(state);
    ++s->calls;
    strcpy(line, s->reply);
    *length = static_cast<int>(strlen(line));
    return s->result;
}

int FakeOut(const char *text, void *state) {
    static_cast<Script *>(state)->prompts += text;
    // Not a character count: it shows that Zel_Console_Printf hands back the handler's own result.
    return 9;
}

int FakePrompt(int *length, const char *prompt, char *line, void *state) {
    auto *s = static_cast<Script *>(state);
    s->prompts += prompt;
    strcpy(line, "answer");
    *length = 6;
    return 1;
}

TEST(Console, HandlersAreReplacedWithTheirState) {
    Zel_Console_Init();
    Script s{"typed", 1, 0, ""};
    EXPECT_EQ(Zel_Console_Stdin_Handler_Set(FakeIn, &s), zel_console_get_line_stdin);
    EXPECT_EQ(Zel_Console_Stdout_Handler_Set(FakeOut, &s), zel_console_printf_stdout);
    char line[ZELC_CONSOLE_LINE_SIZE];
    EXPECT_EQ(Zel_Console_Get_Line(line), 1);
    EXPECT_STREQ(line, "typed");
    EXPECT_EQ(Zel_Console_Printf("n=%d", 3), 9);
    EXPECT_EQ(s.prompts, "n=3");
    // The default prompt goes through both slots.
    int length = 0;
    // The null state belongs to the prompt handler alone; the input and output handlers still get
    // &s from their own slots.
    EXPECT_EQ(zel_console_prompt_line_std(&length, "Name> ", line, nullptr), 1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(s.prompts, "n=3Name> ");
    EXPECT_EQ(Zel_Console_Prompt_Line("Again> ", line), 1);
    // One call by Zel_Console_Get_Line, one by the direct prompt call and one by
    // Zel_Console_Prompt_Line.
    EXPECT_EQ(s.calls, 3);
    // A handler that reports end of input: -1, with what it left in the buffer.
    Script eof{"partial", -1, 0, ""};
    Zel_Console_Stdin_Handler_Set(FakeIn, &eof);
    EXPECT_EQ(Zel_Console_Get_Line(line), -1);
    EXPECT_STREQ(line, "partial");
    EXPECT_EQ(zel_console_prompt_line_std(&length, "> ", line, nullptr), -1);
    // The length is zero at end of input, although FakeIn counted 7 characters for "partial".
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Zel_Console_Prompt_Handler_Set(FakePrompt, &s), zel_console_prompt_line_std);
    EXPECT_EQ(Zel_Console_Prompt_Line("Q? ", line), 1);
    EXPECT_STREQ(line, "answer");
    // The slots hold addresses of s and eof, so the defaults must be back before these locals go
    // out of scope.
    Zel_Console_Init();
    EXPECT_EQ(ZelI_Console_Stdin_Handler, zel_console_get_line_stdin);
    EXPECT_EQ(ZelI_Console_Prompt_State_Ptr, nullptr);
}

TEST(Console, SuppressedFlagStartsClearAndKeepsWhatIsSet) {
    // Nothing sets the flag first, so this check needs a process in which no earlier test has set
    // it.
    EXPECT_EQ(Zel_Console_Suppressed_Get(), 0);
    Zel_Console_Suppressed_Set(1);
    EXPECT_EQ(Zel_Console_Suppressed_Get(), 1);
}

}  // namespace

namespace {

// The lock-name prompt of start-up reads its answer through the console
// input handler.
struct Answers {
    // A null pointer marks the end of the answers; next stays on it, so further calls keep giving
    // -1.
    const char *lines[3];
    int next = 0;
};
int AnswerIn(int *length, char *line, void *state) {
    auto *a = static_cast<Answers *>(state);
    const char *l = a->lines[a->next];
    if (l == nullptr) return -1;
    ++a->next;
    strcpy(line, l);
    *length = static_cast<int>(strlen(l));
    return 1;
}

TEST(Console, LockNamePromptReadsThroughTheInputHandler) {
    Zel_Console_Init();
    // The first answer is refused for its 40 characters, which makes the prompt ask again and take
    // "devname".
    const std::string too_long(40, 'n');
    Answers a{{too_long.c_str(), "devname", nullptr}};
    Zel_Console_Stdin_Handler_Set(AnswerIn, &a);
    ZelE_Named_Locks = 1;
    ZelE_User_Lock_Devname[0] = '\0';
    testing::internal::CaptureStdout();
    Zel_User_Info_Load();
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a.next, 2);
    EXPECT_STREQ(ZelI_Tfile_Lock_Name, "devname");
    EXPECT_NE(shown.find("Lock name either too long or too short."), std::string::npos);
    Zel_Console_Init();
}

}  // namespace
