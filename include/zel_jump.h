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
 * The signal mask is saved and restored too, so a jump out of a signal
 * handler leaves the signal unblocked.  A jump skips C++ destructors: jump
 * only over frames that hold no lock and own nothing.
 */
#ifndef ZEL_JUMP_H
#define ZEL_JUMP_H

#include <setjmp.h>

#include "zel_defs.h"
#include "zel_fstack.h"

ZEL_BEGIN_DECLS

/* The platform's jump buffer and the function-stack depth saved with it. */
typedef struct Zel_Jump_Marker {
    sigjmp_buf buf;
    int32_t depth;
} Zel_Jump_Marker;

/* Saves the depth and the jump state into the marker; 0 when saving, the
 * status given to Zel_Jump when arriving by a jump.  Must be used in the
 * frame that stays active while jumps to it can happen. */
#define ZEL_JUMP_MARKER_SET(m) ((m)->depth = *zel_oe_fstack_size(), sigsetjmp((m)->buf, 1))

/* Returns the marker (its contents are not initialised). */
ZEL_API Zel_Jump_Marker *Zel_Jump_Marker_Create(Zel_Jump_Marker *marker);
/* Copies the whole marker (buffer and depth) into dest; returns dest. */
ZEL_API Zel_Jump_Marker *Zel_Jump_Marker_Copy(Zel_Jump_Marker *dest, Zel_Jump_Marker marker);
/* Nothing to release. */
ZEL_API void Zel_Jump_Marker_Destroy(Zel_Jump_Marker *marker);
/* Sets the thread's depth to the marker's, clears ZelI_Fstack_Check_Enabled
 * and jumps to the marker with status (0 arrives as 1). */
ZEL_API ZEL_NORETURN void Zel_Jump(Zel_Jump_Marker *marker, int status);

ZEL_END_DECLS

#endif /* ZEL_JUMP_H */
