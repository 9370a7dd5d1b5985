// Ports over loopback: the table, datagrams, reliable messages and their
// wire format, the reader's state machine, waits, semaphores and the
// helper thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/zel_oe_ipc.h"
#include "zel.h"
#include "ipc_test_util.h"

namespace {

// Both ends of each exchange live in this process, on loopback: a library port on one side, and
// another library port or a raw socket of the platform's calls on the other. The tests share the
// library's global port table, so SetUp initialises the package and TearDown clears the handles. A
// reliable server uses two entries, the port's own and a listening one 32 higher, and the tests
// read both directly. Pump drives the port scan and the event queue until a condition holds; Err
// runs a step with stderr captured, so that its reports can be searched.
class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        Zel_Open(0, nullptr);
        Zel_Ipc_Init();
    }
    // Ports a test left in use are destroyed, so that the next test of the
    // same process starts with an empty table.
    void TearDown() override {
        for (int i = 0; i < ZELC_IPC_PORTS; ++i)
            if (ZelI_Ipc_Port_Table[i].status != ZELD_IPC_EMPTY) Zel_Ipc_Port_Destroy(i);
    }
    static int PortNumber(int port) {
        int16_t n = 0;
        EXPECT_EQ(Zel_Ipc_Port_Handle_To_Port_Number(port, &n), 1);
        // The number passes through a signed 16-bit value: 50000 arrives as -15536, and the cast
        // makes it 50000 again.
        return static_cast<uint16_t>(n);
    }
    // Runs the port scan until done() or the time is up.
    template <typename F>
    static bool Pump(F done, double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before the clock, so one that already holds needs no scan. One
        // that is always false keeps the scan running for the whole time, which the tests use to
        // collect reports.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Zel_Ipc_IO_Process();
            Zel_Event_Events_Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Only one stderr capture can be active at a time, so calls of Err must not be nested.
    static std::string Err(const std::function<void()> &f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Ipc, TableRefusesAThirtyThirdPortAndMisusedHandlesWithTheirReports) {
    // The table starts empty, so handles come in order from 0; after 31 no slot is left and the
    // next creation must fail.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(Zel_Ipc_Port_Create(), i);
    std::string err = Err([] { EXPECT_EQ(Zel_Ipc_Port_Create(), -1); });
    EXPECT_NE(err.find("Attempted to exceed maximum number of IPC ports (32)"), std::string::npos);
    EXPECT_EQ(Zel_Ipc_Port_Destroy(5), 1);
    // Slot 5 is the only free one, so it has to be the one given out again.
    EXPECT_EQ(Zel_Ipc_Port_Create(), 5);
    EXPECT_EQ(Zel_Ipc_Port_Open(5, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    err = Err([] { EXPECT_EQ(Zel_Ipc_Port_Open(5, ZELD_IPC_HOST_RECEIVE, 0, 1), -1); });
    EXPECT_NE(err.find("Attempted to open already opened Ipc port entry (5)."), std::string::npos);
    // The table has entries above 31 for listening, but they are not handles a caller may open.
    err = Err([] { EXPECT_EQ(Zel_Ipc_Port_Open(40, ZELD_IPC_HOST_RECEIVE, 0, 1), -1); });
    EXPECT_NE(err.find("Invalid port handle (40)."), std::string::npos);
    ::testing::internal::CaptureStdout();
    Zel_Ipc_Port_Table_Print();
    const std::string table = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(table.find("port 5: socket, fd: "), std::string::npos);
    EXPECT_NE(table.find("port 6: created, with no entry\n"), std::string::npos);
    EXPECT_EQ(Zel_Ipc_Port_Close(5), 1);
    err = Err([] { EXPECT_EQ(Zel_Ipc_Port_Close(5), -1); });
    EXPECT_NE(err.find("Port entry (5) not open."), std::string::npos);
}

TEST_F(Ipc, DatagramRepliesReachTheSenderThroughTheReceivingPort) {
    // rx and tx are bound sockets, dest holds the address of rx, and from takes the address of
    // whoever sent the last datagram.
    const int rx = Zel_Ipc_Port_Create(), tx = Zel_Ipc_Port_Create(), dest = Zel_Ipc_Port_Create(),
              from = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(tx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    // rx was opened with port number 0, so the number actually in use has to be asked for.
    ASSERT_EQ(Zel_Ipc_Port_Open(dest, "127.0.0.1", PortNumber(rx), 1), 1);
    char buf[64] = {};
    // Nothing waiting: 2, and the sender port becomes an address holder.
    EXPECT_EQ(Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 1), ZELD_IPC_RECV_NO_DATA);
    EXPECT_EQ(ZelI_Ipc_Port_Table[from].status, ZELD_IPC_SOCKADDR);
    // Six bytes: the terminator travels too, which lets the receiver compare the buffer as a
    // string.
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "hello", 6), 1);
    EXPECT_EQ(Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 0), ZELD_IPC_RECV_DATA);
    EXPECT_STREQ(buf, "hello");
    // A reply goes back to the sender through the receiving port.
    ASSERT_EQ(Zel_Ipc_Msg_Send(rx, from, "back", 5), 1);
    // Arrival on tx shows that from had taken the address of tx in the earlier receive.
    EXPECT_EQ(Zel_Ipc_Msg_Recv(from, tx, buf, sizeof buf, 0), ZELD_IPC_RECV_DATA);
    EXPECT_STREQ(buf, "back");
    int a = 0;
    EXPECT_EQ(Zel_Ipc_Port_Handle_To_Ip_Addr(dest, &a), 1);
    // The address is kept in network byte order, so its bytes in memory read 127 first and 1 last
    // on any host.
    const unsigned char *b = reinterpret_cast<unsigned char *>(&a);
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[3], 1);
    int net = 0;
    EXPECT_EQ(Zel_Ipc_Port_Handle_To_Ip_Netaddr(dest, &net), 1);
    EXPECT_EQ(net, 127);
    EXPECT_EQ(Zel_Ipc_Hostname_Valid("127.0.0.1"), 1);
    // The .invalid domain is reserved and never resolves.
    EXPECT_EQ(Zel_Ipc_Hostname_Valid("no-such-host.invalid"), 0);
}

