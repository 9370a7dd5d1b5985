// Persistent state: state types, portable state blocks and ID directories.

#include "zel_pstate.h"

#include <stdio.h>
#include <string.h>

#include "pstate/zel_pstate_int.h"
#include "core/zel_report.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe_std.h"
#include "zel_catmem.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_mem_init.h"
#include "zel_ptbl.h"
#include "zel_unimem.h"

// Keeps the registered state types, the byte blocks that state is packed into, and the per-file
// directories that link tags in a file to types of this run. Values go into a block in a fixed
// byte order at a cursor that reads and writes share, and whole blocks are stored in a file behind
// their length. A file's directory is written or read first, because the tag calls translate
// between a type and its number through it. Types are matched by name across runs, so their
// registration order may differ between writer and reader.
Zel_Ll ZelI_Pstate_ID_List;
// When nonzero, reading a directory warns about each type name that has no registered type. The
// read goes on in either case.
int ZelI_Pstate_Notreg_Error_Report = 0;

namespace {

// Number for the next block created. It starts at 1000 and goes up by one per block; a copy takes
// a new number too, since it is made through Zel_Pstate_Block_Create.
int32_t zell_serial = 1000;

void *zell_alloc(size_t bytes) {
    // A size of zero or above the allocator's limit gives null here, before the size is narrowed
    // to int.
    if (bytes == 0 || bytes > static_cast<size_t>(ZELC_CATMEM_MAX_COUNT)) return nullptr;
    return Zel_Catmem_Alloc(ZelI_Obtype_Pstate_Memory, static_cast<int>(bytes));
}

// Stores the highest byte first whatever the host's own order, so 1000 becomes 00 00 03 E8.
void zell_put32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Each byte is widened to unsigned before the shift; a plain int shifted by 24 could run into its
// sign bit.
uint32_t zell_get32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Makes room for n more bytes: 1, or -1 (reported) leaving the block as it was.
int zell_grow(Zel_Pstate_Block *b, int64_t n) {
    // Room is counted from length although writing starts at the cursor, which is enough as long
    // as the cursor is not past length. The sum is made in 64 bits so that it cannot overflow.
    const int64_t need = static_cast<int64_t>(b->length) + n;
    if (b->capacity >= need) return 1;
    // Capacity rises in whole steps of ZELC_PSTATE_GROWTH, so many small writes share one
    // allocation. A capacity above INT32_MAX is treated like a failed allocation, because the
    // field holds 32 bits.
    int64_t cap = static_cast<int64_t>(b->capacity) + ZELC_PSTATE_GROWTH;
    while (cap < need) cap += ZELC_PSTATE_GROWTH;
    auto *data = cap <= INT32_MAX ? static_cast<unsigned char *>(zell_alloc(static_cast<size_t>(cap))) : nullptr;
    if (data == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package, "Memory allocation failed while writing state buffer",
                        nullptr, nullptr);
        return -1;
    }
    // A new block has no buffer yet. Otherwise the first length bytes are carried over before the
    // old buffer is freed; spare capacity behind them holds no content.
    if (b->data != nullptr) {
        memcpy(data, b->data, static_cast<size_t>(b->length));
        Zel_Unimem_Free(b->data);
    }
    b->data = data;
    b->capacity = static_cast<int32_t>(cap);
    return 1;
}

// Writes at the cursor, overwriting what is there, and extends length only when the cursor passes
// it. With length 12 and cursor 4, writing 4 bytes leaves length 12 and cursor 8.
int zell_write(Zel_Pstate_Block *b, const void *bytes, int n) {
    if (b == nullptr || zell_grow(b, n) != 1) return -1;
    memcpy(b->data + b->cursor, bytes, static_cast<size_t>(n));
    b->cursor += n;
    if (b->cursor > b->length) b->length = b->cursor;
    return 1;
}

// Compares the bytes left with n instead of adding n to the cursor, so the test cannot overflow
// for a large n.
bool zell_readable(const Zel_Pstate_Block *b, int n) { return b->cursor >= 0 && b->length - b->cursor >= n; }

void zell_beyond(const char *what, const Zel_Pstate_Block *b, const char *second) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package,
                    Zel_Report_Text("Attempt to read %s beyond end of state block (size %d)", what, b->length), second,
                    nullptr);
}

