// Open_Status and Verify_Core on mutated typed files: a read open either
// verifies (status 0, positioned inside the file) or fails with the
// corrupted or incompatible status, and the file on the disk is untouched.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zel.h"

namespace {

// Each input becomes the whole content of one file, f.mdl in a fresh temporary directory. It is
// opened by type and name in two modes, verified through a plain descriptor as both registered
// types, and read back at the end for comparison. Setup runs once per process and describes the
// types: type 0 has the file's suffix, a full header and a checksum, type 1 another suffix and
// header type 0.
Zel_Tfile_Type_Rec g_type[2];
std::string g_dir, g_path;

void Setup() {
    Zel_Open(0, nullptr);
    ZelE_Env_Admin_Dir[0] = '\0';
    ZelE_Error_Recover_Squelch = 1;
    ZelE_Error_Diag_Enable = 0;
    // mkdtemp writes the final name into its argument, so the template has to be a writable array.
    char tmpl[] = "/tmp/zel_fuzz_tfile_XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_path = g_dir + "/f.mdl";
    memset(g_type, 0, sizeof g_type);
    strcpy(g_type[0].suffix, ".mdl");
    g_type[0].header_type = ZELC_TFILE_HDR_FULL;
    g_type[0].current_version = 0x20041;
    g_type[0].oldest_version = 0x10041;
    g_type[0].checksum_flag = ZELC_TFILE_CHECKSUM_ON;
    strcpy(g_type[1].suffix, ".obj");
    g_type[1].header_type = 0;
    g_type[1].current_version = g_type[1].oldest_version = 0x10041;
    Zel_Tfile_Dir_Desc(g_type, 2, 2);
    // f.mdl exists, empty, before the directory is handed to Zel_Tfile_Dir_Build; later inputs
    // replace its contents under the same name.
    FILE *f = fopen(g_path.c_str(), "wb");
    fclose(f);
    Zel_Ll *dirs = Zel_Textlist_Create();
    Zel_Textlist_Append(dirs, g_dir.c_str(), ZELD_TL_END);
    Zel_Tfile_Dir_Build(dirs);
}

std::vector<uint8_t> Disk() {
    std::vector<uint8_t> v;
    FILE *f = fopen(g_path.c_str(), "rb");
    if (f == nullptr) return v;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The comma expression runs Setup while the static is initialised: once, before the first
    // input is written.
    static bool once = (Setup(), true);
    (void)once;
    if (size > (1 << 16)) return 0;
    // "wb" truncates, so nothing of a longer earlier input stays behind the new bytes.
    FILE *f = fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    for (int mode : {ZELC_TFILE_READ, ZELC_TFILE_READ | ZELC_FILE_QUIET}) {
        // 99 rather than 0, so that an open which leaves the status unset cannot pass for a
        // success.
        int st = 99;
        const int fd = Zel_Tfile_Open_Status(mode, 0, "f", 0, nullptr, &st, 0);
        if (fd >= 0) {
            if (st != 0) __builtin_trap();
            const int p = Zel_File_Position(fd);
            // A position equal to size is allowed: a header with nothing after it.
            if (p < ZELC_TFILE_HDR_SIZE || static_cast<size_t>(p) > size) __builtin_trap();
            int vs = 99;
            if (Zel_Tfile_Verify_Core(fd, 0, 0, &vs) != 1 || vs != 0) __builtin_trap();
            if (Zel_File_Position(fd) != p) __builtin_trap();
            Zel_Tfile_Close(fd);
        } else if (st != ZELC_TFILE_CORRUPT && st != ZELC_TFILE_BAD_VERSION) {
            __builtin_trap();
        }
        if (ZelS_Tfile_Last_Open_Status != st) __builtin_trap();
    }
    // Verification through a plain descriptor, for the other type too.
    const int fd = Zel_File_Open(g_path.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
    if (fd >= 0) {
        for (int type : {0, 1}) {
            int vs = 99;
            const int r = Zel_Tfile_Verify_Core(fd, type, 1, &vs);
            // The result and the status must agree: 1 with a non-zero status traps, and so does a
            // failure with status 0.
            if ((r == 1) != (vs == 0) || (r != 1 && vs != ZELC_TFILE_CORRUPT && vs != ZELC_TFILE_BAD_VERSION))
                __builtin_trap();
        }
        Zel_File_Close(fd);
    }
    const std::vector<uint8_t> after = Disk();
    if (after.size() != size || (size > 0 && memcmp(after.data(), data, size) != 0)) __builtin_trap();
    return 0;
}
