/* zel_oe.h - the platform layer of the runtime core (internal).
 *
 * The portable packages call these functions instead of the operating
 * system; only platform/ includes OS headers.  Every descriptor the layer
 * opens is close-on-exec.
 */
#ifndef ZEL_OE_H
#define ZEL_OE_H

#include <stddef.h>
#include <stdint.h>

#include "zel_defs.h"

/* Results of the platform layer.  Every zel_oe_ function returns 0 on
 * success (or, where its job is to give one, a count or a descriptor >= 0)
 * and a negative ZEL_OE_E* code on failure.  Interrupted calls are retried
 * inside the layer, so no caller sees EINTR.  The codes are the negated
 * values of the system's error numbers, so every failure keeps its own text
 * (zel_oe_strerror); the names below are those callers compare with. */
#define ZEL_OE_EPERM (-1)
#define ZEL_OE_ENOENT (-2)
#define ZEL_OE_ESRCH (-3)
#define ZEL_OE_EIO (-5)
#define ZEL_OE_ENXIO (-6)
#define ZEL_OE_E2BIG (-7)
#define ZEL_OE_ENOEXEC (-8)
#define ZEL_OE_EBADF (-9)
#define ZEL_OE_ECHILD (-10)
#define ZEL_OE_EAGAIN (-11) /* also "would block" */
#define ZEL_OE_ENOMEM (-12)
#define ZEL_OE_EACCES (-13)
#define ZEL_OE_EFAULT (-14)
#define ZEL_OE_EBUSY (-16)
#define ZEL_OE_EEXIST (-17)
#define ZEL_OE_EXDEV (-18)
#define ZEL_OE_ENODEV (-19)
#define ZEL_OE_ENOTDIR (-20)
#define ZEL_OE_EISDIR (-21)
#define ZEL_OE_EINVAL (-22)
#define ZEL_OE_ENFILE (-23)
#define ZEL_OE_EMFILE (-24)
#define ZEL_OE_ETXTBSY (-26)
#define ZEL_OE_EFBIG (-27)
#define ZEL_OE_ENOSPC (-28)
#define ZEL_OE_ESPIPE (-29)
#define ZEL_OE_EROFS (-30)
#define ZEL_OE_EMLINK (-31)
#define ZEL_OE_EPIPE (-32)
#define ZEL_OE_ERANGE (-34)
#define ZEL_OE_ENAMETOOLONG (-36)
#define ZEL_OE_ENOSYS (-38)
#define ZEL_OE_ENOTEMPTY (-39)
#define ZEL_OE_ELOOP (-40)
#define ZEL_OE_EOVERFLOW (-75)
#define ZEL_OE_ENOTSOCK (-88)
#define ZEL_OE_EMSGSIZE (-90)
#define ZEL_OE_EPROTONOSUPPORT (-93)
#define ZEL_OE_EOPNOTSUPP (-95)
#define ZEL_OE_EAFNOSUPPORT (-97)
#define ZEL_OE_EADDRINUSE (-98)
#define ZEL_OE_EADDRNOTAVAIL (-99)
#define ZEL_OE_ENETDOWN (-100)
#define ZEL_OE_ENETUNREACH (-101)
#define ZEL_OE_ECONNABORTED (-103)
#define ZEL_OE_ECONNRESET (-104)
#define ZEL_OE_ENOBUFS (-105)
#define ZEL_OE_EISCONN (-106)
#define ZEL_OE_ENOTCONN (-107)
#define ZEL_OE_ETIMEDOUT (-110)
#define ZEL_OE_ECONNREFUSED (-111)
#define ZEL_OE_EHOSTUNREACH (-113)
#define ZEL_OE_EALREADY (-114)
#define ZEL_OE_EINPROGRESS (-115)
#define ZEL_OE_EDQUOT (-122)
#define ZEL_OE_ECANCELED (-125)
/* End of input (zel_oe_stdin_read_line): not a system error. */
#define ZEL_OE_EOF (-4095)
/* A failure the system gave no error number for (a resolver failure, an
 * unknown errno of 0). */
