/* zel_tfile_read.h - versions of open typed files and the version-converting
 * read.
 *
 * A typed file records the version of its type's format that wrote it (the
 * type version) and the version of the library that wrote it (the app
 * version), both packed as major << 16 | minor << 8 | letter.  A client
 * keeps one reader per historical format and one converter from each
 * format to the next; Zel_Tfile_Read picks the reader for the file's
 * version and runs the converters up to the current format.
 */
#ifndef ZEL_TFILE_READ_H
#define ZEL_TFILE_READ_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* Read statuses. */
#define ZELC_TFILE_READ_CURRENT 0   /* read in the current format */
#define ZELC_TFILE_READ_CONVERTED 1 /* read and converted */
#define ZELC_TFILE_READ_FAILED 2

/* Reads a file written in one format: the model, or null (or *status 2)
 * for a failure.  A reader or converter that fails disposes of whatever it
 * made: the library drops its result. */
typedef void *(*Zel_Tfile_Reader_Proc)(int fd, int32_t *status, void *argument);
/* Converts a model of one format into the next: the new model (the
 * converter disposes of the old one as it sees fit); null or *status 2 for
 * a failure. */
typedef void *(*Zel_Tfile_Converter_Proc)(void *model, int32_t *status, void *argument);

/* One record of the caller's reader table, in ascending version order.  The
 * converter of the last record is never called. */
typedef struct Zel_Tfile_Reader {
    int32_t version;
    Zel_Tfile_Reader_Proc reader;
    Zel_Tfile_Converter_Proc converter;
} Zel_Tfile_Reader;

/* The type version recorded when the descriptor was opened as a typed file;
 * 0 when none was (or the descriptor is outside the file table). */
ZEL_API int32_t Zel_Tfile_Version(int fd);
/* The app version in the file's header, or 0 without a header; the file
 * position is restored. */
ZEL_API int32_t Zel_Tfile_App_Version_Get(int fd);
/* As Zel_Tfile_App_Version_Get, and the header's modification time into
 * *timestamp when it is not null (0 without a header). */
ZEL_API int32_t Zel_Tfile_App_Version_Timestamp_Get(int fd, int32_t *timestamp);
/* Reads the model from fd with the reader of the last record whose version
 * is at most the file's, then runs the converters of that record and the
 * following ones but the last.  *status: 0 read in the current format, 1
 * converted, 2 failed (reported: no version recorded, no reader for the
 * version, a failing converter).  Returns the model, which the caller owns,
 * or null (always with status 2).  A null reader or converter in a record
 * that is needed ends the program. */
ZEL_API void *Zel_Tfile_Read(int fd, int n, const Zel_Tfile_Reader *table, int32_t *status, void *argument);

ZEL_END_DECLS

#endif /* ZEL_TFILE_READ_H */
