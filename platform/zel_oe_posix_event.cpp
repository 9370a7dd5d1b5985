// The event loop's wake-up signal: an eventfd polled together with the
// native input descriptor (and one more descriptor a package may add).  A flag keeps producers from writing the eventfd
// again while a wake-up is already pending, so a burst of enqueues costs one
// system call until the loop has consumed the signal.

#include "platform/zel_oe.h"
#include "platform/zel_oe_event.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

int zell_signal_fd = -1;
// 1 while the eventfd holds an unconsumed wake-up.
std::atomic<int> zell_signal_pending{0};

double zell_mono() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int zell_timeout_ms(double seconds) {
    if (!(seconds > 0.0)) return 0;  // also NaN
    const double ms = ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

int zel_oe_event_init(void) {
    if (zell_signal_fd >= 0) return zell_signal_fd;
    zell_signal_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return zell_signal_fd >= 0 ? zell_signal_fd : zel_oe_error_last();
}

int zel_oe_event_wakeup_claim(void) {
    // Read first: while a wake-up is pending, producers only share the line.
    // The caller's sequentially consistent add on the queue's count comes
    // before this read, and the loop clears the flag (seq_cst) before it
    // reads the count: either the loop sees the new event or this read sees
    // the cleared flag and the wake-up is claimed.
    // The claimer's write may come after the loop cleared a previous wake-up:
    // the loop clears only after consuming the signal, so a claimed wake-up
    // is never lost (at worst the loop wakes once more and finds nothing).
    if (zell_signal_pending.load(std::memory_order_relaxed) != 0) return 0;
    return zell_signal_pending.exchange(1, std::memory_order_seq_cst) == 0 ? 1 : 0;
}

int zel_oe_event_loop_wakeup(void) {
    if (zell_signal_fd < 0) return ZEL_OE_EBADF;
    return zel_oe_event_wakeup_claim() ? zel_oe_event_wakeup_write() : 0;
}

int zel_oe_event_wakeup_write(void) {
    if (zell_signal_fd < 0) return ZEL_OE_EBADF;
    const uint64_t one = 1;
    for (;;) {
        if (write(zell_signal_fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return 0;
        if (errno == EINTR) continue;
        // EAGAIN: the counter is saturated, which still means "set".
        return errno == EAGAIN ? 0 : zel_oe_error_last();
    }
}

int zel_oe_event_wait_next_event(double timeout, int native_fd) {
    return zel_oe_event_wait_next_event_extra(timeout, native_fd, -1, nullptr);
}

int zel_oe_event_wait_next_event_extra(double timeout, int native_fd, int extra_fd, int *extra_ready) {
    if (extra_ready != nullptr) *extra_ready = 0;
    // A wait of no time with no native input to look at has nothing to do.
    // A pending wake-up stays set (so producers need not signal again while
    // the loop is busy) and ends the next wait that really waits.
    if (!(timeout > 0.0) && native_fd <= 0 && extra_fd < 0) return 0;
    struct pollfd fds[3];
    fds[0].fd = zell_signal_fd;
    fds[0].events = POLLIN;
    fds[0].revents = 0;
    nfds_t n = 1;
    if (native_fd > 0) {
        fds[n].fd = native_fd;
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        ++n;
    }
    const nfds_t extra_at = n;
    if (extra_fd >= 0) {
        fds[n].fd = extra_fd;
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        ++n;
    }
    const bool forever = timeout >= 1e100;
    const double deadline = forever ? 0.0 : zell_mono() + (timeout > 0.0 ? timeout : 0.0);
    int r;
    for (;;) {
        const int ms = forever ? -1 : zell_timeout_ms(deadline - zell_mono());
        r = poll(fds, n, ms);
        if (r >= 0 || errno != EINTR) break;
    }
    if (r > 0 && extra_fd >= 0 && extra_ready != nullptr && (fds[extra_at].revents & (POLLIN | POLLERR | POLLHUP)))
        *extra_ready = 1;
    if (r <= 0 || !(fds[0].revents & POLLIN)) return 0;
    uint64_t value;
    while (read(zell_signal_fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
    // Cleared after the read: a producer that saw the flag still set has
    // already queued its event, which the caller processes next.
    zell_signal_pending.store(0, std::memory_order_seq_cst);
    return 1;
}

double zel_oe_process_cpu_seconds(void) {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return -1.0;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}
