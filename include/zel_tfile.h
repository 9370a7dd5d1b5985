/* zel_tfile.h - typed-file open, close, status and verification.
 *
 * A typed file is opened by type index and base name, never by path.  The
 * open finds the file in the model directory (or creates it in the write
 * directory), gives a new file a fresh header, verifies an existing file
 * against its header (type, version, checksum, byte count), moves a
 * corrupted file aside before overwriting it, takes the edit lock on
 * request and positions the descriptor (a file-table descriptor) at the
 * contents.  The outcome is an open status with a fixed text.
 *
 * Descriptors are file-table descriptors (zel_file.h); close them with
 * Zel_Tfile_Close or Zel_Tfile_Update_Close.
 */
#ifndef ZEL_TFILE_H
#define ZEL_TFILE_H

#include "zel_defs.h"
#include "zel_tfile_dir.h"
#include "zel_tfile_hdr.h"

ZEL_BEGIN_DECLS

/* Access of an open mode (low byte); flags of zel_file.h in the second byte. */
#define ZELC_TFILE_READ 1
#define ZELC_TFILE_WRITE 2
#define ZELC_TFILE_READ_WRITE 3
#define ZELC_TFILE_APPEND 4

/* Open status values. */
#define ZELC_TFILE_OK 0
#define ZELC_TFILE_LOCKED 1         /* "The specified file has its edit lock set. " */
#define ZELC_TFILE_READ_ONLY 3      /* "The specified file is read-only." */
#define ZELC_TFILE_NO_FILE (-1)     /* "The specified file does not exist." */
#define ZELC_TFILE_NO_PERM (-2)     /* "The necessary Unix file permissions were not set." */
#define ZELC_TFILE_CORRUPT (-3)     /* "The file appears to be corrupted." */
#define ZELC_TFILE_BAD_MODE (-4)    /* "An unrecognized file access mode was specified." */
#define ZELC_TFILE_NO_LOCK (-5)     /* "The file could not be locked for editing." */
#define ZELC_TFILE_NO_SEEK (-6)     /* "A required seek operation could not be performed" */
#define ZELC_TFILE_BAD_VERSION (-9) /* "File is of an incompatible version." */

/* Update_Close flags: bit 0 stamps a modification, bit 1 keeps the versions. */
#define ZELC_TFILE_UPDATE_MODIFY 1
#define ZELC_TFILE_UPDATE_KEEP_VERSIONS 2

/* The status of the last open (Open_Status and the reliable path opens). */
ZEL_API extern int ZelS_Tfile_Last_Open_Status;
/* The type version found in the header of each open descriptor, 0 when
 * none; reset by Zel_Tfile_Close. */
ZEL_API extern int32_t ZelI_Tfile_Version_Table[128];

/* Save procedure of Zel_Tfile_Write_Protect: 1 when saved. */
typedef int (*Zel_Tfile_Save_Proc)(void *argument);

/* Opens a typed file: mode = access | flags; lock_request 1 takes the edit
 * lock into *lock_flag (ignored when *lock_flag is already 1); *status gets
 * the open status; no_verify skips verification.  The descriptor, or -1. */
ZEL_API int Zel_Tfile_Open_Status(int mode, int type, const char *name, int lock_request, int *lock_flag, int *status,
                                  int no_verify);
/* Open_Status without a status pointer, with verification. */
ZEL_API int Zel_Tfile_Open(int mode, int type, const char *name, int lock_request, int *lock_flag);
/* Open with access 1, 2, 3 and 4 and no lock request. */
ZEL_API int Zel_Tfile_Open_Read(int type, const char *name);
ZEL_API int Zel_Tfile_Open_Write(int type, const char *name);
ZEL_API int Zel_Tfile_Open_Rw(int type, const char *name);
ZEL_API int Zel_Tfile_Open_Append(int type, const char *name);
/* Retries attempts times, interval seconds apart, then falls back to the
 * secondary name and to copies in the temporary directory; *alternative
 * gets 1 (name), 2 (secondary), 3 or 4 (temporary copies), 0 on failure. */
ZEL_API int Zel_Tfile_Open_Reliable(int mode, int type, const char *name, const char *secondary, int lock_request,
                                    int *lock_flag, int attempts, double interval, int *alternative, int no_verify);
/* Open_Reliable that warns when a fallback was used. */
ZEL_API int Zel_Tfile_Open_Warn(int mode, int type, const char *name, const char *secondary, int lock_request,
                                int *lock_flag, int attempts, double interval, int *alternative, int no_verify);
/* The fixed text of an open status ("" for 0 and unknown values). */
ZEL_API const char *Zel_Tfile_Status_Text(int status);
/* Closes the descriptor (nothing is written); the file table's result. */
ZEL_API int Zel_Tfile_Close(int fd);
/* Stamps the header (checksum, byte count, versions, a revision when asked
 * or on the first save) and closes.  On failure the descriptor stays open. */
ZEL_API int Zel_Tfile_Update_Close(int fd, int type, int flags);
/* 1 when the file of the name verifies, else -1. */
ZEL_API int Zel_Tfile_Check(int type, const char *name, int report);
/* Verifies an open file against its header; the position is kept. */
ZEL_API int Zel_Tfile_Verify(int fd, int type, int report);
ZEL_API int Zel_Tfile_Verify_Core(int fd, int type, int report, int *status);
/* Sum of the big-endian 32-bit words from the position to the end (a
 * trailing partial word does not count); the position is kept. */
ZEL_API int32_t Zel_Tfile_Checksum(int fd);
/* The editor's save under a name: with the current name (ignoring case) it
 * needs the edit lock (*lock_flag 1), makes a disk backup when asked and
 * calls save(argument); with a new name current_name (a buffer of
 * ZELC_TFILE_NAME_BUF_SIZE bytes) becomes it, save runs and on success the
 * old file's edit lock is released.  1 when saved, else -1 with the old
 * name and flag restored. */
ZEL_API int Zel_Tfile_Write_Protect(int type, const char *new_name, char *current_name, void *argument,
                                    Zel_Tfile_Save_Proc save, int *lock_flag, int backup);

/* The two halves of Open_Status and the open of an explicit path. */
ZEL_API int zel_tfile_open_status_read(int type, const char *name, int flags, int lock_request, int *lock_flag,
                                       int *status, int no_verify);
ZEL_API int zel_tfile_open_status_write(int access, int type, const char *name, int flags, int lock_request,
                                        int *lock_flag, int *status, int no_verify);
ZEL_API int zel_tfile_open_rw_path(int type, const char *path, int lock_request, int *lock_flag, int *status,
                                   int no_verify);

ZEL_END_DECLS

#endif /* ZEL_TFILE_H */
