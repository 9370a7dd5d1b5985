/* zel_file.h - the file table, line and field I/O, buffered text files and
 * file-system utilities.
 *
 * Files are reached by a descriptor 0..127 that indexes the library's file
 * table.  An entry is an OS file or a memory-resident file (flag
 * ZELC_FILE_MEMORY) whose contents live in memory until Zel_File_Write_Sync
 * writes them back.  Results are 1 for success and -1 for failure unless a
 * function says otherwise; failures are reported through Zel_Error_Print
 * with the file's path before the failure is returned.
 *
 * The file table belongs to the main thread: it has no lock.
 */
#ifndef ZEL_FILE_H
#define ZEL_FILE_H

#include <stdio.h>

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* Open modes (low byte of the mode argument). */
#define ZELC_FILE_READ 1
#define ZELC_FILE_WRITE 2
#define ZELC_FILE_READ_WRITE 3
#define ZELC_FILE_APPEND 4
#define ZELC_FILE_READ_WRITE_TRUNC 11
/* Flags (second byte), or-ed into the mode. */
#define ZELC_FILE_QUIET 0x4000
#define ZELC_FILE_MEMORY 0x8000

#define ZELC_FILE_TABLE_SIZE 128
#define ZELC_FILE_PATH_SIZE 1024
/* Chunk size of memory-resident files. */
#define ZELC_FILE_CHUNK_SIZE 4096

/* One entry of the file table; os_fd -1 marks a free entry.  The contents
 * of a memory-resident file are a sequence of chunks kept by the library
 * (indexed, so that seeking costs no walk over the chunks). */
typedef struct Zel_File_Entry {
    int32_t os_fd;
    char path[ZELC_FILE_PATH_SIZE];
    int32_t mode;
    int32_t flags;
    void *chunks;     /* memory-resident: the chunks, in file order */
    int32_t current;  /* chunk of the position; -1: past the last chunk */
    int32_t offset;   /* offset of the position in the current chunk */
    int32_t position; /* memory-resident logical position */
    int32_t size;     /* memory-resident logical length */
} Zel_File_Entry;

ZEL_API extern Zel_File_Entry ZelI_File_Table[ZELC_FILE_TABLE_SIZE];
ZEL_API extern int ZelI_Open_File_Count;

/* ---- File table and basic I/O ------------------------------------------ */

/* Marks all entries free; called once by the library's start-up. */
ZEL_API void zel_file_init(void);
/* Opens path with a mode and flags.  Returns the descriptor, or -1. */
ZEL_API int Zel_File_Open(const char *path, int mode);
/* Closes the descriptor (a memory-resident file is not written back). */
ZEL_API int Zel_File_Close(int fd);
/* The entry's path (the table's storage); "" for a free or invalid fd. */
ZEL_API const char *Zel_File_Path(int fd);
ZEL_API int Zel_File_Seek(int fd, int position);
ZEL_API int Zel_File_Forward(int fd, int count);
ZEL_API int Zel_File_Rewind(int fd, int count);
ZEL_API int Zel_File_Seek_End(int fd);
/* The current position, or -1. */
ZEL_API int Zel_File_Position(int fd);
/* Reads up to size bytes: the count, 0 at the end of the file, -1 on failure. */
ZEL_API int Zel_File_Read(int fd, void *buffer, int size);
/* 1 when at least one byte was read; -1 at the end (silent) or on failure. */
ZEL_API int Zel_File_Inplace_Read(int fd, void *buffer, int size);
/* A new zero-filled general-memory block of size bytes holding what was
 * read, or null; the caller releases it with Zel_Dealloc_Memory. */
ZEL_API void *Zel_File_Alloc_Read(int fd, int size);
/* Writes length bytes; all of them or -1. */
ZEL_API int Zel_File_Write_Block(int fd, const void *data, int length);
/* Writes the block with its byte order reversed. */
ZEL_API int Zel_File_Write_Inv_Block(int fd, const void *data, int length);
/* Writes the range [offset, offset + length) of a memory-resident file to
 * the disk (1 at once for an OS file). */
ZEL_API int Zel_File_Write_Sync(int fd, int offset, int length);
/* Copies length bytes from src's position to dst's position. */
ZEL_API int Zel_File_Transfer(int src, int dst, int length);
/* Shifts the contents from position to the end forward by count bytes. */
ZEL_API int Zel_File_Insert_Chars(int fd, int position, int count);
/* Shifts the contents after position + count back to position (the length
 * is unchanged). */
