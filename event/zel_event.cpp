// The event queue, the event loop, loop callbacks and event semaphores.
//
// The queue is a circular array of records copied by value.  Events run on
// the loop's thread with no lock held: the loop takes the whole ring at
// once, putting an empty one of the same size in its place, and runs the
// taken records in arrival order while producers fill the new ring.
//
// Producers store records without the queue mutex while the ring has room
// (the open window): one atomic add on the window word claims the next
// slot, an atomic add on the queue's count (in the same cache line) counts
// it, the record is written there and a flag in the record publishes it.
// The order of the claims is the arrival order.  Everything
// else (taking the ring, growing it, the growth event put at the head, a
// full or nearly full queue) runs under the queue mutex with the window
// closed: closing it stops new claims and waits for the claimed records to
// be published, so the code under the mutex sees the ring as it is and
// alone changes it.  The window's limit keeps a fast enqueue from reaching
// the low-water mark: the enqueue that would reach it takes the mutex and
// runs the full steps (growth at the head, reports).
//
// The wake-up's system call, needed only when no wake-up is pending, is
// made with no lock held.  The queue grows ahead of time: when fewer than
// ZELC_EVENT_QUEUE_LOW_WATER records are free, a growth event is put at the
// head so that it runs next and doubles the array; a burst that fills the
// queue before that doubles it at once on the enqueuing thread.  Since any
// thread may grow it, the array comes straight from the platform heap
// (thread-safe) rather than from the general allocator.

#include "zel_event.h"

#include "event/zel_event_int.h"
#include "event/zel_event_wait.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/zel_oe_event.h"
#include "platform/zel_oe_heap.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_mutex.h"
#include "platform/zel_oe_time.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_sync.h"
#include "zel_timer.h"

Zel_Mutex ZelI_Event_Queue_Mutex = nullptr;  // &zell_queue_mutex once started
int ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled = 0;
int ZelI_Event_Event_Signal_Obj = -1;
Zel_Event_Void_Proc ZelI_Event_Native_Events_Handler = nullptr;
int ZelI_Event_X_Port_Fd = 0;
int ZelI_Event_Graphical_App = 0;
Zel_Ll *ZelI_Event_Callback_Lptr = nullptr;
int ZelI_Event_Use_Callbacks = 0;

// Runs next after it was put at the head of the queue: doubles the array.
void zel_event_queue_memory_run_low_event_handle_proc(void *, int);

namespace {

// The empty ring that the loop puts in place of the one it takes (the loop's
// thread only).
Zel_Event_Record *zell_spare = nullptr;
int32_t zell_spare_cap = 0;

std::once_flag zell_init_once;
std::atomic<bool> zell_ready{false};

// The window of lock-free enqueues.  word: the limit (how many claims the
// window takes) in the high 32 bits, the claims made in the low 32 bits.
// A claim below the limit owns slot (base_tail + claim) mod capacity of
// items; any other claim (the window closed, limit 0, or used up) owns
// nothing and its producer takes the mutex (under contention that queue
// is also what keeps the waiting producers off the window's line).
// base_tail and base_count are the ring's tail and count when the window
// opened.  The fields other than word change only with the window closed
// and the mutex held; a producer reads them after a successful claim,
// which the closer waits for.
struct Window {
    std::atomic<uint64_t> word{0};
    Zel_Event_Record *items = nullptr;
    int32_t capacity = 0;
    int32_t base_tail = 0;
    int32_t base_count = 0;
};

// The queue and the window share one cache line: a producer's claim, its
// count and its tail are then one line to fetch, not two.  The exported
// ZelI_Event_Queue names the first member.
struct alignas(64) Hot {
    Zel_Event_Queue q;
    Window win;
};
static_assert(offsetof(Hot, win) + sizeof(Window) <= 64, "the queue and the window fit one line");
Hot zell_hot __asm__("zell_event_queue_hot") = {{0, 0, nullptr, 0, 0}, {}};
Window &zell_win = zell_hot.win;
Zel_Event_Queue &Q = zell_hot.q;

// The record behind ZelI_Event_Queue_Mutex (clients may take it too).  It
// guards the queue (exported, so not annotated) and the window's fields
// other than its word.
Zel_Mutex_Rec zell_queue_mutex{{}, true};

int32_t zell_count() { return __atomic_load_n(&Q.count, __ATOMIC_SEQ_CST); }
void zell_set_count(int32_t n) { __atomic_store_n(&Q.count, n, __ATOMIC_RELEASE); }

// Each record claimed through the window is published by a flag its
// producer sets once the record is written: the 4 bytes after `second`,
// which the record's layout leaves unused.  The closer waits for the flag
// of every valid claim and clears it, so a flag is set only between a
// record's publication and the next close, and every ring (the spare, a
// grown array) holds only clear flags otherwise.
static_assert(sizeof(Zel_Event_Record) == 24 && offsetof(Zel_Event_Record, second) == 16,
              "the publication flag lives in the record's trailing padding");
uint32_t *zell_flag(Zel_Event_Record *r) { return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(r) + 20); }

