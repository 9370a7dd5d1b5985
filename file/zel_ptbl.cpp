// The portable (big-endian) encoding: in-place converters, file readers and
// writers of integers, doubles, arrays, strings, textlists and record lists,
// and the same encoding to and from memory.

#include "zel_ptbl.h"

#include <math.h>
#include <string.h>

#include <bit>
#include <vector>

#include "file/zel_file_int.h"
#include "platform/zel_oe_endian.h"
#include "platform/zel_oe_std.h"
#include "zel_catmem.h"
#include "zel_mem_init.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ll.h"

namespace {

// The four helpers from here to get64d hold the byte layout that the file and memory calls below
// share. On a little-endian host the swap turns 258 (0x00000102) into the bytes 00 00 01 02;
// memcpy then stores them, so p needs no alignment.
inline void put32(unsigned char *p, int32_t v) {
    const uint32_t u = zel_oe_be32(static_cast<uint32_t>(v));
    memcpy(p, &u, 4);
}
inline int32_t get32(const unsigned char *p) {
    uint32_t u;
    memcpy(&u, p, 4);
    return static_cast<int32_t>(zel_oe_be32(u));
}
// NaN and infinities go out with their own bit pattern. The replacement by special values happens
// on the way in, in get64d.
inline void put64d(unsigned char *p, double d) {
    const uint64_t u = zel_oe_be64(std::bit_cast<uint64_t>(d));
    memcpy(p, &u, 8);
}

// NaN and the infinities become the library's special values.
inline double special(double d) {
    if (isnan(d)) return 2e100;
    if (isinf(d)) return d > 0 ? 1e100 : -2e100;
    return d;
}
// The bytes are put in host order while still an integer and become a double only afterwards, so
// special() tests the real value.
inline double get64d(const unsigned char *p) {
    uint64_t u;
    memcpy(&u, p, 8);
    return special(std::bit_cast<double>(zel_oe_be64(u)));
}

// Reads exactly n bytes (the file table reports failures and truncation).
int read_n(int fd, void *buf, int n) {
    // A zero-length read succeeds without touching the descriptor.
    if (n == 0) return 1;
    if (zel_file_fast_read(fd, buf, n)) return 1;
    // The general read is tried only when the fast path declined and the descriptor checks out. A
    // short read counts as failure, so callers get either all n bytes or -1.
    return zel_file_fd_check(fd) == 1 && Zel_File_Read(fd, buf, n) == n ? 1 : -1;
}

// Checks that count items of `width` bytes fit what remains of the file.
int fits(int fd, int64_t count, int64_t width) { return zel_file_count_fits(fd, count, width); }

// Stores the count, then the elements encoded by conv. A failure part way returns -1 but leaves
// the count and the earlier batches written.
template <typename T, typename Conv>
int write_array(int fd, const T *array, int count, Conv conv) {
    if (count < 0 || (count > 0 && array == nullptr)) return -1;
    if (Zel_File_Ptbl_Write_Int(fd, count) != 1) return -1;
    if (count == 0) return 1;
    // Convert into scratch memory: the caller's array is never touched.
    constexpr int kBatch = 8192;
    // Sized for the smaller of the array and one batch: 10 ints need 40 bytes, while 20000 doubles
    // reuse one 65536-byte buffer for batches of 8192, 8192 and 3616.
    std::vector<unsigned char> buf(static_cast<size_t>(std::min(count, kBatch)) * sizeof(T));
    for (int i = 0; i < count;) {
        const int n = std::min(count - i, kBatch);
        for (int k = 0; k < n; ++k) conv(buf.data() + static_cast<size_t>(k) * sizeof(T), array[i + k]);
        if (Zel_File_Write_Block(fd, buf.data(), n * static_cast<int>(sizeof(T))) != 1) return -1;
        i += n;
    }
    return 1;
}

// Counterpart of write_array. Past the null check, the outputs are cleared before the first read
// and set again only at the end, so a failure leaves a count of 0 and a null array, just as a
// stored count of 0 does (which returns 1). On success the caller owns the block. The category
// must have elements large enough for T.
template <typename T, typename Get>
int read_array(int fd, int *count, T **array, void *category, Get get) {
    if (count == nullptr || array == nullptr) return -1;
    *count = 0;
    *array = nullptr;
    int32_t n;
    if (Zel_File_Ptbl_Read_Int(fd, &n) != 1) return -1;
    if (n == 0) return 1;
    // The count is checked before anything is allocated from it. The limit equals
    // ZELC_CATMEM_MAX_COUNT and also keeps the byte size within an int below: 268435455 doubles
    // take 2147483640 bytes.
    if (n < 0 || n >= (1 << 28) || fits(fd, n, sizeof(T)) != 1) {
        if (n < 0 || n >= (1 << 28)) zel_file_report(fd, "read from file failed", "(stored count out of range)");
        return -1;
    }
    T *a = static_cast<T *>(Zel_Catmem_Alloc(static_cast<Zel_Catmem_Desc *>(category), n));
    if (a == nullptr) return -1;
    std::vector<unsigned char> raw(static_cast<size_t>(n) * sizeof(T));
    if (read_n(fd, raw.data(), static_cast<int>(raw.size())) != 1) {
        Zel_Catmem_Dealloc(a);
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) a[i] = get(raw.data() + static_cast<size_t>(i) * sizeof(T));
    *count = n;
    *array = a;
    return 1;
}

}  // namespace

