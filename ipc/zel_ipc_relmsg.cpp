// Reliable messages: the reader (installed as the handler of reliable
// ports), the send and the receive.

#include "ipc/zel_ipc_relmsg.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "ipc/zel_ipc_int.h"
#include "ipc/zel_ipc_notify.h"
#include "platform/zel_oe.h"
#include "zel_unimem.h"

namespace {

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

double zell_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A receive that gave no bytes: result 0 (the peer closed) or a code.
void zell_relmsg_error(int h, long result) {
    zel_ipc_trace("relmsg error status (%ld) on port (%d)", result, h);
    if (result == 0) {
        zel_ipc_trace("The connection is broken on port (%d)", h);
        Zel_Ipc_Port_Close_Connection(h);
    } else if (result != ZEL_OE_EAGAIN) {
        const int code = static_cast<int>(result);
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in recv() call",
                        Zel_Report_Text("(IPC error %d: %s)", -code, zel_oe_strerror(code)), nullptr);
    }
}

// Moves staged bytes into the receive state: the preamble, the length, the
// body.  True when it consumed bytes or changed state.  Under the lock.
bool zell_parse_staged(int h) {
    Zel_Ipc_Relmsg_State &r = zel_ipc_entry(h).relmsg;
    Zel_Ipc_Port_Extra &x = zel_ipc_extra[h];
    const int32_t avail = x.in_end - x.in_beg;
    if (r.state == 2 && r.length == 0) {
        // An empty message carries nothing to deliver; it must not stop the
        // messages after it.
        zel_ipc_relmsg_reset(h);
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
        for (int32_t &w : r.preamble) w = static_cast<int32_t>(zel_ipc_ntohl(static_cast<uint32_t>(w)));
        if (r.preamble[1] <= ZELC_IPC_RELMSG_VERSION) {
            r.state = 1;
            return true;
        }
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package,
                        "Reliable message preamble with incompatible version number;",
                        Zel_Report_Text("(%X) received on port (%d); no further messages", r.preamble[1], h),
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
        r.length = static_cast<int32_t>(zel_ipc_ntohl(static_cast<uint32_t>(r.length)));
        if (r.length < 0) {
            r.state = -1;
            return true;
        }
        if (r.capacity < r.length) {
            if (r.buffer != nullptr) Zel_Unimem_Free(r.buffer);
            r.buffer = static_cast<unsigned char *>(Zel_Catmem_Alloc(zel_ipc_relmsg_category, r.length));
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
    while (!zel_ipc_complete(zel_ipc_entry(h).relmsg) && zell_parse_staged(h)) {
    }
}

// Sorts out a receive made at a message boundary: the prefix went to the
// start of the staging buffer, up to `room` bytes after it to the body
// buffer, the rest behind the prefix.  Once the prefix is parsed, what went
// to the body buffer beyond this message's length belongs to the following
// messages and is put back in front of the staged rest.  Under the lock.
void zell_boundary_split(int h, int32_t got, int32_t room) {
    Zel_Ipc_Relmsg_State &r = zel_ipc_entry(h).relmsg;
    Zel_Ipc_Port_Extra &x = zel_ipc_extra[h];
    unsigned char *stage = x.in.get();
    x.in_beg = 0;
    if (got <= kPrefixSize) {
        x.in_end = got;
        return;
    }
    const int32_t in_body = std::min(got - kPrefixSize, room), rest = got - kPrefixSize - in_body;
    uint32_t be;
    memcpy(&be, stage + 12, 4);
    const int32_t length = static_cast<int32_t>(zel_ipc_ntohl(be));
    if (length > r.capacity) {
        // A longer message than the buffer holds: a larger buffer, keeping
        // the bytes received.  Should that fail, the length step below
        // fails its own allocation and gives up on the port.
        auto *bigger = static_cast<unsigned char *>(Zel_Catmem_Alloc(zel_ipc_relmsg_category, length));
        if (bigger != nullptr) {
            memcpy(bigger, r.buffer, static_cast<size_t>(in_body));
            Zel_Unimem_Free(r.buffer);
            r.buffer = bigger;
            r.capacity = length;
        }
    }
    x.in_end = kPrefixSize;
    zell_parse_staged(h);                    // the preamble
    if (r.state == 1) zell_parse_staged(h);  // the length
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
    Zel_Ipc_Relmsg_State &r = zel_ipc_entry(h).relmsg;
    Zel_Ipc_Port_Extra &x = zel_ipc_extra[h];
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
    const long rc = zel_oe_sock_recv_pieces(zel_ipc_entry(h).socket, pieces, count);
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
    zel_ipc_stage_clear(h);
    unsigned char sink[4096];
    long rc;
    do {
        rc = zel_oe_sock_recv(zel_ipc_entry(h).socket, sink, sizeof sink);
    } while (rc > 0);
    zell_relmsg_error(h, rc);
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
    zel::UniqueGuard<zel::RecursiveLock> g(zel_ipc_lock);
    if (!zel_ipc_has_socket(h) || zel_ipc_extra[h].busy) return;
    zel_ipc_extra[h].busy = true;
    const int fd = zel_ipc_entry(h).socket;
    bool rearm = false, drained = false;
    static const char *const kNames[] = {"Preamble State", "Header State", "Message State"};
    for (;;) {
        if (!zel_ipc_has_socket(h) || zel_ipc_entry(h).socket != fd) break;  // closed meanwhile
        Zel_Ipc_Relmsg_State &r = zel_ipc_entry(h).relmsg;
        const int st = r.state;
        zel_ipc_trace("port (%d) relmsg state is (%s)", h,
                      st >= 0 && st <= 2 ? kNames[st] : (st == -1 ? "Bad Port State" : "Unknown State"));
        if (zel_ipc_complete(r)) {
            const Zel_Ipc_Handler handler = zel_ipc_entry(h).handler;
            if (handler != nullptr && handler != zel_ipc_relmsg_handler) {
                g.unlock();
                handler(h);
                g.lock();
                if (zel_ipc_entry(h).socket != fd || !zel_ipc_has_socket(h)) break;
            }
            if (zel_ipc_complete(zel_ipc_entry(h).relmsg)) break;  // left untaken: waits for a read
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
        if (rc < 0) zel_ipc_trace("port (%d), recv () produced an error (%d)", h, static_cast<int>(-rc));
        zell_relmsg_error(h, rc);
        rearm = rc < 0;
        break;
    }
    zel_ipc_extra[h].busy = false;
    zel_ipc_extra[h].drained = drained;
    if (rearm) zel_ipc_rearm(h, fd);
}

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
        if (sent < 0 && sent != ZEL_OE_EAGAIN) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in sendto call.",
                            zel_ipc_error_text(static_cast<int>(sent)), nullptr);
            return -1;
        }
        // Full: wait for room, bounded.
        const double now = zell_now();
        if (deadline < 0) deadline = now + zel_ipc_send_limit;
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
                    zel_ipc_guard g(zel_ipc_lock);
                    zel_ipc_extra[port].write_sem = sem;
                    zel_oe_ipc_arm(fd, ZEL_OE_IPC_WRITE);
                }
                writable = Zel_Event_Events_Process_Wait(sem, deadline - now) == 1;
                zel_ipc_guard g(zel_ipc_lock);
                zel_ipc_extra[port].write_sem = nullptr;
                Zel_Event_Semaphore_Destroy(sem);
            }
        }
        zel_ipc_guard g(zel_ipc_lock);
        if (zel_ipc_entry(port).socket != fd || zel_ipc_entry(port).status != ZELD_IPC_CONNECTED)
            return -1;  // broken meanwhile
        if (writable || zell_now() < deadline) continue;
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Reliable message send timed out",
                        Zel_Report_Text("(port %d: the peer took nothing for %g seconds; connection closed)", port,
                                        zel_ipc_send_limit),
                        nullptr);
        Zel_Ipc_Port_Close_Connection(port);
        return -1;
    }
    return 1;
}

}  // namespace

