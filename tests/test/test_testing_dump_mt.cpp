// The testing package starts the stack-dump thread when stack_dump_enable is
// on and stops it when the test files close; reports made on other threads
// never become records.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace {

class TestingDump : public ZelTestHome {
protected:
    void Start(std::vector<std::string> args) {
        args_ = std::move(args);
        for (auto &a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        Zel_Open(static_cast<int>(args_.size()), argv_.data());
        Zel_Env_Std_Sources(static_cast<int>(args_.size()), argv_.data(), "nx_admin", 0x07);
        trigger_ = std::string(ZelE_Env_Admin_Dir) + "/fstack_dump." + std::to_string(getpid());
    }
    // Creates the trigger and waits (at most 10 s) for the thread to take it.
    bool TriggerTaken() {
        WriteFile(trigger_, "");
        for (int i = 0; i < 1000; ++i) {
            if (!std::filesystem::exists(trigger_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string Log() { return ReadFile(std::string(ZelE_Env_Admin_Dir) + "/err_log"); }

    std::vector<std::string> args_;
    std::vector<char *> argv_;
    std::string trigger_;
};

TEST_F(TestingDump, EnabledByDefaultAndStoppedByClose) {
    Start({"prog", "-no_env_db", "-test_mode", "none"});
    EXPECT_EQ(Zel_Testing_Init(), 1);
    EXPECT_EQ(ZelI_Test_Dump_Enable, 1);
    ASSERT_TRUE(TriggerTaken());
    EXPECT_NE(Log().find("<<< Stack Dump All Threads >>>"), std::string::npos);
    EXPECT_EQ(Zel_Test_Files_Close(), 1);
    // After the close nobody watches: the trigger stays.
    WriteFile(trigger_, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(std::filesystem::exists(trigger_));
}

TEST_F(TestingDump, DisabledStartsNoThread) {
    Start({"prog", "-no_env_db", "-test_mode", "none", "-stack_dump_enable", "off"});
    EXPECT_EQ(Zel_Testing_Init(), 1);  // the request found its value
    EXPECT_EQ(ZelI_Test_Dump_Enable, 0);
    WriteFile(trigger_, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(std::filesystem::exists(trigger_));
    EXPECT_EQ(Log().find("<<< Stack Dump All Threads >>>"), std::string::npos);
}

TEST_F(TestingDump, ReportsOfOtherThreadsAreNoRecords) {
    const std::string tree = Path("tree");
    for (const char *d : {"tmp_output", "ref", "initial_input", "log"})
        std::filesystem::create_directories(tree + "/" + d);
    Start({"prog", "-no_env_db", "-test_mode", "collect", "-test_dir", tree, "-stack_dump_enable", "off"});
    Zel_Testing_Init();
    Zel_Test_Files_Open("s");
    std::thread other([] { Zel_Error_Print(ZELD_ERROR_RECOVER, "client", "from another thread", nullptr, nullptr); });
    other.join();
    Zel_Error_Print(ZELD_ERROR_RECOVER, "client", "from the main thread", nullptr, nullptr);
    Zel_Test_Files_Close();
    const std::string ref = ReadFile(tree + "/ref/s.ref");
    EXPECT_NE(ref.find("from the main thread"), std::string::npos) << ref;
    EXPECT_EQ(ref.find("from another thread"), std::string::npos) << ref;
    EXPECT_NE(Log().find("from another thread"), std::string::npos);  // still in the error log
}

}  // namespace
