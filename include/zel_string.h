/* zel_string.h - strings: copy, compare, search, filters, fields and words,
 * name validation, and conversion between text and numbers with the
 * library's special values.
 *
 * Strings are NUL-terminated byte strings in caller buffers.  Unless said
 * otherwise a null source reads as "".  Case rules and character classes are
 * ASCII and do not depend on the client's locale; numbers are read and
 * written in the "C" locale.  Routines that filter in place build the result
 * in a fixed work buffer and cut it at the limit named with each.
 */
#ifndef ZEL_STRING_H
#define ZEL_STRING_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

/* ---- special values ------------------------------------------------------ */
/* Reserved doubles and ints that stand for states that are not ordinary
 * numbers.  Doubles are compared by exact bit pattern. */
#define ZELD_DBL_INFINITY 1e100
#define ZELD_DBL_NEG_INFINITY (-2e100)
#define ZELD_DBL_DISABLED (-1e100)
#define ZELD_DBL_UNDEFINED 2e100
#define ZELD_DBL_INVALID (1e100 + 2e100) /* bits 0x54CB6E83B85F253C */
#define ZELD_DBL_END 4e100
#define ZELD_DBL_UNSPECIFIED (-4e100)

#define ZELD_INT_INFINITY ((int32_t)0x7FFFFFFF)
#define ZELD_INT_DISABLED ((int32_t)(-2147483647))      /* 0x80000001 */
#define ZELD_INT_UNDEFINED ((int32_t)(-2147483647 - 1)) /* 0x80000000 */
#define ZELD_INT_INVALID ((int32_t)(-2147483645))       /* 0x80000003 */

/* Special-word flags of Zel_Str_Is_Core. */
#define ZELD_STR_CORE_DOUBLE 0xBF
#define ZELD_STR_CORE_INTEGER 0x7F

/* ---- copy and size ------------------------------------------------------- */
/* Copies source (null: "") to destination; returns the characters copied. */
ZEL_API int Zel_Copy_String(char *destination, const char *source);
/* Copies at most n characters and terminates (n + 1 bytes at most); returns
 * the characters copied. */
ZEL_API int Zel_Copy_String_N(char *destination, const char *source, int n);
/* Length of the string; 0 for null. */
ZEL_API int Zel_String_Size(const char *s);
/* 1 when s is null or empty, else 0. */
ZEL_API int Zel_String_Null(const char *s);

/* ---- equality and order -------------------------------------------------- */
/* 1 when equal byte by byte; two nulls are equal, a null and a string not. */
ZEL_API int Zel_String_Equal(const char *a, const char *b);
ZEL_API int Zel_String_Case_Insens_Equal(const char *a, const char *b);
/* 1 when the first n characters agree (null counts as ""). */
ZEL_API int Zel_String_Equal_Lim(const char *a, const char *b, int n);
ZEL_API int Zel_String_Case_Insens_Equal_Lim(const char *a, const char *b, int n);
/* 1 when text begins / ends with the given part. */
ZEL_API int Zel_String_Equal_Start(const char *text, const char *prefix);
ZEL_API int Zel_String_Equal_Tail(const char *text, const char *suffix);
ZEL_API int Zel_String_Case_Insens_Equal_Tail(const char *text, const char *suffix);
/* Ordering comparator: 1 when a sorts before b (unsigned bytes), -1 when
 * after, 0 when equal.  Both non-null. */
ZEL_API int Zel_String_Order(const char *a, const char *b);
/* The same on lowered characters; null sorts before every string. */
ZEL_API int Zel_String_Order_Case_Insens(const char *a, const char *b);
/* 0 when Zel_String_Equal holds, else 1. */
ZEL_API int Zel_Compare_String(const char *a, const char *b);

/* ---- search and character tests ------------------------------------------ */
/* First (last) occurrence of pattern: a pointer into text and its index in
 * *index (may be null); null and index 0 when absent.  "" is found at 0. */
ZEL_API char *Zel_String_Find(const char *text, const char *pattern, int *index);
ZEL_API char *Zel_String_Find_Backwards(const char *text, const char *pattern, int *index);
/* First case-insensitive occurrence; index is required. */
ZEL_API char *Zel_String_Case_Insens_Find(const char *text, const char *pattern, int *index);
ZEL_API int Zel_String_Char_Present(const char *text, int c);
ZEL_API int Zel_String_Chars_Present(const char *text, const char *set);
ZEL_API int Zel_String_Char_Occurences(const char *text, int c);
ZEL_API int Zel_String_Char_Num(int c);   /* '0'-'9' */
ZEL_API int Zel_String_Char_Alpha(int c); /* letters and '_' */
ZEL_API int Zel_String_Char_Alnum(int c); /* identifier characters */
/* 1 when text holds only blanks and tabs (also when empty). */
ZEL_API int Zel_String_Whitespace(const char *text);
/* First character that is neither blank nor tab. */
ZEL_API char *Zel_String_Whitespace_Skip(const char *text);
/* Decimal digits of |n| (1 for 0). */
ZEL_API int Zel_String_Num_Of_Digits(int n);

