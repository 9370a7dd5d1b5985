// The reliable-message reader receives a message's prefix and body in one
// call once it holds a body buffer from an earlier long message, and the
// rest of a long body together with what follows it.  Messages of every
// length after such a one (shorter, empty, exactly the buffer, longer than
// the buffer) must come out whole and in order, however the stream is cut
// into writes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/zel_oe_ipc.h"
#include "zel.h"
#include "zel_test_home.h"
#include "ipc_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lengths chosen around the reader's buffers: long ones that leave a body
// buffer behind, short and empty ones received into it, one exactly its
// size, ones longer than it (the buffer grows while bytes are in it).
const std::vector<size_t> kLengths = {20000, 7, 0,     16384,  70000, 1,     65536,  65536, 100000,
                                      3,     0, 40000, 131072, 16,    65520, 200000, 5};

std::string Body(size_t i) {
    std::string b(kLengths[i], '\0');
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    return b;
}

// What the handler must see: every message but the empty ones, which carry
// nothing to deliver and are passed over.
std::vector<std::string> Expected() {
    std::vector<std::string> out;
    for (size_t i = 0; i < kLengths.size(); ++i)
        if (kLengths[i] > 0) out.push_back(Body(i));
    return out;
}

int g_port = -1;
std::vector<std::string> g_got;
std::atomic<size_t> g_taken{0};
Zel_Event_Semaphore *g_sem = nullptr;

// Takes one message per call, as the handler contract allows.
void OnMessage(int port) {
    static std::vector<char> buf(300000);
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf.data(), static_cast<int>(buf.size())) != ZELD_IPC_RECV_DATA) return;
    g_got.emplace_back(buf.data(), static_cast<size_t>(n));
    g_taken = g_got.size();
    if (g_got.size() >= Expected().size()) Zel_Event_Semaphore_Set(g_sem);
}

class IpcReader : public ZelTestHome, public ::testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Ipc_Init();
        g_got.clear();
        g_taken = 0;
        g_sem = Zel_Event_Semaphore_Create();
    }
    void TearDown() override {
        Zel_Event_Semaphore_Destroy(g_sem);
        ZelTestHome::TearDown();
    }
};

// The parameter is the size of the writes the stream is cut into (0: one
// write for everything; kEach: each message in a write of its own once the
// one before it has been taken, so that every one meets an empty reader).
constexpr size_t kEach = ~size_t{0};

TEST_P(IpcReader, MessagesAfterALongOneComeOutWhole) {
    const size_t piece = GetParam();
    g_port = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_port, nullptr, 0, 1), 1);
    int16_t number = 0;
    ASSERT_EQ(Zel_Ipc_Port_Handle_To_Port_Number(g_port, &number), 1);
    const int port = static_cast<uint16_t>(number);
    const int raw = zel_oe_sock_stream();
    Zel_Oe_Sockaddr to = {};
    to.family = AF_INET;
    to.port = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    zel_oe_sock_resolve("127.0.0.1", &to.addr);
    ASSERT_EQ(zel_oe_sock_connect(raw, &to), 0);
    const auto connect_end = Clock::now() + std::chrono::seconds(5);
    while (ZelI_Ipc_Port_Table[g_port].status != ZELD_IPC_CONNECTED && Clock::now() < connect_end)
        Zel_Event_Events_Process();
    ASSERT_EQ(ZelI_Ipc_Port_Table[g_port].status, ZELD_IPC_CONNECTED);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_port, OnMessage), 1);

    std::string wire;
    for (size_t i = 0; i < kLengths.size(); ++i) wire += Framed(Body(i));
    std::thread peer([raw, &wire, piece] {
        if (piece == kEach) {
            size_t taken = 0;
            for (size_t i = 0; i < kLengths.size(); ++i) {
                const std::string one = Framed(Body(i));
                if (zel_oe_sock_sendto(raw, one.data(), static_cast<long>(one.size()), nullptr) !=
                    static_cast<long>(one.size()))
                    return;
                if (kLengths[i] == 0) continue;
                ++taken;
                const auto until = Clock::now() + std::chrono::seconds(10);
                while (g_taken.load() < taken && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return;
        }
        size_t off = 0;
        while (off < wire.size()) {
            const size_t want = piece == 0 ? wire.size() - off : std::min(piece, wire.size() - off);
            const long n = zel_oe_sock_sendto(raw, wire.data() + off, static_cast<long>(want), nullptr);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    });
    const std::vector<std::string> want = Expected();
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (g_got.size() < want.size() && Clock::now() < end) {
        Zel_Event_Semaphore_Reset(g_sem);
        Zel_Event_Events_Process_Wait(g_sem, 0.05);
    }
    peer.join();
    // Nothing more may come.
    Zel_Event_Semaphore_Reset(g_sem);
    Zel_Event_Events_Process_Wait(g_sem, 0.05);
    ASSERT_EQ(g_got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(g_got[i].size(), want[i].size()) << "message " << i;
        EXPECT_TRUE(g_got[i] == want[i]) << "message " << i << " differs";
    }
    zel_oe_sock_close(raw);
    Zel_Ipc_Port_Destroy(g_port);
}

INSTANTIATE_TEST_SUITE_P(Pieces, IpcReader, ::testing::Values(size_t{0}, size_t{7}, size_t{4096}, size_t{65552}, kEach),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             if (info.param == kEach) return std::string("EachAfterTheLast");
                             return info.param == 0 ? std::string("OneWrite") : "Writes" + std::to_string(info.param);
                         });

}  // namespace
