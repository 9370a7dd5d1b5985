// Arrivals reach their handlers through the real helper thread and event
// queue (loop callbacks off, as by default): data left in a socket after a
// handler returns is announced again, messages taken outside a handler
// release the ones behind them, a connection that arrives while descriptors
// are exhausted is accepted once they are free, and a peer that never reads
// cannot stop timers or other ports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// The receiving port of the datagram tests and the port that names senders.
int g_rx = -1, g_from = -1;

class IpcNotify : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Ipc_Init();
        ASSERT_EQ(Zel_Event_Use_Callbacks_Get(), 0);
    }
    static int PortNumber(int port) {
        int16_t n = 0;
        EXPECT_EQ(Zel_Ipc_Port_Handle_To_Port_Number(port, &n), 1);
        return static_cast<uint16_t>(n);
    }
    // The datagram route of the tests: g_rx receives (g_from names the
    // sender), tx sends through dest, which points at g_rx.
    static void OpenDatagramRoute(int *tx, int *dest) {
        g_rx = Zel_Ipc_Port_Create();
        g_from = Zel_Ipc_Port_Create();
        *tx = Zel_Ipc_Port_Create();
        *dest = Zel_Ipc_Port_Create();
        ASSERT_EQ(Zel_Ipc_Port_Open(g_rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
        ASSERT_EQ(Zel_Ipc_Port_Open(*tx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
        ASSERT_EQ(Zel_Ipc_Port_Open(*dest, "127.0.0.1", PortNumber(g_rx), 1), 1);
    }
    // Serves the event queue (helper-thread notifications and timers) until
    // done() or the time is up; no direct port scan.
    template <typename F>
    static bool Serve(F done, double seconds = 5.0) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > end) return false;
            Zel_Event_Events_Process();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }
};

// ---- datagrams ----------------------------------------------------------

std::vector<std::string> g_got;

// Takes one datagram per call, as the handler contract allows.
void take_one_datagram(int port) {
    char buf[32] = {};
    if (Zel_Ipc_Msg_Recv(g_from, port, buf, sizeof buf - 1, 1) == ZELD_IPC_RECV_DATA) g_got.emplace_back(buf);
}

TEST_F(IpcNotify, DatagramsArrivingTogetherAreAllDelivered) {
    int tx = -1, dest = -1;
    ASSERT_NO_FATAL_FAILURE(OpenDatagramRoute(&tx, &dest));
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, take_one_datagram), 1);
    g_got.clear();
    const std::vector<std::string> sent = {"d1", "d2", "d3", "d4", "d5"};
    for (const std::string &s : sent) ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, s.c_str(), 3), 1);
    EXPECT_TRUE(Serve([] { return g_got.size() >= 5; }, 3.0)) << g_got.size() << " of 5 delivered";
    EXPECT_EQ(g_got, sent);
}

TEST_F(IpcNotify, HeldHelperAnnouncesAfterRelease) {
    int tx = -1, dest = -1;
    ASSERT_NO_FATAL_FAILURE(OpenDatagramRoute(&tx, &dest));
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, take_one_datagram), 1);
    g_got.clear();
    ASSERT_EQ(Zel_Ipc_Hold(), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "h1", 3), 1);
    Serve([] { return false; }, 0.2);
    EXPECT_TRUE(g_got.empty());
    ASSERT_EQ(Zel_Ipc_Release(), 1);
    EXPECT_TRUE(Serve([] { return !g_got.empty(); }, 3.0));
    EXPECT_EQ(g_got, std::vector<std::string>{"h1"});
}

// ---- reliable messages taken outside the handler --------------------------

int g_server = -1, g_client = -1;

// Server handler: on "go", three replies in one burst.
void burst_on_go(int port) {
    char buf[16] = {};
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf, sizeof buf - 1) != ZELD_IPC_RECV_DATA || n != 2) return;
    for (const char *r : {"r1", "r2", "r3"}) Zel_Ipc_Msg_Send_Reliable(port, r, 2);
}

