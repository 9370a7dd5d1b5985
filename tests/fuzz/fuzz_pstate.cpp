// Persistent-state files: a directory, then tags and blocks, read from a
// memory-resident file holding the fuzz input.  Every read fails cleanly or
// yields data inside the file.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "fuzz_input_file.h"
#include "zel.h"

namespace {
// Reads a directory from the input, then runs up to eight rounds of a tag followed by a block,
// decoding ints, a double and a string from each block that loads. RegisterTypes goes to
// ZelFuzzOpenInput, which runs it once, so both types are registered before the first directory
// read. A null directory skips the rounds.
void RegisterTypes() {
    Zel_Pstate_Handlers_Register("A", nullptr, nullptr, nullptr, nullptr, 0);
    Zel_Pstate_Handlers_Register("B", nullptr, nullptr, nullptr, nullptr, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    const int fd = ZelFuzzOpenInput(data, size, RegisterTypes);
    if (fd < 0) return 0;
    Zel_Pstate_ID_Directory *dir = Zel_File_Pstate_ID_Directory_Read(fd);
    Zel_Pstate_Block *b = Zel_Pstate_Block_Create();
    for (int i = 0; i < 8 && dir != nullptr; ++i) {
        Zel_File_Pstate_ID_Tag_Read(fd, dir);
        if (Zel_Pstate_Block_File_Read(fd, b) == 1) {
            if (b->length > static_cast<int>(size)) __builtin_trap();
            int v;
            double d;
            char text[1 << 16];
            int n = 0;
            while (Zel_Pstate_Block_Int_Read(b, &v) == 1) {
            }
            // The int loop ran until a read failed, so the cursor is rewound to decode the same
            // bytes as a double.
            b->cursor = 0;
            Zel_Pstate_Block_Double_Read(b, &d);
            b->cursor = 0;
            // A size of 65535 still leaves room for a terminator in text; 65536 is refused.
            if (Zel_Pstate_Block_String_Size_Read(b, &n) == 1 && n >= 0 && n < static_cast<int>(sizeof text))
                Zel_Pstate_Block_String_Read(b, text);
        } else {
            Zel_Pstate_Block_File_Read_Skip(fd);
        }
    }
    Zel_Pstate_Block_Destroy(b);
    Zel_Pstate_ID_Directory_Destroy(dir);
    Zel_File_Close(fd);
    return 0;
}
