// Fork handlers of the packages, run in rank order from one pthread_atfork
// registration, so that the locks of the library are taken before a fork
// in one fixed order whatever order the packages started in.

#include "platform/zel_oe.h"
#include "platform/zel_oe_fork.h"

#include <pthread.h>

namespace {

struct Zell_Handlers {
    int rank;
    void (*prepare)(void);
    void (*parent)(void);
    void (*child)(void);
};

constexpr int kMaxHandlers = 32;
Zell_Handlers zell_table[kMaxHandlers];  // sorted by rank
int zell_count = 0;
// Guards the table; taken first before a fork, so that a registration never
// runs while the handlers do.
pthread_mutex_t zell_table_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t zell_once = PTHREAD_ONCE_INIT;

void zell_prepare() {
    pthread_mutex_lock(&zell_table_mutex);
    for (int i = 0; i < zell_count; ++i)
        if (zell_table[i].prepare != nullptr) zell_table[i].prepare();
}

void zell_parent() {
    for (int i = zell_count - 1; i >= 0; --i)
        if (zell_table[i].parent != nullptr) zell_table[i].parent();
    pthread_mutex_unlock(&zell_table_mutex);
}

void zell_child() {
    for (int i = zell_count - 1; i >= 0; --i)
        if (zell_table[i].child != nullptr) zell_table[i].child();
    // Only the forking thread runs in the child; this plain mutex is its own.
    pthread_mutex_init(&zell_table_mutex, nullptr);
}

void zell_register() { pthread_atfork(zell_prepare, zell_parent, zell_child); }

}  // namespace

int zel_oe_fork_handlers(int rank, void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    pthread_once(&zell_once, zell_register);
    pthread_mutex_lock(&zell_table_mutex);
    int result = 0;
    bool known = false;
    for (int i = 0; i < zell_count; ++i)
        if (zell_table[i].prepare == prepare && zell_table[i].child == child) known = true;
    if (!known) {
        if (zell_count == kMaxHandlers) {
            result = ZEL_OE_ENOSPC;
        } else {
            int at = zell_count;
            while (at > 0 && zell_table[at - 1].rank > rank) {
                zell_table[at] = zell_table[at - 1];
                --at;
            }
            zell_table[at] = {rank, prepare, parent, child};
            ++zell_count;
        }
    }
    pthread_mutex_unlock(&zell_table_mutex);
    return result;
}
