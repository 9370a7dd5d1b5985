// Reliable messages between two processes over loopback, against the same
// exchanges on raw TCP sockets and (when installed) on libuv streams, all
// with the same 16-byte framing:
//   - ping-pong of 64 B and 64 KiB messages (the measuring process sends,
//     a peer process echoes; the time is per batch of 200 round trips);
//   - a one-way stream of 1M 64 B messages (the time is for the whole
//     stream, until the peer acknowledges the last message).
// The measuring process is the accepting side; the peer, started from this
// same program with "--peer", connects to it.  Ours: the measuring side
// serves its port through the helper thread and the event loop (handler
// takes the reply), the peer waits with Zel_Ipc_Wait, has the port read
// with Zel_Ipc_IO_Process and takes messages with Zel_Ipc_Msg_Recv_Reliable.
// A second ping-pong has the measuring side wait with Zel_Ipc_Wait as well.
// At the end the ratios ours / peer of the medians are printed (run with
// --benchmark_repetitions=5 or more): of the real time, and for the
// ping-pongs also of the processor time both processes spent per round trip
// (counter cpu_us_per_rt), which a loaded machine disturbs far less.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "zel.h"

#ifdef ZEL_BENCH_HAVE_LIBUV
#include <uv.h>
#endif

extern char **environ;

namespace {

constexpr int kStreamCount = 1000000;
// Round trips per measured iteration of the ping-pongs.
constexpr int kBatch = 200;
constexpr int kStreamSize = 64;
std::string g_self;

// ---- framing shared by every variant -------------------------------------

void Prefix(unsigned char *p, uint32_t n) {
    const unsigned char head[12] = {0, 2, 0, 0x41, 0, 2, 0, 0x41, 0, 0, 0, 4};
    memcpy(p, head, 12);
    p[12] = static_cast<unsigned char>(n >> 24);
    p[13] = static_cast<unsigned char>(n >> 16);
    p[14] = static_cast<unsigned char>(n >> 8);
    p[15] = static_cast<unsigned char>(n);
}

// Finds complete frames in a byte buffer; consumes them and returns how many.
struct Deframer {
    std::vector<unsigned char> buf;
    size_t beg = 0;
    int Feed(const unsigned char *p, size_t n) {
        buf.insert(buf.end(), p, p + n);
        int frames = 0;
        for (;;) {
            if (buf.size() - beg < 16) break;
            const unsigned char *h = buf.data() + beg;
            const uint32_t len = (uint32_t{h[12]} << 24) | (uint32_t{h[13]} << 16) | (uint32_t{h[14]} << 8) | h[15];
            if (buf.size() - beg < 16 + len) break;
            beg += 16 + len;
            ++frames;
        }
        if (beg == buf.size()) {
            buf.clear();
            beg = 0;
        } else if (beg > (1u << 20)) {
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(beg));
            beg = 0;
        }
        return frames;
    }
};

// ---- processes -----------------------------------------------------------

