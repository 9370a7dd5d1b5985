/* zel_mem_threads.h - called by the packages that start library threads. */
#ifndef ZEL_MEM_THREADS_H
#define ZEL_MEM_THREADS_H

/* Announces that the library is about to start a thread of its own (timer,
 * IPC helper, process helper, stack dump, signal watcher).  From then on
 * the three allocators are serialised by ZelI_Mem_Alloc_Mutex whatever
 * "mem_protect" says.  Call it on the main thread before the thread is
 * created; it cannot be undone and may be called any number of times. */
void zel_mem_threads_started(void);

#endif
