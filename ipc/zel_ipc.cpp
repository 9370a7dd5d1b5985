// Interprocess communication: the port table, datagram and reliable ports,
// the reliable-message reader, the port scan, the helper thread's events,
// synchronous waits and pipe semaphores.

#include "zel_ipc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "memory/zel_mem_threads.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_ipc.h"
#include "zel_catmem.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_event.h"
#include "zel_fstack.h"
#include "zel_genmem.h"
#include "zel_port.h"
#include "zel_timer.h"
#include "zel_unimem.h"
#include "event/zel_event_wait.h"

Zel_Ipc_Port ZelI_Ipc_Port_Table[ZELC_IPC_TABLE_SIZE];

// The reliable-message reader, installed as the handler of reliable ports.
void zel_ipc_relmsg_handler(int port);

namespace {

// Network (big-endian) order to host order and back.
uint32_t ntohl_portable(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}
uint32_t htonl_portable(uint32_t v) { return ntohl_portable(v); }
uint16_t htons_portable(int v) {
    const uint16_t u = static_cast<uint16_t>(v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<uint16_t>((u >> 8) | (u << 8));
#else
    return u;
#endif
}

const char kPackage[] = "Zel (Quintara)";
static_assert(sizeof(Zel_Oe_Sockaddr) == 16, "stored socket address");

// The table is read by the helper thread and changed by the client: every
// access goes through this lock (recursive: handlers may call back in).
std::recursive_mutex zell_lock;
bool zell_initialised = false;
Zel_Catmem_Desc *zell_relmsg_category = nullptr;
int zell_translate_reports = 0;

// The readiness the last synchronous wait found, for the next scan (fresh
// until that scan or until a socket is opened or closed).
int zell_wait_fds[ZELC_IPC_TABLE_SIZE];
unsigned char zell_wait_ready[ZELC_IPC_TABLE_SIZE];
int zell_wait_count = 0;
bool zell_wait_fresh = false;

using Guard = std::lock_guard<std::recursive_mutex>;

// Fork: the table is taken before the fork (before the locks its users
// take under it), so that a child never inherits it held by the helper
// thread or another client thread; the child makes it anew, held by the
// forking thread as often as before.
void zell_fork_prepare() { zell_lock.lock(); }
void zell_fork_parent() { zell_lock.unlock(); }
void zell_fork_child() {
    const unsigned depth = zel_oe_mutex_native_depth(zell_lock.native_handle());
    new (&zell_lock) std::recursive_mutex();
    for (unsigned i = 1; i < depth; ++i) zell_lock.lock();
}
[[maybe_unused]] const bool zell_fork_ready =
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_PORTS, zell_fork_prepare, zell_fork_parent, zell_fork_child) == 1;

Zel_Ipc_Port &E(int h) { return ZelI_Ipc_Port_Table[h]; }
Zel_Oe_Sockaddr *A(int h) { return reinterpret_cast<Zel_Oe_Sockaddr *>(E(h).address); }

void zell_report(int category, const char *m1, const char *m2 = nullptr, const char *m3 = nullptr) {
    Zel_Error_Print(category, kPackage, m1, m2, m3);
}

std::string zell_fmt(const char *fmt, ...) ZEL_PRINTF(1, 2);
std::string zell_fmt(const char *fmt, ...) {
    char buf[ZELC_ERROR_STRING_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string zell_ipc_error() { return zell_fmt("(IPC error: %s)", zel_oe_sock_error_text(zel_oe_sock_errno()).c_str()); }

bool zell_valid(int h, int limit = ZELC_IPC_PORTS) {
    if (h >= 0 && h < limit) return true;
    zell_report(ZELD_ERROR_RECOVER, zell_fmt("Invalid port handle (%d).", h).c_str());
    return false;
}

}  // namespace

// ---- names and tracing ------------------------------------------------------

const char *zel_ipc_status_text(int status) {
    static thread_local char buf[32];
    switch (status) {
        case -1: return "File Missing";
        case ZELD_IPC_EMPTY: return "Empty Entry";
        case ZELD_IPC_UNASSIGNED: return "Unassigned Entry";
        case ZELD_IPC_SOCKET: return "Socket Entry";
        case ZELD_IPC_SOCKADDR: return "Sockaddr Entry";
        case ZELD_IPC_LISTEN: return "Listen Entry";
        case ZELD_IPC_CONNECTED: return "Connected Entry";
        case ZELD_IPC_ACCEPTED: return "Accepted Entry";
        default: break;
    }
    if (status < 0) return "Unknown Entry";
    snprintf(buf, sizeof buf, "%d", status);
    return buf;
}

const char *zel_ipc_port_type_to_name(int status) {
    switch (status) {
        case ZELD_IPC_EMPTY: return "empty entry";
        case ZELD_IPC_UNASSIGNED: return "unassigned entry";
        case ZELD_IPC_SOCKET: return "socket entry";
        case ZELD_IPC_SOCKADDR: return "sockaddr entry";
        case ZELD_IPC_LISTEN: return "socket entry, listen";
        case ZELD_IPC_CONNECTED: return "socket entry, connected";
        case ZELD_IPC_ACCEPTED: return "socket entry, accepted";
        default: return "unknown";
    }
}

void zel_ipc_trace(const char *fmt, ...) ZEL_PRINTF(1, 2);
void zel_ipc_trace(const char *fmt, ...) {
    if (!ZelE_Ipc_Trace) return;
    std::string fun = "<Unknown Function>";
    int count = -1;
    const Zel_Fstack_Block *b = zel_oe_fstack_block();
    if (b->depth > 0) {
        const Zel_Fstack_Entry *e = b->entries[(b->depth - 1) % ZELC_FSTACK_SLOTS];
        if (e && e->fun && e->fun->name) {
            fun = e->fun->name;
            fun = fun.substr(0, fun.find_first_of(" \t("));
            count = e->call_count;
        }
    }
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    printf("[%30s <%03d>  ]\t%s\n", fun.c_str(), count, msg);
    fflush(stdout);
}

namespace {

bool zell_has_socket(int h) {
    const int s = E(h).status;
    return s == ZELD_IPC_SOCKET || s == ZELD_IPC_LISTEN || s == ZELD_IPC_CONNECTED || s == ZELD_IPC_ACCEPTED;
}

bool zell_is_reliable(int h) { return h < ZELC_IPC_PORTS && E(h + ZELC_IPC_PORTS).status != ZELD_IPC_EMPTY; }

int zell_lowest_empty() {
    for (int h = 0; h < ZELC_IPC_PORTS; ++h)
        if (E(h).status == ZELD_IPC_EMPTY) return h;
    return -1;
}

void zell_relmsg_reset(int h) {
    zel_ipc_trace("resetting relmsg state on port (%d)", h);
    Zel_Ipc_Relmsg_State &r = E(h).relmsg;
    r.state = 0;
    r.preamble_read = r.length_read = r.message_read = 0;
}

int zell_close_socket(int fd) {
    zell_wait_fresh = false;
    const int rc = zel_oe_sock_close(fd);
    zel_ipc_trace("Closed native socket (%d)", fd);
    return rc;
}

int zell_handle_of_socket(int fd) {
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h)
        if (E(h).socket == fd && zell_has_socket(h)) return h;
    return -1;
}

// Puts a socket in the helper's own set when its port is immediate (its
// handler runs on the helper thread), else in the set that the event loop
// polls while it waits.  Under the table lock.
void zell_place(int fd) {
    const int h = zell_handle_of_socket(fd);
    if (h >= 0) zel_oe_ipc_place(fd, E(h).immediate ? 1 : 0);
}

// ---- per-port state beyond the table entry -----------------------------------

// Bytes read from a reliable port's socket ahead of the receive state: one
// receive per readiness fetches whatever has arrived (at most kStageRead
// bytes beyond the message being received), and every complete message in
// it is handed over before the socket is read again.
constexpr int32_t kStageRead = 65536;
// The staging buffer: room for a read-ahead and for the bytes of following
// messages that a receive at a message boundary put in the body buffer.
constexpr int32_t kStageSize = 2 * kStageRead;
// A message body at least this long is received straight into the message
// buffer instead of through the staging buffer.
constexpr int32_t kDirectBody = 16384;
// The preamble and length that lead every message.
constexpr int32_t kPrefixSize = 16;
// Seconds a full socket is waited on before the client's events run.
constexpr double kShortSendWait = 0.002;

struct Zell_Port_Extra {
    std::unique_ptr<unsigned char[]> in;
    int32_t in_beg = 0, in_end = 0;
    bool busy = false;         // the reader is running for this port
    bool announced = false;    // an event for this port waits in the queue
    bool sending = false;      // a reliable send is in progress
    std::string backlog;       // messages sent meanwhile (same thread), in order
    Zel_Event_Semaphore *write_sem = nullptr;  // set when the socket takes bytes again
    int accept_retry_fd = -1;  // listening socket waiting for free descriptors
    bool accept_failing = false;
    int nonblocking = -1;      // the socket's mode as last set (-1 unknown)
};
// Never destroyed: immediate ports are served by the helper thread until the
// process is gone.
Zell_Port_Extra *const zell_x = new Zell_Port_Extra[ZELC_IPC_TABLE_SIZE];

double zell_send_limit = ZELC_IPC_SEND_TIME_LIMIT;


double zell_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void zell_stage_clear(int h) {
    zell_x[h].in_beg = zell_x[h].in_end = 0;
    zell_x[h].announced = false;
}

bool zell_complete(const Zel_Ipc_Relmsg_State &r) { return r.state == 2 && r.length > 0 && r.message_read == r.length; }

// Arms the socket of entry h for reading again when it is still fd.  While
// an event for the port waits in the queue, that event arms it when it has
// run: until then the helper stays off a socket that the client's thread
// reads by itself (through the scan or a synchronous wait), and the queue
// never holds more than one event per port.
void zell_rearm(int h, int fd) {
    if (E(h).socket == fd && zell_has_socket(h) && !zell_x[h].announced) zel_oe_ipc_arm(fd, ZEL_OE_IPC_READ);
}

// ---- reliable-message reader ---------------------------------------------

void zell_relmsg_error(int h, long result, int err) {
    zel_ipc_trace("relmsg error status (%ld) on port (%d)", result, h);
    if (result == 0) {
        zel_ipc_trace("The connection is broken on port (%d)", h);
        Zel_Ipc_Port_Close_Connection(h);
    } else if (err != EAGAIN && err != EWOULDBLOCK) {
        zell_report(ZELD_ERROR_RECOVER, "Error in recv() call",
                    zell_fmt("(IPC error %d: %s)", err, zel_oe_sock_error_text(err).c_str()).c_str());
    }
}

// Moves staged bytes into the receive state: the preamble, the length, the
// body.  True when it consumed bytes or changed state.  Under the lock.
bool zell_parse_staged(int h) {
    Zel_Ipc_Relmsg_State &r = E(h).relmsg;
    Zell_Port_Extra &x = zell_x[h];
    const int32_t avail = x.in_end - x.in_beg;
    if (r.state == 2 && r.length == 0) {
        // An empty message carries nothing to deliver; it must not stop the
        // messages after it.
        zell_relmsg_reset(h);
        return true;
    }
    if (avail <= 0 || r.state < 0 || r.state > 2) return false;
    const unsigned char *src = x.in.get() + x.in_beg;
    if (r.state == 0) {
        zel_ipc_trace("reading relmsg preamble on port (%d)", h);
        const int32_t n = std::min(12 - r.preamble_read, avail);
        memcpy(reinterpret_cast<unsigned char *>(r.preamble) + r.preamble_read, src, static_cast<size_t>(n));
        x.in_beg += n;
        r.preamble_read += n;
        zel_ipc_trace("port (%d), %d bytes read", h, n);
        if (r.preamble_read < 12) return true;
        for (int32_t &w : r.preamble) w = static_cast<int32_t>(ntohl_portable(static_cast<uint32_t>(w)));
        if (r.preamble[1] <= ZELC_IPC_RELMSG_VERSION) {
            r.state = 1;
            return true;
        }
        zell_report(ZELD_ERROR_RECOVER, "Reliable message preamble with incompatible version number;",
                    zell_fmt("(%X) received on port (%d); no further messages", r.preamble[1], h).c_str(),
                    "will be accepted on this port.");
        r.state = -1;
        return true;
    }
    if (r.state == 1) {
        zel_ipc_trace("reading relmsg header on port (%d)", h);
        // The partial length lives in the length field itself.
        const int32_t n = std::min(4 - r.length_read, avail);
        memcpy(reinterpret_cast<unsigned char *>(&r.length) + r.length_read, src, static_cast<size_t>(n));
        x.in_beg += n;
        r.length_read += n;
        if (r.length_read < 4) return true;
        r.length = static_cast<int32_t>(ntohl_portable(static_cast<uint32_t>(r.length)));
        if (r.length < 0) {
            r.state = -1;
            return true;
        }
        if (r.capacity < r.length) {
            if (r.buffer != nullptr) Zel_Unimem_Free(r.buffer);
            r.buffer = static_cast<unsigned char *>(Zel_Catmem_Alloc(zell_relmsg_category, r.length));
            if (r.buffer == nullptr) {
                r.capacity = 0;
                r.state = -1;
                return true;
            }
            r.capacity = r.length;
        }
        r.state = 2;
        return true;
    }
    zel_ipc_trace("reading relmsg message on port (%d), (%d) of (%d) bytes", h, r.length - r.message_read, r.length);
    const int32_t n = std::min(r.length - r.message_read, avail);
    if (n <= 0) return false;
    memcpy(r.buffer + r.message_read, src, static_cast<size_t>(n));
    x.in_beg += n;
    r.message_read += n;
    return true;
}

// Advances over staged bytes until a message is complete or they run out.
void zell_parse_all_staged(int h) {
    while (!zell_complete(E(h).relmsg) && zell_parse_staged(h)) {
    }
}

// Sorts out a receive made at a message boundary: the prefix went to the
// start of the staging buffer, up to `room` bytes after it to the body
// buffer, the rest behind the prefix.  Once the prefix is parsed, what went
// to the body buffer beyond this message's length belongs to the following
// messages and is put back in front of the staged rest.  Under the lock.
void zell_boundary_split(int h, int32_t got, int32_t room) {
    Zel_Ipc_Relmsg_State &r = E(h).relmsg;
    Zell_Port_Extra &x = zell_x[h];
    unsigned char *stage = x.in.get();
    x.in_beg = 0;
    if (got <= kPrefixSize) {
        x.in_end = got;
        return;
    }
    const int32_t in_body = std::min(got - kPrefixSize, room), rest = got - kPrefixSize - in_body;
    uint32_t be;
    memcpy(&be, stage + 12, 4);
    const int32_t length = static_cast<int32_t>(ntohl_portable(be));
    if (length > r.capacity) {
        // A longer message than the buffer holds: a larger buffer, keeping
        // the bytes received.  Should that fail, the length step below
        // fails its own allocation and gives up on the port.
        auto *bigger = static_cast<unsigned char *>(Zel_Catmem_Alloc(zell_relmsg_category, length));
        if (bigger != nullptr) {
            memcpy(bigger, r.buffer, static_cast<size_t>(in_body));
            Zel_Unimem_Free(r.buffer);
            r.buffer = bigger;
            r.capacity = length;
        }
    }
    x.in_end = kPrefixSize;
    zell_parse_staged(h);                       // the preamble
    if (r.state == 1) zell_parse_staged(h);     // the length
    if (r.state != 2) {
        // An incompatible peer or a bad length: the stream is given up.
        x.in_beg = x.in_end = 0;
        return;
    }
    const int32_t body = std::min(r.length, in_body), beyond = in_body - body;
    r.message_read = body;
    if (beyond > 0) {
        memmove(stage + beyond, stage + kPrefixSize, static_cast<size_t>(rest));
        memcpy(stage, r.buffer + body, static_cast<size_t>(beyond));
        x.in_beg = 0;
        x.in_end = beyond + rest;
    } else {
        x.in_beg = kPrefixSize;
        x.in_end = kPrefixSize + rest;
    }
}

// One receive from the socket.  Into the staging buffer; or, for the rest
// of a long body, straight into the message buffer with what follows into
// the staging buffer; or, at a message boundary with a message buffer from
// an earlier long message, the prefix and the body of the next message in
// the same call (one receive per message, no copy of its body).  The
// receive's result; *drained is set when the socket gave less than was
// asked for.
long zell_read_once(int h, bool *drained) {
    Zel_Ipc_Relmsg_State &r = E(h).relmsg;
    Zell_Port_Extra &x = zell_x[h];
    if (x.in_beg == x.in_end) x.in_beg = x.in_end = 0;
    if (!x.in) x.in.reset(new unsigned char[kStageSize]);
    unsigned char *stage = x.in.get();
    const bool empty = x.in_beg == x.in_end;
    Zel_Oe_Piece pieces[3];
    int count;
    enum { kStaged, kBody, kBoundary } kind;
    int32_t room = 0;
    if (r.state == 2 && empty && r.length - r.message_read >= kDirectBody) {
        kind = kBody;
        pieces[0] = {r.buffer + r.message_read, r.length - r.message_read};
        pieces[1] = {stage, kStageRead};
        count = 2;
    } else if (r.state == 0 && r.preamble_read == 0 && empty && r.buffer != nullptr && r.capacity >= kDirectBody) {
        kind = kBoundary;
        room = std::min(r.capacity, kStageRead);
        pieces[0] = {stage, kPrefixSize};
        pieces[1] = {r.buffer, room};
        pieces[2] = {stage + kPrefixSize, kStageRead - kPrefixSize};
        count = 3;
    } else {
        kind = kStaged;
        if (x.in_beg > 0 && x.in_end > kStageSize - kStageRead) {
            memmove(stage, stage + x.in_beg, static_cast<size_t>(x.in_end - x.in_beg));
            x.in_end -= x.in_beg;
            x.in_beg = 0;
        }
        pieces[0] = {stage + x.in_end, std::min(kStageRead, kStageSize - x.in_end)};
        count = 1;
    }
    long want = 0;
    for (int i = 0; i < count; ++i) want += pieces[i].length;
    long rc;
    do {
        rc = zel_oe_sock_recv_pieces(E(h).socket, pieces, count);
    } while (rc < 0 && zel_oe_sock_errno() == EINTR);
    if (rc > 0) {
        zel_ipc_trace("port (%d), %ld bytes read", h, rc);
        const auto got = static_cast<int32_t>(rc);
        if (kind == kBody) {
            const int32_t body = std::min(got, static_cast<int32_t>(pieces[0].length));
            r.message_read += body;
            x.in_beg = 0;
            x.in_end = got - body;
        } else if (kind == kBoundary) {
            zell_boundary_split(h, got, room);
        } else {
            x.in_end += got;
        }
        *drained = rc < want;
    }
    return rc;
}

// Discards everything a peer of an incompatible version sends, until it
// closes the connection.
void zell_flush(int h) {
    zel_ipc_trace("flushing relmsg data on port (%d)", h);
    zell_stage_clear(h);
    unsigned char sink[4096];
    long rc;
    int err;
    do {
        rc = zel_oe_sock_recv(E(h).socket, sink, sizeof sink);
        err = zel_oe_sock_errno();
    } while (rc > 0 || (rc < 0 && err == EINTR));
    zell_relmsg_error(h, rc, err);
}

}  // namespace

// The reliable-message reader.  Hands every complete message to the port's
// client handler (called without the table lock) and goes on while the
// handler takes them; a message left untaken waits, and its socket is not
// watched again until it has been taken.  Otherwise the socket is armed
// again once it has nothing more to give, so nothing that arrived is left
// unannounced.
void zel_ipc_relmsg_handler(int h) {
    if (h < 0 || h >= ZELC_IPC_PORTS) return;
    std::unique_lock<std::recursive_mutex> g(zell_lock);
    if (!zell_has_socket(h) || zell_x[h].busy) return;
    zell_x[h].busy = true;
    const int fd = E(h).socket;
    bool rearm = false, drained = false;
    static const char *const kNames[] = {"Preamble State", "Header State", "Message State"};
    for (;;) {
        if (!zell_has_socket(h) || E(h).socket != fd) break;  // closed meanwhile
        Zel_Ipc_Relmsg_State &r = E(h).relmsg;
        const int st = r.state;
        zel_ipc_trace("port (%d) relmsg state is (%s)", h,
                      st >= 0 && st <= 2 ? kNames[st] : (st == -1 ? "Bad Port State" : "Unknown State"));
        if (zell_complete(r)) {
            const Zel_Ipc_Handler handler = E(h).handler;
            if (handler != nullptr && handler != zel_ipc_relmsg_handler) {
                g.unlock();
                handler(h);
                g.lock();
                if (E(h).socket != fd || !zell_has_socket(h)) break;
            }
            if (zell_complete(E(h).relmsg)) break;  // left untaken: waits for a read
            continue;
        }
        if (st == -1) {
            zell_flush(h);
            rearm = true;
            break;
        }
        if (zell_parse_staged(h)) continue;
        if (drained) {
            rearm = true;
            break;
        }
        const long rc = zell_read_once(h, &drained);
        if (rc > 0) continue;
        const int err = zel_oe_sock_errno();
        if (rc < 0) zel_ipc_trace("port (%d), recv () produced an error (%d)", h, err);
        zell_relmsg_error(h, rc, err);
        rearm = rc < 0;
        break;
    }
    zell_x[h].busy = false;
    if (rearm) zell_rearm(h, fd);
}

namespace {

void zell_accept_retry() {
    const int sig = static_cast<int>(reinterpret_cast<intptr_t>(Zel_Timer_Code_Get()));
    Guard g(zell_lock);
    if (sig < ZELC_IPC_PORTS || sig >= ZELC_IPC_TABLE_SIZE) return;
    const int fd = zell_x[sig].accept_retry_fd;
    zell_x[sig].accept_retry_fd = -1;
    zell_rearm(sig, fd);
}

// A failed accept leaves the connection pending.  When descriptors (or
// memory) ran out it is tried again a little later rather than at once, so
// the process does not spin while nothing can be accepted; the failure is
// reported once until an accept succeeds again.
void zell_accept_failed(int sig, int err) {
    const bool shortage = err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
    if (!zell_x[sig].accept_failing) {
        zell_x[sig].accept_failing = true;
        zell_report(ZELD_ERROR_RECOVER, "Error in accept() call.", "IPC error: invalid socket");
    }
    if (shortage) {
        zell_x[sig].accept_retry_fd = E(sig).socket;
        Zel_Timer_Schedule(ZELC_IPC_ACCEPT_RETRY, zell_accept_retry, reinterpret_cast<void *>(static_cast<intptr_t>(sig)));
    }
}

void zell_listen_handler(int sig) {
    std::unique_lock<std::recursive_mutex> g(zell_lock);
    const int k = sig - ZELC_IPC_PORTS;
    if (k < 0 || k >= ZELC_IPC_PORTS) return;
    Zel_Oe_Sockaddr peer;
    if (E(sig).status == ZELD_IPC_LISTEN) {
        const int s = zel_oe_sock_accept(E(sig).socket, &peer);
        if (s < 0) {
            // A notification that another pass already served: nothing pending.
            const int err = zel_oe_sock_errno();
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            zell_accept_failed(sig, err);
            return;
        }
        zell_x[sig].accept_failing = false;
        memcpy(E(k).remote, &peer, 16);
        zel_oe_sock_nonblocking(s, 1);
        zell_x[k].nonblocking = 1;
        zell_wait_fresh = false;
        zel_oe_ipc_watch(s);
        E(sig).status = ZELD_IPC_ACCEPTED;
        E(k).status = ZELD_IPC_CONNECTED;
        E(k).socket = s;
        zell_place(s);
        zel_ipc_trace("Accepted connection on port (%d => %d)", sig, k);
        zell_relmsg_reset(k);
        zell_stage_clear(k);
        // Data that came with the connection is read at once.
        g.unlock();
        zel_ipc_relmsg_handler(k);
    } else if (E(sig).status == ZELD_IPC_ACCEPTED) {
        const int s = zel_oe_sock_accept(E(sig).socket, &peer);
        if (s < 0) {
            const int err = zel_oe_sock_errno();
            if (err != EAGAIN && err != EWOULDBLOCK) zell_accept_failed(sig, err);
            return;  // nothing pending
        }
        zell_x[sig].accept_failing = false;
        zel_oe_sock_close(s);
        zel_ipc_trace("Refused connection on port (%d => %d)", sig, k);
        zell_report(ZELD_ERROR_WARN, "Connection request denied.",
                    zell_fmt("Port (%d) has already accepted one connection.", k).c_str());
    } else {
        zell_report(ZELD_ERROR_RECOVER, "Received unexpected IO signal",
                    zell_fmt("on port (%d) with status (%d).", sig, E(sig).status).c_str());
    }
}

// Processes one ready port: the reader for reliable ports (and for the
// connecting side, whose handler is the reader), else the client's handler.
// fd is the socket that was announced: a port closed (and perhaps reopened
// on another socket) since then is left alone.  After a handler, the socket
// is armed again so that whatever it left unread is announced again.
void zell_process(int h, int fd) {
    Zel_Ipc_Handler handler;
    bool reliable;
    {
        Guard g(zell_lock);
        if (h < 0 || h >= ZELC_IPC_TABLE_SIZE || !zell_has_socket(h)) return;
        if (fd >= 0 && E(h).socket != fd) {
            // Announced for a socket since closed: the entry's new socket
            // may have been announced meanwhile, under this same event.
            zell_rearm(h, E(h).socket);
            return;
        }
        fd = E(h).socket;
        reliable = zell_is_reliable(h);
        handler = E(h).handler;
    }
    if (reliable || handler == zel_ipc_relmsg_handler) {
        zel_ipc_relmsg_handler(h);
        return;
    }
    if (handler == nullptr) return;  // not watched again until a handler is registered
    handler(h);
    Guard g(zell_lock);
    if (zell_x[h].accept_retry_fd == fd) return;  // armed again by its timer
    zell_rearm(h, fd);
}

void zell_event_handler(void *first, int fd) {
    const int h = static_cast<int>(reinterpret_cast<intptr_t>(first));
    if (h < 0 || h >= ZELC_IPC_TABLE_SIZE) return;
    {
        Guard g(zell_lock);
        zell_x[h].announced = false;
    }
    zell_process(h, fd);
}

// A socket that a reliable send waits on can take bytes again.
void zell_writable_event(void *first, int fd) {
    const int h = static_cast<int>(reinterpret_cast<intptr_t>(first));
    Guard g(zell_lock);
    if (h >= 0 && h < ZELC_IPC_PORTS && E(h).socket == fd && zell_x[h].write_sem != nullptr)
        Zel_Event_Semaphore_Set(zell_x[h].write_sem);
}

// The helper thread's announcement of a socket: queued as an event for the
// client's thread, or processed here for immediate ports.
void zell_helper_ready(int fd, int what) {
    int h;
    bool immediate, queued = false;
    {
        Guard g(zell_lock);
        h = zell_handle_of_socket(fd);
        immediate = h >= 0 && E(h).immediate;
        if (h >= 0 && what == ZEL_OE_IPC_READ && !immediate) {
            queued = zell_x[h].announced;
            zell_x[h].announced = true;
        }
    }
    if (h < 0) {
        if (zell_translate_reports++ < 16)
            zell_report(ZELD_ERROR_DIAG, "zel_ipc_port_socket_descriptor_to_handle() failure.",
                        zell_fmt("Unable to translate from socket_descriptor (%d) to handle.", fd).c_str());
        return;
    }
    void *first = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    if (what == ZEL_OE_IPC_WRITE)
        Zel_Event_Enqueue(zell_writable_event, first, fd);
    else if (immediate)
        zell_process(h, fd);
    else if (!queued)
        Zel_Event_Enqueue(zell_event_handler, first, fd);
}

// A report taken by the client's thread itself at the end of a wait in the
// event loop: processed at once, as the event the helper would have queued.
void zell_loop_take(int fd, int what) {
    int h;
    bool immediate, queued = false;
    {
        Guard g(zell_lock);
        h = zell_handle_of_socket(fd);
        immediate = h >= 0 && E(h).immediate;
        if (h >= 0 && immediate) {
            // Became immediate since it was placed: handed to the helper,
            // which reports it again at once.
            zel_oe_ipc_place(fd, 1);
            zel_oe_ipc_arm(fd, what);
            return;
        }
        if (h >= 0 && what == ZEL_OE_IPC_READ) {
            queued = zell_x[h].announced;
            zell_x[h].announced = true;
        }
    }
    if (h < 0) {
        zell_helper_ready(fd, what);  // its diagnostic
        return;
    }
    void *first = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    if (what == ZEL_OE_IPC_WRITE)
        zell_writable_event(first, fd);
    else if (!queued)
        zell_event_handler(first, fd);
}

void zell_loop_wait_end(int ready) { zel_oe_ipc_loop_wait_end(ready, zell_loop_take); }

// One pass over the table from the client's thread: a single poll of every
// socket that has a handler or is reliable, then each ready port processed.
int zell_scan() {
    int fds[ZELC_IPC_TABLE_SIZE];
    int handles[ZELC_IPC_TABLE_SIZE];
    int count = 0, highest = -1;
    {
        Guard g(zell_lock);
        for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
            if (!zell_has_socket(h)) continue;
            if (E(h).handler == nullptr && !zell_is_reliable(h)) continue;
            const int fd = E(h).socket;
            bool seen = false;
            for (int i = 0; i < count; ++i) seen = seen || fds[i] == fd;
            if (seen) continue;
            fds[count] = fd;
            handles[count] = zell_handle_of_socket(fd);
            ++count;
            if (fd > highest) highest = fd;
        }
    }
    if (count == 0) return 0;
    unsigned char ready[ZELC_IPC_TABLE_SIZE];
    int n = -1;
    {
        // A synchronous wait that has just polled these very sockets (and
        // nothing opened or closed since) already knows which are ready.
        Guard g(zell_lock);
        if (zell_wait_fresh) {
            zell_wait_fresh = false;
            n = 0;
            for (int i = 0; i < count && n >= 0; ++i) {
                const int *end = zell_wait_fds + zell_wait_count;
                const int *it = std::find(static_cast<const int *>(zell_wait_fds), end, fds[i]);
                if (it == end) {
                    n = -1;
                } else {
                    ready[i] = zell_wait_ready[it - zell_wait_fds];
                    n += ready[i];
                }
            }
        }
    }
    if (n < 0) n = zel_oe_sock_poll_ready(fds, count, 0.0, ready);
    if (n <= 0) return n;
    for (int i = 0; i < count; ++i)
        if (ready[i]) zell_process(handles[i], fds[i]);
    return highest + 1;
}

void zell_loop_callback() { zell_scan(); }

void zell_no_timer() {}

void zell_attach(int fd) {
    zell_wait_fresh = false;
    zel_oe_ipc_watch(fd);
}

// The broadcast address, computed once.
bool zell_bcast_done = false;
uint32_t zell_bcast = 0;

int zell_bcast_addr_obtain(uint32_t *out) {
    if (!zell_bcast_done) {
        char host[ZELC_HOST_NAME_SIZE];
        uint32_t a = 0;
        if (Zel_Host_Name(host) != 0 || zel_oe_sock_resolve(host, &a) != 1) {
            zell_report(ZELD_ERROR_RECOVER, zell_fmt("no host entry for \"%s\"", host).c_str());
            return -1;
        }
        const uint32_t ha = ntohl_portable(a);
        uint32_t mask = (ha & 0x80000000u) == 0 ? 0xFF000000u
                        : (ha & 0xC0000000u) == 0x80000000u ? 0xFFFF0000u
                        : (ha & 0xE0000000u) == 0xC0000000u ? 0xFFFFFF00u
                                                            : 0xFFFFFFFFu;
        const uint32_t configured = zel_oe_sock_netmask(a);
        if (configured != 0) mask = ntohl_portable(configured);
        zell_bcast = htonl_portable((ha & mask) | ~mask);
        zell_bcast_done = true;
    }
    *out = zell_bcast;
    return 1;
}

bool zell_not_unassigned(int h) {
    if (E(h).status == ZELD_IPC_UNASSIGNED) return false;
    if (E(h).status == ZELD_IPC_EMPTY)
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Attempted to open non-existent Ipc port entry (%d).", h).c_str());
    else
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Attempted to open already opened Ipc port entry (%d).", h).c_str());
    return true;
}

long zell_send(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to) {
    long sent;
    for (;;) {
        sent = zel_oe_sock_sendto(fd, data, length, to);
        if (sent >= 0) break;
        const int err = zel_oe_sock_errno();
        if (err == EINTR) continue;
        // A full datagram socket drains by itself: wait for room, never spin.
        if ((err == EAGAIN || err == EWOULDBLOCK) && zel_oe_sock_wait_writable(fd, zell_send_limit) == 1) continue;
        zell_report(ZELD_ERROR_RECOVER, "Error in sendto call.", zell_ipc_error().c_str());
        return -1;
    }
    if (sent < length)
        zell_report(ZELD_ERROR_DIAG, "sendto() sent fewer than the requested number of bytes",
                    zell_fmt("(requested = %ld, sent = %ld)\n", length, sent).c_str());
    zel_ipc_trace("[%ld bytes sent]", length);
    return 1;
}

}  // namespace

