/* zel_oe_exception.h - delivery of signals to a library thread (internal). */
#ifndef ZEL_OE_EXCEPTION_H
#define ZEL_OE_EXCEPTION_H

/* Console control events and user signals as the watcher thread reports
 * them to the portable layer. */
enum {
    ZEL_OE_EVENT_CTRL_C = 0,
    ZEL_OE_EVENT_CTRL_BREAK = 1,
    ZEL_OE_EVENT_CLOSE = 2,
    ZEL_OE_EVENT_SHUTDOWN = 6,
    ZEL_OE_EVENT_USER1 = 100,
    ZEL_OE_EVENT_USER2 = 101,
    ZEL_OE_EVENT_ABORT = 102
};

/* Called on the watcher thread for every delivered event. */
typedef void (*zel_oe_signal_dispatch_fn)(int event);
void zel_oe_exception_set_dispatch(zel_oe_signal_dispatch_fn fn);

#endif
