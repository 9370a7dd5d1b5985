// IPv4 sockets (poll, never select: no descriptor limit), the IPC helper
// thread over epoll with a gate, and pipe semaphores.

#include "platform/zel_oe_ipc.h"

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <math.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/zel_oe_fstack.h"

namespace {

void zell_to_native(const Zel_Oe_Sockaddr *in, sockaddr_in *out) {
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = in->port;
    out->sin_addr.s_addr = in->addr;
}

void zell_from_native(const sockaddr_in *in, Zel_Oe_Sockaddr *out) {
    memset(out, 0, sizeof *out);
    out->family = AF_INET;
    out->port = in->sin_port;
    out->addr = in->sin_addr.s_addr;
}

int zell_err() { return zel_oe_error_last(); }

int zell_poll_ms(double seconds) {
    if (seconds < 0) return -1;
    // Rounded up: a short limit never turns into a busy wait.
    const double ms = ceil(seconds * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Helper thread state.  Sockets are level-triggered and announced once per
// arming: each report disarms the socket until its consumer arms it again,
// so the helper never announces a socket twice while the main thread works
// on it, and a socket armed with data still waiting is announced again at
// once.  Sockets in the helper's set are registered one-shot (the system
// disarms them as it reports them).  Sockets in the loop's set are
// registered without one-shot while armed: a report taken by the loop's own
// wait disarms the socket only in the record, and the registration is made
// to match once the report has been processed, so a consumer that arms the
// socket again at once (the common case) costs no system call.
//
// Two epoll sets.  The loop's set holds the sockets whose ports are served
// on the client's thread; the helper's set holds the helper's own wake-up,
// the sockets of immediate ports and the loop's set itself (an epoll
// descriptor is pollable), one-shot.  While the client's thread waits in
// the event loop it polls the loop's set beside its own wake-up signal and
// takes the reports itself: one wake-up per arrival instead of two (the
// helper's, then the loop's).  When the helper finds the loop's set ready
// while the loop waits, it leaves it to the loop ("parked": not armed in the
// helper's set), and looks again after a short while; once the loop is no
// longer waiting it arms the set again and announces through the event
// queue as before, so a client that runs events without the loop's wait is
// still served.
int zell_epoll = -1;
int zell_loop_epoll = -1;
int zell_wake = -1;  // eventfd: the helper's own wake-up
zel::Lock zell_gate_mutex;
zel::CondVar zell_gate_cond;
bool zell_gate_open ZEL_GUARDED_BY(zell_gate_mutex) = true;
bool zell_dispatching ZEL_GUARDED_BY(zell_gate_mutex) = false;
void (*zell_ready)(int, int) = nullptr;
pthread_t zell_helper_tid;
std::atomic<bool> zell_helper_running{false};

// Threads waiting in the event loop with the loop's set, and whether the
// helper has left the loop's set to them.
zel::Lock zell_loop_mutex;
int zell_loop_waiters ZEL_GUARDED_BY(zell_loop_mutex) = 0;
unsigned long zell_loop_waits ZEL_GUARDED_BY(zell_loop_mutex) = 0;  // waits begun so far
bool zell_loop_parked ZEL_GUARDED_BY(zell_loop_mutex) = false;

// A watched socket: its armed interests, those its registration holds
// armed, and whether it is in the helper's set (else the loop's).
struct Zell_Watch {
    int what = 0;
    int kernel = 0;
    bool helper = false;
};
// Never destroyed: the helper thread runs until the process is gone.
zel::Lock zell_arm_mutex;
std::unordered_map<int, Zell_Watch> *const zell_armed ZEL_PT_GUARDED_BY(zell_arm_mutex) =
    new std::unordered_map<int, Zell_Watch>;

// Fork: the gate, the loop's waiters and the armed sockets are taken before
// a fork (nothing is locked under them), so that a child never inherits
// them held by the helper; in the child (which has no helper) the gate's
// condition is made anew.
void zell_fork_child() { zell_gate_cond.fork_child(); }
[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_lock(ZEL_OE_FORK_RANK_IPC, &zell_gate_mutex) == 0 &&
    zel_oe_fork_lock(ZEL_OE_FORK_RANK_IPC, &zell_loop_mutex) == 0 &&
    zel_oe_fork_lock(ZEL_OE_FORK_RANK_IPC, &zell_arm_mutex) == 0 &&
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_IPC, nullptr, nullptr, zell_fork_child) == 0;

// The registration of interests: one-shot in the helper's set; in the
// loop's set plain while something is armed, one-shot with nothing armed
// (a hang-up, always reported, then comes at most once).
uint32_t zell_epoll_events(int what, bool helper) {
    uint32_t ev = helper || what == 0 ? static_cast<uint32_t>(EPOLLONESHOT) : 0u;
    if (what & ZEL_OE_IPC_READ) ev |= EPOLLIN | EPOLLRDHUP;
    if (what & ZEL_OE_IPC_WRITE) ev |= EPOLLOUT;
    return ev;
}

int zell_set_of(const Zell_Watch &w) { return w.helper ? zell_epoll : zell_loop_epoll; }

int zell_ctl(int set, int op, int fd, uint32_t events) {
    epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(set, op, fd, &ev);
}

// Makes the registration hold what the record has armed.  Under
// zell_arm_mutex.
int zell_sync(int fd, Zell_Watch &w) {
    if (w.kernel == w.what) return 0;
    if (zell_ctl(zell_set_of(w), EPOLL_CTL_MOD, fd, zell_epoll_events(w.what, w.helper)) != 0) return zell_err();
    w.kernel = w.what;
    return 0;
}

// Arms the loop's set in the helper's set again.
void zell_loop_set_arm() { zell_ctl(zell_epoll, EPOLL_CTL_MOD, zell_loop_epoll, EPOLLIN | EPOLLONESHOT); }

// Turns epoll reports of watched sockets into (fd, what) pairs, disarming
// in the record what fired and keeping armed what did not.  The
// registration is made to match at once, unless lazy (the loop's own
// wait, whose caller syncs once the reports are processed); a socket that
// reports while armed only in its registration is made to match at once
// either way (a report nobody takes must not come again and again).
void zell_collect(const epoll_event *events, int n, std::vector<std::pair<int, int>> &due, bool lazy) {
    zel::LockGuard g(zell_arm_mutex);
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        auto it = zell_armed->find(fd);
        if (it == zell_armed->end()) continue;  // unwatched meanwhile
        Zell_Watch &w = it->second;
        // One-shot disarmed the whole registration.
        if (w.helper || w.kernel == 0) w.kernel = 0;
        const uint32_t rev = events[i].events;
        int fired = 0;
        if (rev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) fired |= ZEL_OE_IPC_READ;
        if (rev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) fired |= ZEL_OE_IPC_WRITE;
        fired &= w.what;
        w.what &= ~fired;
        if (!lazy || fired == 0) zell_sync(fd, w);
        if (fired & ZEL_OE_IPC_READ) due.emplace_back(fd, ZEL_OE_IPC_READ);
        if (fired & ZEL_OE_IPC_WRITE) due.emplace_back(fd, ZEL_OE_IPC_WRITE);
    }
}

// Calls ready for each report whose socket is still watched (one closed by
// an earlier handler of the same batch is left out).
void zell_announce(const std::vector<std::pair<int, int>> &due, void (*ready)(int, int)) {
    for (const auto &d : due) {
        bool watched;
        {
            zel::LockGuard g(zell_arm_mutex);
            watched = zell_armed->count(d.first) != 0;
        }
        if (watched && ready != nullptr) ready(d.first, d.second);
    }
}

// Seconds the helper leaves the loop's set parked before it looks again
// whether the loop still waits: doubled on each look that finds it waiting.
constexpr int kParkFirstMs = 2;
constexpr int kParkLongestMs = 64;

// The starter waits until the helper has made its function stack, so that
// a fork right after the start never finds it setting itself up.
void *zell_helper(void *started) {
    zel_oe_fstack_thread_start();
    sem_post(static_cast<sem_t *>(started));
    epoll_event events[64];
    epoll_event loop_events[64];
    std::vector<std::pair<int, int>> due;
    int park_ms = kParkFirstMs;
    unsigned long seen_waits = 0;
    for (;;) {
        bool parked;
        {
            zel::LockGuard g(zell_loop_mutex);
            parked = zell_loop_parked;
        }
        const int n = epoll_wait(zell_epoll, events, 64, parked ? park_ms : -1);
        if (n < 0) continue;
        due.clear();
        bool loop_ready = false;
        int mine = 0;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == zell_wake) {
                uint64_t v;
                ssize_t r = read(zell_wake, &v, sizeof v);
                (void)r;
            } else if (fd == zell_loop_epoll) {
                loop_ready = true;
            } else {
                events[mine++] = events[i];
            }
        }
        zell_collect(events, mine, due, false);
        if (loop_ready || parked) {
            bool serve;
            {
                // A loop that waits now, or has waited since the last look,
                // is active: its set stays left to it.
                zel::LockGuard g(zell_loop_mutex);
                serve = zell_loop_waiters == 0 && zell_loop_waits == seen_waits;
                seen_waits = zell_loop_waits;
                zell_loop_parked = !serve;
            }
            if (serve) {
                park_ms = kParkFirstMs;
                if (loop_ready) {
                    const int m = epoll_wait(zell_loop_epoll, loop_events, 64, 0);
                    if (m > 0) zell_collect(loop_events, m, due, false);
                }
                // Armed again after the take: whatever is left is reported
                // again at once.
                zell_loop_set_arm();
            } else {
                park_ms = loop_ready ? kParkFirstMs : park_ms * 2 > kParkLongestMs ? kParkLongestMs : park_ms * 2;
            }
        }
        if (due.empty()) continue;
        {
            zel::LockGuard g(zell_gate_mutex);
            while (!zell_gate_open) zell_gate_cond.wait(zell_gate_mutex);
            zell_dispatching = true;
        }
        zell_announce(due, zell_ready);
        {
            zel::LockGuard g(zell_gate_mutex);
            zell_dispatching = false;
            zell_gate_cond.notify_all();
        }
    }
    return nullptr;
}