// ---- the port table -----------------------------------------------------------

void Zel_Ipc_Init(void) {
    Guard g(zell_lock);
    if (zell_initialised) return;
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
        memset(&E(h), 0, sizeof(Zel_Ipc_Port));
        E(h).status = ZELD_IPC_EMPTY;
        E(h).socket = -1;
    }
    Zel_Catmem_Register("reliable message data", 1, nullptr, &zell_relmsg_category);
    zel_mem_threads_started();
    if (zel_oe_ipc_helper_start(zell_helper_ready) != 1)
        zell_report(ZELD_ERROR_ABORT, "Zel IPC: failed to create new thread.", "Error in pthread_create().");
    if (ZelE_Ipc_Trace) {
        char host[ZELC_HOST_NAME_SIZE];
        uint32_t a = 0;
        if (Zel_Host_Name(host) == 0 && zel_oe_sock_resolve(host, &a) == 1) {
            const unsigned char *b = reinterpret_cast<unsigned char *>(&a);
            zel_ipc_trace("Initialized on %s = %u.%u.%u.%u", host, b[0], b[1], b[2], b[3]);
        } else {
            zel_ipc_trace("Initializing (gethostbyname(\"%s\") failed)", host);
        }
    }
    Zel_Event_Loop_Callback_Add(zell_loop_callback);
    // While the client's thread waits in the event loop, that wait also
    // watches the sockets of ports served on that thread.
    zel_event_wait_hook_set(zel_oe_ipc_loop_wait_begin, zell_loop_wait_end);
    // Accepts retried later and sends waiting for room use timers: the timer
    // thread (and its descriptors) starts with the first timer, so one is
    // scheduled and cancelled now, before descriptors may have run out.
    Zel_Timer_Cancel(Zel_Timer_Schedule(3600.0, zell_no_timer, nullptr));
    zell_initialised = true;
}