// ---- converters -----------------------------------------------------------------

int Zel_Ptbl_Native(void) { return ZEL_OE_BIG_ENDIAN ? 1 : 0; }

// Swapping bytes is its own inverse, so each To_ converter simply calls its From_ twin. A null
// pointer is accepted and still gives 1.
int Zel_Ptbl_From_Short(int16_t *value) {
    if (value != nullptr) *value = static_cast<int16_t>(zel_oe_be16(static_cast<uint16_t>(*value)));
    return 1;
}
int Zel_Ptbl_To_Short(int16_t *value) { return Zel_Ptbl_From_Short(value); }

int Zel_Ptbl_From_Int(int32_t *value) {
    if (value != nullptr) *value = static_cast<int32_t>(zel_oe_be32(static_cast<uint32_t>(*value)));
    return 1;
}
int Zel_Ptbl_To_Int(int32_t *value) { return Zel_Ptbl_From_Int(value); }

// Swaps the bits only: unlike the file and memory readers, it leaves NaN and infinities as they
// are. On a little-endian host the portable form held in a double is not a usable number until it
// is converted back.
int Zel_Ptbl_From_Double(double *value) {
    if (value != nullptr) *value = std::bit_cast<double>(zel_oe_be64(std::bit_cast<uint64_t>(*value)));
    return 1;
}
int Zel_Ptbl_To_Double(double *value) { return Zel_Ptbl_From_Double(value); }

// A null array or a count of 0 or less changes nothing and still returns 1.
int Zel_Ptbl_From_Int_Array(int32_t *array, int count) {
    for (int i = 0; array != nullptr && i < count; ++i) Zel_Ptbl_From_Int(&array[i]);
    return 1;
}
int Zel_Ptbl_To_Int_Array(int32_t *array, int count) { return Zel_Ptbl_From_Int_Array(array, count); }

int Zel_Ptbl_From_Double_Array(double *array, int count) {
    for (int i = 0; array != nullptr && i < count; ++i) Zel_Ptbl_From_Double(&array[i]);
    return 1;
}
int Zel_Ptbl_To_Double_Array(double *array, int count) { return Zel_Ptbl_From_Double_Array(array, count); }

int Zel_Ptbl_From_List(int32_t *value) { return Zel_Ptbl_From_Int(value); }
int Zel_Ptbl_To_List(int32_t *value) { return Zel_Ptbl_From_Int(value); }

// ---- files --------------------------------------------------------------------------

int Zel_File_Ptbl_Write_Byte(int fd, int value) { return Zel_File_Write_Byte(fd, value); }