// Stops new claims and waits until every claimed record is published; then
// brings tail up to date.  Under the mutex.  A valid claimer counts its
// record before it writes it and publishes it last, so once every flag is
// seen, count holds base_count + the valid claims.
void zell_window_close() ZEL_REQUIRES(zell_queue_mutex.lock) {
    const uint64_t old = zell_win.word.exchange(0, std::memory_order_acq_rel);
    const uint32_t limit = static_cast<uint32_t>(old >> 32), claims = static_cast<uint32_t>(old);
    const int32_t valid = static_cast<int32_t>(claims < limit ? claims : limit);
    if (valid == 0) return;
    const int32_t cap = zell_win.capacity;
    int32_t slot = zell_win.base_tail;
    for (int32_t i = 0; i < valid; ++i) {
        uint32_t *flag = zell_flag(&zell_win.items[slot]);
        for (int spins = 0; __atomic_load_n(flag, __ATOMIC_ACQUIRE) == 0; ++spins) {
            // A claimer is between its claim and its publication: a few
            // instructions, unless it was preempted there.
            if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
        __atomic_store_n(flag, 0, __ATOMIC_RELAXED);
        if (++slot == cap) slot = 0;
    }
    Q.tail = slot;
}

// Opens the window on the ring as it stands.  Under the mutex, the window
// closed.  Fast enqueues may fill the ring only up to the low-water mark
// (or, with a growth already queued, up to full).
void zell_window_open() ZEL_REQUIRES(zell_queue_mutex.lock) {
    zell_win.items = Q.items;
    zell_win.capacity = Q.capacity;
    zell_win.base_tail = Q.tail;
    zell_win.base_count = Q.count;
    int64_t room = static_cast<int64_t>(Q.capacity) - Q.count -
                   (ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled ? 0 : ZELC_EVENT_QUEUE_LOW_WATER);
    if (Q.items == nullptr || room < 0) room = 0;
    zell_win.word.store(static_cast<uint64_t>(room) << 32, std::memory_order_release);
}

// The queue for this thread alone: the mutex held and the window closed.
void zell_lock() ZEL_ACQUIRE(zell_queue_mutex.lock) {
    zell_queue_mutex.lock.lock();
    zell_window_close();
}
void zell_unlock() ZEL_RELEASE(zell_queue_mutex.lock) {
    zell_window_open();
    zell_queue_mutex.lock.unlock();
}

// Stores a record through the open window; false when the window has no
// slot for it (nothing done).
bool zell_enqueue_fast(Zel_Event_Proc proc, void *first, int second) {
    const uint64_t w = zell_win.word.fetch_add(1, std::memory_order_acquire);
    const uint32_t claim = static_cast<uint32_t>(w);
    if (claim >= static_cast<uint32_t>(w >> 32)) return false;
    // Counted at once, while this thread still holds the window's line
    // (and so that the look at the pending wake-up below comes after it: a
    // loop clearing the wake-up then sees this count).
    __atomic_fetch_add(&Q.count, 1, __ATOMIC_SEQ_CST);
    const int32_t cap = zell_win.capacity;
    int64_t slot = static_cast<int64_t>(zell_win.base_tail) + claim;
    if (slot >= cap) slot -= cap;
    __atomic_store_n(&Q.tail, static_cast<int32_t>(slot + 1 == cap ? 0 : slot + 1), __ATOMIC_RELAXED);
    Zel_Event_Record *items = zell_win.items;
#if defined(__x86_64__) || defined(__i386__)
    // Ask ahead for the line of a later slot (the loop read it last): its
    // transfer then overlaps the enqueues in between.
    const int64_t ahead = slot + 16 < cap ? slot + 16 : slot + 16 - cap;
    __asm__ volatile("prefetchw %0" : : "m"(items[ahead]));
#endif
    Zel_Event_Record &r = items[slot];
    r.proc = proc;
    r.first = first;
    r.second = second;
    __atomic_store_n(zell_flag(&r), 1, __ATOMIC_RELEASE);
#if !defined(__x86_64__) && !defined(__i386__)
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
    return true;
}

// There are no window-system messages to pump on this platform.
void zell_default_native_handler(void) {}

// Fork: the queue is taken and its window closed before the fork (closing
// waits for every claimed record to be published), so that a child never
// inherits the mutex held, or a claim never published, by a thread that is
// not there.
void zell_fork_prepare() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_queue_mutex.lock.fork_prepare();
    zell_window_close();
}
void zell_fork_parent() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_window_open();
    zell_queue_mutex.lock.fork_parent();
}
void zell_fork_child() ZEL_NO_THREAD_SAFETY_ANALYSIS {
    zell_window_open();
    zell_queue_mutex.lock.fork_child();
}

