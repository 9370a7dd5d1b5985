/* zel_oe_endian.h - host byte order to big-endian order and back (internal).
 *
 * Big-endian is the order of the portable encoding and of the network: each
 * function turns a host-order value into big-endian order and a big-endian
 * value back into host order (the same swap both ways; none on a big-endian
 * host).  The one place where the library swaps bytes. */
#ifndef ZEL_OE_ENDIAN_H
#define ZEL_OE_ENDIAN_H

#include <stdint.h>

#if !defined(__BYTE_ORDER__) || (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ && __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__)
#error "zel_oe_endian.h: a little- or big-endian host is needed"
#endif

/* 1 when the host order is big-endian (nothing to swap), else 0. */
#define ZEL_OE_BIG_ENDIAN (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)

inline uint16_t zel_oe_be16(uint16_t v) { return ZEL_OE_BIG_ENDIAN ? v : __builtin_bswap16(v); }
inline uint32_t zel_oe_be32(uint32_t v) { return ZEL_OE_BIG_ENDIAN ? v : __builtin_bswap32(v); }
inline uint64_t zel_oe_be64(uint64_t v) { return ZEL_OE_BIG_ENDIAN ? v : __builtin_bswap64(v); }

#endif
