// The helper thread's announcements and the loop's own watch: accepting
// connections, processing a ready port, the events queued for the client's
// thread, the scan of the table.

#include "ipc/zel_ipc_notify.h"

#include <string.h>

#include <algorithm>

#include "event/zel_event_wait.h"
#include "ipc/zel_ipc_int.h"
#include "ipc/zel_ipc_relmsg.h"
#include "platform/zel_oe.h"
#include "zel_timer.h"

namespace {

int zell_translate_reports = 0;

void zell_accept_retry() {
    const int sig = static_cast<int>(reinterpret_cast<intptr_t>(Zel_Timer_Code_Get()));
    zel_ipc_guard g(zel_ipc_lock);
    if (sig < ZELC_IPC_PORTS || sig >= ZELC_IPC_TABLE_SIZE) return;
    const int fd = zel_ipc_extra[sig].accept_retry_fd;
    zel_ipc_extra[sig].accept_retry_fd = -1;
    zel_ipc_rearm(sig, fd);
}

// A failed accept leaves the connection pending.  When descriptors (or
// memory) ran out it is tried again a little later rather than at once, so
// the process does not spin while nothing can be accepted; the failure is
// reported once until an accept succeeds again.
void zell_accept_failed(int sig, int code) {
    const bool shortage =
        code == ZEL_OE_EMFILE || code == ZEL_OE_ENFILE || code == ZEL_OE_ENOBUFS || code == ZEL_OE_ENOMEM;
    if (!zel_ipc_extra[sig].accept_failing) {
        zel_ipc_extra[sig].accept_failing = true;
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in accept() call.", "IPC error: invalid socket",
                        nullptr);
    }
    if (shortage) {
        zel_ipc_extra[sig].accept_retry_fd = zel_ipc_entry(sig).socket;
        Zel_Timer_Schedule(ZELC_IPC_ACCEPT_RETRY, zell_accept_retry,
                           reinterpret_cast<void *>(static_cast<intptr_t>(sig)));
    }
}

}  // namespace

void zel_ipc_listen_handler(int sig) {
    zel::UniqueGuard<zel::RecursiveLock> g(zel_ipc_lock);
    const int k = sig - ZELC_IPC_PORTS;
    if (k < 0 || k >= ZELC_IPC_PORTS) return;
    Zel_Oe_Sockaddr peer;
    if (zel_ipc_entry(sig).status == ZELD_IPC_LISTEN) {
        const int s = zel_oe_sock_accept(zel_ipc_entry(sig).socket, &peer);
        if (s < 0) {
            // A notification that another pass already served: nothing pending.
            if (s != ZEL_OE_EAGAIN) zell_accept_failed(sig, s);
            return;
        }
        zel_ipc_extra[sig].accept_failing = false;
        memcpy(zel_ipc_entry(k).remote, &peer, 16);
        zel_oe_sock_nonblocking(s, 1);
        zel_ipc_extra[k].nonblocking = 1;
        zel_ipc_wait_fresh = false;
        zel_oe_ipc_watch(s);
        zel_ipc_entry(sig).status = ZELD_IPC_ACCEPTED;
        zel_ipc_entry(k).status = ZELD_IPC_CONNECTED;
        zel_ipc_entry(k).socket = s;
        zel_ipc_place(s);
        zel_ipc_trace("Accepted connection on port (%d => %d)", sig, k);
        zel_ipc_relmsg_reset(k);
        zel_ipc_stage_clear(k);
        // Data that came with the connection is read at once.
        g.unlock();
        zel_ipc_relmsg_handler(k);
    } else if (zel_ipc_entry(sig).status == ZELD_IPC_ACCEPTED) {
        const int s = zel_oe_sock_accept(zel_ipc_entry(sig).socket, &peer);
        if (s < 0) {
            if (s != ZEL_OE_EAGAIN) zell_accept_failed(sig, s);
            return;  // nothing pending
        }
        zel_ipc_extra[sig].accept_failing = false;
        zel_oe_sock_close(s);
        zel_ipc_trace("Refused connection on port (%d => %d)", sig, k);
        Zel_Error_Print(ZELD_ERROR_WARN, zel_ipc_package, "Connection request denied.",
                        Zel_Report_Text("Port (%d) has already accepted one connection.", k), nullptr);
    } else {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Received unexpected IO signal",
                        Zel_Report_Text("on port (%d) with status (%d).", sig, zel_ipc_entry(sig).status), nullptr);
    }
}

// Processes one ready port: the reader for reliable ports (and for the
// connecting side, whose handler is the reader), else the client's handler.
// fd is the socket that was announced: a port closed (and perhaps reopened
// on another socket) since then is left alone.  After a handler, the socket

namespace {

void zell_process(int h, int fd) {
    Zel_Ipc_Handler handler;
    bool reliable;
    {
        zel_ipc_guard g(zel_ipc_lock);
        if (h < 0 || h >= ZELC_IPC_TABLE_SIZE || !zel_ipc_has_socket(h)) return;
        if (fd >= 0 && zel_ipc_entry(h).socket != fd) {
            // Announced for a socket since closed: the entry's new socket
            // may have been announced meanwhile, under this same event.
            zel_ipc_rearm(h, zel_ipc_entry(h).socket);
            return;
        }
        fd = zel_ipc_entry(h).socket;
        reliable = zel_ipc_is_reliable(h);
        handler = zel_ipc_entry(h).handler;
    }
    if (reliable || handler == zel_ipc_relmsg_handler) {
        zel_ipc_relmsg_handler(h);
        return;
    }
    if (handler == nullptr) return;  // not watched again until a handler is registered
    handler(h);
    zel_ipc_guard g(zel_ipc_lock);
    if (zel_ipc_extra[h].accept_retry_fd == fd) return;  // armed again by its timer
    zel_ipc_rearm(h, fd);
}

}  // namespace