int Zel_Ipc_Port_Create(void) {
    Guard g(zell_lock);
    if (!zell_initialised) zell_report(ZELD_ERROR_ABORT, "Zel Ipc package not initialized yet");
    const int h = zell_lowest_empty();
    if (h < 0) {
        zell_report(ZELD_ERROR_RECOVER,
                    zell_fmt("Attempted to exceed maximum number of IPC ports (%d)\n", ZELC_IPC_PORTS).c_str());
        return -1;
    }
    E(h).status = ZELD_IPC_UNASSIGNED;
    E(h).socket = -1;
    zell_stage_clear(h);
    zell_x[h].nonblocking = -1;
    zel_ipc_trace("Created new port (%d) with status of (%s)", h, zel_ipc_status_text(E(h).status));
    return h;
}

int Zel_Ipc_Port_Clone(int port) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    if (zell_is_reliable(port) || E(port).status == ZELD_IPC_CONNECTED) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Reliable communication port (%d) can not be cloned.", port).c_str());
        return -1;
    }
    const int h = zell_lowest_empty();
    if (h < 0) {
        zell_report(ZELD_ERROR_RECOVER,
                    zell_fmt("Attempted to exceed maximum number of IPC ports (%d)\n", ZELC_IPC_PORTS).c_str());
        return -1;
    }
    E(h).status = E(port).status;
    E(h).socket = E(port).socket;
    memcpy(E(h).address, E(port).address, 16);
    return h;
}

