// Test fixture: a fresh temporary home directory for each test.
//
// ZelTestHome points TAV9_USER_HOME, HOME, TMPDIR, TEMP and TMP at a new
// directory, creates "nx_admin" (with tmp and bk) inside it, points the
// administration-directory attribute at it, and removes everything when the
// test ends.  Tests never touch the real home directory.
//
// Whatever the fixture or the test changed in the process environment (the
// variables above and any a test sets or unsets), the administration
// directory and the current directory are put back as they were at SetUp, so that the tests of a binary
// also pass one after the other in a single process.
#ifndef ZEL_TEST_HOME_H
#define ZEL_TEST_HOME_H

#include <gtest/gtest.h>

#include <map>
#include <string>

class ZelTestHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of a file under the temporary home.
    std::string Path(const std::string &rel) const { return home_ + "/" + rel; }
    // The whole contents of a file ("" when it does not exist).
    static std::string ReadFile(const std::string &path);
    static void WriteFile(const std::string &path, const std::string &data);

    std::string home_;
    std::string admin_;

private:
    std::map<std::string, std::string> saved_env_;
    std::string saved_admin_dir_;
    std::string saved_cwd_;
};

#endif
