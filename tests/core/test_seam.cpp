// The platform layer's result convention: 0 or a count on success, a
// negative ZEL_OE_E* code on failure, with the system's text for reports.

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "platform/zel_oe.h"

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

}  // namespace