void zel_ipc_event_handler(void *first, int fd) {
    const int h = static_cast<int>(reinterpret_cast<intptr_t>(first));
    if (h < 0 || h >= ZELC_IPC_TABLE_SIZE) return;
    {
        zel_ipc_guard g(zel_ipc_lock);
        zel_ipc_extra[h].announced = false;
    }
    zell_process(h, fd);
}

namespace {

void zell_writable_event(void *first, int fd) {
    const int h = static_cast<int>(reinterpret_cast<intptr_t>(first));
    zel_ipc_guard g(zel_ipc_lock);
    if (h >= 0 && h < ZELC_IPC_PORTS && zel_ipc_entry(h).socket == fd && zel_ipc_extra[h].write_sem != nullptr)
        Zel_Event_Semaphore_Set(zel_ipc_extra[h].write_sem);
}

// The helper thread's announcement of a socket: queued as an event for the
// client's thread, or processed here for immediate ports.
void zell_helper_ready(int fd, int what) {
    int h;
    bool immediate, queued = false;
    {
        zel_ipc_guard g(zel_ipc_lock);
        h = zel_ipc_handle_of_socket(fd);
        immediate = h >= 0 && zel_ipc_entry(h).immediate;
        if (h >= 0 && what == ZEL_OE_IPC_READ && !immediate) {
            queued = zel_ipc_extra[h].announced;
            zel_ipc_extra[h].announced = true;
        }
    }
    if (h < 0) {
        if (zell_translate_reports++ < 16)
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_ipc_package, "zel_ipc_port_socket_descriptor_to_handle() failure.",
                            Zel_Report_Text("Unable to translate from socket_descriptor (%d) to handle.", fd), nullptr);
        return;
    }
    void *first = reinterpret_cast<void *>(static_cast<intptr_t>(h));
    if (what == ZEL_OE_IPC_WRITE)
        Zel_Event_Enqueue(zell_writable_event, first, fd);
    else if (immediate)
        zell_process(h, fd);
    else if (!queued)
        Zel_Event_Enqueue(zel_ipc_event_handler, first, fd);
}

// A report taken by the client's thread itself at the end of a wait in the
// event loop: processed at once, as the event the helper would have queued.
void zell_loop_take(int fd, int what) {
    int h;
    bool immediate, queued = false;
    {
        zel_ipc_guard g(zel_ipc_lock);
        h = zel_ipc_handle_of_socket(fd);
        immediate = h >= 0 && zel_ipc_entry(h).immediate;
        if (h >= 0 && immediate) {
            // Became immediate since it was placed: handed to the helper,
            // which reports it again at once.
            zel_oe_ipc_place(fd, 1);
            zel_oe_ipc_arm(fd, what);
            return;
        }
        if (h >= 0 && what == ZEL_OE_IPC_READ) {
            queued = zel_ipc_extra[h].announced;
            zel_ipc_extra[h].announced = true;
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
        zel_ipc_event_handler(first, fd);
}

void zell_loop_wait_end(int ready) { zel_oe_ipc_loop_wait_end(ready, zell_loop_take); }

// One pass over the table from the client's thread: a single poll of every

}  // namespace

int zel_ipc_scan() {
    int fds[ZELC_IPC_TABLE_SIZE];
    int handles[ZELC_IPC_TABLE_SIZE];
    int count = 0, highest = -1;
    {
        zel_ipc_guard g(zel_ipc_lock);
        for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
            if (!zel_ipc_has_socket(h)) continue;
            if (zel_ipc_entry(h).handler == nullptr && !zel_ipc_is_reliable(h)) continue;
            const int fd = zel_ipc_entry(h).socket;
            bool seen = false;
            for (int i = 0; i < count; ++i) seen = seen || fds[i] == fd;
            if (seen) continue;
            fds[count] = fd;
            handles[count] = zel_ipc_handle_of_socket(fd);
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
        zel_ipc_guard g(zel_ipc_lock);
        if (zel_ipc_wait_fresh) {
            zel_ipc_wait_fresh = false;
            n = 0;
            for (int i = 0; i < count && n >= 0; ++i) {
                const int *end = zel_ipc_wait_fds + zel_ipc_wait_count;
                const int *it = std::find(static_cast<const int *>(zel_ipc_wait_fds), end, fds[i]);
                if (it == end) {
                    n = -1;
                } else {
                    ready[i] = zel_ipc_wait_ready[it - zel_ipc_wait_fds];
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

namespace {

void zell_loop_callback() { zel_ipc_scan(); }

void zell_no_timer() {}

}  // namespace

bool zel_ipc_notify_start() {
    if (zel_oe_ipc_helper_start(zell_helper_ready) != 0) return false;
    Zel_Event_Loop_Callback_Add(zell_loop_callback);
    // While the client's thread waits in the event loop, that wait also
    // watches the sockets of ports served on that thread.
    zel_event_wait_hook_set(zel_oe_ipc_loop_wait_begin, zell_loop_wait_end);
    // Accepts retried later and sends waiting for room use timers: the timer
    // thread (and its descriptors) starts with the first timer, so one is
    // scheduled and cancelled now, before descriptors may have run out.
    Zel_Timer_Cancel(Zel_Timer_Schedule(3600.0, zell_no_timer, nullptr));
    return true;
}

void zel_ipc_attach(int fd) {
    zel_ipc_wait_fresh = false;
    zel_oe_ipc_watch(fd);
}

void zel_ipc_place(int fd) {
    const int h = zel_ipc_handle_of_socket(fd);
    if (h >= 0) zel_oe_ipc_place(fd, zel_ipc_entry(h).immediate ? 1 : 0);
}
