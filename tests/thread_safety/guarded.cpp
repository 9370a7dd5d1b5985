// Compiled by check.sh with -Wthread-safety -Werror: clean as it stands,
// and each ZEL_FAULT_<n> plants one fault the analysis must refuse.
#include "platform/zel_oe_sync.h"

namespace {

zel::Lock g_lock;
zel::RecursiveLock g_rlock;
int g_count ZEL_GUARDED_BY(g_lock) = 0;
int g_depth ZEL_GUARDED_BY(g_rlock) = 0;
zel::CondVar g_cv;

void bump() ZEL_REQUIRES(g_lock) { ++g_count; }

}  // namespace

int run() {
    {
        zel::LockGuard g(g_lock);
        bump();
        while (g_count == 0) g_cv.wait(g_lock);
    }
    {
        zel::RecursiveGuard g(g_rlock);
        ++g_depth;
    }
    {
        zel::UniqueGuard<zel::Lock> g(g_lock);
        ++g_count;
        g.unlock();
        g.lock();
        ++g_count;
    }
#if ZEL_FAULT == 1
    ++g_count;  // written without its lock
#elif ZEL_FAULT == 2
    bump();  // called without the lock it requires
#elif ZEL_FAULT == 3
    g_lock.lock();  // still held at the end of the function
#elif ZEL_FAULT == 4
    return g_depth;  // read without its lock
#elif ZEL_FAULT == 5
    g_cv.wait(g_lock);  // waits without holding the lock
#elif ZEL_FAULT == 6
    {
        zel::UniqueGuard<zel::Lock> g(g_lock);
        g.unlock();
        ++g_count;  // written while the guard has let go
    }
#endif
    return 0;
}