// Bytes of the file behind fd after its position, or -1.
int64_t zell_file_left(int fd) { return Zel_File_Position(fd) < 0 ? -1 : zel_file_remaining(fd); }

}  // namespace

// Exact, case-sensitive search in registration order; null when the name is null or unknown.
Zel_Pstate_Type *zel_client_state_id_find(const char *name) {
    if (name == nullptr) return nullptr;
    for (Zel_Ll_Cell *c = ZelI_Pstate_ID_List.head; c != nullptr; c = c->next) {
        auto *t = static_cast<Zel_Pstate_Type *>(c->element);
        if (strcmp(t->name, name) == 0) return t;
    }
    return nullptr;
}

Zel_Pstate_Type *Zel_Pstate_Handlers_Register(const char *name, Zel_Pstate_Handler h1, Zel_Pstate_Handler h2,
                                              Zel_Pstate_Handler h3, Zel_Pstate_Handler h4, int client_value) {
    // A null name is registered as the empty name, so a second null or empty name is refused as a
    // duplicate.
    if (name == nullptr) name = "";
    if (zel_client_state_id_find(name) != nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package,
                        Zel_Report_Text("Registration of state type (%.180s) failed.", name),
                        "This state type is already registered.", nullptr);
        return nullptr;
    }
    auto *t = static_cast<Zel_Pstate_Type *>(zell_alloc(sizeof(Zel_Pstate_Type)));
    if (t == nullptr) return nullptr;
    const size_t n = strlen(name);
    t->name = static_cast<char *>(zell_alloc(n + 1));
    if (t->name == nullptr) {
        Zel_Unimem_Free(t);
        return nullptr;
    }
    memcpy(t->name, name, n + 1);
    t->client_value = client_value;
    // The id is the list count before the append, so the first type gets 0.
    // Zel_File_Pstate_ID_Tag_Write relies on it as a first guess for the entry's index.
    t->id = ZelI_Pstate_ID_List.count;
    t->id_plus_1000 = t->id + 1000;
    t->handler[0] = h1;
    t->handler[1] = h2;
    t->handler[2] = h3;
    t->handler[3] = h4;
    // The type can be found only once it is in the list, so a failed append releases the name and
    // the type again.
    if (Zel_Ll_Append_Tail_Cell(&ZelI_Pstate_ID_List, t) == nullptr) {
        Zel_Unimem_Free(t->name);
        Zel_Unimem_Free(t);
        return nullptr;
    }
    return t;
}

int Zel_Pstate_ID_Count(void) { return ZelI_Pstate_ID_List.count; }

// Walks the list from its head, so the cost grows with index; an index out of range gives null.
Zel_Pstate_Type *Zel_Pstate_ID_Nth(int index) {
    if (index < 0 || index >= ZelI_Pstate_ID_List.count) return nullptr;
    Zel_Ll_Cell *c = ZelI_Pstate_ID_List.head;
    for (int i = 0; i < index; ++i) c = c->next;
    return static_cast<Zel_Pstate_Type *>(c->element);
}

// One pointer slot for each type registered at the time of the call; a type registered later has
// no slot in an array made earlier.
void **Zel_Pstate_Pointers_Array_Alloc(void) {
    return static_cast<void **>(
        Zel_Catmem_Alloc(ZelI_Obtype_Pstate_Memory, ZelI_Pstate_ID_List.count * static_cast<int>(sizeof(void *))));
}

void Zel_Pstate_ID_Notreg_Error_Mode_Set(int flag) { ZelI_Pstate_Notreg_Error_Report = flag != 0 ? 1 : 0; }

Zel_Pstate_Block *Zel_Pstate_Block_Create(void) {
    auto *b = static_cast<Zel_Pstate_Block *>(zell_alloc(sizeof(Zel_Pstate_Block)));
    if (b == nullptr) return nullptr;
    // No buffer is allocated here; the first write gets one through zell_grow.
    b->length = b->cursor = b->capacity = 0;
    b->data = nullptr;
    b->serial = zell_serial++;
    return b;
}

// The copy owns its own bytes and has its own serial but keeps the source's cursor, so reading
// goes on from the same place. Its capacity may differ from the source's.
Zel_Pstate_Block *Zel_Pstate_Block_Copy_Create(const Zel_Pstate_Block *src) {
    if (src == nullptr) return nullptr;
    Zel_Pstate_Block *b = Zel_Pstate_Block_Create();
    if (b == nullptr) return nullptr;
    if (src->length > 0) {
        if (zell_grow(b, src->length) != 1) {
            Zel_Pstate_Block_Destroy(b);
            return nullptr;
        }
        memcpy(b->data, src->data, static_cast<size_t>(src->length));
    }
    b->length = src->length;
    b->cursor = src->cursor;
    return b;
}

