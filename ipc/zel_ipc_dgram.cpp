// Datagrams and packet fields.

#include <stdarg.h>
#include <string.h>

#include "ipc/zel_ipc_int.h"
#include "platform/zel_oe.h"

namespace {

// Sends and receives datagrams between entries of the port table, and writes and reads typed
// fields in packet buffers in a byte order that doesn't depend on the host. A send checks both
// handles and copies the socket and address under the table lock, then passes them to the retrying
// send loop with its own hold on the lock released. A receive stores the peer's address in the
// sender's entry, so that entry can then serve as a destination. The field setter and getter
// mirror each other: a field must be read with the type it was written with.
long zell_send(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to) {
    long sent;
    for (;;) {
        sent = zel_oe_sock_sendto(fd, data, length, to);
        // Zero ends the loop as success too, since an empty datagram sends 0 bytes. A wait that
        // doesn't return 1 falls through to the report and fails the send.
        if (sent >= 0) break;
        // A full datagram socket drains by itself: wait for room, never spin.
        if (sent == ZEL_OE_EAGAIN && zel_oe_sock_wait_writable(fd, zel_ipc_send_limit) == 1) continue;
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in sendto call.",
                        zel_ipc_error_text(static_cast<int>(sent)), nullptr);
        return -1;
    }
    // A short send is only diagnosed: the function still returns 1 and the rest isn't sent again.
    if (sent < length)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_ipc_package, "sendto() sent fewer than the requested number of bytes",
                        Zel_Report_Text("(requested = %ld, sent = %ld)\n", length, sent), nullptr);
    zel_ipc_trace("[%ld bytes sent]", length);
    return 1;
}

}  // namespace

// ---- datagrams ------------------------------------------------------------------

int Zel_Ipc_Msg_Send(int source, int destination, const void *data, int length) {
    zel::UniqueGuard<zel::RecursiveLock> g(zel_ipc_lock);
    zel_ipc_trace("src/dest ports (%d / %d) [length %d]", source, destination, length);
    if (!zel_ipc_valid(source) || !zel_ipc_valid(destination)) return -1;
    // The source must own a descriptor: either one of the socket states, or a sockaddr entry whose
    // socket field is not negative.
    if (!zel_ipc_has_socket(source) &&
        !(zel_ipc_entry(source).status == ZELD_IPC_SOCKADDR && zel_ipc_entry(source).socket >= 0))
        return -1;
    const int ds = zel_ipc_entry(destination).status;
    if (ds == ZELD_IPC_EMPTY || ds == ZELD_IPC_UNASSIGNED) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Ipc port entry (%d) currently holds no sockaddr", destination);
        return -1;
    }
    // Null data is accepted with length 0, which sends an empty datagram.
    if (length < 0 || (data == nullptr && length > 0)) return -1;
    const int fd = zel_ipc_entry(source).socket;
    Zel_Oe_Sockaddr to;
    // The address is copied while the lock is held, because the entry may change once it is
    // released. The send may wait for room, and other threads can use the table meanwhile.
    memcpy(&to, zel_ipc_address(destination), sizeof to);
    g.unlock();
    return zell_send(fd, data, length, &to) == 1 ? 1 : -1;
}

int Zel_Ipc_Msg_Recv(int sender, int receiver, void *buffer, int size, int non_blocking) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(sender) || !zel_ipc_valid(receiver)) return -1;
    if (zel_ipc_entry(sender).status == ZELD_IPC_EMPTY) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid type (%s) of port %d",
                   zel_ipc_port_type_to_name(zel_ipc_entry(sender).status), sender);
        return -1;
    }
    if (zel_ipc_entry(receiver).status != ZELD_IPC_SOCKET) {
        zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid type (%s) of port %d",
                   zel_ipc_port_type_to_name(zel_ipc_entry(receiver).status), receiver);
        return -1;
    }
    const int fd = zel_ipc_entry(receiver).socket;
    const int mode = non_blocking ? 1 : 0;
    // The mode is cached per port to save a system call. It starts at -1, which matches neither 0
    // nor 1, so the first receive sets it.
    if (zel_ipc_extra[receiver].nonblocking != mode) {
        if (const int code = zel_oe_sock_nonblocking(fd, mode)) {
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_ipc_package, "Error in ioctl() call for socket",
                            Zel_Report_Text("(Error code:%d : %s)", -code, zel_oe_strerror(code)), nullptr);
            return -1;
        }
    }
    zel_ipc_extra[receiver].nonblocking = mode;
    Zel_Oe_Sockaddr from;
    const long rc = zel_oe_sock_recvfrom(fd, buffer, size > 0 ? size : 0, &from);
    int result;
    // Only a non-blocking call treats this code as "no data"; in blocking mode it goes to the
    // error branch below.
    if (rc == ZEL_OE_EAGAIN && non_blocking) {
        zel_ipc_trace("[no data available]");
        result = ZELD_IPC_RECV_NO_DATA;
    } else if (rc < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "Error in blocking recvfrom() call",
                        zel_ipc_error_text(static_cast<int>(rc)), nullptr);
        return -1;
    } else {
        // A datagram socket has no connection to break: 0 bytes is an empty
        // datagram, delivered like any other.
        memcpy(zel_ipc_entry(sender).address, &from, 16);
        zel_ipc_trace("[%ld bytes received]", rc);
        result = ZELD_IPC_RECV_DATA;
    }
    // Failed receives have already returned, so they leave the sender's status and address as they
    // were.
    zel_ipc_entry(sender).status = ZELD_IPC_SOCKADDR;
    return result;
}