int Zel_Ipc_Port_Open(int port, const char *host, int ip_port, int report) {
    Guard g(zell_lock);
    if (!zell_valid(port) || zell_not_unassigned(port)) return -1;
    const int fd = zel_oe_sock_dgram();
    if (fd < 0) {
        zell_report(ZELD_ERROR_RECOVER, "Could not allocate socket.");
        return -1;
    }
    Zel_Oe_Sockaddr addr;
    memset(&addr, 0, sizeof addr);
    addr.family = 2;
    int status;
    const auto fail = [&]() {
        zel_oe_sock_close(fd);
        return -1;
    };
    if (host == ZELD_IPC_HOST_RECEIVE || host == ZELD_IPC_HOST_BROADCAST_SEND) {
        if (zel_oe_sock_bind_any(fd, ip_port) != 0) {
            if (report == 1) {
                if (host == ZELD_IPC_HOST_RECEIVE)
                    zell_report(ZELD_ERROR_RECOVER, "Error in bind() call.", "IPC error");
                else
                    zell_report(ZELD_ERROR_DIAG, "Error in bind() call.", zell_ipc_error().c_str());
            }
            return fail();
        }
        if (host == ZELD_IPC_HOST_BROADCAST_SEND && zel_oe_sock_broadcast(fd) != 0) {
            zell_report(ZELD_ERROR_RECOVER, "Error in setsockopt() call", zell_ipc_error().c_str());
            return fail();
        }
        zel_oe_sock_name(fd, &addr);
        status = ZELD_IPC_SOCKET;
    } else if (host == ZELD_IPC_HOST_BROADCAST) {
        uint32_t b;
        if (zell_bcast_addr_obtain(&b) != 1) return fail();
        addr.addr = b;
        addr.port = htons_portable(ip_port);
        status = ZELD_IPC_SOCKADDR;
    } else {
        uint32_t a;
        if (zel_oe_sock_resolve(host, &a) != 1) {
            zell_report(ZELD_ERROR_RECOVER, zell_fmt("Unable to convert hostname (%s) to IP address.", host).c_str());
            return fail();
        }
        addr.addr = a;
        addr.port = htons_portable(ip_port);
        status = ZELD_IPC_SOCKADDR;
    }
    zell_attach(fd);
    E(port).socket = fd;
    memcpy(E(port).address, &addr, 16);
    E(port).status = status;
    zel_ipc_trace("Opened port (%d) (fd = %d) with status of (%s)", port, fd, zel_ipc_status_text(status));
    return 1;
}