/* ---- transformations ----------------------------------------------------- */
ZEL_API void Zel_String_Capitalize(const char *source, char *destination);
ZEL_API void Zel_String_Decapitalize(const char *source, char *destination);
/* Copy with every old_c replaced by new_c (source may be destination). */
ZEL_API void Zel_String_Char_Replace(const char *source, char *destination, int old_c, int new_c);
/* Ends text at the first c. */
ZEL_API void Zel_String_Char_Truncate(char *text, int c);
/* Copy with every character outside 32-126 turned into a blank. */
ZEL_API void Zel_String_Map_Noprints(const char *source, char *destination);
/* In-place filters; results are cut at 511 characters. */
ZEL_API void Zel_String_Strip_Char(char *text, int c);
ZEL_API void Zel_String_Strip_Crs(char *text); /* removes '\n' */
ZEL_API void Zel_String_Bkslash_Prepend(char *text, int c);
ZEL_API void Zel_String_Dup_Char(char *text, int c);
ZEL_API void Zel_String_Strip_Reduns(char *text); /* white-space runs to one */
ZEL_API void Zel_String_Strip_Leading_Spaces(const char *source, char *destination);
ZEL_API void Zel_String_Strip_Trailing_Spaces(char *text);
/* Drops double quotes and, outside quoted parts, white space and
 * non-printing characters. */
ZEL_API void Zel_Strip_String(char *text);
/* Copy with tabs expanded to stops every 4 columns (cut at 511). */
ZEL_API void Zel_Str_Expand_Tabs(const char *source, char *destination);
/* Copy padded with blanks to width (longer text is kept whole). */
ZEL_API void Zel_Pad_String_Right(const char *source, char *destination, int width);
/* Copy padded with '.' to width, or cut to width. */
ZEL_API void Zel_Fix_String_Length(const char *source, char *destination, int width);
/* Appends tail; returns a pointer to the new terminator. */
ZEL_API char *Zel_String_Append(char *text, const char *tail);
/* text becomes head followed by the old text. */
ZEL_API void Zel_String_Prepend(char *text, const char *head);
/* Inserts insert at offset (0 .. length). */
ZEL_API void Zel_String_Insert(char *text, int offset, const char *insert);
/* Copies the leading run of identifier characters; returns its length. */
ZEL_API int Zel_Extract_Sub_String(const char *source, char *destination);
/* "<bbbbbbbb.bbbbbbbb.bbbbbbbb.bbbbbbbb>" (37 characters, 38 bytes). */
ZEL_API void Zel_Format_Binary(uint32_t value, char *destination);

/* ---- fields and words ---------------------------------------------------- */
/* Copies up to the first delimiter outside quotes; returns the count copied
 * (the delimiter's index). */
ZEL_API int Zel_String_Scan_Until(const char *text, char *destination, const char *delimiters);
/* The same; options bit 1 turns quote awareness on. */
ZEL_API int Zel_String_Scan_Until_Core(const char *text, char *destination, const char *delimiters, int options);
/* Next blank-separated word ("..." with \" escapes); returns the input
 * characters consumed. */
ZEL_API int Zel_String_Next_Word(const char *text, char *destination);
ZEL_API void Zel_Str_Head_Field(const char *text, int separator, char *destination);
/* Text after the last separator (cut at 1023). */
ZEL_API void Zel_Str_Tail_Field(const char *text, int separator, char *destination);
ZEL_API void Zel_Str_Strip_Tail_Field(const char *text, int separator, char *destination);
/* Text after the first n fields (quote-aware); "" when there are no more. */
ZEL_API void Zel_Str_Strip_Head_Fields(const char *text, int separator, int n, char *destination);
ZEL_API void Zel_Str_Strip_Head_Fields_Core(const char *text, int separator, int n, char *destination, int options);
/* Rewrites text as first field, suffix, separator, rest (cut at 2047); with
 * no separator, text followed by suffix. */
ZEL_API void Zel_Str_Head_Field_Suffix_Add(char *text, int separator, const char *suffix);
/* Whole-word substitution into destination (cut at 1023); returns the
 * number of replacements. */
