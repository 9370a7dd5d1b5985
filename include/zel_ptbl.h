/* zel_ptbl.h - the portable (big-endian) binary encoding.
 *
 * Items: byte; short (2 bytes), int (4 bytes) and IEEE double (8 bytes),
 * most significant byte first; string = int length L then L bytes (L = -1
 * for a null string); int and double arrays = int count then the items;
 * textlist = int count then the strings; list of records = int count, int
 * record size S, then the records of S bytes unconverted.
 *
 * Readers check every stored count and length against the bytes that remain
 * in the file before anything is allocated or read; a truncated item is a
 * failure.  Doubles read back with NaN as 2e100, +infinity as 1e100 and
 * -infinity as -2e100.  Results are 1 or -1 unless stated.
 */
#ifndef ZEL_PTBL_H
#define ZEL_PTBL_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

struct Zel_Ll;

/* 0 when the host order differs from the portable order (little-endian). */
ZEL_API int Zel_Ptbl_Native(void);

/* In-place converters between host and portable order (each is its own
 * inverse on a little-endian host).  They return 1. */
ZEL_API int Zel_Ptbl_From_Short(int16_t *value);
ZEL_API int Zel_Ptbl_To_Short(int16_t *value);
ZEL_API int Zel_Ptbl_From_Int(int32_t *value);
ZEL_API int Zel_Ptbl_To_Int(int32_t *value);
ZEL_API int Zel_Ptbl_From_Double(double *value);
ZEL_API int Zel_Ptbl_To_Double(double *value);
ZEL_API int Zel_Ptbl_From_Int_Array(int32_t *array, int count);
ZEL_API int Zel_Ptbl_To_Int_Array(int32_t *array, int count);
ZEL_API int Zel_Ptbl_From_Double_Array(double *array, int count);
ZEL_API int Zel_Ptbl_To_Double_Array(double *array, int count);
ZEL_API int Zel_Ptbl_From_List(int32_t *value);
ZEL_API int Zel_Ptbl_To_List(int32_t *value);

/* Files of the file table. */
ZEL_API int Zel_File_Ptbl_Write_Byte(int fd, int value);
ZEL_API int Zel_File_Ptbl_Read_Byte(int fd, char *value);
ZEL_API int Zel_File_Ptbl_Write_Int(int fd, int32_t value);
ZEL_API int Zel_File_Ptbl_Read_Int(int fd, int32_t *value);
ZEL_API int Zel_File_Ptbl_Write_Double(int fd, double value);
ZEL_API int Zel_File_Ptbl_Read_Double(int fd, double *value);
/* The caller's array is left in host order on every path. */
ZEL_API int Zel_File_Ptbl_Write_Int_Array(int fd, const int32_t *array, int count);
/* A new array from "integer value" (null for count 0), owned by the caller;
 * on failure count 0 and null are stored. */
ZEL_API int Zel_File_Ptbl_Read_Int_Array(int fd, int *count, int32_t **array);
ZEL_API int Zel_File_Ptbl_Write_Double_Array(int fd, const double *array, int count);
/* A new array from "double precision value"; as the int array. */
ZEL_API int Zel_File_Ptbl_Read_Double_Array(int fd, int *count, double **array);
ZEL_API int Zel_File_Ptbl_Write_String(int fd, const char *string);
/* Into a buffer that must hold the stored length + 1; null and empty give "". */
ZEL_API int Zel_File_Ptbl_Read_String(int fd, char *buffer);
/* The same bounded by the buffer's size (a longer string is -1, the stream
 * is left after the string). */
ZEL_API int Zel_File_Ptbl_Read_String_Lim(int fd, char *buffer, int size);
/* A new "string data" string, or null for an empty or null string (result 1). */
ZEL_API int Zel_File_Ptbl_Alloc_Read_String(int fd, char **string);
/* The encoded size: length + 4 (4 for null). */
ZEL_API int Zel_File_Ptbl_String_Size(const char *string);
ZEL_API int Zel_File_Ptbl_Write_Textlist(int fd, struct Zel_Ll *textlist);
/* Replaces the textlist's lines; lines longer than 255 characters are cut. */
ZEL_API int Zel_File_Ptbl_Read_Textlist(int fd, struct Zel_Ll *textlist);
/* Moves past a textlist: 1, or -1 when it is malformed or truncated. */
ZEL_API int Zel_File_Ptbl_Skip_Textlist(int fd);
/* 4 + the sum over the lines of (4 + line length). */
ZEL_API int Zel_File_Ptbl_Write_Textlist_Len(struct Zel_Ll *textlist);
/* Writes the list's count and the record size, then each element's first
 * size bytes. */
ZEL_API int Zel_Ptbl_Ll_Write(int fd, struct Zel_Ll *list, int size);
/* Initialises the list, then as Zel_Ptbl_Ll_Read_Append. */
ZEL_API int Zel_Ptbl_Ll_Read(int fd, struct Zel_Ll *list, int size);
/* Appends records read into new general-memory blocks (owned by the list)
 * of max(stored size, size) bytes.  1, or -1 at the first failure (the
 * records read so far stay appended). */
ZEL_API int Zel_Ptbl_Ll_Read_Append(int fd, struct Zel_Ll *list, int size);

/* Portable encoding to and from memory (the decoders of outside input). */
/* Reads a portable int at *pos of buf[0..len): 1 and *pos advanced, or -1. */
ZEL_API int Zel_Ptbl_Mem_Read_Int(const void *buf, int len, int *pos, int32_t *value);
ZEL_API int Zel_Ptbl_Mem_Read_Double(const void *buf, int len, int *pos, double *value);
/* A string into out (size bytes): -1 when it does not fit or is truncated. */
ZEL_API int Zel_Ptbl_Mem_Read_String(const void *buf, int len, int *pos, char *out, int size);
/* Writes a portable int / double / string at *pos of buf[0..len): 1, or -1
 * when it does not fit. */
ZEL_API int Zel_Ptbl_Mem_Write_Int(void *buf, int len, int *pos, int32_t value);
ZEL_API int Zel_Ptbl_Mem_Write_Double(void *buf, int len, int *pos, double value);
ZEL_API int Zel_Ptbl_Mem_Write_String(void *buf, int len, int *pos, const char *string);

ZEL_END_DECLS

#endif /* ZEL_PTBL_H */
