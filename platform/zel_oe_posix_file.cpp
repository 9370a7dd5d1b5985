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

#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"

// Wraps POSIX calls for files, directories and child processes, turning errno into the package's
// own codes. Opens, reads and copies first ask zel_oe_file_fault_refuse whether they must fail,
// while zel_oe_file_write draws on zell_write_budget, an atomic shared by all threads. A rename
// that crosses file systems falls back to the copy, and the copy can use the read and write loops,
// so injected faults reach those paths too. Interrupted transfers are resumed here, so callers
// need no EINTR loop of their own.
extern char **environ;

namespace {

// Bytes that may still be written before writes fail; -1 means no limit.
std::atomic<int64_t> zell_write_budget{-1};

// Takes up to `want` bytes from the budget: how many may be written now.
size_t zell_budget_take(size_t want) {
    // A failed exchange reloads cur, so the share is worked out again from the newest budget and
    // two threads never get the same bytes. With a budget of 10, a request for 4 gets 4 and leaves
    // 6, a request for 8 then gets 6, and the next gets 0. A negative budget skips the loop and
    // grants everything.
    int64_t cur = zell_write_budget.load();
    while (cur >= 0) {
        const int64_t give = static_cast<int64_t>(want) < cur ? static_cast<int64_t>(want) : cur;
        if (zell_write_budget.compare_exchange_weak(cur, cur - give)) return static_cast<size_t>(give);
    }
    return want;
}

// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type. The type
// survives only in is_dir and is_reg, which are both 0 for a pipe, socket or device.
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

// ZEL_OE_OPEN_READ_WRITE keeps existing content, whereas ZEL_OE_OPEN_RW_TRUNC empties it. An
// unknown kind gives -1, which the caller must test before adding further flags.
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

namespace {

// Sets errno to the code's number too, so that a later zel_oe_error_last
// still names the failure; returns the code.
int zell_fail(int code) {
    errno = -code;
    return code;
}

}  // namespace

// The fault hook comes before the argument checks, so even a call with a null path uses up one
// permitted open while injection is on.
int zel_oe_file_open(const char *path, int kind) {
    if (const int refused = zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return refused;
    const int flags = zell_open_flags(kind);
    if (path == nullptr || flags < 0) return zell_fail(ZEL_OE_EINVAL);
    // A directory opened for reading would succeed on Linux; check first so
    // that a truncating open never touches one either.
    struct stat s;
    if (stat(path, &s) == 0 && S_ISDIR(s.st_mode)) return zell_fail(ZEL_OE_EISDIR);
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return zel_oe_error_last();
    // The path may have come to name a directory since the first check, so the opened descriptor
    // itself is tested as well.
    if (fstat(fd, &s) == 0 && S_ISDIR(s.st_mode)) {
        close(fd);
        return zell_fail(ZEL_OE_EISDIR);
    }
    return fd;
}

// O_EXCL makes the call fail if the name exists, even as a dangling link, so a returned descriptor
// belongs to a newly created file. A perm of 0 or less means 0600; the umask still applies.
int zel_oe_file_create_excl(const char *path, int perm) {
    if (const int refused = zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return refused;
    if (path == nullptr) return zell_fail(ZEL_OE_EINVAL);
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, perm > 0 ? perm : 0600);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? zel_oe_error_last() : fd;
}

int zel_oe_file_close(int fd) {
    // On Linux the descriptor is released even when close reports an error;
    // retrying could close a descriptor another thread just opened.
    return close(fd) == 0 || errno == EINTR ? 0 : zel_oe_error_last();
}

// Any whence other than 0 or 1 counts from the end of the file. The result is the new absolute
// position.
int64_t zel_oe_file_seek(int fd, int64_t offset, int whence) {
    const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    const off_t r = lseek(fd, static_cast<off_t>(offset), w);
    return r < 0 ? zel_oe_error_last() : static_cast<int64_t>(r);
}

// Repeats read until len bytes are there or the file ends, so a short count means end of file or a
// failure after some data.
long zel_oe_file_read(int fd, void *buf, size_t len) {
    if (const int refused = zel_oe_file_fault_refuse(ZEL_OE_FAULT_READ)) return refused;
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < len) {
        const ssize_t r = read(fd, p + got, len - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Bytes already in the buffer are reported rather than lost; an error that persists
            // shows up in the next call.
            return got > 0 ? static_cast<long>(got) : zel_oe_error_last();
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

// Returns after the first successful read, however short, so a pipe or terminal does not block
// until the whole buffer is full. A result of 0 for a nonzero len means the end.
long zel_oe_file_read_some(int fd, void *buf, size_t len) {
    if (const int refused = zel_oe_file_fault_refuse(ZEL_OE_FAULT_READ)) return refused;
    for (;;) {
        const ssize_t r = read(fd, buf, len);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return zel_oe_error_last();
    }
}

// Returns len or a negative code, never a partial count, yet bytes written before a failure stay
// in the file. With a budget of 10 and len 16, up to 10 bytes go out before the budget is empty
// and the call returns ZEL_OE_ENOSPC.
long zel_oe_file_write(int fd, const void *buf, size_t len) {
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < len) {
        const size_t allowed = zell_budget_take(len - done);
        if (allowed == 0) return zel_oe_file_fault_refuse(ZEL_OE_FAULT_WRITE);  // counts the refusal: ENOSPC
        const ssize_t w = write(fd, p + done, allowed);
        if (w < 0) {
            if (errno == EINTR) continue;
            return zel_oe_error_last();
        }
        // No progress on a nonempty request would make this loop spin forever, so it is reported
        // as a full disk.
        if (w == 0) return zell_fail(ZEL_OE_ENOSPC);
        done += static_cast<size_t>(w);
    }
    return static_cast<long>(len);
}

int zel_oe_file_fsync(int fd) {
    while (fsync(fd) != 0)
        if (errno != EINTR) return zel_oe_error_last();
    return 0;
}

void zel_oe_file_atfork_child(void (*fn)(void)) { pthread_atfork(nullptr, nullptr, fn); }

// Replaces what is left of the budget instead of adding to it. Every negative value becomes -1,
// and 0 refuses the next nonempty write.
void zel_oe_file_write_fault_set(int64_t bytes) { zell_write_budget.store(bytes < 0 ? -1 : bytes); }

// The result is cleared first, so exists stays 0 when the call fails. Links are followed.
int zel_oe_file_stat(const char *path, Zel_Oe_Stat *st) {
    *st = Zel_Oe_Stat{};
    struct stat s;
    if (path == nullptr) return zell_fail(ZEL_OE_EINVAL);
    if (stat(path, &s) != 0) return zel_oe_error_last();
    zell_fill_stat(s, st);
    return 0;
}

int zel_oe_file_fstat(int fd, Zel_Oe_Stat *st) {
    *st = Zel_Oe_Stat{};
    struct stat s;
    if (fstat(fd, &s) != 0) return zel_oe_error_last();
    zell_fill_stat(s, st);
    return 0;
}

// The bits of kind follow the octal permission digits: 6 asks for read and write, and 0 asks only
// whether the path exists. The access call judges by the real user id, not the effective one.
int zel_oe_file_access(const char *path, int kind) {
    int m = 0;
    if (kind & 4) m |= R_OK;
    if (kind & 2) m |= W_OK;
    if (kind & 1) m |= X_OK;
    if (path == nullptr) return zell_fail(ZEL_OE_EINVAL);
    return access(path, m == 0 ? F_OK : m) == 0 ? 0 : zel_oe_error_last();
}

int zel_oe_file_chmod(const char *path, uint32_t mode) {
    return chmod(path, static_cast<mode_t>(mode)) == 0 ? 0 : zel_oe_error_last();
}

int zel_oe_file_unlink(const char *path) { return unlink(path) == 0 ? 0 : zel_oe_error_last(); }

// Across file systems this is a copy followed by a removal, not one atomic step. If the removal
// fails, both files remain and the error is returned.
int zel_oe_file_rename(const char *from, const char *to) {
    if (rename(from, to) == 0) return 0;
    if (errno != EXDEV) return zel_oe_error_last();
    if (const int code = zel_oe_file_copy(from, to)) return code;
    return unlink(from) == 0 ? 0 : zel_oe_error_last();
}

int zel_oe_dir_make(const char *path) { return mkdir(path, 0777) == 0 ? 0 : zel_oe_error_last(); }

// Device and inode together identify a file, so hard links and symbolic links to one file compare
// equal. A path that cannot be examined gives 0.
int zel_oe_file_same(const char *a, const char *b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

// The data goes to a temporary file that replaces dst only at the end, so until then dst keeps its
// old content and a failed copy leaves it alone.
int zel_oe_file_copy(const char *src, const char *dst) {
    if (const int refused = zel_oe_file_fault_refuse(ZEL_OE_FAULT_OPEN)) return refused;
    int in;
    do {
        in = open(src, O_RDONLY | O_CLOEXEC);
    } while (in < 0 && errno == EINTR);
    if (in < 0) return zel_oe_error_last();
    struct stat s;
    if (fstat(in, &s) != 0) {
        // The code is taken before close, which may change errno; zell_fail then puts the number
        // back.
        const int code = zel_oe_error_last();
        close(in);
        return zell_fail(code);
    }
    if (S_ISDIR(s.st_mode)) {
        close(in);
        return zell_fail(ZEL_OE_EISDIR);
    }
    struct stat d;
    if (stat(dst, &d) == 0) {
        if (d.st_dev == s.st_dev && d.st_ino == s.st_ino) {
            close(in);  // the same file: there is nothing to copy
            return 0;
        }
        if (S_ISDIR(d.st_mode)) {
            close(in);
            return zell_fail(ZEL_OE_EISDIR);
        }
    }
    // Write beside the destination and rename over it.
    std::string tmp = std::string(dst) + ".zelcp.XXXXXX";
    int out;
    do {
        // Creates the file under a unique name in the destination's directory, so the final rename
        // stays in one directory.
        out = mkostemp(tmp.data(), O_CLOEXEC);
    } while (out < 0 && errno == EINTR);
    if (out < 0) {
        const int code = zel_oe_error_last();
        close(in);
        return zell_fail(code);
    }
    // Holds a positive errno number, or 0 while all is well. Later steps run only while it is 0,
    // apart from the clean-up, so the first failure is the one reported.
    int err = 0;
    bool plain = zell_write_budget.load() >= 0;  // fault injection needs the write path
    // The kernel copies in large steps (and shares extents where the file
    // system can); the source is read once, front to back.
    posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    int64_t left = static_cast<int64_t>(s.st_size);
    while (!plain && left > 0) {
        // Null offsets make the kernel advance both descriptors' own positions, which the fallback
        // loop relies on. A request is capped at 1 GiB, so a 2.5 GiB file takes at least three
        // calls.
        const ssize_t n =
            copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left > (1 << 30) ? (1 << 30) : left), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These errors say that the kernel or the file systems cannot copy this way, so
            // ordinary reads and writes take over. Any other error ends the copy.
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
                err = static_cast<int>(-r);
                break;
            }
            if (r == 0) break;
            const long w = zel_oe_file_write(out, buf.data(), static_cast<size_t>(r));
            if (w != r) {
                err = w < 0 ? static_cast<int>(-w) : ENOSPC;
                break;
            }
        }
    }
    // Keep the mode and the modification time, as the copy of other builds does.
    if (err == 0 && fchmod(out, s.st_mode & 07777) != 0) err = errno;
    // The times are set after the last write, because writing would change the modification time
    // again.
    if (err == 0) {
        struct timespec times[2] = {s.st_atim, s.st_mtim};
        futimens(out, times);
    }
    // Close can report a delayed write error, so it is checked before the rename lets the new file
    // replace dst.
    if (close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    close(in);
    if (err == 0 && rename(tmp.c_str(), dst) != 0) err = errno;
    if (err != 0) {
        unlink(tmp.c_str());
        return zell_fail(zel_oe_error_from_errno(err));
    }
    return 0;
}

// Names come in the order readdir gives them, unsorted. After a read error the list still holds
// those found so far.
int zel_oe_dir_list(const char *path, std::vector<std::string> &names) {
    names.clear();
    DIR *d = opendir(path);
    if (d == nullptr) return zel_oe_error_last();
    for (;;) {
        // A null from readdir means either the end or an error, and only an errno cleared
        // beforehand tells them apart.
        errno = 0;
        struct dirent *e = readdir(d);
        if (e == nullptr) break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    const int e = errno;
    closedir(d);
    return e == 0 ? 0 : zel_oe_error_from_errno(e);
}

// Looks argv[0] up in PATH, waits for the child and returns its exit status. A child ended by a
// signal gives ZEL_OE_ECHILD.
int zel_oe_spawn_wait(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty()) return ZEL_OE_EINVAL;
    std::vector<char *> av;
    // The pointers borrow the strings in argv, which must stay unchanged during the spawn; the
    // null added below ends the list.
    for (const auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    pid_t pid;
    // This call returns its error number directly instead of through errno.
    if (const int err = posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ))
        return zel_oe_error_from_errno(err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return zel_oe_error_last();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ZEL_OE_ECHILD;
}

// Gives the highest usable descriptor number under the soft limit: a limit of 1024 gives 1023. The
// same 1023 serves when the limit is unknown, unlimited or too large for an int.
int zel_oe_file_max_fd(void) {
    struct rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 0x7fffffff) return 1023;
    return static_cast<int>(r.rlim_cur) - 1;
}

std::string zel_oe_path_resolve(const char *path) {
    if (path == nullptr) return std::string();
    // With a null buffer realpath allocates the result, so it must be freed here. It fails if a
    // component of the path does not exist, which gives an empty string.
    char *r = realpath(path, nullptr);
    if (r == nullptr) return std::string();
    std::string out(r);
    free(r);
    return out;
}
