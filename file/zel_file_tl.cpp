// Textlists in files: the host-order form of the file table and the
// portable form.

#include <string.h>

#include <string>

#include "file/zel_file_int.h"
#include "platform/zel_oe_std.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_ptbl.h"
#include "zel_tl.h"

namespace {

// Reads a length-prefixed string into out (the whole string, whatever its
// length, so that the stream stays in step).  -1 when the length or the
// bytes cannot be read; null strings come back as "" with *was_null set.
int read_string(int fd, std::string &out, bool *was_null) {
    if (zel_file_fd_check(fd) != 1) return -1;
    int32_t len;
    out.clear();
    if (was_null != nullptr) *was_null = false;
    if (Zel_File_Ptbl_Read_Int(fd, &len) != 1) return -1;
    if (len <= 0) {
        if (was_null != nullptr) *was_null = len < 0;
        return 1;
    }
    if (len > zel_file_remaining(fd)) {
        zel_file_report(fd, "read from file failed", "(stored length out of range)");
        return -1;
    }
    out.resize(static_cast<size_t>(len));
    return Zel_File_Read(fd, out.data(), len) == len ? 1 : -1;
}

// Checks that count items of at least 4 bytes fit what remains of the file.
int count_fits(int fd, int32_t count) { return zel_file_count_fits(fd, count, 4); }

}  // namespace

int Zel_File_Write_Textlist(int fd, Zel_Ll *textlist) {
    const int n = textlist == nullptr ? 0 : textlist->count;
    const int r = Zel_File_Write_Int(fd, n);
    if (r != 1 || n == 0) return r;
    int i = 0;
    for (Zel_Ll_Cell *c = textlist->head; c != nullptr && i < n; c = c->next, ++i)
        if (Zel_File_Write_String(fd, static_cast<const char *>(c->element)) != 1) return -1;
    return n;
}

int Zel_File_Read_Textlist(int fd, Zel_Ll *textlist) try {
    if (textlist == nullptr) return -1;
    Zel_Ll_Init(textlist);
    int32_t n;
    if (Zel_File_Read_Int(fd, &n) != 1) return -1;
    if (count_fits(fd, n) != 1) return -1;
    std::string line;
    for (int32_t i = 0; i < n; ++i) {
        int32_t len;
        if (Zel_File_Read_Int(fd, &len) != 1) return i;
        line.clear();
        if (len > 0) {
            if (len > zel_file_remaining(fd)) {
                zel_file_report(fd, "read from file failed", "(stored length out of range)");
                return i;
            }
            line.resize(static_cast<size_t>(len));
            if (Zel_File_Read(fd, line.data(), len) != len) return i;
            if (line.size() > 255) line.resize(255);  // a textlist line holds 255 characters
        }
        if (Zel_Textlist_Append(textlist, line.c_str(), ZELD_TL_END) != 1) return i;
    }
    return n;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Write_Textlist(int fd, Zel_Ll *textlist) {
    const int n = textlist == nullptr ? 0 : textlist->count;
    if (Zel_File_Ptbl_Write_Int(fd, n) != 1) return -1;
    for (Zel_Ll_Cell *c = n > 0 ? textlist->head : nullptr; c != nullptr; c = c->next) {
        if (Zel_File_Ptbl_Write_String(fd, static_cast<const char *>(c->element)) != 1) return -1;
    }
    return 1;
}

int Zel_File_Ptbl_Read_Textlist(int fd, Zel_Ll *textlist) try {
    if (textlist == nullptr) return -1;
    int32_t n;
    if (Zel_File_Ptbl_Read_Int(fd, &n) != 1) return -1;
    // Every string takes at least its 4-byte length.
    if (count_fits(fd, n) != 1) return -1;
    Zel_Textlist_Lines_Dealloc(textlist);
    std::string line;
    for (int32_t i = 0; i < n; ++i) {
        if (read_string(fd, line, nullptr) != 1) return -1;
        if (line.size() > 255) line.resize(255);  // a textlist line holds 255 characters
        if (Zel_Textlist_Append(textlist, line.c_str(), ZELD_TL_END) != 1) return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Ptbl_Skip_Textlist(int fd) try {
    int32_t n;
    if (Zel_File_Ptbl_Read_Int(fd, &n) != 1) return -1;
    if (count_fits(fd, n) != 1) return -1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t len;
        if (Zel_File_Ptbl_Read_Int(fd, &len) != 1) return -1;
        if (len <= 0) continue;
        if (len > zel_file_remaining(fd) || zel_file_seek_raw(fd, 1, len) < 0) return -1;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)
