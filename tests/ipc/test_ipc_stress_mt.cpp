// Bursts through the real helper thread and event loop: 1000 datagrams or
// 1000 reliable messages written at once by a peer on another thread, taken
// in the handler, outside it (by the code around the loop) or from a timer,
// on the accepting and on the connecting side of a connection.  Every one
// must arrive once and in order.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/zel_oe_ipc.h"
#include "zel.h"
#include "zel_test_home.h"
#include "ipc_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBurst = 1000;

enum class Side { Datagram, Accepting, Connecting };
enum class Take { InHandler, Outside, FromTimer };

struct Case {
    Side side;
    Take take;
    const char *name;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Message i: its number (4 bytes, big-endian) and a filler whose length
// varies with i; every 97th reliable message is long enough to be received
// straight into the message buffer.
std::string Body(int i, bool reliable) {
    std::string b = {static_cast<char>(i >> 24), static_cast<char>(i >> 16), static_cast<char>(i >> 8),
                     static_cast<char>(i)};
    const size_t fill = reliable && i % 97 == 0 ? 70000 : static_cast<size_t>(i % 61);
    b.append(fill, static_cast<char>('a' + i % 26));
    return b;
}

Zel_Oe_Sockaddr Loopback(int port) {
    Zel_Oe_Sockaddr a = {};
    a.family = AF_INET;
    a.port = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    zel_oe_sock_resolve("127.0.0.1", &a.addr);
    return a;
}

bool WriteAll(int fd, const std::string &data) {
    size_t off = 0;
    while (off < data.size()) {
        const long n = zel_oe_sock_sendto(fd, data.data() + off, static_cast<long>(data.size() - off), nullptr);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// State shared by the handlers, the timer and the test (all on the loop's
// thread, apart from the peer thread which only writes its socket).
int g_port = -1, g_from = -1;
bool g_reliable = false;
Take g_take = Take::InHandler;
std::vector<int> g_seen;
bool g_bad_body = false;
bool g_timer_pending = false;
Zel_Event_Semaphore *g_sem = nullptr;

// Takes one message; its result code.
int TakeOne() {
    static std::vector<char> buf(80000);
    const int rc = g_reliable ? Zel_Ipc_Msg_Recv_Reliable(g_port, buf.data(), static_cast<int>(buf.size()))
                              : Zel_Ipc_Msg_Recv(g_from, g_port, buf.data(), static_cast<int>(buf.size()), 1);
    if (rc != ZELD_IPC_RECV_DATA) return rc;
    const int i = (static_cast<unsigned char>(buf[0]) << 24) | (static_cast<unsigned char>(buf[1]) << 16) |
                  (static_cast<unsigned char>(buf[2]) << 8) | static_cast<unsigned char>(buf[3]);
    const std::string want = Body(i, g_reliable);
    if (i < 0 || i >= kBurst || std::string(buf.data(), want.size()) != want) g_bad_body = true;
    g_seen.push_back(i);
    return rc;
}

void TakeAll() {
    while (TakeOne() == ZELD_IPC_RECV_DATA) {
    }
}

void TimerTake() {
    g_timer_pending = false;
    TakeAll();
    if (static_cast<int>(g_seen.size()) >= kBurst) Zel_Event_Semaphore_Set(g_sem);
}

void ScheduleTake() {
    if (g_timer_pending) return;
    g_timer_pending = true;
    Zel_Timer_Schedule(0.001, TimerTake, nullptr);
}

void OnReady(int) {
    switch (g_take) {
        case Take::InHandler:
            TakeOne();  // one per call, as the handler contract allows
            if (static_cast<int>(g_seen.size()) >= kBurst) Zel_Event_Semaphore_Set(g_sem);
            break;
        case Take::Outside: Zel_Event_Semaphore_Set(g_sem); break;
        case Take::FromTimer: ScheduleTake(); break;
    }
}

// The connecting side has no handler of its own: a timer that keeps coming
// back takes what has arrived.
bool g_ticking = false;
void Tick() {
    TimerTake();
    if (g_ticking) Zel_Timer_Schedule(0.001, Tick, nullptr);
}

class IpcBurst : public ZelTestHome, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Ipc_Init();
        ASSERT_EQ(Zel_Event_Use_Callbacks_Get(), 0);
        g_seen.clear();
        g_bad_body = false;
        g_timer_pending = false;
        g_sem = Zel_Event_Semaphore_Create();
    }
    void TearDown() override {
        Zel_Event_Semaphore_Destroy(g_sem);
        ZelTestHome::TearDown();
    }
    static int PortNumber(int port) {
        int16_t n = 0;
        EXPECT_EQ(Zel_Ipc_Port_Handle_To_Port_Number(port, &n), 1);
        return static_cast<uint16_t>(n);
    }
    // Runs the event loop until every message is in (or the time is up);
    // messages taken outside the handler are taken here, between rounds.
    static void RunLoop(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (static_cast<int>(g_seen.size()) < kBurst && Clock::now() < end) {
            Zel_Event_Semaphore_Reset(g_sem);
            Zel_Event_Events_Process_Wait(g_sem, 0.05);
            if (g_take == Take::Outside) TakeAll();
        }
        // Nothing more may come: every message once.
        Zel_Event_Semaphore_Reset(g_sem);
        Zel_Event_Events_Process_Wait(g_sem, 0.1);
        if (g_take == Take::Outside) TakeAll();
    }
    static void ExpectAllInOrder() {
        EXPECT_FALSE(g_bad_body);
        ASSERT_EQ(static_cast<int>(g_seen.size()), kBurst);
        for (int i = 0; i < kBurst; ++i)
            if (g_seen[static_cast<size_t>(i)] != i) {
                ADD_FAILURE() << "message " << i << " arrived as " << g_seen[static_cast<size_t>(i)];
                break;
            }
    }
};

TEST_P(IpcBurst, AllDeliveredOnceInOrder) {
    const Case c = GetParam();
    g_take = c.take;
    g_reliable = c.side != Side::Datagram;
    std::thread peer;
    int raw = -1, raw_listen = -1;

    if (c.side == Side::Datagram) {
        g_port = Zel_Ipc_Port_Create();
        g_from = Zel_Ipc_Port_Create();
        ASSERT_EQ(Zel_Ipc_Port_Open(g_port, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
        // Room for the whole burst (datagrams beyond the receive buffer
        // would be dropped by the system, not by the library).
        const int fd = ZelI_Ipc_Port_Table[g_port].socket;
        const int size = 8 << 20;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            GTEST_SKIP() << "a receive buffer for 1000 datagrams needs CAP_NET_ADMIN";
        ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_port, OnReady), 1);
        const Zel_Oe_Sockaddr to = Loopback(PortNumber(g_port));
        peer = std::thread([to] {
            const int s = zel_oe_sock_dgram();
            for (int i = 0; i < kBurst; ++i) {
                const std::string b = Body(i, false);
                zel_oe_sock_sendto(s, b.data(), static_cast<long>(b.size()), &to);
            }
            close(s);
        });
    } else if (c.side == Side::Accepting) {
        g_port = Zel_Ipc_Port_Create();
        ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_port, nullptr, 0, 1), 1);
        raw = zel_oe_sock_stream();
        const Zel_Oe_Sockaddr to = Loopback(PortNumber(g_port));
        ASSERT_EQ(zel_oe_sock_connect(raw, &to), 0);
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (ZelI_Ipc_Port_Table[g_port].status != ZELD_IPC_CONNECTED && Clock::now() < end)
            Zel_Event_Events_Process();
        ASSERT_EQ(ZelI_Ipc_Port_Table[g_port].status, ZELD_IPC_CONNECTED);
        ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_port, OnReady), 1);
    } else {
        raw_listen = zel_oe_sock_stream();
        ASSERT_EQ(zel_oe_sock_bind_any(raw_listen, 0), 0);
        ASSERT_EQ(zel_oe_sock_listen(raw_listen), 0);
        Zel_Oe_Sockaddr a;
        zel_oe_sock_name(raw_listen, &a);
        const int port = ((a.port & 0xFF) << 8) | (a.port >> 8);
        g_port = Zel_Ipc_Port_Create();
        ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_port, "127.0.0.1", port, 1), 1);
        raw = zel_oe_sock_accept(raw_listen, nullptr);
        ASSERT_GE(raw, 0);
        if (c.take == Take::FromTimer) {
            g_ticking = true;
            Zel_Timer_Schedule(0.001, Tick, nullptr);
        }
    }
    if (raw >= 0) {
        peer = std::thread([raw] {
            std::string wire;
            for (int i = 0; i < kBurst; ++i) wire += Framed(Body(i, true));
            EXPECT_TRUE(WriteAll(raw, wire));
        });
    }

    RunLoop(30.0);
    g_ticking = false;
    peer.join();
    ExpectAllInOrder();
    if (raw >= 0) zel_oe_sock_close(raw);
    if (raw_listen >= 0) zel_oe_sock_close(raw_listen);
}

INSTANTIATE_TEST_SUITE_P(Bursts, IpcBurst,
                         ::testing::Values(Case{Side::Datagram, Take::InHandler, "DatagramsInHandler"},
                                           Case{Side::Datagram, Take::Outside, "DatagramsOutsideHandler"},
                                           Case{Side::Datagram, Take::FromTimer, "DatagramsFromTimer"},
                                           Case{Side::Accepting, Take::InHandler, "AcceptingInHandler"},
                                           Case{Side::Accepting, Take::Outside, "AcceptingOutsideHandler"},
                                           Case{Side::Accepting, Take::FromTimer, "AcceptingFromTimer"},
                                           Case{Side::Connecting, Take::Outside, "ConnectingOutsideHandler"},
                                           Case{Side::Connecting, Take::FromTimer, "ConnectingFromTimer"}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
