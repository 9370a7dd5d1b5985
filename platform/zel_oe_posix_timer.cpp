// The platform one-shot timer: a timerfd on CLOCK_MONOTONIC watched by one
// thread, with an eventfd to stop it.  The thread sleeps in poll() without
// a timeout, so an idle timer costs no processor time.

#include "platform/zel_oe.h"
#include "platform/zel_oe_timer.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>

#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_fstack.h"
#include "platform/zel_oe_sync.h"

namespace {

// Start and stop.  Stop holds it while the thread ends, and the thread may
// be waiting for the timer list, which is taken before a fork and under
// which start is called: so it is never taken before a fork, only made free
// in the child, which checks by process id whether the thread is its own.
zel::Lock zell_start_mutex;
[[maybe_unused]] const bool zell_start_fork = zel_oe_fork_lock_child_only(&zell_start_mutex) == 0;
int zell_timer_fd = -1;  // read by the thread and by arming: set before the thread starts
int zell_stop_fd = -1;
pthread_t zell_thread ZEL_GUARDED_BY(zell_start_mutex);
std::atomic<bool> zell_running{false};
void (*zell_expiry)(void) = nullptr;
thread_local bool zell_is_timer_thread = false;

// The starter waits until the thread has made its function stack, so that
// a fork right after the first timer never finds it setting itself up.
void *zell_thread_main(void *started) {
    zell_is_timer_thread = true;
    zel_oe_fstack_thread_start();
    sem_post(static_cast<sem_t *>(started));
    struct pollfd fds[2];
    fds[0].fd = zell_timer_fd;
    fds[0].events = POLLIN;
    fds[1].fd = zell_stop_fd;
    fds[1].events = POLLIN;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents & POLLIN) zell_expiry();
    }
    zel_oe_fstack_thread_end();
    return nullptr;
}

void zell_close_fds() {
    if (zell_timer_fd >= 0) close(zell_timer_fd);
    if (zell_stop_fd >= 0) close(zell_stop_fd);
    zell_timer_fd = zell_stop_fd = -1;
}

// The process that started the timer thread.  A child made by fork has no
// such thread: it must neither join it nor signal the parent's through the
// shared descriptors, only drop its copies (and start a thread of its own
// when it needs one).
pid_t zell_thread_pid ZEL_GUARDED_BY(zell_start_mutex) = 0;

void zell_forget_if_forked() ZEL_REQUIRES(zell_start_mutex) {
    if (zell_running.load() && zell_thread_pid != getpid()) {
        zell_close_fds();
        zell_running.store(false);
    }
}

}  // namespace

int zel_oe_timer_min_period_ms(void) { return 1; }
int zel_oe_timer_max_period_ms(void) { return 1000000; }

int zel_oe_timer_start(void (*expiry)(void)) {
    zel::LockGuard g(zell_start_mutex);
    int result = 0;
    zell_forget_if_forked();
    if (!zell_running.load()) {
        zell_expiry = expiry;
        zell_timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        zell_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        sem_t started;
        sem_init(&started, 0, 0);
        const int err = zell_timer_fd < 0 || zell_stop_fd < 0
                            ? errno
                            : pthread_create(&zell_thread, nullptr, zell_thread_main, &started);
        if (err != 0) {
            zell_close_fds();
            result = zel_oe_error_from_errno(err);
        } else {
            while (sem_wait(&started) != 0 && errno == EINTR) {
            }
            zell_thread_pid = getpid();
            zell_running.store(true);
        }
        sem_destroy(&started);
    }
    return result;
}

int zel_oe_timer_arm(double seconds) {
    if (zell_timer_fd < 0) return ZEL_OE_EBADF;
    struct itimerspec spec = {};
    if (seconds > 0.0) {
        const int64_t ns = static_cast<int64_t>(seconds * 1e9);
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    return timerfd_settime(zell_timer_fd, 0, &spec, nullptr) == 0 ? 0 : zel_oe_error_last();
}

int zel_oe_timer_consume(void) {
    uint64_t expirations = 0;
    for (;;) {
        if (read(zell_timer_fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) return 1;
        if (errno == EINTR) continue;
        return 0;  // EAGAIN: re-armed or disarmed since the wake-up
    }
}

void zel_oe_timer_stop(void) {
    zel::LockGuard g(zell_start_mutex);
    zell_forget_if_forked();
    if (zell_running.load()) {
        const uint64_t one = 1;
        while (write(zell_stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        pthread_join(zell_thread, nullptr);
        zell_close_fds();
        zell_running.store(false);
    }
}

int zel_oe_timer_on_thread(void) { return zell_is_timer_thread ? 1 : 0; }