int Zel_Ipc_Port_Open_Reliable(int port, const char *host, int ip_port, int report) {
    Guard g(zell_lock);
    if (!zell_valid(port) || zell_not_unassigned(port)) return -1;
    E(port).handler = nullptr;
    const int fd = zel_oe_sock_stream();
    if (fd < 0) {
        zell_report(ZELD_ERROR_RECOVER, "Could not allocate socket.");
        return -1;
    }
    zel_oe_sock_std_options(fd);
    const auto fail = [&](const char *call) {
        const std::string err = zel_oe_sock_error_text(zel_oe_sock_errno());
        zel_ipc_trace("%s() failed (fd = %d, errno = %s)", call, fd, err.c_str());
        if (report == 1)
            zell_report(ZELD_ERROR_RECOVER, zell_fmt("Error in %s() call.", call).c_str(),
                        zell_fmt("(IPC error: %s)", err.c_str()).c_str());
        zel_oe_sock_close(fd);
        return -1;
    };
    Zel_Oe_Sockaddr addr;
    memset(&addr, 0, sizeof addr);
    addr.family = 2;
    addr.port = htons_portable(ip_port);
    if (host != nullptr) {
        uint32_t a;
        if (zel_oe_sock_resolve(host, &a) != 1) {
            zell_report(ZELD_ERROR_RECOVER, zell_fmt("Unable to convert hostname (%s) to IP address.", host).c_str());
            zel_oe_sock_close(fd);
            return -1;
        }
        addr.addr = a;
        if (zel_oe_sock_bind_any(fd, 0) != 0) return fail("bind");
        zel_oe_sock_std_options(fd);
        if (zel_oe_sock_connect(fd, &addr) != 0) return fail("connect");
        zel_oe_sock_nonblocking(fd, 1);
        zell_attach(fd);
        zel_ipc_trace("Connected to port (%d) (fd = %d, IP port #%d)", port, fd, ip_port);
        E(port).status = ZELD_IPC_CONNECTED;
        E(port).socket = fd;
    } else {
        const int sig = port + ZELC_IPC_PORTS;
        if (E(sig).status != ZELD_IPC_EMPTY) {
            zell_report(ZELD_ERROR_RECOVER,
                        zell_fmt("Attempted to open already opened Ipc port entry (%d).", port).c_str());
            zel_oe_sock_close(fd);
            return -1;
        }
        if (zel_oe_sock_bind_any(fd, ip_port) != 0) return fail("bind");
        zell_attach(fd);
        zel_oe_sock_std_options(fd);
        if (zel_oe_sock_listen(fd, 5) != 0) return fail("listen");
        // Notifications can be served twice (scan and queued event): the
        // listening socket never blocks an accept.
        zel_oe_sock_nonblocking(fd, 1);
        E(sig).status = ZELD_IPC_LISTEN;
        E(sig).socket = fd;
        zel_oe_sock_name(fd, reinterpret_cast<Zel_Oe_Sockaddr *>(E(sig).address));
        zel_ipc_trace("Listening on port (%d) (fd = %d, IP port #%d)", sig, fd, ip_port);
        E(sig).handler = zell_listen_handler;
    }
    Zel_Oe_Sockaddr bound;
    if (zel_oe_sock_name(fd, &bound) == 0) {
        memcpy(E(port).address, &bound, 16);
    } else {
        memcpy(E(port).address, &addr, 16);
        const std::string err = zel_oe_sock_error_text(zel_oe_sock_errno());
        zel_ipc_trace("getsockname() failed (fd = %d, errno = %s)", fd, err.c_str());
        if (report == 1)
            zell_report(ZELD_ERROR_RECOVER, "Error in getsockname() call.", zell_fmt("(IPC error: %s)", err.c_str()).c_str());
    }
    E(port).handler = zel_ipc_relmsg_handler;
    zell_relmsg_reset(port);
    return 1;
}

int Zel_Ipc_Port_Close(int port) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    const int st = E(port).status;
    if (st == ZELD_IPC_EMPTY || (st == ZELD_IPC_UNASSIGNED && !zell_is_reliable(port))) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Port entry (%d) not open.", port).c_str());
        return -1;
    }
    if ((st == ZELD_IPC_SOCKET || st == ZELD_IPC_CONNECTED || st == ZELD_IPC_SOCKADDR) && E(port).socket >= 0) {
        if (zell_close_socket(E(port).socket) != 0) {
            zell_report(ZELD_ERROR_RECOVER, "Error in close() call.", zell_ipc_error().c_str());
            return -1;
        }
    }
    E(port).socket = -1;
    zell_stage_clear(port);
    zell_x[port].nonblocking = -1;
    E(port).status = ZELD_IPC_UNASSIGNED;
    zel_ipc_trace("port (%d), status (%s)", port, zel_ipc_status_text(E(port).status));
    const int sig = port + ZELC_IPC_PORTS;
    if (E(sig).status == ZELD_IPC_LISTEN || E(sig).status == ZELD_IPC_ACCEPTED) {
        if (zell_close_socket(E(sig).socket) != 0) {
            zell_report(ZELD_ERROR_RECOVER, "Error in close() call.", zell_ipc_error().c_str());
            return -1;
        }
        E(sig).socket = -1;
        zell_x[sig].nonblocking = -1;
        E(sig).status = ZELD_IPC_UNASSIGNED;
    }
    return 1;
}

