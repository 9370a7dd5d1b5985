// Fork handlers of the packages, run in rank order from one pthread_atfork
// registration, so that the locks of the library are taken before a fork
// in one fixed order whatever order the packages started in.

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"

#include "platform/zel_oe_sync.h"

#include <pthread.h>

#include <atomic>

namespace {

// An entry is a package's three handlers, or one lock of the wrapper.
enum Zell_Kind { kHandlers, kPlain, kRecursive, kPlainChildOnly };

struct Zell_Entry {
    int rank;
    Zell_Kind kind;
    void (*prepare)(void);
    void (*parent)(void);
    void (*child)(void);
    void *lock;
};

constexpr int kMaxEntries = 64;
// Entries in the order of registration: never moved or removed, so the
// handlers read them without a lock.  A registration writes its entry, then
// publishes it by raising the count.  The handlers take no lock of their
// own: a fork that runs while another thread forks or registers waits for
// nothing but the packages' locks.
Zell_Entry zell_table[kMaxEntries];
std::atomic<int> zell_count{0};
// Serialises registrations (the handlers never take it); free again in a
// child.
zel::Lock zell_register_mutex;
pthread_once_t zell_once = PTHREAD_ONCE_INIT;
// The entries prepare saw: parent and child handle exactly those (one
// registered meanwhile was not taken).
thread_local int zell_seen = 0;

// The lock handling of the entries is outside the analysis: prepare
// returns holding every lock it took.
void zell_entry_prepare(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
        case kHandlers:
            if (e.prepare != nullptr) e.prepare();
            break;
        case kPlain: static_cast<zel::Lock *>(e.lock)->fork_prepare(); break;
        case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_prepare(); break;
        case kPlainChildOnly: break;
    }
}

void zell_entry_parent(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
        case kHandlers:
            if (e.parent != nullptr) e.parent();
            break;
        case kPlain: static_cast<zel::Lock *>(e.lock)->fork_parent(); break;
        case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_parent(); break;
        case kPlainChildOnly: break;
    }
}

void zell_entry_child(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
        case kHandlers:
            if (e.child != nullptr) e.child();
            break;
        case kPlain:
        case kPlainChildOnly: static_cast<zel::Lock *>(e.lock)->fork_child(); break;
        case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_child(); break;
    }
}

// Visits the first n entries in rising rank (entries of one rank in the
// order of registration), or in falling rank and reverse order.  A few
// dozen entries: a scan per rank costs nothing beside a fork.
template <class F>
void zell_in_rank_order(int n, bool rising, F visit) {
    int last = rising ? -1 : 1 << 30;
    for (;;) {
        int next = rising ? 1 << 30 : -1;
        for (int i = 0; i < n; ++i) {
            const int r = zell_table[i].rank;
            if (rising ? r > last && r < next : r < last && r > next) next = r;
        }
        if (next == (rising ? 1 << 30 : -1)) return;
        if (rising) {
            for (int i = 0; i < n; ++i)
                if (zell_table[i].rank == next) visit(zell_table[i]);
        } else {
            for (int i = n - 1; i >= 0; --i)
                if (zell_table[i].rank == next) visit(zell_table[i]);
        }
        last = next;
    }
}

void zell_prepare() {
    zell_seen = zell_count.load(std::memory_order_acquire);
    zell_in_rank_order(zell_seen, true, zell_entry_prepare);
}

void zell_parent() { zell_in_rank_order(zell_seen, false, zell_entry_parent); }

void zell_child() {
    zell_in_rank_order(zell_seen, false, zell_entry_child);
    zell_register_mutex.fork_child();
}

void zell_register() { pthread_atfork(zell_prepare, zell_parent, zell_child); }

int zell_add(const Zell_Entry &entry) {
    pthread_once(&zell_once, zell_register);
    zel::LockGuard g(zell_register_mutex);
    const int n = zell_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        const Zell_Entry &e = zell_table[i];
        if (e.kind != entry.kind) continue;
        if (entry.kind == kHandlers ? e.prepare == entry.prepare && e.child == entry.child : e.lock == entry.lock)
            return 0;  // known already
    }
    if (n == kMaxEntries) return ZEL_OE_ENOSPC;
    zell_table[n] = entry;
    zell_count.store(n + 1, std::memory_order_release);
    return 0;
}

}  // namespace

int zel_oe_fork_handlers(int rank, void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    return zell_add({rank, kHandlers, prepare, parent, child, nullptr});
}

int zel_oe_fork_lock(int rank, zel::Lock *lock) { return zell_add({rank, kPlain, nullptr, nullptr, nullptr, lock}); }

int zel_oe_fork_lock(int rank, zel::RecursiveLock *lock) {
    return zell_add({rank, kRecursive, nullptr, nullptr, nullptr, lock});
}

int zel_oe_fork_lock_child_only(zel::Lock *lock) {
    // Ranked last: it is never taken, so its place only orders the children.
    return zell_add({1000, kPlainChildOnly, nullptr, nullptr, nullptr, lock});
}
