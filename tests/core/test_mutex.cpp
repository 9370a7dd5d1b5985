// Misuse of mutexes is refused and reported.  (Kept out of the threaded
// suite: releasing from a non-owner is exactly what the thread checker
// reports.)

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/zel_oe_mutex.h"
#include "zel.h"

namespace {

TEST(Mutex, MisuseIsRefused) {
    ZelE_Error_Diag_Enable = 1;
    Zel_Mutex m = Zel_Mutex_Create();
    Zel_Mutex_Acquire(m);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Mutex_Destroy(m), 0);                 // held: not freed
    std::thread([&] { Zel_Mutex_Release(m); }).join();  // not the owner
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Mutex destroy failed"), std::string::npos);
    EXPECT_NE(err.find("Mutex release failed"), std::string::npos);
    Zel_Mutex_Release(m);
    EXPECT_NE(Zel_Mutex_Destroy(m), 0);
    // The library's own mutexes cannot be destroyed through the public call.
    Zel_Mutex s = zel_oe_mutex_static();
    ASSERT_NE(s, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Zel_Mutex_Destroy(s), 0);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