void Zel_Pstate_Block_Destroy(Zel_Pstate_Block *b) {
    if (b == nullptr) return;
    if (b->data != nullptr) Zel_Unimem_Free(b->data);
    Zel_Unimem_Free(b);
}

// A negative value keeps its bit pattern through the cast: -1 is stored as FF FF FF FF and reads
// back as -1.
int Zel_Pstate_Block_Int_Write(Zel_Pstate_Block *b, int value) {
    unsigned char bytes[4];
    zell_put32(bytes, static_cast<uint32_t>(value));
    return zell_write(b, bytes, 4);
}

// The bits are copied out unchanged and stored high half first, so 1.0 becomes 3F F0 followed by
// six zero bytes.
int Zel_Pstate_Block_Double_Write(Zel_Pstate_Block *b, double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    unsigned char bytes[8];
    zell_put32(bytes, static_cast<uint32_t>(bits >> 32));
    zell_put32(bytes + 4, static_cast<uint32_t>(bits));
    return zell_write(b, bytes, 8);
}

// A string is its length as a 4-byte integer, then its characters without the terminator: "abc"
// takes 7 bytes, 00 00 00 03 61 62 63. A null or empty string is just the four zero bytes.
int Zel_Pstate_Block_String_Write(Zel_Pstate_Block *b, const char *s) {
    if (s == nullptr) s = "";
    const size_t n = strlen(s);
    if (n > static_cast<size_t>(INT32_MAX - 8)) return -1;
    if (Zel_Pstate_Block_Int_Write(b, static_cast<int>(n)) != 1) return -1;
    return n == 0 ? 1 : zell_write(b, s, static_cast<int>(n));
}

// On failure neither the cursor nor the target changes. A null block fails without a message,
// while a null target or too few bytes is reported.
int Zel_Pstate_Block_Int_Read(Zel_Pstate_Block *b, int *value) {
    if (value == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package, "Target integer pointer is NULL",
                        "State block read operations failed.", nullptr);
        return -1;
    }
    if (b == nullptr || !zell_readable(b, 4)) {
        if (b) zell_beyond("integer", b, "State block read operation failed.");
        return -1;
    }
    *value = static_cast<int>(zell_get32(b->data + b->cursor));
    b->cursor += 4;
    return 1;
}

int Zel_Pstate_Block_Double_Read(Zel_Pstate_Block *b, double *value) {
    if (value == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package, "Target double pointer is NULL",
                        "State block read operations failed.", nullptr);
        return -1;
    }
    if (b == nullptr || !zell_readable(b, 8)) {
        if (b) zell_beyond("double", b, "State block read operation failed.");
        return -1;
    }
    // Joins the halves in the order Zel_Pstate_Block_Double_Write stored them, high half first.
    const uint64_t bits = (uint64_t{zell_get32(b->data + b->cursor)} << 32) | zell_get32(b->data + b->cursor + 4);
    memcpy(value, &bits, 8);
    b->cursor += 8;
    return 1;
}

// Puts the cursor back after reading the length, so that Zel_Pstate_Block_String_Read can follow
// at the same place. The size leaves out the terminator.
int Zel_Pstate_Block_String_Size_Read(Zel_Pstate_Block *b, int *size) {
    if (b == nullptr) return -1;
    const int32_t cursor = b->cursor;
    const int rc = Zel_Pstate_Block_Int_Read(b, size);
    b->cursor = cursor;
    return rc;
}

// The buffer's size is not passed in, so the caller must provide the stored length plus one byte,
// usually learned from Zel_Pstate_Block_String_Size_Read. The cursor moves only after a complete
// read.
int Zel_Pstate_Block_String_Read(Zel_Pstate_Block *b, char *buffer) {
    if (buffer == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_pstate_package, "Target string buffer is NULL",
                        "State block string read operations failed.", nullptr);
        return -1;
    }
    if (b == nullptr) return -1;
    if (!zell_readable(b, 4)) {
        zell_beyond("string", b, "State block string read operation failed.");
        return -1;
    }
    const int32_t n = static_cast<int32_t>(zell_get32(b->data + b->cursor));
    if (n < 0 || !zell_readable(b, 4 + n)) {
        zell_beyond("string", b, "State block string read operation failed.");
        return -1;
    }
    memcpy(buffer, b->data + b->cursor + 4, static_cast<size_t>(n));
    buffer[n] = '\0';
    b->cursor += 4 + n;
    return 1;
}

