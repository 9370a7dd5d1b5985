// Internals of the version-converting read shared with its tests.
#ifndef ZEL_TFILE_READ_INT_H
#define ZEL_TFILE_READ_INT_H

#include "zel_tfile_read.h"

// Zel_Tfile_Read for a file whose type version is v (0: none recorded).
void *zel_tfile_read_version(int fd, int32_t v, int n, const Zel_Tfile_Reader *table, int32_t *status, void *argument);

#endif