TEST_F(IpcNotify, ConnectingSideTakesABurstOutsideTheHandler) {
    g_server = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    g_client = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_client, "127.0.0.1", PortNumber(g_server), 1), 1);
    ASSERT_TRUE(Serve([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_server, burst_on_go), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send_Reliable(g_client, "go", 2), 1);
    std::vector<std::string> got;
    Serve(
        [&] {
            char buf[16] = {};
            while (Zel_Ipc_Msg_Recv_Reliable(g_client, buf, sizeof buf - 1) == ZELD_IPC_RECV_DATA)
                got.emplace_back(buf);
            return got.size() >= 3;
        },
        3.0);
    EXPECT_EQ(got, (std::vector<std::string>{"r1", "r2", "r3"}));
}

// Server handler that defers the take to a timer (one timer per waiting
// message: the handler is called again while the message waits).
std::vector<std::string> g_deferred;
std::atomic<bool> g_timer_pending{false};

void take_from_timer() {
    g_timer_pending = false;
    char buf[16] = {};
    if (Zel_Ipc_Msg_Recv_Reliable(g_server, buf, sizeof buf - 1) == ZELD_IPC_RECV_DATA) g_deferred.emplace_back(buf);
}

void defer_to_timer(int) {
    if (g_timer_pending.exchange(true)) return;
    Zel_Timer_Schedule(0.005, take_from_timer, nullptr);
}