int Zel_Pstate_Block_File_Write(int fd, const Zel_Pstate_Block *b) {
    if (b == nullptr || Zel_File_Ptbl_Write_Int(fd, b->length) != 1) return -1;
    return b->length == 0 ? 1 : Zel_File_Write_Block(fd, b->data, b->length);
}

int Zel_Pstate_Block_File_Read(int fd, Zel_Pstate_Block *b) try {
    int32_t n = 0;
    if (b == nullptr || Zel_File_Ptbl_Read_Int(fd, &n) != 1) return -1;
    // A stored length is checked against what the file still holds before
    // anything is allocated.
    const int64_t left = zell_file_left(fd);
    if (n <= 0 || left < 0 || n > left) return -1;
    if (b->length > 0)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_pstate_package, "State block for read operation already contains data",
                        "Data will be replaced by data read from file", nullptr);
    if (zell_grow(b, n) != 1) return -1;
    int got = 0;
    // One read may deliver fewer bytes than asked, so reading goes on until n have arrived; end of
    // file or an error before that fails the call.
    while (got < n) {
        const int r = Zel_File_Read(fd, b->data + got, n - got);
        if (r <= 0) return -1;
        got += r;
    }
    // Set only after all bytes are in. The cursor goes to 0 so that the first read starts at the
    // front of the loaded data.
    b->length = n;
    b->cursor = 0;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Pstate_Block_File_Read_Skip(int fd) try {
    int32_t n = 0;
    if (Zel_File_Ptbl_Read_Int(fd, &n) != 1 || n < 0) return -1;
    // The length is checked against the rest of the file first, so a cut-off file fails here
    // instead of being moved past its end.
    const int64_t left = zell_file_left(fd);
    if (left < 0 || n > left) return -1;
    return Zel_File_Forward(fd, n);
}
ZEL_OE_STD_CATCH(-1)

Zel_Pstate_ID_Directory *Zel_File_Pstate_ID_Directory_Write(int fd) {
    // The directory is built in memory first and then written as a count followed by tag and name
    // pairs. The caller keeps the result for Zel_File_Pstate_ID_Tag_Write and releases it with
    // Zel_Pstate_ID_Directory_Destroy.
    auto *d = static_cast<Zel_Pstate_ID_Directory *>(zell_alloc(sizeof(Zel_Pstate_ID_Directory)));
    if (d == nullptr) return nullptr;
    d->count = ZelI_Pstate_ID_List.count;
    d->entries = nullptr;
    if (d->count > 0) {
        d->entries = static_cast<Zel_Pstate_ID_Entry *>(zell_alloc(sizeof(Zel_Pstate_ID_Entry) * d->count));
        if (d->entries == nullptr) {
            Zel_Unimem_Free(d);
            return nullptr;
        }
        int i = 0;
        for (Zel_Ll_Cell *c = ZelI_Pstate_ID_List.head; c != nullptr; c = c->next, ++i) {
            auto *t = static_cast<Zel_Pstate_Type *>(c->element);
            // A tag is the entry's own index; the reader checks this, and tag lookups use the tag
            // directly as an index.
            d->entries[i].tag = i;
            snprintf(d->entries[i].type_name, sizeof d->entries[i].type_name, "%s", t->name);
            d->entries[i].type = t;
        }
    }
    // Writing stops at the first failure and the directory is released, but what was already
    // written stays in the file.
    bool ok = Zel_File_Ptbl_Write_Int(fd, d->count) == 1;
    for (int i = 0; ok && i < d->count; ++i)
        ok = Zel_File_Ptbl_Write_Int(fd, d->entries[i].tag) == 1 &&
             Zel_File_Ptbl_Write_String(fd, d->entries[i].type_name) == 1;
    if (!ok) {
        Zel_Pstate_ID_Directory_Destroy(d);
        return nullptr;
    }
    return d;
}