// ---- packet fields ------------------------------------------------------------------

void Zel_Ipc_Pk_Fd_Set(void *packet, int offset, int type, ...) {
    if (packet == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid packet pointer", nullptr, nullptr);
        return;
    }
    // The offset is in bytes and may be unaligned, so the cases below use memcpy rather than typed
    // stores. The caller must leave room for the whole field.
    unsigned char *p = static_cast<unsigned char *>(packet) + offset;
    va_list ap;
    va_start(ap, type);
    switch (type) {
        case ZELD_IPC_PK_INT: {
            // For example, 258 is stored as the bytes 00 00 01 02, and -1 as FF FF FF FF.
            const uint32_t v = zel_ipc_htonl(static_cast<uint32_t>(va_arg(ap, int)));
            memcpy(p, &v, 4);
            break;
        }
        case ZELD_IPC_PK_DOUBLE: {
            const double d = va_arg(ap, double);
            uint64_t bits;
            memcpy(&bits, &d, 8);
            // The high word goes first, each word in network order: 1.0 has the bits
            // 3FF0000000000000, so the packet gets 3F F0 and then six zero bytes.
            const uint32_t hi = zel_ipc_htonl(static_cast<uint32_t>(bits >> 32));
            const uint32_t lo = zel_ipc_htonl(static_cast<uint32_t>(bits));
            memcpy(p, &hi, 4);
            memcpy(p + 4, &lo, 4);
            break;
        }
        case ZELD_IPC_PK_STRING: {
            const char *s = va_arg(ap, const char *);
            if (s == nullptr) s = "";
            // The terminator is stored too, as the getter finds the end by it: "abc" takes 4
            // bytes, a null pointer 1.
            memcpy(p, s, strlen(s) + 1);
            break;
        }
        case ZELD_IPC_PK_BYTES: {
            // The count must be passed before the pointer. A count of 0 or less, or a null
            // pointer, leaves the packet unchanged.
            const int n = va_arg(ap, int);
            const void *src = va_arg(ap, const void *);
            if (n > 0 && src != nullptr) memcpy(p, src, static_cast<size_t>(n));
            break;
        }
        default: zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid field type: %d", type); break;
    }
    va_end(ap);
}

// The variable arguments are destinations: a pointer for int, double and string, or a count
// followed by a pointer for bytes.
void Zel_Ipc_Pk_Fd_Get(const void *packet, int offset, int type, ...) {
    if (packet == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_ipc_package, "invalid packet pointer", nullptr, nullptr);
        return;
    }
    const unsigned char *p = static_cast<const unsigned char *>(packet) + offset;
    va_list ap;
    va_start(ap, type);
    switch (type) {
        case ZELD_IPC_PK_INT: {
            uint32_t v;
            memcpy(&v, p, 4);
            *va_arg(ap, int *) = static_cast<int>(zel_ipc_ntohl(v));
            break;
        }
        case ZELD_IPC_PK_DOUBLE: {
            uint32_t hi, lo;
            memcpy(&hi, p, 4);
            memcpy(&lo, p + 4, 4);
            // The high word is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined.
            const uint64_t bits = (uint64_t{zel_ipc_ntohl(hi)} << 32) | zel_ipc_ntohl(lo);
            double d;
            memcpy(&d, &bits, 8);
            *va_arg(ap, double *) = d;
            break;
        }
        case ZELD_IPC_PK_STRING: {
            char *dst = va_arg(ap, char *);
            // The length comes from the packet's own terminator, so the destination needs room for
            // that many characters plus one.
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
            // This branch returns from inside the switch and so must end the argument list itself.
            va_end(ap);
            zel_report(ZELD_ERROR_ABORT, zel_ipc_package, "invalid field type: %d", type);
            return;
    }
    va_end(ap);
}
