// The port table: creating, opening (datagram and reliable), closing and
// destroying ports; conversions and options of open ports.

#include <string.h>

#include "ipc/zel_ipc_int.h"
#include "ipc/zel_ipc_notify.h"
#include "ipc/zel_ipc_relmsg.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe.h"
#include "zel_env_globals.h"
#include "zel_port.h"

namespace {

// Set at the end of Zel_Ipc_Init and read by Zel_Ipc_Port_Create, both under zel_ipc_lock. Until
// it is set the table holds no usable entries, so a create before the init ends in an abort
// report.
bool zell_initialised = false;

// Searches only the first ZELC_IPC_PORTS entries, because the entry at h + ZELC_IPC_PORTS is the
// signalling entry of port h and must not be handed out as a port. The lowest free entry wins, so
// the handle of a destroyed port is soon used again. Gives -1 when all are taken; the caller holds
// the lock.
int zell_lowest_empty() {
    for (int h = 0; h < ZELC_IPC_PORTS; ++h)
        if (zel_ipc_entry(h).status == ZELD_IPC_EMPTY) return h;
    return -1;
}

// The broadcast address, computed once.
bool zell_bcast_done = false;
// Kept in network byte order and meaningful only once zell_bcast_done is set. Both have no lock of
// their own: Zel_Ipc_Port_Open, which holds the table lock, is the one caller that reaches them.
uint32_t zell_bcast = 0;

// Gives 1 with the address in *out, or -1 after a report. Only a success is remembered, so after a
// failed lookup the next broadcast open tries the host name again.
int zell_bcast_addr_obtain(uint32_t *out) {
    if (!zell_bcast_done) {
        char host[ZELC_HOST_NAME_SIZE];
        uint32_t a = 0;
        if (Zel_Host_Name(host) != 0 || zel_oe_sock_resolve(host, &a) != 0) {
            zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "no host entry for \"%s\"", host);
            return -1;
        }
        // The masks below are numbers in host byte order, while the resolver gives the address in
        // network order. Without the conversion a little-endian machine would test the class bits
        // of the wrong octet.
        const uint32_t ha = zel_ipc_ntohl(a);
        uint32_t mask = (ha & 0x80000000u) == 0             ? 0xFF000000u
                        : (ha & 0xC0000000u) == 0x80000000u ? 0xFFFF0000u
                        : (ha & 0xE0000000u) == 0xC0000000u ? 0xFFFFFF00u
                                                            : 0xFFFFFFFFu;
        const uint32_t configured = zel_oe_sock_netmask(a);
        if (configured != 0) mask = zel_ipc_ntohl(configured);
        zell_bcast = zel_ipc_htonl((ha & mask) | ~mask);
        zell_bcast_done = true;
    }
    *out = zell_bcast;
    return 1;
}

// True means that the open must be refused, and the reason has been reported. It indexes the table
// without a range check, so callers test zel_ipc_valid first in the same condition.
bool zell_not_unassigned(int h) {
    if (zel_ipc_entry(h).status == ZELD_IPC_UNASSIGNED) return false;
    if (zel_ipc_entry(h).status == ZELD_IPC_EMPTY)
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to open non-existent Ipc port entry (%d).", h);
    else
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to open already opened Ipc port entry (%d).", h);
    return true;
}

}  // namespace

// ---- the port table -----------------------------------------------------------