pid_t SpawnPeer(const std::string &kind, const std::string &work, int port, int size) {
    const std::string p = std::to_string(port), s = std::to_string(size);
    const char *argv[] = {g_self.c_str(), "--peer", kind.c_str(), work.c_str(), p.c_str(), s.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, g_self.c_str(), nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return -1;
    return pid;
}

double Seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Processor time of this process so far (all its threads).
double SelfCpu() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// Waits for the peer; its processor time.
double Reap(pid_t pid) {
    int st;
    rusage ru;
    if (wait4(pid, &st, 0, &ru) != pid) {
        kill(pid, SIGKILL);
        return 0.0;
    }
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// Both processes' processor time per round trip of a ping-pong: this
// process's over the measured loop, the peer's over its life (its start-up
// is small against the round trips of a measured run).
void CpuPerRoundTrip(benchmark::State &state, double self_cpu, double peer_cpu) {
    const double trips = static_cast<double>(state.iterations()) * kBatch;
    if (trips > 0) state.counters["cpu_us_per_rt"] = (self_cpu + peer_cpu) * 1e6 / trips;
}

int RawListen(int *port) {
    const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(l, 1);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return l;
}

int RawConnect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

bool WriteAll(int fd, const void *p, size_t n) {
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        const ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads frames until `want` have arrived; false at the peer's close.
bool ReadFrames(int fd, Deframer &d, int want, std::vector<unsigned char> &tmp) {
    int got = 0;
    while (got < want) {
        const ssize_t r = recv(fd, tmp.data(), tmp.size(), 0);
        if (r <= 0) return false;
        got += d.Feed(tmp.data(), static_cast<size_t>(r));
    }
    return true;
}

// ---- peers ---------------------------------------------------------------

int PeerTcp(const std::string &work, int port, int size) {
    const int s = RawConnect(port);
    if (s < 0) return 1;
    Deframer d;
    std::vector<unsigned char> tmp(1 << 17), out(16 + static_cast<size_t>(size));
    Prefix(out.data(), static_cast<uint32_t>(size));
    if (work == "pingpong") {
        while (ReadFrames(s, d, 1, tmp))
            if (!WriteAll(s, out.data(), out.size())) break;
    } else {
        if (ReadFrames(s, d, kStreamCount, tmp)) WriteAll(s, out.data(), out.size());
        ReadFrames(s, d, 1, tmp);
    }
    close(s);
    return 0;
}

int PeerZel(const std::string &work, int port, int size) {
    Zel_Open(0, nullptr);
    Zel_Ipc_Init();
    const int p = Zel_Ipc_Port_Create();
    if (Zel_Ipc_Port_Open_Reliable(p, "127.0.0.1", port, 1) != 1) return 1;
    Zel_Ipc_Port_Reliable_Nodelay_Set(p, 1);
    std::vector<char> buf(static_cast<size_t>(size) + 16), out(static_cast<size_t>(size), 'e');
    int received = 0;
    for (;;) {
        int rc;
        while ((rc = Zel_Ipc_Msg_Recv_Reliable(p, buf.data(), static_cast<int>(buf.size()))) == ZELD_IPC_RECV_DATA) {
            if (work == "pingpong") {
                Zel_Ipc_Msg_Send_Reliable(p, out.data(), size);
            } else if (++received == kStreamCount) {
                Zel_Ipc_Msg_Send_Reliable(p, out.data(), size);
            }
        }
        if (rc != ZELD_IPC_RECV_NO_DATA) break;
        if (Zel_Ipc_Wait(ZELD_IPC_WAIT_NO_LIMIT, 1 << p) < 0) break;
        // Have the library read the port now.
        Zel_Ipc_IO_Process();
    }
    _exit(0);
}

#ifdef ZEL_BENCH_HAVE_LIBUV
struct UvSide {
    uv_loop_t loop;
    uv_tcp_t tcp;
    uv_connect_t conn;
    Deframer d;
    std::vector<char> rbuf = std::vector<char>(1 << 17);
    std::vector<unsigned char> out;
    int frames = 0;
    int pings_left = 0;  // pinger: pings still to send, one per reply
    bool echo = false;
    bool closed = false;
    bool stream = false;
};

void UvAlloc(uv_handle_t *h, size_t, uv_buf_t *b) {
    auto *u = static_cast<UvSide *>(h->data);
    *b = uv_buf_init(u->rbuf.data(), static_cast<unsigned>(u->rbuf.size()));
}

void UvWritten(uv_write_t *req, int) { delete req; }

void UvSend(UvSide *u) {
    uv_buf_t b = uv_buf_init(reinterpret_cast<char *>(u->out.data()), static_cast<unsigned>(u->out.size()));
    const int n = uv_try_write(reinterpret_cast<uv_stream_t *>(&u->tcp), &b, 1);
    if (n == static_cast<int>(u->out.size())) return;
    const int done = n > 0 ? n : 0;
    b = uv_buf_init(reinterpret_cast<char *>(u->out.data()) + done, static_cast<unsigned>(u->out.size()) - done);
    auto *req = new uv_write_t;
    uv_write(req, reinterpret_cast<uv_stream_t *>(&u->tcp), &b, 1, UvWritten);
}

void UvRead(uv_stream_t *s, ssize_t n, const uv_buf_t *b) {
    auto *u = static_cast<UvSide *>(s->data);
    if (n < 0) {
        u->closed = true;
        uv_read_stop(s);
        uv_stop(&u->loop);
        return;
    }
    const int f = u->d.Feed(reinterpret_cast<const unsigned char *>(b->base), static_cast<size_t>(n));
    u->frames += f;
    if (u->echo) {
        if (u->stream) {
            if (u->frames >= kStreamCount && f > 0) UvSend(u);
        } else {
            for (int i = 0; i < f; ++i) UvSend(u);
        }
        return;
    }
    for (int i = 0; i < f && u->pings_left > 0; ++i) {
        --u->pings_left;
        UvSend(u);
    }
    if (f > 0 && u->pings_left == 0) uv_stop(&u->loop);
}

void UvConnected(uv_connect_t *c, int status) {
    auto *u = static_cast<UvSide *>(c->handle->data);
    if (status != 0) {
        u->closed = true;
        return;
    }
    uv_tcp_nodelay(&u->tcp, 1);
    uv_read_start(reinterpret_cast<uv_stream_t *>(&u->tcp), UvAlloc, UvRead);
}

int PeerUv(const std::string &work, int port, int size) {
    UvSide u;
    u.echo = true;
    u.stream = work == "stream";
    u.out.resize(16 + static_cast<size_t>(size));
    Prefix(u.out.data(), static_cast<uint32_t>(size));
    uv_loop_init(&u.loop);
    uv_tcp_init(&u.loop, &u.tcp);
    u.tcp.data = &u;
    sockaddr_in a;
    uv_ip4_addr("127.0.0.1", port, &a);
    uv_tcp_connect(&u.conn, &u.tcp, reinterpret_cast<sockaddr *>(&a), UvConnected);
    while (!u.closed) uv_run(&u.loop, UV_RUN_DEFAULT);
    _exit(0);
}
#endif

// ---- the measuring side --------------------------------------------------

// Ours: the accepting side, served by the helper thread and the loop.  As
// an event-driven client does, the handler that takes a reply sends the next
// ping; the loop returns when a batch of round trips is done.
int g_srv = -1;
int g_replies = 0;
int g_pings_left = 0;
std::vector<char> g_in(1 << 17), g_ping;
Zel_Event_Semaphore *g_sem = nullptr;

void OnReply(int port) {
    if (Zel_Ipc_Msg_Recv_Reliable(port, g_in.data(), static_cast<int>(g_in.size())) != ZELD_IPC_RECV_DATA) return;
    ++g_replies;
    if (g_pings_left > 0) {
        --g_pings_left;
        Zel_Ipc_Msg_Send_Reliable(port, g_ping.data(), static_cast<int>(g_ping.size()));
    } else {
        Zel_Event_Semaphore_Set(g_sem);
    }
}

bool ZelAccept(const std::string &work, int size, pid_t *pid) {
    static bool opened = (Zel_Open(0, nullptr), Zel_Ipc_Init(), true);
    (void)opened;
    if (g_sem == nullptr) g_sem = Zel_Event_Semaphore_Create();
    g_srv = Zel_Ipc_Port_Create();
    if (Zel_Ipc_Port_Open_Reliable(g_srv, nullptr, 0, 1) != 1) return false;
    int16_t n = 0;
    Zel_Ipc_Port_Handle_To_Port_Number(g_srv, &n);
    *pid = SpawnPeer("zel", work, static_cast<uint16_t>(n), size);
    for (int i = 0; i < 100000 && ZelI_Ipc_Port_Table[g_srv].status != ZELD_IPC_CONNECTED; ++i) {
        Zel_Event_Semaphore_Reset(g_sem);
        Zel_Event_Events_Process_Wait(g_sem, 0.01);
    }
    if (ZelI_Ipc_Port_Table[g_srv].status != ZELD_IPC_CONNECTED) return false;
    Zel_Ipc_Port_Reliable_Nodelay_Set(g_srv, 1);
    Zel_Ipc_IO_Handler_Register(g_srv, OnReply);
    g_replies = 0;
    return true;
}

void ZelWaitReplies(int n) {
    while (g_replies < n) {
        Zel_Event_Semaphore_Reset(g_sem);
        if (g_replies >= n) break;
        Zel_Event_Events_Process_Wait(g_sem, ZELC_EVENT_WAIT_FOREVER);
    }
}

void BM_PingPong_Zel(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    pid_t pid;
    if (!ZelAccept("pingpong", size, &pid)) {
        state.SkipWithError("no connection");
        return;
    }
    g_ping.assign(static_cast<size_t>(size), 'p');
    int done = 0;
    const double c0 = SelfCpu();
    for (auto _ : state) {
        g_pings_left = kBatch - 1;
        Zel_Ipc_Msg_Send_Reliable(g_srv, g_ping.data(), size);
        ZelWaitReplies(done += kBatch);
    }
    const double c1 = SelfCpu();
    state.SetItemsProcessed(state.iterations() * kBatch);
    Zel_Ipc_Port_Destroy(g_srv);
    CpuPerRoundTrip(state, c1 - c0, Reap(pid));
}

// The same ping-pong with the measuring side waiting by itself
// (Zel_Ipc_Wait, then Zel_Ipc_IO_Process runs the handler): no helper
// thread between the socket and the handler.
void BM_PingPong_ZelWait(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    pid_t pid;
    if (!ZelAccept("pingpong", size, &pid)) {
        state.SkipWithError("no connection");
        return;
    }
    g_ping.assign(static_cast<size_t>(size), 'p');
    int done = 0;
    const double c0 = SelfCpu();
    for (auto _ : state) {
        g_pings_left = kBatch - 1;
        Zel_Ipc_Msg_Send_Reliable(g_srv, g_ping.data(), size);
        done += kBatch;
        while (g_replies < done) {
            Zel_Ipc_Wait(ZELD_IPC_WAIT_NO_LIMIT, 1 << g_srv);
            Zel_Ipc_IO_Process();
        }
    }
    const double c1 = SelfCpu();
    state.SetItemsProcessed(state.iterations() * kBatch);
    Zel_Ipc_Port_Destroy(g_srv);
    CpuPerRoundTrip(state, c1 - c0, Reap(pid));
}

void BM_Stream_Zel(benchmark::State &state) {
    pid_t pid;
    if (!ZelAccept("stream", kStreamSize, &pid)) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<char> msg(kStreamSize, 's');
    for (auto _ : state) {
        for (int i = 0; i < kStreamCount; ++i) Zel_Ipc_Msg_Send_Reliable(g_srv, msg.data(), kStreamSize);
        ZelWaitReplies(1);
    }
    state.SetItemsProcessed(state.iterations() * kStreamCount);
    Zel_Ipc_Port_Destroy(g_srv);
    Reap(pid);
}

int TcpAccept(const std::string &work, int size, pid_t *pid) {
    int port;
    const int l = RawListen(&port);
    *pid = SpawnPeer("tcp", work, port, size);
    const int s = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

void BM_PingPong_Tcp(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    pid_t pid;
    const int s = TcpAccept("pingpong", size, &pid);
    std::vector<unsigned char> out(16 + static_cast<size_t>(size), 'p'), tmp(1 << 17);
    Prefix(out.data(), static_cast<uint32_t>(size));
    Deframer d;
    const double c0 = SelfCpu();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            WriteAll(s, out.data(), out.size());
            ReadFrames(s, d, 1, tmp);
        }
    }
    const double c1 = SelfCpu();
    state.SetItemsProcessed(state.iterations() * kBatch);
    close(s);
    CpuPerRoundTrip(state, c1 - c0, Reap(pid));
}

void BM_Stream_Tcp(benchmark::State &state) {
    pid_t pid;
    const int s = TcpAccept("stream", kStreamSize, &pid);
    std::vector<unsigned char> out(16 + kStreamSize, 's'), tmp(1 << 17);
    Prefix(out.data(), kStreamSize);
    Deframer d;
    for (auto _ : state) {
        // One send per message, as a client sending messages one by one does.
        for (int i = 0; i < kStreamCount; ++i) WriteAll(s, out.data(), out.size());
        ReadFrames(s, d, 1, tmp);
    }
    state.SetItemsProcessed(state.iterations() * kStreamCount);
    WriteAll(s, out.data(), out.size());
    close(s);
    Reap(pid);
}

#ifdef ZEL_BENCH_HAVE_LIBUV
struct UvServer {
    uv_tcp_t listener;
    UvSide side;
    bool connected = false;
};

void UvOnConnection(uv_stream_t *l, int) {
    auto *srv = static_cast<UvServer *>(l->data);
    uv_tcp_init(&srv->side.loop, &srv->side.tcp);
    srv->side.tcp.data = &srv->side;
    if (uv_accept(l, reinterpret_cast<uv_stream_t *>(&srv->side.tcp)) == 0) {
        uv_tcp_nodelay(&srv->side.tcp, 1);
        uv_read_start(reinterpret_cast<uv_stream_t *>(&srv->side.tcp), UvAlloc, UvRead);
        srv->connected = true;
        uv_stop(&srv->side.loop);
    }
}

bool UvStart(UvServer &srv, const std::string &work, int size, pid_t *pid) {
    uv_loop_init(&srv.side.loop);
    uv_tcp_init(&srv.side.loop, &srv.listener);
    srv.listener.data = &srv;
    sockaddr_in a;
    uv_ip4_addr("127.0.0.1", 0, &a);
    uv_tcp_bind(&srv.listener, reinterpret_cast<sockaddr *>(&a), 0);
    uv_listen(reinterpret_cast<uv_stream_t *>(&srv.listener), 1, UvOnConnection);
    int len = sizeof a;
    uv_tcp_getsockname(&srv.listener, reinterpret_cast<sockaddr *>(&a), &len);
    *pid = SpawnPeer("uv", work, ntohs(a.sin_port), size);
    while (!srv.connected) uv_run(&srv.side.loop, UV_RUN_DEFAULT);
    srv.side.out.resize(16 + static_cast<size_t>(size), 'p');
    Prefix(srv.side.out.data(), static_cast<uint32_t>(size));
    return true;
}

// Closes the loop; the peer's processor time.
double UvStop(UvServer &srv, pid_t pid) {
    uv_close(reinterpret_cast<uv_handle_t *>(&srv.side.tcp), nullptr);
    uv_close(reinterpret_cast<uv_handle_t *>(&srv.listener), nullptr);
    uv_run(&srv.side.loop, UV_RUN_DEFAULT);
    uv_loop_close(&srv.side.loop);
    return Reap(pid);
}

void BM_PingPong_Uv(benchmark::State &state) {
    const int size = static_cast<int>(state.range(0));
    UvServer srv;
    pid_t pid;
    UvStart(srv, "pingpong", size, &pid);
    const double c0 = SelfCpu();
    for (auto _ : state) {
        const int want = srv.side.frames + kBatch;
        srv.side.pings_left = kBatch - 1;
        UvSend(&srv.side);
        while (srv.side.frames < want && !srv.side.closed) uv_run(&srv.side.loop, UV_RUN_DEFAULT);
    }
    const double c1 = SelfCpu();
    state.SetItemsProcessed(state.iterations() * kBatch);
    CpuPerRoundTrip(state, c1 - c0, UvStop(srv, pid));
}

void BM_Stream_Uv(benchmark::State &state) {
    UvServer srv;
    pid_t pid;
    UvStart(srv, "stream", kStreamSize, &pid);
    for (auto _ : state) {
        const int want = srv.side.frames + 1;
        for (int i = 0; i < kStreamCount; ++i) {
            UvSend(&srv.side);
            // Let queued writes drain now and then, as a sender on a loop does.
            if ((i & 1023) == 0) uv_run(&srv.side.loop, UV_RUN_NOWAIT);
        }
        while (srv.side.frames < want && !srv.side.closed) uv_run(&srv.side.loop, UV_RUN_DEFAULT);
    }
    state.SetItemsProcessed(state.iterations() * kStreamCount);
    UvStop(srv, pid);
}
#endif

// Collects the median real time (and processor time per round trip) per
// benchmark to print ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians, cpu_medians;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[r.run_name.str()] = r.GetAdjustedRealTime();
                const auto c = r.counters.find("cpu_us_per_rt");
                if (c != r.counters.end()) cpu_medians[r.run_name.str()] = c->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_PingPong_Zel)->Arg(64)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PingPong_ZelWait)->Arg(64)->Arg(65536)->UseRealTime();
