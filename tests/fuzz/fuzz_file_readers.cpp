// The readers of outside input on a memory-resident file holding the fuzz
// input: portable ints, arrays, strings and record lists, the host-order
// list reads, and the line and field readers.  Each reader must fail
// cleanly (no read or allocation beyond the file) and leave a position
// inside the file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_input_file.h"
#include "zel.h"

namespace {

// Runs nine reader cases in turn over one descriptor opened on the input, rewinding before each,
// and traps as soon as a result breaks a rule. Check is the shared position test, applied after
// every case and also between items in the two string loops; a position equal to the size passes,
// being the end of the file. Memory a reader hands out is released inside its own case, so nothing
// is carried into the next.
void Check(int fd, int64_t size) {
    const int pos = Zel_File_Position(fd);
    if (pos < 0 || pos > size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    const int fd = ZelFuzzOpenInput(data, size);
    if (fd < 0) return 0;
    const int64_t n = static_cast<int64_t>(size);
    for (int reader = 0; reader < 9; ++reader) {
        Zel_File_Seek(fd, 0);
        switch (reader) {
            case 0: {
                int count = 0;
                int32_t *a = nullptr;
                // Success with a null array passes only if the count is 0. A failed read must
                // leave both outputs as they were set here, null and 0.
                if (Zel_File_Ptbl_Read_Int_Array(fd, &count, &a) == 1 && a != nullptr)
                    Zel_Unimem_Free(a);
                else if (a != nullptr || count != 0)
                    __builtin_trap();
                break;
            }
            case 1: {
                int count = 0;
                double *a = nullptr;
                if (Zel_File_Ptbl_Read_Double_Array(fd, &count, &a) == 1 && a != nullptr) Zel_Unimem_Free(a);
                break;
            }
            case 2: {
                char *s = nullptr;
                // s is not cleared between rounds, so each successful read has to store a new
                // pointer or null; a stale one would be freed twice.
                while (Zel_File_Ptbl_Alloc_Read_String(fd, &s) == 1) {
                    if (s != nullptr) Zel_Unimem_Free(s);
                    Check(fd, n);
                    if (Zel_File_Position(fd) >= n) break;
                }
                break;
            }
            case 3: {
                char buf[256];
                while (Zel_File_Ptbl_Read_String_Lim(fd, buf, sizeof buf) == 1 && Zel_File_Position(fd) < n)
                    Check(fd, n);
                break;
            }
            case 4: {
                Zel_Ll l{};
                Zel_Ptbl_Ll_Read(fd, &l, 16);
                Zel_Ll_Dealloc_Proc(&l, [](void *e) { Zel_Dealloc_Memory(e); });
                break;
            }
            case 5: {
                Zel_Ll l{};
                Zel_Ll_Binary_Read(fd, &l, 0);
                Zel_Ll_Dealloc_Proc(&l, [](void *e) { Zel_Dealloc_Memory(e); });
                Zel_File_Seek(fd, 0);
                Zel_Ll_Binary_Skip(fd);
                break;
            }
            case 6: {
                Zel_Ll l{};
                Zel_Ll_Addresses_Read(fd, &l);
                // Only the cells are released; the elements are not passed to Zel_Dealloc_Memory
                // as in cases 4 and 5.
                Zel_Ll_Dealloc_Cells(&l);
                break;
            }
            case 7: {
                char line[ZELC_FILE_LINE_MAX];
                while (Zel_File_Read_Line(fd, line) == 1)
                    if (strlen(line) >= sizeof line) __builtin_trap();
                break;
            }
            default: {
                char small[9];
                // Even rounds read a line, odd rounds a comma-separated field, each into 9 bytes,
                // so at most 8 characters and the terminator. Progress is forced only at position
                // 0, so the cap of 1000 rounds guarantees an end.
                for (int k = 0; k < 1000 && Zel_File_Position(fd) < n; ++k) {
                    if (k % 2 == 0)
                        Zel_File_Read_Line_Lim(fd, small, sizeof small);
                    else
                        Zel_File_Read_Field_Lim(fd, small, sizeof small, ',');
                    if (strlen(small) >= sizeof small) __builtin_trap();
                    Zel_File_Forward(fd, 0);
                    if (Zel_File_Position(fd) == 0) Zel_File_Forward(fd, 1);
                }
                break;
            }
        }
        Check(fd, n);
    }
    Zel_File_Close(fd);
    return 0;
}