void Zel_Ipc_Init(void) {
    zel_ipc_guard g(zel_ipc_lock);
    // A repeated call must stop here: running the loop below again would wipe the entries of open
    // ports and lose their sockets.
    if (zell_initialised) return;
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
        memset(&zel_ipc_entry(h), 0, sizeof(Zel_Ipc_Port));
        zel_ipc_entry(h).status = ZELD_IPC_EMPTY;
        // The memset leaves 0 here, which is a valid descriptor number; -1 is the mark for no
        // socket that the tests for socket >= 0 rely on.
        zel_ipc_entry(h).socket = -1;
    }
    // The reader allocates message bodies under this category, so it is registered before the
    // notification start below and before a port can be created.
    Zel_Catmem_Register("reliable message data", 1, nullptr, &zel_ipc_relmsg_category);
    zel_mem_threads_started();
    if (!zel_ipc_notify_start())
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_ipc_package, "Zel IPC: failed to create new thread.",
                        "Error in pthread_create().", nullptr);
    if (ZelE_Ipc_Trace) {
        char host[ZELC_HOST_NAME_SIZE];
        uint32_t a = 0;
        if (Zel_Host_Name(host) == 0 && zel_oe_sock_resolve(host, &a) == 0) {
            // The address is in network order, so its bytes in memory are already the dotted
            // octets from left to right on any machine.
            const unsigned char *b = reinterpret_cast<unsigned char *>(&a);
            zel_ipc_trace("Initialized on %s = %u.%u.%u.%u", host, b[0], b[1], b[2], b[3]);
        } else {
            zel_ipc_trace("Initializing (gethostbyname(\"%s\") failed)", host);
        }
    }
    zell_initialised = true;
}

// Reserves an entry and returns its index as the handle. The port has no socket yet: it stays
// UNASSIGNED until one of the open calls, and both of those accept only that status.
int Zel_Ipc_Port_Create(void) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zell_initialised)
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_ipc_package, "Zel Ipc package not initialized yet", nullptr, nullptr);
    const int h = zell_lowest_empty();
    if (h < 0) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to exceed maximum number of IPC ports (%d)\n",
                   ZELC_IPC_PORTS);
        return -1;
    }
    zel_ipc_entry(h).status = ZELD_IPC_UNASSIGNED;
    zel_ipc_entry(h).socket = -1;
    // The handle may have belonged to an earlier port. Bytes read ahead for that one must not be
    // parsed as the start of this port's stream.
    zel_ipc_stage_clear(h);
    // Three values are in use: 1 for non-blocking, 0 for blocking, and -1 while the mode is not
    // known, as here before there is a socket.
    zel_ipc_extra[h].nonblocking = -1;
    zel_ipc_trace("Created new port (%d) with status of (%s)", h, zel_ipc_status_text(zel_ipc_entry(h).status));
    return h;
}

int Zel_Ipc_Port_Clone(int port) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    // Two entries reading one stream would each get parts of the same messages, as the receive
    // state is kept per entry. Datagram ports have no such state and can share a socket.
    if (zel_ipc_is_reliable(port) || zel_ipc_entry(port).status == ZELD_IPC_CONNECTED) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Reliable communication port (%d) can not be cloned.", port);
        return -1;
    }
    const int h = zell_lowest_empty();
    if (h < 0) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to exceed maximum number of IPC ports (%d)\n",
                   ZELC_IPC_PORTS);
        return -1;
    }
    // The descriptor number is copied, not duplicated, so both entries name the same socket. The
    // handler is not taken over from the original.
    zel_ipc_entry(h).status = zel_ipc_entry(port).status;
    zel_ipc_entry(h).socket = zel_ipc_entry(port).socket;
    memcpy(zel_ipc_entry(h).address, zel_ipc_entry(port).address, 16);
    return h;
}