ZEL_API int Zel_File_Delete_Chars(int fd, int position, int count);
ZEL_API int Zel_File_Read_Byte(int fd, char *value);
ZEL_API int Zel_File_Read_Char(int fd, char *value);
ZEL_API int Zel_File_Write_Byte(int fd, int value);
ZEL_API int Zel_File_Write_Char(int fd, int value);
/* Host byte order; the reads need all 4 (8) bytes. */
ZEL_API int Zel_File_Read_Int(int fd, int32_t *value);
ZEL_API int Zel_File_Write_Int(int fd, int32_t value);
ZEL_API int Zel_File_Write_Inv_Int(int fd, int32_t value);
ZEL_API int Zel_File_Read_Double(int fd, double *value);
ZEL_API int Zel_File_Write_Double(int fd, double value);
ZEL_API int Zel_File_Write_Inv_Double(int fd, double value);
/* A host-order length, then the characters. */
ZEL_API int Zel_File_Write_String(int fd, const char *string);
/* Reads a string written by Zel_File_Write_String into buffer, which must
 * hold the stored length + 1 (a length beyond what remains is refused). */
ZEL_API int Zel_File_Read_String(int fd, char *buffer);
/* The same with the buffer's size: a longer string is refused with -1. */
ZEL_API int Zel_File_Read_String_Lim(int fd, char *buffer, int size);
/* The line count, then each line; returns the line count. */
ZEL_API int Zel_File_Write_Textlist(int fd, struct Zel_Ll *textlist);
/* Initialises the textlist and appends the lines read (each cut at 255
 * characters); returns the count read, or -1. */
ZEL_API int Zel_File_Read_Textlist(int fd, struct Zel_Ll *textlist);
/* The file's length from the file system, or -1. */
ZEL_API int Zel_File_Size(const char *path);
/* Stores the highest OS descriptor number of the process and returns 1. */
ZEL_API int Zel_File_Max_Os_Fdesc(int *value);

/* ---- Lines, fields, formatted writes and buffered files ---------------- */

/* Writes the string and CR LF. */
ZEL_API int Zel_File_Write_Line(int fd, const char *string);
ZEL_API int Zel_File_Write_Line_Dos(int fd, const char *string);
/* Reads the next line (LF or CR LF removed).  The buffer must hold the
 * line; lines longer than ZELC_FILE_LINE_MAX - 1 are cut there (the rest of
 * the line is consumed and reported).  -1 at the end. */
#define ZELC_FILE_LINE_MAX 4096
ZEL_API int Zel_File_Read_Line(int fd, char *buffer);
/* Reads a line of at most size - 2 characters (a CR before LF is not
 * counted); -1 at the end and for a line that does not fit. */
ZEL_API int Zel_File_Read_Line_Lim(int fd, char *buffer, int size);
/* Reads up to the separator (cut at ZELC_FILE_LINE_MAX - 1 characters). */
ZEL_API int Zel_File_Read_Field(int fd, char *buffer, int separator);
/* The same bounded by the buffer's size: -1 for a field that does not fit. */
ZEL_API int Zel_File_Read_Field_Lim(int fd, char *buffer, int size, int separator);
/* Characters before the next LF (a CR counted), the position unchanged. */
ZEL_API int Zel_File_Line_Size_Get(int fd);
/* Formatted write: "$" string (LF written as CR LF), "@" int, "%" double
 * ("%f" for whole numbers, else "%g"), "`" double as "%.18e", "^" tab,
 * "|" CR LF, "~" escapes the next character.  The result of the write. */
ZEL_API int Zel_File_Print(int fd, const char *format, ...);

/* Buffered text files over the runtime's streams.  Modes as above. */
ZEL_API FILE *Zel_Buf_File_Open(const char *path, int mode);
ZEL_API int Zel_Buf_File_Read_Line(FILE *stream, char *buffer, int size);
ZEL_API int Zel_Buf_File_Write_Line(FILE *stream, const char *string);
ZEL_API int Zel_Buf_File_Close(FILE *stream);
/* Copies the first count lines of a text file to standard output: 0 when
 * the file cannot be opened, else the close result. */
ZEL_API int Zel_Os_File_Ascii_Print(const char *path, int count);

/* ---- File-system utilities --------------------------------------------- */

/* Buffers given to the path functions hold ZELC_FILE_PATH_SIZE bytes;
 * results longer than that are cut. */
