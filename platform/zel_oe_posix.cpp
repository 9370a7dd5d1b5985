// POSIX platform layer of the runtime core: identity, environment, working
// directory, standard streams, plain files, error codes and local time.

#include "platform/zel_oe.h"
#include "platform/zel_oe_time.h"
#include "zel_error.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

// Wraps POSIX calls so that callers see one convention: 0, a count or text on success, and a
// negative ZEL_OE_E* code on failure. Failing calls leave their reason in errno, which is turned
// into a code at once, before any cleanup can overwrite it; codes can then be turned into text or
// into Win32 numbers. Text is copied into the caller's buffer and cut to fit, or returned from
// per-thread storage that the next call on that thread may overwrite. The 1601 offset is cached
// process-wide and computed on demand if initialisation has not run yet.
int64_t zell_secs_1601_to_1970 = 0;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t zell_days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the counted year.
    y -= m <= 2;
    // Eras are 400-year blocks. The -399 makes the division round down for negative years, which
    // keeps yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. For 1601-01-01: era 4, doe
    // 306, so 584388 + 306 - 719468 = -134774.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Created on the first call and kept for the life of the process, so threads that have switched to
// it never hold a freed locale.
locale_t zell_c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

// The ignored SIGPIPE applies to the whole process and is inherited by programs started with exec.
void zel_oe_init(void) {
    // 1601-01-01 00:00:00 UTC counted from the 1970 epoch, negated.
    zell_secs_1601_to_1970 = -zell_days_from_civil(1601, 1, 1) * 86400;
    // Writes to a broken pipe report EPIPE to the caller.
    signal(SIGPIPE, SIG_IGN);
}

void zel_oe_cleanup(void) {}

int64_t zel_oe_secs_1601_to_1970(void) {
    // Zero means not computed yet; the real value is 134774 * 86400 = 11644473600.
    if (zell_secs_1601_to_1970 == 0) zell_secs_1601_to_1970 = -zell_days_from_civil(1601, 1, 1) * 86400;
    return zell_secs_1601_to_1970;
}

int zel_oe_host_name(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return ZEL_OE_EINVAL;
    if (gethostname(buf, size) != 0) {
        const int code = zel_oe_error_last();
        buf[0] = '\0';
        return code;
    }
    // gethostname may leave a truncated name without a terminator.
    buf[size - 1] = '\0';
    return 0;
}

// Looks up the effective user, whereas zel_oe_getuid reports the real one. An account entry that
// does not fit in scratch comes back as the ERANGE code.
int zel_oe_login_name(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return ZEL_OE_EINVAL;
    struct passwd pw;
    struct passwd *res = nullptr;
    char scratch[4096];
    int err;
    do {
        err = getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &res);
    } while (err == EINTR);
    if (err != 0) return zel_oe_error_from_errno(err);
    // getpwuid_r reports an unknown user as success with a null result, so that case needs its own
    // code.
    if (res == nullptr || res->pw_name == nullptr || res->pw_name[0] == '\0') return ZEL_OE_ENOENT;
    // pw_name points into scratch, so it must be copied before returning; a long name is cut
    // without an error.
    snprintf(buf, size, "%s", res->pw_name);
    return 0;
}

int zel_oe_getuid(void) { return static_cast<int>(getuid()); }
int zel_oe_getgid(void) { return static_cast<int>(getgid()); }
int zel_oe_getpid(void) { return static_cast<int>(getpid()); }
int32_t zel_oe_thread_id(void) { return static_cast<int32_t>(syscall(SYS_gettid)); }

const char *zel_oe_getenv(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    return getenv(name);
}

int zel_oe_setenv(const char *name, const char *value) {
    // An '=' in the name would make the environment entry ambiguous, since it separates name from
    // value.
    if (name == nullptr || name[0] == '\0' || strchr(name, '=') != nullptr) return ZEL_OE_EINVAL;
    return setenv(name, value ? value : "", 1) == 0 ? 0 : zel_oe_error_last();
}

int zel_oe_getcwd(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return ZEL_OE_EINVAL;
    if (getcwd(buf, size) == nullptr) {
        const int code = zel_oe_error_last();
        buf[0] = '\0';
        return code;
    }
    return 0;
}

int zel_oe_chdir(const char *path) {
    if (path == nullptr) return ZEL_OE_EINVAL;
    return chdir(path) == 0 ? 0 : zel_oe_error_last();
}

void zel_oe_stdout_write(const char *text, size_t len) {
    if (len) fwrite(text, 1, len, stdout);
}

void zel_oe_stderr_write(const char *text, size_t len) {
    if (len) fwrite(text, 1, len, stderr);
    fflush(stderr);
}

void zel_oe_stdout_flush(void) { fflush(stdout); }