BENCHMARK(BM_PingPong_Tcp)->Arg(64)->Arg(65536)->UseRealTime();
BENCHMARK(BM_Stream_Zel)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream_Tcp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#ifdef ZEL_BENCH_HAVE_LIBUV
BENCHMARK(BM_PingPong_Uv)->Arg(64)->Arg(65536)->UseRealTime();
BENCHMARK(BM_Stream_Uv)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char **argv) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv[0];
    if (argc >= 6 && strcmp(argv[1], "--peer") == 0) {
        const std::string kind = argv[2], work = argv[3];
        const int port = atoi(argv[4]), size = atoi(argv[5]);
        if (kind == "tcp") return PeerTcp(work, port, size);
        if (kind == "zel") return PeerZel(work, port, size);
#ifdef ZEL_BENCH_HAVE_LIBUV
        if (kind == "uv") return PeerUv(work, port, size);
#endif
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const auto ratio = [&](const char *ours, const char *peer) {
        const auto a = rep.medians.find(ours), b = rep.medians.find(peer);
        if (a != rep.medians.end() && b != rep.medians.end())
            printf("ratio %-28s / %-28s = %.2f\n", ours, peer, a->second / b->second);
    };
    ratio("BM_PingPong_Zel/64/real_time", "BM_PingPong_Tcp/64/real_time");
    ratio("BM_PingPong_Zel/65536/real_time", "BM_PingPong_Tcp/65536/real_time");
    ratio("BM_PingPong_ZelWait/64/real_time", "BM_PingPong_Tcp/64/real_time");
    ratio("BM_PingPong_ZelWait/65536/real_time", "BM_PingPong_Tcp/65536/real_time");
    ratio("BM_Stream_Zel/iterations:1/real_time", "BM_Stream_Tcp/iterations:1/real_time");
    ratio("BM_PingPong_Zel/64/real_time", "BM_PingPong_Uv/64/real_time");
    ratio("BM_PingPong_Zel/65536/real_time", "BM_PingPong_Uv/65536/real_time");
    ratio("BM_Stream_Zel/iterations:1/real_time", "BM_Stream_Uv/iterations:1/real_time");
    const auto cpu_ratio = [&](const char *ours, const char *peer) {
        const auto a = rep.cpu_medians.find(ours), b = rep.cpu_medians.find(peer);
        if (a != rep.cpu_medians.end() && b != rep.cpu_medians.end())
            printf("cpu per round trip %-28s / %-28s = %.2f (%.1f / %.1f us)\n", ours, peer, a->second / b->second,
                   a->second, b->second);
    };
    for (const char *peer : {"Tcp", "Uv"})
        for (const char *ours : {"Zel", "ZelWait"})
            for (const char *size : {"64", "65536"})
                cpu_ratio(("BM_PingPong_" + std::string(ours) + "/" + size + "/real_time").c_str(),
                          ("BM_PingPong_" + std::string(peer) + "/" + size + "/real_time").c_str());
    benchmark::Shutdown();
    return 0;
}
