/* zel_ipc.h - interprocess communication through ports.
 *
 * A port is a small handle (0 to 31) into the library's port table: a
 * datagram endpoint (receive, send to a host, broadcast) or one end of a
 * reliable, message-framed stream connection.  Entry 32 + k is the
 * signalling entry of port k (its listening socket while port k is a
 * reliable server).  When a port's socket becomes readable its I/O handler
 * runs: from the event loop (Zel_Ipc_IO_Process is a loop callback), through
 * the event queue from the helper thread, or on the helper thread itself for
 * ports registered as immediate.  Reliable messages carry a 16-byte
 * big-endian prefix (version 0x20041 twice, header size 4, length).
 *
 * Results: 1 success, -1 failure; the receive operations answer with the
 * ZELD_IPC_RECV_ codes below, Zel_Ipc_Wait and Zel_Ipc_Semaphore_Wait
 * with ZELD_IPC_WAIT_TIMED_OUT when their time limit passed.  The table is
 * guarded by a lock, so the helper thread never sees an entry half changed;
 * the lock is never held while a handler runs or a send waits for room.
 *
 * Every arrival is announced until it has been consumed: a socket with data
 * left unread after its handler returned is announced again, and a reliable
 * message taken outside its handler (from a timer, from the loop) releases
 * the next one.  A reliable send to a peer that does not read waits for room
 * at most ZELC_IPC_SEND_TIME_LIMIT seconds without progress (see
 * Zel_Ipc_Send_Time_Limit_Set), running the client's events meanwhile; then
 * it fails and the connection is closed as broken. */
#ifndef ZEL_IPC_H
#define ZEL_IPC_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELC_IPC_PORTS 32
#define ZELC_IPC_TABLE_SIZE 64
#define ZELC_IPC_RELMSG_VERSION 0x20041

/* Results of Zel_Ipc_Msg_Recv and Zel_Ipc_Msg_Recv_Reliable (besides -1,
 * an error): a message was copied, nothing is waiting, the connection is
 * broken (or the reliable port is not connected). */
#define ZELD_IPC_RECV_DATA 3
#define ZELD_IPC_RECV_NO_DATA 2
#define ZELD_IPC_RECV_BROKEN 4

/* Results of the waits: Zel_Ipc_Wait and Zel_Ipc_Semaphore_Wait when the
 * time limit passed (Zel_Ipc_Semaphore_Wait answers 1 when signalled), and
 * the time limit that means "no limit". */
#define ZELD_IPC_WAIT_TIMED_OUT (-2)
#define ZELD_IPC_WAIT_NO_LIMIT (-2e100)

/* Seconds a reliable send waits without progress for a peer to make room,
 * and seconds before an accept that failed for want of descriptors is tried
 * again. */
#define ZELC_IPC_SEND_TIME_LIMIT 30.0
#define ZELC_IPC_ACCEPT_RETRY 0.05

/* Entry states. */
#define ZELD_IPC_EMPTY (-2)
#define ZELD_IPC_UNASSIGNED (-3)
#define ZELD_IPC_SOCKET (-4)
#define ZELD_IPC_SOCKADDR (-5)
#define ZELD_IPC_LISTEN (-6)
#define ZELD_IPC_CONNECTED (-7)
#define ZELD_IPC_ACCEPTED (-8)

/* Special hosts of Zel_Ipc_Port_Open. */
#define ZELD_IPC_HOST_RECEIVE ((const char *)0)
#define ZELD_IPC_HOST_BROADCAST_SEND ((const char *)1)
#define ZELD_IPC_HOST_BROADCAST ((const char *)2)

/* Packet field types. */
#define ZELD_IPC_PK_INT 1
#define ZELD_IPC_PK_DOUBLE 2
#define ZELD_IPC_PK_STRING 3
#define ZELD_IPC_PK_BYTES 4

typedef void (*Zel_Ipc_Handler)(int handle);

/* The receive state of a reliable port. */
typedef struct Zel_Ipc_Relmsg_State {
    int32_t state; /* 0 preamble, 1 header, 2 message, -1 bad port */
    int32_t preamble[3];
    int32_t preamble_read;
    int32_t length;
    int32_t length_read;
    unsigned char *buffer; /* from "reliable message data" */
    int32_t capacity;
    int32_t message_read;
} Zel_Ipc_Relmsg_State;

typedef struct Zel_Ipc_Port {
    int32_t status;
    int32_t socket;            /* -1 when none */
    unsigned char address[16]; /* IPv4 address in stored form */
    unsigned char remote[16];  /* the peer of an accepted connection */
    Zel_Ipc_Handler handler;
    Zel_Ipc_Relmsg_State relmsg;
    int32_t immediate;
} Zel_Ipc_Port;

ZEL_API extern Zel_Ipc_Port ZelI_Ipc_Port_Table[ZELC_IPC_TABLE_SIZE];

/* Once per process: the table, the helper thread, the loop callback. */
ZEL_API void Zel_Ipc_Init(void);
/* A new port (lowest free handle) in state ZELD_IPC_UNASSIGNED, or -1. */
ZEL_API int Zel_Ipc_Port_Create(void);
/* A new handle sharing the datagram port's socket and address, or -1
 * (reliable ports cannot be cloned). */
ZEL_API int Zel_Ipc_Port_Clone(int port);
/* Closes the port and its signalling entry and frees the handle: 1 or -1. */
ZEL_API int Zel_Ipc_Port_Destroy(int port);
/* Opens a datagram port; host: ZELD_IPC_HOST_RECEIVE, _BROADCAST_SEND,
 * _BROADCAST or a host name (destination).  1 or -1 (bind failures are
 * reported only when report is 1). */
