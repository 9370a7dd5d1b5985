// The parse-format loader over arbitrary contents: every status is one of
// the loader's, every kept entry has a non-empty name that fits and is
// unique in its list, and the lookups find each entry again.
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>

#include "tfile/zel_tfile_parse_int.h"
#include "zel.h"

namespace {

// The input goes through zel_tfile_parse_text, and the result is checked from two sides: CheckList
// walks the header list and each block's list cell by cell, then the public calls fetch the same
// block entries by index and by name. A null result is accepted only with the no-memory status;
// with any other accepted status the lists must be sound.
void CheckList(Zel_Ll *list) {
    std::set<std::string> seen;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        auto *e = static_cast<Zel_Tfile_Parse_Entry *>(c->element);
        const size_t n = strnlen(e->name, sizeof e->name);
        if (n == 0 || n >= sizeof e->name || e->value == nullptr) __builtin_trap();
        if (!seen.insert(e->name).second) __builtin_trap();
        if (zel_tfile_block_entry_get(list, e->name) != e) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool opened = [] {
        Zel_Open(0, nullptr);
        ZelE_Env_Admin_Dir[0] = '\0';
        ZelE_Error_Recover_Squelch = 1;
        return true;
    }();
    (void)opened;
    if (size > (1 << 20)) return 0;
    // -1 is outside the set accepted below, so a result returned without a status traps.
    int32_t status = -1;
    // The bytes carry no terminator, so the length is passed with them.
    Zel_Tfile_Parse *p = zel_tfile_parse_text("fuzz", reinterpret_cast<const char *>(data), size, &status);
    if (p == nullptr) {
        if (status != ZELC_TFILE_PARSE_NO_MEMORY) __builtin_trap();
        return 0;
    }
    // A parse that stopped with an error may still return a result, and that one gets the same
    // checks as a clean one.
    if (status != 0 && status != 3 && status != 4 && status != 5 && status != 6 && status != 8) __builtin_trap();
    if (strnlen(p->block_type, sizeof p->block_type) >= sizeof p->block_type) __builtin_trap();
    CheckList(&p->header);
    const int blocks = Zel_Tfile_Parse_Block_Count(p);
    for (int b = 0; b < blocks; ++b) {
        Zel_Ll *block = static_cast<Zel_Ll *>(Zel_Ll_Position_N(&p->blocks, b));
        CheckList(block);
        char name[ZELC_TFILE_PARSE_NAME_SIZE], value[ZELC_TFILE_PARSE_VALUE_SIZE], word[ZELC_TFILE_PARSE_VALUE_SIZE];
        const int n = Zel_Tfile_Parse_Block_Entry_Count(p, b);
        for (int i = 0; i < n; ++i) {
            if (Zel_Tfile_Parse_Block_Value_Get_N(p, b, i, name, value) != 1) __builtin_trap();
            if (Zel_Tfile_Parse_Block_Value_Get_Word(p, b, name, word) != 1) __builtin_trap();
        }
        // Index n is one past the end: with three entries, 0 to 2 give 1 and 3 must give -1.
        if (Zel_Tfile_Parse_Block_Value_Get_N(p, b, n, name, value) != -1) __builtin_trap();
    }
    Zel_Tfile_Parse_Destroy(p);
    return 0;
}
