/* zel_ipc_notify.h - announcements of ready ports and their processing
 * (internal). */
#ifndef ZEL_IPC_NOTIFY_H
#define ZEL_IPC_NOTIFY_H

#include "ipc/zel_ipc_int.h"

/* Starts the helper thread and the loop's own watch of the ports, and the
 * timer thread that accept retries and waiting sends use: false when the
 * helper thread could not be started. */
bool zel_ipc_notify_start();
/* The handler of a listening entry: accepts a pending connection (or
 * refuses a second one).  Takes the lock itself. */
void zel_ipc_listen_handler(int sig);
/* The event queued for a ready port: first is the handle, fd the socket
 * that was announced. */
void zel_ipc_event_handler(void *first, int fd);
/* One pass over the table from the client's thread: a single poll of every
 * socket that has a handler or is reliable (or the readiness a synchronous
 * wait has just found), then each ready port processed.  The highest
 * socket polled plus one, 0 with none, or the poll's failure. */
int zel_ipc_scan();
/* Starts watching a new socket of the table (the last wait's readiness
 * goes stale).  Under the lock. */
void zel_ipc_attach(int fd) ZEL_REQUIRES(zel_ipc_lock);
/* Puts a socket in the helper's own set when its port is immediate (its
 * handler runs on the helper thread), else in the set that the event loop
 * polls while it waits.  Under the lock. */
void zel_ipc_place(int fd);

#endif
