// One-shot timers multiplexed onto the one platform timer.
//
// Pending timers are kept in a binary heap ordered by deadline (monotonic
// seconds) and, for equal deadlines, by the order they were scheduled.  Only
// the earliest is armed with the platform.  The rules that decide deadlines
// are those of a list of offsets from the armed expiry:
//   - a timer due before the armed expiry is armed in its place;
//   - any other timer is due no earlier than 10 ms after the armed expiry;
//   - a period that a client asks for (the delay given to Zel_Timer_Schedule
//     when that timer is armed at once) is lengthened to the resolution when
//     shorter (with a diagnostic); the timer thread's own re-arms, after an
//     expiry or a cancel, are for the exact next deadline;
//   - when the platform timer fires, every timer due within 10 ms of the
//     armed expiry (or already overdue) is delivered, in order.
// Arming, disarming and every decision happen under the list mutex, and the
// expiry checks that the period it was woken for is still the armed one, so
// a stale wake-up never delivers a timer early.
//
// Expired timers travel to the loop's thread as events.  Until their event
// has run they stay known by id, so Zel_Timer_Cancel also stops a timer that
// has expired but not run yet (its event then only releases the record).

#include "zel_timer.h"

#include <math.h>
#include <stdio.h>

#include <new>
#include <unordered_map>
#include <vector>

#include "event/zel_event_int.h"
#include "core/zel_report.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"
#include "platform/zel_oe_time.h"
#include "platform/zel_oe_timer.h"
#include "zel_error.h"
#include "zel_event.h"
#include "zel_genmem.h"
#include "zel_mutex.h"

void *ZelI_Timer_Code = nullptr;

namespace {

enum TimerState : int32_t { kPending = 0, kExpired = 1, kCancelled = 2 };

struct TimerRec {
    double due;    // monotonic seconds
    uint64_t seq;  // scheduling order, breaks deadline ties
    void *code;
    Zel_Timer_Handler handler;
    int32_t id;
    int32_t state;
    int32_t heap_index;
    TimerRec *next_expired;  // chain of one expiry's deliveries
};

// Heap and id index; never destroyed, so a late caller at process exit
// still finds them.
struct TimerState_ {
    std::vector<TimerRec *> heap;
    std::unordered_map<int32_t, TimerRec *> ids;  // pending and expired-not-run
};
// The timer list's lock (recursive, as the library's mutexes are).
zel::RecursiveLock zell_mutex;
bool zell_started = false;  // zel_timer_init ran
TimerState_ *zell_state ZEL_PT_GUARDED_BY(zell_mutex) = nullptr;

int zell_resolution_ms = ZELC_TIMER_RESOLUTION_MS;
int zell_max_interval_ms = ZELC_TIMER_MAX_INTERVAL_MS;
double zell_armed_expiry ZEL_GUARDED_BY(zell_mutex) = 0.0;  // 0 when nothing is armed
int32_t zell_handle ZEL_GUARDED_BY(zell_mutex) = 0;         // the last id handed out
uint64_t zell_seq ZEL_GUARDED_BY(zell_mutex) = 0;
bool zell_thread_started = false;

// A diagnostic to report once the list mutex is released.
struct Diag {
    bool due = false;
    int ms = 0;
};

bool zell_before(const TimerRec *a, const TimerRec *b) {
    return a->due < b->due || (a->due == b->due && a->seq < b->seq);
}

void zell_heap_set(size_t i, TimerRec *r) ZEL_REQUIRES(zell_mutex) {
    zell_state->heap[i] = r;
    r->heap_index = static_cast<int32_t>(i);
}

void zell_sift_up(size_t i) ZEL_REQUIRES(zell_mutex) {
    auto &h = zell_state->heap;
    TimerRec *r = h[i];
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!zell_before(r, h[parent])) break;
        zell_heap_set(i, h[parent]);
        i = parent;
    }
    zell_heap_set(i, r);
}

void zell_sift_down(size_t i) ZEL_REQUIRES(zell_mutex) {
    auto &h = zell_state->heap;
    const size_t n = h.size();
    TimerRec *r = h[i];
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= n) break;
        if (child + 1 < n && zell_before(h[child + 1], h[child])) ++child;
        if (!zell_before(h[child], r)) break;
        zell_heap_set(i, h[child]);
        i = child;
    }
    zell_heap_set(i, r);
}

void zell_heap_push(TimerRec *r) ZEL_REQUIRES(zell_mutex) {
    zell_state->heap.push_back(r);
    zell_sift_up(zell_state->heap.size() - 1);
}

void zell_heap_remove(TimerRec *r) ZEL_REQUIRES(zell_mutex) {
    auto &h = zell_state->heap;
    const size_t i = static_cast<size_t>(r->heap_index);
    TimerRec *last = h.back();
    h.pop_back();
    r->heap_index = -1;
    if (last == r) return;
    zell_heap_set(i, last);
    if (i > 0 && zell_before(last, h[(i - 1) / 2]))
        zell_sift_up(i);
    else
        zell_sift_down(i);
}

