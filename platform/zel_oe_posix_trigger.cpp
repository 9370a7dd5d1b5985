// The trigger-file watch: inotify on the directory, poll() on it together
// with an eventfd that stops the thread.  The thread alone closes the
// inotify descriptor; stop signals the eventfd and joins.

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"
#include "platform/zel_oe_trigger.h"
#include "zel_fstack.h"

namespace {

// Start and stop.  Taken before a fork ahead of every other lock: stop
// holds it while the thread, which takes the others, ends.
zel::Lock zell_ctl;
[[maybe_unused]] const bool zell_ctl_fork = zel_oe_fork_lock(ZEL_OE_FORK_RANK_DUMP, &zell_ctl) == 0;
char zell_trigger_path[PATH_MAX + 64] ZEL_GUARDED_BY(zell_ctl) = "";  // "" while not running
char zell_trigger_name[64] ZEL_GUARDED_BY(zell_ctl) = "";
int zell_notify_fd = -1;  // the thread's once it runs
int zell_stop_fd ZEL_GUARDED_BY(zell_ctl) = -1;
pthread_t zell_thread ZEL_GUARDED_BY(zell_ctl);
pid_t zell_thread_pid ZEL_GUARDED_BY(zell_ctl) = 0;

// What the thread takes with it; the starter waits until it has.
struct Zell_Start {
    sem_t started;
    char path[sizeof zell_trigger_path];
    char name[sizeof zell_trigger_name];
    int stop_fd;
    zel_oe_trigger_proc proc;
};

// 1 when path is a regular file (not a link) owned by this user, 0 when it
// is absent, -1 when it is something else.
int zell_trigger_state(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return 0;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() ? 1 : -1;
}

// Removes our own trigger file: 0 when it is gone (or was never ours), else
// the code of the failed removal.
int zell_remove_trigger(const char *path) {
    if (zell_trigger_state(path) != 1) return 0;
    if (unlink(path) != 0 && errno != ENOENT) return zel_oe_error_last();
    return 0;
}

// Whether the events in buf name the trigger file.
bool zell_names_trigger(const char *buf, ssize_t len, const char *name) {
    for (const char *p = buf; p < buf + len;) {
        const auto *ev = reinterpret_cast<const struct inotify_event *>(p);
        if (ev->len > 0 && strcmp(ev->name, name) == 0) return true;
        p += sizeof(struct inotify_event) + ev->len;
    }
    return false;
}

// The starter waits until the thread has made its function stack and
// taken its names, so that a fork right after the start never finds it
// setting itself up.
void *zell_thread_main(void *arg) {
    zel_oe_fstack_thread_start();
    auto *start = static_cast<Zell_Start *>(arg);
    char path[sizeof start->path], name[sizeof start->name];
    snprintf(path, sizeof path, "%s", start->path);
    snprintf(name, sizeof name, "%s", start->name);
    const int stop_fd = start->stop_fd;
    const zel_oe_trigger_proc proc = start->proc;
    sem_post(&start->started);
    struct pollfd fds[2];
    fds[0].fd = zell_notify_fd;
    fds[0].events = POLLIN;
    fds[1].fd = stop_fd;
    fds[1].events = POLLIN;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            proc(ZEL_OE_TRIGGER_WAIT_FAILED, zel_oe_error_last(), zell_notify_fd, path);
            break;
        }
        if (fds[1].revents != 0) break;
        if (!(fds[0].revents & POLLIN)) continue;
        bool named = false;
        for (;;) {
            const ssize_t n = read(zell_notify_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (zell_names_trigger(buf, n, name)) named = true;
        }
        if (!named || zell_trigger_state(path) != 1) continue;
        proc(ZEL_OE_TRIGGER_FIRED, 0, zell_notify_fd, path);
        if (const int code = zell_remove_trigger(path)) {
            proc(ZEL_OE_TRIGGER_REMOVE_FAILED, code, zell_notify_fd, path);
            break;
        }
    }
    close(zell_notify_fd);
    zell_notify_fd = -1;
    zel_oe_fstack_thread_end();
    return nullptr;
}

// Undoes a start that failed; returns code.
int zell_fail(int code) ZEL_REQUIRES(zell_ctl) {
    if (zell_notify_fd >= 0) close(zell_notify_fd);
    if (zell_stop_fd >= 0) close(zell_stop_fd);
    zell_notify_fd = zell_stop_fd = -1;
    if (zell_trigger_path[0] != '\0') zell_remove_trigger(zell_trigger_path);
    zell_trigger_path[0] = '\0';
    return code;
}

}  // namespace

int zel_oe_trigger_watch_start(const char *dir, const char *name, zel_oe_trigger_proc proc, bool *notifier_failed) {
    if (notifier_failed != nullptr) *notifier_failed = false;
    zel::LockGuard g(zell_ctl);
    if (zell_trigger_path[0] != '\0') return 0;
    const size_t n = dir != nullptr ? strlen(dir) : 0;
    if (n == 0 || name == nullptr || proc == nullptr || strlen(name) >= sizeof zell_trigger_name ||
        n + strlen(name) + 2 > sizeof zell_trigger_path) {
        if (notifier_failed != nullptr) *notifier_failed = true;
        return ZEL_OE_EINVAL;
    }
    snprintf(zell_trigger_name, sizeof zell_trigger_name, "%s", name);
    const bool sep = dir[n - 1] == '/' || dir[n - 1] == '\\';
    snprintf(zell_trigger_path, sizeof zell_trigger_path, "%s%s%s", dir, sep ? "" : "/", name);
    zell_notify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (zell_notify_fd < 0 ||
        inotify_add_watch(zell_notify_fd, dir, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
        if (notifier_failed != nullptr) *notifier_failed = true;
        return zell_fail(zel_oe_error_last());
    }
    zell_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (zell_stop_fd < 0) return zell_fail(zel_oe_error_last());
    Zell_Start start;
    sem_init(&start.started, 0, 0);
    snprintf(start.path, sizeof start.path, "%s", zell_trigger_path);
    snprintf(start.name, sizeof start.name, "%s", zell_trigger_name);
    start.stop_fd = zell_stop_fd;
    start.proc = proc;
    int result = 0;
    if (const int err = pthread_create(&zell_thread, nullptr, zell_thread_main, &start)) {
        result = zell_fail(zel_oe_error_from_errno(err));
    } else {
        while (sem_wait(&start.started) != 0 && errno == EINTR) {
        }
        zell_thread_pid = getpid();
    }
    sem_destroy(&start.started);
    return result;
}

int zel_oe_trigger_watch_stop(void) {
    zel::LockGuard g(zell_ctl);
    if (zell_trigger_path[0] == '\0') return 0;
    if (zell_thread_pid != getpid()) {
        // A child made by fork: the thread and the trigger file are the
        // parent's; drop this process's copies only.
        close(zell_stop_fd);
        zell_stop_fd = -1;
        zell_trigger_path[0] = '\0';
        return 0;
    }
    const uint64_t one = 1;
    while (write(zell_stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(zell_thread, nullptr);
    close(zell_stop_fd);
    zell_stop_fd = -1;
    const int result = zell_remove_trigger(zell_trigger_path);
    zell_trigger_path[0] = '\0';
    return result;
}
