// The fault loop over the ports package's socket calls: each connect,
// accept, send and receive the operations make is refused in turn (and
// every one after it, until the run ends), then the hook is disarmed and the
// same ports must recover: no message lost, doubled or cut, no port left
// half open, no descriptor kept.  The peers use the system's calls
// directly, so only the library's own calls meet the faults.

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_fault_loop.h"
#include "zel_test_home.h"
#include "ipc_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

// Raw sockets of the test's peers (the system's calls, not the library's).
int RawConnect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    return s;
}

// Non-blocking: an accept finds a connection or nothing.
int RawListen(int *port) {
    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(l, 4), 0);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return l;
}

// Every byte the peer sends within the time (stops early once `until`
// bytes are in).
std::string RawReadFor(int fd, double seconds, size_t until = ~size_t{0}) {
    std::string got;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (got.size() < until && Clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char b[4096];
        const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    return got;
}

int PortNumber(int port) {
    int16_t n = 0;
    EXPECT_EQ(Zel_Ipc_Port_Handle_To_Port_Number(port, &n), 1);
    return static_cast<uint16_t>(n);
}

// ---- an accepted connection: three messages in, three replies out --------

int g_port = -1;
std::vector<std::string> g_taken;
std::vector<int> g_unsent;  // replies whose send failed, by number
Zel_Event_Semaphore *g_sem = nullptr;

void SendReply(int i) {
    const std::string r = "reply " + std::to_string(i);
    if (Zel_Ipc_Msg_Send_Reliable(g_port, r.data(), static_cast<int>(r.size())) != 1) g_unsent.push_back(i);
}

void OnMessage(int port) {
    char buf[64];
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf, sizeof buf) != ZELD_IPC_RECV_DATA) return;
    g_taken.emplace_back(buf, static_cast<size_t>(n));
    SendReply(static_cast<int>(g_taken.size()) - 1);
    Zel_Event_Semaphore_Set(g_sem);
}

// Lets the time limits of the loop's waits run out (each holds a timer
// until it fires), so that the memory count sees none of them.
void Settle() {
    Zel_Event_Semaphore_Reset(g_sem);
    Zel_Event_Events_Process_Wait(g_sem, 0.05);
}

// Serves the loop until three messages are taken (and every reply is sent)
// or the time is up.
void Serve(double seconds, bool resend) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (resend) {
            std::vector<int> again;
            again.swap(g_unsent);
            for (int i : again) SendReply(i);
        }
        if (g_taken.size() >= 3 && g_unsent.empty()) return;
        Zel_Event_Semaphore_Reset(g_sem);
        Zel_Event_Events_Process_Wait(g_sem, 0.01);
    }
}

class FaultLoopIpc : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Ipc_Init();
        g_sem = Zel_Event_Semaphore_Create();
    }
    void TearDown() override {
        Zel_Event_Semaphore_Destroy(g_sem);
        ZelTestHome::TearDown();
    }
    // One exchange on an accepting port: the body of the loop (armed), or a
    // warm-up (the reader keeps its message buffer with the table entry).
    static int Accepting(int *raw) {
        g_taken.clear();
        g_unsent.clear();
        g_port = Zel_Ipc_Port_Create();
        EXPECT_EQ(Zel_Ipc_Port_Open_Reliable(g_port, nullptr, 0, 1), 1);
        EXPECT_EQ(Zel_Ipc_IO_Handler_Register(g_port, OnMessage), 1);
        *raw = RawConnect(PortNumber(g_port));
        const std::string wire = Framed("message 0") + Framed("message 1") + Framed("message 2");
        EXPECT_EQ(send(*raw, wire.data(), wire.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wire.size()));
        return g_port;
    }
};

TEST_F(FaultLoopIpc, FailedSocketCallsLoseNoMessageOnAnAcceptedConnection) {
    const std::string replies = Framed("reply 0") + Framed("reply 1") + Framed("reply 2");
    {
        int raw;
        Accepting(&raw);
        Serve(5.0, true);
        EXPECT_EQ(RawReadFor(raw, 5.0, replies.size()), replies);
        close(raw);
        Zel_Ipc_Port_Destroy(g_port);
        Settle();
    }
    const int descriptors = OpenDescriptors();
    int raw = -1;
    const int points = ZelFaultLoop(
        ZelFault::Socket,
        [&](int64_t) {
            Accepting(&raw);
            // Under the fault, for as long as a clean exchange takes (and
            // a little more): refused accepts are retried, refused receives
            // announced again, refused sends fail their call.
            Serve(0.2, false);
        },
        [&](const ZelFaultRun &run) {
            // The hook is off: the same port recovers.
            Serve(5.0, true);
            EXPECT_EQ(g_taken, (std::vector<std::string>{"message 0", "message 1", "message 2"}));
            EXPECT_TRUE(g_unsent.empty());
            // Every reply once, whole, in order, then nothing more.
            EXPECT_EQ(RawReadFor(raw, 5.0, replies.size()), replies);
            EXPECT_EQ(RawReadFor(raw, 0.05), "");
            if (run.injected) {
                EXPECT_GE(run.reports, 1) << "a refused call went unreported";
            } else {
                EXPECT_EQ(run.reports, 0) << run.title << ": " << run.message;
            }
            close(raw);
            EXPECT_EQ(Zel_Ipc_Port_Destroy(g_port), 1);
            EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was kept";
            Settle();
        });
    EXPECT_GE(points, 3);  // the accept, a receive and a send at least
    ZelFaultPointsPrint("accepted reliable exchange", ZelFault::Socket, points);
}

