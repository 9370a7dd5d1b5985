/* zel_tfile_hdr.h - the typed-file header.
 *
 * Every typed file whose type has a header begins with a 512-byte line of
 * text: magic, library and type versions, type index, who created, changed
 * and locked the file and when, the contents checksum and byte count, and
 * the sizes of three optional sections that lie between the header and the
 * contents (one of them the comment history).  The header may begin at any
 * offset up to a search limit; "pos" arguments are file positions.
 *
 * Layout: [H, H+512) header; then the second section, the third section,
 * the comment section (a portable textlist, newest entry first); the
 * contents start at the "file start" and run to the end of the file.
 *
 * Results are 1 for success and -1 for failure unless a function says
 * otherwise.  Messages use the package "Zel (Quintara) / Tfile (Typed File)".
 */
#ifndef ZEL_TFILE_HDR_H
#define ZEL_TFILE_HDR_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

#define ZELC_TFILE_HDR_SIZE 512
#define ZELC_TFILE_MAGIC_LEN 16
/* The version of this library written into every header: 6.0.L. */
#define ZELC_TFILE_APP_VERSION 0x6004C
/* Search limits of Zel_Tfile_Hdr_Get. */
#define ZELC_TFILE_HDR_LIMIT 1024
#define ZELC_TFILE_HDR_VERIFY_LIMIT 2048
#define ZELC_TFILE_HDR_NO_LIMIT (-1)

/* Operations of Zel_Tfile_Hdr_Update. */
#define ZELC_TFILE_HDR_OP_MODIFY 1
#define ZELC_TFILE_HDR_OP_LOCK 2
#define ZELC_TFILE_HDR_OP_UNLOCK 3
#define ZELC_TFILE_HDR_OP_LOCK_PERM 4
#define ZELC_TFILE_HDR_OP_UNLOCK_PERM 5

/* Packs and unpacks a version (major, minor: 0-9; letter: a printable,
 * non-blank character). */
#define ZELC_TFILE_VERSION(major, minor, letter) (((major) << 16) | ((minor) << 8) | (letter))

/* The header record; strings are NUL-terminated. */
typedef struct Zel_Tfile_Hdr {
    char magic[20];       /* "TAV_9_Tfile_Hdr_" */
    int32_t app_version;  /* 0x6004C */
    int32_t type_version; /* the type's version when written */
    int32_t type_index;
    char program[64];          /* creating program */
    int32_t creation_time;     /* seconds since 1970 */
    int32_t modification_time; /* 0 until the first stamped modification */
    int32_t revision;          /* stamped modifications */
    char modifier_host[64];    /* "none" at creation */
    char modifier_user[24];
    int32_t edit_lock; /* 1 while set */
    int32_t edit_lock_time;
    char edit_lock_host[64];
    char edit_lock_user[24];
    int32_t perm_lock; /* 1 while set */
    int32_t perm_lock_time;
    char perm_lock_owner[48]; /* lock name of the owner (at most 23 characters) */
    int32_t checksum;
    int32_t byte_count;    /* total file length at the last update-close */
    int32_t comments_size; /* bytes of the comment section */
    int32_t second_size;   /* bytes of the second optional section */
    int32_t third_size;    /* bytes of the third optional section */
    int32_t suite_id;
} Zel_Tfile_Hdr;

ZEL_API extern const char ZelI_Tfile_Magic_Number[]; /* "TAV_9_Tfile_Hdr_" */
/* The lock name of permanent locks is ZelI_Tfile_Lock_Name (zel_port.h). */

/* Fills a new header for the type; returns the record. */
ZEL_API Zel_Tfile_Hdr *Zel_Tfile_Hdr_Create(Zel_Tfile_Hdr *record, int type);
/* Finds the magic at or after *pos, beginning at or before limit (-1: no
 * limit), and reads the header; *pos becomes the position just after it.
 * A header that does not parse completely counts as missing (-1). */
