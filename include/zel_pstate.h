/* zel_pstate.h - persistent state: registered state types, growable state
 * blocks of portable integers, doubles and strings, and the ID directory a
 * file carries so that stored items are tagged by number.
 *
 * Typical file: the directory (Zel_File_Pstate_ID_Directory_Write), then
 * for each item its tag and its block.  All integers are big-endian. */
#ifndef ZEL_PSTATE_H
#define ZEL_PSTATE_H

#include "zel_defs.h"
#include "zel_ll.h"

ZEL_BEGIN_DECLS

#define ZELC_PSTATE_NAME_SIZE 512
#define ZELC_PSTATE_GROWTH 8192

/* The library stores the handlers for the client and never calls them. */
typedef void (*Zel_Pstate_Handler)(void);

typedef struct Zel_Pstate_Type {
    char *name;           /* private copy */
    int32_t client_value; /* stored unchanged */
    int32_t id;           /* types registered before this one */
    int32_t id_plus_1000;
    Zel_Pstate_Handler handler[4];
} Zel_Pstate_Type;

typedef struct Zel_Pstate_Block {
    int32_t length;      /* bytes of data */
    int32_t cursor;      /* offset of the next read or write */
    unsigned char *data; /* null until the first growth */
    int32_t capacity;    /* bytes allocated */
    int32_t serial;      /* 1000, 1001, ... in order of creation */
} Zel_Pstate_Block;

typedef struct Zel_Pstate_ID_Entry {
    int32_t tag;
    char type_name[ZELC_PSTATE_NAME_SIZE];
    Zel_Pstate_Type *type; /* null when this program has no such type */
} Zel_Pstate_ID_Entry;

typedef struct Zel_Pstate_ID_Directory {
    int32_t count;
    Zel_Pstate_ID_Entry *entries;
} Zel_Pstate_ID_Directory;

/* The registered types in registration order. */
ZEL_API extern Zel_Ll ZelI_Pstate_ID_List;
/* When nonzero, reading a directory warns about unregistered types. */
ZEL_API extern int ZelI_Pstate_Notreg_Error_Report;

/* Registers a state type; null (reported) when the name is taken. */
ZEL_API Zel_Pstate_Type *Zel_Pstate_Handlers_Register(const char *name, Zel_Pstate_Handler h1, Zel_Pstate_Handler h2,
                                                      Zel_Pstate_Handler h3, Zel_Pstate_Handler h4, int client_value);
ZEL_API int Zel_Pstate_ID_Count(void);
ZEL_API Zel_Pstate_Type *Zel_Pstate_ID_Nth(int index);
/* One pointer per registered type (categorized memory), or null. */
ZEL_API void **Zel_Pstate_Pointers_Array_Alloc(void);
ZEL_API void Zel_Pstate_ID_Notreg_Error_Mode_Set(int flag);
/* The registered type of that name, or null. */
ZEL_API Zel_Pstate_Type *zel_client_state_id_find(const char *name);

ZEL_API Zel_Pstate_Block *Zel_Pstate_Block_Create(void);
ZEL_API Zel_Pstate_Block *Zel_Pstate_Block_Copy_Create(const Zel_Pstate_Block *block);
ZEL_API void Zel_Pstate_Block_Destroy(Zel_Pstate_Block *block);
/* Writes at the cursor (growing by 8192-byte steps); 1 or -1. */
ZEL_API int Zel_Pstate_Block_Int_Write(Zel_Pstate_Block *block, int value);
ZEL_API int Zel_Pstate_Block_Double_Write(Zel_Pstate_Block *block, double value);
ZEL_API int Zel_Pstate_Block_String_Write(Zel_Pstate_Block *block, const char *string);
/* Reads at the cursor; 1, or -1 (reported) past the data. */
ZEL_API int Zel_Pstate_Block_Int_Read(Zel_Pstate_Block *block, int *value);
ZEL_API int Zel_Pstate_Block_Double_Read(Zel_Pstate_Block *block, double *value);
/* The length of the next string, leaving the cursor. */
ZEL_API int Zel_Pstate_Block_String_Size_Read(Zel_Pstate_Block *block, int *size);
/* The next string into buffer (it must hold the size read + 1). */
ZEL_API int Zel_Pstate_Block_String_Read(Zel_Pstate_Block *block, char *buffer);
/* A block in a file: its length, then its bytes. */
ZEL_API int Zel_Pstate_Block_File_Write(int fd, const Zel_Pstate_Block *block);
/* Replaces the block's data with a stored block; -1 for an empty, negative
 * or truncated one. */
ZEL_API int Zel_Pstate_Block_File_Read(int fd, Zel_Pstate_Block *block);
ZEL_API int Zel_Pstate_Block_File_Read_Skip(int fd);

/* Writes the directory of the registered types; the directory (the caller
 * destroys it) or null. */
ZEL_API Zel_Pstate_ID_Directory *Zel_File_Pstate_ID_Directory_Write(int fd);
ZEL_API Zel_Pstate_ID_Directory *Zel_File_Pstate_ID_Directory_Read(int fd);
ZEL_API void Zel_Pstate_ID_Directory_Destroy(Zel_Pstate_ID_Directory *directory);
ZEL_API int Zel_File_Pstate_ID_Tag_Write(int fd, const Zel_Pstate_ID_Directory *directory, const Zel_Pstate_Type *type);
/* The type of the tag read, or null (failed read, unknown tag, or a type
 * this program does not have). */
ZEL_API Zel_Pstate_Type *Zel_File_Pstate_ID_Tag_Read(int fd, const Zel_Pstate_ID_Directory *directory);

ZEL_END_DECLS

#endif /* ZEL_PSTATE_H */