std::atomic<unsigned char> zell_signal_char{'0'};

}  // namespace

static_assert(ZEL_OE_SOCK_INET == AF_INET, "the stored family of IPv4 addresses");

namespace {

// Pending connections a listening port keeps.
constexpr int kListenBacklog = 5;

// Fault injection: the kinds chosen, the calls left before refusals (-1:
// none), and refusals so far.
std::atomic<int> zell_fault_kinds{0};
std::atomic<long> zell_fault_left{-1};
std::atomic<long> zell_fault_count{0};

// 0 to go on, or the code of an injected refusal.
int zell_fault(int kind) {
    if ((zell_fault_kinds.load(std::memory_order_relaxed) & kind) == 0) return 0;
    long left = zell_fault_left.load(std::memory_order_relaxed);
    while (left > 0 && !zell_fault_left.compare_exchange_weak(left, left - 1)) {
    }
    if (left != 0) return 0;  // none armed, or one more call allowed
    zell_fault_count.fetch_add(1, std::memory_order_relaxed);
    return kind == ZEL_OE_SOCK_FAULT_CONNECT  ? ZEL_OE_ECONNREFUSED
           : kind == ZEL_OE_SOCK_FAULT_ACCEPT ? ZEL_OE_EMFILE
                                              : ZEL_OE_ECONNRESET;
}

long zell_io_result(ssize_t r) { return r >= 0 ? static_cast<long>(r) : zell_err(); }

}  // namespace

