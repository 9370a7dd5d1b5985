/* zel_event.h - the event queue, the event loop and event semaphores.
 *
 * Other threads bring work to the main thread by enqueueing events: a
 * procedure with two argument words.  The main thread runs the event loop
 * (zel_event_loop), which sleeps on one wake-up signal and on the native
 * input descriptor, runs queued events in arrival order, calls the native
 * events handler, fires sync events (zel_sync.h) and runs loop callbacks.
 * Expired timers (zel_timer.h) arrive the same way.
 *
 *     static void on_done(void *job, int status) { ... }   // main thread
 *     Zel_Event_Enqueue(on_done, job, 0);                   // any thread
 *
 * Zel_Event_Enqueue is the only call meant for other threads (it takes a
 * mutex, so never call it from a signal handler); everything else here
 * belongs to the thread that runs the loop.
 */
#ifndef ZEL_EVENT_H
#define ZEL_EVENT_H

#include "zel_defs.h"
#include "zel_ll.h"
#include "zel_mutex.h"

ZEL_BEGIN_DECLS

/* Initial capacity of the queue and the free space below which it grows
 * ahead of time. */
#define ZELC_EVENT_QUEUE_INITIAL 1000
#define ZELC_EVENT_QUEUE_LOW_WATER 333
/* Timeout of Zel_Event_Events_Process_Wait that means no time limit. */
#define ZELC_EVENT_WAIT_FOREVER (-2e100)

/* An event procedure: called on the loop's thread with the two words given
 * to Zel_Event_Enqueue. */
typedef void (*Zel_Event_Proc)(void *first, int second);
/* A procedure without arguments (native handler, loop callback). */
typedef void (*Zel_Event_Void_Proc)(void);

/* A queued event, copied by value into the queue. */
typedef struct Zel_Event_Record {
    Zel_Event_Proc proc;
    void *first;
    int32_t second;
} Zel_Event_Record;

/* The circular event queue: records head .. head + count - 1 (modulo
 * capacity) are queued, the next one is written at tail.  Growth, the
 * growth event and the loop's take run under ZelI_Event_Queue_Mutex, so
 * capacity and items change only under it; while the ring has room,
 * Zel_Event_Enqueue stores a record, tail and count without it (count
 * atomically: read it with an atomic load). */
typedef struct Zel_Event_Queue {
    int32_t head;
    int32_t tail;
    Zel_Event_Record *items;
    int32_t capacity;
    int32_t count;
} Zel_Event_Queue;

/* An event semaphore: set (1 once Zel_Event_Semaphore_Set ran), timed out
 * (1 once the timeout of a wait passed) and the id of its timeout timer
 * (0 when none). */
typedef struct Zel_Event_Semaphore {
    int32_t set;
    int32_t timed_out;
    int32_t timer_id;
} Zel_Event_Semaphore;

ZEL_API extern Zel_Event_Queue ZelI_Event_Queue;
ZEL_API extern Zel_Mutex ZelI_Event_Queue_Mutex;
/* 1 from the moment a growth ahead of time has been queued until it ran. */
ZEL_API extern int ZelI_EvtQ_Mem_Low_Detected_But_Not_Handled;
/* The wake-up signal's descriptor (an eventfd), -1 before start-up. */
ZEL_API extern int ZelI_Event_Event_Signal_Obj;
/* Native events: the handler the loop calls after each round, the
 * descriptor whose input also ends the loop's wait (ignored when <= 0) and
 * the graphical flag. */
ZEL_API extern Zel_Event_Void_Proc ZelI_Event_Native_Events_Handler;
ZEL_API extern int ZelI_Event_X_Port_Fd;
ZEL_API extern int ZelI_Event_Graphical_App;
/* Loop callbacks (a list of blocks holding the procedures, created on first
 * use) and their switch (initially 0). */
ZEL_API extern Zel_Ll *ZelI_Event_Callback_Lptr;
ZEL_API extern int ZelI_Event_Use_Callbacks;

/* Start-up: the queue of ZELC_EVENT_QUEUE_INITIAL records, its mutex, the
 * wake-up signal and the default native handler.  Runs once; later calls do
 * nothing. */
ZEL_API void zel_event_init(void);

/* Queues proc(first, second) behind every event queued before it and wakes
 * the loop.  Callable from any thread.  A full queue grows at once; a queue
 * with fewer than ZELC_EVENT_QUEUE_LOW_WATER free records schedules its own
 * growth to run next (both with a diagnostic). */
ZEL_API void Zel_Event_Enqueue(Zel_Event_Proc proc, void *first, int second);

/* Runs queued events, including those they queue, until the queue is
 * empty.  Returns -1. */
ZEL_API int Zel_Event_Events_Process(void);

/* Runs the events that were queued when it was called (events they queue
 * wait for the next round).  Returns the number run. */
ZEL_API int zel_event_pending_events_process(void);

/* The event loop; never returns (an event or callback ends the program). */
ZEL_API ZEL_NORETURN void zel_event_loop(void);

/* Runs the loop until the semaphore is set (result 1) or, unless timeout is
 * -2e100 (no limit), until timeout seconds have passed (result -1).  The
 * timeout timer stays scheduled; Reset or Destroy cancels it. */
ZEL_API int Zel_Event_Events_Process_Wait(Zel_Event_Semaphore *sem, double timeout);

/* Stores the native handler, the native descriptor and the graphical flag. */
ZEL_API void Zel_Event_Native_Events_Handler_Register(Zel_Event_Void_Proc handler, int port_fd, int graphical);
/* 1 when the graphical flag is exactly 1, else 0. */
ZEL_API int Zel_Event_Graphical_Is(void);

/* Appends a loop callback (run after each round while callbacks are on). */
ZEL_API void Zel_Event_Loop_Callback_Add(Zel_Event_Void_Proc proc);
/* Switches the loop callbacks on (1) or off; returns the flag. */
ZEL_API int Zel_Event_Use_Callbacks_Set(int flag);
ZEL_API int Zel_Event_Use_Callbacks_Get(void);

/* A new clear semaphore (general memory), or null when memory is short;
 * release it with Zel_Event_Semaphore_Destroy. */
ZEL_API Zel_Event_Semaphore *Zel_Event_Semaphore_Create(void);
/* Sets the semaphore and wakes the loop (null is ignored). */
ZEL_API void Zel_Event_Semaphore_Set(Zel_Event_Semaphore *sem);
/* Cancels its timeout timer and clears all fields. */
ZEL_API void Zel_Event_Semaphore_Reset(Zel_Event_Semaphore *sem);
/* Cancels its timeout timer and releases it. */
ZEL_API void Zel_Event_Semaphore_Destroy(Zel_Event_Semaphore *sem);

ZEL_END_DECLS

#endif /* ZEL_EVENT_H */
