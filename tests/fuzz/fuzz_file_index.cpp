// Index tables read from a memory-resident file holding the fuzz input:
// a table is refused or every entry seeks to a position inside the file.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "zel.h"

namespace {

const std::string &InputPath() {
    static std::string p = [] {
        char a0[] = "fuzz_file_index";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        ZelE_Env_Admin_Dir[0] = '\0';  // no error log while fuzzing
        ZelE_Error_Recover_Squelch = 1;
        char tmpl[] = "/tmp/zel_fuzz_XXXXXX";
        close(mkstemp(tmpl));
        return std::string(tmpl);
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    const std::string &p = InputPath();
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    const int fd = Zel_File_Open(p.c_str(), ZELC_FILE_READ | ZELC_FILE_MEMORY | ZELC_FILE_QUIET);
    if (fd < 0) return 0;
    for (int base : {0, 4}) {
        if (Zel_File_Seek(fd, base) != 1) break;
        Zel_File_Index *index = Zel_File_Index_Read(fd);
        if (index == nullptr) continue;
        for (int i = 0; i < index->count; ++i) {
            if (Zel_File_Index_Seek(fd, index, i) != 1) __builtin_trap();
            const int pos = Zel_File_Position(fd);
            if (pos < 0 || pos > static_cast<int>(size)) __builtin_trap();
        }
        Zel_File_Index_Destroy(index);
    }
    Zel_File_Close(fd);
    return 0;
}
