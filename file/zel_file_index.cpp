// Index files: a portable table of section offsets.

#include <string.h>

#include "file/zel_file_int.h"
#include "platform/zel_oe_std.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ptbl.h"

namespace {

// Size of the file behind fd, or -1 on failure.
int64_t zell_file_size(int fd) {
    const int here = Zel_File_Position(fd);
    const int64_t left = here < 0 ? -1 : zel_file_remaining(fd);
    return left < 0 ? -1 : here + left;
}

Zel_File_Index *zell_new_index(int count, int base) {
    auto *index = static_cast<Zel_File_Index *>(Zel_Alloc_Memory(static_cast<int>(sizeof(Zel_File_Index))));
    if (index == nullptr) return nullptr;
    index->offsets = static_cast<int32_t *>(Zel_Alloc_Memory(count * static_cast<int>(sizeof(int32_t))));
    if (index->offsets == nullptr) {
        Zel_Dealloc_Memory(index);
        return nullptr;
    }
    index->count = count;
    index->base = base;
    return index;
}

}  // namespace

Zel_File_Index *Zel_File_Index_Write(int fd, int count) try {
    const int base = Zel_File_Position(fd);
    if (base < 0 || count <= 0 || count > (INT32_MAX - 8) / 4) return nullptr;
    Zel_File_Index *index = zell_new_index(count, base);
    if (index == nullptr) return nullptr;
    // All offsets are 0 (general memory is zero-filled), the same bytes in
    // either byte order.
    if (Zel_File_Ptbl_Write_Int(fd, ZELC_FILE_INDEX_MAGIC) != 1 || Zel_File_Ptbl_Write_Int(fd, count) != 1 ||
        Zel_File_Write_Block(fd, index->offsets, count * 4) != 1) {
        Zel_File_Index_Destroy(index);
        return nullptr;
    }
    return index;
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Index_Entry_Write(int fd, Zel_File_Index *index, int i) try {
    const int p = Zel_File_Position(fd);
    if (p < 0 || index == nullptr || i < 0 || i >= index->count) return -1;
    const int32_t offset = p - index->base;
    if (Zel_File_Seek(fd, index->base + 8 + 4 * i) != 1) return -1;
    const int written = Zel_File_Ptbl_Write_Int(fd, offset);
    const int back = Zel_File_Seek(fd, p);
    if (written != 1 || back != 1) return -1;
    index->offsets[i] = offset;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

Zel_File_Index *Zel_File_Index_Read(int fd) try {
    const int base = Zel_File_Position(fd);
    if (base < 0) return nullptr;
    const int64_t size = zell_file_size(fd);
    int32_t magic = 0, count = 0;
    if (size < 0 || Zel_File_Ptbl_Read_Int(fd, &magic) != 1) return nullptr;
    if (magic != ZELC_FILE_INDEX_MAGIC && magic != ZELC_FILE_INDEX_OLD_MAGIC) return nullptr;
    if (Zel_File_Ptbl_Read_Int(fd, &count) != 1) return nullptr;
    // The table must fit in what is left of the file.
    const int64_t table = 8 + 4 * static_cast<int64_t>(count);
    if (count <= 0 || base + table > size) return nullptr;
    Zel_File_Index *index = zell_new_index(count, base);
    if (index == nullptr) return nullptr;
    for (int i = 0; i < count; ++i) {
        if (Zel_File_Ptbl_Read_Int(fd, &index->offsets[i]) != 1) {
            Zel_File_Index_Destroy(index);
            return nullptr;
        }
    }
    if (magic == ZELC_FILE_INDEX_OLD_MAGIC) {
        // The older layout stored offsets from elsewhere: rebase them so the
        // first section lies right after the table.
        const int64_t d = static_cast<int64_t>(index->offsets[0]) - table;
        for (int i = 0; i < count; ++i) index->offsets[i] = static_cast<int32_t>(index->offsets[i] - d);
    }
    // Every offset is unwritten (0) or lies between the table's end and the
    // end of the file.
    for (int i = 0; i < count; ++i) {
        const int64_t off = index->offsets[i];
        if (off != 0 && (off < table || base + off > size)) {
            Zel_File_Index_Destroy(index);
            return nullptr;
        }
    }
    return index;
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Index_Seek(int fd, Zel_File_Index *index, int i) try {
    if (Zel_File_Position(fd) < 0 || index == nullptr || i < 0 || i >= index->count) return -1;
    return Zel_File_Seek(fd, index->base + index->offsets[i]);
}
ZEL_OE_STD_CATCH(-1)

void Zel_File_Index_Destroy(Zel_File_Index *index) {
    if (index == nullptr) return;
    Zel_Dealloc_Memory(index->offsets);
    Zel_Dealloc_Memory(index);
}
