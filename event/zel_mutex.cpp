// Mutexes: the public calls over the platform's recursive locks, with
// misuse reported instead of silently ignored.

#include "zel_mutex.h"

#include "event/zel_event_int.h"
#include "platform/zel_oe_mutex.h"
#include "zel_error.h"

// Each call passes the handle to the platform lock and turns a nonzero result code into an error
// report; only destroy also tells its caller of the failure, by returning 0.
Zel_Mutex Zel_Mutex_Create(void) { return zel_oe_mutex_create(); }

Zel_Mutex Zel_Mutex_Acquire(Zel_Mutex m) {
    // Null skips the lock without a report. The handle comes back even after a failure, so the
    // result doesn't prove the lock is held.
    if (m != nullptr && zel_oe_mutex_lock_rc(m) != 0)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_event_package, "Mutex acquire failed", nullptr, nullptr);
    return m;
}

Zel_Mutex Zel_Mutex_Release(Zel_Mutex m) {
    // The locks are recursive: a thread that acquired twice must release twice before another can
    // enter.
    if (m != nullptr && zel_oe_mutex_unlock_rc(m) != 0)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_event_package, "Mutex release failed",
                        "(the mutex is not held by this thread)", nullptr);
    return m;
}

int Zel_Mutex_Destroy(Zel_Mutex m) {
    // Null also gives 0, but silently, unlike a refused destroy.
    if (m == nullptr) return 0;
    if (zel_oe_mutex_destroy_rc(m) != 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_event_package, "Mutex destroy failed",
                        "(the mutex is held or belongs to the library)", nullptr);
        return 0;
    }
    return 1;
}
