// Fork handlers of the packages, run in rank order from one pthread_atfork
// registration, so that the locks of the library are taken before a fork
// in one fixed order whatever order the packages started in.

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"

#include "platform/zel_oe_sync.h"

#include <pthread.h>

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
// Taken first before a fork, so that a registration never runs while the
// handlers do.
zel::Lock zell_table_mutex;
Zell_Entry zell_table[kMaxEntries] ZEL_GUARDED_BY(zell_table_mutex);  // sorted by rank
int zell_count ZEL_GUARDED_BY(zell_table_mutex) = 0;
pthread_once_t zell_once = PTHREAD_ONCE_INIT;

// The lock handling of the entries is outside the analysis: prepare
// returns holding every lock it took.
void zell_entry_prepare(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
    case kHandlers: if (e.prepare != nullptr) e.prepare(); break;
    case kPlain: static_cast<zel::Lock *>(e.lock)->fork_prepare(); break;
    case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_prepare(); break;
    case kPlainChildOnly: break;
    }
}

void zell_entry_parent(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
    case kHandlers: if (e.parent != nullptr) e.parent(); break;
    case kPlain: static_cast<zel::Lock *>(e.lock)->fork_parent(); break;
    case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_parent(); break;
    case kPlainChildOnly: break;
    }
}

void zell_entry_child(const Zell_Entry &e) ZEL_NO_THREAD_SAFETY_ANALYSIS {
    switch (e.kind) {
    case kHandlers: if (e.child != nullptr) e.child(); break;
    case kPlain:
    case kPlainChildOnly: static_cast<zel::Lock *>(e.lock)->fork_child(); break;
    case kRecursive: static_cast<zel::RecursiveLock *>(e.lock)->fork_child(); break;
    }
}

void zell_prepare() ZEL_ACQUIRE(zell_table_mutex) {
    zell_table_mutex.fork_prepare();
    for (int i = 0; i < zell_count; ++i) zell_entry_prepare(zell_table[i]);
}

void zell_parent() ZEL_RELEASE(zell_table_mutex) {
    for (int i = zell_count - 1; i >= 0; --i) zell_entry_parent(zell_table[i]);
    zell_table_mutex.fork_parent();
}

void zell_child() ZEL_RELEASE(zell_table_mutex) {
    for (int i = zell_count - 1; i >= 0; --i) zell_entry_child(zell_table[i]);
    zell_table_mutex.fork_child();
}

// pthread_atfork takes plain functions; the annotations above are checked
// where they are defined.
void zell_prepare_c() ZEL_NO_THREAD_SAFETY_ANALYSIS { zell_prepare(); }
void zell_parent_c() ZEL_NO_THREAD_SAFETY_ANALYSIS { zell_parent(); }
void zell_child_c() ZEL_NO_THREAD_SAFETY_ANALYSIS { zell_child(); }

void zell_register() { pthread_atfork(zell_prepare_c, zell_parent_c, zell_child_c); }

int zell_add(const Zell_Entry &entry) {
    pthread_once(&zell_once, zell_register);
    zel::LockGuard g(zell_table_mutex);
    for (int i = 0; i < zell_count; ++i) {
        const Zell_Entry &e = zell_table[i];
        if (e.kind != entry.kind) continue;
        if (entry.kind == kHandlers ? e.prepare == entry.prepare && e.child == entry.child : e.lock == entry.lock)
            return 0;  // known already
    }
    if (zell_count == kMaxEntries) return ZEL_OE_ENOSPC;
    int at = zell_count;
    while (at > 0 && zell_table[at - 1].rank > entry.rank) {
        zell_table[at] = zell_table[at - 1];
        --at;
    }
    zell_table[at] = entry;
    ++zell_count;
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
