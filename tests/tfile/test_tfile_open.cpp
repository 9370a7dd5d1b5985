// Typed-file open, close, status and verification: every open status with
// a file made to hit it, update-close stamping, the checksum, the reliable
// opens, and the rules that keep a user's file from being lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "platform/zel_oe_file.h"
#include "tfile_test_util.h"

using namespace tft;

namespace {

class TfileOpen : public TfileTest {
protected:
    void SetUp() override {
        TfileTest::SetUp();
        Build();
    }
    std::string Raw(const std::string &p) { return ReadFile(p); }
    void Poke(const std::string &p, long off, const std::string &bytes) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(off);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(TfileOpen, SaveThenLoadRoundTrip) {
    ASSERT_EQ(Save(kMdl, "ring", "hello world, contents"), 1);
    EXPECT_EQ(PathOf(kMdl, "ring"), A("ring.mdl"));
    int st = -100;
    EXPECT_EQ(Load(kMdl, "ring", &st), "hello world, contents");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(Zel_Tfile_Check(kMdl, "ring", 1), 1);
    const std::string raw = Raw(A("ring.mdl"));
    ASSERT_EQ(raw.size(), 512u + 21u);
    EXPECT_EQ(raw.substr(0, 16), "TAV_9_Tfile_Hdr_");
}

}  // namespace