#define ZEL_OE_EOTHER (-4096)

/* The code for a system error number: the negated number for any errno > 0
 * (EWOULDBLOCK is ZEL_OE_EAGAIN), ZEL_OE_EOTHER for 0 or less. */
int zel_oe_error_from_errno(int err);
/* The code for the calling thread's errno as it stands now. */
int zel_oe_error_last(void);
/* The system's text for a code ("No such file or directory"): a string in
 * a buffer of the calling thread, valid until its next call.  "Unknown
 * error" for ZEL_OE_EOTHER; 0 gives "Success". */
const char *zel_oe_strerror(int code);

/* Start-up of the platform layer: records the 1601-to-1970 offset and makes
 * writes to a closed pipe fail with EPIPE instead of killing the process. */
void zel_oe_init(void);
/* Shutdown of the platform layer (nothing to stop on this platform). */
void zel_oe_cleanup(void);
/* Seconds from 1601-01-01 to 1970-01-01 (11644473600), computed at init. */
int64_t zel_oe_secs_1601_to_1970(void);

/* Identity: the host name and the login name of the effective user into
 * buf (cut to size): 0, or a code (ZEL_OE_ENOENT: the user has no name). */
int zel_oe_host_name(char *buf, size_t size);
int zel_oe_login_name(char *buf, size_t size);
int zel_oe_getuid(void);
int zel_oe_getgid(void);
int zel_oe_getpid(void);
int32_t zel_oe_thread_id(void);

/* Process environment: the value or null; set returns 0 or a code
 * (ZEL_OE_EINVAL for an empty name or one with '='). */
const char *zel_oe_getenv(const char *name);
int zel_oe_setenv(const char *name, const char *value);

/* Working directory: 0 or a code. */
int zel_oe_getcwd(char *buf, size_t size);
int zel_oe_chdir(const char *path);

/* Standard streams (through stdio, so ordering with printf is kept). */
void zel_oe_stdout_write(const char *text, size_t len);
void zel_oe_stderr_write(const char *text, size_t len);
void zel_oe_stdout_flush(void);
/* Reads one line from standard input without its line end into buf
 * (cut at size - 1 characters, the rest of the line is discarded).  Returns
 * the length, or ZEL_OE_EOF at end of input. */
int zel_oe_stdin_read_line(char *buf, size_t size);

/* Plain files used before (and beside) the file table. */
/* Appends len bytes with one write sequence to path (created 0600, no
 * symbolic link followed at the last component): 0, or a code. */
int zel_oe_file_append(const char *path, const void *data, size_t len);
/* A question, not an operation: 1 when path exists, else 0. */
int zel_oe_file_exists(const char *path);
int zel_oe_file_remove(const char *path); /* 0 or a code */
/* Reads at most cap bytes of a regular file into buf: the count, or a code
 * (ZEL_OE_EISDIR, ZEL_OE_EINVAL for another kind of entry). */
long zel_oe_file_read_prefix(const char *path, char *buf, size_t cap);

/* A ZEL_OE_E* code mapped onto the platform error codes of
 * zel_oe_win32_strerror (2 file not found, 3 path not found, 4 too many
 * open files, 5 access denied, 8 not enough memory, 87 invalid parameter);
 * another code gives the system's error number. */
int zel_oe_error_to_win32(int code);

/* Local time as "%X %a %b %d %Y" in the "C" locale. */
void zel_oe_local_time_string(char *buf, size_t size);

/* Ends the process with status (exit handlers run). */
ZEL_NORETURN void zel_oe_exit(int status);

/* Switches the calling thread to the "C" locale for formatted output and
 * back: enter returns what leave restores. */
void *zel_oe_c_locale_enter(void);
void zel_oe_c_locale_leave(void *previous);

/* The process's random() sequence (the default 128-byte state shared with
 * rand()), and its seed. */
long zel_oe_random_number(void);
void zel_oe_random_seed_set(unsigned seed);

#endif /* ZEL_OE_H */
