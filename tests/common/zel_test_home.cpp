/*
 * Gives each test a private home directory and puts the process back afterwards. SetUp takes a
 * snapshot of the environment, the current directory and the administration directory before it
 * changes them, and TearDown works from that snapshot. EnvironmentNow serves both, first for the
 * snapshot and later to find variables added since.
 */
#include "zel_test_home.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zel_env_globals.h"

extern char **environ;

namespace {

std::map<std::string, std::string> EnvironmentNow() {
    std::map<std::string, std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq == nullptr) continue;
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
        env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

}  // namespace

void ZelTestHome::SetUp() {
    saved_env_ = EnvironmentNow();
    // With an error code, an unreadable current directory gives an empty path instead of an
    // exception, and TearDown then skips the move back.
    std::error_code cwd_ec;
    saved_cwd_ = std::filesystem::current_path(cwd_ec).string();
    saved_admin_dir_ = ZelE_Env_Admin_Dir;
    std::string tmpl = (std::filesystem::temp_directory_path() / "zel_test_XXXXXX").string();
    // A failure here leaves SetUp with home_ still empty. TearDown runs all the same, so the
    // values it restores are saved above this line.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    admin_ = home_ + "/nx_admin";
    std::filesystem::create_directories(admin_ + "/tmp");
    std::filesystem::create_directories(admin_ + "/bk");
    for (const char *v : {"TAV9_USER_HOME", "HOME"}) setenv(v, home_.c_str(), 1);
    for (const char *v : {"TMPDIR", "TEMP", "TMP"}) setenv(v, (home_ + "/tmp").c_str(), 1);
    std::filesystem::create_directories(home_ + "/tmp");
    snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", admin_.c_str());
}

void ZelTestHome::TearDown() {
    std::error_code ec;
    // A test that moved into its home comes back out before it is removed.
    if (!saved_cwd_.empty()) std::filesystem::current_path(saved_cwd_, ec);
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
    // Back to the environment of SetUp: added variables go, changed and
    // removed ones return.
    for (const auto &[name, value] : EnvironmentNow())
        if (saved_env_.find(name) == saved_env_.end()) unsetenv(name.c_str());
    for (const auto &[name, value] : saved_env_) {
        const char *now = getenv(name.c_str());
        if (now == nullptr || value != now) setenv(name.c_str(), value.c_str(), 1);
    }
    snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", saved_admin_dir_.c_str());
}

std::string ZelTestHome::ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ZelTestHome::WriteFile(const std::string &path, const std::string &data) {
    // The file stream creates no directories, so the parents have to exist before it opens.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
}
