// POSIX file calls of the file package: open, read, write, seek, status,
// permissions, removal, rename and copy, with EINTR and short-transfer loops.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "platform/zel_oe_file.h"

extern char **environ;

namespace {

// Bytes that may still be written before writes fail; -1 means no limit.
std::atomic<int64_t> zell_write_budget{-1};

// Takes up to `want` bytes from the budget: how many may be written now.
size_t zell_budget_take(size_t want) {
    int64_t cur = zell_write_budget.load();
    while (cur >= 0) {
        const int64_t give = static_cast<int64_t>(want) < cur ? static_cast<int64_t>(want) : cur;
        if (zell_write_budget.compare_exchange_weak(cur, cur - give)) return static_cast<size_t>(give);
    }
    return want;
}

void zell_fill_stat(const struct stat &s, Zel_Oe_Stat *st) {
    st->exists = 1;
    st->is_dir = S_ISDIR(s.st_mode) ? 1 : 0;
    st->is_reg = S_ISREG(s.st_mode) ? 1 : 0;
    st->size = static_cast<int64_t>(s.st_size);
    st->mtime = static_cast<int64_t>(s.st_mtim.tv_sec);
    st->mode = static_cast<uint32_t>(s.st_mode & 07777);
    st->dev = static_cast<uint64_t>(s.st_dev);
    st->ino = static_cast<uint64_t>(s.st_ino);
}

int zell_open_flags(int kind) {
    switch (kind) {
        case ZEL_OE_OPEN_READ: return O_RDONLY;
        case ZEL_OE_OPEN_WRITE: return O_WRONLY | O_CREAT | O_TRUNC;
        case ZEL_OE_OPEN_READ_WRITE: return O_RDWR | O_CREAT;
        case ZEL_OE_OPEN_APPEND: return O_WRONLY | O_APPEND | O_CREAT;
        case ZEL_OE_OPEN_RW_TRUNC: return O_RDWR | O_CREAT | O_TRUNC;
        default: return -1;
    }
}

}  // namespace

