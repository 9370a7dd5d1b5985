// Signal delivery: the signal handler only writes the event number to a
// non-blocking self-pipe; a watcher thread reads it and dispatches to the
// portable layer, which runs the client's handler or ends the program.  So
// nothing but write(2) ever runs inside a signal handler.

#include "platform/zel_oe_exception.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/zel_oe_fstack.h"
#include "zel_exception.h"

namespace {

int zell_pipe[2] = {-1, -1};
std::atomic<zel_oe_signal_dispatch_fn> zell_dispatch{nullptr};
pthread_once_t zell_once = PTHREAD_ONCE_INIT;
bool zell_ready = false;

int zell_event_of(int signo) {
    switch (signo) {
        case SIGINT: return ZEL_OE_EVENT_CTRL_C;
        case SIGQUIT: return ZEL_OE_EVENT_CTRL_BREAK;
        case SIGHUP: return ZEL_OE_EVENT_CLOSE;
        case SIGTERM: return ZEL_OE_EVENT_SHUTDOWN;
        case SIGUSR1: return ZEL_OE_EVENT_USER1;
        case SIGUSR2: return ZEL_OE_EVENT_USER2;
        case SIGABRT: return ZEL_OE_EVENT_ABORT;
        default: return -1;
    }
}

void zell_on_signal(int signo) {
    const int saved = errno;
    const unsigned char ev = static_cast<unsigned char>(zell_event_of(signo));
    if (zell_pipe[1] < 0) return;
    ssize_t rc = write(zell_pipe[1], &ev, 1);
    (void)rc;  // a full pipe drops the event; nothing else is safe here
    errno = saved;
}

// The starter waits until the watcher has made its function stack: a thread
// still setting itself up (its heap, its stack block) while the client
// forks, as a death test does right after the library opened, could leave
// a heap lock taken in the child by a thread the child does not have.
void *zell_watcher(void *started) {
    zel_oe_fstack_thread_start();
    sem_post(static_cast<sem_t *>(started));
    for (;;) {
        unsigned char ev;
        const ssize_t r = read(zell_pipe[0], &ev, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        zel_oe_signal_dispatch_fn fn = zell_dispatch.load();
        if (fn != nullptr) fn(ev);
    }
    return nullptr;
}

void zell_start_watcher();

// A child made by fork without exec has no watcher thread, and its pipe
// would still reach the parent's watcher.  Starting a thread inside the fork
// handler is unsafe (another thread may have held an allocator lock at the
// fork), so the child drops the pipe and takes the default action for the
// interrupt and quit signals until it registers a handler, which starts a
// watcher of its own.
bool zell_forked_child = false;

void zell_after_fork_child() {
    if (!zell_ready) return;
    close(zell_pipe[0]);
    close(zell_pipe[1]);
    zell_pipe[0] = zell_pipe[1] = -1;
    zell_ready = false;
    zell_forked_child = true;
    for (int signo : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGABRT}) {
        struct sigaction sa;
        if (sigaction(signo, nullptr, &sa) == 0 && sa.sa_handler == zell_on_signal) signal(signo, SIG_DFL);
    }
}

void zell_setup() {
    zell_start_watcher();
    pthread_atfork(nullptr, nullptr, zell_after_fork_child);
}

void zell_start_watcher() {
    if (pipe2(zell_pipe, O_CLOEXEC) != 0) return;
    fcntl(zell_pipe[1], F_SETFL, fcntl(zell_pipe[1], F_GETFL) | O_NONBLOCK);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The watcher never receives the signals itself, so a handler never
    // interrupts it while it runs a client's handler.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_t tid;
    sem_t started;
    sem_init(&started, 0, 0);
    zell_ready = pthread_create(&tid, &attr, zell_watcher, &started) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (zell_ready)
        while (sem_wait(&started) != 0 && errno == EINTR) {
        }
    sem_destroy(&started);
}

void zell_catch(int signo) {
    pthread_once(&zell_once, zell_setup);
    if (!zell_ready && zell_forked_child) zell_start_watcher();
    if (!zell_ready) return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = zell_on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signo, &sa, nullptr);
}

}  // namespace

void zel_oe_exception_set_dispatch(zel_oe_signal_dispatch_fn fn) { zell_dispatch.store(fn); }

void zel_oe_exception_register(int signal_number) {
    switch (signal_number) {
        case 3:
            zell_catch(SIGINT);
            zell_catch(SIGQUIT);
            break;
        case 4:
            zell_catch(SIGHUP);
            zell_catch(SIGTERM);
            break;
        case 5: zell_catch(SIGUSR1); break;
        case 6: zell_catch(SIGUSR2); break;
        case 7: zell_catch(SIGABRT); break;
        default: break;
    }
}

void zel_oe_exception_init(void) {
    // The console control handler: interrupt and quit events.
    zel_oe_exception_register(3);
    zel_oe_exception_register(4);
}