TEST_F(Ipc, PacketFieldsAreBigEndianAndReadBackWhatWasSet) {
    // Layout by offset: the integer at 0 to 3, the double at 4 to 11, "abc" with its terminator at
    // 12 to 15, the raw bytes at 16 to 18.
    unsigned char packet[32] = {};
    Zel_Ipc_Pk_Fd_Set(packet, 0, ZELD_IPC_PK_INT, 258);
    // 258 is 0x0102, hence 00 00 01 02. The length 4 is given because a plain literal would end at
    // the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(packet), 4), std::string("\0\0\1\2", 4));
    Zel_Ipc_Pk_Fd_Set(packet, 4, ZELD_IPC_PK_DOUBLE, 2.5);
    Zel_Ipc_Pk_Fd_Set(packet, 12, ZELD_IPC_PK_STRING, "abc");
    Zel_Ipc_Pk_Fd_Set(packet, 16, ZELD_IPC_PK_BYTES, 3, "xyz");
    int i = 0;
    double d1 = 0, d2 = 0;
    char s[8];
    char raw[3];
    Zel_Ipc_Pk_Fd_Get(packet, 0, ZELD_IPC_PK_INT, &i);
    Zel_Ipc_Pk_Fd_Get(packet, 4, ZELD_IPC_PK_DOUBLE, &d1);
    // The second read of the same field would give another value if the first had swapped the
    // bytes inside the packet.
    Zel_Ipc_Pk_Fd_Get(packet, 4, ZELD_IPC_PK_DOUBLE, &d2);
    Zel_Ipc_Pk_Fd_Get(packet, 12, ZELD_IPC_PK_STRING, s);
    Zel_Ipc_Pk_Fd_Get(packet, 16, ZELD_IPC_PK_BYTES, 3, raw);
    EXPECT_EQ(i, 258);
    EXPECT_EQ(d1, 2.5);
    EXPECT_EQ(d2, 2.5);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(std::string(raw, 3), "xyz");
    EXPECT_EQ(packet[4], 0x40);  // 2.5 is 40 04 00 00 00 00 00 00
    EXPECT_EQ(packet[5], 0x04);
}