void zel_oe_sock_fault_set(int kinds, long n) {
    zell_fault_left.store(n < 0 ? -1 : n);
    zell_fault_kinds.store(n < 0 ? 0 : kinds);
}

long zel_oe_sock_faults(void) { return zell_fault_count.load(); }

int zel_oe_sock_dgram(void) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : zell_err();
}

int zel_oe_sock_stream(void) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : zell_err();
}

int zel_oe_sock_bind_any(int fd, int port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : zell_err();
}

int zel_oe_sock_connect(int fd, const Zel_Oe_Sockaddr *to) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_CONNECT)) return f;
    sockaddr_in a;
    zell_to_native(to, &a);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return 0;
    if (errno != EINTR) return zell_err();
    // Interrupted: the connection goes on being made; wait for its outcome
    // (connecting again would fail with "already in progress").
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        const int r = poll(&p, 1, -1);
        if (r > 0) break;
        if (r < 0 && errno != EINTR) return zell_err();
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return zell_err();
    return err == 0 ? 0 : zel_oe_error_from_errno(err);
}

int zel_oe_sock_listen(int fd) { return listen(fd, kListenBacklog) == 0 ? 0 : zell_err(); }

int zel_oe_sock_accept(int fd, Zel_Oe_Sockaddr *peer) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_ACCEPT)) return f;
    sockaddr_in a;
    socklen_t len = sizeof a;
    int s;
    do {
        s = accept4(fd, reinterpret_cast<sockaddr *>(&a), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) return zell_err();
    if (peer != nullptr) zell_from_native(&a, peer);
    return s;
}