// Opens a datagram port in one of four ways, chosen by host. The entry is written only after every
// step that can fail, so a failed open leaves the port UNASSIGNED and it can be opened again.
int Zel_Ipc_Port_Open(int port, const char *host, int ip_port, int report) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port) || zell_not_unassigned(port)) return -1;
    const int fd = zel_oe_sock_dgram();
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Could not allocate socket.", nullptr, nullptr);
        return -1;
    }
    Zel_Oe_Sockaddr addr;
    memset(&addr, 0, sizeof addr);
    addr.family = ZEL_OE_SOCK_INET;
    int status;
    // Every failure after the socket exists must leave through here, or the descriptor would leak,
    // since the table does not hold it yet.
    const auto fail = [&]() {
        zel_oe_sock_close(fd);
        return -1;
    };
    // The special hosts are recognised by pointer value, not by text: a caller must pass the
    // constants themselves. Whatever matches none of them is resolved as a host name in the last
    // branch.
    if (host == ZELD_IPC_HOST_RECEIVE || host == ZELD_IPC_HOST_BROADCAST_SEND) {
        if (const int code = zel_oe_sock_bind_any(fd, ip_port)) {
            // The report argument silences only a failed bind; the other failures of this function
            // are reported whatever its value.
            if (report == 1) {
                if (host == ZELD_IPC_HOST_RECEIVE)
                    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in bind() call.", "IPC error", nullptr);
                else
                    Zel_Error_Print(ZELD_ERROR_DIAG, zel_ipc_package, "Error in bind() call.", zel_ipc_error_text(code),
                                    nullptr);
            }
            return fail();
        }
        if (host == ZELD_IPC_HOST_BROADCAST_SEND) {
            if (const int code = zel_oe_sock_broadcast(fd)) {
                Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in setsockopt() call",
                                zel_ipc_error_text(code), nullptr);
                return fail();
            }
        }
        // Reads the address back from the socket, so that with ip_port 0 the table holds the
        // number the system picked and not 0.
        zel_oe_sock_name(fd, &addr);
        status = ZELD_IPC_SOCKET;
    } else if (host == ZELD_IPC_HOST_BROADCAST) {
        uint32_t b;
        if (zell_bcast_addr_obtain(&b) != 1) return fail();
        addr.addr = b;
        addr.port = zel_ipc_htons(ip_port);
        // SOCKADDR marks an entry whose address is a destination to send to, while SOCKET marks
        // one whose address is its own bound end. Both have a socket.
        status = ZELD_IPC_SOCKADDR;
    } else {
        uint32_t a;
        if (zel_oe_sock_resolve(host, &a) != 0) {
            zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Unable to convert hostname (%s) to IP address.", host);
            return fail();
        }
        addr.addr = a;
        addr.port = zel_ipc_htons(ip_port);
        status = ZELD_IPC_SOCKADDR;
    }
    // By now nothing in this function can fail, so the watch is never started on a descriptor that
    // fail would close.
    zel_ipc_attach(fd);
    zel_ipc_entry(port).socket = fd;
    memcpy(zel_ipc_entry(port).address, &addr, 16);
    zel_ipc_entry(port).status = status;
    zel_ipc_trace("Opened port (%d) (fd = %d) with status of (%s)", port, fd, zel_ipc_status_text(status));
    return 1;
}

