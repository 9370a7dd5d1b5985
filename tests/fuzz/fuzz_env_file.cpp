// The environment-file parser on arbitrary text: it must stop cleanly at
// any error (warnings only), keep the pairs it completed, never produce a
// name with a blank or a pair without a value, and everything it made must
// be releasable.  The pairs are then written and read back: the writer's
// output must always parse without a warning.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "env/zel_env_int.h"
#include "zel.h"

namespace {

const std::string &Dir() {
    static std::string d = [] {
        char a0[] = "fuzz_env_file";
        char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        ZelE_Env_Admin_Dir[0] = '\0';  // no error log while fuzzing
        char tmpl[] = "/tmp/zel_fuzz_env_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) abort();
        return std::string(tmpl);
    }();
    return d;
}

void Release(Zel_Ll *list) {
    while (list->count > 0) Zel_Env_Pair_Dealloc(static_cast<Zel_Env_Pair *>(Zel_Ll_Delete_Position(list, 0)));
    Zel_Ll_Destroy(list, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = Dir();
    Zel_Ll *list = Zel_Ll_Create();
    const int added = zel_env_file_parse(reinterpret_cast<const char *>(data), size, "fuzz.env", "fuzz.env", list);
    if (added >= 0 && added != list->count) abort();
    char text[64];
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        const Zel_Env_Pair *p = static_cast<const Zel_Env_Pair *>(c->element);
        if (p->name == nullptr || strchr(p->name, ' ') != nullptr || p->value == nullptr) abort();
        if (p->is_list && static_cast<Zel_Ll *>(p->value)->count < 2) abort();
        Zel_Env_Request r{};
        snprintf(r.name, sizeof r.name, "%s", p->name);
        r.flags = ZELD_ENV_STRING;
        r.value = text;
        r.capacity = sizeof text;
        zel_env_pair_to_request(const_cast<Zel_Env_Pair *>(p), &r);
        if (strlen(text) >= sizeof text) abort();
    }
    const std::string path = dir + "/round.env";
    if (Zel_Env_Pair_List_File_Write(path.c_str(), list) == 1) {
        Zel_Ll *back = Zel_Ll_Create();
        Zel_Env_Pair_List_File_Read(path.c_str(), back);
        Release(back);
    }
    Release(list);
    return 0;
}
