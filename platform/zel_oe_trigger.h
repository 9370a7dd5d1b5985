/* zel_oe_trigger.h - a thread that watches a directory for one trigger file
 * (internal).
 *
 * inotify on the directory, poll() on it together with an eventfd that
 * stops the thread.  Each time the file appears there as a regular file
 * owned by this user (links are never followed), the thread calls the
 * owner's procedure and then removes the file.  What the trigger does, and
 * what is reported, is the owner's business; one watch runs at a time.
 */
#ifndef ZEL_OE_TRIGGER_H
#define ZEL_OE_TRIGGER_H

/* What the watch thread hands to its procedure: the trigger file appeared
 * (called before it is removed); the wait failed, or the file could not be
 * removed afterwards (the thread then ends).  code is a ZEL_OE_E* code, 0
 * for ZEL_OE_TRIGGER_FIRED; notifier the watched descriptor; path the
 * trigger file's path. */
enum { ZEL_OE_TRIGGER_FIRED = 1, ZEL_OE_TRIGGER_WAIT_FAILED = 2, ZEL_OE_TRIGGER_REMOVE_FAILED = 3 };
typedef void (*zel_oe_trigger_proc)(int event, int code, int notifier, const char *path);

/* Starts watching dir for the file name, with proc called on the watch
 * thread.  0 (also when a watch is already running: nothing changes), or a
 * code; *notifier_failed (may be null) says whether the directory could not
 * be watched (else the thread could not be made).  On failure nothing is
 * left running and a trigger file of this name is removed. */
int zel_oe_trigger_watch_start(const char *dir, const char *name, zel_oe_trigger_proc proc, bool *notifier_failed);
/* Stops and joins the watch thread and removes the trigger file: 0 (also
 * when no watch runs), or the code of a removal that failed.  In a child
 * made by fork it only drops the child's copies. */
int zel_oe_trigger_watch_stop(void);

#endif