// With a host it connects, and the port's own entry holds the connected socket. With a null host
// it becomes a server: the listening socket goes to the signalling entry, and the port's own entry
// stays UNASSIGNED without a socket until a connection is accepted.
int Zel_Ipc_Port_Open_Reliable(int port, const char *host, int ip_port, int report) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port) || zell_not_unassigned(port)) return -1;
    // Zel_Ipc_Port_Close leaves the handler in the entry, so a reopened port may still carry one.
    // It is taken out until the reader is installed at the end.
    zel_ipc_entry(port).handler = nullptr;
    const int fd = zel_oe_sock_stream();
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Could not allocate socket.", nullptr, nullptr);
        return -1;
    }
    zel_oe_sock_std_options(fd);
    const auto fail = [&](const char *call, int code) {
        zel_ipc_trace("%s() failed (fd = %d, errno = %s)", call, fd, zel_oe_strerror(code));
        if (report == 1)
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, Zel_Report_Text("Error in %s() call.", call),
                            zel_ipc_error_text(code), nullptr);
        zel_oe_sock_close(fd);
        return -1;
    };
    Zel_Oe_Sockaddr addr;
    memset(&addr, 0, sizeof addr);
    addr.family = ZEL_OE_SOCK_INET;
    addr.port = zel_ipc_htons(ip_port);
    if (host != nullptr) {
        uint32_t a;
        if (zel_oe_sock_resolve(host, &a) != 0) {
            zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Unable to convert hostname (%s) to IP address.", host);
            zel_oe_sock_close(fd);
            return -1;
        }
        addr.addr = a;
        // Port 0 lets the system choose the local port; ip_port is the peer's number here and is
        // already in addr.
        if (const int code = zel_oe_sock_bind_any(fd, 0)) return fail("bind", code);
        zel_oe_sock_std_options(fd);
        if (const int code = zel_oe_sock_connect(fd, &addr)) return fail("connect", code);
        // Set only after the connect, which on a non-blocking socket could return before the
        // connection stands. From here on it is required: the reader receives under the table lock
        // until the socket reports that it is empty, and a blocking socket would stall it there.
        zel_oe_sock_nonblocking(fd, 1);
        zel_ipc_attach(fd);
        zel_ipc_trace("Connected to port (%d) (fd = %d, IP port #%d)", port, fd, ip_port);
        zel_ipc_entry(port).status = ZELD_IPC_CONNECTED;
        zel_ipc_entry(port).socket = fd;
    } else {
        const int sig = port + ZELC_IPC_PORTS;
        // A listening port is itself still UNASSIGNED and so passes the check at the top. The
        // signalling entry is what shows that it has been opened as a server.
        if (zel_ipc_entry(sig).status != ZELD_IPC_EMPTY) {
            zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to open already opened Ipc port entry (%d).",
                       port);
            zel_oe_sock_close(fd);
            return -1;
        }
        if (const int code = zel_oe_sock_bind_any(fd, ip_port)) return fail("bind", code);
        zel_ipc_attach(fd);
        zel_oe_sock_std_options(fd);
        if (const int code = zel_oe_sock_listen(fd)) return fail("listen", code);
        // Notifications can be served twice (scan and queued event): the
        // listening socket never blocks an accept.
        zel_oe_sock_nonblocking(fd, 1);
        zel_ipc_entry(sig).status = ZELD_IPC_LISTEN;
        zel_ipc_entry(sig).socket = fd;
        zel_oe_sock_name(fd, reinterpret_cast<Zel_Oe_Sockaddr *>(zel_ipc_entry(sig).address));
        zel_ipc_trace("Listening on port (%d) (fd = %d, IP port #%d)", sig, fd, ip_port);
        zel_ipc_entry(sig).handler = zel_ipc_listen_handler;
    }
    // Both sides record the local end of the socket, for a server the address it listens on,
    // including a port number picked by the system. If that cannot be read the open still
    // succeeds, with the address built from the arguments in its place.
    Zel_Oe_Sockaddr bound;
    if (const int code = zel_oe_sock_name(fd, &bound)) {
        memcpy(zel_ipc_entry(port).address, &addr, 16);
        zel_ipc_trace("getsockname() failed (fd = %d, errno = %s)", fd, zel_oe_strerror(code));
        if (report == 1)
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in getsockname() call.",
                            zel_ipc_error_text(code), nullptr);
    } else {
        memcpy(zel_ipc_entry(port).address, &bound, 16);
    }
    // The reader is installed on both sides. While it is still the port's handler,
    // Zel_Ipc_Msg_Recv_Reliable concludes that no client handler takes the messages and reads the
    // socket itself.
    zel_ipc_entry(port).handler = zel_ipc_relmsg_handler;
    // A new connection begins with a preamble, so what is left of a message from an earlier
    // connection must go, or the stream would be read out of step.
    zel_ipc_relmsg_reset(port);
    return 1;
}

// Closes the port's socket and, on a server, the listening socket too, but keeps the entry: the
// handle stays reserved as UNASSIGNED until Zel_Ipc_Port_Destroy.
int Zel_Ipc_Port_Close(int port) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    const int st = zel_ipc_entry(port).status;
    // UNASSIGNED alone does not mean closed: a reliable server waiting for its peer has that
    // status while its signalling entry listens, so it is let through.
    if (st == ZELD_IPC_EMPTY || (st == ZELD_IPC_UNASSIGNED && !zel_ipc_is_reliable(port))) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Port entry (%d) not open.", port);
        return -1;
    }
    if ((st == ZELD_IPC_SOCKET || st == ZELD_IPC_CONNECTED || st == ZELD_IPC_SOCKADDR) &&
        zel_ipc_entry(port).socket >= 0) {
        if (const int code = zel_ipc_close_socket(zel_ipc_entry(port).socket)) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in close() call.", zel_ipc_error_text(code),
                            nullptr);
            return -1;
        }
    }
    zel_ipc_entry(port).socket = -1;
    zel_ipc_stage_clear(port);
    zel_ipc_extra[port].nonblocking = -1;
    zel_ipc_entry(port).status = ZELD_IPC_UNASSIGNED;
    zel_ipc_trace("port (%d), status (%s)", port, zel_ipc_status_text(zel_ipc_entry(port).status));
    const int sig = port + ZELC_IPC_PORTS;
    if (zel_ipc_entry(sig).status == ZELD_IPC_LISTEN || zel_ipc_entry(sig).status == ZELD_IPC_ACCEPTED) {
        if (const int code = zel_ipc_close_socket(zel_ipc_entry(sig).socket)) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in close() call.", zel_ipc_error_text(code),
                            nullptr);
            return -1;
        }
        zel_ipc_entry(sig).socket = -1;
        zel_ipc_extra[sig].nonblocking = -1;
        zel_ipc_entry(sig).status = ZELD_IPC_UNASSIGNED;
    }
    return 1;
}