// Returns the stored length, so an empty line gives 0 and only input that ends before any
// character gives ZEL_OE_EOF. A last line without a newline is still returned.
int zel_oe_stdin_read_line(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return ZEL_OE_EINVAL;
    size_t n = 0;
    int c;
    bool any = false;
    for (;;) {
        c = getc(stdin);
        if (c == EOF) {
            // A signal that cut the read short is not the end of input.
            if (ferror(stdin) && errno == EINTR) {
                clearerr(stdin);
                continue;
            }
            break;
        }
        any = true;
        if (c == '\n') break;
        // Keeps one byte for the terminator. The rest of a long line is read and dropped: with
        // size 4, "abcdef" stores "abc" and returns 3, and the next call starts on the next line.
        if (n + 1 < size) buf[n++] = static_cast<char>(c);
    }
    // Clears the sticky end-of-file state so that a later call can read again, for example from a
    // terminal.
    if (c == EOF) clearerr(stdin);
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    if (!any) return ZEL_OE_EOF;
    return static_cast<int>(n);
}

// Creates a missing file for the owner only and refuses a path whose last component is a symbolic
// link. Bytes written before a failure stay in the file.
int zel_oe_file_append(const char *path, const void *data, size_t len) {
    if (path == nullptr || path[0] == '\0') return ZEL_OE_EINVAL;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return zel_oe_error_last();
    const char *p = static_cast<const char *>(data);
    size_t left = len;
    int result = 0;
    // write may take only part of the data, so the loop continues from where it stopped.
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            result = zel_oe_error_last();
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    // Close can report a delayed write error, but an earlier error takes precedence. EINTR is
    // ignored because Linux has already released the descriptor.
    if (close(fd) != 0 && result == 0 && errno != EINTR) result = zel_oe_error_last();
    return result;
}

// Follows symbolic links, so a dangling link counts as absent, as does a path that cannot be
// examined.
int zel_oe_file_exists(const char *path) {
    struct stat st;
    return (path != nullptr && stat(path, &st) == 0) ? 1 : 0;
}

int zel_oe_file_remove(const char *path) {
    if (path == nullptr) return ZEL_OE_EINVAL;
    return unlink(path) == 0 ? 0 : zel_oe_error_last();
}

