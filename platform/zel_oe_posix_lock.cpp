// Open-file-description range locks, positioned reads and writes,
// truncation and the temporary files of atomic replacement.

#include "platform/zel_oe_lock.h"

#include "platform/zel_oe.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// Wraps system calls on files so that a signal's EINTR restarts them and other failures come back
// as the library's own error codes. Range locks pass through one fcntl helper, and the positioned
// transfers loop until the whole length is done or they must stop. Temporary names carry host,
// process id and a process-wide counter. The stale check takes such a name apart again, so the
// format written by the creator and the parser must change together.
int ofd_lock(int fd, int cmd, short type, int64_t start, int64_t len) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required for open-file-description locks
    for (;;) {
        if (fcntl(fd, cmd, &fl) == 0) return 0;
        if (errno == EINTR) continue;
        return zel_oe_error_from_errno(errno);
    }
}

std::atomic<unsigned> zell_temp_counter{0};

}  // namespace

// Blocks until the range is free. The lock belongs to the open file description, so two separate
// opens conflict even within one process, while duplicated descriptors share it. A len of 0
// reaches to the end of the file, however far it grows.
int zel_oe_file_range_lock(int fd, int64_t start, int64_t len) {
    return ofd_lock(fd, F_OFD_SETLKW, F_WRLCK, start, len);
}

int zel_oe_file_range_unlock(int fd, int64_t start, int64_t len) {
    return ofd_lock(fd, F_OFD_SETLK, F_UNLCK, start, len);
}

// Returns fewer bytes than asked only at end of file or when an error follows a partial read; that
// error is then dropped in favour of the count.
long zel_oe_file_pread(int fd, void *buf, size_t len, int64_t offset) {
    char *p = static_cast<char *>(buf);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pread(fd, p + done, len - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : zel_oe_error_from_errno(errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

// Unlike the read, an error after a partial write returns the code, not the count, so the file may
// already hold the first part of the data.
long zel_oe_file_pwrite(int fd, const void *buf, size_t len, int64_t offset) {
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < len) {
        const ssize_t n = pwrite(fd, p + done, len - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return zel_oe_error_from_errno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

int zel_oe_file_truncate(int fd, int64_t len) {
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(len)) == 0) return 0;
        if (errno != EINTR) return zel_oe_error_from_errno(errno);
    }
}

int zel_oe_file_fchmod(int fd, uint32_t mode) {
    return fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : zel_oe_error_from_errno(errno);
}

// Flushes the directory's own entries, which syncing a file inside it need not do, so that a
// rename survives a crash. Null or empty means the current directory.
int zel_oe_dir_sync(const char *dir) {
    const int fd = open(dir != nullptr && dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return zel_oe_error_from_errno(errno);
    int r;
    do r = fsync(fd);
    while (r != 0 && errno == EINTR);
    // Taken before close, which may overwrite errno.
    const int err = r == 0 ? 0 : zel_oe_error_from_errno(errno);
    close(fd);
    return err;
}

namespace {

// This host's name as it goes into temporary file names ("" when unknown).
std::string host_name() {
    char h[256] = "";
    if (gethostname(h, sizeof h - 1) != 0) return "";
    h[sizeof h - 1] = '\0';
    // A slash would be read as a directory separator in the file name.
    for (char *p = h; *p != '\0'; ++p)
        if (*p == '/') *p = '_';
    return h;
}

bool all_digits(const std::string &s) {
    // At most 18 digits keeps the value within a signed 64-bit integer.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Returns an open descriptor with the name in out. The file sits in the target's directory because
// rename cannot cross file systems. For "/a/b.txt" on host h1, process 42, counter 0, dirlen is 3
// and the name "/a/.b.txt.h1.42.0.tmp".
int zel_oe_file_temp_beside(const char *path, char *out, size_t size) {
    const char *slash = strrchr(path, '/');
    const int dirlen = slash != nullptr ? static_cast<int>(slash - path + 1) : 0;
    const char *base = slash != nullptr ? slash + 1 : path;
    const std::string host = host_name();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned n = zell_temp_counter.fetch_add(1);
        const int w = snprintf(out, size, "%.*s.%s.%s.%ld.%u.tmp", dirlen, path, base, host.c_str(),
                               static_cast<long>(getpid()), n);
        if (w < 0 || static_cast<size_t>(w) >= size) return ZEL_OE_ENAMETOOLONG;
        int fd;
        // O_EXCL makes creation fail if the name exists; the loop then tries the next counter
        // value.
        do fd = open(out, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return zel_oe_error_from_errno(errno);
    }
    return ZEL_OE_EEXIST;
}

int zel_oe_file_temp_stale(const char *dir, const char *name, int64_t min_age) {
    // ".<base>.<host>.<pid>.<n>.tmp", read from the end.
    const std::string f = name != nullptr ? name : "";
    const std::string suffix = ".tmp";
    if (f.size() < 2 + suffix.size() || f[0] != '.' || f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    std::string rest = f.substr(1, f.size() - 1 - suffix.size());  // <base>.<host>.<pid>.<n>
    // Cuts from the end because base and host may contain dots themselves: "b.txt.h1.42.0" gives n
    // "0", then pid "42", leaving "b.txt.h1".
    auto cut_last = [&rest](std::string &part) {
        const size_t dot = rest.rfind('.');
        if (dot == std::string::npos) return false;
        part = rest.substr(dot + 1);
        rest.resize(dot);
        return true;
    };
    std::string n, pid;
    if (!cut_last(n) || !all_digits(n) || !cut_last(pid) || !all_digits(pid)) return 0;
    const std::string host = host_name();
    // A process id means something only on its own host, so an unknown or different host is never
    // stale. The extra 2 demands a dot and at least one base character.
    if (host.empty() || rest.size() < host.size() + 2 ||
        rest.compare(rest.size() - host.size(), host.size(), host) != 0 || rest[rest.size() - host.size() - 1] != '.')
        return 0;
    // A process id of this host that is not running: nobody will rename it.
    const long p = strtol(pid.c_str(), nullptr, 10);
    if (p <= 0 || p == static_cast<long>(getpid())) return 0;
    // Signal 0 only probes. Any error but ESRCH, such as EPERM, leaves the process possibly alive.
    if (kill(static_cast<pid_t>(p), 0) == 0 || errno != ESRCH) return 0;
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/') path += '/';
    path += f;
    struct stat st;
    // lstat does not follow a symbolic link, so a link fails the regular-file test.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (min_age > 0 && time(nullptr) - st.st_mtime < min_age) return 0;
    return 1;
}