TEST_F(IpcNotify, AcceptingSideTakesFromATimer) {
    g_server = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    const int fd = LoopbackConnect(PortNumber(g_server));
    ASSERT_TRUE(Serve([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_server, defer_to_timer), 1);
    g_deferred.clear();
    // Three framed messages in one write.
    std::string wire;
    for (const char *m : {"m1", "m2", "m3"}) {
        const unsigned char prefix[16] = {0, 2, 0, 0x41, 0, 2, 0, 0x41, 0, 0, 0, 4, 0, 0, 0, 2};
        wire.append(reinterpret_cast<const char *>(prefix), 16);
        wire += m;
    }
    ASSERT_EQ(zel_oe_sock_sendto(fd, wire.data(), static_cast<long>(wire.size()), nullptr),
              static_cast<long>(wire.size()));
    EXPECT_TRUE(Serve([] { return g_deferred.size() >= 3; }, 3.0)) << g_deferred.size() << " of 3 taken";
    EXPECT_EQ(g_deferred, (std::vector<std::string>{"m1", "m2", "m3"}));
    zel_oe_sock_close(fd);
}

// ---- descriptors exhausted while a connection arrives ------------------------

TEST_F(IpcNotify, ConnectionArrivingWithoutFreeDescriptorsIsAcceptedLater) {
    g_server = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    const int port = PortNumber(g_server);
    // The peer's socket exists before the table fills; connecting needs no
    // new descriptor in this process.
    const int peer = zel_oe_sock_stream();
    const int saved_stderr = dup(2);
    const int report_file = open(Path("report").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(report_file, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(peer + 64) < old.rlim_cur ? static_cast<rlim_t>(peer + 64) : old.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    Zel_Oe_Sockaddr a = {};
    a.family = AF_INET;
    a.port = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    zel_oe_sock_resolve("127.0.0.1", &a.addr);
    ASSERT_EQ(zel_oe_sock_connect(peer, &a), 0);
    // Standard error goes to a file opened beforehand (capturing it needs a
    // descriptor there is none of).
    dup2(report_file, 2);
    Serve([] { return false; }, 0.3);
    dup2(saved_stderr, 2);
    EXPECT_EQ(ZelI_Ipc_Port_Table[g_server].status, ZELD_IPC_UNASSIGNED);

    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    close(saved_stderr);
    close(report_file);
    EXPECT_NE(ReadFile(Path("report")).find("Error in accept() call."), std::string::npos);
    // No second peer: the pending connection itself must be served.
    EXPECT_TRUE(Serve([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }, 3.0));
    const char msg[] = "\0\2\0\x41\0\2\0\x41\0\0\0\4\0\0\0\2hi";
    ASSERT_EQ(zel_oe_sock_sendto(peer, msg, 18, nullptr), 18);
    EXPECT_TRUE(Serve([] { return Zel_Ipc_Msg_Reliable_Size(g_server) == 2; }, 3.0));
    zel_oe_sock_close(peer);
}

// ---- a peer that sends but never reads --------------------------------------

std::atomic<int> g_ticks{0};
std::atomic<bool> g_ticking{true};

void tick() {
    ++g_ticks;
    if (g_ticking) Zel_Timer_Schedule(0.02, tick, nullptr);
}

int g_dgram_rx = -1, g_dgram_from = -1;
std::atomic<int> g_dgrams{0};

void count_datagrams(int port) {
    char buf[8];
    while (Zel_Ipc_Msg_Recv(g_dgram_from, port, buf, sizeof buf, 1) == ZELD_IPC_RECV_DATA) ++g_dgrams;
}

TEST_F(IpcNotify, PeerThatNeverReadsCannotFreezeTheProcess) {
    g_server = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    const int peer = LoopbackConnect(PortNumber(g_server));
    ASSERT_TRUE(Serve([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    // The peer sends now and then and never reads.
    const char msg[] = "\0\2\0\x41\0\2\0\x41\0\0\0\4\0\0\0\2hi";
    ASSERT_EQ(zel_oe_sock_sendto(peer, msg, 18, nullptr), 18);
    zel_oe_sock_buffer_size(peer, 0, 4096);
    Zel_Ipc_Port_Send_Buffer_Size_Set(g_server, 4096);
    // Another port and a timer that must keep being served meanwhile.
    g_dgram_rx = Zel_Ipc_Port_Create();
    g_dgram_from = Zel_Ipc_Port_Create();
    const int tx = Zel_Ipc_Port_Create(), dest = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(g_dgram_rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(tx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(dest, "127.0.0.1", PortNumber(g_dgram_rx), 1), 1);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_dgram_rx, count_datagrams), 1);
    Zel_Timer_Schedule(0.02, tick, nullptr);

    // Should the send ever block for good, the peer is closed after a while
    // so that the test ends (and fails) instead of hanging.
    std::atomic<bool> finished{false}, peer_closed{false};
    std::thread watchdog([&] {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!finished && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) {
            // A reset: whatever waits to be sent fails at once.
            linger l = {1, 0};
            setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(peer);
            peer_closed = true;
        }
    });
    std::thread datagrams([&] {
        while (!finished) {
            Zel_Oe_Sockaddr to = {};
            to.family = AF_INET;
            const int p = PortNumber(g_dgram_rx);
            to.port = static_cast<uint16_t>(((p & 0xFF) << 8) | ((p >> 8) & 0xFF));
            zel_oe_sock_resolve("127.0.0.1", &to.addr);
            const int s = zel_oe_sock_dgram();
            zel_oe_sock_sendto(s, "x", 1, &to);
            close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    (void)tx;

    Zel_Ipc_Send_Time_Limit_Set(0.5);
    const std::string big(65536, 'b');
    int rc = 1, sends = 0;
    int ticks_before = 0, dgrams_before = 0;
    ::testing::internal::CaptureStderr();
    while (rc == 1 && sends < 1000) {
        ticks_before = g_ticks;
        dgrams_before = g_dgrams;
        rc = Zel_Ipc_Msg_Send_Reliable(g_server, big.data(), static_cast<int>(big.size()));
        ++sends;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    finished = true;
    watchdog.join();
    datagrams.join();
    g_ticking = false;

    // The send that found no room failed after the limit, the connection is
    // treated as broken, and timers and the other port ran while it waited.
    EXPECT_EQ(rc, -1);
    EXPECT_NE(err.find("Reliable message send timed out"), std::string::npos) << err;
    EXPECT_EQ(ZelI_Ipc_Port_Table[g_server].status, ZELD_IPC_UNASSIGNED);
    EXPECT_EQ(ZelI_Ipc_Port_Table[g_server + 32].status, ZELD_IPC_LISTEN);
    EXPECT_GE(g_ticks - ticks_before, 5) << "timer ticks while the send waited";
    EXPECT_GE(g_dgrams - dgrams_before, 3) << "datagrams served while the send waited";
    char b[4];
    EXPECT_EQ(Zel_Ipc_Msg_Recv_Reliable(g_server, b, sizeof b), ZELD_IPC_RECV_BROKEN);
    EXPECT_FALSE(peer_closed.load()) << "the send had to be ended by closing the peer";
    if (!peer_closed) zel_oe_sock_close(peer);
}

// ---- the event loop's own watch ------------------------------------------------
//
// While the client's thread waits in the loop (Zel_Event_Events_Process_Wait),
// that wait watches the ports served on that thread itself.

Zel_Event_Semaphore *g_sem = nullptr;
std::atomic<int> g_off_thread{0};
std::thread::id g_client_thread;

// Takes one datagram, notes the thread it ran on, and ends the wait.
void take_and_signal(int port) {
    if (std::this_thread::get_id() != g_client_thread) ++g_off_thread;
    take_one_datagram(port);
    if (g_sem != nullptr) Zel_Event_Semaphore_Set(g_sem);
}

// Waits in the loop until the handler signals (perhaps already before the
// call), at most `seconds`; the semaphore is cleared again afterwards.
bool WaitInLoop(double seconds) {
    const bool signalled = Zel_Event_Events_Process_Wait(g_sem, seconds) == 1;
    Zel_Event_Semaphore_Reset(g_sem);
    return signalled;
}

class IpcLoopWatch : public IpcNotify {
protected:
    int tx = -1, dest = -1;
    void SetUp() override {
        IpcNotify::SetUp();
        g_client_thread = std::this_thread::get_id();
        g_off_thread = 0;
        g_got.clear();
        g_sem = Zel_Event_Semaphore_Create();
        ASSERT_NO_FATAL_FAILURE(OpenDatagramRoute(&tx, &dest));
    }
    void TearDown() override {
        Zel_Event_Semaphore_Destroy(g_sem);
        g_sem = nullptr;
        IpcNotify::TearDown();
    }
};

TEST_F(IpcLoopWatch, HoldKeepsTheWaitingLoopFromDeliveringToo) {
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, take_and_signal), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "w0", 3), 1);
    ASSERT_TRUE(WaitInLoop(3.0));
    ASSERT_EQ(Zel_Ipc_Hold(), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "w1", 3), 1);
    EXPECT_FALSE(WaitInLoop(0.3)) << "delivered while held";
    ASSERT_EQ(Zel_Ipc_Release(), 1);
    EXPECT_TRUE(WaitInLoop(3.0));
    EXPECT_EQ(g_got, (std::vector<std::string>{"w0", "w1"}));
    EXPECT_EQ(g_off_thread.load(), 0);
}

// The loop waited and took the port's arrivals itself (the helper, woken by
// the same arrivals, left the port to the waiting loop); afterwards the
// thread only runs events without waiting, and the helper must take the
// port over again.
size_t g_signal_at = 0;
void take_and_signal_at(int port) {
    if (std::this_thread::get_id() != g_client_thread) ++g_off_thread;
    take_one_datagram(port);
    if (g_got.size() == g_signal_at) Zel_Event_Semaphore_Set(g_sem);
}

TEST_F(IpcLoopWatch, HelperTakesOverOnceTheLoopStopsWaiting) {
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, take_and_signal_at), 1);
    std::vector<std::string> sent;
    for (int i = 0; i < 8; ++i) sent.push_back("a" + std::to_string(i));
    g_signal_at = sent.size();
    // Sent one by one while the loop waits, from another thread.
    std::thread sender([&] {
        for (const std::string &m : sent) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Zel_Ipc_Msg_Send(tx, dest, m.c_str(), 3);
        }
    });
    EXPECT_TRUE(WaitInLoop(5.0));
    sender.join();
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "b1", 3), 1);
    sent.push_back("b1");
    EXPECT_TRUE(Serve([&] { return g_got.size() >= sent.size(); }, 3.0))
        << "not announced once the loop stopped waiting";
    EXPECT_EQ(g_got, sent);
    EXPECT_EQ(g_off_thread.load(), 0);
}