int Zel_Ipc_Port_Close_Connection(int port) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    const int sig = port + ZELC_IPC_PORTS;
    if (E(port).status == ZELD_IPC_EMPTY || (E(port).status == ZELD_IPC_UNASSIGNED && E(sig).status == ZELD_IPC_EMPTY)) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Port entry (%d) not open.", port).c_str());
        return -1;
    }
    E(port).status = ZELD_IPC_UNASSIGNED;
    if (E(port).socket >= 0) zell_close_socket(E(port).socket);
    E(port).socket = -1;
    zell_stage_clear(port);
    zell_x[port].nonblocking = -1;
    zel_ipc_trace("port (%d), status (%s)", port, zel_ipc_status_text(E(port).status));
    if (E(sig).status == ZELD_IPC_ACCEPTED) E(sig).status = ZELD_IPC_LISTEN;
    return 1;
}

int Zel_Ipc_Port_Destroy(int port) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    if (E(port).status == ZELD_IPC_EMPTY) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Attempted to destroy non-existent Ipc port entry (%d).", port).c_str());
        return -1;
    }
    const int st = E(port).status;
    if ((st == ZELD_IPC_SOCKET || st == ZELD_IPC_CONNECTED || st == ZELD_IPC_SOCKADDR) && E(port).socket >= 0) {
        E(port).handler = nullptr;
        if (zell_close_socket(E(port).socket) != 0) {
            zell_report(ZELD_ERROR_RECOVER, "Error in close() call.", zell_ipc_error().c_str());
            return -1;
        }
    }
    E(port).handler = nullptr;
    E(port).socket = -1;
    zell_stage_clear(port);
    zell_x[port].nonblocking = -1;
    E(port).status = ZELD_IPC_EMPTY;
    E(port).immediate = 0;
    zel_ipc_trace("Destroyed port (%d) with status of (%s)", port, zel_ipc_status_text(E(port).status));
    const int sig = port + ZELC_IPC_PORTS;
    if (E(sig).status == ZELD_IPC_LISTEN || E(sig).status == ZELD_IPC_ACCEPTED) {
        E(sig).handler = nullptr;
        if (zell_close_socket(E(sig).socket) != 0)
            zell_report(ZELD_ERROR_RECOVER, "Error in close() call.", zell_ipc_error().c_str());
    }
    E(sig).socket = -1;
    zell_x[sig].nonblocking = -1;
    E(sig).status = ZELD_IPC_EMPTY;
    E(sig).handler = nullptr;
    zel_ipc_trace("Destroyed signalling port (%d) with status of (%s)", sig, zel_ipc_status_text(E(sig).status));
    return 1;
}

// ---- datagrams ------------------------------------------------------------------

int Zel_Ipc_Msg_Send(int source, int destination, const void *data, int length) {
    std::unique_lock<std::recursive_mutex> g(zell_lock);
    zel_ipc_trace("src/dest ports (%d / %d) [length %d]", source, destination, length);
    if (!zell_valid(source) || !zell_valid(destination)) return -1;
    if (!zell_has_socket(source) && !(E(source).status == ZELD_IPC_SOCKADDR && E(source).socket >= 0)) return -1;
    const int ds = E(destination).status;
    if (ds == ZELD_IPC_EMPTY || ds == ZELD_IPC_UNASSIGNED) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Ipc port entry (%d) currently holds no sockaddr", destination).c_str());
        return -1;
    }
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    const int fd = E(source).socket;
    Zel_Oe_Sockaddr to;
    memcpy(&to, A(destination), sizeof to);
    g.unlock();
    return zell_send(fd, data, length, &to) == 1 ? 1 : -1;
}

int Zel_Ipc_Msg_Recv(int sender, int receiver, void *buffer, int size, int non_blocking) {
    Guard g(zell_lock);
    if (!zell_valid(sender) || !zell_valid(receiver)) return -1;
    if (E(sender).status == ZELD_IPC_EMPTY) {
        zell_report(ZELD_ERROR_RECOVER,
                    zell_fmt("invalid type (%s) of port %d", zel_ipc_port_type_to_name(E(sender).status), sender).c_str());
        return -1;
    }
    if (E(receiver).status != ZELD_IPC_SOCKET) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("invalid type (%s) of port %d",
                                                 zel_ipc_port_type_to_name(E(receiver).status), receiver).c_str());
        return -1;
    }
    const int fd = E(receiver).socket;
    const int mode = non_blocking ? 1 : 0;
    if (zell_x[receiver].nonblocking != mode && zel_oe_sock_nonblocking(fd, mode) != 0) {
        const int err = zel_oe_sock_errno();
        zell_report(ZELD_ERROR_ABORT, "Error in ioctl() call for socket",
                    zell_fmt("(Error code:%d : %s)", err, zel_oe_sock_error_text(err).c_str()).c_str());
        return -1;
    }
    zell_x[receiver].nonblocking = mode;
    Zel_Oe_Sockaddr from;
    long rc;
    int err;
    for (;;) {
        rc = zel_oe_sock_recvfrom(fd, buffer, size > 0 ? size : 0, &from);
        err = zel_oe_sock_errno();
        if (rc < 0 && err == EINTR) continue;
        break;
    }
    int result;
    if (rc < 0 && non_blocking && (err == EAGAIN || err == EWOULDBLOCK)) {
        zel_ipc_trace("[no data available]");
        result = ZELD_IPC_RECV_NO_DATA;
    } else if (rc < 0) {
        zell_report(ZELD_ERROR_RECOVER, "Error in blocking recvfrom() call", zell_ipc_error().c_str());
        return -1;
    } else {
        // A datagram socket has no connection to break: 0 bytes is an empty
        // datagram, delivered like any other.
        memcpy(E(sender).address, &from, 16);
        zel_ipc_trace("[%ld bytes received]", rc);
        result = ZELD_IPC_RECV_DATA;
    }
    E(sender).status = ZELD_IPC_SOCKADDR;
    return result;
}

// ---- conversions and options -------------------------------------------------

int zel_ipc_port_handle_to_socket_descriptor(int port, int *fd) {
    Guard g(zell_lock);
    if (!zell_valid(port, ZELC_IPC_TABLE_SIZE)) return -1;
    *fd = E(port).socket;
    if (zell_has_socket(port)) return 1;
    zell_report(ZELD_ERROR_DIAG, zell_fmt("Ipc port entry (%d) currently has no socket_descriptor, status %d", port,
                                          E(port).status).c_str());
    return -1;
}

int Zel_Ipc_Port_Blocking_Set(int port, int non_blocking) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    const int rc = zel_oe_sock_nonblocking(fd, non_blocking);
    {
        Guard g(zell_lock);
        for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h)
            if (E(h).socket == fd) zell_x[h].nonblocking = rc == 0 ? (non_blocking ? 1 : 0) : -1;
    }
    zel_ipc_trace("Native socket (%d) is switched to %s mode with status of (%s)", fd,
                  non_blocking ? "non-blocking" : "blocking", zel_ipc_status_text(rc));
    return rc;
}

int Zel_Ipc_Port_Reliable_Nodelay_Set(int port, int value) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    return zel_oe_sock_nodelay(fd, value);
}

int Zel_Ipc_Port_Send_Buffer_Size_Set(int port, int size) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    return zel_oe_sock_buffer_size(fd, 1, size) == 0 ? 1 : -1;
}

int Zel_Ipc_Port_Recv_Buffer_Size_Set(int port, int size) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    return zel_oe_sock_buffer_size(fd, 0, size) == 0 ? 1 : -1;
}

int Zel_Ipc_Port_Handle_To_Port_Number(int port, int16_t *number) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    const bool waiting_server = E(port).status == ZELD_IPC_UNASSIGNED && E(port + ZELC_IPC_PORTS).status == ZELD_IPC_LISTEN;
    if ((E(port).status == ZELD_IPC_EMPTY || E(port).status == ZELD_IPC_UNASSIGNED) && !waiting_server) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Ipc port entry (%d) currently holds no sockaddr", port).c_str());
        return -1;
    }
    *number = static_cast<int16_t>(htons_portable(A(port)->port));
    return 1;
}

int Zel_Ipc_Port_Handle_To_Ip_Addr(int port, int *addr) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    if (E(port).status == ZELD_IPC_EMPTY || E(port).status == ZELD_IPC_UNASSIGNED) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Ipc port entry (%d) currently holds no internet addr", port).c_str());
        return -1;
    }
    *addr = static_cast<int>(A(port)->addr);
    return 1;
}