ZEL_API int Zel_Tfile_Hdr_Get(int fd, Zel_Tfile_Hdr *record, int *pos, int limit);
/* Writes the record's 512-byte text at the current position (spaces in its
 * strings become "@" in the record). */
ZEL_API int Zel_Tfile_Hdr_Write(int fd, Zel_Tfile_Hdr *record);
/* Changes the record in memory: op 1 modify, 2 edit lock, 3 edit unlock,
 * 4 permanent lock, 5 permanent unlock.  1, or -1 for another op. */
ZEL_API int Zel_Tfile_Hdr_Update(Zel_Tfile_Hdr *record, int op);
/* Stamps a modification into the file's header. */
ZEL_API int Zel_Tfile_Hdr_Modify_Set(int fd, int type);
/* Sets / clears the edit lock in the file (under an OS lock on the header
 * range, so that two processes never both take it). */
ZEL_API int Zel_Tfile_Hdr_Lock(int fd, int type);
ZEL_API int Zel_Tfile_Hdr_Unlock(int fd, int type, int force);
/* Sets / clears the permanent lock. */
ZEL_API int Zel_Tfile_Hdr_Lock_Perm(int fd, int type);
ZEL_API int Zel_Tfile_Hdr_Unlock_Perm(int fd, int type, int force);
/* 1 when the permanent lock is set and owned by this user's lock name. */
ZEL_API int Zel_Tfile_Hdr_Lock_Perm_Owner(int fd, int type);
/* Clears the edit lock of a file by name when *lock_flag says the caller
 * holds it (then *lock_flag becomes 0). */
ZEL_API int Zel_Tfile_Unlock(int type, const char *name, int *lock_flag);
/* Clears the edit lock of a file whoever set it. */
ZEL_API int Zel_Tfile_Unlock_Forced(int type, const char *name);
/* Adds a comment entry built from the caller's lines (newest first); the
 * caller's list is left holding the entry lines. */
ZEL_API int Zel_Tfile_Hdr_Comments_Add(int fd, int type, struct Zel_Ll *lines);
/* Removes the comment section (the file shrinks by its length). */
ZEL_API int Zel_Tfile_Hdr_Comments_Clear(int fd, int type);
/* Initialises lines and reads the comment lines into it (owned by the list). */
ZEL_API void Zel_Tfile_Hdr_Comments_Get(int fd, int type, struct Zel_Ll *lines);
/* Seeks to the start of the contents. */
ZEL_API int Zel_Tfile_File_Start(int fd, int type);
/* The length of the contents / of the three optional sections. */
ZEL_API int Zel_Tfile_Contents_Size(int fd, int type, int *size);
ZEL_API int Zel_Tfile_Opt_Size(int fd, int type, int *size);
/* The header's modification time of a file by name; the result is Hdr_Get's. */
ZEL_API int Zel_Tfile_Modification_Timestamp_Get(int type, const char *name, int *time);
/* The suite id, or 0 without a header; the position is restored. */
ZEL_API int Zel_Tfile_Suite_Id(int fd);
/* Writes the unpadded text of a fresh, stamped header into buffer (at
 * least 513 bytes); returns buffer. */
ZEL_API char *Zel_Tfile_Source_Header_Gen(int type, char *buffer);
/* Writes the C include source that carries a header into an object file. */
ZEL_API int Zel_Tfile_Include_File_Gen(int object_type, const char *name, int header_type_index, int source_type,
                                       char *out_path);

/* The two text conversions: the unpadded text into buffer (at least 513
 * bytes; returns its length), and text into a record (1, or -1 when the
 * text does not hold all 23 fields in range). */
ZEL_API int zel_tfile_hdr_to_string(Zel_Tfile_Hdr *record, char *buffer);
ZEL_API int zel_tfile_hdr_string_to_hdr(const char *text, Zel_Tfile_Hdr *record);

ZEL_END_DECLS

#endif /* ZEL_TFILE_HDR_H */
