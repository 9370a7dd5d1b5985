// The platform layer's result convention: 0 or a count on success, a
// negative ZEL_OE_E* code on failure, with the system's text for reports.

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_registry.h"
#include "platform/zel_oe_time.h"
#include "zel_test_home.h"

namespace {

// Every errno keeps its own code and its own text: a report made from a
// code prints what strerror would have printed for the errno.
TEST(Seam, CodesKeepTheSystemsNumberAndText) {
    const int table[] = {ENOENT, EACCES, EEXIST, ENOSPC, EPIPE, ECONNREFUSED, EXDEV, ENOTEMPTY, EHWPOISON};
    for (int err : table) {
        const int code = zel_oe_error_from_errno(err);
        EXPECT_LT(code, 0) << err;
        EXPECT_NE(code, ZEL_OE_EOTHER) << err;
        EXPECT_EQ(std::string(zel_oe_strerror(code)), std::string(strerror(err))) << err;
    }
    EXPECT_EQ(zel_oe_error_from_errno(EWOULDBLOCK), ZEL_OE_EAGAIN);
    // No error number at all is not taken for success.
    EXPECT_EQ(zel_oe_error_from_errno(0), ZEL_OE_EOTHER);
    EXPECT_EQ(zel_oe_error_from_errno(-5), ZEL_OE_EOTHER);
    EXPECT_STREQ(zel_oe_strerror(ZEL_OE_EOTHER), "Unknown error");
    EXPECT_STREQ(zel_oe_strerror(7), "Unknown error");
}

class SeamCalls : public ZelTestHome {};

// Each failure comes back as the code of its cause, never as a bare -1 or
// as success, and success is 0 (or the descriptor or count asked for).
TEST_F(SeamCalls, FailuresCarryTheirCause) {
    const std::string dir = home_, file = dir + "/f", none = dir + "/none", sub = dir + "/d";
    const int fd = zel_oe_file_open(file.c_str(), ZEL_OE_OPEN_WRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(zel_oe_file_write(fd, "abc", 3), 3);
    EXPECT_EQ(zel_oe_file_fsync(fd), 0);
    EXPECT_EQ(zel_oe_file_close(fd), 0);
    EXPECT_EQ(zel_oe_file_close(fd), ZEL_OE_EBADF);
    char buf[8];
    EXPECT_EQ(zel_oe_file_read(fd, buf, sizeof buf), ZEL_OE_EBADF);
    EXPECT_EQ(zel_oe_file_seek(fd, 0, 0), ZEL_OE_EBADF);

    Zel_Oe_Stat st;
    EXPECT_EQ(zel_oe_file_stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.size, 3);
    EXPECT_EQ(zel_oe_file_stat(none.c_str(), &st), ZEL_OE_ENOENT);
    EXPECT_EQ(st.exists, 0);
    EXPECT_EQ(zel_oe_file_open(none.c_str(), ZEL_OE_OPEN_READ), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_file_open(dir.c_str(), ZEL_OE_OPEN_READ), ZEL_OE_EISDIR);
    EXPECT_EQ(zel_oe_file_open(file.c_str(), 99), ZEL_OE_EINVAL);
    EXPECT_EQ(zel_oe_file_create_excl(file.c_str(), 0600), ZEL_OE_EEXIST);
    EXPECT_EQ(zel_oe_file_access(file.c_str(), 4), 0);
    EXPECT_EQ(zel_oe_file_access(none.c_str(), 0), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_file_unlink(none.c_str()), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_file_rename(none.c_str(), file.c_str()), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_file_copy(none.c_str(), file.c_str()), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_file_copy(file.c_str(), dir.c_str()), ZEL_OE_EISDIR);
    EXPECT_EQ(zel_oe_file_read_prefix(dir.c_str(), buf, sizeof buf), ZEL_OE_EISDIR);
    EXPECT_EQ(zel_oe_file_read_prefix(file.c_str(), buf, sizeof buf), 3);

    EXPECT_EQ(zel_oe_dir_make(sub.c_str()), 0);
    EXPECT_EQ(zel_oe_dir_make(sub.c_str()), ZEL_OE_EEXIST);
    EXPECT_EQ(zel_oe_file_copy(file.c_str(), (sub + "/g").c_str()), 0);
    std::vector<std::string> names;
    EXPECT_EQ(zel_oe_dir_list(sub.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"g"});
    EXPECT_EQ(zel_oe_dir_list(none.c_str(), names), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_dir_list(file.c_str(), names), ZEL_OE_ENOTDIR);
    EXPECT_EQ(zel_oe_path_regular_file(file.c_str()), 1);
    EXPECT_EQ(zel_oe_path_regular_file(sub.c_str()), 0);
    EXPECT_EQ(zel_oe_path_regular_file(none.c_str()), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_chdir(none.c_str()), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_setenv("A=B", "x"), ZEL_OE_EINVAL);
    EXPECT_EQ(zel_oe_spawn_wait({"/nonexistent/program"}), ZEL_OE_ENOENT);
    EXPECT_EQ(zel_oe_spawn_wait({"/bin/sh", "-c", "exit 3"}), 3);

    zel_oe_tm tmv;
    EXPECT_EQ(zel_oe_gmtime(0, &tmv), 0);
    EXPECT_EQ(tmv.year, 70);
    EXPECT_EQ(zel_oe_gmtime(INT64_MAX, &tmv), ZEL_OE_EOVERFLOW);
}

// The fault hooks fail the calls with the codes a real disk would give.
TEST_F(SeamCalls, FaultHooksGiveTheirCodes) {
    const std::string file = home_ + "/f";
    const int fd = zel_oe_file_open(file.c_str(), ZEL_OE_OPEN_RW_TRUNC);
    ASSERT_GE(fd, 0);
    zel_oe_file_write_fault_set(2);
    EXPECT_EQ(zel_oe_file_write(fd, "abcd", 4), ZEL_OE_ENOSPC);
    zel_oe_file_write_fault_set(-1);
    zel_oe_file_read_fault_set(0);
    char buf[4];
    EXPECT_EQ(zel_oe_file_read(fd, buf, sizeof buf), ZEL_OE_EIO);
    EXPECT_EQ(zel_oe_file_read_some(fd, buf, sizeof buf), ZEL_OE_EIO);
    zel_oe_file_read_fault_set(-1);
    zel_oe_file_open_fault_set(0);
    EXPECT_EQ(zel_oe_file_open(file.c_str(), ZEL_OE_OPEN_READ), ZEL_OE_EIO);
    EXPECT_EQ(zel_oe_file_copy(file.c_str(), (file + "2").c_str()), ZEL_OE_EIO);
    zel_oe_file_open_fault_set(-1);
    EXPECT_EQ(zel_oe_file_close(fd), 0);
}

// Permission failures come back as ZEL_OE_EACCES; checked in a child that
// has dropped to an unprivileged user, since root passes every check.
TEST_F(SeamCalls, PermissionFailureIsAccessDenied) {
    const std::string dir = home_ + "/locked";
    ASSERT_EQ(zel_oe_dir_make(dir.c_str()), 0);
    ASSERT_EQ(zel_oe_file_chmod(dir.c_str(), 0700), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const std::string inside = dir + "/x";
        int bad = 0;
        if (zel_oe_file_open(inside.c_str(), ZEL_OE_OPEN_WRITE) != ZEL_OE_EACCES) bad |= 4;
        if (zel_oe_file_access(dir.c_str(), 2) != ZEL_OE_EACCES) bad |= 8;
        if (zel_oe_dir_make((dir + "/y").c_str()) != ZEL_OE_EACCES) bad |= 16;
        std::vector<std::string> names;
        if (zel_oe_dir_list(dir.c_str(), names) != ZEL_OE_EACCES) bad |= 32;
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
