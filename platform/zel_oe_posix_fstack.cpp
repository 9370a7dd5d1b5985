// Per-thread function-stack blocks: a thread-local pointer to a zero-filled
// block from the process heap, created on first use and entered into the
// list of all blocks; a thread-exit destructor removes and frees it.  The
// list itself lives for the whole process, so a thread that ends late (after
// exit has begun) still finds it.

#include "platform/zel_oe_fstack.h"

#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_sync.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

int zeli_oe_fstack_static_dll = 0;

namespace {

__attribute__((tls_model("initial-exec"))) thread_local Zel_Fstack_Block *zell_tls_block = nullptr;

// Guards the list of all blocks (a block itself belongs to its thread).
// Recursive: a dump walks the list and may reach a thread's first block.
zel::RecursiveLock zell_list_mutex;
Zel_Fstack_Block **zell_list ZEL_GUARDED_BY(zell_list_mutex) = nullptr;
int zell_count ZEL_GUARDED_BY(zell_list_mutex) = 0;
int zell_alloc ZEL_GUARDED_BY(zell_list_mutex) = 0;
pthread_key_t zell_exit_key;
pthread_once_t zell_key_once = PTHREAD_ONCE_INIT;

void zell_remove(Zel_Fstack_Block *block) {
    zel::RecursiveGuard g(zell_list_mutex);
    for (int i = 0; i < zell_count; ++i) {
        if (zell_list[i] == block) {
            zell_list[i] = zell_list[zell_count - 1];
            --zell_count;
            break;
        }
    }
}

void zell_thread_exit(void *p) {
    auto *block = static_cast<Zel_Fstack_Block *>(p);
    if (block == nullptr) return;
    zell_remove(block);
    if (zell_tls_block == block) zell_tls_block = nullptr;
    free(block);
}

void zell_make_key() { pthread_key_create(&zell_exit_key, zell_thread_exit); }

Zel_Fstack_Block *zell_create_block() {
    pthread_once(&zell_key_once, zell_make_key);
    auto *block = static_cast<Zel_Fstack_Block *>(calloc(1, sizeof(Zel_Fstack_Block)));
    if (block == nullptr) return nullptr;
    block->thread_id = static_cast<int32_t>(syscall(SYS_gettid));
    {
        zel::RecursiveGuard g(zell_list_mutex);
        if (zell_count == zell_alloc) {
            const int grown = zell_alloc + 16;
            auto *list = static_cast<Zel_Fstack_Block **>(realloc(zell_list, sizeof(*zell_list) * grown));
            if (list == nullptr) {
                free(block);
                return nullptr;
            }
            zell_list = list;
            zell_alloc = grown;
        }
        zell_list[zell_count++] = block;
    }
    pthread_setspecific(zell_exit_key, block);
    zell_tls_block = block;
    return block;
}

// A block for threads that cannot get one (memory exhausted): readers see an
// empty stack; writers share it, which is harmless for a failure mode.
Zel_Fstack_Block zell_fallback_block;

}  // namespace

Zel_Fstack_Block *zel_oe_fstack_block(void) {
    Zel_Fstack_Block *b = zell_tls_block;
    if (__builtin_expect(b != nullptr, 1)) return b;
    b = zell_create_block();
    return b != nullptr ? b : &zell_fallback_block;
}

Zel_Fstack_Entry **zel_oe_fstack(void) { return zel_oe_fstack_block()->entries; }
int32_t *zel_oe_fstack_size(void) { return &zel_oe_fstack_block()->depth; }
unsigned char *zel_oe_fstack_data(void) { return zel_oe_fstack_block()->data; }

void zel_oe_fstack_for_each(void (*fn)(const Zel_Fstack_Block *, void *), void *data) {
    zel::RecursiveGuard g(zell_list_mutex);
    for (int i = 0; i < zell_count; ++i) fn(zell_list[i], data);
}

int zel_oe_fstack_block_count(void) {
    zel::RecursiveGuard g(zell_list_mutex);
    return zell_count;
}

int zel_oe_fstack_initialize_core(void) { return zell_tls_block != nullptr || zell_create_block() != nullptr ? 1 : 0; }

void zel_oe_fstack_thread_start(void) {
    if (zell_tls_block == nullptr) zell_create_block();
}

void zel_oe_fstack_thread_end(void) {
    Zel_Fstack_Block *b = zell_tls_block;
    if (b == nullptr) return;
    pthread_setspecific(zell_exit_key, nullptr);
    zell_thread_exit(b);
}

// Fork: the list of blocks is taken last before a fork (nothing is locked
// under it), so that a child never inherits it held by a thread that was
// starting, ending or dumping the stacks; in the child it is free again.
namespace {

[[maybe_unused]] const bool zell_fork_ready = zel_oe_fork_lock(ZEL_OE_FORK_RANK_FSTACK, &zell_list_mutex) == 0;

}  // namespace

int zel_oe_fstack_static_dll_uses(void) { return zeli_oe_fstack_static_dll; }