// A raw listening socket of the test, to see the bytes on the wire.
struct RawServer {
    // conn stays -1 until the first Read accepts the client, and the destructor closes it only if
    // that happened.
    int listen_fd = -1, conn = -1, port = 0;
    RawServer() {
        listen_fd = zel_oe_sock_stream();
        // Port 0 lets the system pick a free one; the number is read back below.
        zel_oe_sock_bind_any(listen_fd, 0);
        zel_oe_sock_listen(listen_fd);
        Zel_Oe_Sockaddr a;
        zel_oe_sock_name(listen_fd, &a);
        // The address holds the port in network order. On a little-endian host 8080 (0x1F90) is
        // seen as 0x901F, and exchanging the bytes restores it.
        port = ((a.port & 0xFF) << 8) | (a.port >> 8);
    }
    ~RawServer() {
        if (conn >= 0) zel_oe_sock_close(conn);
        zel_oe_sock_close(listen_fd);
    }
    std::string Read(int n) {
        // The client connects only after this object is built, so the accept is left to the first
        // read.
        if (conn < 0) conn = zel_oe_sock_accept(listen_fd, nullptr);
        std::string out;
        while (static_cast<int>(out.size()) < n) {
            char b[256];
            // A stream may deliver in pieces, so the loop asks only for what is missing: after 16
            // of 26 bytes, for 10. An end or error gives a short string, which fails the caller's
            // comparison.
            const long r = zel_oe_sock_recv(conn, b, std::min<long>(sizeof b, n - static_cast<long>(out.size())));
            if (r <= 0) break;
            out.append(b, static_cast<size_t>(r));
        }
        return out;
    }
};

TEST_F(Ipc, ReliableMessagesCarryTheVersionedPreambleAndCannotBeCloned) {
    RawServer raw;
    const int c = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(c, "127.0.0.1", raw.port, 1), 1);
    EXPECT_EQ(ZelI_Ipc_Port_Table[c].status, ZELD_IPC_CONNECTED);
    ASSERT_EQ(Zel_Ipc_Msg_Send_Reliable(c, "0123456789", 10), 1);
    // 16 bytes of prefix and 10 of body: 0x20041 twice as 00 02 00 41, the word 4, and the length
    // 10 as 0A.
    EXPECT_EQ(raw.Read(26), std::string("\0\2\0\x41\0\2\0\x41\0\0\0\4\0\0\0\x0A", 16) + "0123456789");
    const std::string err = Err([&] { EXPECT_EQ(Zel_Ipc_Port_Clone(c), -1); });
    EXPECT_NE(err.find("Reliable communication port (" + std::to_string(c) + ") can not be cloned."),
              std::string::npos);
}

// A handler is a plain function that is given only the port, so its results reach the tests
// through globals.
int g_server = -1;
std::atomic<int> g_handler_calls{0};
std::string g_received;

void on_message(int port) {
    ++g_handler_calls;
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    std::string buf(static_cast<size_t>(n), '\0');
    // The "|" marks where each message ended, so merged or split messages show in the comparison.
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf.data(), n) == ZELD_IPC_RECV_DATA) g_received += buf + "|";
}

