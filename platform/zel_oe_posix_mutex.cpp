// The lock wrapper's out-of-line parts over pthreads (status-returning
// calls, fork re-initialisation), and the recursive mutex records behind
// the public handles.

#include "platform/zel_oe_mutex.h"

#include "platform/zel_oe.h"

#include "zel_mutex.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <new>

namespace {

// The depth of a held recursive mutex: glibc keeps it in the mutex.
unsigned zell_depth(pthread_mutex_t *m) { return m->__data.__count; }

}  // namespace

// ---- the wrapper -------------------------------------------------------------

int zel::RecursiveLock::lock_status() { return pthread_mutex_lock(m_.native_handle()); }

int zel::RecursiveLock::unlock_status() { return pthread_mutex_unlock(m_.native_handle()); }

int zel::RecursiveLock::held() {
    pthread_mutex_t *m = m_.native_handle();
    if (pthread_mutex_trylock(m) != 0) return 1;  // another thread holds it
    const unsigned depth = zell_depth(m);
    pthread_mutex_unlock(m);
    return depth > 1 ? 1 : 0;  // more than the trylock's own hold: this thread's
}

// Only the forking thread runs in a child.  A plain mutex held there by
// prepare is simply made anew.  A recursive one cannot be released there
// (the thread has a new id and the mutex still names the parent's), so it
// is made anew and taken again as often as the forking thread held it
// before prepare took it.
void zel::Lock::fork_child() { new (&m_) std::mutex(); }

void zel::RecursiveLock::fork_child() {
    const unsigned depth = zell_depth(m_.native_handle());
    new (&m_) std::recursive_mutex();
    for (unsigned i = 1; i < depth; ++i) m_.lock();
}

void zel::CondVar::fork_child() { new (buf_) std::condition_variable(); }

// ---- records behind the public handles ---------------------------------------

namespace {

constexpr int kStaticMutexes = 64;
Zel_Mutex_Rec zell_static_mutexes[kStaticMutexes];
std::atomic<int> zell_static_used{0};

}  // namespace

Zel_Mutex_Rec *zel_oe_mutex_static(void) {
    const int i = zell_static_used.fetch_add(1);
    if (i >= kStaticMutexes) abort();  // a library bug: more internal locks than records
    zell_static_mutexes[i].is_static = true;
    return &zell_static_mutexes[i];
}

Zel_Mutex zel_oe_mutex_create(void) { return new (std::nothrow) Zel_Mutex_Rec(); }

int zel_oe_mutex_lock_rc(Zel_Mutex_Rec *m) {
    const int status = m == nullptr ? 0 : m->lock.lock_status();
    return status == 0 ? 0 : zel_oe_error_from_errno(status);
}

int zel_oe_mutex_unlock_rc(Zel_Mutex_Rec *m) {
    const int status = m == nullptr ? 0 : m->lock.unlock_status();
    return status == 0 ? 0 : zel_oe_error_from_errno(status);
}

Zel_Mutex zel_oe_mutex_acquire(Zel_Mutex m) {
    zel_oe_mutex_lock_rc(m);
    return m;
}

Zel_Mutex zel_oe_mutex_release(Zel_Mutex m) {
    zel_oe_mutex_unlock_rc(m);
    return m;
}

int zel_oe_mutex_destroy_rc(Zel_Mutex_Rec *m) {
    if (m == nullptr) return 0;
    if (m->is_static) return ZEL_OE_EPERM;
    // A mutex held by any thread (this one included) cannot be destroyed.
    if (m->lock.held()) return ZEL_OE_EBUSY;
    delete m;
    return 0;
}

int zel_oe_mutex_destroy(Zel_Mutex m) {
    if (m == nullptr) return 0;
    return zel_oe_mutex_destroy_rc(m) == 0 ? 1 : 0;
}

void zel_oe_mutex_fork_prepare(Zel_Mutex_Rec *m) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    if (m != nullptr) m->lock.fork_prepare();
}

void zel_oe_mutex_fork_parent(Zel_Mutex_Rec *m) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    if (m != nullptr) m->lock.fork_parent();
}

void zel_oe_mutex_fork_child(Zel_Mutex_Rec *m) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    if (m != nullptr) m->lock.fork_child();
}