void zell_init() {
    ZelI_Event_Queue_Mutex = &zell_queue_mutex;
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_EVENT, zell_fork_prepare, zell_fork_parent, zell_fork_child);
    Q.items = static_cast<Zel_Event_Record *>(zel_oe_heap_calloc(sizeof(Zel_Event_Record) * ZELC_EVENT_QUEUE_INITIAL));
    Q.capacity = Q.items != nullptr ? ZELC_EVENT_QUEUE_INITIAL : 0;
    Q.head = Q.tail = 0;
    zell_set_count(0);
    ZelI_Event_Event_Signal_Obj = std::max(zel_oe_event_init(), -1);
    if (Q.items == nullptr || ZelI_Event_Event_Signal_Obj < 0)
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Unable to create the event queue.", nullptr, nullptr);
    Zel_Event_Native_Events_Handler_Register(zell_default_native_handler, 0, 0);
    {
        zel::RecursiveGuard g(zell_queue_mutex.lock);
        zell_window_open();
    }
    zell_ready.store(true, std::memory_order_release);
}

void zell_ensure() {
    if (!zell_ready.load(std::memory_order_acquire)) zel_event_init();
}

// Doubles the array, keeping the queued records in order from index 0.
// Under the queue mutex.  False when no larger array can be had.
bool zell_grow() {
    const int32_t cap = Q.capacity;
    auto *bigger = static_cast<Zel_Event_Record *>(zel_oe_heap_calloc(sizeof(Zel_Event_Record) * cap * 2));
    if (bigger == nullptr) return false;
    const int32_t n = Q.count;
    const int32_t first = cap - Q.head < n ? cap - Q.head : n;
    memcpy(bigger, Q.items + Q.head, sizeof(Zel_Event_Record) * first);
    memcpy(bigger + first, Q.items, sizeof(Zel_Event_Record) * (n - first));
    zel_oe_heap_free(Q.items);
    Q.items = bigger;
    Q.head = 0;
    Q.tail = n;
    Q.capacity = cap * 2;
    return true;
}