TimerRec *zell_heap_top() ZEL_REQUIRES(zell_mutex) {
    return zell_state->heap.empty() ? nullptr : zell_state->heap.front();
}

double zell_now() { return zel_oe_monotonic_seconds(); }

// Delays from callers: NaN and negatives are 0; anything beyond a year is a
// year (the millisecond counts below stay inside an int).
double zell_clamp_delay(double delay) {
    if (!(delay > 0.0)) return 0.0;
    return delay > 31536000.0 ? 31536000.0 : delay;
}

// Arms the platform timer for the heap's top, due delay seconds from now.
// The resolution is the shortest period only for a client's delay.  Under
// the list mutex.
void zell_arm_top(double now, double delay, bool client, Diag *diag) ZEL_REQUIRES(zell_mutex) {
    delay = zell_clamp_delay(delay);
    const int ms = static_cast<int>(delay * 1000.0);
    double period = delay;
    if (client && ms < zell_resolution_ms) {
        diag->due = true;
        diag->ms = ms;
        period = zell_resolution_ms / 1000.0;
    } else if (ms > zell_max_interval_ms) {
        period = zell_max_interval_ms / 1000.0;  // the rest is served by later periods
    }
    zell_armed_expiry = now + period;
    if (zel_oe_timer_arm(period) != 0) {
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Error in timerfd_settime()",
                        Zel_Report_Text<64>(" time_in_msecs is %d", static_cast<int>(period * 1000.0)), nullptr);
    }
}

void zell_disarm() ZEL_REQUIRES(zell_mutex) {
    zell_armed_expiry = 0.0;
    zel_oe_timer_arm(0.0);
}

void zell_report(const Diag &diag) {
    if (!diag.due) return;
    // On the timer thread a diagnostic that prints nothing is not composed:
    // it would only take the message block from a report of the main thread
    // that starts at the same moment (which would then be dropped).
    if (zel_oe_timer_on_thread() && !ZelE_Error_Diag_Enable) return;
    zel_report(ZELD_ERROR_DIAG, zel_event_package, "Timeout time too small: %d msec, reset to %d msec", diag.ms,
               zell_resolution_ms);
}

// Runs an expired timer on the loop's thread and releases its record.
void zell_handler_exec(void *first, int) {
    auto *r = static_cast<TimerRec *>(first);
    zell_mutex.lock();
    zell_state->ids.erase(r->id);
    const bool run = r->state == kExpired;
    zell_mutex.unlock();
    if (run) {
        ZelI_Timer_Code = r->code;
        r->handler();
    }
    Zel_Dealloc_Memory(r);
}

// Called on the timer thread each time the armed period ends.
void zell_expiry() {
    Diag diag;
    TimerRec *first = nullptr, **link = &first;
    zell_mutex.lock();
    if (zel_oe_timer_consume() != 1) {  // re-armed or disarmed meanwhile
        zell_mutex.unlock();
        return;
    }
    const double now = zell_now();
    const double limit = (zell_armed_expiry > 0.0 ? zell_armed_expiry : now) + ZELC_TIMER_GROUP_SECS;
    zell_armed_expiry = 0.0;
    for (TimerRec *top = zell_heap_top(); top != nullptr && (top->due < limit || top->due <= now);
         top = zell_heap_top()) {
        zell_heap_remove(top);
        top->state = kExpired;
        top->next_expired = nullptr;
        *link = top;
        link = &top->next_expired;
    }
    // Overdue (or due in the same instant): the least period the platform arms.
    if (TimerRec *top = zell_heap_top()) zell_arm_top(now, top->due > now ? top->due - now : 1e-6, false, &diag);
    zell_mutex.unlock();
    // Only this thread delivers timers, so their events keep this order.
    // A record is not released before its own event ran, and its link is
    // read before that event is queued.
    for (TimerRec *r = first; r != nullptr;) {
        TimerRec *next = r->next_expired;
        Zel_Event_Enqueue(zell_handler_exec, r, 0);
        r = next;
    }
    zell_report(diag);
}

void zell_ensure_init() {
    if (!zell_started) zel_timer_init();
}

// The timer thread starts with the first timer; from then on the library
// runs a thread of its own.
void zell_ensure_thread() {
    if (zell_thread_started) return;
    zel_mem_threads_started();
    if (zel_oe_timer_start(zell_expiry) != 0)
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_oe_package, "Unable to perform zel_timer initialization", nullptr,
                        nullptr);
    zell_thread_started = true;
}

