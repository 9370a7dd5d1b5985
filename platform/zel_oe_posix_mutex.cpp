// Recursive process-local mutexes over pthreads.  They are never paired
// with condition variables (a recursive lock cannot be waited on safely).

#include "platform/zel_oe_mutex.h"

#include "platform/zel_oe_fork.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>

struct Zel_Mutex_Rec {
    pthread_mutex_t mutex;
    bool is_static;
};

namespace {

constexpr int kStaticMutexes = 64;
Zel_Mutex_Rec zell_static_mutexes[kStaticMutexes];
std::atomic<int> zell_static_used{0};
pthread_once_t zell_static_once = PTHREAD_ONCE_INIT;

bool zell_init_recursive(pthread_mutex_t *m) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const bool ok = pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

void zell_static_init() {
    for (auto &rec : zell_static_mutexes) {
        // Initialising a recursive mutex in static storage allocates nothing
        // with glibc; it cannot fail for lack of memory.
        zell_init_recursive(&rec.mutex);
        rec.is_static = true;
    }
}

}  // namespace

Zel_Mutex zel_oe_mutex_static(void) {
    pthread_once(&zell_static_once, zell_static_init);
    const int i = zell_static_used.fetch_add(1);
    if (i >= kStaticMutexes) abort();  // a library bug: more internal locks than records
    return &zell_static_mutexes[i];
}

Zel_Mutex zel_oe_mutex_create(void) {
    auto *rec = static_cast<Zel_Mutex_Rec *>(malloc(sizeof(Zel_Mutex_Rec)));
    if (rec == nullptr) return nullptr;
    if (!zell_init_recursive(&rec->mutex)) {
        free(rec);
        return nullptr;
    }
    rec->is_static = false;
    return rec;
}

int zel_oe_mutex_lock_rc(Zel_Mutex m) {
    if (m == nullptr) return 0;
    return pthread_mutex_lock(&m->mutex);
}

int zel_oe_mutex_unlock_rc(Zel_Mutex m) {
    if (m == nullptr) return 0;
    return pthread_mutex_unlock(&m->mutex);
}

Zel_Mutex zel_oe_mutex_acquire(Zel_Mutex m) {
    zel_oe_mutex_lock_rc(m);
    return m;
}

Zel_Mutex zel_oe_mutex_release(Zel_Mutex m) {
    zel_oe_mutex_unlock_rc(m);
    return m;
}

int zel_oe_mutex_destroy_rc(Zel_Mutex m) {
    if (m == nullptr) return 0;
    if (m->is_static) return EPERM;
    // A mutex held by any thread (this one included) cannot be destroyed.
    const int rc = pthread_mutex_trylock(&m->mutex);
    if (rc != 0) return EBUSY;
    pthread_mutex_unlock(&m->mutex);
    // Held by this thread itself: trylock succeeded on top of its own hold,
    // and the destroy refuses a mutex that still has users.
    if (pthread_mutex_destroy(&m->mutex) != 0) return EBUSY;
    free(m);
    return 0;
}

int zel_oe_mutex_destroy(Zel_Mutex m) {
    if (m == nullptr) return 0;
    return zel_oe_mutex_destroy_rc(m) == 0 ? 1 : 0;
}

// ---- fork ------------------------------------------------------------------
// A recursive mutex held in the child by the forking thread cannot be
// released there: the thread has a new id, and the mutex still names the
// parent's.  The child therefore makes the mutex anew and takes it again
// as often as the forking thread held it before prepare took it.

void zel_oe_mutex_fork_prepare(Zel_Mutex m) {
    if (m != nullptr) pthread_mutex_lock(&m->mutex);
}

void zel_oe_mutex_fork_parent(Zel_Mutex m) {
    if (m != nullptr) pthread_mutex_unlock(&m->mutex);
}

// The depth of a held recursive mutex: glibc keeps it in the mutex.
unsigned zel_oe_mutex_native_depth(void *native) { return static_cast<pthread_mutex_t *>(native)->__data.__count; }

void zel_oe_mutex_fork_child(Zel_Mutex m) {
    if (m == nullptr) return;
    const unsigned depth = zel_oe_mutex_native_depth(&m->mutex);
    zell_init_recursive(&m->mutex);
    for (unsigned i = 1; i < depth; ++i) pthread_mutex_lock(&m->mutex);
}
