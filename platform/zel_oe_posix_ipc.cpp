// IPv4 sockets (poll, never select: no descriptor limit), the IPC helper
// thread over epoll with a gate, and pipe semaphores.

#include "platform/zel_oe_ipc.h"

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
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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

int zell_poll_ms(double seconds) {
    if (seconds < 0) return -1;
    // Rounded up: a short limit never turns into a busy wait.
    const double ms = ceil(seconds * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Helper thread state.  Sockets are registered one-shot and level-triggered:
// each report disarms the socket until its consumer arms it again, so the
// helper never announces a socket twice while the main thread works on it,
// and a socket armed with data still waiting is announced again at once.
int zell_epoll = -1;
int zell_wake = -1;  // eventfd: the helper's own wake-up
pthread_mutex_t zell_gate_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t zell_gate_cond = PTHREAD_COND_INITIALIZER;
bool zell_gate_open = true;
bool zell_dispatching = false;
void (*zell_ready)(int, int) = nullptr;
pthread_t zell_helper_tid;
std::atomic<bool> zell_helper_running{false};

// Armed interests per watched socket (absent: not watched).  Never
// destroyed: the helper thread runs until the process is gone.
std::mutex zell_arm_mutex;
std::unordered_map<int, int> &zell_armed = *new std::unordered_map<int, int>;

uint32_t zell_epoll_events(int what) {
    uint32_t ev = EPOLLONESHOT;
    if (what & ZEL_OE_IPC_READ) ev |= EPOLLIN | EPOLLRDHUP;
    if (what & ZEL_OE_IPC_WRITE) ev |= EPOLLOUT;
    return ev;
}

void *zell_helper(void *) {
    zel_oe_fstack_thread_start();
    epoll_event events[64];
    std::vector<std::pair<int, int>> due;
    for (;;) {
        const int n = epoll_wait(zell_epoll, events, 64, -1);
        if (n < 0) continue;
        due.clear();
        {
            std::lock_guard<std::mutex> g(zell_arm_mutex);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == zell_wake) {
                    uint64_t v;
                    ssize_t r = read(zell_wake, &v, sizeof v);
                    (void)r;
                    continue;
                }
                auto it = zell_armed.find(fd);
                if (it == zell_armed.end()) continue;  // unwatched meanwhile
                const uint32_t rev = events[i].events;
                int fired = 0;
                if (rev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) fired |= ZEL_OE_IPC_READ;
                if (rev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) fired |= ZEL_OE_IPC_WRITE;
                fired &= it->second;
                const int rest = it->second & ~fired;
                it->second = rest;
                // One-shot disarmed everything: keep what did not fire.
                if (rest != 0) {
                    epoll_event ev;
                    memset(&ev, 0, sizeof ev);
                    ev.events = zell_epoll_events(rest);
                    ev.data.fd = fd;
                    epoll_ctl(zell_epoll, EPOLL_CTL_MOD, fd, &ev);
                }
                if (fired & ZEL_OE_IPC_READ) due.emplace_back(fd, ZEL_OE_IPC_READ);
                if (fired & ZEL_OE_IPC_WRITE) due.emplace_back(fd, ZEL_OE_IPC_WRITE);
            }
        }
        if (due.empty()) continue;
        pthread_mutex_lock(&zell_gate_mutex);
        while (!zell_gate_open) pthread_cond_wait(&zell_gate_cond, &zell_gate_mutex);
        zell_dispatching = true;
        pthread_mutex_unlock(&zell_gate_mutex);
        for (const auto &d : due) {
            bool watched;
            {
                // Closed while the gate was shut: nothing to announce.
                std::lock_guard<std::mutex> g(zell_arm_mutex);
                watched = zell_armed.count(d.first) != 0;
            }
            if (watched && zell_ready != nullptr) zell_ready(d.first, d.second);
        }
        pthread_mutex_lock(&zell_gate_mutex);
        zell_dispatching = false;
        pthread_cond_broadcast(&zell_gate_cond);
        pthread_mutex_unlock(&zell_gate_mutex);
    }
    return nullptr;
}

std::atomic<unsigned char> zell_signal_char{'0'};

}  // namespace