// A ring taken from the queue: its records from head on, n of them.
struct Taken {
    Zel_Event_Record *items = nullptr;
    int32_t capacity = 0, head = 0, n = 0;
};

// Takes every queued record, leaving an empty ring of the same size.
Taken zell_take_all() {
    Taken t;
    if (zell_count() == 0) return t;
    for (;;) {
        zell_lock();
        const int32_t cap = Q.capacity;
        if (zell_spare != nullptr && zell_spare_cap == cap) {
            t.items = Q.items;
            t.capacity = cap;
            t.head = Q.head;
            t.n = Q.count;
            Q.items = zell_spare;
            Q.head = Q.tail = 0;
            zell_set_count(0);
            zell_spare = nullptr;
            zell_unlock();
            return t;
        }
        zell_unlock();
        // No spare of the ring's size (the first time, or the ring grew):
        // make one without holding the mutex and look again.
        zel_oe_heap_free(zell_spare);
        zell_spare = static_cast<Zel_Event_Record *>(zel_oe_heap_calloc(sizeof(Zel_Event_Record) * cap));
        zell_spare_cap = zell_spare != nullptr ? cap : 0;
        if (zell_spare == nullptr) {
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Zel event queue cannot grow.", nullptr, nullptr);
            return t;
        }
    }
}

// Keeps a used-up ring as the next spare (or releases it when one is there).
void zell_give_back(Zel_Event_Record *items, int32_t capacity) {
    if (zell_spare == nullptr) {
        zell_spare = items;
        zell_spare_cap = capacity;
    } else {
        zel_oe_heap_free(items);
    }
}

// The taken ring being run: shared by nested rounds (an event that itself
// processes events), which first run what is left of it, so that events
// always run in arrival order.
Taken zell_cur;

// After a round that ran events, the loop waits a few microseconds before
// it looks at the queue again, instead of going to sleep at once: in a
// stream of events each sleep costs a producer the wake-up's system call
// and the loop a switch.  It reads only the clock meanwhile, so that the
// producers keep the queue's cache lines.  True when events came (or the
// semaphore was set).
constexpr double kLingerSeconds = 15e-6;
bool zell_linger(const Zel_Event_Semaphore *sem) {
    const double until = zel_oe_monotonic_seconds() + kLingerSeconds;
    while (zel_oe_monotonic_seconds() < until) {
#if defined(__x86_64__) || defined(__i386__)
        for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#endif
    }
    return zell_count() > 0 || (sem != nullptr && __atomic_load_n(&sem->set, __ATOMIC_ACQUIRE) != 0);
}

void zell_semaphore_timeout_handler(void) {
    auto *sem = static_cast<Zel_Event_Semaphore *>(Zel_Timer_Code_Get());
    if (sem != nullptr) __atomic_store_n(&sem->timed_out, 1, __ATOMIC_RELEASE);
}

void zell_semaphore_wake_handler(void *, int) {}

// A package's share of the loop's wait (zel_event_wait.h).
std::atomic<int (*)(void)> zell_wait_begin{nullptr};
std::atomic<void (*)(int)> zell_wait_end{nullptr};

// The loop's wait step: the wake-up signal, the native descriptor and, for
// a wait that really waits, the descriptor of the wait hook.
int zell_wait(double timeout) {
    int (*const begin)(void) = zell_wait_begin.load(std::memory_order_acquire);
    void (*const end)(int) = zell_wait_end.load(std::memory_order_acquire);
    if (begin == nullptr || end == nullptr || !(timeout > 0.0))
        return zel_oe_event_wait_next_event(timeout, ZelI_Event_X_Port_Fd);
    const int fd = begin();
    if (fd < 0) return zel_oe_event_wait_next_event(timeout, ZelI_Event_X_Port_Fd);
    int ready = 0;
    const int woke = zel_oe_event_wait_next_event_extra(timeout, ZelI_Event_X_Port_Fd, fd, &ready);
    end(ready);
    return woke;
}

