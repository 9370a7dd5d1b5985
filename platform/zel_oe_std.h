/* zel_oe_std.h - C++ containers whose storage comes from the runtime heap
 * (internal).
 *
 * The library's std:: containers allocate through zel_oe_heap_alloc, so that
 * the heap's fault hook refuses their allocations as it refuses those of the
 * three allocators.  A refused allocation throws std::bad_alloc; every
 * exported function that can reach such an allocation catches it at its
 * boundary (ZEL_OE_STD_CATCH), reports it as the allocators report an
 * exhausted heap, and returns its failure result: no exception leaves the
 * library. */
#ifndef ZEL_OE_STD_H
#define ZEL_OE_STD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "zel_unimem.h"

/* size bytes for a container, or null when the heap (or its fault hook)
 * refuses; the size is then kept for zel_oe_std_refused_take. */
void *zel_oe_std_alloc(size_t size);
/* Gives back what zel_oe_std_alloc returned; null does nothing. */
void zel_oe_std_free(void *block);
/* The size of the latest refused container allocation of this thread, then
 * 0 (0 also when the refusal came from elsewhere). */
size_t zel_oe_std_refused_take(void);

namespace zel {

template <class T>
struct Allocator {
    using value_type = T;
    Allocator() noexcept = default;
    template <class U>
    Allocator(const Allocator<U> &) noexcept {}
    T *allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        static_assert(alignof(T) <= alignof(max_align_t), "over-aligned element type");
        void *p = zel_oe_std_alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { zel_oe_std_free(p); }
    template <class U>
    bool operator==(const Allocator<U> &) const noexcept {
        return true;
    }
};

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
template <class T>
using Vector = std::vector<T, Allocator<T>>;

/* A String holding the bytes of s (a std::string, a view, a literal). */
inline String Str(std::string_view s) { return String(s.data(), s.size()); }

/* Ends a va_list when its scope ends, also when an exhausted heap leaves
 * the scope by an exception: `va_start(ap, last); zel::VaEnd end{ap};`. */
struct VaEnd {
    va_list &list;
    ~VaEnd() { va_end(list); }
};

}  // namespace zel

/* The catch clause of an exported function's boundary (a function-try-block
 * or a try around its body): an exhausted heap met by a container is
 * reported as the allocators report it, and the function returns `failed`. */
#define ZEL_OE_STD_CATCH(failed)                                      \
    catch (const std::bad_alloc &) {                                  \
        Zel_Unimem_Alloc_Error_Print((int)zel_oe_std_refused_take()); \
        return failed;                                                \
    }
/* The same for a function without a result. */
#define ZEL_OE_STD_CATCH_VOID                                         \
    catch (const std::bad_alloc &) {                                  \
        Zel_Unimem_Alloc_Error_Print((int)zel_oe_std_refused_take()); \
        return;                                                       \
    }

#endif