int zel_oe_file_open(const char *path, int kind) {
    if (zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return -1;
    const int flags = zell_open_flags(kind);
    if (path == nullptr || flags < 0) {
        errno = EINVAL;
        return -1;
    }
    // A directory opened for reading would succeed on Linux; check first so
    // that a truncating open never touches one either.
    struct stat s;
    if (stat(path, &s) == 0 && S_ISDIR(s.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fstat(fd, &s) == 0 && S_ISDIR(s.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int zel_oe_file_create_excl(const char *path, int perm) {
    if (zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return -1;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, perm > 0 ? perm : 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int zel_oe_file_close(int fd) {
    // On Linux the descriptor is released even when close reports an error;
    // retrying could close a descriptor another thread just opened.
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

int64_t zel_oe_file_seek(int fd, int64_t offset, int whence) {
    const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    const off_t r = lseek(fd, static_cast<off_t>(offset), w);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

long zel_oe_file_read(int fd, void *buf, size_t len) {
    if (zel_oe_file_fault_refuse(ZEL_OE_FAULT_READ)) return -1;
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < len) {
        const ssize_t r = read(fd, p + got, len - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? static_cast<long>(got) : -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

long zel_oe_file_read_some(int fd, void *buf, size_t len) {
    if (zel_oe_file_fault_refuse(ZEL_OE_FAULT_READ)) return -1;
    for (;;) {
        const ssize_t r = read(fd, buf, len);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

long zel_oe_file_write(int fd, const void *buf, size_t len) {
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < len) {
        const size_t allowed = zell_budget_take(len - done);
        if (allowed == 0) {
            zel_oe_file_fault_refuse(ZEL_OE_FAULT_WRITE);  // counts the refusal, sets ENOSPC
            return -1;
        }
        const ssize_t w = write(fd, p + done, allowed);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (w == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<size_t>(w);
    }
    return static_cast<long>(len);
}

int zel_oe_file_fsync(int fd) { return fsync(fd) == 0 ? 0 : -1; }

void zel_oe_file_atfork_child(void (*fn)(void)) { pthread_atfork(nullptr, nullptr, fn); }

void zel_oe_file_write_fault_set(int64_t bytes) { zell_write_budget.store(bytes < 0 ? -1 : bytes); }

int zel_oe_file_stat(const char *path, Zel_Oe_Stat *st) {
    *st = Zel_Oe_Stat{};
    struct stat s;
    if (path == nullptr || stat(path, &s) != 0) return -1;
    zell_fill_stat(s, st);
    return 1;
}

int zel_oe_file_fstat(int fd, Zel_Oe_Stat *st) {
    *st = Zel_Oe_Stat{};
    struct stat s;
    if (fstat(fd, &s) != 0) return -1;
    zell_fill_stat(s, st);
    return 1;
}

int zel_oe_file_access(const char *path, int kind) {
    int m = 0;
    if (kind & 4) m |= R_OK;
    if (kind & 2) m |= W_OK;
    if (kind & 1) m |= X_OK;
    return path != nullptr && access(path, m == 0 ? F_OK : m) == 0 ? 1 : 0;
}

int zel_oe_file_chmod(const char *path, uint32_t mode) { return chmod(path, static_cast<mode_t>(mode)) == 0 ? 1 : -1; }

int zel_oe_file_unlink(const char *path) { return unlink(path) == 0 ? 1 : -1; }

int zel_oe_file_rename(const char *from, const char *to) {
    if (rename(from, to) == 0) return 1;
    if (errno != EXDEV) return -1;
    if (zel_oe_file_copy(from, to) != 1) return -1;
    return unlink(from) == 0 ? 1 : -1;
}

int zel_oe_dir_make(const char *path) { return mkdir(path, 0777) == 0 ? 1 : -1; }

int zel_oe_file_same(const char *a, const char *b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

int zel_oe_file_copy(const char *src, const char *dst) {
    if (zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return -1;
    int in;
    do {
        in = open(src, O_RDONLY | O_CLOEXEC);
    } while (in < 0 && errno == EINTR);
    if (in < 0) return -1;
    struct stat s;
    if (fstat(in, &s) != 0 || S_ISDIR(s.st_mode)) {
        const int e = S_ISDIR(s.st_mode) ? EISDIR : errno;
        close(in);
        errno = e;
        return -1;
    }
    struct stat d;
    if (stat(dst, &d) == 0) {
        if (d.st_dev == s.st_dev && d.st_ino == s.st_ino) {
            close(in);  // the same file: there is nothing to copy
            return 1;
        }
        if (S_ISDIR(d.st_mode)) {
            close(in);
            errno = EISDIR;
            return -1;
        }
    }
    // Write beside the destination and rename over it.
    std::string tmp = std::string(dst) + ".zelcp.XXXXXX";
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        close(in);
        errno = e;
        return -1;
    }
    int err = 0;
    bool plain = zell_write_budget.load() >= 0;  // fault injection needs the write path
    // The kernel copies in large steps (and shares extents where the file
    // system can); the source is read once, front to back.
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    int64_t left = static_cast<int64_t>(s.st_size);
    while (!plain && left > 0) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left > (1 << 30) ? (1 << 30) : left), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                plain = true;
                break;
            }
            err = errno;
            break;
        }
        if (n == 0) break;  // the file shrank while copying
        left -= n;
    }
    if (err == 0 && plain) {
        // Continue from wherever copy_file_range stopped (offsets are shared).
        std::vector<char> buf(1 << 20);
        for (;;) {
            const long r = zel_oe_file_read(in, buf.data(), buf.size());
            if (r < 0) {
                err = errno;
                break;
            }
            if (r == 0) break;
            if (zel_oe_file_write(out, buf.data(), static_cast<size_t>(r)) != r) {
                err = errno;
                break;
            }
        }
    }
    // Keep the mode and the modification time, as the copy of other builds does.
    if (err == 0 && fchmod(out, s.st_mode & 07777) != 0) err = errno;
    if (err == 0) {
        struct timespec times[2] = {s.st_atim, s.st_mtim};
        futimens(out, times);
    }
    if (close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    close(in);
    if (err == 0 && rename(tmp.c_str(), dst) != 0) err = errno;
    if (err != 0) {
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 1;
}

int zel_oe_dir_list(const char *path, std::vector<std::string> &names) {
    names.clear();
    DIR *d = opendir(path);
    if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? -1 : -2;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (e == nullptr) break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    const int e = errno;
    closedir(d);
    return e == 0 ? 1 : -2;
}

int zel_oe_spawn_wait(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char *> av;
    for (const auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string zel_oe_file_strerror(int err) {
    char buf[256];
    // GNU strerror_r returns the text (possibly a static string).
    const char *t = strerror_r(err, buf, sizeof buf);
    return t != nullptr ? std::string(t) : std::string("Unknown error");
}

int zel_oe_file_max_fd(void) {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 0x7fffffff) return 1023;
    return static_cast<int>(r.rlim_cur) - 1;
}

std::string zel_oe_path_resolve(const char *path) {
    if (path == nullptr) return std::string();
    char *r = realpath(path, nullptr);
    if (r == nullptr) return std::string();
    std::string out(r);
    free(r);
    return out;
}
