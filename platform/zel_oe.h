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

/* Start-up of the platform layer: records the 1601-to-1970 offset and makes
 * writes to a closed pipe fail with EPIPE instead of killing the process. */
void zel_oe_init(void);
/* Shutdown of the platform layer (nothing to stop on this platform). */
void zel_oe_cleanup(void);
/* Seconds from 1601-01-01 to 1970-01-01 (11644473600), computed at init. */
int64_t zel_oe_secs_1601_to_1970(void);

/* Identity. */
int zel_oe_host_name(char *buf, size_t size);   /* 0, or -1 */
int zel_oe_login_name(char *buf, size_t size);  /* 1, or -1 */
int zel_oe_getuid(void);
int zel_oe_getgid(void);
int zel_oe_getpid(void);
int32_t zel_oe_thread_id(void);

/* Process environment: the value or null; set returns 0 or -1. */
const char *zel_oe_getenv(const char *name);
int zel_oe_setenv(const char *name, const char *value);

/* Working directory: 1 or -1. */
int zel_oe_getcwd(char *buf, size_t size);
int zel_oe_chdir(const char *path);

/* Standard streams (through stdio, so ordering with printf is kept). */
void zel_oe_stdout_write(const char *text, size_t len);
void zel_oe_stderr_write(const char *text, size_t len);
void zel_oe_stdout_flush(void);
/* Reads one line from standard input without its line end into buf
 * (cut at size - 1 characters, the rest of the line is discarded).  Returns
 * the length, or -1 at end of input. */
int zel_oe_stdin_read_line(char *buf, size_t size);

/* Plain files used before (and beside) the file table. */
/* Appends len bytes with one write sequence to path (created 0600, no
 * symbolic link followed at the last component): 1, or -1. */
int zel_oe_file_append(const char *path, const void *data, size_t len);
int zel_oe_file_exists(const char *path);        /* 1 or 0 */
int zel_oe_file_remove(const char *path);        /* 1 or -1 */
/* Reads at most cap bytes of a regular file into buf: the count, or -1. */
long zel_oe_file_read_prefix(const char *path, char *buf, size_t cap);

/* The calling thread's errno, and its mapping onto the platform error codes
 * of zel_oe_win32_strerror (2 file not found, 3 path not found, 4 too many
 * open files, 5 access denied, 8 not enough memory, 87 invalid parameter). */
int zel_oe_errno(void);
int zel_oe_errno_to_win32(int err);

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
