// Jump markers: the thread's function-stack depth travels with the jump.

#include "zel_jump.h"

#include <string.h>

Zel_Jump_Marker *Zel_Jump_Marker_Create(Zel_Jump_Marker *marker) { return marker; }

Zel_Jump_Marker *Zel_Jump_Marker_Copy(Zel_Jump_Marker *dest, Zel_Jump_Marker marker) {
    if (dest != nullptr) memcpy(dest, &marker, sizeof marker);
    return dest;
}

void Zel_Jump_Marker_Destroy(Zel_Jump_Marker *) {}

void Zel_Jump(Zel_Jump_Marker *marker, int status) {
    *zel_oe_fstack_size() = marker->depth;
    ZelI_Fstack_Check_Enabled = 0;
    siglongjmp(marker->buf, status);
}