ZEL_API int Zel_Sub_String(const char *text, char *destination, const char *word, const char *replacement);
/* indent tabs, name, "\t: ", value into destination (512 bytes in all;
 * over-long parts are reported as diagnostics and cut). */
ZEL_API void Zel_Str_Name_Val_Format(const char *name, int indent, const char *value, char *destination);

/* ---- names --------------------------------------------------------------- */
/* 1 for a valid model name, else 0.  A name over 48 characters is cut to 48
 * in place first. */
ZEL_API int Zel_Valid_Name(char *name);
/* 1 when the name is also usable as a C identifier. */
ZEL_API int Zel_Valid_Name_For_C(char *name);

/* ---- numbers and text ---------------------------------------------------- */
/* Text to double: commas dropped, special words by their first characters,
 * anything else read as a decimal number (0 when it is none).  Reads at most
 * 255 characters; always returns 1. */
ZEL_API int Zel_Str_To_Double(const char *text, double *value);
/* Text to int, the same way ('t'/'e' 1, 'f' 0); fractions truncated, values
 * that fit an int kept exactly, beyond the int range saturated at
 * +-2147483646.  Always returns 1. */
ZEL_API int Zel_Str_To_Int(const char *text, int *value);
ZEL_API int Zel_Char_To_Int(int c, int *value);
/* Special word or "%d"; destination of at least 12 bytes. */
ZEL_API void Zel_Str_From_Int(int value, char *destination);
/* Special word or Zel_Format_Double; destination of at least 32 bytes. */
ZEL_API void Zel_Str_From_Double(double value, char *destination);
/* Special word or "%.15G". */
ZEL_API void Zel_Strict_Str_From_Double(double value, char *destination);
/* "%.15G", ".0" added below 10, commas in the integer part from 1000. */
ZEL_API void Zel_Format_Double(double value, char *destination);
ZEL_API int Zel_Str_Is_Double(const char *text);
ZEL_API int Zel_Str_Is_Integer(const char *text);
ZEL_API int Zel_Str_Is_Numeric(const char *text, int is_double);
/* 1 when text is one of the special words the flags allow. */
ZEL_API int Zel_Str_Is_Core(const char *text, int flags);
ZEL_API int Zel_Str_Signs_Exps_Valid(const char *text, int is_double);
ZEL_API int Zel_Str_Commas_Valid(const char *text);
ZEL_API int Zel_Str_Decimal_Point_Valid(const char *text);
ZEL_API int Zel_Str_Numeric_Symbols_Valid(const char *text, const char *allowed);
ZEL_API int Zel_Str_Is_Double_Strict(const char *text);
ZEL_API int Zel_Str_Is_Integer_Strict(const char *text);
ZEL_API int Zel_Str_Is_Binary_Strict(const char *text);
ZEL_API int Zel_Str_Is_Hexidecimal_Strict(const char *text);
ZEL_API int zel_str_hex_digits(const char *text);

/* ---- dynamic strings ----------------------------------------------------- */
/* A block of n + 1 bytes in the category "string data", or null.  Release it
 * with Zel_Unimem_Free. */
ZEL_API char *Zel_String_Alloc(int n);
/* *variable becomes a copy of text in "string data" (reusing the current
 * block when it is a live string block long enough; null text leaves it
 * null).  1, or -1 with *variable null when no block can be obtained.  The
 * caller owns the string. */
ZEL_API int Zel_Str_Dyn_Replace(char **variable, const char *text);
/* Appends text to *variable in a new block: 1, or -1 (old string kept). */
ZEL_API int Zel_Str_Dyn_Append(char **variable, const char *text);
/* *variable becomes the shared interned copy of text (equal texts give the
 * same pointer; "" gives a static empty string; null gives null).  The copy
 * must never be changed or freed.  1, or -1.  One thread at a time. */
ZEL_API int Zel_Str_Dyn_Replace_Const(char **variable, const char *text);

/* ---- string hash table --------------------------------------------------- */
struct Zel_Ll;
/* A table of bucket lists keyed by text.  As a map it holds one word per
 * key; as a bucket index callers keep their own elements in the bucket
 * lists.  Not locked: lookups move the buckets' cursors, so every use is
 * serialised by the owner. */
typedef struct Zel_String_Hash_Table {
    struct Zel_Ll **buckets; /* bucket_count lists, each null until needed */
    int32_t bucket_count;
    int32_t key_length;     /* leading characters hashed (at least 1) */
    int32_t multiplicative; /* 1: h * 33 + c, 0: sum of the characters */
    int32_t count_div_256;  /* bucket_count / 256 with the multiplicative hash */
} Zel_String_Hash_Table;

