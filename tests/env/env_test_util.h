// Helpers of the attribute tests: writable argument vectors, console capture
// and scripted console input.
#ifndef ENV_TEST_UTIL_H
#define ENV_TEST_UTIL_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "zel.h"
#include "env/zel_env_int.h"

// An argument vector whose strings the library may edit (the command-line
// scan turns a leading '^' into '-').
class Argv {
public:
    explicit Argv(std::vector<std::string> args) : store_(std::move(args)) {
        for (std::string &s : store_) ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(store_.size()); }
    char **argv() { return ptrs_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char *> ptrs_;
};

// Collects everything written through the console output handler.
class ConsoleCapture {
public:
    ConsoleCapture() { Zel_Console_Stdout_Handler_Set(&ConsoleCapture::Out, this); }
    ~ConsoleCapture() { Zel_Console_Init(); }
    const std::string &text() const { return text_; }
    void clear() { text_.clear(); }

private:
    static int Out(const char *text, void *state) {
        static_cast<ConsoleCapture *>(state)->text_ += text;
        return static_cast<int>(strlen(text));
    }
    std::string text_;
};

// Answers console reads from a script; end of input when it runs out.
class ConsoleScript {
public:
    explicit ConsoleScript(std::deque<std::string> lines) : lines_(std::move(lines)) {
        Zel_Console_Stdin_Handler_Set(&ConsoleScript::In, this);
    }
    ~ConsoleScript() { Zel_Console_Init(); }
    int reads() const { return reads_; }

private:
    static int In(int *length, char *line, void *state) {
        ConsoleScript *s = static_cast<ConsoleScript *>(state);
        ++s->reads_;
        if (s->lines_.empty()) {
            line[0] = '\0';
            if (length != nullptr) *length = 0;
            return -1;
        }
        const std::string l = s->lines_.front().substr(0, ZELC_CONSOLE_LINE_SIZE - 1);
        s->lines_.pop_front();
        memcpy(line, l.c_str(), l.size() + 1);
        if (length != nullptr) *length = static_cast<int>(l.size());
        return 1;
    }
    std::deque<std::string> lines_;
    int reads_ = 0;
};

// The core requests as the process started with them: first called from a
// fixture's SetUp, before any test could change them.
inline const std::vector<Zel_Env_Request> &EnvCoreRequestsAtStart() {
    static const std::vector<Zel_Env_Request> core(std::begin(ZelI_Env_Core_Reqs), std::end(ZelI_Env_Core_Reqs));
    return core;
}

// Puts the environment package's process state back as a fresh process has
// it (no database read, no callbacks, no flags, no requests kept), so that
// the tests of one binary also pass one after the other in one process.
inline void EnvStateReset() {
    zel_env_hash_release();
    while (ZelI_Env_Pair_List != nullptr && ZelI_Env_Pair_List->count > 0)
        Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(ZelI_Env_Pair_List, 0)));
    for (Zel_Ll **l : {&ZelI_Env_Req_List, &ZelI_Env_Static_Requests_List}) {
        if (*l != nullptr) Zel_Ll_Destroy(*l, 0);
        *l = nullptr;
    }
    // The core requests carry the source of their value in their flags.
    const std::vector<Zel_Env_Request> &core = EnvCoreRequestsAtStart();
    std::copy(core.begin(), core.end(), std::begin(ZelI_Env_Core_Reqs));
    ZelE_Env_User_Home[0] = ZelE_Env_Root_Dir[0] = '\0';
    ZelE_Env_User_Home_Set = ZelE_Env_Root_Dir_Set = ZelE_Env_Mod_Dirs_Set = 0;
    ZelI_Env_Request_Prefix_Name[0] = '\0';
    ZelI_Env_Envdb_Source = 0;
    ZelI_Env_Flag_Sconfirm = ZelI_Env_Flag_Dconfirm = ZelI_Env_Flag_Envp = ZelI_Env_Flag_Enva = 0;
    ZelI_Env_Flag_Noprompt = ZelI_Env_Flag_Noshell = 0;
    ZelI_Env_Rebuild_Env_Db = 0;
    ZelI_Env_Db_Build_Callback = nullptr;
    ZelI_Env_Package_Opened = 0;
    ZelI_Env_File_Line_Num = 0;
    Zel_Env_Prompt_Callback_Register(Zel_Env_Dynamic_Console_Prompt);
    snprintf(ZelE_Env_Prompt_Mode, sizeof ZelE_Env_Prompt_Mode, "standard");
    ZelI_Env_Show_Hidden = 0;
    ZelI_Env_Temporary_Dir[0] = ZelI_Env_File_Name[0] = ZelI_Env_File_Path[0] = '\0';
}

inline void OpenLibrary() {
    static char a0[] = "envtest";
    static char *argv[] = {a0, nullptr};
    Zel_Open(1, argv);
}

// The values of a pair as text ("a" for a scalar, "a|b|c" for a list).
inline std::string PairText(const Zel_Env_Pair *p) {
    if (p == nullptr) return "<none>";
    if (!p->is_list) return static_cast<const char *>(p->value);
    std::string out;
    for (Zel_Ll_Cell *c = static_cast<Zel_Ll *>(p->value)->head; c != nullptr; c = c->next) {
        if (c->prev != nullptr) out += "|";
        out += static_cast<const char *>(c->element);
    }
    return out;
}

// Builds a list of fresh "string data" strings.
inline Zel_Ll *StringList(const std::vector<std::string> &values) {
    Zel_Ll *l = Zel_Ll_Create();
    for (const std::string &v : values) Zel_Ll_Append_Tail(l, zel_env_str_new(v.c_str()));
    return l;
}

#endif
