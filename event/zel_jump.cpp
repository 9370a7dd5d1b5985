// Jump markers: the thread's function-stack depth and signal mask travel
// with the jump.  The machine state is a C jmp_buf filled by setjmp in the
// client's frame; the mask is saved here, since C's setjmp does not.

#include "zel_jump.h"

#include <string.h>

#include "platform/zel_oe_sigmask.h"

jmp_buf *zel_jump_marker_prepare(Zel_Jump_Marker *marker) {
    marker->depth = *zel_oe_fstack_size();
    marker->mask_saved = zel_oe_sigmask_save(marker->mask, sizeof marker->mask) == 0;
    return &marker->buf;
}

Zel_Jump_Marker *Zel_Jump_Marker_Create(Zel_Jump_Marker *marker) { return marker; }

Zel_Jump_Marker *Zel_Jump_Marker_Copy(Zel_Jump_Marker *dest, Zel_Jump_Marker marker) {
    if (dest != nullptr) memcpy(dest, &marker, sizeof marker);
    return dest;
}

void Zel_Jump_Marker_Destroy(Zel_Jump_Marker *) {}

void Zel_Jump(Zel_Jump_Marker *marker, int status) {
    *zel_oe_fstack_size() = marker->depth;
    ZelI_Fstack_Check_Enabled = 0;
    if (marker->mask_saved) zel_oe_sigmask_restore(marker->mask);
    longjmp(marker->buf, status == 0 ? 1 : status);
}