Zel_Pstate_ID_Directory *Zel_File_Pstate_ID_Directory_Read(int fd) try {
    int32_t count = 0;
    if (Zel_File_Ptbl_Read_Int(fd, &count) != 1) return nullptr;
    auto *d = static_cast<Zel_Pstate_ID_Directory *>(zell_alloc(sizeof(Zel_Pstate_ID_Directory)));
    if (d == nullptr) return nullptr;
    // A negative count is taken as 0. An empty directory is a valid result with null entries,
    // which the tag calls check for.
    d->count = count > 0 ? count : 0;
    d->entries = nullptr;
    if (d->count == 0) return d;
    // Every entry takes at least 8 bytes (tag and name length).
    const int64_t left = zell_file_left(fd);
    // A count of 1000 needs at least 8000 bytes left in the file, so a damaged count is refused
    // before it can cause a huge allocation. The product is made in 64 bits.
    if (left < 0 || static_cast<int64_t>(d->count) * 8 > left ||
        (d->entries = static_cast<Zel_Pstate_ID_Entry *>(zell_alloc(sizeof(Zel_Pstate_ID_Entry) * d->count))) ==
            nullptr) {
        Zel_Unimem_Free(d);
        return nullptr;
    }
    for (int i = 0; i < d->count; ++i) {
        int32_t tag = 0;
        if (Zel_File_Ptbl_Read_Int(fd, &tag) != 1) {
            Zel_Pstate_ID_Directory_Destroy(d);
            return nullptr;
        }
        if (tag != i) {
            Zel_Error_Print(ZELD_ERROR_DIAG, zel_pstate_package, "ID directory read entry with mismatched tag index",
                            nullptr, nullptr);
            break;
        }
        Zel_Pstate_ID_Entry &e = d->entries[i];
        e.tag = tag;
        if (Zel_File_Ptbl_Read_String_Lim(fd, e.type_name, sizeof e.type_name) != 1) {
            Zel_Pstate_ID_Directory_Destroy(d);
            return nullptr;
        }
        // The name, not the tag, ties the file to this run: tag 2 in the file may belong to the
        // type with id 0 here. An unregistered name leaves type null, which
        // Zel_File_Pstate_ID_Tag_Read passes on.
        e.type = zel_client_state_id_find(e.type_name);
        if (e.type == nullptr && ZelI_Pstate_Notreg_Error_Report) {
            Zel_Error_Print(ZELD_ERROR_WARN, zel_pstate_package,
                            Zel_Report_Text("State of type (%.180s) in this file is being ignored", e.type_name),
                            "because no auxliary software module has been loaded to handle it", nullptr);
        }
    }
    return d;
}
ZEL_OE_STD_CATCH(nullptr)

void Zel_Pstate_ID_Directory_Destroy(Zel_Pstate_ID_Directory *d) {
    if (d == nullptr) return;
    if (d->entries != nullptr) Zel_Unimem_Free(d->entries);
    Zel_Unimem_Free(d);
}

int Zel_File_Pstate_ID_Tag_Write(int fd, const Zel_Pstate_ID_Directory *d, const Zel_Pstate_Type *type) {
    if (d == nullptr || type == nullptr || d->entries == nullptr) return -1;
    int index = -1;
    // In a directory built from the list, the id is normally the index. One read from a file may
    // be in another order, so the entry is checked and the loop below searches by pointer if it
    // does not fit.
    if (type->id >= 0 && type->id < d->count && d->entries[type->id].type == type) {
        index = type->id;
    } else {
        for (int i = 0; i < d->count; ++i)
            if (d->entries[i].type == type) {
                index = i;
                break;
            }
    }
    // A type the directory does not hold cannot be given a tag, so nothing is written.
    if (index < 0) return -1;
    return Zel_File_Ptbl_Write_Int(fd, d->entries[index].tag) == 1 ? 1 : -1;
}

Zel_Pstate_Type *Zel_File_Pstate_ID_Tag_Read(int fd, const Zel_Pstate_ID_Directory *d) {
    int32_t tag = 0;
    // The tag comes from the file, so its range is checked before it is used as an index. Null may
    // mean a failed read, a bad tag or a type not registered in this run.
    if (d == nullptr || Zel_File_Ptbl_Read_Int(fd, &tag) != 1 || tag < 0 || tag >= d->count || d->entries == nullptr)
        return nullptr;
    return d->entries[tag].type;
}