ZEL_API char *Zel_File_Base_Name_Get(const char *path, char *buffer);
ZEL_API char *Zel_File_Dir_Path_Get(const char *path, char *buffer, int levels);
/* Results are cut at 511 characters. */
ZEL_API char *Zel_File_Path_Construct(const char *dir, const char *name, char *buffer, int normalise);
ZEL_API int Zel_File_Path_Equal(const char *a, const char *b);
ZEL_API int Zel_Filename_Equal(const char *a, const char *b);
/* 0 for null or an absolute path ("/x", "\\x", "C:\\x"), else 1. */
ZEL_API int Zel_File_Pathname_Is_Relative(const char *path);
/* "<temporary directory>/<name>" into buffer when it is not null; returns buffer. */
ZEL_API char *Zel_File_Temp_Pathname_Get(const char *name, char *buffer);
ZEL_API int Zel_File_Temp_Open(const char *name, int mode);
ZEL_API int Zel_File_Temp_Remove(const char *name);
ZEL_API int Zel_File_Missing(const char *path);
ZEL_API int Zel_File_Verify(const char *path);
ZEL_API int Zel_File_Write_Verify(const char *path);
ZEL_API int Zel_File_Execute_Verify(const char *path);
/* 1 directory, 0 other entry, -1 no entry. */
ZEL_API int Zel_File_Is_Dir(const char *path);
/* kind 1 or 16: readable; 2: writable or creatable.  1 or 0. */
ZEL_API int Zel_File_Access(const char *path, int kind);
ZEL_API int Zel_File_Write_Permission_Add(const char *path);
ZEL_API int Zel_File_Execute_Permission_Add(const char *path);
/* Logged "REMOVE <path>".  0 when removed, -1 otherwise. */
ZEL_API int Zel_File_Remove(const char *path);
/* Nonzero on success, 0 on failure.  A copy or move of a file onto itself
 * (by any spelling or link) leaves it as it is and succeeds. */
ZEL_API int Zel_File_Copy(const char *src, const char *dst);
ZEL_API int Zel_File_Copy_Quiet(const char *src, const char *dst);
ZEL_API int Zel_File_Move(const char *src, const char *dst);
ZEL_API int Zel_File_Move_Quiet(const char *src, const char *dst);
/* 1 when the contents are equal, -1 otherwise. */
ZEL_API int Zel_File_Compare(const char *a, const char *b);
ZEL_API int Zel_File_Mod_Date_Get(const char *path, int *seconds);
ZEL_API int Zel_File_Dir_Create(const char *path);
/* The current directory (at most 511 characters); returns its length. */
ZEL_API int Zel_File_Dir_Current_Get(char *buffer);
ZEL_API int Zel_File_Dir_Current_Set(const char *path);
/* A new list of the entry names (strings in "string data"), sorted, names
 * beginning with a dot left out; (struct Zel_Ll *)-1 when the directory does
 * not exist; null when memory ran out (reported).  The caller releases it
 * with Zel_Ll_Destroy(list, 1). */
ZEL_API struct Zel_Ll *Zel_File_Dir_Contents(const char *dir);
/* A new list of the volumes: "/" on this platform. */
ZEL_API struct Zel_Ll *Zel_File_Volumes_Get(void);
ZEL_API int Zel_File_Archive_Init(const char *archive);
ZEL_API int Zel_File_Archive_Add(const char *archive, const char *member);
/* Runs the archiver over the members; 1, or -1 (also when it fails). */
ZEL_API int Zel_File_Archive_Sort(const char *archive);
/* Writes the comment banner of generated sources. */
ZEL_API int Zel_File_Header(int fd, const char *first, const char *second);

/* ---- Index files ----------------------------------------------------------
 * A table of section offsets ahead of variable-length sections, in the
 * portable encoding: magic ABCD6789 (the older 6789ABCD layout is read and
 * rebased), the count, and one offset per section relative to the table's
 * own position (its base); 0 until written. */

#define ZELC_FILE_INDEX_MAGIC ((int32_t)0xABCD6789u)
#define ZELC_FILE_INDEX_OLD_MAGIC ((int32_t)0x6789ABCDu)

/* An index in memory (general memory). */
typedef struct Zel_File_Index {
    int32_t count;    /* entries */
    int32_t base;     /* file position of the table */
    int32_t *offsets; /* count offsets relative to base */
} Zel_File_Index;

/* Writes an empty index of count entries at the current position, leaving
 * the position after it.  The new record, or null (invalid fd, count <= 0,
 * memory or a failed write).  Release it with Zel_File_Index_Destroy. */
ZEL_API Zel_File_Index *Zel_File_Index_Write(int fd, int count);
/* Records that section i starts at the current position (the position is
 * kept).  1, or -1 (invalid fd, i outside 0 .. count-1, failed write). */
ZEL_API int Zel_File_Index_Entry_Write(int fd, Zel_File_Index *index, int i);
/* Reads the index at the current position; null without a message for
 * another magic, and for a count or offsets that do not fit the file. */
ZEL_API Zel_File_Index *Zel_File_Index_Read(int fd);
/* Moves to section i: 1, or -1 (invalid fd, i outside 0 .. count-1). */
ZEL_API int Zel_File_Index_Seek(int fd, Zel_File_Index *index, int i);
/* Releases the offsets and the record; null does nothing. */
ZEL_API void Zel_File_Index_Destroy(Zel_File_Index *index);

ZEL_END_DECLS

#endif /* ZEL_FILE_H */