// ---- a connecting port: the connect and the first send ---------------------

TEST_F(FaultLoopIpc, FailedConnectOrSendLeavesNoHalfOpenPort) {
    int listen_port;
    const int l = RawListen(&listen_port);
    const std::string frame = Framed("hello");
    const int descriptors = OpenDescriptors();
    int port = -1, opened = 0, sent = 0;
    const int points = ZelFaultLoop(
        ZelFault::Socket,
        [&](int64_t) {
            port = Zel_Ipc_Port_Create();
            opened = Zel_Ipc_Port_Open_Reliable(port, "127.0.0.1", listen_port, 1);
            sent = opened == 1 ? Zel_Ipc_Msg_Send_Reliable(port, "hello", 5) : 0;
        },
        [&](const ZelFaultRun &run) {
            pollfd p = {l, POLLIN, 0};
            poll(&p, 1, opened == 1 ? 5000 : 0);
            const int conn = accept4(l, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (opened != 1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(run.message, "Error in connect() call.");
                EXPECT_EQ(ZelI_Ipc_Port_Table[port].status, ZELD_IPC_UNASSIGNED);
                EXPECT_EQ(ZelI_Ipc_Port_Table[port].socket, -1);
                // The refused connection was never made.
                EXPECT_LT(conn, 0) << "a connection was made";
            } else {
                EXPECT_EQ(ZelI_Ipc_Port_Table[port].status, ZELD_IPC_CONNECTED);
                ASSERT_GE(conn, 0);
                if (sent != 1) {
                    EXPECT_TRUE(run.injected);
                    EXPECT_EQ(run.message, "Error in sendto call.");
                    // Nothing of the refused message went out; the next
                    // one goes out whole.
                    EXPECT_EQ(Zel_Ipc_Msg_Send_Reliable(port, "hello", 5), 1);
                }
                EXPECT_EQ(RawReadFor(conn, 5.0, frame.size()), frame);
                EXPECT_EQ(RawReadFor(conn, 0.05), "");
            }
            if (conn >= 0) close(conn);
            EXPECT_EQ(Zel_Ipc_Port_Destroy(port), 1);
            EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was kept";
        });
    EXPECT_EQ(points, 2);  // the connect, the send
    ZelFaultPointsPrint("connecting reliable open and send", ZelFault::Socket, points);
    close(l);
}

// ---- datagrams ---------------------------------------------------------------

TEST_F(FaultLoopIpc, FailedDatagramCallsKeepThePortsAndTheDatagram) {
    const int rx = Zel_Ipc_Port_Create(), tx = Zel_Ipc_Port_Create(), to = Zel_Ipc_Port_Create();
    const int from = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(tx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(to, "127.0.0.1", PortNumber(rx), 1), 1);
    char buf[16];
    int sent = 0, got = 0;
    const int points = ZelFaultLoop(
        ZelFault::Socket,
        [&](int64_t) {
            sent = Zel_Ipc_Msg_Send(tx, to, "datagram", 8);
            got = sent == 1 ? Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 0) : 0;
        },
        [&](const ZelFaultRun &run) {
            EXPECT_EQ(ZelI_Ipc_Port_Table[rx].status, ZELD_IPC_SOCKET);
            EXPECT_EQ(ZelI_Ipc_Port_Table[tx].status, ZELD_IPC_SOCKET);
            if (sent != 1) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(run.message, "Error in sendto call.");
                // Nothing went out.
                EXPECT_EQ(Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 1), ZELD_IPC_RECV_NO_DATA);
                return;
            }
            if (got != ZELD_IPC_RECV_DATA) {
                EXPECT_TRUE(run.injected);
                EXPECT_EQ(got, -1);
                EXPECT_EQ(run.message, "Error in blocking recvfrom() call");
                // The datagram waits for the next receive.
                EXPECT_EQ(Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 0), ZELD_IPC_RECV_DATA);
            }
            EXPECT_EQ(std::string(buf, 8), "datagram");
            EXPECT_EQ(Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 1), ZELD_IPC_RECV_NO_DATA);
        });
    EXPECT_EQ(points, 2);  // the send, the receive
    ZelFaultPointsPrint("datagram send and receive", ZelFault::Socket, points);
    for (int p : {rx, tx, to, from}) Zel_Ipc_Port_Destroy(p);
}

}  // namespace
