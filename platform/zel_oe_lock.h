/* zel_oe_lock.h - record locks and positioned I/O for the typed-file package
 * (internal).
 *
 * Range locks are open-file-description locks: they belong to the open file
 * description, so closing another descriptor of the same file does not drop
 * them, and two descriptions in one process exclude each other as two
 * processes do.  They are released when the description is closed.
 *
 * Results follow the platform convention (platform/zel_oe.h): 0, a count or
 * a descriptor on success, a negative ZEL_OE_E* code on failure; interrupted
 * calls are retried here.
 */
#ifndef ZEL_OE_LOCK_H
#define ZEL_OE_LOCK_H

#include <stddef.h>
#include <stdint.h>

/* Takes an exclusive lock on [start, start + len) of the OS descriptor,
 * waiting for it: 0 or a code. */
int zel_oe_file_range_lock(int fd, int64_t start, int64_t len);
/* Releases the range: 0 or a code. */
int zel_oe_file_range_unlock(int fd, int64_t start, int64_t len);
/* pread / pwrite of the whole length (looping): the count (short only at
 * the end of the file, or when a read fails after some bytes), or a code. */
long zel_oe_file_pread(int fd, void *buf, size_t len, int64_t offset);
long zel_oe_file_pwrite(int fd, const void *buf, size_t len, int64_t offset);
/* Cuts or extends the file to len bytes: 0 or a code. */
int zel_oe_file_truncate(int fd, int64_t len);
/* Sets the permission bits of an open file: 0 or a code. */
int zel_oe_file_fchmod(int fd, uint32_t mode);
/* Flushes a directory's entries (after a rename into it): 0 or a code. */
int zel_oe_dir_sync(const char *dir);
/* Creates a new file beside path named ".<base>.<host>.<pid>.<n>.tmp"
 * exclusively, mode 0600: the OS descriptor (or a code) and its path in out. */
int zel_oe_file_temp_beside(const char *path, char *out, size_t size);
/* 1 when the entry name of directory dir is such a temporary file left by a
 * process of this host that no longer runs, is a regular file and was last
 * written at least min_age seconds ago: nobody will finish or rename it.
 * 0 otherwise (other names, other hosts, live or unknown processes). */
int zel_oe_file_temp_stale(const char *dir, const char *name, int64_t min_age);

#endif
