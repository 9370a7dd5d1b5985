// Periodic sync events, kept in a list ordered by next firing time.  They
// run on the event loop's thread only, so nothing here is locked.

#include "zel_sync.h"

#include "platform/zel_oe_time.h"
#include "zel_catmem.h"
#include "zel_ll.h"

Zel_Catmem_Desc *Zel_Sync_Obtype = nullptr;

namespace {

constexpr double kNone = 1e100;

Zel_Ll *zell_events_lptr = nullptr;
int zell_first_use = 1;

double zell_now() { return zel_oe_monotonic_seconds(); }

// Earlier firing time first; equal times compare equal, so an event that is
// placed again goes behind those due at the same moment.
int zell_cmp(void *a, void *b) {
    const double ta = static_cast<Zel_Sync_Event *>(a)->next;
    const double tb = static_cast<Zel_Sync_Event *>(b)->next;
    return ta < tb ? 1 : (ta > tb ? -1 : 0);
}

bool zell_setup() {
    if (zell_first_use) {
        Zel_Catmem_Desc *desc = nullptr;
        if (Zel_Catmem_Register("zel_sync_event", static_cast<int>(sizeof(Zel_Sync_Event)), nullptr, &desc) != 1)
            return false;
        zell_events_lptr = Zel_Ll_Create();
        if (zell_events_lptr == nullptr) return false;
        Zel_Sync_Obtype = desc;
        zell_first_use = 0;
    }
    return true;
}

// Removes the event (found by identity) and inserts it again in order.
int zell_reinsert(Zel_Sync_Event *ev) {
    if (zell_events_lptr == nullptr || Zel_Ll_Delete_Element(zell_events_lptr, ev) != 1) return -1;
    Zel_Ll_Ordered_Insert(zell_events_lptr, zell_cmp, ev);
    return 1;
}

}  // namespace

Zel_Sync_Event *Zel_Sync_Event_Register(Zel_Sync_Proc proc, void *data, double period) {
    if (!zell_setup()) return nullptr;
    auto *ev = static_cast<Zel_Sync_Event *>(Zel_Catmem_Alloc(Zel_Sync_Obtype, 1));
    if (ev == nullptr) return nullptr;
    ev->proc = proc;
    ev->data = data;
    ev->period = period;
    Zel_Ll_Append_Head(zell_events_lptr, ev);
    ev->next = zell_now() + period;
    zell_reinsert(ev);
    return ev;
}

int Zel_Sync_Event_Deregister(Zel_Sync_Event *event) {
    // Only an event in the list is released: a second deregistration finds
    // nothing and frees nothing.
    if (event == nullptr || zell_events_lptr == nullptr || Zel_Ll_Delete_Element(zell_events_lptr, event) != 1)
        return -1;
    Zel_Catmem_Dealloc(event);
    return 1;
}

int Zel_Sync_Event_Timer_Reset(Zel_Sync_Event *event) {
    if (event == nullptr || zell_events_lptr == nullptr || Zel_Ll_Seek_Element(zell_events_lptr, event) < 0) return -1;
    event->next = zell_now() + event->period;
    return zell_reinsert(event);
}

double Zel_Sync_Events_Process(void) {
    if (zell_events_lptr == nullptr || zell_events_lptr->count == 0) return kNone;
    auto *head = static_cast<Zel_Sync_Event *>(Zel_Ll_Position_Head(zell_events_lptr));
    double now = zell_now();
    if (head->next <= now) {
        // Placed again before it runs, so it may deregister itself.
        head->next = now + head->period;
        zell_reinsert(head);
        head->proc(head->data);
        now = zell_now();
    }
    if (zell_events_lptr->count == 0) return kNone;
    const double left = static_cast<Zel_Sync_Event *>(Zel_Ll_Position_Head(zell_events_lptr))->next - now;
    return left > 0.0 ? left : 0.0;
}