int zel_oe_sock_dgram(void) { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
int zel_oe_sock_stream(void) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int zel_oe_sock_bind_any(int fd, int port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : -1;
}

int zel_oe_sock_connect(int fd, const Zel_Oe_Sockaddr *to) {
    sockaddr_in a;
    zell_to_native(to, &a);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int zel_oe_sock_listen(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : -1; }

int zel_oe_sock_accept(int fd, Zel_Oe_Sockaddr *peer) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    int s;
    do {
        s = accept4(fd, reinterpret_cast<sockaddr *>(&a), &len, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s >= 0 && peer != nullptr) zell_from_native(&a, peer);
    return s;
}

int zel_oe_sock_name(int fd, Zel_Oe_Sockaddr *out) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return -1;
    zell_from_native(&a, out);
    return 0;
}

long zel_oe_sock_sendto(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to) {
    sockaddr_in a;
    if (to != nullptr) zell_to_native(to, &a);
    return static_cast<long>(sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                    to ? reinterpret_cast<sockaddr *>(&a) : nullptr, to ? sizeof a : 0));
}

long zel_oe_sock_send2(int fd, const void *a, long na, const void *b, long nb) {
    iovec iov[2];
    iov[0].iov_base = const_cast<void *>(a);
    iov[0].iov_len = static_cast<size_t>(na);
    iov[1].iov_base = const_cast<void *>(b);
    iov[1].iov_len = static_cast<size_t>(nb);
    msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_iov = iov;
    m.msg_iovlen = nb > 0 ? 2 : 1;
    return static_cast<long>(sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT));
}

int zel_oe_sock_wait_writable(int fd, double seconds) {
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        const int r = poll(&p, 1, zell_poll_ms(seconds < 0 ? 0 : seconds));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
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
    if (r <= 0) return r;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        ready[i] = (p[i].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
        n += ready[i];
    }
    return n;
}

long zel_oe_sock_recvfrom(int fd, void *buffer, long size, Zel_Oe_Sockaddr *from) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    const ssize_t r = recvfrom(fd, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr *>(&a), &len);
    if (r >= 0 && from != nullptr && len >= sizeof(sockaddr_in)) zell_from_native(&a, from);
    return static_cast<long>(r);
}

long zel_oe_sock_recv(int fd, void *buffer, long size) {
    return static_cast<long>(recv(fd, buffer, static_cast<size_t>(size), 0));
}

int zel_oe_sock_nonblocking(int fd, int flag) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return -1;
    return fcntl(fd, F_SETFL, flag ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) == 0 ? 0 : -1;
}

int zel_oe_sock_std_options(int fd) {
    const int one = 1;
    linger l;
    l.l_onoff = 1;
    l.l_linger = 60;
    const bool a = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    const bool b = setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
    return a && b ? 0 : -1;
}

int zel_oe_sock_broadcast(int fd) {
    const int one = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 ? 0 : -1;
}

int zel_oe_sock_nodelay(int fd, int value) {
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 ? 0 : -1;
}

int zel_oe_sock_buffer_size(int fd, int send, int size) {
    return setsockopt(fd, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &size, sizeof size) == 0 ? 0 : -1;
}

int zel_oe_sock_close(int fd) {
    if (fd < 0) return -1;
    zel_oe_ipc_unwatch(fd);
    zel_oe_sock_nonblocking(fd, 0);
    // A linger time would make close wait; the shutdown has sent everything.
    linger l;
    l.l_onoff = 0;
    l.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
    return close(fd) == 0 ? 0 : -1;
}

int zel_oe_sock_readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0) return -1;
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int zel_oe_sock_wait(const int *fds, int count, double seconds) {
    std::vector<pollfd> p;
    for (int i = 0; i < count; ++i) p.push_back({fds[i], POLLIN, 0});
    for (;;) {
        const int r = poll(p.data(), p.size(), zell_poll_ms(seconds));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) return -2;
        for (int i = 0; i < count; ++i)
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) return i;
        return -2;
    }
}