// Drops the connection but not the listener, so a server can take its next client. The reader
// calls it when the peer has closed, and the send when its time limit ran out. Both already hold
// the table lock, which works because that lock is recursive.
int Zel_Ipc_Port_Close_Connection(int port) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    const int sig = port + ZELC_IPC_PORTS;
    // A server without a connection passes this test, because its signalling entry is not EMPTY;
    // the call then finds no socket to close and gives 1.
    if (zel_ipc_entry(port).status == ZELD_IPC_EMPTY ||
        (zel_ipc_entry(port).status == ZELD_IPC_UNASSIGNED && zel_ipc_entry(sig).status == ZELD_IPC_EMPTY)) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Port entry (%d) not open.", port);
        return -1;
    }
    // A send that waits for room does so without the lock. When it takes the lock again it
    // compares the entry's socket and status, and these changes are what make it give up with -1.
    zel_ipc_entry(port).status = ZELD_IPC_UNASSIGNED;
    if (zel_ipc_entry(port).socket >= 0) zel_ipc_close_socket(zel_ipc_entry(port).socket);
    zel_ipc_entry(port).socket = -1;
    zel_ipc_stage_clear(port);
    zel_ipc_extra[port].nonblocking = -1;
    zel_ipc_trace("port (%d), status (%s)", port, zel_ipc_status_text(zel_ipc_entry(port).status));
    // ACCEPTED means that the one connection a server may have is taken. Going back to LISTEN lets
    // the listen handler accept a new one instead of refusing it.
    if (zel_ipc_entry(sig).status == ZELD_IPC_ACCEPTED) zel_ipc_entry(sig).status = ZELD_IPC_LISTEN;
    return 1;
}

// Frees the handle and its signalling entry for Zel_Ipc_Port_Create. An open port may be destroyed
// directly; it need not be closed first.
int Zel_Ipc_Port_Destroy(int port) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    if (zel_ipc_entry(port).status == ZELD_IPC_EMPTY) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Attempted to destroy non-existent Ipc port entry (%d).", port);
        return -1;
    }
    const int st = zel_ipc_entry(port).status;
    if ((st == ZELD_IPC_SOCKET || st == ZELD_IPC_CONNECTED || st == ZELD_IPC_SOCKADDR) &&
        zel_ipc_entry(port).socket >= 0) {
        // Removed before the close, so it is gone even when the close fails. In that case the
        // entry keeps its socket and status, and the destroy can be called again.
        zel_ipc_entry(port).handler = nullptr;
        if (const int code = zel_ipc_close_socket(zel_ipc_entry(port).socket)) {
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in close() call.", zel_ipc_error_text(code),
                            nullptr);
            return -1;
        }
    }
    zel_ipc_entry(port).handler = nullptr;
    zel_ipc_entry(port).socket = -1;
    zel_ipc_stage_clear(port);
    zel_ipc_extra[port].nonblocking = -1;
    zel_ipc_entry(port).status = ZELD_IPC_EMPTY;
    // Otherwise the next port given this handle would inherit the setting and have its handler run
    // on the helper thread.
    zel_ipc_entry(port).immediate = 0;
    zel_ipc_trace("Destroyed port (%d) with status of (%s)", port, zel_ipc_status_text(zel_ipc_entry(port).status));
    const int sig = port + ZELC_IPC_PORTS;
    if (zel_ipc_entry(sig).status == ZELD_IPC_LISTEN || zel_ipc_entry(sig).status == ZELD_IPC_ACCEPTED) {
        zel_ipc_entry(sig).handler = nullptr;
        if (const int code = zel_ipc_close_socket(zel_ipc_entry(sig).socket))
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in close() call.", zel_ipc_error_text(code),
                            nullptr);
    }
    // Done whatever the status was: Zel_Ipc_Port_Close leaves the signalling entry UNASSIGNED, and
    // a server open needs it EMPTY. A failed close of the listener is reported but does not stop
    // this.
    zel_ipc_entry(sig).socket = -1;
    zel_ipc_extra[sig].nonblocking = -1;
    zel_ipc_entry(sig).status = ZELD_IPC_EMPTY;
    zel_ipc_entry(sig).handler = nullptr;
    zel_ipc_trace("Destroyed signalling port (%d) with status of (%s)", sig,
                  zel_ipc_status_text(zel_ipc_entry(sig).status));
    return 1;
}