int zel_oe_sock_name(int fd, Zel_Oe_Sockaddr *out) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return zell_err();
    zell_from_native(&a, out);
    return 0;
}

long zel_oe_sock_sendto(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_SEND)) return f;
    sockaddr_in a;
    if (to != nullptr) zell_to_native(to, &a);
    ssize_t r;
    do {
        r = sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, to ? reinterpret_cast<sockaddr *>(&a) : nullptr,
                   to ? sizeof a : 0);
    } while (r < 0 && errno == EINTR);
    return zell_io_result(r);
}

long zel_oe_sock_send2(int fd, const void *a, long na, const void *b, long nb) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_SEND)) return f;
    iovec iov[2];
    iov[0].iov_base = const_cast<void *>(a);
    iov[0].iov_len = static_cast<size_t>(na);
    iov[1].iov_base = const_cast<void *>(b);
    iov[1].iov_len = static_cast<size_t>(nb);
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_iov = iov;
    m.msg_iovlen = nb > 0 ? 2 : 1;
    ssize_t r;
    do {
        r = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    return zell_io_result(r);
}

int zel_oe_sock_wait_writable(int fd, double seconds) {
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        const int r = poll(&p, 1, zell_poll_ms(seconds < 0 ? 0 : seconds));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return zell_err();
        return r > 0 ? 1 : 0;
    }
}

int zel_oe_sock_poll_ready(const int *fds, int count, double seconds, unsigned char *ready) {
    pollfd one[64];
    std::vector<pollfd> many;
    pollfd *p = one;
    if (count > 64) {
        many.resize(static_cast<size_t>(count));
        p = many.data();
    }
    for (int i = 0; i < count; ++i) p[i] = {fds[i], POLLIN, 0};
    int r;
    for (;;) {
        r = poll(p, static_cast<nfds_t>(count), zell_poll_ms(seconds));
        if (r >= 0 || errno != EINTR) break;
    }
    if (r < 0) return zell_err();
    if (r == 0) return 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        ready[i] = (p[i].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
        n += ready[i];
    }
    return n;
}

long zel_oe_sock_recvfrom(int fd, void *buffer, long size, Zel_Oe_Sockaddr *from) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_RECV)) return f;
    sockaddr_in a;
    socklen_t len;
    ssize_t r;
    do {
        len = sizeof a;
        r = recvfrom(fd, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr *>(&a), &len);
    } while (r < 0 && errno == EINTR);
    if (r >= 0 && from != nullptr && len >= sizeof(sockaddr_in)) zell_from_native(&a, from);
    return zell_io_result(r);
}

long zel_oe_sock_recv(int fd, void *buffer, long size) {
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_RECV)) return f;
    ssize_t r;
    do {
        r = recv(fd, buffer, static_cast<size_t>(size), 0);
    } while (r < 0 && errno == EINTR);
    return zell_io_result(r);
}

long zel_oe_sock_recv_pieces(int fd, const Zel_Oe_Piece *pieces, int count) {
    if (count < 1 || count > 4) return ZEL_OE_EINVAL;
    if (const int f = zell_fault(ZEL_OE_SOCK_FAULT_RECV)) return f;
    iovec iov[4];
    for (int i = 0; i < count; ++i) {
        iov[i].iov_base = pieces[i].base;
        iov[i].iov_len = static_cast<size_t>(pieces[i].length);
    }
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_iov = iov;
    m.msg_iovlen = static_cast<size_t>(count);
    ssize_t r;
    do {
        r = recvmsg(fd, &m, 0);
    } while (r < 0 && errno == EINTR);
    return zell_io_result(r);
}

int zel_oe_sock_nonblocking(int fd, int flag) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return zell_err();
    return fcntl(fd, F_SETFL, flag ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0 ? 0 : zell_err();
}

int zel_oe_sock_std_options(int fd) {
    const int one = 1;
    linger l;
    l.l_onoff = 1;
    l.l_linger = 60;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return zell_err();
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : zell_err();
}

int zel_oe_sock_broadcast(int fd) {
    const int one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 ? 0 : zell_err();
}

int zel_oe_sock_nodelay(int fd, int value) {
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? 0 : zell_err();
}

int zel_oe_sock_buffer_size(int fd, int send, int size) {
    return setsockopt(fd, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &size, sizeof size) == 0 ? 0 : zell_err();
}