// Immediate handlers run on the helper thread even while the client's thread
// waits in the loop, whether the port became immediate before its socket was
// opened or after the loop had served it.
TEST_F(IpcLoopWatch, ImmediateHandlersStayOnTheHelperWhileTheLoopWaits) {
    // Served by the loop first, then made immediate.
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, take_and_signal), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "l1", 3), 1);
    ASSERT_TRUE(WaitInLoop(3.0));
    ASSERT_EQ(g_off_thread.load(), 0);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register_Immediate(g_rx, take_and_signal), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "i1", 3), 1);
    EXPECT_TRUE(WaitInLoop(3.0));
    EXPECT_EQ(g_off_thread.load(), 1);
    // Made immediate before its socket exists.
    const int late = Zel_Ipc_Port_Create(), late_dest = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register_Immediate(late, take_and_signal), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(late, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(late_dest, "127.0.0.1", PortNumber(late), 1), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, late_dest, "i2", 3), 1);
    EXPECT_TRUE(WaitInLoop(3.0));
    EXPECT_EQ(g_off_thread.load(), 2);
    EXPECT_EQ(g_got, (std::vector<std::string>{"l1", "i1", "i2"}));
}

// A handler that waits in the loop itself (as a send waiting for room does)
// while other ports were reported in the same batch: the nested wait serves
// its own arrivals, and the rest of the outer batch is still delivered.
int g_c_rx = -1, g_c_dest = -1, g_tx = -1;
Zel_Event_Semaphore *g_nested = nullptr;
std::vector<std::string> g_order;

