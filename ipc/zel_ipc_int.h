/* zel_ipc_int.h - what the files of the ports package share (internal):
 * the table lock, the per-port state beyond the table entry, reports and
 * tracing, and the small table queries every file uses. */
#ifndef ZEL_IPC_INT_H
#define ZEL_IPC_INT_H

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/zel_report.h"
#include "platform/zel_oe_endian.h"
#include "platform/zel_oe_ipc.h"
#include "platform/zel_oe_sync.h"
#include "zel_catmem.h"
#include "zel_defs.h"
#include "zel_error.h"
#include "zel_event.h"
#include "zel_ipc.h"
#include "platform/zel_oe_std.h"

/* The package's name in its reports. */
extern const char zel_ipc_package[];

/* The table is read by the helper thread and changed by the client: every
 * access goes through this lock (recursive: handlers may call back in). */
extern zel::RecursiveLock zel_ipc_lock;
using zel_ipc_guard = zel::RecursiveGuard;

/* The memory category of reliable-message bodies. */
extern Zel_Catmem_Desc *zel_ipc_relmsg_category;

/* Seconds a send waits for room without progress before it fails. */
extern double zel_ipc_send_limit;

/* The readiness the last synchronous wait found, for the next scan (fresh
 * until that scan or until a socket is opened or closed).  Under the lock. */
extern int zel_ipc_wait_fds[ZELC_IPC_TABLE_SIZE] ZEL_GUARDED_BY(zel_ipc_lock);
extern unsigned char zel_ipc_wait_ready[ZELC_IPC_TABLE_SIZE] ZEL_GUARDED_BY(zel_ipc_lock);
extern int zel_ipc_wait_count ZEL_GUARDED_BY(zel_ipc_lock);
extern bool zel_ipc_wait_fresh ZEL_GUARDED_BY(zel_ipc_lock);

/* Per-port state beyond the table entry.  Under the lock. */
struct Zel_Ipc_Port_Extra {
    std::unique_ptr<unsigned char[]> in; /* bytes read ahead of the receive state */
    int32_t in_beg = 0, in_end = 0;
    bool busy = false;      /* the reader is running for this port */
    bool drained = false;   /* its last receive got less than it asked for (no readiness reported since) */
    bool announced = false; /* an event for this port waits in the queue */
    bool sending = false;   /* a reliable send is in progress */
    zel::String backlog;    /* messages sent meanwhile (same thread), in order */
    Zel_Event_Semaphore *write_sem = nullptr; /* set when the socket takes bytes again */
    int accept_retry_fd = -1;                 /* listening socket waiting for free descriptors */
    bool accept_failing = false;
    int nonblocking = -1; /* the socket's mode as last set (-1 unknown) */
};
/* One per table entry; never destroyed (immediate ports are served by the
 * helper thread until the process is gone). */
extern Zel_Ipc_Port_Extra *const zel_ipc_extra;

/* The table entry of handle h and its stored address. */
inline Zel_Ipc_Port &zel_ipc_entry(int h) { return ZelI_Ipc_Port_Table[h]; }
inline Zel_Oe_Sockaddr *zel_ipc_address(int h) { return reinterpret_cast<Zel_Oe_Sockaddr *>(zel_ipc_entry(h).address); }

/* Network (big-endian) order to host order and back. */
inline uint32_t zel_ipc_ntohl(uint32_t v) { return zel_oe_be32(v); }
inline uint32_t zel_ipc_htonl(uint32_t v) { return zel_oe_be32(v); }
inline uint16_t zel_ipc_htons(int v) { return zel_oe_be16(static_cast<uint16_t>(v)); }

/* "(IPC error: <the system's text for a platform code>)". */
Zel_Report_Text<> zel_ipc_error_text(int code);
/* True for a handle below limit; else reports "Invalid port handle". */
bool zel_ipc_valid(int h, int limit = ZELC_IPC_PORTS);

/* The texts of entry states, for traces and reports. */
const char *zel_ipc_status_text(int status);
const char *zel_ipc_port_type_to_name(int status);
/* A line on standard output when IPC tracing is on, naming the function
 * on top of the function stack. */
void zel_ipc_trace(const char *fmt, ...) ZEL_PRINTF(1, 2);

/* Table queries and small changes, under the lock. */
bool zel_ipc_has_socket(int h);
bool zel_ipc_is_reliable(int h);
int zel_ipc_handle_of_socket(int fd);
void zel_ipc_relmsg_reset(int h);
void zel_ipc_stage_clear(int h);
bool zel_ipc_complete(const Zel_Ipc_Relmsg_State &r);
/* Closes a socket of the table (the last wait's readiness goes stale). */
int zel_ipc_close_socket(int fd) ZEL_REQUIRES(zel_ipc_lock);
/* Arms the socket of entry h for reading again when it is still fd.  While
 * an event for the port waits in the queue, that event arms it when it has
 * run: until then the helper stays off a socket that the client's thread
 * reads by itself (through the scan or a synchronous wait), and the queue
 * never holds more than one event per port. */
void zel_ipc_rearm(int h, int fd);

#endif
