/* zel_oe_sync.h - the library's one lock wrapper (internal, C++).
 *
 * zel::Lock (plain) and zel::RecursiveLock, their scoped guards and a
 * condition variable over zel::Lock.  Every lock of the library is one of
 * these.  They are constant-initialised, so a lock at namespace scope is
 * usable before any constructor of the library has run, and they allocate
 * nothing.
 *
 * The ZEL_ macros below expand to clang's thread-safety attributes and to
 * nothing with other compilers.  Data a lock guards is declared
 * ZEL_GUARDED_BY(lock); a function that must be called with a lock held is
 * declared ZEL_REQUIRES(lock); clang -Wthread-safety then checks every
 * access.  The analysis does not know re-entry: code never takes a
 * recursive lock again within one function; a callee that may run with it
 * held just takes it (the analysis looks at one function at a time).
 * Fork safety: each package registers its locks with
 * zel_oe_fork_lock (platform/zel_oe_fork.h).
 */
#ifndef ZEL_OE_SYNC_H
#define ZEL_OE_SYNC_H

#include <condition_variable>
#include <mutex>
#include <new>

#if defined(__clang__)
#define ZEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZEL_THREAD_ANNOTATION(x)
#endif

#define ZEL_CAPABILITY(x) ZEL_THREAD_ANNOTATION(capability(x))
#define ZEL_SCOPED_CAPABILITY ZEL_THREAD_ANNOTATION(scoped_lockable)
#define ZEL_GUARDED_BY(x) ZEL_THREAD_ANNOTATION(guarded_by(x))
#define ZEL_PT_GUARDED_BY(x) ZEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define ZEL_ACQUIRED_BEFORE(...) ZEL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZEL_ACQUIRED_AFTER(...) ZEL_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ZEL_REQUIRES(...) ZEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZEL_ACQUIRE(...) ZEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZEL_RELEASE(...) ZEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZEL_TRY_ACQUIRE(...) ZEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ZEL_EXCLUDES(...) ZEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZEL_ASSERT_CAPABILITY(x) ZEL_THREAD_ANNOTATION(assert_capability(x))
#define ZEL_RETURN_CAPABILITY(x) ZEL_THREAD_ANNOTATION(lock_returned(x))
/* For the few functions the analysis cannot follow (fork handlers, which
 * return holding a lock; code under a lock taken through a public handle). */
#define ZEL_NO_THREAD_SAFETY_ANALYSIS ZEL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zel {

class CondVar;

/* A plain (non-recursive) mutex. */
class ZEL_CAPABILITY("mutex") Lock {
public:
    constexpr Lock() noexcept = default;
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    void lock() ZEL_ACQUIRE() { m_.lock(); }
    void unlock() ZEL_RELEASE() { m_.unlock(); }
    bool try_lock() ZEL_TRY_ACQUIRE(true) { return m_.try_lock(); }

    /* For fork handlers only (zel_oe_fork_lock registers these): prepare
     * takes the lock, parent releases it, child makes it free again. */
    void fork_prepare() ZEL_ACQUIRE() { m_.lock(); }
    void fork_parent() ZEL_RELEASE() { m_.unlock(); }
    void fork_child();

private:
    friend class CondVar;
    std::mutex m_;
};

/* A recursive mutex: the holder may take it again and releases it as often
 * as it took it. */
class ZEL_CAPABILITY("mutex") RecursiveLock {
public:
    constexpr RecursiveLock() noexcept = default;
    RecursiveLock(const RecursiveLock &) = delete;
    RecursiveLock &operator=(const RecursiveLock &) = delete;

    void lock() ZEL_ACQUIRE() { m_.lock(); }
    void unlock() ZEL_RELEASE() { m_.unlock(); }
    bool try_lock() ZEL_TRY_ACQUIRE(true) { return m_.try_lock(); }

    /* Lock and unlock returning 0 or the platform's error (EPERM when this
     * thread does not hold the lock): for the public mutex calls, which
     * report misuse.  Not annotated: the caller's handle is not the lock's
     * name. */
    int lock_status() ZEL_NO_THREAD_SAFETY_ANALYSIS;
    int unlock_status() ZEL_NO_THREAD_SAFETY_ANALYSIS;
    /* 1 when some thread holds it (this one included), else 0. */
    int held();

    /* For fork handlers only: prepare takes the lock, parent releases it,
     * child makes it anew, held by the forking thread as often as that
     * thread held it before prepare. */
    void fork_prepare() ZEL_ACQUIRE() { m_.lock(); }
    void fork_parent() ZEL_RELEASE() { m_.unlock(); }
    void fork_child();

private:
    std::recursive_mutex m_;
};

/* Holds a lock for its scope. */
template <class L>
class ZEL_SCOPED_CAPABILITY Guard {
public:
    explicit Guard(L &l) ZEL_ACQUIRE(l) : l_(l) { l_.lock(); }
    ~Guard() ZEL_RELEASE() { l_.unlock(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    L &l_;
};

using LockGuard = Guard<Lock>;
using RecursiveGuard = Guard<RecursiveLock>;

/* Holds a lock for its scope, and may let it go and take it again inside
 * the scope (around a call that must run without it). */
template <class L>
class ZEL_SCOPED_CAPABILITY UniqueGuard {
public:
    explicit UniqueGuard(L &l) ZEL_ACQUIRE(l) : l_(l) { l_.lock(); }
    ~UniqueGuard() ZEL_RELEASE() {
        if (held_) l_.unlock();
    }
    UniqueGuard(const UniqueGuard &) = delete;
    UniqueGuard &operator=(const UniqueGuard &) = delete;

    void unlock() ZEL_RELEASE() {
        l_.unlock();
        held_ = false;
    }
    void lock() ZEL_ACQUIRE() {
        l_.lock();
        held_ = true;
    }

private:
    L &l_;
    bool held_ = true;
};

/* A condition variable whose waits hold a zel::Lock.  Made by its
 * constructor (not constant-initialised: one at namespace scope is used
 * only once its unit has started, and the library's threads start after
 * that) and never destroyed, since a library thread may still wait on it or
 * signal it while the process exits. */
class CondVar {
public:
    CondVar() { new (buf_) std::condition_variable(); }
    CondVar(const CondVar &) = delete;
    CondVar &operator=(const CondVar &) = delete;

    /* Waits for a notification; the lock is released while waiting and
     * held again on return (wake-ups may be spurious: wait in a loop). */
    void wait(Lock &l) ZEL_REQUIRES(l) {
        std::unique_lock<std::mutex> u(l.m_, std::adopt_lock);
        cv().wait(u);
        u.release();
    }
    void notify_one() noexcept { cv().notify_one(); }
    void notify_all() noexcept { cv().notify_all(); }
    /* For a fork child handler: made anew (no thread of the child waits). */
    void fork_child();

private:
    std::condition_variable &cv() { return *std::launder(reinterpret_cast<std::condition_variable *>(buf_)); }
    alignas(std::condition_variable) unsigned char buf_[sizeof(std::condition_variable)];
};

}  // namespace zel

#endif