/* An item of the map: the key (a copy in "string data") and its value. */
typedef struct Zel_String_Hash_Cell {
    char *key;
    intptr_t value;
} Zel_String_Hash_Cell;

/* The interned constant strings: 32768 buckets, 24 characters hashed. */
ZEL_API extern Zel_String_Hash_Table *ZelI_String_Constant_String_Table;
ZEL_API extern struct Zel_Poolmem_Desc *ZelI_String_Hash_Cell_Pmhandle;

/* A new table, or null (bucket_count below 1, or no memory).  The caller
 * owns it: Zel_String_Hash_Table_Destroy. */
ZEL_API Zel_String_Hash_Table *Zel_String_Hash_Table_Create(int bucket_count, int key_length);
/* Releases the map's items, the buckets and the table (null: nothing). */
ZEL_API void Zel_String_Hash_Table_Destroy(Zel_String_Hash_Table *table);
/* Stores value under key: 1 (the old value in *previous, 0 for a new key),
 * or -1 when memory runs out (the table unchanged). */
ZEL_API int Zel_String_Hash_Table_Item_Insert(Zel_String_Hash_Table *table, const char *key, intptr_t value,
                                              intptr_t *previous);
/* The key's value, or 0 when absent. */
ZEL_API intptr_t Zel_String_Hash_Table_Item_Obtain(Zel_String_Hash_Table *table, const char *key);

/* The bucket-index side of the table (the library's own packages keep
 * their elements in the bucket lists). */
/* The table's size in buckets; 0 for null. */
ZEL_API int Zel_String_Hash_Table_Size_Get(const Zel_String_Hash_Table *table);
/* Bucket i (possibly null), or null when i is outside 0 .. count - 1. */
ZEL_API struct Zel_Ll *Zel_String_Hash_Table_Bucket_Nth(Zel_String_Hash_Table *table, int i);
/* Creates bucket i as a long-term list when i is in range and it is null. */
ZEL_API void Zel_String_Hash_Table_Bucket_Create_Nth(Zel_String_Hash_Table *table, int i);
/* The key's bucket, created first when still null; null only when it cannot
 * be created. */
ZEL_API struct Zel_Ll *Zel_String_Hash_Table_Bucket_Obtain(Zel_String_Hash_Table *table, const char *key);
/* Frees a map item's key and the item. */
ZEL_API void Zel_String_Hash_Table_Cell_Destroy(Zel_String_Hash_Cell *item);
/* Creates ZelI_String_Constant_String_Table unless it exists (called at
 * start-up; later calls change nothing). */
ZEL_API void Zel_String_Init(void);

/* ---- fields into lists, and parse objects -------------------------------- */
/* Initialises list and appends the first n fields (quote-aware, each cut at
 * 127 characters) as textlist lines; fields past the text's end are empty
 * lines.  The list owns the lines (Zel_Textlist_Lines_Dealloc). */
ZEL_API void Zel_Str_Extract_Fields(const char *text, int separator, struct Zel_Ll *list, int n);
/* Initialises list and appends every non-empty field (quote-aware, after
 * leading white space, each cut at 511 characters) as a textlist line. */
ZEL_API void Zel_String_To_List(const char *text, const char *delimiters, struct Zel_Ll *list);
/* Joins the list's strings with separator between them into destination. */
ZEL_API void Zel_String_From_List(char *destination, int separator, struct Zel_Ll *list);

/* A cursor over the fields of a text (neither string is copied). */
typedef struct Zel_String_Parse_Object {
    const char *text;
    const char *delimiters;
    int32_t offset; /* where the current field starts */
    int32_t field;  /* its number */
    int32_t length; /* the text's length at creation */
} Zel_String_Parse_Object;
/* A new parse object at field 0 in general memory, or null.  Release it with
 * Zel_String_Parse_Object_Destroy. */
ZEL_API Zel_String_Parse_Object *Zel_String_Parse_Object_Create(const char *text, const char *delimiters);
ZEL_API void Zel_String_Parse_Object_Destroy(Zel_String_Parse_Object *object);
/* 1 and field n (0-based; every delimiter ends a field) in destination, or
 * -1 ("" written, object back at field 0) when the text has fewer fields.
 * Rising n scans the text once. */
ZEL_API int Zel_String_Parse_Nth_Field_Get(Zel_String_Parse_Object *object, int n, char *destination);

ZEL_END_DECLS

#endif /* ZEL_STRING_H */