// Reads up to cap bytes and adds no terminator. A read error discards the count even when some
// bytes have already arrived in buf.
long zel_oe_file_read_prefix(const char *path, char *buf, size_t cap) {
    if (path == nullptr || buf == nullptr) return ZEL_OE_EINVAL;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return zel_oe_error_last();
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The repeated fstat tells a failed call from a file of the wrong kind: a directory gives
        // ZEL_OE_EISDIR, other non-regular files ZEL_OE_EINVAL.
        const int code = fstat(fd, &st) != 0   ? zel_oe_error_last()
                         : S_ISDIR(st.st_mode) ? ZEL_OE_EISDIR
                                               : ZEL_OE_EINVAL;
        close(fd);
        return code;
    }
    size_t got = 0;
    while (got < cap) {
        ssize_t r = read(fd, buf + got, cap - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            const int code = zel_oe_error_last();
            close(fd);
            return code;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    return static_cast<long>(got);
}

// The codes of zel_oe.h are the negated Linux error numbers; these checks
// keep the names and the system's numbers in step.
static_assert(
    ZEL_OE_EPERM == -EPERM && ZEL_OE_ENOENT == -ENOENT && ZEL_OE_ESRCH == -ESRCH && ZEL_OE_EIO == -EIO &&
        ZEL_OE_ENXIO == -ENXIO && ZEL_OE_E2BIG == -E2BIG && ZEL_OE_ENOEXEC == -ENOEXEC && ZEL_OE_EBADF == -EBADF &&
        ZEL_OE_ECHILD == -ECHILD && ZEL_OE_EAGAIN == -EAGAIN && ZEL_OE_EAGAIN == -EWOULDBLOCK &&
        ZEL_OE_ENOMEM == -ENOMEM && ZEL_OE_EACCES == -EACCES && ZEL_OE_EFAULT == -EFAULT && ZEL_OE_EBUSY == -EBUSY &&
        ZEL_OE_EEXIST == -EEXIST && ZEL_OE_EXDEV == -EXDEV && ZEL_OE_ENODEV == -ENODEV && ZEL_OE_ENOTDIR == -ENOTDIR &&
        ZEL_OE_EISDIR == -EISDIR && ZEL_OE_EINVAL == -EINVAL && ZEL_OE_ENFILE == -ENFILE && ZEL_OE_EMFILE == -EMFILE &&
        ZEL_OE_ETXTBSY == -ETXTBSY && ZEL_OE_EFBIG == -EFBIG && ZEL_OE_ENOSPC == -ENOSPC && ZEL_OE_ESPIPE == -ESPIPE &&
        ZEL_OE_EROFS == -EROFS && ZEL_OE_EMLINK == -EMLINK && ZEL_OE_EPIPE == -EPIPE && ZEL_OE_ERANGE == -ERANGE &&
        ZEL_OE_ENAMETOOLONG == -ENAMETOOLONG && ZEL_OE_ENOSYS == -ENOSYS && ZEL_OE_ENOTEMPTY == -ENOTEMPTY &&
        ZEL_OE_ELOOP == -ELOOP && ZEL_OE_EOVERFLOW == -EOVERFLOW && ZEL_OE_ENOTSOCK == -ENOTSOCK &&
        ZEL_OE_EMSGSIZE == -EMSGSIZE && ZEL_OE_EPROTONOSUPPORT == -EPROTONOSUPPORT &&
        ZEL_OE_EOPNOTSUPP == -EOPNOTSUPP && ZEL_OE_EAFNOSUPPORT == -EAFNOSUPPORT && ZEL_OE_EADDRINUSE == -EADDRINUSE &&
        ZEL_OE_EADDRNOTAVAIL == -EADDRNOTAVAIL && ZEL_OE_ENETDOWN == -ENETDOWN && ZEL_OE_ENETUNREACH == -ENETUNREACH &&
        ZEL_OE_ECONNABORTED == -ECONNABORTED && ZEL_OE_ECONNRESET == -ECONNRESET && ZEL_OE_ENOBUFS == -ENOBUFS &&
        ZEL_OE_EISCONN == -EISCONN && ZEL_OE_ENOTCONN == -ENOTCONN && ZEL_OE_ETIMEDOUT == -ETIMEDOUT &&
        ZEL_OE_ECONNREFUSED == -ECONNREFUSED && ZEL_OE_EHOSTUNREACH == -EHOSTUNREACH && ZEL_OE_EALREADY == -EALREADY &&
        ZEL_OE_EINPROGRESS == -EINPROGRESS && ZEL_OE_EDQUOT == -EDQUOT && ZEL_OE_ECANCELED == -ECANCELED,
    "the ZEL_OE_E* codes are the negated error numbers");
static_assert(ZEL_OE_EOTHER < -4000, "ZEL_OE_EOTHER lies beyond every error number");

// The result is negative even for err 0 or a number outside the range, so a failure never looks
// like success.
int zel_oe_error_from_errno(int err) { return err > 0 && err < -ZEL_OE_EOF ? -err : ZEL_OE_EOTHER; }

int zel_oe_error_last(void) { return zel_oe_error_from_errno(errno); }

const char *zel_oe_strerror(int code) {
    static thread_local char buf[256];
    if (code == ZEL_OE_EOF) return "End of file";
    // Code 0 passes this test and gets the system's text for no error.
    if (code > 0 || code <= ZEL_OE_EOF) return "Unknown error";
    // GNU strerror_r returns the text (possibly a static string).
    const char *t = strerror_r(-code, buf, sizeof buf);
    return t != nullptr ? t : "Unknown error";
}

int zel_oe_error_to_win32(int code) {
    // Positive codes, ZEL_OE_EOF and anything below it become 0; error numbers without a case
    // below pass through unchanged, so EEXIST gives 17.
    const int err = code < 0 && code > ZEL_OE_EOF ? -code : 0;
    switch (err) {
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
        case ENOMEM: return 8;
        case EINVAL: return 87;
        default: return err;
    }
}

void zel_oe_local_time_string(char *buf, size_t size) {
    if (buf == nullptr || size == 0) return;
    // Converting to local time takes the time-zone lock; reports come in
    // bursts, so each thread keeps the text of the last second it formatted.
    static thread_local time_t cached_second = -1;
    static thread_local char cached[64];
    const time_t now = time(nullptr);
    if (now != cached_second) {
        // Through the calendar functions, which keep the time-zone lock
        // free for a forked child.
        zel_oe_tm tmv;
        if (zel_oe_localtime(static_cast<int64_t>(now), &tmv) != 0 ||
            zel_oe_strftime_c(cached, sizeof cached, "%X %a %b %d %Y", &tmv) == 0)
            cached[0] = '\0';
        // Set even when formatting failed, so the empty text is kept until the second changes.
        cached_second = now;
    }
    snprintf(buf, size, "%s", cached);
}

void zel_oe_exit(int status) {
    fflush(stdout);
    exit(status);
}

// Names numbers such as those from zel_oe_error_to_win32: ENOENT becomes 2, then "File not found".
// Others go into a per-thread buffer, as in "Error 17".
const char *zel_oe_win32_strerror(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Path not found";
        case 4: return "Too many open files";
        case 5: return "Access denied";
        case 8: return "Not enough memory";
        case 87: return "Invalid parameter";
        case 259: return "No more items";
        default: break;
    }
    static thread_local char buf[256];
    snprintf(buf, sizeof buf, "Error %d", code);
    return buf;
}

// The generator state is shared by the whole process, so draws on other threads affect which
// number a caller gets.
long zel_oe_random_number(void) { return random(); }
void zel_oe_random_seed_set(unsigned seed) { srandom(seed); }

// Switches only the calling thread and returns its previous locale, which the same thread must
// hand to zel_oe_c_locale_leave.
void *zel_oe_c_locale_enter(void) { return static_cast<void *>(uselocale(zell_c_locale())); }

void zel_oe_c_locale_leave(void *previous) { uselocale(static_cast<locale_t>(previous)); }