void zell_run_callbacks() {
    Zel_Ll *list = ZelI_Event_Callback_Lptr;
    if (list == nullptr) return;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        auto *proc = static_cast<Zel_Event_Void_Proc *>(c->element);
        if (proc != nullptr && *proc != nullptr) (*proc)();
    }
}

}  // namespace

extern Zel_Event_Queue ZelI_Event_Queue __attribute__((alias("zell_event_queue_hot")));

void zel_event_queue_memory_run_low_event_handle_proc(void *, int) {
    zell_lock();
    zell_grow();
    ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled = 0;
    zell_unlock();
}

void zel_event_init(void) { std::call_once(zell_init_once, zell_init); }

void Zel_Event_Enqueue(Zel_Event_Proc proc, void *first, int second) {
    zell_ensure();
    if (zell_enqueue_fast(proc, first, second)) {
        if (zel_oe_event_wakeup_claim() != 0 && zel_oe_event_wakeup_write() != 0)
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Error in eventfd write() call.", nullptr, nullptr);
        return;
    }
    bool full = false, low = false, lost = false;
    zell_lock();
    if (Q.count == Q.capacity) {
        full = true;
        lost = !zell_grow();
    }
    if (!lost) {
        Zel_Event_Record &r = Q.items[Q.tail];
        r.proc = proc;
        r.first = first;
        r.second = second;
        Q.tail = Q.tail + 1 == Q.capacity ? 0 : Q.tail + 1;
        int32_t n = Q.count + 1;
        if (!ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled && Q.capacity - n < ZELC_EVENT_QUEUE_LOW_WATER &&
            n < Q.capacity) {
            ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled = 1;
            Q.head = Q.head == 0 ? Q.capacity - 1 : Q.head - 1;
            Zel_Event_Record &g = Q.items[Q.head];
            g.proc = zel_event_queue_memory_run_low_event_handle_proc;
            g.first = nullptr;
            g.second = 0;
            ++n;
            low = true;
        }
        zell_set_count(n);
    }
    const bool wake = zel_oe_event_wakeup_claim() != 0;
    zell_unlock();
    const int woke = wake ? zel_oe_event_wakeup_write() : 0;
    // Reports are made without the queue mutex.
    if (full)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_event_package_short,
                        "Zel event queue is full. Growing queue for new event enqueue request.", nullptr, nullptr);
    if (lost) Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Zel event queue cannot grow.", nullptr, nullptr);
    if (low)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_event_package_short, "Zel event queue memory has run low.", nullptr,
                        nullptr);
    if (woke != 0)
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Error in eventfd write() call.", nullptr, nullptr);
}

int zel_event_pending_events_process(void) {
    // Events queued by these events (or after the take) wait for the next round.
    if (zell_cur.n == 0) {
        const Taken t = zell_take_all();
        if (t.items == nullptr) return 0;
        if (t.n == 0) {
            zell_give_back(t.items, t.capacity);
            return 0;
        }
        zell_cur = t;
    }
    int run = 0;
    while (zell_cur.n > 0) {
        const Zel_Event_Record r = zell_cur.items[zell_cur.head];
        if (++zell_cur.head == zell_cur.capacity) zell_cur.head = 0;
        if (--zell_cur.n == 0) {
            zell_give_back(zell_cur.items, zell_cur.capacity);
            zell_cur.items = nullptr;
        }
        ++run;
        if (r.proc != nullptr) r.proc(r.first, r.second);
    }
    return run;
}

int Zel_Event_Events_Process(void) {
    zell_ensure();
    while (zell_count() > 0) zel_event_pending_events_process();
    return -1;
}

void zel_event_loop(void) {
    zell_ensure();
    double timeout = 0.0;
    for (;;) {
        zell_wait(timeout);
        const int ran = zel_event_pending_events_process();
        if (ZelI_Event_Native_Events_Handler != nullptr) ZelI_Event_Native_Events_Handler();
        timeout = Zel_Sync_Events_Process();
        if (ZelI_Event_Use_Callbacks) zell_run_callbacks();
        if (zell_count() > 0 || (ran > 0 && timeout > 0.0 && zell_linger(nullptr))) timeout = 0.0;
    }
}