TEST_F(Ipc, ReliableServerReassemblesAndServesOneClientAtATime) {
    g_server = Zel_Ipc_Port_Create();
    g_received.clear();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    const int port = PortNumber(g_server);
    EXPECT_EQ(ZelI_Ipc_Port_Table[g_server + 32].status, ZELD_IPC_LISTEN);
    // A pending connection wakes a wait on the signalling entry.
    const int fd = LoopbackConnect(port);
    // The mask has one bit per handle, but the answer names the ready entry: for handle 0 the mask
    // is 1 and the answer 32.
    EXPECT_EQ(Zel_Ipc_Wait(2.0, 1 << g_server), g_server + 32);
    ASSERT_TRUE(Pump([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(g_server, on_message), 1);

    // A preamble in two parts, then two messages back to back.
    const std::string m1 = Framed("first"), m2 = Framed("second") + Framed("third");
    // Five bytes end inside the second version word, so the scan that follows meets an incomplete
    // prefix and has to keep it until the rest arrives.
    ASSERT_EQ(zel_oe_sock_sendto(fd, m1.data(), 5, nullptr), 5);
    Zel_Ipc_IO_Process();
    ASSERT_EQ(zel_oe_sock_sendto(fd, m1.data() + 5, static_cast<long>(m1.size()) - 5, nullptr),
              static_cast<long>(m1.size()) - 5);
    ASSERT_EQ(zel_oe_sock_sendto(fd, m2.data(), static_cast<long>(m2.size()), nullptr), static_cast<long>(m2.size()));
    ASSERT_TRUE(Pump([] { return g_received == "first|second|third|"; })) << g_received;

    // A second client is accepted at the socket level and refused.
    const int other = LoopbackConnect(port);
    // The condition is always false on purpose: the scan runs for the full 0.3 seconds to meet the
    // second client and report it.
    const std::string warn = Err([] { Pump([] { return false; }, 0.3); });
    EXPECT_NE(warn.find("Connection request denied."), std::string::npos);
    zel_oe_sock_close(other);

    // The client leaves: the port is unassigned, the next read says 4, and a
    // new client is accepted.
    zel_oe_sock_close(fd);
    // The scan has to notice the closed connection first; only then is the state settled enough to
    // check.
    ASSERT_TRUE(Pump([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_UNASSIGNED; }));
    char b[8];
    EXPECT_EQ(Zel_Ipc_Msg_Recv_Reliable(g_server, b, sizeof b), ZELD_IPC_RECV_BROKEN);
    // The listening entry outlives its client, so the next one can connect without the port being
    // opened again.
    EXPECT_EQ(ZelI_Ipc_Port_Table[g_server + 32].status, ZELD_IPC_LISTEN);
    const int again = LoopbackConnect(port);
    ASSERT_TRUE(Pump([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    zel_oe_sock_close(again);
}

TEST_F(Ipc, ShortBufferGetsTheHeadWithADiagnosticAndNewerPeersAreRefused) {
    g_server = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1), 1);
    const int port = PortNumber(g_server);
    const int c = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(c, "127.0.0.1", port, 1), 1);
    ASSERT_TRUE(Pump([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }));
    // No client handler on this side: the message waits for a read.
    ASSERT_EQ(Zel_Ipc_Msg_Send_Reliable(c, "0123456789", 10), 1);
    // A size of 10 tells that the whole body is in, before the read with too small a buffer.
    ASSERT_TRUE(Pump([] { return Zel_Ipc_Msg_Reliable_Size(g_server) == 10; }));
    ZelE_Error_Diag_Enable = 1;
    char small[4];
    const std::string err =
        Err([&] { EXPECT_EQ(Zel_Ipc_Msg_Recv_Reliable(g_server, small, sizeof small), ZELD_IPC_RECV_DATA); });
    EXPECT_NE(err.find("Insufficient buffer space for reliable message"), std::string::npos);
    // Only four bytes were stored and no terminator, so the length is given.
    EXPECT_EQ(std::string(small, 4), "0123");
    EXPECT_EQ(Zel_Ipc_Msg_Reliable_Size(c), 0);  // the connecting side is not "reliable" for the size call

    // Replies reach the connecting side, whose reader keeps them for a read.
    ASSERT_EQ(Zel_Ipc_Msg_Send_Reliable(g_server, "pong", 4), 1);
    char got[8] = {};
    // The receive itself is the condition: any result but data means another round. got starts
    // zeroed, so the four bytes end as a string.
    ASSERT_TRUE(Pump([&] { return Zel_Ipc_Msg_Recv_Reliable(c, got, sizeof got) == ZELD_IPC_RECV_DATA; }));
    EXPECT_STREQ(got, "pong");

    // A peer with a newer protocol: reported once, nothing delivered.
    const int server2 = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open_Reliable(server2, nullptr, 0, 1), 1);
    const int fd = LoopbackConnect(PortNumber(server2));
    // 0x20042 is one above the default of Framed. With two messages in one write, a reader that
    // dropped only the first would still deliver the second.
    const std::string bad = Framed("x", 0x20042) + Framed("y", 0x20042);
    zel_oe_sock_sendto(fd, bad.data(), static_cast<long>(bad.size()), nullptr);
    const std::string verr = Err([&] { Pump([&] { return false; }, 0.3); });
    EXPECT_NE(verr.find("Reliable message preamble with incompatible version number;"), std::string::npos);
    EXPECT_NE(verr.find("(20042) received on port"), std::string::npos);
    EXPECT_EQ(Zel_Ipc_Msg_Reliable_Size(server2), 0);
    zel_oe_sock_close(fd);
}

TEST_F(Ipc, WaitsTimeOutWhenIdleAndEachWakeReleasesOneWait) {
    const int idle = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(idle, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Zel_Ipc_Wait(0.5, 1 << idle), ZELD_IPC_WAIT_TIMED_OUT);
    // The bound is 450 ms for a wait of 500, which leaves some room for timer precision.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(450));
    // Handle 30 was never opened. Without a time limit such a wait could not end, so it must fail
    // at once.
    EXPECT_EQ(Zel_Ipc_Wait(ZELD_IPC_WAIT_NO_LIMIT, 1 << 30), -1);  // nothing open to wait for
    int *sem = Zel_Ipc_Semaphore_Create();
    ASSERT_NE(sem, nullptr);
    EXPECT_GT(Zel_Ipc_Semaphore_Wake(sem), 0);
    // Two wakes with no wait between them do not add up: the first wait below returns 1, the
    // second times out.
    EXPECT_GT(Zel_Ipc_Semaphore_Wake(sem), 0);
    EXPECT_EQ(Zel_Ipc_Semaphore_Wait(1.0, sem), 1);
    EXPECT_EQ(Zel_Ipc_Semaphore_Wait(0.1, sem), ZELD_IPC_WAIT_TIMED_OUT);  // one byte only
    // The join comes before the wait, so the wake is made on another thread but is already pending
    // when the unlimited wait starts.
    std::thread([sem] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Zel_Ipc_Semaphore_Wake(sem);
    }).join();
    EXPECT_EQ(Zel_Ipc_Semaphore_Wait(ZELD_IPC_WAIT_NO_LIMIT, sem), 1);
    Zel_Ipc_Semaphore_Destroy(sem);
}

