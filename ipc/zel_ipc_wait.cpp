// Handlers, the port scan from the client's thread, the gate, synchronous
// waits and pipe semaphores.

#include <string.h>

#include "ipc/zel_ipc_int.h"
#include "ipc/zel_ipc_notify.h"
#include "zel_genmem.h"

// ---- handlers, scan, gate, waits, semaphores ---------------------------------------

int Zel_Ipc_IO_Handler_Register(int handle, Zel_Ipc_Handler handler) {
    zel_ipc_guard g(zel_ipc_lock);
    if (!zel_ipc_valid(handle, ZELC_IPC_TABLE_SIZE)) return -1;
    zel_ipc_entry(handle).handler = handler;
    // Plain registration clears the flag, so registering an immediate handle again through this
    // function turns it back into an ordinary one. A null handler is accepted too: its socket is
    // placed again but not re-armed.
    zel_ipc_entry(handle).immediate = 0;
    // A socket that was not watched for want of a handler is watched again.
    if (zel_ipc_has_socket(handle)) zel_ipc_place(zel_ipc_entry(handle).socket);
    if (handler != nullptr && zel_ipc_has_socket(handle)) zel_ipc_rearm(handle, zel_ipc_entry(handle).socket);
    return 1;
}

int Zel_Ipc_IO_Handler_Register_Immediate(int handle, Zel_Ipc_Handler handler) {
    // Held across the nested call, which takes the same lock again, so zel_ipc_lock has to be
    // re-entrant. Other lock holders therefore never see the new handler while its immediate flag
    // is still 0.
    zel_ipc_guard g(zel_ipc_lock);
    const int rc = Zel_Ipc_IO_Handler_Register(handle, handler);
    if (rc == 1) {
        zel_ipc_entry(handle).immediate = 1;
        // The nested call placed the socket while immediate was 0, so it is placed once more now
        // that the flag is set.
        if (zel_ipc_has_socket(handle)) zel_ipc_place(zel_ipc_entry(handle).socket);
    }
    return rc;
}

int Zel_Ipc_IO_Process(void) { return zel_ipc_scan(); }
int Zel_Ipc_Hold(void) { return zel_oe_ipc_gate(0) == 0 ? 1 : -1; }
int Zel_Ipc_Release(void) { return zel_oe_ipc_gate(1) == 0 ? 1 : -1; }

// Collects the sockets under the lock, polls with the lock released so that other threads can
// work, then takes it again to publish the result. Returns a handle, ZELD_IPC_WAIT_TIMED_OUT, or
// -1.
int Zel_Ipc_Wait(double limit, int mask) {
    zel_ipc_trace("Waiting for %f with port mask %08X", limit, static_cast<unsigned>(mask));
    int fds[ZELC_IPC_TABLE_SIZE], handles[ZELC_IPC_TABLE_SIZE];
    int count = 0;
    {
        zel_ipc_guard g(zel_ipc_lock);
        for (int i = 0; i < ZELC_IPC_PORTS; ++i) {
            if (!(static_cast<unsigned>(mask) & (1u << i))) continue;
            // One mask bit selects two handles: mask 5 covers handles 0 and 2 as well as
            // ZELC_IPC_PORTS and ZELC_IPC_PORTS + 2.
            for (int h : {i, i + ZELC_IPC_PORTS})
                if (zel_ipc_has_socket(h) && zel_ipc_entry(h).socket >= 0) {
                    fds[count] = zel_ipc_entry(h).socket;
                    handles[count] = h;
                    ++count;
                }
        }
    }
    // Only a limit of -1e100 or below waits forever; a smaller negative such as -5 becomes 0 and
    // just polls. Waiting forever on no sockets is refused, since nothing could end it.
    const bool unlimited = limit <= -1e100;
    if (unlimited && count == 0) return -1;
    unsigned char ready[ZELC_IPC_TABLE_SIZE] = {};
    const int n = zel_oe_sock_poll_ready(fds, count, unlimited ? -1.0 : (limit < 0 ? 0 : limit), ready);
    if (n < 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG | ZELD_ERROR_NO_VERIFY, zel_ipc_package, "Error in select() call",
                        zel_ipc_error_text(n), nullptr);
        return -1;
    }
    {
        // Published before the timeout return, so a wait that found nothing also replaces the
        // result of the one before it.
        zel_ipc_guard g(zel_ipc_lock);
        memcpy(zel_ipc_wait_fds, fds, sizeof(int) * static_cast<size_t>(count));
        memcpy(zel_ipc_wait_ready, ready, static_cast<size_t>(count));
        zel_ipc_wait_count = count;
        zel_ipc_wait_fresh = true;
    }
    if (n == 0) {
        zel_ipc_trace("Wait timed out");
        return ZELD_IPC_WAIT_TIMED_OUT;
    }
    // The lowest-numbered ready socket, from the readiness the poll returned.
    int best = -1;
    {
        // What the wait found ready is read by the next take.
        zel_ipc_guard g(zel_ipc_lock);
        for (int k = 0; k < count; ++k)
            if (ready[k]) zel_ipc_extra[handles[k]].drained = false;
    }
    // Lowest means the socket number, not the handle: if handle 0 has socket 9 and handle 3 has
    // socket 7, both ready, 3 is returned.
    for (int k = 0; k < count; ++k)
        if (ready[k] && (best < 0 || fds[k] < fds[best])) best = k;
    zel_ipc_trace("Wait succeeded for port %d", handles[best]);
    return handles[best];
}

// The caller owns the returned pair and gives it back through Zel_Ipc_Semaphore_Destroy, which
// releases both the pipe and the memory.
int *Zel_Ipc_Semaphore_Create(void) {
    int *pair = static_cast<int *>(Zel_Alloc_Memory(static_cast<int>(2 * sizeof(int))));
    if (pair == nullptr) return nullptr;
    if (zel_oe_pipe_create(pair) != 0) {
        Zel_Dealloc_Memory(pair);
        return nullptr;
    }
    return pair;
}

// Reads the limit as Zel_Ipc_Wait does. Returns 1 when woken, ZELD_IPC_WAIT_TIMED_OUT when the
// time runs out, and -1 for a null semaphore or a failed wait.
int Zel_Ipc_Semaphore_Wait(double limit, int *semaphore) {
    if (semaphore == nullptr) return -1;
    const int rc = zel_oe_pipe_wait(semaphore, limit <= -1e100 ? -1.0 : (limit < 0 ? 0 : limit));
    if (rc == 1) return 1;
    if (rc == 0) return ZELD_IPC_WAIT_TIMED_OUT;
    Zel_Error_Print(ZELD_ERROR_DIAG | ZELD_ERROR_NO_VERIFY, zel_ipc_package, "Error in select() call",
                    zel_ipc_error_text(rc), nullptr);
    return -1;
}

int Zel_Ipc_Semaphore_Wake(int *semaphore) { return semaphore && zel_oe_pipe_wake(semaphore) == 0 ? 1 : -1; }

void Zel_Ipc_Semaphore_Destroy(int *semaphore) {
    if (semaphore == nullptr) return;
    // The pipe goes first, because its descriptors are stored in the memory freed next.
    zel_oe_pipe_destroy(semaphore);
    Zel_Dealloc_Memory(semaphore);
}
