// Processes through posix_spawn with an argument vector (never a shell),
// and shared objects through the dynamic loader.

#include "platform/zel_oe.h"
#include "platform/zel_oe_process.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/zel_oe_fstack.h"

// Starts child programs with optional output redirection, reaps them, and wraps the dynamic
// loader. A spawn stores the child's id in pid; the id then goes either to zel_oe_process_wait,
// which blocks the caller, or to zel_oe_process_watch, whose detached thread makes the same wait
// and passes the result to a callback. Use one of the two per child, since the wait that succeeds
// reaps it.
extern char **environ;

namespace {

// Returns a descriptor or a negative code, so callers test the sign. Close-on-exec keeps this
// descriptor out of the child, which sees only the dup2 copies.
int zell_create(const char *path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? zel_oe_error_last() : fd;
}

struct Watch {
    int pid;
    void (*done)(void *, int);
    void *data;
};

void *zell_watch_main(void *arg) {
    // Copied and freed before the wait, so the thread holds no heap memory while the child runs.
    Watch w = *static_cast<Watch *>(arg);
    delete static_cast<Watch *>(arg);
    const int status = zel_oe_process_wait(w.pid);
    w.done(w.data, status);
    zel_oe_fstack_thread_end();
    return nullptr;
}

}  // namespace

int zel_oe_process_spawn(const std::string &path, const std::vector<std::string> &argv, const char *out_path,
                         const char *err_path, int *pid, bool *output_failed) {
    if (output_failed != nullptr) *output_failed = false;
    if (path.empty() || argv.empty()) return ZEL_OE_EINVAL;
    int out_fd = -1, err_fd = -1;
    if (out_path != nullptr && (out_fd = zell_create(out_path)) < 0) {
        if (output_failed != nullptr) *output_failed = true;
        return out_fd;
    }
    if (err_path != nullptr) {
        // The same path for both streams shares one descriptor and so one file offset; with two
        // opens, output and errors would overwrite each other.
        if (out_path != nullptr && strcmp(out_path, err_path) == 0) {
            err_fd = out_fd;
        } else if ((err_fd = zell_create(err_path)) < 0) {
            if (out_fd >= 0) close(out_fd);
            if (output_failed != nullptr) *output_failed = true;
            return err_fd;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char *> av;
    for (const auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    pid_t child = -1;
    // A bare name such as "ls" is searched for in PATH; "./ls" is run as given.
    const int rc = path.find('/') == std::string::npos
                       ? posix_spawnp(&child, path.c_str(), &actions, nullptr, av.data(), environ)
                       : posix_spawn(&child, path.c_str(), &actions, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err_fd >= 0 && err_fd != out_fd) close(err_fd);
    if (out_fd >= 0) close(out_fd);
    if (rc != 0) return zel_oe_error_from_errno(rc);
    *pid = static_cast<int>(child);
    return 0;
}

int zel_oe_process_wait(int pid) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
        if (errno != EINTR) return zel_oe_error_last();
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137, while exit(3) gives 3.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return ZEL_OE_ECHILD;
}

int zel_oe_process_watch(int pid, void (*done)(void *, int), void *data) {
    // The thread owns w once it starts; if creation fails, w is freed here and done is never
    // called.
    auto *w = new Watch{pid, done, data};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, zell_watch_main, w);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete w;
        return zel_oe_error_from_errno(rc);
    }
    return 0;
}

void *zel_oe_dl_open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
int zel_oe_dl_close(void *handle) { return dlclose(handle) == 0 ? 0 : ZEL_OE_EOTHER; }

void *zel_oe_dl_sym(void *handle, const char *name) {
    // Clears any older message, so that a later zel_oe_dl_error tells of this lookup.
    dlerror();
    return dlsym(handle, name);
}

std::string zel_oe_dl_name(void *handle) {
    struct link_map *map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    return map->l_name;
}

std::string zel_oe_dl_error(void) {
    // Reading the message also clears it: a second call in a row returns an empty string.
    const char *e = dlerror();
    return e ? e : "";
}
