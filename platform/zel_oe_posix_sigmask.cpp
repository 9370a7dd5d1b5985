// The calling thread's signal mask, saved and restored as opaque bytes.

#include "zel_oe_sigmask.h"

#include "zel_jump.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

// A jump marker keeps the mask in ZELC_JUMP_MASK_WORDS 64-bit words.
static_assert(sizeof(sigset_t) <= ZELC_JUMP_MASK_WORDS * sizeof(uint64_t), "signal mask too large for a jump marker");

int zel_oe_sigmask_save(void *store, size_t size) {
    sigset_t now;
    if (store == nullptr || size < sizeof now) return -1;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &now) != 0) return -1;
    memcpy(store, &now, sizeof now);
    return 1;
}

int zel_oe_sigmask_restore(const void *store) {
    sigset_t mask;
    if (store == nullptr) return -1;
    memcpy(&mask, store, sizeof mask);
    return pthread_sigmask(SIG_SETMASK, &mask, nullptr) == 0 ? 1 : -1;
}