int Zel_Ipc_Msg_Send_Reliable(int port, const void *data, int length) {
    zel::UniqueGuard<zel::RecursiveLock> g(zel_ipc_lock);
    zel_ipc_trace("port (%d), [buffer length %d]", port, length);
    if (!zel_ipc_valid(port)) return -1;
    if (zel_ipc_entry(port).status != ZELD_IPC_CONNECTED || length < 0 || (data == nullptr && length > 0)) return -1;
    const uint32_t prefix[4] = {zel_ipc_htonl(ZELC_IPC_RELMSG_VERSION), zel_ipc_htonl(ZELC_IPC_RELMSG_VERSION),
                                zel_ipc_htonl(4), zel_ipc_htonl(static_cast<uint32_t>(length))};
    Zel_Ipc_Port_Extra &x = zel_ipc_extra[port];
    if (x.sending) {
        // A send on this port is waiting for room (this thread runs events
        // meanwhile): queue behind it so that messages never interleave.
        // The room is taken first: a message is queued whole or not at all.
        try {
            x.backlog.reserve(x.backlog.size() + 16 + static_cast<size_t>(length));
        } catch (const std::bad_alloc &) {
            Zel_Unimem_Alloc_Error_Print(static_cast<int>(zel_oe_std_refused_take()));
            return -1;
        }
        x.backlog.append(reinterpret_cast<const char *>(prefix), 16);
        if (length > 0) x.backlog.append(static_cast<const char *>(data), static_cast<size_t>(length));
        return 1;
    }
    const int fd = zel_ipc_entry(port).socket;
    x.sending = true;
    g.unlock();
    // Prefix and body leave in one call: one segment on the wire for small
    // messages, no copy for large ones.
    int rc = zell_stream_send(port, fd, reinterpret_cast<const unsigned char *>(prefix), 16,
                              static_cast<const unsigned char *>(data), length);
    for (;;) {
        g.lock();
        zel::String more;
        more.swap(x.backlog);
        if (more.empty() || rc != 1 || zel_ipc_entry(port).socket != fd) {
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
    zel_ipc_guard g(zel_ipc_lock);
    const double old = zel_ipc_send_limit;
    if (seconds > 0) zel_ipc_send_limit = seconds;
    return old;
}

int Zel_Ipc_Msg_Recv_Reliable(int port, void *buffer, int size) {
    zel_ipc_guard g(zel_ipc_lock);
    zel_ipc_trace("port (%d), [buffer length %d]", port, size);
    if (!zel_ipc_valid(port)) return -1;
    if (zel_ipc_entry(port).status == ZELD_IPC_UNASSIGNED) return ZELD_IPC_RECV_BROKEN;
    if (zel_ipc_entry(port).status != ZELD_IPC_CONNECTED) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid type (%s) of port %d",
                   zel_ipc_port_type_to_name(zel_ipc_entry(port).status), port);
        return -1;
    }
    Zel_Ipc_Relmsg_State &r = zel_ipc_entry(port).relmsg;
    Zel_Ipc_Port_Extra &x = zel_ipc_extra[port];
    const int fd = zel_ipc_entry(port).socket;
    // On a port whose handler is the reader itself (the connecting side)
    // nobody else takes messages: with none waiting, read what the socket
    // holds now.  Right after a receive that emptied the socket (and no
    // readiness since), the first such take answers without a receive that
    // would find nothing; the next one reads again.
    if (!zel_ipc_complete(r) && zel_ipc_entry(port).handler == zel_ipc_relmsg_handler && !x.busy) {
        if (x.drained)
            x.drained = false;
        else
            zel_ipc_relmsg_handler(port);
    }
    if (zel_ipc_entry(port).socket != fd || zel_ipc_entry(port).status != ZELD_IPC_CONNECTED)
        return ZELD_IPC_RECV_BROKEN;
    if (!zel_ipc_complete(r)) {
        zel_ipc_trace("port (%d), no data available", port);
        return ZELD_IPC_RECV_NO_DATA;
    }
    int n = r.length;
    if (size < r.length) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_ipc_package, "Insufficient buffer space for reliable message",
                        "(message will be truncated)", nullptr);
        n = size > 0 ? size : 0;
    }
    if (n > 0) memcpy(buffer, r.buffer, static_cast<size_t>(n));
    zel_ipc_relmsg_reset(port);
    zel_ipc_trace("port (%d), %d bytes read", port, n);
    if (!x.busy) {
        // What has already been read from the socket comes next: the
        // following message may be complete at once.  (Inside the reader,
        // the reader itself goes on.)
        zell_parse_all_staged(port);
        // Taken outside the reader: the reader runs again to hand a waiting
        // message to the handler, or the socket is watched again.
        const Zel_Ipc_Handler handler = zel_ipc_entry(port).handler;
        if (zel_ipc_complete(r) && handler != nullptr && handler != zel_ipc_relmsg_handler)
            Zel_Event_Enqueue(zel_ipc_event_handler, reinterpret_cast<void *>(static_cast<intptr_t>(port)), fd);
        else if (!zel_ipc_complete(r))
            zel_ipc_rearm(port, fd);
    }
    return ZELD_IPC_RECV_DATA;
}

int Zel_Ipc_Msg_Reliable_Size(int port) {
    zel_ipc_guard g(zel_ipc_lock);
    if (port < 0 || port >= ZELC_IPC_PORTS || !zel_ipc_is_reliable(port)) {
        zel_ipc_trace("port (%d) is not a reliable port", port);
        return 0;
    }
    const Zel_Ipc_Relmsg_State &r = zel_ipc_entry(port).relmsg;
    const int n = (r.state == 2 && r.length > 0 && r.message_read == r.length) ? r.length : 0;
    zel_ipc_trace("port (%d), %d bytes waiting", port, n);
    return n;
}
