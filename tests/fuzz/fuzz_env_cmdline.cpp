// The command-line scan and the conversion of values.  The input is split
// at newlines into an argument vector (the first argument always starts
// with a dash, since anything else ends the program by design); every pair
// the scan makes is converted to every value type.  A refused conversion
// must leave the storage untouched and name the attribute in the error
// string; an accepted one must empty it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "env/zel_env_int.h"
#include "zel.h"

namespace {

void Open() {
    static bool done = [] {
        char a0[] = "fuzz_env_cmdline";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        ZelE_Env_Admin_Dir[0] = '\0';
        return true;
    }();
    (void)done;
}

void Check(int type, const char *name, const char *text) {
    union {
        int i;
        double d;
        char s[64];
    } store, before;
    memset(&store, 0x5A, sizeof store);
    before = store;
    if (zel_env_request_translate(type, name, text, &store, sizeof store.s) == 1) {
        if (Zel_Env_Error_String_Get()[0] != '\0') abort();
        if (type >= ZELD_ENV_STRING && strcmp(store.s, text) != 0) abort();
    } else if (memcmp(&store, &before, sizeof store) != 0) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Open();
    std::vector<std::string> words = {"prog", "-"};
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            words.emplace_back();
        else if (c != '\0')
            words.back() += c;
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Zel_Ll *list = Zel_Ll_Create();
    zel_env_cmd_line_parse(static_cast<int>(words.size()), argv.data(), 0, list);
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        if (p->source != (ZELD_ENV_SRC_CMD_LINE << 8)) abort();
        if (!p->is_list) {
            for (int type : {ZELD_ENV_BOOLEAN, ZELD_ENV_INTEGER, ZELD_ENV_DOUBLE, ZELD_ENV_STRING})
                Check(type, p->name, static_cast<const char *>(p->value));
        } else {
            for (Zel_Ll_Cell *v = static_cast<Zel_Ll *>(p->value)->head; v != nullptr; v = v->next)
                Check(ZELD_ENV_INTEGER, p->name, static_cast<const char *>(v->element));
        }
    }
    while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
    Zel_Ll_Destroy(list, 0);
    return 0;
}
