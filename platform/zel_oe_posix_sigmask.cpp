// The calling thread's signal mask, saved and restored as opaque bytes.

#include "zel_oe_sigmask.h"

#include "zel_oe.h"

#include "zel_jump.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

// A jump marker keeps the mask in ZELC_JUMP_MASK_WORDS 64-bit words.
static_assert(sizeof(sigset_t) <= ZELC_JUMP_MASK_WORDS * sizeof(uint64_t), "signal mask too large for a jump marker");

int zel_oe_sigmask_save(void *store, size_t size) {
    sigset_t now;
    if (store == nullptr || size < sizeof now) return ZEL_OE_EINVAL;
    if (const int err = pthread_sigmask(SIG_BLOCK, nullptr, &now)) return zel_oe_error_from_errno(err);
    memcpy(store, &now, sizeof now);
    return 0;
}

int zel_oe_sigmask_restore(const void *store) {
    sigset_t mask;
    if (store == nullptr) return ZEL_OE_EINVAL;
    memcpy(&mask, store, sizeof mask);
    const int err = pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return err == 0 ? 0 : zel_oe_error_from_errno(err);
}
