/* zel_tfile_int.h - typed-file internals shared by the package's sources. */
#ifndef ZEL_TFILE_INT_H
#define ZEL_TFILE_INT_H

#include <string>

#include "zel_tfile.h"

/* The package string the typed-file package reports under. */
inline constexpr char zel_tfile_package[] = "Zel (Quintara) / Tfile (Typed File)";

/* Bounded copy: at most size - 1 characters and a terminator. */
void zel_tfile_copy(char *dst, const char *src, size_t size);

/* The file start of an open file whose header is at pos - 512, from the
 * record's section sizes; -1 when they are negative or overflow. */
int64_t zel_tfile_start_of(const Zel_Tfile_Hdr &h, int pos);

/* Reads the header of fd into h (limit as for Zel_Tfile_Hdr_Get, from 0);
 * *pos is the position after it.  No message. */
int zel_tfile_hdr_read(int fd, Zel_Tfile_Hdr *h, int *pos, int limit);

/* Runs fn with an exclusive OS lock on the header range [start, start+512)
 * of fd held (an open-file-description lock, released when fn returns).
 * Returns fn's result, or -1 when the lock cannot be taken. */
template <class F>
int zel_tfile_with_hdr_lock(int fd, int start, F fn);

/* Reads the 512 header bytes at start from the disk (not from a
 * memory-resident image) into h: 1, or -1 when they do not parse. */
int zel_tfile_hdr_disk_read(int fd, int start, Zel_Tfile_Hdr *h);

/* Lock a range of fd's OS file: 1, or -1. */
int zel_tfile_os_lock(int fd, int start, int len);
void zel_tfile_os_unlock(int fd, int start, int len);

template <class F>
int zel_tfile_with_hdr_lock(int fd, int start, F fn) {
    if (zel_tfile_os_lock(fd, start, ZELC_TFILE_HDR_SIZE) != 1) return -1;
    const int r = fn();
    zel_tfile_os_unlock(fd, start, ZELC_TFILE_HDR_SIZE);
    return r;
}

/* Applies a changed comment section to the disk file of a memory-resident
 * fd whose image may hold unsaved edits: the disk file is rewritten beside
 * and renamed over, holding its own header, sections and contents with the
 * comment section replaced by section[0, size), and its header's comments
 * size, checksum and byte count made to match it, so that it verifies.  1; 0 when no file can be made beside it
 * (nothing changed); -1 on failure (the disk file as it was). */
int zel_tfile_disk_comments_commit(int fd, int type, const char *section, int32_t size);

/* A name given by a caller may become part of a path: it must not hold a
 * separator or be "." / "..".  1 when it is safe. */
int zel_tfile_name_safe(const char *name);

#endif
