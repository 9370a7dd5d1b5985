// Reliable-message streams from a peer, through the real notification path
// (the helper thread announces the socket, the event queue runs the reader):
// whatever bytes arrive, in whatever pieces, the reader must deliver only
// complete messages of the length they announced, keep announcing data until
// it is consumed (messages are taken in the handler or, for every other one,
// outside it), and return the port to accepting when the peer leaves.
// Events are run either without waiting (the helper announces) or by
// short waits in the loop (the waiting loop takes the reports itself).
//
// Input: the byte stream the peer sends; its first byte also sets the size
// of the pieces it is written in (1 to 97 bytes) and, by its parity, how
// events are run (waits in the loop only for streams of at most 64 pieces).
#include <stdint.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/zel_oe_ipc.h"
#include "zel.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_server = -1;
int g_port = 0;
bool g_defer = false;                      // leave this message for the code outside the handler
int g_waiting = 0;                         // length of a message left untaken by the handler
bool g_loop_waits = false;                 // serve by short waits in the loop
Zel_Event_Semaphore *g_handled = nullptr;  // set by the handler: ends a wait

void TakeChecked(int port) {
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    if (n <= 0) __builtin_trap();  // called without a complete message
    std::vector<char> buf(static_cast<size_t>(n));
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf.data(), n) != ZELD_IPC_RECV_DATA) __builtin_trap();
}

void on_message(int port) {
    Zel_Event_Semaphore_Set(g_handled);
    if (g_defer) {
        g_waiting = Zel_Ipc_Msg_Reliable_Size(port);
        return;
    }
    TakeChecked(port);
}

void Setup() {
    Zel_Open(0, nullptr);
    ZelE_Env_Admin_Dir[0] = '\0';
    ZelE_Error_Recover_Squelch = 1;
    Zel_Ipc_Init();
    g_handled = Zel_Event_Semaphore_Create();
    g_server = Zel_Ipc_Port_Create();
    Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1);
    int16_t n = 0;
    Zel_Ipc_Port_Handle_To_Port_Number(g_server, &n);
    g_port = static_cast<uint16_t>(n);
}

// Serves the event queue until done() or the time is up.
template <typename F>
bool Serve(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        if (g_loop_waits) {
            Zel_Event_Events_Process_Wait(g_handled, 0.002);
            Zel_Event_Semaphore_Reset(g_handled);
        } else {
            Zel_Event_Events_Process();
            std::this_thread::yield();
        }
    }
    return true;
}

// The library's side of the connection has nothing left unread (or waits
// with a message the handler left).
bool Settled() {
    const int s = ZelI_Ipc_Port_Table[g_server].socket;
    if (ZelI_Ipc_Port_Table[g_server].status != ZELD_IPC_CONNECTED) return true;
    if (g_waiting > 0) return true;
    return zel_oe_sock_readable(s) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size > 4096) return 0;
    const int fd = zel_oe_sock_stream();
    Zel_Oe_Sockaddr a = {};
    a.family = 2;
    a.port = static_cast<uint16_t>(((g_port & 0xFF) << 8) | ((g_port >> 8) & 0xFF));
    zel_oe_sock_resolve("127.0.0.1", &a.addr);
    if (zel_oe_sock_connect(fd, &a) != 0) {
        // Out of local ports for the moment (closed connections linger):
        // not a fault of the reader.
        zel_oe_sock_close(fd);
        return 0;
    }
    if (!Serve([] { return ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; }, 2.0)) __builtin_trap();
    Zel_Ipc_IO_Handler_Register(g_server, on_message);
    const size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
    // A wait in the loop lasts until its time is up unless a handler ran
    // (a partial message ends no wait): kept to streams of few pieces.
    g_loop_waits = size > 0 && (data[0] & 1) != 0 && size / piece <= 64;
    g_defer = false;
    g_waiting = 0;
    for (size_t off = 0; off < size; off += piece) {
        const size_t n = size - off < piece ? size - off : piece;
        zel_oe_sock_sendto(fd, data + off, static_cast<long>(n), nullptr);
        // Served through notifications only; a message the handler left is
        // taken here, which must release whatever follows it.
        for (int round = 0; round < 64; ++round) {
            if (!Serve(Settled, 2.0)) __builtin_trap();  // data left unannounced
            if (g_waiting == 0) break;
            g_waiting = 0;
            g_defer = !g_defer;
            TakeChecked(g_server);
        }
        g_defer = !g_defer;
    }
    zel_oe_sock_close(fd);
    if (!Serve(
            [] {
                if (g_waiting > 0) {
                    g_waiting = 0;
                    TakeChecked(g_server);
                }
                return ZelI_Ipc_Port_Table[g_server].status != ZELD_IPC_CONNECTED;
            },
            2.0))
        __builtin_trap();  // the peer's close was never noticed
    return 0;
}