// ---- conversions and options -------------------------------------------------

int zel_ipc_port_handle_to_socket_descriptor(int port, int *fd) {
    // Accepts signalling handles as well, since the limit is the whole table. Callers must compare
    // the result with 1, because failure is -1, not 0. The lock is released on return, so the
    // option calls below work on the bare descriptor number.
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port, ZELC_IPC_TABLE_SIZE)) return -1;
    *fd = zel_ipc_entry(port).socket;
    if (zel_ipc_has_socket(port)) return 1;
    zel_report(ZELD_ERROR_DIAG, zel_ipc_package, "Ipc port entry (%d) currently has no socket_descriptor, status %d",
               port, zel_ipc_entry(port).status);
    return -1;
}

// Gives 0 for success, not 1 as most calls here do.
int Zel_Ipc_Port_Blocking_Set(int port, int non_blocking) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    const int rc = zel_oe_sock_nonblocking(fd, non_blocking) == 0 ? 0 : -1;
    {
        zel_ipc_guard g(zel_ipc_lock);
        // Cloned ports share a descriptor, and the mode belongs to the socket, so each entry
        // naming it is updated: if ports 2 and 5 both hold it, both record 1. After a failed
        // switch the mode counts as unknown, -1.
        for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h)
            if (zel_ipc_entry(h).socket == fd) zel_ipc_extra[h].nonblocking = rc == 0 ? (non_blocking ? 1 : 0) : -1;
    }
    zel_ipc_trace("Native socket (%d) is switched to %s mode with status of (%s)", fd,
                  non_blocking ? "non-blocking" : "blocking", zel_ipc_status_text(rc));
    return rc;
}

// Like the blocking switch, and unlike the two buffer size calls below, it gives 0 for success.
int Zel_Ipc_Port_Reliable_Nodelay_Set(int port, int value) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    return zel_oe_sock_nodelay(fd, value) == 0 ? 0 : -1;
}

int Zel_Ipc_Port_Send_Buffer_Size_Set(int port, int size) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    // The middle argument picks the buffer: 1 here for sending, 0 in the receive call below.
    return zel_oe_sock_buffer_size(fd, 1, size) == 0 ? 1 : -1;
}

int Zel_Ipc_Port_Recv_Buffer_Size_Set(int port, int size) {
    int fd;
    if (zel_ipc_port_handle_to_socket_descriptor(port, &fd) != 1) return -1;
    return zel_oe_sock_buffer_size(fd, 0, size) == 0 ? 1 : -1;
}

// The number comes back in a signed 16-bit value, so ports above 32767 appear negative: 40000
// gives -25536. Convert it to an unsigned 16-bit type before use.
int Zel_Ipc_Port_Handle_To_Port_Number(int port, int16_t *number) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    // A server waiting for its peer is UNASSIGNED, but its open stored the listener's address in
    // this entry. It can therefore learn a number the system chose and pass it on before anyone
    // connects.
    const bool waiting_server = zel_ipc_entry(port).status == ZELD_IPC_UNASSIGNED &&
                                zel_ipc_entry(port + ZELC_IPC_PORTS).status == ZELD_IPC_LISTEN;
    if ((zel_ipc_entry(port).status == ZELD_IPC_EMPTY || zel_ipc_entry(port).status == ZELD_IPC_UNASSIGNED) &&
        !waiting_server) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Ipc port entry (%d) currently holds no sockaddr", port);
        return -1;
    }
    *number = static_cast<int16_t>(zel_ipc_htons(zel_ipc_address(port)->port));
    return 1;
}

