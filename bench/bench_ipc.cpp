// Reliable messages over loopback against the same exchange on raw TCP
// sockets (a length word and the body, written and read directly).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/zel_oe_ipc.h"
#include "zel.h"

namespace {

int g_server = -1, g_client = -1;
std::vector<char> g_buf(65536);

void Connect() {
    if (g_server >= 0) return;
    Zel_Open(0, nullptr);
    Zel_Ipc_Init();
    g_server = Zel_Ipc_Port_Create();
    Zel_Ipc_Port_Open_Reliable(g_server, nullptr, 0, 1);
    int16_t n = 0;
    Zel_Ipc_Port_Handle_To_Port_Number(g_server, &n);
    g_client = Zel_Ipc_Port_Create();
    Zel_Ipc_Port_Open_Reliable(g_client, "127.0.0.1", static_cast<uint16_t>(n), 1);
    while (ZelI_Ipc_Port_Table[g_server].status != ZELD_IPC_CONNECTED) Zel_Ipc_IO_Process();
    Zel_Ipc_Port_Reliable_Nodelay_Set(g_client, 1);
}

}  // namespace

// One message client -> server, read by the server side.
static void BM_Zel_Reliable_OneWay(benchmark::State &state) {
    Connect();
    const std::string body(static_cast<size_t>(state.range(0)), 'm');
    for (auto _ : state) {
        Zel_Ipc_Msg_Send_Reliable(g_client, body.data(), static_cast<int>(body.size()));
        while (Zel_Ipc_Msg_Reliable_Size(g_server) == 0) Zel_Ipc_IO_Process();
        Zel_Ipc_Msg_Recv_Reliable(g_server, g_buf.data(), static_cast<int>(g_buf.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Zel_Reliable_OneWay)->Arg(64)->Arg(4096);

static void BM_Raw_Tcp_OneWay(benchmark::State &state) {
    const int l = zel_oe_sock_stream();
    zel_oe_sock_bind_any(l, 0);
    zel_oe_sock_listen(l, 1);
    Zel_Oe_Sockaddr a;
    zel_oe_sock_name(l, &a);
    zel_oe_sock_resolve("127.0.0.1", &a.addr);
    const int c = zel_oe_sock_stream();
    zel_oe_sock_connect(c, &a);
    zel_oe_sock_nodelay(c, 1);
    const int s = zel_oe_sock_accept(l, nullptr);
    const std::string body(static_cast<size_t>(state.range(0)) + 4, 'm');
    for (auto _ : state) {
        zel_oe_sock_sendto(c, body.data(), static_cast<long>(body.size()), nullptr);
        long got = 0;
        while (got < static_cast<long>(body.size())) got += zel_oe_sock_recv(s, g_buf.data(), static_cast<long>(g_buf.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    zel_oe_sock_close(c);
    zel_oe_sock_close(s);
    zel_oe_sock_close(l);
}
BENCHMARK(BM_Raw_Tcp_OneWay)->Arg(64)->Arg(4096);
