/* zel_oe_ipc.h - IPv4 sockets and the IPC helper thread (internal). */
#ifndef ZEL_OE_IPC_H
#define ZEL_OE_IPC_H

#include <stdint.h>

/* Results follow the platform layer's convention (platform/zel_oe.h): 0 on
 * success, or a count or descriptor >= 0 where the call's job is to give
 * one, else a negative ZEL_OE_E* code; interrupted calls are retried
 * here. */

/* The family value of a stored IPv4 address. */
#define ZEL_OE_SOCK_INET 2

/* An IPv4 socket address in its stored form: family, port and address in
 * network order, 8 zero bytes (16 bytes in all). */
typedef struct Zel_Oe_Sockaddr {
    uint16_t family;
    uint16_t port; /* network order */
    uint32_t addr; /* network order */
    uint8_t zero[8];
} Zel_Oe_Sockaddr;

/* New close-on-exec sockets: the descriptor, or a code. */
int zel_oe_sock_dgram(void);
int zel_oe_sock_stream(void);
/* Binds to any local address and the port (host order): 0 or a code. */
int zel_oe_sock_bind_any(int fd, int port);
/* Connects (blocking, to the end even when a signal interrupts the wait):
 * 0 or a code. */
int zel_oe_sock_connect(int fd, const Zel_Oe_Sockaddr *to);
/* Listens with the ports' backlog of pending connections: 0 or a code. */
int zel_oe_sock_listen(int fd);
/* A new close-on-exec socket for a pending connection, or a code
 * (ZEL_OE_EAGAIN: none pending on a non-blocking socket). */
int zel_oe_sock_accept(int fd, Zel_Oe_Sockaddr *peer);
/* The local address: 0 or a code. */
int zel_oe_sock_name(int fd, Zel_Oe_Sockaddr *out);
/* Sends (no SIGPIPE): bytes sent, or a code. */
long zel_oe_sock_sendto(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to);
/* Receives: bytes (0 at the peer's close on a stream), or a code
 * (ZEL_OE_EAGAIN: nothing waiting on a non-blocking socket). */
long zel_oe_sock_recvfrom(int fd, void *buffer, long size, Zel_Oe_Sockaddr *from);
long zel_oe_sock_recv(int fd, void *buffer, long size);
/* A piece of memory to receive into. */
typedef struct Zel_Oe_Piece {
    void *base;
    long length;
} Zel_Oe_Piece;
/* Receives into the pieces (at most 4) in turn, in one call: as recv. */
long zel_oe_sock_recv_pieces(int fd, const Zel_Oe_Piece *pieces, int count);
/* Sends two pieces as one (no SIGPIPE, never blocks on a non-blocking
 * socket): bytes sent, or a code. */
long zel_oe_sock_send2(int fd, const void *a, long na, const void *b, long nb);
/* Non-blocking (1) or blocking (0): 0 or a code. */
int zel_oe_sock_nonblocking(int fd, int flag);
/* Address reuse on and linger 60 s: 0 or a code. */
int zel_oe_sock_std_options(int fd);
int zel_oe_sock_broadcast(int fd);
int zel_oe_sock_nodelay(int fd, int value);
int zel_oe_sock_buffer_size(int fd, int send, int size);
/* Stops watching, shuts both directions down and closes: 0 or a code. */
int zel_oe_sock_close(int fd);
/* 1 when readable now, 0 when not, or a code. */
int zel_oe_sock_readable(int fd);
/* The first IPv4 address of a host name (or a dotted address), network
 * order: 0, or ZEL_OE_EOTHER when the name is not known. */
int zel_oe_sock_resolve(const char *host, uint32_t *addr);
/* The netmask configured for the interface holding addr (network order),
 * or 0 when none is known. */
uint32_t zel_oe_sock_netmask(uint32_t addr);
/* Waits until the socket can take more bytes: 1 writable (or failed, which
 * the next send reports), 0 at the time limit (seconds), or a code. */
int zel_oe_sock_wait_writable(int fd, double seconds);
/* Waits until one of the sockets is readable; ready[i] is set to 1 for each
 * readable one.  The number ready, 0 at the time limit (seconds; < 0 none),
 * or a code. */
