/* zel_oe_file.h - the platform layer of the file package (internal).
 *
 * Plain POSIX file calls with the loops the library relies on: reads and
 * writes retry on EINTR and continue after short transfers, every descriptor
 * is close-on-exec, and opens refuse directories.  Paths given here are in
 * the operating system's form already ('/' separators).
 *
 * The write path has a fault-injection budget so that tests can simulate a
 * full disk: once the budget is spent every write fails with ENOSPC.
 *
 * Results follow the platform convention of zel_oe.h: 0 (or a descriptor,
 * offset or count) on success, a negative ZEL_OE_E* code on failure.  A
 * failed call also leaves the failure in errno, so that zel_oe_error_last
 * gives it to a caller that learns of it only through a public function.
 */
#ifndef ZEL_OE_FILE_H
#define ZEL_OE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* Open kinds, matching the file table's open modes. */
#define ZEL_OE_OPEN_READ 1
#define ZEL_OE_OPEN_WRITE 2      /* write only, create, truncate */
#define ZEL_OE_OPEN_READ_WRITE 3 /* read and write, create */
#define ZEL_OE_OPEN_APPEND 4     /* write only, append, create */
#define ZEL_OE_OPEN_RW_TRUNC 11  /* read and write, create, truncate */

/* Opens path (mode 0666 for created files, close-on-exec); a directory is
 * refused with ZEL_OE_EISDIR.  Returns the OS descriptor or a code. */
int zel_oe_file_open(const char *path, int kind);
/* Creates path exclusively (O_EXCL, 0600 by default) for writing: the
 * descriptor, or a code (ZEL_OE_EEXIST when it exists). */
int zel_oe_file_create_excl(const char *path, int perm);
/* Closes the descriptor: 0, or a code (the descriptor is released either way). */
int zel_oe_file_close(int fd);
/* Repositions: whence 0 start, 1 current, 2 end.  The new offset or a code. */
int64_t zel_oe_file_seek(int fd, int64_t offset, int whence);
/* Reads up to len bytes, looping until len bytes, end of file or an error.
 * Returns the count read (0 at end of file), or a code when nothing could be
 * read because of an error. */
long zel_oe_file_read(int fd, void *buf, size_t len);
/* One read of up to len bytes: what a pipe has now, or up to len bytes of a
 * file.  The count (0 at end of file) or a code. */
long zel_oe_file_read_some(int fd, void *buf, size_t len);
/* Writes all len bytes, looping over short writes.  Returns len, or a code
 * when any part could not be written. */
long zel_oe_file_write(int fd, const void *buf, size_t len);
/* Flushes the file to the disk: 0 or a code. */
int zel_oe_file_fsync(int fd);

/* Registers fn to run in the child of every fork (once per process). */
void zel_oe_file_atfork_child(void (*fn)(void));

/* Fault injection: after `bytes` more bytes have been written through
 * zel_oe_file_write (or the copy), writes fail with ENOSPC.  -1 disables. */
void zel_oe_file_write_fault_set(int64_t bytes);

/* Fault injection for opens and reads (zel_oe_posix_file_fault.cpp): after
 * `successes` more opens (zel_oe_file_open, zel_oe_file_create_excl, the
 * source of zel_oe_file_copy) or reads (zel_oe_file_read, _read_some), every
 * later one fails with EIO until the hook is reset with a negative value.
 * zel_oe_file_faults counts the calls each hook has refused (writes too).
 * zel_oe_file_fault_refuse is what the file calls ask first: 0 when the
 * call may go on, else the code it is to fail with (ZEL_OE_EIO, for writes
 * ZEL_OE_ENOSPC; errno is set to match). */
#define ZEL_OE_FAULT_OPEN 1
#define ZEL_OE_FAULT_READ 2
#define ZEL_OE_FAULT_WRITE 3
void zel_oe_file_open_fault_set(int64_t successes);
void zel_oe_file_read_fault_set(int64_t successes);
int64_t zel_oe_file_faults(int kind);
int zel_oe_file_fault_refuse(int kind);

/* File status. */
typedef struct Zel_Oe_Stat {
    int exists;
    int is_dir;
    int is_reg;
    int64_t size;
    int64_t mtime;
    uint32_t mode; /* permission bits */
    uint64_t dev;
    uint64_t ino;
} Zel_Oe_Stat;

/* Fills st for path (following links): 0, or a code with st->exists = 0. */
int zel_oe_file_stat(const char *path, Zel_Oe_Stat *st);
/* Fills st for an open descriptor: 0 or a code. */
int zel_oe_file_fstat(int fd, Zel_Oe_Stat *st);
/* access(2): kind bits 4 read, 2 write, 1 execute, 0 existence.  0 when
 * allowed, else a code (ZEL_OE_EACCES, ZEL_OE_ENOENT, ...). */
int zel_oe_file_access(const char *path, int kind);
int zel_oe_file_chmod(const char *path, uint32_t mode); /* 0 or a code */
int zel_oe_file_unlink(const char *path);               /* 0 or a code */
/* rename(2); across file systems copies then unlinks.  0 or a code. */
int zel_oe_file_rename(const char *from, const char *to);
int zel_oe_dir_make(const char *path); /* 0 or a code */

/* Copies the contents of src to dst, keeping the mode and modification time.
 * When dst is the same file as src (same device and inode), nothing is
 * written and 0 is returned.  The copy goes to a temporary file beside dst
 * that is renamed over it, so a failure never leaves dst half written.
 * 0, or a code. */
int zel_oe_file_copy(const char *src, const char *dst);
/* The path with every symbolic link resolved (realpath(3)), or "" when it
 * cannot be resolved (no such entry, a dangling link). */
std::string zel_oe_path_resolve(const char *path);
/* A question: 1 when both paths name the same existing file (device and
 * inode), else 0. */
int zel_oe_file_same(const char *a, const char *b);

/* The names in a directory (without "." and ".."), in no particular order.
 * 0, or a code (ZEL_OE_ENOENT or ZEL_OE_ENOTDIR when there is no such
 * directory). */
int zel_oe_dir_list(const char *path, std::vector<std::string> &names);

/* Runs argv[0] (searched on PATH when it has no '/') with the argument
 * vector, no shell, and waits.  The exit status, or a code when it could not
 * be started (ZEL_OE_ECHILD: it did not exit normally). */
int zel_oe_spawn_wait(const std::vector<std::string> &argv);

/* The highest descriptor number the process may open (RLIMIT_NOFILE - 1). */
int zel_oe_file_max_fd(void);

#endif
