/* zel_file_int.h - file-package internals shared by its sources. */
#ifndef ZEL_FILE_INT_H
#define ZEL_FILE_INT_H

#include <stdarg.h>

#include <string>

#include "zel_file.h"

/* The package string the file package reports under. */
inline constexpr char zel_file_package[] = "Zel (Quintara)";

/* 1 when fd indexes an entry in use (no report). */
int zel_file_fd_ok(int fd);
/* The descriptor check of the public calls: reports and returns -1 for an
 * out-of-range or free descriptor, else 1. */
int zel_file_fd_check(int fd);
/* Unreported primitives on a valid descriptor. */
int64_t zel_file_seek_raw(int fd, int kind, int64_t offset);
long zel_file_read_raw(int fd, void *buf, long len);
long zel_file_write_raw(int fd, const void *data, long len);
/* What the inline fast paths of the portable items need, per entry:
 *  - mem_cur, mem_len: a readable memory-resident file's current chunk
 *    (mem_cur null otherwise); the position within it is the entry's offset;
 *  - wbuf, wlen: an OS file's write-behind buffer and the bytes held in it
 *    (ZELC_FILE_WRITE_BEHIND of room); wlen is 0 when nothing is held, and
 *    the first byte always takes the full path.
 * Owned by the file table; reset when the entry is freed. */
#define ZELC_FILE_WRITE_BEHIND (64 * 1024)
struct Zel_File_View {
    char *mem_cur = nullptr;
    int32_t mem_len = 0;
    char *wbuf = nullptr;
    int32_t wlen = 0;
};
extern Zel_File_View zel_file_view[ZELC_FILE_TABLE_SIZE] __attribute__((visibility("hidden")));
/* Moves a memory-resident file on to its next chunk once the current one is
 * used up (offset == mem_len). */
int zel_file_mem_step(int fd); /* returns 1 */

/* The n bytes at the current position of a readable memory-resident file,
 * straight in its chunk, and the position moved past them; nullptr (nothing
 * done) when they are not all there.  mem_cur is set only while the position
 * lies in a chunk (current >= 0) of a readable file, so one null test and
 * one combined bound test (the chunk's rest and the file's rest, both at
 * least n) decide.  When the chunk is used up, *step is set and the caller
 * must call zel_file_mem_step(fd) once it has used the bytes (which stay
 * valid until the file is closed); doing it last keeps the caller's common
 * path free of calls. */
inline const char *zel_file_inline_take(int fd, int n, bool *step) {
    if (static_cast<unsigned>(fd) >= ZELC_FILE_TABLE_SIZE) return nullptr;
    const Zel_File_View &v = zel_file_view[fd];
    Zel_File_Entry &e = ZelI_File_Table[fd];
    const char *cur = v.mem_cur;
    if (__builtin_expect(cur == nullptr, 0)) return nullptr;
    // The bounds are tested on the moved position itself (what is stored
    // next), in unsigned arithmetic so that no sum can overflow: a rest
    // below 0 has its sign bit set.
    const int32_t offset = e.offset;
    const uint32_t to_offset = static_cast<uint32_t>(offset) + static_cast<uint32_t>(n);
    const uint32_t to_position = static_cast<uint32_t>(e.position) + static_cast<uint32_t>(n);
    const uint32_t chunk_rest = static_cast<uint32_t>(v.mem_len) - to_offset;
    const uint32_t rests = chunk_rest | (static_cast<uint32_t>(e.size) - to_position);
    if (__builtin_expect(static_cast<int32_t>(rests) < 0, 0)) return nullptr;
    e.position = static_cast<int32_t>(to_position);
    e.offset = static_cast<int32_t>(to_offset);
    *step = chunk_rest == 0;
    return cur + offset;
}

/* Reads n bytes the same way; false (nothing done) when they are not all
 * there. */
inline bool zel_file_inline_read(int fd, void *buf, int n) {
    bool step;
    const char *p = zel_file_inline_take(fd, n, &step);
    if (p == nullptr) return false;
    __builtin_memcpy(buf, p, static_cast<size_t>(n));
    if (__builtin_expect(step, 0)) zel_file_mem_step(fd);
    return true;
}

/* Appends n bytes to an OS file's write-behind when it already holds bytes
 * and has room; false (nothing done) otherwise. */
inline bool zel_file_inline_write(int fd, const void *data, int n) {
    if (static_cast<unsigned>(fd) >= ZELC_FILE_TABLE_SIZE) return false;
    Zel_File_View &v = zel_file_view[fd];
    if (v.wlen == 0 || v.wlen + n > ZELC_FILE_WRITE_BEHIND) return false;
    __builtin_memcpy(v.wbuf + v.wlen, data, static_cast<size_t>(n));
    v.wlen += n;
    return true;
}

/* Fast paths for small fixed-width items: copy n bytes from (to) the
 * current memory chunk or the read-ahead when they are all there, and
 * return true; false means nothing was done and the full path must run. */
bool zel_file_fast_read(int fd, void *buf, int n);
bool zel_file_fast_write(int fd, const void *data, int n);
/* Writes what the entry's write-behind holds: 1, or -1 after reporting the
 * failure with the path and the system's text.  1 for other entries. */
int zel_file_flush(int fd);
/* The same for every entry (program end), and for the entries open on the
 * OS path (before the file is reached by its path). */
int zel_file_flush_all(void);
int zel_file_flush_path(const char *os_path);
/* The bytes held at the current position without copying them: sets *p and
 * returns how many follow it in the current chunk or read-ahead, refilling
 * the read-ahead when it is used up; 0 at the end, -1 on a failed read.
 * zel_file_consume moves the position on by n of those bytes. */
long zel_file_peek(int fd, const char **p);
void zel_file_consume(int fd, long n);
/* The bytes that remain after the position, or -1. */
int64_t zel_file_remaining(int fd);
/* 1 when count items of width bytes fit what remains of the file; else
 * the failure "(stored count out of range)" is reported and -1 returned.
 * Counts read from a file are checked this way before anything is
 * allocated for them. */
int zel_file_count_fits(int fd, int64_t count, int64_t width);

/* Reports a recoverable error m1 / m2 with the path line of fd. */
void zel_file_report(int fd, const char *m1, const char *m2);
void zel_file_report_path(const char *path, const char *m1, const char *m2);

/* The path in OS form (each '\\' turned into '/'), or "" when it is null or
 * does not fit ZELC_FILE_PATH_SIZE. */
std::string zel_file_os_path(const char *path);

/* Cuts (or extends with zero bytes) the file to length bytes; a
 * memory-resident file changes only in memory.  1 or -1. */
int zel_file_truncate(int fd, int length);
/* For a memory-resident file: the contiguous bytes held at pos, in *data and
 * *len (0 at or past the end).  1, or -1 for another file. */
int zel_file_mem_span(int fd, int64_t pos, const char **data, int64_t *len);

#endif
