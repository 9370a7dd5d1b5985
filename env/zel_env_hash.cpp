// The hash index of the pair list.  It is built from string hash tables;
// until the string package offers them the index cannot be created, so
// Zel_Env_Hash_Build takes the path of a table that cannot be created: it
// reports the recoverable error and lookups scan the whole list.

#include "zel_env.h"
#include "zel_error.h"
#include "env/zel_env_int.h"

int zel_env_hash_add(Zel_Env_Pair *, int) { return -1; }

void zel_env_hash_remove(Zel_Env_Pair *) {}

const Zel_Ll *zel_env_hash_candidates(const char *) { return nullptr; }

void zel_env_hash_release(void) {}

void Zel_Env_Hash_Build(void) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_env_package, "unable to create hash table for environment pairs", nullptr,
                    nullptr);
}
