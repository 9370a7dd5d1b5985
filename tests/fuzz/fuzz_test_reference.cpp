// Compare mode against reference files from outside: a fixed run of records
// (short, long, empty, volatile lines, the exit record) is compared with
// whatever the input holds.  Damage must be logged, never crash, and never
// end as a match unless every observed line is in the file.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zel.h"

namespace {

std::string zell_dir;

void Setup() {
    Zel_Open(0, nullptr);
    ZelE_Env_Admin_Dir[0] = '\0';
    ZelE_Error_Recover_Squelch = 1;
    char tmpl[] = "/tmp/zel_fuzz_ref_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    zell_dir = tmpl;
    snprintf(ZelI_Test_Ref_Dir, sizeof ZelI_Test_Ref_Dir, "%s", tmpl);
    snprintf(ZelI_Test_Log_Dir, sizeof ZelI_Test_Log_Dir, "%s", tmpl);
    ZelI_Test_Dump_Enable = 0;
}

const std::vector<std::vector<std::string>> &Records() {
    static const std::vector<std::vector<std::string>> r = {
        {"alpha"},
        {"beta", std::string(300, 'g')},
        {},
        {"x:assign_status:1", "gamma"},
    };
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = (Setup(), true);
    (void)once;
    const std::string ref = zell_dir + "/f.ref";
    FILE *f = fopen(ref.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    ZelE_Test_Mode = ZELD_TEST_MODE_COMPARE;
    ZelE_Test_Continue = 1;
    ZelI_Test_Num_Successful_Records = 0;
    ZelI_Test_Num_Failed_Records = 0;
    Zel_Test_Files_Open("f");
    int index = 0;
    for (const auto &rec : Records()) {
        ZelI_Test_Num_Entries = ++index;
        Zel_Ll list;
        Zel_Ll_Init(&list);
        for (const auto &line : rec) Zel_Ll_Append_Tail(&list, const_cast<char *>(line.c_str()));
        Zel_Test_State_Write_or_Verify(&list, 0);
        Zel_Ll_Dealloc_Cells(&list);
    }
    const int status = zel_test_program_exit(0);
    Zel_Test_Files_Close();
    if (status == 0) {
        // A match: every observed line must be in the file.
        const std::string input(reinterpret_cast<const char *>(data), size);
        for (const auto &rec : Records())
            for (const auto &line : rec)
                if (line.find(":assign_status:") == std::string::npos && input.find(line) == std::string::npos) abort();
        if (input.find("Program exiting with status 0") == std::string::npos) abort();
    }
    return 0;
}
