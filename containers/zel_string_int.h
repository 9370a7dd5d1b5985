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

int zel_ascii_space(int c);
int zel_ascii_digit(int c);
int zel_ascii_letter(int c);
int zel_ascii_lower(int c);
int zel_ascii_upper(int c);

// Zel_Strip_String from t into out (at most cap characters, terminated).
void zel_strip_string_into(const char *t, char *out, size_t cap);
// Length of the field at t up to the first delimiter (outside quotes when
// options bit 1 is set).
size_t zel_string_field_len(const char *t, const char *delims, int options);
int zel_valid_name_core(char *name, int for_c);

#endif