int Zel_File_Ptbl_Read_Byte(int fd, char *value) try {
    if (value == nullptr) return -1;
    return read_n(fd, value, 1);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Write_Int(int fd, int32_t value) {
    unsigned char b[4];
    put32(b, value);
    // Tries the two quick buffer paths in turn; the block write is the fallback when both decline.
    if (zel_file_inline_write(fd, b, 4) || zel_file_fast_write(fd, b, 4)) return 1;
    return Zel_File_Write_Block(fd, b, 4);
}

// The rare paths of the item readers (no value, an OS file, a chunk's or
// the file's end), kept out of line so that the memory-resident path needs
// no stack frame.
[[gnu::noinline]] static int read_int_slow(int fd, int32_t *value) {
    unsigned char b[4];
    // The null test comes first, so a call without a place for the value consumes nothing from the
    // stream.
    if (value == nullptr || read_n(fd, b, 4) != 1) return -1;
    *value = get32(b);
    return 1;
}

// GCC's vectorising of the two position updates costs two saved registers
// and a constant load on the common path.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
int Zel_File_Ptbl_Read_Int(int fd, int32_t *value) {
    bool step = false;
    // A null value skips the take and goes to the slow path, which refuses it. A null p otherwise
    // means that the four bytes could not be taken directly, and read_n fetches them instead.
    const char *p = __builtin_expect(value != nullptr, 1) ? zel_file_inline_take(fd, 4, &step) : nullptr;
    if (__builtin_expect(p == nullptr, 0)) return read_int_slow(fd, value);
    *value = get32(reinterpret_cast<const unsigned char *>(p));
    // The value is already stored here; when a step is due, its result becomes the result of the
    // call.
    if (__builtin_expect(step, 0)) return zel_file_mem_step(fd);
    return 1;
}

int Zel_File_Ptbl_Write_Double(int fd, double value) {
    unsigned char b[8];
    put64d(b, value);
    if (zel_file_inline_write(fd, b, 8) || zel_file_fast_write(fd, b, 8)) return 1;
    return Zel_File_Write_Block(fd, b, 8);
}

int Zel_File_Ptbl_Read_Double(int fd, double *value) try {
    unsigned char b[8];
    if (value == nullptr) return -1;
    if (!zel_file_inline_read(fd, b, 8) && read_n(fd, b, 8) != 1) return -1;
    *value = get64d(b);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Write_Int_Array(int fd, const int32_t *array, int count) try {
    return write_array(fd, array, count, [](unsigned char *p, int32_t v) { put32(p, v); });
}
// The scratch vector in write_array can throw, hence the function try block around these array
// calls: an exception must not escape into a C caller.
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Read_Int_Array(int fd, int *count, int32_t **array) try {
    return read_array(fd, count, array, ZelI_Obtype_Int, [](const unsigned char *p) { return get32(p); });
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Write_Double_Array(int fd, const double *array, int count) try {
    return write_array(fd, array, count, [](unsigned char *p, double v) { put64d(p, v); });
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Read_Double_Array(int fd, int *count, double **array) try {
    return read_array(fd, count, array, ZelI_Obtype_Double, [](const unsigned char *p) { return get64d(p); });
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Write_String(int fd, const char *string) try {
    // Null is stored as length -1 and "" as 0. The readers below don't keep them apart: the buffer
    // reader yields "" for both, the allocating one null for both.
    if (string == nullptr) return Zel_File_Ptbl_Write_Int(fd, -1);
    const size_t n = strlen(string);
    // Leaves room for the four length bytes, so that 4 + n still fits the int passed to the block
    // write.
    if (n > INT32_MAX - 4) return -1;
    unsigned char len[4];
    put32(len, static_cast<int32_t>(n));
    // Straight into the file table's buffer when both parts fit there.
    if (n <= 256 && zel_file_fast_write(fd, len, 4)) {
        if (n == 0 || zel_file_fast_write(fd, string, static_cast<int>(n))) return 1;
        // The length is already written at this point, so only the characters may follow; falling
        // through to the single block would store the length twice.
        return Zel_File_Write_Block(fd, string, static_cast<int>(n));
    }
    // One block: the length and the characters.
    std::vector<unsigned char> b(4 + n);
    memcpy(b.data(), len, 4);
    memcpy(b.data() + 4, string, n);
    return Zel_File_Write_Block(fd, b.data(), static_cast<int>(b.size()));
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Read_String_Lim(int fd, char *buffer, int size) {
    // A negative size means no limit, and the caller must then provide room for the stored string
    // and its terminator. With size 0 the buffer is never written.
    if (buffer == nullptr) return -1;
    int32_t len;
    if (Zel_File_Ptbl_Read_Int(fd, &len) != 1) return -1;
    if (len <= 0) {
        if (size != 0) buffer[0] = '\0';
        return 1;
    }
    if (fits(fd, len, 1) != 1) return -1;
    // Equality is already too long because the terminator needs a byte: a size of 8 takes at most
    // 7 characters.
    if (size >= 0 && len >= size) {
        // Too long for the buffer: skip it, so that the stream stays in step.
        zel_file_seek_raw(fd, 1, len);
        if (size > 0) buffer[0] = '\0';
        zel_file_report(fd, "read from file failed", "(string longer than the buffer)");
        return -1;
    }
    if (read_n(fd, buffer, len) != 1) return -1;
    buffer[len] = '\0';
    return 1;
}

int Zel_File_Ptbl_Read_String(int fd, char *buffer) try { return Zel_File_Ptbl_Read_String_Lim(fd, buffer, -1); }
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Alloc_Read_String(int fd, char **string) try {
    if (string == nullptr) return -1;
    *string = nullptr;
    int32_t len;
    if (Zel_File_Ptbl_Read_Int(fd, &len) != 1) return -1;
    if (len <= 0) return 1;
    if (fits(fd, len, 1) != 1) return -1;
    // One element more than stored, since the file holds no terminator. The caller releases the
    // block with Zel_Catmem_Dealloc.
    char *s = static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, len + 1));
    if (s == nullptr) return -1;
    if (read_n(fd, s, len) != 1) {
        Zel_Catmem_Dealloc(s);
        return -1;
    }
    s[len] = '\0';
    *string = s;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_String_Size(const char *string) {
    return string == nullptr ? 4 : static_cast<int>(strlen(string)) + 4;
}

// Computes the encoded size: 4 bytes for the count, then 4 plus the characters for each line, a
// null line counting as empty. Lines "ab" and "cde" give 4 + 6 + 7 = 17. The sum is 64-bit so that
// a total beyond an int is caught before narrowing.
int Zel_File_Ptbl_Write_Textlist_Len(Zel_Ll *textlist) {
    int64_t total = 4;
    if (textlist != nullptr && textlist->count > 0)
        for (Zel_Ll_Cell *c = textlist->head; c != nullptr; c = c->next)
            total += 4 + (c->element != nullptr ? strlen(static_cast<const char *>(c->element)) : 0);
    return total > INT32_MAX ? -1 : static_cast<int>(total);
}

// Writes the count, the record size and then the raw records, whose contents are not converted to
// portable order. The list's current cell moves along with the loop and ends on the last record
// visited.
int Zel_Ptbl_Ll_Write(int fd, Zel_Ll *list, int size) {
    if (list == nullptr || size < 0) return -1;
    if (Zel_File_Ptbl_Write_Int(fd, list->count) != 1) return -1;
    if (Zel_File_Ptbl_Write_Int(fd, size) != 1) return -1;
    int i = 0;
    for (Zel_Ll_Cell *c = list->count > 0 ? list->head : nullptr; c != nullptr && i < list->count; c = c->next, ++i) {
        list->current = c;
        list->current_pos = i;
        if (size > 0 && Zel_File_Write_Block(fd, c->element, size) != 1) return -1;
    }
    return 1;
}

// Records appended before a failure stay in the list, so -1 does not mean that the list is
// unchanged.
int Zel_Ptbl_Ll_Read_Append(int fd, Zel_Ll *list, int size) try {
    if (list == nullptr) return -1;
    int32_t count, stored;
    if (Zel_File_Ptbl_Read_Int(fd, &count) != 1) return -1;
    if (Zel_File_Ptbl_Read_Int(fd, &stored) != 1) return -1;
    // An empty list is accepted whatever record size was stored with it.
    if (count == 0) return 1;
    if (stored <= 0 || fits(fd, count, stored) != 1) {
        if (stored <= 0) zel_file_report(fd, "read from file failed", "(stored record size out of range)");
        return -1;
    }
    // A block as large as the caller's record, so that a short stored
    // record is never read past its end.
    const int alloc = size > stored ? size : stored;
    for (int32_t i = 0; i < count; ++i) {
        void *rec = Zel_Alloc_Memory(alloc);
        if (rec == nullptr) return -1;
        // Only the stored size is taken from the file: with size 16 and stored 12, the block has
        // 16 bytes and 12 are read.
        if (read_n(fd, rec, stored) != 1) {
            Zel_Dealloc_Memory(rec);
            return -1;
        }
        if (Zel_Ll_Append_Tail_Cell(list, rec) == nullptr) {
            // The record belongs to this function until the append succeeds; after that the list
            // holds it.
            Zel_Dealloc_Memory(rec);
            return -1;
        }
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Ptbl_Ll_Read(int fd, Zel_Ll *list, int size) try {
    if (list == nullptr) return -1;
    // Initialised before the first read, so the caller has a valid list even when the header
    // cannot be read.
    Zel_Ll_Init(list);
    return Zel_Ptbl_Ll_Read_Append(fd, list, size);
}
ZEL_OE_STD_CATCH(-1)

// ---- memory ---------------------------------------------------------------------

int Zel_Ptbl_Mem_Read_Int(const void *buf, int len, int *pos, int32_t *value) {
    // Here len is the whole buffer's size, not what remains. Comparing len - *pos avoids the
    // overflow that *pos + 4 could have. With len 10 and *pos 8 only 2 bytes remain, so the call
    // fails and *pos stays put.
    if (buf == nullptr || pos == nullptr || value == nullptr || *pos < 0 || len < 0 || len - *pos < 4) return -1;
    *value = get32(static_cast<const unsigned char *>(buf) + *pos);
    *pos += 4;
    return 1;
}

int Zel_Ptbl_Mem_Read_Double(const void *buf, int len, int *pos, double *value) {
    if (buf == nullptr || pos == nullptr || value == nullptr || *pos < 0 || len < 0 || len - *pos < 8) return -1;
    *value = get64d(static_cast<const unsigned char *>(buf) + *pos);
    *pos += 8;
    return 1;
}

int Zel_Ptbl_Mem_Read_String(const void *buf, int len, int *pos, char *out, int size) {
    if (out == nullptr || pos == nullptr || size <= 0) return -1;
    // Works on a copy of the position, so that a string that does not fit leaves *pos at its
    // length field and the call can be repeated with a larger buffer.
    int p = *pos;
    int32_t n;
    if (Zel_Ptbl_Mem_Read_Int(buf, len, &p, &n) != 1) return -1;
    if (n <= 0) {
        out[0] = '\0';
        *pos = p;
        return 1;
    }
    // Both limits are checked before copying: the characters must lie within buf, and out must
    // have a byte left for the terminator.
    if (n > len - p || n >= size) return -1;
    memcpy(out, static_cast<const char *>(buf) + p, static_cast<size_t>(n));
    out[n] = '\0';
    *pos = p + n;
    return 1;
}

int Zel_Ptbl_Mem_Write_Int(void *buf, int len, int *pos, int32_t value) {
    if (buf == nullptr || pos == nullptr || *pos < 0 || len - *pos < 4) return -1;
    put32(static_cast<unsigned char *>(buf) + *pos, value);
    *pos += 4;
    return 1;
}

int Zel_Ptbl_Mem_Write_Double(void *buf, int len, int *pos, double value) {
    if (buf == nullptr || pos == nullptr || *pos < 0 || len - *pos < 8) return -1;
    put64d(static_cast<unsigned char *>(buf) + *pos, value);
    *pos += 8;
    return 1;
}

int Zel_Ptbl_Mem_Write_String(void *buf, int len, int *pos, const char *string) {
    if (buf == nullptr || pos == nullptr || *pos < 0) return -1;
    const int64_t n = string == nullptr ? 0 : static_cast<int64_t>(strlen(string));
    // Checks the length field and the characters together, in 64 bits, before writing anything:
    // "abc" needs 7 bytes. The integer write below therefore cannot run out of room, and a refused
    // string leaves buf and *pos unchanged.
    if (static_cast<int64_t>(len) - *pos < 4 + n) return -1;
    int p = *pos;
    Zel_Ptbl_Mem_Write_Int(buf, len, &p, string == nullptr ? -1 : static_cast<int32_t>(n));
    if (n > 0) memcpy(static_cast<char *>(buf) + p, string, static_cast<size_t>(n));
    *pos = p + static_cast<int>(n);
    return 1;
}
