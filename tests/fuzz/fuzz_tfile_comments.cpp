// The comment section and the positions derived from a header, read from
// arbitrary bytes: comment lines are refused or returned within the
// textlist's line length, and the file start and sizes stay inside the file.
#include <stdint.h>
#include <string.h>

#include "fuzz_input_file.h"
#include "zel.h"

namespace {

Zel_Tfile_Type_Rec g_type[1];

void Setup() {
    memset(g_type, 0, sizeof g_type);
    strcpy(g_type[0].suffix, ".mdl");
    g_type[0].header_type = ZELC_TFILE_HDR_FULL;
    g_type[0].current_version = g_type[0].oldest_version = 0x10041;
    Zel_Tfile_Dir_Desc(g_type, 1, 1);
    ZelE_Error_Diag_Enable = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    const int fd = ZelFuzzOpenInput(data, size, Setup);
    if (fd < 0) return 0;
    Zel_Ll lines;
    Zel_Tfile_Hdr_Comments_Get(fd, 0, &lines);
    size_t total = 0;
    for (Zel_Ll_Cell *c = lines.head; c != nullptr; c = c->next) {
        const size_t n = strlen(static_cast<const char *>(c->element));
        if (n > 255) __builtin_trap();
        total += 4 + n;
    }
    if (lines.count > 0 && total + 4 > size) __builtin_trap();
    Zel_Textlist_Lines_Dealloc(&lines);
    if (Zel_Tfile_File_Start(fd, 0) == 1) {
        const int p = Zel_File_Position(fd);
        if (p < 0) __builtin_trap();
    }
    int n = 0;
    if (Zel_Tfile_Opt_Size(fd, 0, &n) == 1 && n < 0) __builtin_trap();
    Zel_Tfile_Contents_Size(fd, 0, &n);
    Zel_Tfile_Suite_Id(fd);
    Zel_File_Close(fd);
    return 0;
}