int Zel_Ipc_Port_Handle_To_Ip_Netaddr(int port, int *net) {
    int a;
    if (Zel_Ipc_Port_Handle_To_Ip_Addr(port, &a) != 1) return -1;
    // The classful network number, as inet_netof gives it.
    const uint32_t h = ntohl_portable(static_cast<uint32_t>(a));
    if ((h & 0x80000000u) == 0)
        *net = static_cast<int>(h >> 24);
    else if ((h & 0xC0000000u) == 0x80000000u)
        *net = static_cast<int>(h >> 16);
    else
        *net = static_cast<int>(h >> 8);
    return 1;
}

int Zel_Ipc_Port_Handle_To_Remote_Ip_Addr(int port, int *addr) {
    Guard g(zell_lock);
    if (!zell_valid(port)) return -1;
    if (E(port).status != ZELD_IPC_CONNECTED) {
        zell_report(ZELD_ERROR_RECOVER, zell_fmt("Ipc port (%d) is not reliable or is not connected", port).c_str());
        return -1;
    }
    *addr = static_cast<int>(reinterpret_cast<Zel_Oe_Sockaddr *>(E(port).remote)->addr);
    return 1;
}

int Zel_Ipc_Hostname_Valid(const char *host) {
    uint32_t a;
    return zel_oe_sock_resolve(host, &a) == 1 ? 1 : 0;
}

void Zel_Ipc_Port_Table_Print(void) {
    Guard g(zell_lock);
    std::string out = "port table contents: \n";
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
        switch (E(h).status) {
            case ZELD_IPC_ACCEPTED: out += zell_fmt("port %d: accepted socket, fd: %d\n", h, E(h).socket); break;
            case ZELD_IPC_CONNECTED: out += zell_fmt("port %d: connected socket, fd: %d\n", h, E(h).socket); break;
            case ZELD_IPC_LISTEN: out += zell_fmt("port %d: listen socket, fd: %d\n", h, E(h).socket); break;
            case ZELD_IPC_SOCKADDR: out += zell_fmt("port %d: socket addr\n", h); break;
            case ZELD_IPC_SOCKET: out += zell_fmt("port %d: socket, fd: %d\n", h, E(h).socket); break;
            case ZELD_IPC_UNASSIGNED: out += zell_fmt("port %d: created, with no entry\n", h); break;
            default: break;
        }
    }
    zel_oe_stdout_write(out.data(), out.size());
}

// ---- packet fields ------------------------------------------------------------------

void Zel_Ipc_Pk_Fd_Set(void *packet, int offset, int type, ...) {
    if (packet == nullptr) {
        zell_report(ZELD_ERROR_RECOVER, "invalid packet pointer");
        return;
    }
    unsigned char *p = static_cast<unsigned char *>(packet) + offset;
    va_list ap;
    va_start(ap, type);
    switch (type) {
        case ZELD_IPC_PK_INT: {
            const uint32_t v = htonl_portable(static_cast<uint32_t>(va_arg(ap, int)));
            memcpy(p, &v, 4);
            break;
        }
        case ZELD_IPC_PK_DOUBLE: {
            const double d = va_arg(ap, double);
            uint64_t bits;
            memcpy(&bits, &d, 8);
            const uint32_t hi = htonl_portable(static_cast<uint32_t>(bits >> 32));
            const uint32_t lo = htonl_portable(static_cast<uint32_t>(bits));
            memcpy(p, &hi, 4);
            memcpy(p + 4, &lo, 4);
            break;
        }
        case ZELD_IPC_PK_STRING: {
            const char *s = va_arg(ap, const char *);
            if (s == nullptr) s = "";
            memcpy(p, s, strlen(s) + 1);
            break;
        }
        case ZELD_IPC_PK_BYTES: {
            const int n = va_arg(ap, int);
            const void *src = va_arg(ap, const void *);
            if (n > 0 && src != nullptr) memcpy(p, src, static_cast<size_t>(n));
            break;
        }
        default:
            zell_report(ZELD_ERROR_RECOVER, zell_fmt("invalid field type: %d", type).c_str());
            break;
    }
    va_end(ap);
}

void Zel_Ipc_Pk_Fd_Get(const void *packet, int offset, int type, ...) {
    if (packet == nullptr) {
        zell_report(ZELD_ERROR_RECOVER, "invalid packet pointer");
        return;
    }
    const unsigned char *p = static_cast<const unsigned char *>(packet) + offset;
    va_list ap;
    va_start(ap, type);
    switch (type) {
        case ZELD_IPC_PK_INT: {
            uint32_t v;
            memcpy(&v, p, 4);
            *va_arg(ap, int *) = static_cast<int>(ntohl_portable(v));
            break;
        }
        case ZELD_IPC_PK_DOUBLE: {
            uint32_t hi, lo;
            memcpy(&hi, p, 4);
            memcpy(&lo, p + 4, 4);
            const uint64_t bits = (uint64_t{ntohl_portable(hi)} << 32) | ntohl_portable(lo);
            double d;
            memcpy(&d, &bits, 8);
            *va_arg(ap, double *) = d;
            break;
        }
        case ZELD_IPC_PK_STRING: {
            char *dst = va_arg(ap, char *);
            const size_t n = strlen(reinterpret_cast<const char *>(p));
            memcpy(dst, p, n + 1);
            break;
        }
        case ZELD_IPC_PK_BYTES: {
            const int n = va_arg(ap, int);
            void *dst = va_arg(ap, void *);
            if (n > 0 && dst != nullptr) memcpy(dst, p, static_cast<size_t>(n));
            break;
        }
        default:
            va_end(ap);
            zell_report(ZELD_ERROR_ABORT, zell_fmt("invalid field type: %d", type).c_str());
            return;
    }
    va_end(ap);
}

// ---- reliable messages ------------------------------------------------------------

namespace {

// Sends all of pieces a and b on a connected stream socket.  The table lock
// is not held: a full socket is waited on for at most the send time limit
// without progress, and meanwhile the client's thread keeps running its
// events (timers, other ports) while the helper watches the socket.  1, or
// -1 after a report (the connection is then treated as broken when the time
// ran out).
int zell_stream_send(int port, int fd, const unsigned char *a, long na, const unsigned char *b, long nb) {
    const bool on_helper = zel_oe_ipc_on_helper() == 1;
    double deadline = -1.0;
    while (na + nb > 0) {
        const long sent = zel_oe_sock_send2(fd, na > 0 ? a : b, na > 0 ? na : nb, b, na > 0 ? nb : 0);
        if (sent > 0) {
            deadline = -1.0;
            long k = sent;
            const long fa = std::min(k, na);
            a += fa;
            na -= fa;
            k -= fa;
            b += k;
            nb -= k;
            continue;
        }
        const int err = zel_oe_sock_errno();
        if (sent < 0 && err == EINTR) continue;
        if (sent < 0 && err != EAGAIN && err != EWOULDBLOCK) {
            zell_report(ZELD_ERROR_RECOVER, "Error in sendto call.", zell_ipc_error().c_str());
            return -1;
        }
        // Full: wait for room, bounded.
        const double now = zell_now();
        if (deadline < 0) deadline = now + zell_send_limit;
        bool writable = false;
        if (now < deadline) {
            // A reader that is merely behind makes room within moments: a
            // short wait in the kernel first, the client's events after.
            if (zel_oe_sock_wait_writable(fd, std::min(kShortSendWait, deadline - now)) == 1) {
                writable = true;
            } else if (on_helper) {
                writable = zel_oe_sock_wait_writable(fd, deadline - now) == 1;
            } else {
                Zel_Event_Semaphore *sem = Zel_Event_Semaphore_Create();
                {
                    Guard g(zell_lock);
                    zell_x[port].write_sem = sem;
                    zel_oe_ipc_arm(fd, ZEL_OE_IPC_WRITE);
                }
                writable = Zel_Event_Events_Process_Wait(sem, deadline - now) == 1;
                Guard g(zell_lock);
                zell_x[port].write_sem = nullptr;
                Zel_Event_Semaphore_Destroy(sem);
            }
        }
        Guard g(zell_lock);
        if (E(port).socket != fd || E(port).status != ZELD_IPC_CONNECTED) return -1;  // broken meanwhile
        if (writable || zell_now() < deadline) continue;
        zell_report(ZELD_ERROR_RECOVER, "Reliable message send timed out",
                    zell_fmt("(port %d: the peer took nothing for %g seconds; connection closed)", port,
                             zell_send_limit).c_str());
        Zel_Ipc_Port_Close_Connection(port);
        return -1;
    }
    return 1;
}

}  // namespace

