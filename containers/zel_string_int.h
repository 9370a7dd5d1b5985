// Internals of the string package shared by its source files.
#ifndef ZEL_STRING_INT_H
#define ZEL_STRING_INT_H

#include <stddef.h>

// Work-buffer sizes: results of the in-place filters hold at most size - 1
// characters.
#define ZELC_STRING_WORK_SIZE 512
#define ZELC_STRING_LONG_SIZE 1024
#define ZELC_STRING_HUGE_SIZE 2048
#define ZELC_STRING_NUM_INPUT_SIZE 256
#define ZELC_STRING_FIELD_SIZE 128
#define ZELC_STRING_NAME_MAX 48

// ASCII classes, whatever the client's locale.
inline int zel_ascii_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline int zel_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline int zel_ascii_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline int zel_ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int zel_ascii_upper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Zel_Strip_String from t into out (at most cap characters, terminated).
void zel_strip_string_into(const char *t, char *out, size_t cap);
// Length of the field at t up to the first delimiter (outside quotes when
// options bit 1 is set).
size_t zel_string_field_len(const char *t, const char *delims, int options);
int zel_valid_name_core(char *name, int for_c);

#include <stdint.h>

#include "zel_string.h"

// The hash table's functions for the library's own packages.
struct Zel_Ll;
// Address of the key's slot in the bucket array.
struct Zel_Ll **zel_string_hash_table_entry_obtain(Zel_String_Hash_Table *table, const char *key);
// The hash of key before the modulo.
uint32_t zel_string_hash_value(const Zel_String_Hash_Table *table, const char *key);
// Releases a bucket-index table: bucket lists and table, not the elements
// (which belong to the caller and may sit in several buckets).
void zel_string_hash_table_index_destroy(Zel_String_Hash_Table *table);
// Prints the bucket-size histogram of the interned-string table.
void zel_string_cache_metrics_print(void);

#endif
