/* zel_jump.h - jump markers: non-local jumps that restore the calling
 * thread's function-stack depth (zel_fstack.h) with the machine state.
 *
 *     Zel_Jump_Marker m;
 *     Zel_Jump_Marker_Create(&m);
 *     if (ZEL_JUMP_MARKER_SET(&m) == 0) {
 *         ... deep calls; somewhere: Zel_Jump(&m, 7);
 *     } else {
 *         ... back here with the depth of the ZEL_JUMP_MARKER_SET
 *     }
 *
 * The calling thread's signal mask is saved with the marker and restored
 * by the jump, so a jump out of a signal handler leaves the signal
 * unblocked.  A jump skips C++ destructors: jump only over frames that
 * hold no lock and own nothing.
 *
 * The header needs only ISO C: the machine state is kept in a C jmp_buf
 * (setjmp in the client's frame) and the signal mask in opaque bytes that
 * the library fills and restores.
 */
#ifndef ZEL_JUMP_H
#define ZEL_JUMP_H

#include <setjmp.h>
#include <stdint.h>

#include "zel_defs.h"
#include "zel_fstack.h"

ZEL_BEGIN_DECLS

/* Bytes kept for the saved signal mask (the library checks at start-up
 * that the platform's mask fits). */
#define ZELC_JUMP_MASK_WORDS 16

/* The platform's jump buffer, the function-stack depth saved with it, and
 * the signal mask (opaque: filled by the library).  The size of this
 * structure is part of the ABI. */
typedef struct Zel_Jump_Marker {
    jmp_buf buf;
    int32_t depth;
    int32_t mask_saved; /* 1 when mask holds a saved signal mask */
    uint64_t mask[ZELC_JUMP_MASK_WORDS];
} Zel_Jump_Marker;

/* Saves the depth and the jump state into the marker; 0 when saving, the
 * status given to Zel_Jump when arriving by a jump.  Must be used in the
 * frame that stays active while jumps to it can happen, and, as any
 * setjmp, as a whole controlling expression, compared with a constant, or
 * as a statement of its own. */
#define ZEL_JUMP_MARKER_SET(m) setjmp(*zel_jump_marker_prepare(m))

/* Records the thread's function-stack depth and signal mask in the marker
 * and returns its jump buffer, for ZEL_JUMP_MARKER_SET to save the machine
 * state into. */
ZEL_API jmp_buf *zel_jump_marker_prepare(Zel_Jump_Marker *marker);

/* Returns the marker (its contents are not initialised). */
ZEL_API Zel_Jump_Marker *Zel_Jump_Marker_Create(Zel_Jump_Marker *marker);
/* Copies the whole marker (buffer and depth) into dest; returns dest. */
ZEL_API Zel_Jump_Marker *Zel_Jump_Marker_Copy(Zel_Jump_Marker *dest, Zel_Jump_Marker marker);
/* Nothing to release. */
ZEL_API void Zel_Jump_Marker_Destroy(Zel_Jump_Marker *marker);
/* Sets the thread's depth to the marker's, clears ZelI_Fstack_Check_Enabled,
 * restores the signal mask saved with the marker and jumps to it with
 * status (0 arrives as 1). */
ZEL_API ZEL_NORETURN void Zel_Jump(Zel_Jump_Marker *marker, int status);

ZEL_END_DECLS

#endif /* ZEL_JUMP_H */