int zel_oe_sock_poll_ready(const int *fds, int count, double seconds, unsigned char *ready);

/* Fault injection for tests: of the calls of the kinds chosen (a set of
 * ZEL_OE_SOCK_FAULT_* bits), the next n succeed and every one after fails,
 * until set again (n < 0: no faults).  Connects are refused
 * (ZEL_OE_ECONNREFUSED), accepts find descriptors exhausted
 * (ZEL_OE_EMFILE), sends (zel_oe_sock_sendto, _send2) and receives
 * (zel_oe_sock_recv, _recvfrom, _recv_pieces) find the connection reset
 * (ZEL_OE_ECONNRESET).  A refused call moves no byte and leaves the socket
 * as it was. */
#define ZEL_OE_SOCK_FAULT_CONNECT 1
#define ZEL_OE_SOCK_FAULT_ACCEPT 2
#define ZEL_OE_SOCK_FAULT_SEND 4
#define ZEL_OE_SOCK_FAULT_RECV 8
#define ZEL_OE_SOCK_FAULT_ALL 15
void zel_oe_sock_fault_set(int kinds, long n);
/* Calls refused by the fault hook so far. */
long zel_oe_sock_faults(void);

/* The helper thread.  Every watched socket is announced once per arming:
 * when it is readable (or closed, or failed) and armed for reading, or
 * writable and armed for writing, the helper disarms that interest and,
 * while the gate is open, calls ready(fd, what) with ZEL_OE_IPC_READ or
 * ZEL_OE_IPC_WRITE.  Whoever consumes the socket arms it again; an interest
 * armed while its condition still holds is announced again at once (data
 * left in a socket is never forgotten). */
#define ZEL_OE_IPC_READ 1
#define ZEL_OE_IPC_WRITE 2
/* Starts the helper thread: 0 or a code. */
int zel_oe_ipc_helper_start(void (*ready)(int fd, int what));
/* Starts watching a socket, armed for reading: 0 or a code. */
int zel_oe_ipc_watch(int fd);
/* Arms interests (ZEL_OE_IPC_READ | ZEL_OE_IPC_WRITE) of a watched socket;
 * nothing to do (no system call) when they are armed already.  0 or a
 * code (ZEL_OE_EBADF for a socket not watched). */
int zel_oe_ipc_arm(int fd, int what);
void zel_oe_ipc_unwatch(int fd);
/* Puts a watched socket in the helper's own set (on_helper 1: announced on
 * the helper thread whether or not the loop waits, for immediate ports) or
 * back in the loop's set (0, the default).  0 or a code. */
int zel_oe_ipc_place(int fd, int on_helper);
/* The event loop's share of the watch.  begin, on the thread about to wait
 * in the loop: the descriptor to poll beside the loop's wake-up (input on
 * it means sockets of the loop's set are ready), or ZEL_OE_EAGAIN when the
 * gate is shut; the thread counts as waiting until end.  end, after that wait:
 * when ready, takes the reports of the loop's set and calls take(fd, what)
 * for each on the calling thread, exactly as the helper would have called
 * ready (unless the gate was shut meanwhile: the reports then stay for the
 * helper).  While a thread waits, the helper leaves the loop's set to it. */
int zel_oe_ipc_loop_wait_begin(void);
void zel_oe_ipc_loop_wait_end(int ready, void (*take)(int fd, int what));
/* Opens (1) or closes (0) the gate; closing waits until the helper has
 * finished the announcements it is making (unless called from the helper
 * itself).  0. */
int zel_oe_ipc_gate(int open);
/* 1 on the helper thread, else 0. */
int zel_oe_ipc_on_helper(void);

/* Pipe semaphores.  create: 0 or a code.  wake: 0 (signalled now or
 * already), or a code.  wait (seconds, < 0 without limit): 1 signalled,
 * 0 at the time limit, or a code. */
int zel_oe_pipe_create(int fds[2]);
int zel_oe_pipe_wake(const int fds[2]);
int zel_oe_pipe_wait(const int fds[2], double seconds);
void zel_oe_pipe_destroy(const int fds[2]);

#endif
