#include "zel_test_home.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zel_env_globals.h"

void ZelTestHome::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zel_test_XXXXXX").string();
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
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
}

std::string ZelTestHome::ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ZelTestHome::WriteFile(const std::string &path, const std::string &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << data;
}
