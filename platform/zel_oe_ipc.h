/* zel_oe_ipc.h - IPv4 sockets and the IPC helper thread (internal). */
#ifndef ZEL_OE_IPC_H
#define ZEL_OE_IPC_H

#include <stdint.h>

#include <string>

/* An IPv4 socket address in its stored form: family, port and address in
 * network order, 8 zero bytes (16 bytes in all). */
typedef struct Zel_Oe_Sockaddr {
    uint16_t family;
    uint16_t port;     /* network order */
    uint32_t addr;     /* network order */
    uint8_t zero[8];
} Zel_Oe_Sockaddr;

/* New close-on-exec sockets, or -1. */
int zel_oe_sock_dgram(void);
int zel_oe_sock_stream(void);
/* Binds to any local address and the port (host order); 0 or -1. */
int zel_oe_sock_bind_any(int fd, int port);
int zel_oe_sock_connect(int fd, const Zel_Oe_Sockaddr *to);
int zel_oe_sock_listen(int fd, int backlog);
/* A new close-on-exec socket for a pending connection, or -1. */
int zel_oe_sock_accept(int fd, Zel_Oe_Sockaddr *peer);
int zel_oe_sock_name(int fd, Zel_Oe_Sockaddr *out);
/* Sends (no SIGPIPE); bytes sent or -1. */
long zel_oe_sock_sendto(int fd, const void *data, long length, const Zel_Oe_Sockaddr *to);
/* Receives; bytes, 0 at the peer's close, -1 (errno). */
long zel_oe_sock_recvfrom(int fd, void *buffer, long size, Zel_Oe_Sockaddr *from);
long zel_oe_sock_recv(int fd, void *buffer, long size);
/* A piece of memory to receive into. */
typedef struct Zel_Oe_Piece {
    void *base;
    long length;
} Zel_Oe_Piece;
/* Receives into the pieces in turn, in one call: bytes, 0 at the peer's
 * close, -1 (errno). */
long zel_oe_sock_recv_pieces(int fd, const Zel_Oe_Piece *pieces, int count);
/* Non-blocking (1) or blocking (0): 0 or -1. */
int zel_oe_sock_nonblocking(int fd, int flag);
/* Address reuse on and linger 60 s: 0 or -1. */
int zel_oe_sock_std_options(int fd);
int zel_oe_sock_broadcast(int fd);
int zel_oe_sock_nodelay(int fd, int value);
int zel_oe_sock_buffer_size(int fd, int send, int size);
/* Shuts both directions down and closes: 0 or -1. */
int zel_oe_sock_close(int fd);
/* 1 when readable now, 0 when not, -1 on failure. */
int zel_oe_sock_readable(int fd);
/* The first IPv4 address of a host name (or a dotted address), network
 * order: 1 or -1. */
int zel_oe_sock_resolve(const char *host, uint32_t *addr);
/* The netmask configured for the interface holding addr (network order),
 * or 0 when none is known. */
uint32_t zel_oe_sock_netmask(uint32_t addr);
/* The errno text of the last socket failure. */
std::string zel_oe_sock_error_text(int err);
int zel_oe_sock_errno(void);

/* Sends two pieces as one (no SIGPIPE, never blocks on a non-blocking
 * socket); bytes sent or -1 (errno). */
long zel_oe_sock_send2(int fd, const void *a, long na, const void *b, long nb);
/* Waits until the socket can take more bytes: 1 writable (or failed, which
 * the next send reports), 0 at the time limit (seconds), -1 on failure. */
int zel_oe_sock_wait_writable(int fd, double seconds);
/* Waits until one of the sockets is readable; ready[i] is set to 1 for each
 * readable one.  The number ready, 0 at the time limit (seconds; < 0 none),
 * -1 on failure. */
int zel_oe_sock_poll_ready(const int *fds, int count, double seconds, unsigned char *ready);

/* The helper thread.  Every watched socket is announced once per arming:
 * when it is readable (or closed, or failed) and armed for reading, or
 * writable and armed for writing, the helper disarms that interest and,
 * while the gate is open, calls ready(fd, what) with ZEL_OE_IPC_READ or
 * ZEL_OE_IPC_WRITE.  Whoever consumes the socket arms it again; an interest
 * armed while its condition still holds is announced again at once (data
 * left in a socket is never forgotten). */
#define ZEL_OE_IPC_READ 1
#define ZEL_OE_IPC_WRITE 2
int zel_oe_ipc_helper_start(void (*ready)(int fd, int what));
/* Starts watching a socket, armed for reading: 1 or -1. */
int zel_oe_ipc_watch(int fd);
/* Arms interests (ZEL_OE_IPC_READ | ZEL_OE_IPC_WRITE) of a watched socket;
 * nothing to do (no system call) when they are armed already.  1 or -1. */
int zel_oe_ipc_arm(int fd, int what);
void zel_oe_ipc_unwatch(int fd);
/* Puts a watched socket in the helper's own set (on_helper 1: announced on
 * the helper thread whether or not the loop waits, for immediate ports) or
 * back in the loop's set (0, the default).  1 or -1. */
int zel_oe_ipc_place(int fd, int on_helper);
/* The event loop's share of the watch.  begin, on the thread about to wait
 * in the loop: the descriptor to poll beside the loop's wake-up (input on
 * it means sockets of the loop's set are ready), or -1 when the gate is
 * shut; the thread counts as waiting until end.  end, after that wait:
 * when ready, takes the reports of the loop's set and calls take(fd, what)
 * for each on the calling thread, exactly as the helper would have called
 * ready (unless the gate was shut meanwhile: the reports then stay for the
 * helper).  While a thread waits, the helper leaves the loop's set to it. */
int zel_oe_ipc_loop_wait_begin(void);
void zel_oe_ipc_loop_wait_end(int ready, void (*take)(int fd, int what));
/* Opens (1) or closes (0) the gate; closing waits until the helper has
 * finished the announcements it is making (unless called from the helper
 * itself).  1. */
int zel_oe_ipc_gate(int open);
/* 1 on the helper thread, else 0. */
int zel_oe_ipc_on_helper(void);

/* Pipe semaphores: 1 signalled, -2 timed out, -1 error. */
int zel_oe_pipe_create(int fds[2]);
int zel_oe_pipe_wake(const int fds[2]);
int zel_oe_pipe_wait(const int fds[2], double seconds);
void zel_oe_pipe_destroy(const int fds[2]);

#endif
