/* zel_defs.h - definitions shared by every Zel header.
 *
 * ZEL_API marks what libzel.so exports; everything else in the library is
 * compiled with hidden visibility.  ZEL_BEGIN_DECLS / ZEL_END_DECLS wrap each
 * header in extern "C" so that the library is callable from C and from any
 * language with a C foreign-function interface.
 */
#ifndef ZEL_DEFS_H
#define ZEL_DEFS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define ZEL_API __attribute__((visibility("default")))
#define ZEL_NORETURN __attribute__((noreturn))
#define ZEL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define ZEL_API
#define ZEL_NORETURN
#define ZEL_PRINTF(f, a)
#endif

#ifdef __cplusplus
#define ZEL_BEGIN_DECLS extern "C" {
#define ZEL_END_DECLS }
#else
#define ZEL_BEGIN_DECLS
#define ZEL_END_DECLS
#endif

/* The one path separator the library composes paths with.  Input paths may
 * use '/' or '\\'; both are accepted wherever a path is taken apart. */
#define ZELC_PATH_SEP '/'
#define ZELC_PATH_SEP_STR "/"

/* Results used throughout the library. */
#define ZELC_OK 1
#define ZELC_FAIL (-1)

/* Size of the shared message buffers (ZelI_Error_String and friends). */
#define ZELC_ERROR_STRING_SIZE 256
/* Size of the path buffers that identity and directory calls fill. */
#define ZELC_PATH_BUF_SIZE 512

#endif /* ZEL_DEFS_H */