// Fork: the list is taken before the fork, so that a child never inherits
// it held by the timer thread or another scheduling thread.  The child has
// no timer thread: its first timer starts one of its own (with descriptors
// of its own, never re-arming the parent's).
void zell_fork_child() { zell_thread_started = false; }
[[maybe_unused]] const bool zell_fork_ready = zel_oe_fork_lock(ZEL_OE_FORK_RANK_TIMER, &zell_mutex) == 0;

}  // namespace

void zel_timer_init(void) {
    if (zell_started) return;
    const int lo = zel_oe_timer_min_period_ms();
    const int hi = zel_oe_timer_max_period_ms();
    const int res = lo > ZELC_TIMER_RESOLUTION_MS ? lo : ZELC_TIMER_RESOLUTION_MS;
    zell_resolution_ms = res < hi ? res : hi;
    zell_max_interval_ms = hi;
    {
        zel::RecursiveGuard g(zell_mutex);
        zell_state = new TimerState_();
    }
    zell_started = true;
    zel_oe_fork_handlers(ZEL_OE_FORK_RANK_TIMER, nullptr, nullptr, zell_fork_child);
}

void zel_timer_cleanup(void) {
    if (!zell_started) return;
    // Joined first, without the list mutex (the thread takes it).
    zel_oe_timer_stop();
    zell_thread_started = false;
    zell_mutex.lock();
    for (TimerRec *r : zell_state->heap) {
        zell_state->ids.erase(r->id);
        Zel_Dealloc_Memory(r);
    }
    zell_state->heap.clear();
    // Expired timers still in the event queue are released by their events.
    for (auto &kv : zell_state->ids) kv.second->state = kCancelled;
    zell_armed_expiry = 0.0;
    zell_mutex.unlock();
}

int Zel_Timer_Schedule(double delay, Zel_Timer_Handler handler, void *code) {
    zell_ensure_init();
    auto *r = static_cast<TimerRec *>(Zel_Alloc_Memory(static_cast<int>(sizeof(TimerRec))));
    if (r == nullptr) {
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Error in Zel_Alloc_Memory ", nullptr, nullptr);
        return -1;
    }
    delay = zell_clamp_delay(delay);
    r->code = code;
    r->handler = handler;
    r->state = kPending;
    Diag diag;
    zell_mutex.lock();
    zell_ensure_thread();
    r->id = ++zell_handle;
    r->seq = ++zell_seq;
    // Room in the queue and the id table first, so that a timer that cannot
    // be held is refused whole (as one whose record cannot be had).
    try {
        zell_state->heap.reserve(zell_state->heap.size() + 1);
        zell_state->ids.emplace(r->id, r);
    } catch (const std::bad_alloc &) {
        zell_mutex.unlock();
        Zel_Dealloc_Memory(r);
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_event_package, "Error in Zel_Alloc_Memory ", nullptr, nullptr);
        return -1;
    }
    const double now = zell_now();
    TimerRec *top = zell_heap_top();
    if (top == nullptr) {
        r->due = now + delay;
        zell_heap_push(r);
        zell_arm_top(now, delay, true, &diag);
    } else {
        const double armed = zell_armed_expiry > 0.0 ? zell_armed_expiry : top->due;
        const double left = armed - now;
        if (left > delay) {
            // Due before the armed one: it becomes the top and is armed.
            r->due = now + delay;
            zell_heap_push(r);
            zell_arm_top(now, delay, true, &diag);
        } else {
            const double earliest = armed + ZELC_TIMER_GROUP_SECS;
            r->due = now + delay > earliest ? now + delay : earliest;
            zell_heap_push(r);
        }
    }
    const int id = r->id;
    zell_mutex.unlock();
    zell_report(diag);
    return id;
}

int Zel_Timer_Cancel(int id) {
    if (id == ZELC_TIMER_NO_ID || !zell_started) return 0;
    Diag diag;
    TimerRec *release = nullptr;
    int result = 0;
    zell_mutex.lock();
    auto it = zell_state->ids.find(id);
    if (it != zell_state->ids.end()) {
        TimerRec *r = it->second;
        if (r->state == kExpired) {
            r->state = kCancelled;  // its queued event only releases it
            result = 1;
        } else if (r->state == kPending) {
            const bool was_top = zell_heap_top() == r;
            zell_heap_remove(r);
            zell_state->ids.erase(it);
            if (was_top) {
                const double now = zell_now();
                if (TimerRec *top = zell_heap_top())
                    zell_arm_top(now, top->due > now ? top->due - now : 1e-6, false, &diag);
                else
                    zell_disarm();
            }
            release = r;
            result = 1;
        }
    }
    zell_mutex.unlock();
    if (release != nullptr) Zel_Dealloc_Memory(release);
    zell_report(diag);
    return result;
}

void *Zel_Timer_Code_Get(void) { return ZelI_Timer_Code; }

void Zel_Sleep(double seconds) {
    if (!(seconds > 0.0)) return;
    zel_oe_sleep(floor(seconds * 1000.0) / 1000.0);
}
