// Script playback of script files from outside, with testing active so that
// verify records are checked and recorded.  Inputs that name a command or a
// path outside the working directory are skipped: the harness must not run
// programs or read devices that a generated script names.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "zel.h"

namespace {

std::string zell_dir;

void Setup() {
    Zel_Open(0, nullptr);
    ZelE_Env_Admin_Dir[0] = '\0';
    ZelE_Error_Recover_Squelch = 1;
    char tmpl[] = "/tmp/zel_fuzz_script_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    zell_dir = tmpl;
    if (chdir(tmpl) != 0) abort();
    snprintf(ZelI_Test_Ref_Dir, sizeof ZelI_Test_Ref_Dir, "%s", tmpl);
    snprintf(ZelI_Test_Log_Dir, sizeof ZelI_Test_Log_Dir, "%s", tmpl);
    ZelI_Test_Dump_Enable = 0;
    FILE *f = fopen("present.txt", "w");
    if (f != nullptr) {
        fputs("x\n", f);
        fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = (Setup(), true);
    (void)once;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (input.find("execute_command") != std::string::npos || input.find('/') != std::string::npos ||
        input.find('\\') != std::string::npos || input.find("..") != std::string::npos)
        return 0;
    FILE *f = fopen((zell_dir + "/f.scr").c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    ZelE_Test_Mode = ZELD_TEST_MODE_COLLECT;
    if (Zel_Script_Open("f", ZELD_SCRIPT_PLAYBACK) != 1) abort();
    // Each call consumes one line, so the end comes within size + 1 calls.
    for (size_t i = 0; i <= size + 1; ++i) {
        int type = -1;
        Zel_Ll words;
        Zel_Ll_Init(&words);
        const int r = Zel_Script_Event_Get(&type, &words);
        for (Zel_Ll_Cell *c = words.head; c != nullptr; c = c->next) {
            const char *w = static_cast<const char *>(c->element);
            if (w[0] == '\0' || strpbrk(w, " \t\n") != nullptr) abort();
            Zel_Unimem_Free(c->element);
        }
        Zel_Ll_Dealloc_Cells(&words);
        if (r == 1 && type == ZELD_SCRIPT_END) break;
        if (i == size + 1) abort();
    }
    Zel_Script_Close();
    Zel_Test_Files_Close();
    return 0;
}
