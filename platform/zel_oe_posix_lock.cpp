// Open-file-description range locks, positioned reads and writes,
// truncation and the temporary files of atomic replacement.

#include "platform/zel_oe_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

int ofd_lock(int fd, int cmd, short type, int64_t start, int64_t len) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required for open-file-description locks
    for (;;) {
        if (fcntl(fd, cmd, &fl) == 0) return 1;
        if (errno == EINTR) continue;
        return -1;
    }
}

std::atomic<unsigned> zell_temp_counter{0};

}  // namespace

int zel_oe_file_range_lock(int fd, int64_t start, int64_t len) { return ofd_lock(fd, F_OFD_SETLKW, F_WRLCK, start, len); }

int zel_oe_file_range_trylock(int fd, int64_t start, int64_t len) {
    if (ofd_lock(fd, F_OFD_SETLK, F_WRLCK, start, len) == 1) return 1;
    return errno == EAGAIN || errno == EACCES ? 0 : -1;
}

int zel_oe_file_range_unlock(int fd, int64_t start, int64_t len) { return ofd_lock(fd, F_OFD_SETLK, F_UNLCK, start, len); }

long zel_oe_file_pread(int fd, void *buf, size_t len, int64_t offset) {
    char *p = static_cast<char *>(buf);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pread(fd, p + done, len - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long zel_oe_file_pwrite(int fd, const void *buf, size_t len, int64_t offset) {
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pwrite(fd, p + done, len - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

int zel_oe_file_truncate(int fd, int64_t len) {
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(len)) == 0) return 1;
        if (errno != EINTR) return -1;
    }
}

int zel_oe_file_fchmod(int fd, uint32_t mode) { return fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 1 : -1; }

int zel_oe_dir_sync(const char *dir) {
    const int fd = open(dir != nullptr && dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const int r = fsync(fd);
    close(fd);
    return r == 0 ? 1 : -1;
}

int zel_oe_file_temp_beside(const char *path, char *out, size_t size) {
    const char *slash = strrchr(path, '/');
    const int dirlen = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
    const char *base = slash != nullptr ? slash + 1 : path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned n = zell_temp_counter.fetch_add(1);
        const int w = snprintf(out, size, "%.*s.%s.%ld.%u.tmp", dirlen, path, base, static_cast<long>(getpid()), n);
        if (w < 0 || static_cast<size_t>(w) >= size) return -1;
        const int fd = open(out, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}