ZEL_API int Zel_Ipc_Port_Open(int port, const char *host, int ip_port, int report);
/* Opens one end of a reliable connection: host null is the server side
 * (accepts one connection at a time on ip_port), else connects to
 * host:ip_port.  1 or -1. */
ZEL_API int Zel_Ipc_Port_Open_Reliable(int port, const char *host, int ip_port, int report);
/* Closes the port's sockets; the port returns to ZELD_IPC_UNASSIGNED.  1 or -1. */
ZEL_API int Zel_Ipc_Port_Close(int port);
/* Closes the connection of a reliable port (a server accepts the next
 * one).  1 or -1. */
ZEL_API int Zel_Ipc_Port_Close_Connection(int port);
/* Sends one datagram through source's socket to destination's address
 * (waits for room at most the send time limit).  1 or -1. */
ZEL_API int Zel_Ipc_Msg_Send(int source, int destination, const void *data, int length);
/* One datagram into buffer: ZELD_IPC_RECV_DATA, ZELD_IPC_RECV_NO_DATA (non-
 * blocking, nothing waiting) or -1; the sender port gets the sender's
 * address. */
ZEL_API int Zel_Ipc_Msg_Recv(int sender, int receiver, void *buffer, int size, int non_blocking);
/* Switches the port's socket to non-blocking (1) or blocking (0): 0, or -1. */
ZEL_API int Zel_Ipc_Port_Blocking_Set(int port, int non_blocking);
/* Socket options of the port: 0 (nodelay) or 1 (buffer sizes) on success,
 * -1 on failure. */
ZEL_API int Zel_Ipc_Port_Reliable_Nodelay_Set(int port, int value);
ZEL_API int Zel_Ipc_Port_Send_Buffer_Size_Set(int port, int size);
ZEL_API int Zel_Ipc_Port_Recv_Buffer_Size_Set(int port, int size);
/* The port's address: IP port number (host order), IPv4 address and its
 * network number (network order), an accepted connection's peer address.
 * 1, or -1 when the port holds no such address. */
ZEL_API int Zel_Ipc_Port_Handle_To_Port_Number(int port, int16_t *number);
ZEL_API int Zel_Ipc_Port_Handle_To_Ip_Addr(int port, int *addr);
ZEL_API int Zel_Ipc_Port_Handle_To_Ip_Netaddr(int port, int *net);
ZEL_API int Zel_Ipc_Port_Handle_To_Remote_Ip_Addr(int port, int *addr);
/* 1 when the name resolves, else 0. */
ZEL_API int Zel_Ipc_Hostname_Valid(const char *host);
/* Prints the table to standard output. */
ZEL_API void Zel_Ipc_Port_Table_Print(void);
/* Packet fields: type 1 int, 2 double, 3 string, 4 (length, bytes). */
ZEL_API void Zel_Ipc_Pk_Fd_Set(void *packet, int offset, int type, ...);
ZEL_API void Zel_Ipc_Pk_Fd_Get(const void *packet, int offset, int type, ...);

/* Reliable messages.  Send: 1, or -1 (not connected, failed, or timed out
 * waiting for the peer to make room, which closes the connection).  Recv:
 * ZELD_IPC_RECV_DATA (the waiting message copied, truncated to size with a
 * diagnostic), ZELD_IPC_RECV_NO_DATA, ZELD_IPC_RECV_BROKEN, or -1.  On the
 * connecting side (no handler of the client's) Recv also reads what the
 * socket holds when no message is complete yet. */
ZEL_API int Zel_Ipc_Msg_Send_Reliable(int port, const void *data, int length);
ZEL_API int Zel_Ipc_Msg_Recv_Reliable(int port, void *buffer, int size);
/* Sets how long a send waits without progress (seconds, > 0) for a peer
 * that does not read; returns the previous limit. */
ZEL_API double Zel_Ipc_Send_Time_Limit_Set(double seconds);
/* The length of the complete message waiting on a reliable port, or 0. */
ZEL_API int Zel_Ipc_Msg_Reliable_Size(int port);

/* Sets the I/O handler of an entry (0 to 63), run on the client's thread;
 * the _Immediate form runs it on the helper thread.  1 or -1. */
ZEL_API int Zel_Ipc_IO_Handler_Register(int handle, Zel_Ipc_Handler handler);
ZEL_API int Zel_Ipc_IO_Handler_Register_Immediate(int handle, Zel_Ipc_Handler handler);
/* Runs the handlers of the ready ports now (the event loop's callback):
 * the highest socket number watched plus 1, 0 when nothing was ready. */
ZEL_API int Zel_Ipc_IO_Process(void);
/* Stops (Hold) and resumes (Release) the helper thread's announcements;
 * Hold returns once none is in progress.  1. */
ZEL_API int Zel_Ipc_Hold(void);
ZEL_API int Zel_Ipc_Release(void);
/* The handle of a ready port (0 to 63), ZELD_IPC_WAIT_TIMED_OUT at the time
 * limit (seconds; ZELD_IPC_WAIT_NO_LIMIT none), -1 on error or with nothing
 * to wait for. */
ZEL_API int Zel_Ipc_Wait(double limit, int mask);
/* Pipe semaphores: Create gives a new one (release with Destroy) or null;
 * Wait: 1 signalled, ZELD_IPC_WAIT_TIMED_OUT, -1 error; Wake: positive when
 * the semaphore is (now) signalled. */
ZEL_API int *Zel_Ipc_Semaphore_Create(void);
ZEL_API int Zel_Ipc_Semaphore_Wait(double limit, int *semaphore);
ZEL_API int Zel_Ipc_Semaphore_Wake(int *semaphore);
ZEL_API void Zel_Ipc_Semaphore_Destroy(int *semaphore);

ZEL_END_DECLS

#endif /* ZEL_IPC_H */
