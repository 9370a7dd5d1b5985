// Shared by the fuzz targets whose input is a file: opens the library once
// (no error log, recoverable errors quiet), writes each input to one
// temporary file and opens it memory-resident, read-only.
#ifndef ZEL_FUZZ_INPUT_FILE_H
#define ZEL_FUZZ_INPUT_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "zel.h"

// setup runs once after the library is open.  Returns the descriptor of
// the input, or -1.
inline int ZelFuzzOpenInput(const uint8_t *data, size_t size, void (*setup)(void) = nullptr) {
    static const std::string path = [setup] {
        Zel_Open(0, nullptr);
        ZelE_Env_Admin_Dir[0] = '\0';
        ZelE_Error_Recover_Squelch = 1;
        if (setup != nullptr) setup();
        char tmpl[] = "/tmp/zel_fuzz_XXXXXX";
        close(mkstemp(tmpl));
        return std::string(tmpl);
    }();
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) return -1;
    fwrite(data, 1, size, f);
    fclose(f);
    return Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_MEMORY | ZELC_FILE_QUIET);
}

#endif