int Zel_Ipc_Msg_Send_Reliable(int port, const void *data, int length) {
    std::unique_lock<std::recursive_mutex> g(zell_lock);
    zel_ipc_trace("port (%d), [buffer length %d]", port, length);
    if (!zell_valid(port)) return -1;
    if (E(port).status != ZELD_IPC_CONNECTED || length < 0 || (data == nullptr && length > 0)) return -1;
    const uint32_t prefix[4] = {htonl_portable(ZELC_IPC_RELMSG_VERSION), htonl_portable(ZELC_IPC_RELMSG_VERSION),
                                htonl_portable(4), htonl_portable(static_cast<uint32_t>(length))};
    Zell_Port_Extra &x = zell_x[port];
    if (x.sending) {
        // A send on this port is waiting for room (this thread runs events
        // meanwhile): queue behind it so that messages never interleave.
        x.backlog.append(reinterpret_cast<const char *>(prefix), 16);
        if (length > 0) x.backlog.append(static_cast<const char *>(data), static_cast<size_t>(length));
        return 1;
    }
    const int fd = E(port).socket;
    x.sending = true;
    g.unlock();
    // Prefix and body leave in one call: one segment on the wire for small
    // messages, no copy for large ones.
    int rc = zell_stream_send(port, fd, reinterpret_cast<const unsigned char *>(prefix), 16,
                              static_cast<const unsigned char *>(data), length);
    for (;;) {
        g.lock();
        std::string more;
        more.swap(x.backlog);
        if (more.empty() || rc != 1 || E(port).socket != fd) {
            x.sending = false;
            x.backlog.clear();
            break;
        }
        g.unlock();
        rc = zell_stream_send(port, fd, reinterpret_cast<const unsigned char *>(more.data()),
                              static_cast<long>(more.size()), nullptr, 0);
    }
    return rc;
}

double Zel_Ipc_Send_Time_Limit_Set(double seconds) {
    Guard g(zell_lock);
    const double old = zell_send_limit;
    if (seconds > 0) zell_send_limit = seconds;
    return old;
}

int Zel_Ipc_Msg_Recv_Reliable(int port, void *buffer, int size) {
    Guard g(zell_lock);
    zel_ipc_trace("port (%d), [buffer length %d]", port, size);
    if (!zell_valid(port)) return -1;
    if (E(port).status == ZELD_IPC_UNASSIGNED) return ZELD_IPC_RECV_BROKEN;
    if (E(port).status != ZELD_IPC_CONNECTED) {
        zell_report(ZELD_ERROR_RECOVER,
                    zell_fmt("invalid type (%s) of port %d", zel_ipc_port_type_to_name(E(port).status), port).c_str());
        return -1;
    }
    Zel_Ipc_Relmsg_State &r = E(port).relmsg;
    Zell_Port_Extra &x = zell_x[port];
    const int fd = E(port).socket;
    // On a port whose handler is the reader itself (the connecting side)
    // nobody else takes messages: with none waiting, read what the socket
    // holds now.
    if (!zell_complete(r) && E(port).handler == zel_ipc_relmsg_handler && !x.busy) zel_ipc_relmsg_handler(port);
    if (E(port).socket != fd || E(port).status != ZELD_IPC_CONNECTED) return ZELD_IPC_RECV_BROKEN;
    if (!zell_complete(r)) {
        zel_ipc_trace("port (%d), no data available", port);
        return ZELD_IPC_RECV_NO_DATA;
    }
    int n = r.length;
    if (size < r.length) {
        zell_report(ZELD_ERROR_DIAG, "Insufficient buffer space for reliable message", "(message will be truncated)");
        n = size > 0 ? size : 0;
    }
    if (n > 0) memcpy(buffer, r.buffer, static_cast<size_t>(n));
    zell_relmsg_reset(port);
    zel_ipc_trace("port (%d), %d bytes read", port, n);
    if (!x.busy) {
        // What has already been read from the socket comes next: the
        // following message may be complete at once.  (Inside the reader,
        // the reader itself goes on.)
        zell_parse_all_staged(port);
        // Taken outside the reader: the reader runs again to hand a waiting
        // message to the handler, or the socket is watched again.
        const Zel_Ipc_Handler handler = E(port).handler;
        if (zell_complete(r) && handler != nullptr && handler != zel_ipc_relmsg_handler)
            Zel_Event_Enqueue(zell_event_handler, reinterpret_cast<void *>(static_cast<intptr_t>(port)), fd);
        else if (!zell_complete(r))
            zell_rearm(port, fd);
    }
    return ZELD_IPC_RECV_DATA;
}

int Zel_Ipc_Msg_Reliable_Size(int port) {
    Guard g(zell_lock);
    if (port < 0 || port >= ZELC_IPC_PORTS || !zell_is_reliable(port)) {
        zel_ipc_trace("port (%d) is not a reliable port", port);
        return 0;
    }
    const Zel_Ipc_Relmsg_State &r = E(port).relmsg;
    const int n = (r.state == 2 && r.length > 0 && r.message_read == r.length) ? r.length : 0;
    zel_ipc_trace("port (%d), %d bytes waiting", port, n);
    return n;
}

// ---- handlers, scan, gate, waits, semaphores ---------------------------------------

int Zel_Ipc_IO_Handler_Register(int handle, Zel_Ipc_Handler handler) {
    Guard g(zell_lock);
    if (!zell_valid(handle, ZELC_IPC_TABLE_SIZE)) return -1;
    E(handle).handler = handler;
    E(handle).immediate = 0;
    // A socket that was not watched for want of a handler is watched again.
    if (zell_has_socket(handle)) zell_place(E(handle).socket);
    if (handler != nullptr && zell_has_socket(handle)) zell_rearm(handle, E(handle).socket);
    return 1;
}

int Zel_Ipc_IO_Handler_Register_Immediate(int handle, Zel_Ipc_Handler handler) {
    Guard g(zell_lock);
    const int rc = Zel_Ipc_IO_Handler_Register(handle, handler);
    if (rc == 1) {
        E(handle).immediate = 1;
        if (zell_has_socket(handle)) zell_place(E(handle).socket);
    }
    return rc;
}

int Zel_Ipc_IO_Process(void) { return zell_scan(); }
int Zel_Ipc_Hold(void) { return zel_oe_ipc_gate(0); }
int Zel_Ipc_Release(void) { return zel_oe_ipc_gate(1); }

int Zel_Ipc_Wait(double limit, int mask) {
    zel_ipc_trace("Waiting for %f with port mask %08X", limit, static_cast<unsigned>(mask));
    int fds[ZELC_IPC_TABLE_SIZE], handles[ZELC_IPC_TABLE_SIZE];
    int count = 0;
    {
        Guard g(zell_lock);
        for (int i = 0; i < ZELC_IPC_PORTS; ++i) {
            if (!(static_cast<unsigned>(mask) & (1u << i))) continue;
            for (int h : {i, i + ZELC_IPC_PORTS})
                if (zell_has_socket(h) && E(h).socket >= 0) {
                    fds[count] = E(h).socket;
                    handles[count] = h;
                    ++count;
                }
        }
    }
    const bool unlimited = limit <= -1e100;
    if (unlimited && count == 0) return -1;
    unsigned char ready[ZELC_IPC_TABLE_SIZE] = {};
    const int n = zel_oe_sock_poll_ready(fds, count, unlimited ? -1.0 : (limit < 0 ? 0 : limit), ready);
    if (n < 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG | ZELD_ERROR_NO_VERIFY, kPackage, "Error in select() call",
                        zell_ipc_error().c_str(), nullptr);
        return -1;
    }
    {
        Guard g(zell_lock);
        memcpy(zell_wait_fds, fds, sizeof(int) * static_cast<size_t>(count));
        memcpy(zell_wait_ready, ready, static_cast<size_t>(count));
        zell_wait_count = count;
        zell_wait_fresh = true;
    }
    if (n == 0) {
        zel_ipc_trace("Wait timed out");
        return ZELD_IPC_WAIT_TIMED_OUT;
    }
    // The lowest-numbered ready socket, from the readiness the poll returned.
    int best = -1;
    for (int k = 0; k < count; ++k)
        if (ready[k] && (best < 0 || fds[k] < fds[best])) best = k;
    zel_ipc_trace("Wait succeeded for port %d", handles[best]);
    return handles[best];
}

int *Zel_Ipc_Semaphore_Create(void) {
    int *pair = static_cast<int *>(Zel_Alloc_Memory(static_cast<int>(2 * sizeof(int))));
    if (pair == nullptr) return nullptr;
    if (zel_oe_pipe_create(pair) != 1) {
        Zel_Dealloc_Memory(pair);
        return nullptr;
    }
    return pair;
}

int Zel_Ipc_Semaphore_Wait(double limit, int *semaphore) {
    if (semaphore == nullptr) return -1;
    const int rc = zel_oe_pipe_wait(semaphore, limit <= -1e100 ? -1.0 : (limit < 0 ? 0 : limit));
    if (rc == -1)
        Zel_Error_Print(ZELD_ERROR_DIAG | ZELD_ERROR_NO_VERIFY, kPackage, "Error in select() call",
                        zell_ipc_error().c_str(), nullptr);
    return rc;
}

int Zel_Ipc_Semaphore_Wake(int *semaphore) { return semaphore ? zel_oe_pipe_wake(semaphore) : -1; }

void Zel_Ipc_Semaphore_Destroy(int *semaphore) {
    if (semaphore == nullptr) return;
    zel_oe_pipe_destroy(semaphore);
    Zel_Dealloc_Memory(semaphore);
}