int Zel_Event_Events_Process_Wait(Zel_Event_Semaphore *sem, double timeout) {
    zell_ensure();
    if (sem == nullptr) return -1;
    if (__atomic_load_n(&sem->set, __ATOMIC_ACQUIRE) == 1) return 1;
    if (timeout != ZELC_EVENT_WAIT_FOREVER)
        sem->timer_id = Zel_Timer_Schedule(timeout, zell_semaphore_timeout_handler, sem);
    double inner = 0.0;
    for (;;) {
        if (__atomic_load_n(&sem->set, __ATOMIC_ACQUIRE) != 0) return 1;
        const int woke = zell_wait(inner);
        const int ran = zel_event_pending_events_process();
        if (!woke && ZelI_Event_Native_Events_Handler != nullptr) ZelI_Event_Native_Events_Handler();
        inner = Zel_Sync_Events_Process();
        if (__atomic_load_n(&sem->timed_out, __ATOMIC_ACQUIRE) != 0) return -1;
        if (zell_count() > 0 || (ran > 0 && inner > 0.0 && zell_linger(sem))) inner = 0.0;
    }
}

void zel_event_wait_hook_set(int (*begin)(void), void (*end)(int ready)) {
    zell_wait_end.store(end, std::memory_order_release);
    zell_wait_begin.store(begin, std::memory_order_release);
}

void Zel_Event_Native_Events_Handler_Register(Zel_Event_Void_Proc handler, int port_fd, int graphical) {
    ZelI_Event_Native_Events_Handler = handler;
    ZelI_Event_X_Port_Fd = port_fd;
    ZelI_Event_Graphical_App = graphical;
}

int Zel_Event_Graphical_Is(void) { return ZelI_Event_Graphical_App == 1 ? 1 : 0; }

void Zel_Event_Loop_Callback_Add(Zel_Event_Void_Proc proc) {
    if (ZelI_Event_Callback_Lptr == nullptr) ZelI_Event_Callback_Lptr = Zel_Ll_Create();
    Zel_Ll *list = ZelI_Event_Callback_Lptr;
    if (list == nullptr) return;
    auto *block = static_cast<Zel_Event_Void_Proc *>(Zel_Alloc_Memory(static_cast<int>(sizeof(Zel_Event_Void_Proc))));
    if (block == nullptr) return;
    *block = proc;
    Zel_Ll_Append_Tail(list, block);
}

int Zel_Event_Use_Callbacks_Set(int flag) { return ZelI_Event_Use_Callbacks = flag; }
int Zel_Event_Use_Callbacks_Get(void) { return ZelI_Event_Use_Callbacks; }

Zel_Event_Semaphore *Zel_Event_Semaphore_Create(void) {
    return static_cast<Zel_Event_Semaphore *>(Zel_Alloc_Memory(static_cast<int>(sizeof(Zel_Event_Semaphore))));
}

void Zel_Event_Semaphore_Set(Zel_Event_Semaphore *sem) {
    if (sem == nullptr) return;
    __atomic_store_n(&sem->set, 1, __ATOMIC_RELEASE);
    Zel_Event_Enqueue(zell_semaphore_wake_handler, nullptr, 0);
}

void Zel_Event_Semaphore_Reset(Zel_Event_Semaphore *sem) {
    if (sem == nullptr) return;
    if (sem->timer_id != 0) Zel_Timer_Cancel(sem->timer_id);
    __atomic_store_n(&sem->set, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&sem->timed_out, 0, __ATOMIC_RELEASE);
    sem->timer_id = 0;
}

void Zel_Event_Semaphore_Destroy(Zel_Event_Semaphore *sem) {
    if (sem == nullptr) return;
    if (sem->timer_id != 0) Zel_Timer_Cancel(sem->timer_id);
    Zel_Dealloc_Memory(sem);
}
