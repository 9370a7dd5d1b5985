// Index tables read from a memory-resident file holding the fuzz input:
// a table is refused or every entry seeks to a position inside the file.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "fuzz_input_file.h"
#include "zel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    const int fd = ZelFuzzOpenInput(data, size);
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