int zel_oe_sock_close(int fd) {
    if (fd < 0) return ZEL_OE_EBADF;
    zel_oe_ipc_unwatch(fd);
    zel_oe_sock_nonblocking(fd, 0);
    // A linger time would make close wait; the shutdown has sent everything.
    linger l;
    l.l_onoff = 0;
    l.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
    // Not retried on EINTR: the descriptor is released whatever close says.
    return close(fd) == 0 || errno == EINTR ? 0 : zell_err();
}

int zel_oe_sock_readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return zell_err();
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int zel_oe_sock_resolve(const char *host, uint32_t *addr) {
    if (host == nullptr || host[0] == '\0') return ZEL_OE_EOTHER;
    in_addr a;
    if (inet_pton(AF_INET, host, &a) == 1) {
        *addr = a.s_addr;
        return 0;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return ZEL_OE_EOTHER;
    *addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return 0;
}

uint32_t zel_oe_sock_netmask(uint32_t addr) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    uint32_t mask = 0;
    for (ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == addr) {
            mask = reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr;
            break;
        }
    }
    freeifaddrs(list);
    return mask;
}

int zel_oe_ipc_helper_start(void (*ready)(int, int)) {
    zell_ready = ready;
    zell_epoll = epoll_create1(EPOLL_CLOEXEC);
    zell_loop_epoll = epoll_create1(EPOLL_CLOEXEC);
    zell_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (zell_epoll < 0 || zell_loop_epoll < 0 || zell_wake < 0) return zell_err();
    zell_ctl(zell_epoll, EPOLL_CTL_ADD, zell_wake, EPOLLIN);
    zell_ctl(zell_epoll, EPOLL_CTL_ADD, zell_loop_epoll, EPOLLIN | EPOLLONESHOT);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sem_t started;
    sem_init(&started, 0, 0);
    const int rc = pthread_create(&zell_helper_tid, &attr, zell_helper, &started);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
        while (sem_wait(&started) != 0 && errno == EINTR) {
        }
        zell_helper_running = true;
    }
    sem_destroy(&started);
    return rc == 0 ? 0 : zel_oe_error_from_errno(rc);
}

int zel_oe_ipc_on_helper(void) {
    return zell_helper_running.load() && pthread_equal(pthread_self(), zell_helper_tid) ? 1 : 0;
}

int zel_oe_ipc_watch(int fd) {
    if (zell_epoll < 0 || fd < 0) return ZEL_OE_EBADF;
    zel::LockGuard g(zell_arm_mutex);
    auto it = zell_armed->find(fd);
    if (it != zell_armed->end()) {
        // Watched already (a descriptor number reused): armed for reading.
        Zell_Watch &w = it->second;
        if (zell_ctl(zell_set_of(w), EPOLL_CTL_MOD, fd, zell_epoll_events(ZEL_OE_IPC_READ, w.helper)) != 0)
            return zell_err();
        w.what = w.kernel = ZEL_OE_IPC_READ;
        return 0;
    }
    const uint32_t ev = zell_epoll_events(ZEL_OE_IPC_READ, false);
    if (zell_ctl(zell_loop_epoll, EPOLL_CTL_ADD, fd, ev) != 0) {
        if (errno != EEXIST || zell_ctl(zell_loop_epoll, EPOLL_CTL_MOD, fd, ev) != 0) return zell_err();
    }
    (*zell_armed)[fd] = Zell_Watch{ZEL_OE_IPC_READ, ZEL_OE_IPC_READ, false};
    return 0;
}

int zel_oe_ipc_arm(int fd, int what) {
    if (zell_epoll < 0 || fd < 0) return ZEL_OE_EBADF;
    zel::LockGuard g(zell_arm_mutex);
    auto it = zell_armed->find(fd);
    if (it == zell_armed->end()) return ZEL_OE_EBADF;
    Zell_Watch &w = it->second;
    const int had = w.what;
    w.what |= what;
    if (w.what == had) return 0;
    if (const int rc = zell_sync(fd, w)) {
        w.what = had;
        return rc;
    }
    return 0;
}

