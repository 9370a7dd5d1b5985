// The typed-file header reader on arbitrary bytes: a header is found or
// refused; one that is found has every string terminated inside its field,
// lies within the search limit, and comes back unchanged through the
// writer and the reader.
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_input_file.h"
#include "zel.h"

namespace {

void CheckStrings(const Zel_Tfile_Hdr &h) {
    if (strnlen(h.magic, sizeof h.magic) >= sizeof h.magic ||
        strnlen(h.program, sizeof h.program) >= sizeof h.program ||
        strnlen(h.modifier_host, sizeof h.modifier_host) >= sizeof h.modifier_host ||
        strnlen(h.modifier_user, sizeof h.modifier_user) >= sizeof h.modifier_user ||
        strnlen(h.edit_lock_host, sizeof h.edit_lock_host) >= sizeof h.edit_lock_host ||
        strnlen(h.edit_lock_user, sizeof h.edit_lock_user) >= sizeof h.edit_lock_user ||
        strnlen(h.perm_lock_owner, sizeof h.perm_lock_owner) >= sizeof h.perm_lock_owner)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    // The text conversion alone, on the input as a string.
    std::string text(reinterpret_cast<const char *>(data), size);
    Zel_Tfile_Hdr h;
    if (zel_tfile_hdr_string_to_hdr(text.c_str(), &h) == 1) CheckStrings(h);

    const int fd = ZelFuzzOpenInput(data, size);
    if (fd < 0) return 0;
    for (int limit : {512, 1024, 2048, -1}) {
        int pos = 0;
        if (Zel_Tfile_Hdr_Get(fd, &h, &pos, limit) != 1) continue;
        CheckStrings(h);
        const int start = pos - ZELC_TFILE_HDR_SIZE;
        if (start < 0 || (limit != -1 && start > limit) || static_cast<size_t>(start) >= size) __builtin_trap();
        if (memcmp(data + start, "TAV_9_Tfile_Hdr_", 16) != 0) __builtin_trap();
        // Write and read back: the same record, except that blanks in
        // strings are stored as "@" and read back as blanks.
        Zel_Tfile_Hdr copy = h;
        char buf[ZELC_TFILE_HDR_SIZE + 1];
        if (zel_tfile_hdr_to_string(&copy, buf) > ZELC_TFILE_HDR_SIZE) __builtin_trap();
        Zel_Tfile_Hdr back;
        if (zel_tfile_hdr_string_to_hdr(buf, &back) != 1) __builtin_trap();
        if (back.type_index != h.type_index || back.checksum != h.checksum || back.byte_count != h.byte_count ||
            back.comments_size != h.comments_size || back.suite_id != h.suite_id ||
            back.type_version != h.type_version || strcmp(back.program, h.program) != 0)
            __builtin_trap();
    }
    Zel_File_Close(fd);
    return 0;
}
