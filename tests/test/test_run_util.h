// Runs a client program body in a child process the way a program of the
// family runs as its own regression test: start-up, attributes from the
// command line, Zel_Testing_Init, the body, then the normal end.
#ifndef ZEL_TEST_RUN_UTIL_H
#define ZEL_TEST_RUN_UTIL_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

struct RunResult {
    int status = -2;  // exit status of the child (0-255), -2 when it did not exit
    std::string out;  // its standard output
};

class TestingRun : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        tree_ = Path("tree");
        for (const char *d : {"tmp_output", "ref", "initial_input", "log"})
            std::filesystem::create_directories(tree_ + "/" + d);
    }

    // Runs body in a child started with "-test_mode mode -test_dir tree" and
    // the extra arguments; the child ends through Zel_End_Program.
    RunResult Run(const std::string &mode, const std::function<void()> &body,
                  const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {"prog",      "-no_env_db", "-test_mode",         mode,
                                         "-test_dir", tree_,        "-stack_dump_enable", "off"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out_path = Path("child.out");
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            close(fd);
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            Zel_Open(static_cast<int>(args.size()), argv.data());
            Zel_Client_Program("testprog");
            Zel_Env_Std_Sources(static_cast<int>(args.size()), argv.data(), "nx_admin", 0x07);
            Zel_Env_Static_Requests(ZelI_Test_Env_Req_Array, 4);
            Zel_Testing_Init();
            body();
            Zel_End_Program();
        }
        RunResult r;
        int st = 0;
        waitpid(pid, &st, 0);
        if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
        r.out = ReadFile(out_path);
        return r;
    }

    // The one log file of basename in the log directory ("" when none).
    std::string Log(const std::string &base) {
        std::string found;
        for (const auto &e : std::filesystem::directory_iterator(tree_ + "/log"))
            if (e.path().filename().string().rfind(base + "_log_", 0) == 0) found = ReadFile(e.path().string());
        return found;
    }
    void ClearLogs() {
        for (const auto &e : std::filesystem::directory_iterator(tree_ + "/log")) std::filesystem::remove(e.path());
    }
    std::string Ref(const std::string &base) { return ReadFile(tree_ + "/ref/" + base + ".ref"); }
    std::string RefPath(const std::string &base) { return tree_ + "/ref/" + base + ".ref"; }

    std::string tree_;
};

// Lines of a list held for one call.
class Lines {
public:
    explicit Lines(std::vector<std::string> lines) : lines_(std::move(lines)) {
        Zel_Ll_Init(&list_);
        for (auto &l : lines_) Zel_Ll_Append_Tail(&list_, l.data());
    }
    ~Lines() { Zel_Ll_Dealloc_Cells(&list_); }
    Zel_Ll *get() { return &list_; }

private:
    std::vector<std::string> lines_;
    Zel_Ll list_;
};

#endif
