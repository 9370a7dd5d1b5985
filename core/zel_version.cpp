// The version of the running library, fixed when the library is built.

#include "zel_version.h"

const char *Zel_Version_String(void) { return ZEL_VERSION_STRING; }

int Zel_Version_Hex(void) { return ZEL_VERSION_HEX; }