int zel_oe_sock_resolve(const char *host, uint32_t *addr) {
    if (host == nullptr || host[0] == '\0') return -1;
    in_addr a;
    if (inet_pton(AF_INET, host, &a) == 1) {
        *addr = a.s_addr;
        return 1;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return -1;
    *addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return 1;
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

std::string zel_oe_sock_error_text(int err) {
    char buf[256];
    const char *t = strerror_r(err, buf, sizeof buf);
    return t ? t : "unknown error";
}

int zel_oe_sock_errno(void) { return errno; }

int zel_oe_ipc_helper_start(void (*ready)(int, int)) {
    zell_ready = ready;
    zell_epoll = epoll_create1(EPOLL_CLOEXEC);
    zell_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (zell_epoll < 0 || zell_wake < 0) return -1;
    epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.fd = zell_wake;
    epoll_ctl(zell_epoll, EPOLL_CTL_ADD, zell_wake, &ev);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(&zell_helper_tid, &attr, zell_helper, nullptr);
    pthread_attr_destroy(&attr);
    if (rc == 0) zell_helper_running = true;
    return rc == 0 ? 1 : -1;
}

int zel_oe_ipc_on_helper(void) {
    return zell_helper_running.load() && pthread_equal(pthread_self(), zell_helper_tid) ? 1 : 0;
}

int zel_oe_ipc_watch(int fd) {
    if (zell_epoll < 0 || fd < 0) return -1;
    std::lock_guard<std::mutex> g(zell_arm_mutex);
    epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = zell_epoll_events(ZEL_OE_IPC_READ);
    ev.data.fd = fd;
    if (epoll_ctl(zell_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        if (errno != EEXIST || epoll_ctl(zell_epoll, EPOLL_CTL_MOD, fd, &ev) != 0) return -1;
    }
    zell_armed[fd] = ZEL_OE_IPC_READ;
    return 1;
}

int zel_oe_ipc_arm(int fd, int what) {
    if (zell_epoll < 0 || fd < 0) return -1;
    std::lock_guard<std::mutex> g(zell_arm_mutex);
    auto it = zell_armed.find(fd);
    if (it == zell_armed.end()) return -1;
    const int want = it->second | what;
    if (want == it->second) return 1;
    epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = zell_epoll_events(want);
    ev.data.fd = fd;
    if (epoll_ctl(zell_epoll, EPOLL_CTL_MOD, fd, &ev) != 0) return -1;
    it->second = want;
    return 1;
}

void zel_oe_ipc_unwatch(int fd) {
    if (zell_epoll < 0) return;
    std::lock_guard<std::mutex> g(zell_arm_mutex);
    if (zell_armed.erase(fd) > 0) epoll_ctl(zell_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

int zel_oe_ipc_gate(int open) {
    pthread_mutex_lock(&zell_gate_mutex);
    zell_gate_open = open != 0;
    if (zell_gate_open) {
        pthread_cond_broadcast(&zell_gate_cond);
    } else if (!zel_oe_ipc_on_helper()) {
        // Hold returns only once no announcement is in progress.
        while (zell_dispatching) pthread_cond_wait(&zell_gate_cond, &zell_gate_mutex);
    }
    pthread_mutex_unlock(&zell_gate_mutex);
    return 1;
}

int zel_oe_pipe_create(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    return 1;
}

int zel_oe_pipe_wake(const int fds[2]) {
    pollfd r = {fds[0], POLLIN, 0};
    const int waiting = poll(&r, 1, 0);
    if (waiting != 0) return waiting;  // already signalled (or failed)
    unsigned char c = zell_signal_char.load();
    c = c >= 'Z' ? '0' : static_cast<unsigned char>(c + 1);
    zell_signal_char.store(c);
    pollfd w = {fds[1], POLLOUT, 0};
    const int writable = poll(&w, 1, 0);
    if (writable <= 0) return writable;
    return static_cast<int>(write(fds[1], &c, 1));
}

int zel_oe_pipe_wait(const int fds[2], double seconds) {
    pollfd r = {fds[0], POLLIN, 0};
    const int rc = poll(&r, 1, zell_poll_ms(seconds));
    if (rc < 0) return errno == EINTR ? 1 : -1;
    if (rc == 0) return -2;
    unsigned char c;
    ssize_t n = read(fds[0], &c, 1);
    (void)n;
    return 1;
}

void zel_oe_pipe_destroy(const int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}