int zel_oe_ipc_place(int fd, int on_helper) {
    if (zell_epoll < 0 || fd < 0) return ZEL_OE_EBADF;
    zel::LockGuard g(zell_arm_mutex);
    auto it = zell_armed->find(fd);
    if (it == zell_armed->end()) return ZEL_OE_EBADF;
    Zell_Watch &w = it->second;
    if (w.helper == (on_helper != 0)) return 0;
    epoll_ctl(zell_set_of(w), EPOLL_CTL_DEL, fd, nullptr);
    w.helper = on_helper != 0;
    w.kernel = w.what;
    return zell_ctl(zell_set_of(w), EPOLL_CTL_ADD, fd, zell_epoll_events(w.what, w.helper)) == 0 ? 0 : zell_err();
}

void zel_oe_ipc_unwatch(int fd) {
    if (zell_epoll < 0) return;
    zel::LockGuard g(zell_arm_mutex);
    auto it = zell_armed->find(fd);
    if (it == zell_armed->end()) return;
    epoll_ctl(zell_set_of(it->second), EPOLL_CTL_DEL, fd, nullptr);
    zell_armed->erase(it);
}

int zel_oe_ipc_loop_wait_begin(void) {
    if (zell_loop_epoll < 0) return ZEL_OE_EBADF;
    {
        // While the gate is shut the helper's announcements wait for the
        // release; so do the loop's.
        zel::LockGuard g(zell_gate_mutex);
        if (!zell_gate_open) return ZEL_OE_EAGAIN;
    }
    zel::LockGuard g(zell_loop_mutex);
    ++zell_loop_waiters;
    ++zell_loop_waits;
    return zell_loop_epoll;
}

void zel_oe_ipc_loop_wait_end(int ready, void (*take)(int fd, int what)) {
    {
        zel::LockGuard g(zell_loop_mutex);
        --zell_loop_waiters;
    }
    if (!ready) return;
    bool open;
    {
        zel::LockGuard g(zell_gate_mutex);
        open = zell_gate_open;
    }
    // Shut meanwhile: the reports stay in the set, for the helper once the
    // gate opens (the helper takes a parked set over once the loop is no
    // longer waiting).
    if (!open) return;
    epoll_event events[64];
    const int n = epoll_wait(zell_loop_epoll, events, 64, 0);
    if (n <= 0) return;
    // Local: a handler may wait in the loop again (a nested end).
    std::vector<std::pair<int, int>> due;
    due.reserve(static_cast<size_t>(n) * 2);
    zell_collect(events, n, due, true);
    zell_announce(due, take);
    // What the consumers did not arm again is disarmed in the registration.
    zel::LockGuard g(zell_arm_mutex);
    for (const auto &d : due) {
        auto it = zell_armed->find(d.first);
        if (it != zell_armed->end()) zell_sync(d.first, it->second);
    }
}

int zel_oe_ipc_gate(int open) {
    zel::LockGuard g(zell_gate_mutex);
    zell_gate_open = open != 0;
    if (zell_gate_open) {
        zell_gate_cond.notify_all();
    } else if (!zel_oe_ipc_on_helper()) {
        // Hold returns only once no announcement is in progress.
        while (zell_dispatching) zell_gate_cond.wait(zell_gate_mutex);
    }
    return 0;
}

int zel_oe_pipe_create(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : zell_err(); }

int zel_oe_pipe_wake(const int fds[2]) {
    pollfd r = {fds[0], POLLIN, 0};
    int waiting;
    do {
        waiting = poll(&r, 1, 0);
    } while (waiting < 0 && errno == EINTR);
    if (waiting < 0) return zell_err();
    if (waiting > 0) return 0;  // already signalled
    unsigned char c = zell_signal_char.load();
    c = c >= 'Z' ? '0' : static_cast<unsigned char>(c + 1);
    zell_signal_char.store(c);
    ssize_t n;
    do {
        n = write(fds[1], &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? 0 : zell_err();
}

int zel_oe_pipe_wait(const int fds[2], double seconds) {
    pollfd r = {fds[0], POLLIN, 0};
    // Interrupted waits go on for the time that is left.
    const bool forever = seconds < 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int rc;
    for (;;) {
        double left = seconds;
        if (!forever) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            left = seconds - (static_cast<double>(now.tv_sec - start.tv_sec) +
                              static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9);
            if (left < 0) left = 0;
        }
        rc = poll(&r, 1, zell_poll_ms(left));
        if (rc >= 0 || errno != EINTR) break;
    }
    if (rc < 0) return zell_err();
    if (rc == 0) return 0;
    unsigned char c;
    ssize_t n;
    do {
        n = read(fds[0], &c, 1);
    } while (n < 0 && errno == EINTR);
    return 1;
}

void zel_oe_pipe_destroy(const int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}
