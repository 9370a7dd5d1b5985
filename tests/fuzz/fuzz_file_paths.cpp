// Path arithmetic on arbitrary text: long strings, separators only, "::",
// lone backslashes.  Every result must be terminated inside its buffer, and
// equality must not depend on the argument order.
#include <stdint.h>
#include <string.h>

#include <string>

#include "zel_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t cut = in.find('\0');
    const std::string a = in.substr(0, cut);
    const std::string b = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    const std::string b0 = b.substr(0, b.find('\0'));
    char out[ZELC_FILE_PATH_SIZE + 16];
    memset(out, 'Z', sizeof out);
    Zel_File_Base_Name_Get(a.c_str(), out);
    if (strnlen(out, sizeof out) >= ZELC_FILE_PATH_SIZE) __builtin_trap();
    for (int levels = -1; levels <= 3; ++levels) {
        Zel_File_Dir_Path_Get(a.c_str(), out, levels);
        if (strnlen(out, sizeof out) >= ZELC_FILE_PATH_SIZE) __builtin_trap();
    }
    for (int norm = 0; norm <= 1; ++norm) {
        Zel_File_Path_Construct(a.c_str(), b0.c_str(), out, norm);
        if (strnlen(out, sizeof out) > 511) __builtin_trap();
    }
    if (Zel_File_Path_Equal(a.c_str(), b0.c_str()) != Zel_File_Path_Equal(b0.c_str(), a.c_str())) __builtin_trap();
    if (Zel_File_Path_Equal(a.c_str(), a.c_str()) != 1) __builtin_trap();
    Zel_File_Pathname_Is_Relative(a.c_str());
    return 0;
}
