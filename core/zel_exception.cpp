// Exception handler table and the client's signal slots.

#include "zel_exception.h"

#include <stdio.h>

#include <atomic>

#include "core/zel_error_int.h"
#include "core/zel_report.h"
#include "memory/zel_mem_threads.h"
#include "platform/zel_oe_exception.h"
#include "zel_error.h"
#include "zel_port.h"

// Delivers two kinds of events to registered functions. Numbered exceptions go through a table,
// and their handler runs directly in the thread that calls Zel_Exception_Raise. Platform events
// such as Ctrl-C or a closing console reach zell_dispatch on the watcher thread, which picks a
// handler slot by event. Registering a slot stores the pointer and then tells the platform layer;
// zel_exception_init installs the defaults and the dispatcher.
Zel_Exception_Handler ZelI_Exception_Handler_Table[ZELC_EXCEPTION_CODES];
Zel_Interrupt_Handler ZelI_User_Interrupt_Handler = nullptr;
Zel_Signal_Handler ZelI_User_Quit_Handler = nullptr;
Zel_Signal_Handler ZelI_User_Signal1_Handler = nullptr;
Zel_Signal_Handler ZelI_User_Signal2_Handler = nullptr;
Zel_Signal_Handler ZelI_Abort_Signal_Handler = nullptr;

namespace {

// The slots are written by the main thread and read by the watcher thread.
template <typename T>
T zell_load(T &slot) {
    // Pairs with the release store below: once the watcher sees a new pointer, it also sees what
    // the main thread wrote before registering it.
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}
template <typename T>
void zell_store(T &slot, T value) {
    __atomic_store_n(&slot, value, __ATOMIC_RELEASE);
}

// Runs on the watcher thread for each delivered event.
void zell_dispatch(int event) {
    switch (event) {
        case ZEL_OE_EVENT_CTRL_C:
        case ZEL_OE_EVENT_CTRL_BREAK: {
            // Read once into h, so the null test and the call use the same pointer even if the
            // main thread registers another in between.
            Zel_Interrupt_Handler h = zell_load(ZelI_User_Interrupt_Handler);
            if (h != nullptr)
                h(event);
            else
                Zel_End_Program();
            break;
        }
        case ZEL_OE_EVENT_CLOSE:
        // Close and shutdown share one slot, and the handler takes no argument, so it cannot tell
        // them apart.
        case ZEL_OE_EVENT_SHUTDOWN: {
            Zel_Signal_Handler h = zell_load(ZelI_User_Quit_Handler);
            if (h != nullptr)
                h();
            else
                Zel_End_Program();
            break;
        }
        // From here on an empty slot means the event is ignored, whereas interrupt and quit events
        // end the program.
        case ZEL_OE_EVENT_USER1:
            if (Zel_Signal_Handler h = zell_load(ZelI_User_Signal1_Handler)) h();
            break;
        case ZEL_OE_EVENT_USER2:
            if (Zel_Signal_Handler h = zell_load(ZelI_User_Signal2_Handler)) h();
            break;
        case ZEL_OE_EVENT_ABORT:
            if (Zel_Signal_Handler h = zell_load(ZelI_Abort_Signal_Handler)) h();
            break;
        default: break;
    }
}

}  // namespace

void zel_exception_default_handler(int code) {
    // Of the codes that zel_exception_init gives this handler (0, 1, 2 and 8), only 8 is reported.
    if (code == 0 || code == 1 || code == 2) return;
    zel_report(ZELD_ERROR_RECOVER, zel_core_package, "unexpected exception: %d", code);
}

Zel_Exception_Handler Zel_Exception_Handler_Register(int code, Zel_Exception_Handler h) {
    // Null is returned for a code out of range and also when the entry was empty.
    if (code < 0 || code >= ZELC_EXCEPTION_CODES) return nullptr;
    Zel_Exception_Handler old = ZelI_Exception_Handler_Table[code];
    ZelI_Exception_Handler_Table[code] = h;
    return old;
}

Zel_Exception_Handler Zel_Exception_Handler_Get(int code) {
    if (code < 0 || code >= ZELC_EXCEPTION_CODES) return nullptr;
    return ZelI_Exception_Handler_Table[code];
}

void Zel_Exception_Raise(int code) {
    Zel_Exception_Handler h = Zel_Exception_Handler_Get(code);
    if (h != nullptr) h(code);
}

Zel_Interrupt_Handler Zel_User_Interrupt_Handler_Register(Zel_Interrupt_Handler h) {
    // The slot is filled before the platform is told, so an event arriving right after that finds
    // the handler. The result is the new handler, not the previous one.
    zell_store(ZelI_User_Interrupt_Handler, h);
    zel_oe_exception_register(3);
    return h;
}

Zel_Signal_Handler Zel_User_Quit_Handler_Register(Zel_Signal_Handler h) {
    zell_store(ZelI_User_Quit_Handler, h);
    zel_oe_exception_register(4);
    return h;
}

Zel_Signal_Handler Zel_User_Quit_Handler_Get(void) { return zell_load(ZelI_User_Quit_Handler); }

Zel_Signal_Handler Zel_User_Signal1_Handler_Register(Zel_Signal_Handler h) {
    zell_store(ZelI_User_Signal1_Handler, h);
    zel_oe_exception_register(5);
    return h;
}

Zel_Signal_Handler Zel_User_Signal2_Handler_Register(Zel_Signal_Handler h) {
    zell_store(ZelI_User_Signal2_Handler, h);
    zel_oe_exception_register(6);
    return h;
}

Zel_Signal_Handler Zel_Abort_Signal_Handler_Register(Zel_Signal_Handler h) {
    zell_store(ZelI_Abort_Signal_Handler, h);
    zel_oe_exception_register(7);
    return h;
}

void zel_exception_init(void) {
    // The other entries stay null, and raising their codes does nothing until a handler is
    // registered.
    for (int code : {0, 1, 2, 8}) ZelI_Exception_Handler_Table[code] = zel_exception_default_handler;
    zel_oe_exception_set_dispatch(zell_dispatch);
    // The watcher thread runs handlers that allocate.
    zel_mem_threads_started();
    zel_oe_exception_init();
}
