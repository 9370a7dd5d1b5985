// What the files of the ports package share: the table and its lock, the
// per-port state beyond the table entry, reports, names and tracing, and
// the small table queries.

#include "ipc/zel_ipc_int.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "zel_env_globals.h"
#include "zel_fstack.h"

Zel_Ipc_Port ZelI_Ipc_Port_Table[ZELC_IPC_TABLE_SIZE];

const char zel_ipc_package[] = "Zel (Quintara)";
static_assert(sizeof(Zel_Oe_Sockaddr) == 16, "stored socket address");

zel::RecursiveLock zel_ipc_lock;
Zel_Catmem_Desc *zel_ipc_relmsg_category = nullptr;
double zel_ipc_send_limit = ZELC_IPC_SEND_TIME_LIMIT;
int zel_ipc_wait_fds[ZELC_IPC_TABLE_SIZE];
unsigned char zel_ipc_wait_ready[ZELC_IPC_TABLE_SIZE];
int zel_ipc_wait_count = 0;
bool zel_ipc_wait_fresh = false;
Zel_Ipc_Port_Extra *const zel_ipc_extra = new Zel_Ipc_Port_Extra[ZELC_IPC_TABLE_SIZE];

namespace {

// Fork: the table is taken before the fork (before the locks its users
// take under it), so that a child never inherits it held by the helper
// thread or another client thread; the child makes it anew, held by the
// forking thread as often as before.
[[maybe_unused]] const bool zell_fork_ready = zel_oe_fork_lock(ZEL_OE_FORK_RANK_PORTS, &zel_ipc_lock) == 0;

}  // namespace

Zel_Report_Text<> zel_ipc_error_text(int code) { return Zel_Report_Text<>("(IPC error: %s)", zel_oe_strerror(code)); }

bool zel_ipc_valid(int h, int limit) {
    if (h >= 0 && h < limit) return true;
    zel_report(ZELD_ERROR_RECOVER, zel_ipc_package, "Invalid port handle (%d).", h);
    return false;
}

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

void zel_ipc_trace(const char *fmt, ...) {
    if (!ZelE_Ipc_Trace) return;
    char fun[64] = "<Unknown Function>";
    int count = -1;
    const Zel_Fstack_Block *b = zel_oe_fstack_block();
    if (b->depth > 0) {
        const Zel_Fstack_Entry *e = b->entries[(b->depth - 1) % ZELC_FSTACK_SLOTS];
        if (e && e->fun && e->fun->name) {
            // The name up to its first blank or parenthesis.
            snprintf(fun, sizeof fun, "%.*s", static_cast<int>(strcspn(e->fun->name, " \t(")), e->fun->name);
            count = e->call_count;
        }
    }
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    printf("[%30s <%03d>  ]\t%s\n", fun, count, msg);
    fflush(stdout);
}

bool zel_ipc_has_socket(int h) {
    const int s = zel_ipc_entry(h).status;
    return s == ZELD_IPC_SOCKET || s == ZELD_IPC_LISTEN || s == ZELD_IPC_CONNECTED || s == ZELD_IPC_ACCEPTED;
}

bool zel_ipc_is_reliable(int h) {
    return h < ZELC_IPC_PORTS && zel_ipc_entry(h + ZELC_IPC_PORTS).status != ZELD_IPC_EMPTY;
}

void zel_ipc_relmsg_reset(int h) {
    zel_ipc_trace("resetting relmsg state on port (%d)", h);
    Zel_Ipc_Relmsg_State &r = zel_ipc_entry(h).relmsg;
    r.state = 0;
    r.preamble_read = r.length_read = r.message_read = 0;
}

int zel_ipc_close_socket(int fd) {
    zel_ipc_wait_fresh = false;
    const int rc = zel_oe_sock_close(fd);
    zel_ipc_trace("Closed native socket (%d)", fd);
    return rc;
}

int zel_ipc_handle_of_socket(int fd) {
    for (int h = 0; h < ZELC_IPC_TABLE_SIZE; ++h)
        if (zel_ipc_entry(h).socket == fd && zel_ipc_has_socket(h)) return h;
    return -1;
}

// Puts a socket in the helper's own set when its port is immediate (its

void zel_ipc_stage_clear(int h) {
    zel_ipc_extra[h].in_beg = zel_ipc_extra[h].in_end = 0;
    zel_ipc_extra[h].drained = false;
    zel_ipc_extra[h].announced = false;
}

bool zel_ipc_complete(const Zel_Ipc_Relmsg_State &r) {
    return r.state == 2 && r.length > 0 && r.message_read == r.length;
}

// Arms the socket of entry h for reading again when it is still fd.  While
// an event for the port waits in the queue, that event arms it when it has
// run: until then the helper stays off a socket that the client's thread
// reads by itself (through the scan or a synchronous wait), and the queue
// never holds more than one event per port.
void zel_ipc_rearm(int h, int fd) {
    if (zel_ipc_entry(h).socket == fd && zel_ipc_has_socket(h) && !zel_ipc_extra[h].announced)
        zel_oe_ipc_arm(fd, ZEL_OE_IPC_READ);
}
