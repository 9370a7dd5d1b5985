// Reliable-message streams from a peer: whatever bytes arrive, the reader
// must end each pass, deliver only complete messages of the length they
// announced, and return the port to accepting when the peer leaves.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/zel_oe_ipc.h"
#include "zel.h"

namespace {

int g_server = -1;
int g_port = 0;

void on_message(int port) {
    const int n = Zel_Ipc_Msg_Reliable_Size(port);
    std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 1));
    if (Zel_Ipc_Msg_Recv_Reliable(port, buf.data(), n) != 3) __builtin_trap();
}

void Setup() {
    Zel_Open(0, nullptr);
    ZelE_Env_Admin_Dir[0] = '\0';
    ZelE_Error_Recover_Squelch = 1;
    Zel_Ipc_Init();
    g_server = Zel_Ipc_Port_Create();
    Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1);
    int16_t n = 0;
    Zel_Ipc_Port_Handle_To_Port_Number(g_server, &n);
    g_port = static_cast<uint16_t>(n);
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
    for (int i = 0; i < 100 && ZelI_Ipc_Port_Table[g_server].status != ZELD_IPC_CONNECTED; ++i) Zel_Ipc_IO_Process();
    Zel_Ipc_IO_Handler_Register(g_server, on_message);
    if (size > 0) zel_oe_sock_sendto(fd, data, static_cast<long>(size), nullptr);
    for (int i = 0; i < 4; ++i) Zel_Ipc_IO_Process();
    zel_oe_sock_close(fd);
    for (int i = 0; i < 1000 && ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED; ++i) Zel_Ipc_IO_Process();
    if (ZelI_Ipc_Port_Table[g_server].status == ZELD_IPC_CONNECTED) __builtin_trap();
    Zel_Event_Events_Process();
    return 0;
}