void nested_outer(int port) {
    take_one_datagram(port);
    g_order.push_back("A:" + g_got.back());
    Zel_Ipc_Msg_Send(g_tx, g_c_dest, "c", 2);
    g_order.push_back(Zel_Event_Events_Process_Wait(g_nested, 3.0) == 1 ? "nested served" : "nested timed out");
}
void nested_inner(int port) {
    take_one_datagram(port);
    g_order.push_back("C:" + g_got.back());
    Zel_Event_Semaphore_Set(g_nested);
}
void nested_other(int port) {
    take_one_datagram(port);
    g_order.push_back("B:" + g_got.back());
    Zel_Event_Semaphore_Set(g_sem);
}

TEST_F(IpcLoopWatch, HandlerWaitingInTheLoopKeepsTheRestOfItsBatch) {
    g_tx = tx;
    g_order.clear();
    g_nested = Zel_Event_Semaphore_Create();
    const int b_rx = Zel_Ipc_Port_Create(), b_dest = Zel_Ipc_Port_Create();
    g_c_rx = Zel_Ipc_Port_Create();
    g_c_dest = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(b_rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(b_dest, "127.0.0.1", PortNumber(b_rx), 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(g_c_rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(g_c_dest, "127.0.0.1", PortNumber(g_c_rx), 1), 1);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_rx, nested_outer), 1);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(b_rx, nested_other), 1);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_c_rx, nested_inner), 1);
    // Sent while the loop waits, back to back, so that the waiting loop
    // takes both in one batch.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Zel_Ipc_Msg_Send(tx, dest, "a", 2);
        Zel_Ipc_Msg_Send(tx, b_dest, "b", 2);
    });
    EXPECT_TRUE(WaitInLoop(3.0)) << "B never delivered";
    sender.join();
    std::sort(g_order.begin(), g_order.end());
    EXPECT_EQ(g_order, (std::vector<std::string>{"A:a", "B:b", "C:c", "nested served"}));
    Zel_Event_Semaphore_Destroy(g_nested);
}

}  // namespace
