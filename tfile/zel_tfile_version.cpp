// Versions of open typed files.
#include "tfile/zel_tfile_read_int.h"
#include "platform/zel_oe_std.h"
#include "zel_file.h"
#include "zel_tfile.h"
#include "zel_tfile_hdr.h"

// Looks up an open file's type version by descriptor, fetches the application version and time
// from its header, and passes the type version on to the converting read. A descriptor outside the
// table gives 0, which zel_tfile_read_version treats as a failure.
int32_t Zel_Tfile_Version(int fd) {
    if (fd < 0 || fd >= ZELC_FILE_TABLE_SIZE) return 0;
    return ZelI_Tfile_Version_Table[fd];
}

int32_t Zel_Tfile_App_Version_Timestamp_Get(int fd, int32_t *timestamp) try {
    if (timestamp != nullptr) *timestamp = 0;
    const int saved = Zel_File_Position(fd);
    if (saved < 0) return 0;
    Zel_Tfile_Hdr h;
    int pos = 0;
    const int found = Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT);
    // The position goes back before the result is examined, so it is restored whether or not a
    // header was found.
    Zel_File_Seek(fd, saved);
    if (found != 1) return 0;
    if (timestamp != nullptr) *timestamp = h.modification_time;
    return h.app_version;
}
ZEL_OE_STD_CATCH(-1)

int32_t Zel_Tfile_App_Version_Get(int fd) try { return Zel_Tfile_App_Version_Timestamp_Get(fd, nullptr); }
ZEL_OE_STD_CATCH(-1)

void *Zel_Tfile_Read(int fd, int n, const Zel_Tfile_Reader *table, int32_t *status, void *argument) {
    return zel_tfile_read_version(fd, Zel_Tfile_Version(fd), n, table, status, argument);
}