// Atomic, because the handler may run on the helper thread while the test polls these values.
std::atomic<int> g_events{0};
std::atomic<bool> g_on_helper{false};
std::thread::id g_main_id;

void on_datagram(int port) {
    char buf[16];
    // Uses the other one of handles 0 and 1 for the sender, so it never equals the receiving port.
    const int sender = port == 0 ? 1 : 0;
    // Receives without waiting until nothing is left, so one call of the handler empties the
    // socket.
    while (Zel_Ipc_Msg_Recv(sender, port, buf, sizeof buf, 1) == ZELD_IPC_RECV_DATA) {
    }
    // Stored before the count goes up: a test that sees g_events change then reads the thread of a
    // handler call that has finished.
    g_on_helper = std::this_thread::get_id() != g_main_id;
    ++g_events;
}

TEST_F(Ipc, HelperThreadDeliversThroughTheQueueAndImmediately) {
    g_main_id = std::this_thread::get_id();
    g_events = 0;
    const int rx = Zel_Ipc_Port_Create(), tx = Zel_Ipc_Port_Create(), dest = Zel_Ipc_Port_Create();
    ASSERT_EQ(Zel_Ipc_Port_Open(rx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(tx, ZELD_IPC_HOST_RECEIVE, 0, 1), 1);
    ASSERT_EQ(Zel_Ipc_Port_Open(dest, "127.0.0.1", PortNumber(rx), 1), 1);
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register(rx, on_datagram), 1);
    // The loop idles in the event queue; the helper thread queues the port.
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "a", 1), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_events == 0 && std::chrono::steady_clock::now() < end) {
        // In this mode the handler is called from the event queue, on the test's own thread, so
        // the loop must keep processing events.
        Zel_Event_Events_Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // At least one: the handler counts its calls, even one that finds no datagram waiting.
    EXPECT_GE(g_events.load(), 1);
    EXPECT_FALSE(g_on_helper.load());

    // Immediate: the handler runs on the helper thread itself, no loop needed.
    g_events = 0;
    ASSERT_EQ(Zel_Ipc_IO_Handler_Register_Immediate(rx, on_datagram), 1);
    ASSERT_EQ(Zel_Ipc_Msg_Send(tx, dest, "b", 1), 1);
    const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This loop processes no events, so the count can rise only through a call made on another
    // thread.
    while (g_events == 0 && std::chrono::steady_clock::now() < end2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(g_events.load(), 1);
    EXPECT_TRUE(g_on_helper.load());
    EXPECT_EQ(Zel_Ipc_Hold(), 1);
    EXPECT_EQ(Zel_Ipc_Release(), 1);
}

}  // namespace
