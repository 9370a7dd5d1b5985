// The stack-dump thread: inotify on the administration directory, poll()
// on it together with an eventfd that stops the thread.  When a file named
// "fstack_dump.<pid>" appears there, owned by this user and a regular file
// (links are never followed), every thread's stack goes to the error log and
// the trigger file is removed.  The thread alone closes the inotify
// descriptor; stop signals the eventfd and joins.

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "memory/zel_mem_threads.h"
#include "platform/zel_oe_fstack.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_fstack.h"

namespace {

const char kPackage[] = "Zel (Quintara)";

pthread_mutex_t zell_ctl = PTHREAD_MUTEX_INITIALIZER;  // start and stop
char zell_trigger_path[ZELC_PATH_BUF_SIZE + 32] = "";  // "" while not running
char zell_trigger_name[32] = "";
int zell_notify_fd = -1;
int zell_stop_fd = -1;
pthread_t zell_thread;
pid_t zell_thread_pid = 0;

void zell_report(int category, const char *message, const char *path) {
    char line[ZELC_ERROR_STRING_SIZE];
    snprintf(line, sizeof line, "File Path: %s", path);
    Zel_Error_Print(category, kPackage, message, line, nullptr);
}

// 1 when path is a regular file (not a link) owned by this user, 0 when it
// is absent, -1 when it is something else.
int zell_trigger_state(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return 0;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() ? 1 : -1;
}

// Removes our own trigger file: 1 when it is gone (or was never there).
int zell_remove_trigger(const char *path) {
    if (zell_trigger_state(path) != 1) return 1;
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    return 1;
}

// Whether the events in buf name the trigger file.
bool zell_names_trigger(const char *buf, ssize_t len) {
    for (const char *p = buf; p < buf + len;) {
        const auto *ev = reinterpret_cast<const struct inotify_event *>(p);
        if (ev->len > 0 && strcmp(ev->name, zell_trigger_name) == 0) return true;
        p += sizeof(struct inotify_event) + ev->len;
    }
    return false;
}

void *zell_thread_main(void *) {
    zel_oe_fstack_thread_start();
    char path[sizeof zell_trigger_path];
    snprintf(path, sizeof path, "%s", zell_trigger_path);
    struct pollfd fds[2];
    fds[0].fd = zell_notify_fd;
    fds[0].events = POLLIN;
    fds[1].fd = zell_stop_fd;
    fds[1].events = POLLIN;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            char line[ZELC_ERROR_STRING_SIZE];
            snprintf(line, sizeof line, "%d (%s)", zell_notify_fd, path);
            Zel_Error_Print(ZELD_ERROR_DIAG, kPackage, "Wait on change notifier failed", line, nullptr);
            break;
        }
        if (fds[1].revents != 0) break;
        if (!(fds[0].revents & POLLIN)) continue;
        bool named = false;
        for (;;) {
            const ssize_t n = read(zell_notify_fd, buf, sizeof buf);
            if (n <= 0) break;
            if (zell_names_trigger(buf, n)) named = true;
        }
        if (!named || zell_trigger_state(path) != 1) continue;
        zel_oe_fstack_dump_err_log();
        if (zell_remove_trigger(path) != 1) {
            zell_report(ZELD_ERROR_RECOVER, "Cannot remove file for fstack dump thread.", path);
            break;
        }
    }
    close(zell_notify_fd);
    zell_notify_fd = -1;
    zel_oe_fstack_thread_end();
    return nullptr;
}

void zell_fail(const char *message) {
    zell_report(ZELD_ERROR_RECOVER, message, zell_trigger_path);
    if (zell_notify_fd >= 0) close(zell_notify_fd);
    if (zell_stop_fd >= 0) close(zell_stop_fd);
    zell_notify_fd = zell_stop_fd = -1;
    if (zell_trigger_path[0] != '\0') zell_remove_trigger(zell_trigger_path);
    zell_trigger_path[0] = '\0';
}

}  // namespace

int zel_oe_fstack_dump_thread_start(void) {
    pthread_mutex_lock(&zell_ctl);
    if (zell_trigger_path[0] != '\0') {
        pthread_mutex_unlock(&zell_ctl);
        return 1;
    }
    snprintf(zell_trigger_name, sizeof zell_trigger_name, "fstack_dump.%d", static_cast<int>(getpid()));
    int result = 1;
    if (ZelE_Env_Admin_Dir[0] == '\0') {
        // No administration directory: there is nothing to watch (and no
        // trigger file of ours to remove).
        zell_fail("Cannot create change notifier for fstack dump thread.");
        result = -1;
    } else {
        const char *dir = ZelE_Env_Admin_Dir;
        const size_t n = strlen(dir);
        const bool sep = n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
        snprintf(zell_trigger_path, sizeof zell_trigger_path, "%s%s%s", dir, sep ? "" : ZELC_PATH_SEP_STR,
                 zell_trigger_name);
        zell_notify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (zell_notify_fd < 0 ||
            inotify_add_watch(zell_notify_fd, dir, IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) < 0) {
            zell_fail("Cannot create change notifier for fstack dump thread.");
            result = -1;
        } else {
            zell_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            zel_mem_threads_started();
            if (zell_stop_fd < 0 || pthread_create(&zell_thread, nullptr, zell_thread_main, nullptr) != 0) {
                zell_fail("Cannot create fstack dump thread.");
                result = -1;
            } else {
                zell_thread_pid = getpid();
            }
        }
    }
    pthread_mutex_unlock(&zell_ctl);
    return result;
}

int zel_oe_fstack_dump_thread_stop(void) {
    pthread_mutex_lock(&zell_ctl);
    if (zell_trigger_path[0] == '\0') {
        pthread_mutex_unlock(&zell_ctl);
        return 1;
    }
    if (zell_thread_pid != getpid()) {
        // A child made by fork: the thread and the trigger file are the
        // parent's; drop this process's copies only.
        close(zell_stop_fd);
        zell_stop_fd = -1;
        zell_trigger_path[0] = '\0';
        pthread_mutex_unlock(&zell_ctl);
        return 1;
    }
    const uint64_t one = 1;
    while (write(zell_stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(zell_thread, nullptr);
    close(zell_stop_fd);
    zell_stop_fd = -1;
    const int result = zell_remove_trigger(zell_trigger_path);
    zell_trigger_path[0] = '\0';
    pthread_mutex_unlock(&zell_ctl);
    return result;
}