// The address is given in network byte order. A server without a connection gets -1 here, although
// its port number can be asked for.
int Zel_Ipc_Port_Handle_To_Ip_Addr(int port, int *addr) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    if (zel_ipc_entry(port).status == ZELD_IPC_EMPTY || zel_ipc_entry(port).status == ZELD_IPC_UNASSIGNED) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Ipc port entry (%d) currently holds no internet addr", port);
        return -1;
    }
    *addr = static_cast<int>(zel_ipc_address(port)->addr);
    return 1;
}

int Zel_Ipc_Port_Handle_To_Ip_Netaddr(int port, int *net) {
    int a;
    if (Zel_Ipc_Port_Handle_To_Ip_Addr(port, &a) != 1) return -1;
    // The classful network number, as inet_netof gives it.
    const uint32_t h = zel_ipc_ntohl(static_cast<uint32_t>(a));
    if ((h & 0x80000000u) == 0)
        *net = static_cast<int>(h >> 24);
    else if ((h & 0xC0000000u) == 0x80000000u)
        *net = static_cast<int>(h >> 16);
    else
        *net = static_cast<int>(h >> 8);
    return 1;
}

int Zel_Ipc_Port_Handle_To_Remote_Ip_Addr(int port, int *addr) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(port)) return -1;
    // Only a connected port has a peer, so a datagram port or a server still waiting gets -1 and a
    // report.
    if (zel_ipc_entry(port).status != ZELD_IPC_CONNECTED) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Ipc port (%d) is not reliable or is not connected", port);
        return -1;
    }
    *addr = static_cast<int>(reinterpret_cast<Zel_Oe_Sockaddr *>(zel_ipc_entry(port).remote)->addr);
    return 1;
}

// Tells whether the name resolves to an address, not whether the host answers: nothing is sent to
// it.
int Zel_Ipc_Hostname_Valid(const char *host) {
    uint32_t a;
    return zel_oe_sock_resolve(host, &a) == 0 ? 1 : 0;
}

// The whole body is a try block, because adding to the string can run out of memory. The macro
// after the closing brace supplies the handler and must stay there.
void Zel_Ipc_Port_Table_Print(void) try {
    zel_ipc_guard g(zel_ipc_lock);
    zel::String out = "port table contents: \n";
    // Runs over the whole table, so a server shows up twice: under its own handle, and as a
    // listening or accepted socket at that handle plus ZELC_IPC_PORTS. Empty entries fall to the
    // default case and print nothing.
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h) {
        switch (zel_ipc_entry(h).status) {
            case ZELD_IPC_ACCEPTED:
                out += Zel_Report_Text<96>("port %d: accepted socket, fd: %d\n", h, zel_ipc_entry(h).socket);
                break;
            case ZELD_IPC_CONNECTED:
                out += Zel_Report_Text<96>("port %d: connected socket, fd: %d\n", h, zel_ipc_entry(h).socket);
                break;
            case ZELD_IPC_LISTEN:
                out += Zel_Report_Text<96>("port %d: listen socket, fd: %d\n", h, zel_ipc_entry(h).socket);
                break;
            case ZELD_IPC_SOCKADDR: out += Zel_Report_Text<96>("port %d: socket addr\n", h); break;
            case ZELD_IPC_SOCKET:
                out += Zel_Report_Text<96>("port %d: socket, fd: %d\n", h, zel_ipc_entry(h).socket);
                break;
            case ZELD_IPC_UNASSIGNED: out += Zel_Report_Text<96>("port %d: created, with no entry\n", h); break;
            default: break;
        }
    }
    // The text is gathered first and written in one call, so the listing is a single state of the
    // table taken under the lock.
    zel_oe_stdout_write(out.data(), out.size());
}
ZEL_OE_STD_CATCH_VOID
