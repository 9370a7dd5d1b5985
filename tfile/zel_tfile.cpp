// Typed-file open, close, status and verification: the open in its four
// access modes with verification, the moving aside of corrupted files and
// the edit lock; the reliable and warned opens; close and update-close; the
// contents checksum; and the editor's save under a name.
//
// Files of the buffered types are opened memory-resident for reading and
// for writing, and an update-close writes the whole image to a new file
// beside the old one that then replaces it, so that a failed write or a
// crash leaves either the old file or the new one, never a mix.

#include "zel_tfile.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/zel_report.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_lock.h"
#include "platform/zel_oe_std.h"
#include "tfile/zel_tfile_int.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_port.h"
#include "zel_string.h"
#include "zel_timer.h"
#include "zel_tfile_ops.h"

int ZelS_Tfile_Last_Open_Status = 0;
int32_t ZelI_Tfile_Version_Table[128] = {};

namespace {

constexpr int kHdr = ZELC_TFILE_HDR_SIZE;

bool headerless(int type) {
    const int h = Zel_Tfile_Hdr_Type(type);
    return h == ZELC_TFILE_HDR_NONE || h == ZELC_TFILE_HDR_INCLUDE;
}

bool fd_in_range(int fd) { return fd >= 0 && fd < 128; }

bool mem_resident(int fd) { return (ZelI_File_Table[fd].flags & ZELC_FILE_MEMORY) != 0; }

// The header that the verification of an open just read, so that the open
// positions the file and records its version without reading it again.
struct Verified {
    int fd = -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
} zell_verified;

// Reads the header within the verification limit, or takes the one just verified.
int header_of(int fd, Zel_Tfile_Hdr *h, int *pos) {
    if (zell_verified.fd == fd) {
        *h = zell_verified.h;
        *pos = zell_verified.pos;
        return 1;
    }
    *pos = 0;
    return zel_tfile_hdr_read(fd, h, pos, ZELC_TFILE_HDR_VERIFY_LIMIT);
}

void report_file(int fd, const char *m1, const char *m2) {
    if (m2 != nullptr)
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, m1, m2, Zel_Error_File_Path(Zel_File_Path(fd)));
    else
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, m1, Zel_Error_File_Path(Zel_File_Path(fd)), nullptr);
}

// The type version of the header within 2048 bytes, or 0.
int32_t header_version(int fd) {
    Zel_Tfile_Hdr h;
    int pos = 0;
    const int save = Zel_File_Position(fd);
    const int r = header_of(fd, &h, &pos);
    if (zell_verified.fd != fd && save >= 0) Zel_File_Seek(fd, save);
    return r == 1 ? h.type_version : 0;
}

// Seeks to the contents of an open file, using the header within the
// verification limit (the one verification accepted).  1 or -1.
int seek_start(int fd, int type) {
    if (headerless(type)) return Zel_File_Seek(fd, 0);
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (header_of(fd, &h, &pos) != 1) return -1;
    const int64_t s = zel_tfile_start_of(h, pos);
    // Sections that reach past the end: there are no contents to stand at.
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    if (s < 0 || end < 0 || s > end) return -1;
    return Zel_File_Seek(fd, static_cast<int>(s));
}

int open_flags_for(int type, int flags, bool memory) {
    flags &= ~ZELC_FILE_MEMORY;
    if (memory && !Zel_Tfile_Is_Unbuffered(type)) flags |= ZELC_FILE_MEMORY;
    return flags;
}

// Whether an access-2 open keeps the old file until the update-close: for
// buffered types with a header the contents are emptied in memory only.
bool write_in_memory(int type) { return !headerless(type) && !Zel_Tfile_Is_Unbuffered(type); }

int32_t be_sum(const unsigned char *p, int64_t words) {
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int64_t i = 0;
    for (; i + 4 <= words; i += 4) {
        uint32_t w[4];
        memcpy(w, p + i * 4, 16);
        s0 += __builtin_bswap32(w[0]);
        s1 += __builtin_bswap32(w[1]);
        s2 += __builtin_bswap32(w[2]);
        s3 += __builtin_bswap32(w[3]);
    }
    for (; i < words; ++i) {
        uint32_t w;
        memcpy(&w, p + i * 4, 4);
        s0 += __builtin_bswap32(w);
    }
    return static_cast<int32_t>(s0 + s1 + s2 + s3);
}

// A running sum of big-endian words over bytes fed in pieces; the last
// partial word does not count.
struct WordSum {
    uint32_t sum = 0;
    unsigned char carry[4];
    int nc = 0;
    void operator()(const unsigned char *p, int64_t n) {
        while (nc > 0 && nc < 4 && n > 0) {
            carry[nc++] = *p++;
            --n;
            if (nc == 4) {
                sum += static_cast<uint32_t>(be_sum(carry, 1));
                nc = 0;
            }
        }
        const int64_t words = n / 4;
        sum += static_cast<uint32_t>(be_sum(p, words));
        p += words * 4;
        n -= words * 4;
        while (n-- > 0) carry[nc++] = *p++;
    }
};

// Sum of the big-endian words of [from, end) of fd; the last partial word
// does not count.
int32_t checksum_range(int fd, int64_t from, int64_t end) {
    WordSum feed;
    uint32_t &sum = feed.sum;
    if (mem_resident(fd)) {
        int64_t pos = from;
        while (pos < end) {
            const char *data = nullptr;
            int64_t len = 0;
            if (zel_file_mem_span(fd, pos, &data, &len) != 1 || len <= 0) break;
            len = std::min(len, end - pos);
            feed(reinterpret_cast<const unsigned char *>(data), len);
            pos += len;
        }
    } else {
        std::vector<unsigned char> buf(1 << 16);
        if (zel_file_seek_raw(fd, 0, from) != from) return 0;
        int64_t pos = from;
        while (pos < end) {
            const long want = static_cast<long>(std::min<int64_t>(static_cast<int64_t>(buf.size()), end - pos));
            const long got = zel_file_read_raw(fd, buf.data(), want);
            if (got <= 0) break;
            feed(buf.data(), got);
            pos += got;
        }
    }
    return static_cast<int32_t>(sum);
}

// Moves a corrupted file to the temporary directory: 1, or -1 (the file
// stays where it was).
int move_aside(const char *path, bool quiet) {
    char base[ZELC_FILE_PATH_SIZE], dest[ZELC_FILE_PATH_SIZE];
    Zel_File_Base_Name_Get(path, base);
    Zel_File_Temp_Pathname_Get(base, dest);
    if (Zel_File_Move_Quiet(path, dest) == 0 || Zel_File_Missing(path) == 0) return -1;
    if (!quiet) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_tfile_package, "Corrupted file moved from",
                        Zel_Report_Text("%.240s to", path), dest);
    }
    return 1;
}

// Writes the fresh header of a new file at path: 1, or -1.
int create_fresh(int type, const char *path, int flags) {
    const int fd = Zel_File_Open(path, ZELC_FILE_WRITE | (flags & ZELC_FILE_QUIET));
    if (fd < 0) return -1;
    int r = 1;
    if (Zel_Tfile_Hdr_Type(type) != ZELC_TFILE_HDR_NONE) {
        Zel_Tfile_Hdr h;
        Zel_Tfile_Hdr_Create(&h, type);
        r = Zel_Tfile_Hdr_Write(fd, &h);
    }
    if (Zel_File_Close(fd) != 1) r = -1;
    return r;
}

}  // namespace

const char *Zel_Tfile_Status_Text(int status) {
    switch (status) {
        case 1: return "The specified file has its edit lock set. ";
        case 3: return "The specified file is read-only.";
        case -1: return "The specified file does not exist.";
        case -2: return "The necessary Unix file permissions were not set.";
        case -3: return "The file appears to be corrupted.";
        case -4: return "An unrecognized file access mode was specified.";
        case -5: return "The file could not be locked for editing.";
        case -6: return "A required seek operation could not be performed";
        case -9: return "File is of an incompatible version.";
        default: return "";
    }
}

// ---- verification ----------------------------------------------------------

namespace {

// Verification; with remember set the header read is kept for the open
// that asked (see header_of).
int verify_core(int fd, int type, int report, int *status, bool remember) {
    int local = 0;
    if (status == nullptr) status = &local;
    *status = 0;
    if (headerless(type)) return 1;
    if (!zel_file_fd_ok(fd)) {
        *status = ZELC_TFILE_CORRUPT;
        return -1;
    }
    const int save = Zel_File_Position(fd);
    auto fail = [&](int st, const char *m1, const char *m2) {
        if (report) report_file(fd, m1, m2);
        *status = st;
        if (save >= 0) Zel_File_Seek(fd, save);
        return -1;
    };
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_VERIFY_LIMIT) != 1)
        return fail(ZELC_TFILE_CORRUPT, "Could not locate header in file:", nullptr);
    const Zel_Tfile_Type_Entry &e = ZelI_Tfile_Directory[type];
    if (h.type_index != type)
        return fail(ZELC_TFILE_CORRUPT, "File suffix does not match internal model type", nullptr);
    if (h.type_version > e.current_version)
        return fail(ZELC_TFILE_BAD_VERSION, "File version is not compatible", nullptr);
    if (h.type_version < e.oldest_version)
        return fail(ZELC_TFILE_BAD_VERSION, "File version cannot be converted", nullptr);
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    const int64_t start = zel_tfile_start_of(h, pos);
    // Sections that reach past the end cannot be summed: the length is wrong.
    if (end < 0 || start < 0 || start > end)
        return fail(ZELC_TFILE_CORRUPT, "File byte count does not match.", "File may be corrupted.");
    if (e.checksum_flag == ZELC_TFILE_CHECKSUM_ON && checksum_range(fd, start, end) != h.checksum)
        return fail(ZELC_TFILE_CORRUPT, "File checksum does not match.", "File may be corrupted.");
    if (end != h.byte_count)
        return fail(ZELC_TFILE_CORRUPT, "File byte count does not match.", "File may be corrupted.");
    if (save >= 0) Zel_File_Seek(fd, save);
    if (remember) {
        zell_verified.fd = fd;
        zell_verified.h = h;
        zell_verified.pos = pos;
    }
    return 1;
}

}  // namespace

int Zel_Tfile_Verify_Core(int fd, int type, int report, int *status) try {
    return verify_core(fd, type, report, status, false);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Verify(int fd, int type, int report) try { return Zel_Tfile_Verify_Core(fd, type, report, nullptr); }
ZEL_OE_STD_CATCH(-1)

namespace {

// Check with the status: 1, or -1 with *status -1 (no entry), -2 (the open
// failed) or the verification's status.
int check_status(int type, const char *name, int report, int *status) {
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name, path) != 1) {
        *status = ZELC_TFILE_NO_FILE;
        return -1;
    }
    const int fd = Zel_File_Open(path, ZELC_FILE_READ | ZELC_FILE_QUIET);
    if (fd < 0) {
        *status = ZELC_TFILE_NO_PERM;
        return -1;
    }
    const int r = Zel_Tfile_Verify_Core(fd, type, report, status);
    Zel_File_Close(fd);
    return r;
}

}  // namespace

int Zel_Tfile_Check(int type, const char *name, int report) try {
    int st = 0;
    return check_status(type, name, report, &st);
}
ZEL_OE_STD_CATCH(-1)

int32_t Zel_Tfile_Checksum(int fd) try {
    if (!zel_file_fd_ok(fd)) return 0;
    const int64_t s = Zel_File_Position(fd);
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    if (s < 0 || end < 0) return 0;
    const int32_t sum = s < end ? checksum_range(fd, s, end) : 0;
    Zel_File_Seek(fd, static_cast<int>(s));
    return sum;
}
ZEL_OE_STD_CATCH(-1)

// ---- open --------------------------------------------------------------------

int zel_tfile_open_status_read(int type, const char *name, int flags, int lock_request, int *lock_flag, int *status,
                               int no_verify) {
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name, path) != 1) {
        *status = ZELC_TFILE_NO_FILE;
        return -1;
    }
    int access = ZELC_FILE_READ;
    bool lock = lock_request != 0 && *lock_flag == 0;
    if (lock_request != 0) {
        if (Zel_File_Access(path, 2))
            access = ZELC_FILE_READ_WRITE;
        else {
            *status = ZELC_TFILE_READ_ONLY;
            lock = false;
        }
    }
    const int fd = Zel_File_Open(path, access | flags);
    if (fd < 0) {
        *status = ZELC_TFILE_NO_PERM;
        return -1;
    }
    if (no_verify == 0) {
        int vs = 0;
        if (verify_core(fd, type, (flags & ZELC_FILE_QUIET) == 0, &vs, true) != 1) {
            *status = vs;
            Zel_File_Close(fd);
            return -1;
        }
    }
    if (lock) {
        if (Zel_Tfile_Hdr_Lock(fd, type) == 1)
            *lock_flag = 1;
        else
            *status = ZELC_TFILE_LOCKED;
    }
    Zel_Tfile_Fcell *c = zel_tfile_search(type, name);
    if (c != nullptr) zel_tfile_top_name(type, c->name);
    return fd;
}

int zel_tfile_open_status_write(int access, int type, const char *name, int flags, int lock_request, int *lock_flag,
                                int *status, int no_verify) {
    const bool quiet = (flags & ZELC_FILE_QUIET) != 0;
    char path[ZELC_TFILE_PATH_SIZE];
    bool present = false;
    if (Zel_Tfile_Path(type, name, path) != 1) {
        // A new name becomes a path: it must not name another directory.
        if (zel_tfile_name_safe(name) == 0) {
            *status = ZELC_TFILE_NO_PERM;
            return -1;
        }
        Zel_Tfile_Compose_Path(type, name, ZelI_Tfile_Write_Dir, path);
        zel_tfile_add(type, name, ZelI_Tfile_Write_Dir, 0);
    } else {
        present = Zel_File_Missing(path) == 0;
        if (present && no_verify == 0) {
            // Only a file that opens and fails verification as corrupted is
            // moved aside; a file that cannot be read, or of another version,
            // stays and the open fails.
            int cs = 0;
            if (check_status(type, name, 0, &cs) != 1) {
                if (cs != ZELC_TFILE_CORRUPT) {
                    *status = cs == ZELC_TFILE_BAD_VERSION ? cs : ZELC_TFILE_NO_PERM;
                    return -1;
                }
                if (move_aside(path, quiet) != 1) {
                    *status = ZELC_TFILE_NO_PERM;
                    return -1;
                }
                present = false;
                *status = ZELC_TFILE_CORRUPT;  // the caller gets a fresh file in its place
            }
        }
    }
    if (present) {
        Zel_Tfile_Fcell *c = zel_tfile_search(type, name);
        if (c != nullptr) zel_tfile_top_name(type, c->name);
    } else if (create_fresh(type, path, flags) != 1) {
        *status = ZELC_TFILE_NO_PERM;
        return -1;
    }
    const int fd = Zel_File_Open(path, ZELC_FILE_READ_WRITE | flags);
    if (fd < 0) {
        *status = ZELC_TFILE_NO_PERM;
        return -1;
    }
    if (lock_request != 0 && *lock_flag == 0) {
        if (Zel_Tfile_Hdr_Lock(fd, type) == 1) {
            *lock_flag = 1;
        } else {
            *status = ZELC_TFILE_LOCKED;
            Zel_File_Close(fd);
            return -1;
        }
    }
    (void)access;
    return fd;
}

int Zel_Tfile_Open_Status(int mode, int type, const char *name, int lock_request, int *lock_flag, int *status,
                          int no_verify) try {
    int local_lock = 0, local_status = 0;
    if (lock_flag == nullptr) lock_flag = &local_lock;
    if (status == nullptr) status = &local_status;
    *status = 0;
    const int access = mode & 0xff;
    const int flags = mode & 0xff00;
    int fd = -1;
    zell_verified.fd = -1;
    switch (access) {
        case ZELC_TFILE_READ:
            fd = zel_tfile_open_status_read(type, name, open_flags_for(type, flags, true), lock_request, lock_flag,
                                            status, no_verify);
            break;
        case ZELC_TFILE_WRITE:
            fd = zel_tfile_open_status_write(access, type, name, open_flags_for(type, flags, write_in_memory(type)),
                                             lock_request, lock_flag, status, no_verify);
            break;
        case ZELC_TFILE_READ_WRITE:
            fd = zel_tfile_open_status_write(access, type, name, open_flags_for(type, flags, true), lock_request,
                                             lock_flag, status, no_verify);
            break;
        case ZELC_TFILE_APPEND:
            fd = zel_tfile_open_status_write(access, type, name, flags, lock_request, lock_flag, status, no_verify);
            break;
        default: {
            *status = ZELC_TFILE_BAD_MODE;
            if ((flags & ZELC_FILE_QUIET) == 0) {
                char path[ZELC_TFILE_PATH_SIZE];
                const char *shown = Zel_Tfile_Path(type, name, path) == 1 ? path : "<pathname could not be determined>";
                Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "The file could not be opened:", shown,
                                Zel_Tfile_Status_Text(*status));
            }
            ZelS_Tfile_Last_Open_Status = *status;
            return -1;
        }
    }
    if (fd < 0) {
        ZelS_Tfile_Last_Open_Status = *status;
        return -1;
    }
    auto seek_fail = [&]() {
        *status = ZELC_TFILE_NO_SEEK;
        ZelS_Tfile_Last_Open_Status = *status;
        Zel_File_Close(fd);
        return -1;
    };
    switch (access) {
        case ZELC_TFILE_READ:
        case ZELC_TFILE_READ_WRITE:
            if (seek_start(fd, type) != 1) return seek_fail();
            break;
        case ZELC_TFILE_APPEND:
            if (Zel_File_Seek_End(fd) != 1) return seek_fail();
            break;
        case ZELC_TFILE_WRITE: {
            // Keep the header and the optional sections; empty the contents (in
            // memory for buffered types, on the open descriptor otherwise).
            if (seek_start(fd, type) != 1) return seek_fail();
            const int p = Zel_File_Position(fd);
            if (p < 0 || zel_file_truncate(fd, p) != 1) {
                *status = ZELC_TFILE_NO_PERM;
                ZelS_Tfile_Last_Open_Status = *status;
                Zel_File_Close(fd);
                return -1;
            }
            Zel_File_Seek(fd, p);
            break;
        }
    }
    ZelS_Tfile_Last_Open_Status = *status;
    if (fd_in_range(fd)) ZelI_Tfile_Version_Table[fd] = header_version(fd);
    zell_verified.fd = -1;
    return fd;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Open(int mode, int type, const char *name, int lock_request, int *lock_flag) try {
    return Zel_Tfile_Open_Status(mode, type, name, lock_request, lock_flag, nullptr, 0);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Open_Read(int type, const char *name) try {
    return Zel_Tfile_Open(ZELC_TFILE_READ, type, name, 0, nullptr);
}
ZEL_OE_STD_CATCH(-1)
int Zel_Tfile_Open_Write(int type, const char *name) try {
    return Zel_Tfile_Open(ZELC_TFILE_WRITE, type, name, 0, nullptr);
}
ZEL_OE_STD_CATCH(-1)
int Zel_Tfile_Open_Rw(int type, const char *name) try {
    return Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, type, name, 0, nullptr);
}
ZEL_OE_STD_CATCH(-1)
int Zel_Tfile_Open_Append(int type, const char *name) try {
    return Zel_Tfile_Open(ZELC_TFILE_APPEND, type, name, 0, nullptr);
}
ZEL_OE_STD_CATCH(-1)

int zel_tfile_open_rw_path(int type, const char *path, int lock_request, int *lock_flag, int *status, int no_verify) {
    int local_lock = 0, local_status = 0;
    if (lock_flag == nullptr) lock_flag = &local_lock;
    if (status == nullptr) status = &local_status;
    *status = 0;
    zell_verified.fd = -1;
    const bool existed = Zel_File_Missing(path) == 0;
    if (!existed && create_fresh(type, path, ZELC_FILE_QUIET) != 1) {
        *status = ZELC_TFILE_NO_PERM;
        ZelS_Tfile_Last_Open_Status = *status;
        return -1;
    }
    const int fd = Zel_File_Open(path, ZELC_FILE_READ_WRITE);
    if (fd < 0) {
        *status = ZELC_TFILE_NO_PERM;
        ZelS_Tfile_Last_Open_Status = *status;
        return -1;
    }
    if (existed && no_verify == 0 && verify_core(fd, type, 1, status, true) != 1) {
        ZelS_Tfile_Last_Open_Status = *status;
        Zel_File_Close(fd);
        return -1;
    }
    if (lock_request != 0) {
        if (Zel_Tfile_Hdr_Lock(fd, type) == 1)
            *lock_flag = 1;
        else {
            *lock_flag = 0;
            *status = ZELC_TFILE_LOCKED;
        }
    } else {
        *lock_flag = 0;
    }
    if (seek_start(fd, type) != 1) {
        *status = ZELC_TFILE_NO_SEEK;
        ZelS_Tfile_Last_Open_Status = *status;
        Zel_File_Close(fd);
        return -1;
    }
    ZelS_Tfile_Last_Open_Status = *status;
    if (fd_in_range(fd)) ZelI_Tfile_Version_Table[fd] = header_version(fd);
    zell_verified.fd = -1;
    return fd;
}

int Zel_Tfile_Open_Reliable(int mode, int type, const char *name, const char *secondary, int lock_request,
                            int *lock_flag, int attempts, double interval, int *alternative, int no_verify) try {
    int local_lock = 0, local_alt = 0;
    if (lock_flag == nullptr) lock_flag = &local_lock;
    if (alternative == nullptr) alternative = &local_alt;
    const int entry_flag = *lock_flag;
    *alternative = 0;
    for (int alt = 1; alt <= 4; ++alt) {
        if ((alt == 2 || alt == 4) && secondary == nullptr) continue;
        *alternative = alt;
        const char *nm = alt == 1 || alt == 3 ? name : secondary;
        char tmp_path[ZELC_TFILE_PATH_SIZE] = "";
        if (alt >= 3) {
            char tdir[ZELC_FILE_PATH_SIZE];
            Zel_File_Temp_Pathname_Get("", tdir);
            const size_t n = strlen(tdir);
            if (n > 1 && (tdir[n - 1] == '/' || tdir[n - 1] == '\\')) tdir[n - 1] = '\0';
            Zel_Tfile_Compose_Path(type, nm, tdir, tmp_path);
        }
        bool next = false;
        for (int i = 0; i < attempts && !next; ++i) {
            if (i > 0) Zel_Sleep(interval);
            int status = 0;
            const int fd = alt <= 2
                               ? Zel_Tfile_Open_Status(mode, type, nm, lock_request, lock_flag, &status, no_verify)
                               : zel_tfile_open_rw_path(type, tmp_path, lock_request, lock_flag, &status, no_verify);
            // A fresh file in place of a corrupted one is the file asked for.
            if (fd >= 0 && (status == 0 || status == ZELC_TFILE_CORRUPT)) return fd;
            if (fd >= 0) {
                *lock_flag = entry_flag;
                Zel_Tfile_Close(fd);
                continue;
            }
            switch (status) {
                case -1:
                case -2:
                case -3:
                case -6: next = true; break;
                case -4: return -1;  // the alternative tried stays recorded
                default: break;
            }
        }
    }
    *alternative = 0;
    return -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Open_Warn(int mode, int type, const char *name, const char *secondary, int lock_request, int *lock_flag,
                        int attempts, double interval, int *alternative, int no_verify) try {
    int local_alt = 0;
    if (alternative == nullptr) alternative = &local_alt;
    const int fd = Zel_Tfile_Open_Reliable(mode, type, name, secondary, lock_request, lock_flag, attempts, interval,
                                           alternative, no_verify);
    if (fd < 0) return -1;
    if (*alternative >= 2) {
        char file[ZELC_TFILE_PATH_SIZE];
        Zel_Tfile_Name(type, name, file);
        Zel_Error_Print(ZELD_ERROR_WARN, zel_tfile_package, Zel_Report_Text("Unable to open file: %.200s", file),
                        *alternative == 2 ? "Used secondary file instead:" : "Used file in nx_admin/tmp dir instead:",
                        Zel_File_Path(fd));
    }
    return fd;
}
ZEL_OE_STD_CATCH(-1)

// ---- close -------------------------------------------------------------------

int Zel_Tfile_Close(int fd) {
    if (fd_in_range(fd)) ZelI_Tfile_Version_Table[fd] = 0;
    return Zel_File_Close(fd);
}

namespace {

// The last step of replacing a file by a complete copy written beside it:
// the copy tfd (at tmp) is synced and renamed over path, the directory is
// synced, and the entry's descriptor becomes the copy's.  Returns false,
// with nothing renamed, when the sync or the rename fails.
bool replacement_commit(Zel_File_Entry &e, int tfd, const char *tmp, const std::string &path) {
    if (zel_oe_file_fsync(tfd) != 0) return false;
    if (zel_oe_file_rename(tmp, path.c_str()) != 0) return false;
    char dir[ZELC_FILE_PATH_SIZE];
    Zel_File_Dir_Path_Get(path.c_str(), dir, 1);
    zel_oe_dir_sync(dir);
    const int old = e.os_fd;
    e.os_fd = tfd;
    zel_oe_file_close(old);
    return true;
}

// Writes the whole memory image of fd to a new file beside its path and
// renames it over the path; the descriptor then refers to the new file.  A
// failure leaves the file on the disk as it was.  When no file can be made
// in the directory, the image is written in place instead.
int image_commit(int fd) {
    Zel_File_Entry &e = ZelI_File_Table[fd];
    // A descriptor opened for reading never replaces its file: the caller
    // may have no right to write it.
    if ((e.mode & 6) == 0) return -1;
    const std::string path = e.path;
    const int64_t size = zel_file_seek_raw(fd, 2, 0);
    if (size < 0) return -1;
    char tmp[ZELC_FILE_PATH_SIZE + 64];
    const int tfd = zel_oe_file_temp_beside(path.c_str(), tmp, sizeof tmp);
    if (tfd < 0) {
        if (Zel_File_Write_Sync(fd, 0, static_cast<int>(size)) != 1) return -1;
        return zel_oe_file_truncate(e.os_fd, size) == 0 ? 1 : -1;
    }
    auto abandon = [&]() {
        zel_oe_file_close(tfd);
        zel_oe_file_unlink(tmp);
        return -1;
    };
    int64_t pos = 0;
    while (pos < size) {
        const char *data = nullptr;
        int64_t len = 0;
        if (zel_file_mem_span(fd, pos, &data, &len) != 1 || len <= 0) return abandon();
        len = std::min(len, size - pos);
        if (zel_oe_file_write(tfd, data, static_cast<size_t>(len)) != len) return abandon();
        pos += len;
    }
    Zel_Oe_Stat st;
    if (zel_oe_file_fstat(e.os_fd, &st) == 0) zel_oe_file_fchmod(tfd, st.mode);
    if (!replacement_commit(e, tfd, tmp, path)) return abandon();
    return 1;
}

}  // namespace

int zel_tfile_disk_comments_commit(int fd, int type, const char *section, int32_t size) {
    if (!zel_file_fd_ok(fd) || size < 0) return -1;
    Zel_File_Entry &e = ZelI_File_Table[fd];
    if ((e.mode & 6) == 0) return -1;
    // The header of the disk file, at the position the image has it.
    Zel_Tfile_Hdr mem;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &mem, &pos, ZELC_TFILE_HDR_LIMIT) != 1) return -1;
    const int start = pos - kHdr;
    const bool locked = zel_tfile_os_lock(fd, start, kHdr) == 1;
    auto done = [&](int r) {
        if (locked) zel_tfile_os_unlock(fd, start, kHdr);
        return r;
    };
    Zel_Tfile_Hdr disk;
    Zel_Oe_Stat st;
    if (zel_tfile_hdr_disk_read(fd, start, &disk) != 1 || zel_oe_file_fstat(e.os_fd, &st) != 0) return done(-1);
    if (disk.second_size < 0 || disk.third_size < 0 || disk.comments_size < 0) return done(-1);
    const int64_t at = static_cast<int64_t>(pos) + disk.second_size + disk.third_size;
    const int64_t contents = at + disk.comments_size;
    if (contents > st.size) return done(-1);
    const int64_t new_size = st.size - disk.comments_size + size;
    if (new_size > INT32_MAX) return done(-1);
    const std::string path = e.path;
    char tmp[ZELC_FILE_PATH_SIZE + 64];
    const int tfd = zel_oe_file_temp_beside(path.c_str(), tmp, sizeof tmp);
    if (tfd < 0) return done(0);
    auto abandon = [&]() {
        zel_oe_file_close(tfd);
        zel_oe_file_unlink(tmp);
        return done(-1);
    };
    // Copies [from, to) of the disk file to the new one, summing what is asked.
    std::vector<char> buf(1 << 16);
    WordSum sum;
    auto copy = [&](int64_t from, int64_t to, bool summed) {
        for (int64_t p = from; p < to;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), to - p));
            const long got = zel_oe_file_pread(e.os_fd, buf.data(), want, p);
            if (got <= 0 || zel_oe_file_write(tfd, buf.data(), static_cast<size_t>(got)) != got) return false;
            if (summed) sum(reinterpret_cast<const unsigned char *>(buf.data()), got);
            p += got;
        }
        return true;
    };
    if (!copy(0, at, false)) return abandon();
    if (size > 0 && zel_oe_file_write(tfd, section, static_cast<size_t>(size)) != size) return abandon();
    if (!copy(contents, st.size, true)) return abandon();
    // The disk's own header, with the new section's size and the sums of
    // the file as it now stands on the disk.
    disk.comments_size = size;
    if (ZelI_Tfile_Directory[type].checksum_flag == ZELC_TFILE_CHECKSUM_ON)
        disk.checksum = static_cast<int32_t>(sum.sum);
    disk.byte_count = static_cast<int32_t>(new_size);
    char text[kHdr + 1], bytes[kHdr];
    const int n = zel_tfile_hdr_to_string(&disk, text);
    memset(bytes, ' ', kHdr);
    memcpy(bytes, text, static_cast<size_t>(n));
    if (zel_oe_file_pwrite(tfd, bytes, kHdr, start) != kHdr) return abandon();
    zel_oe_file_fchmod(tfd, st.mode);
    if (!replacement_commit(e, tfd, tmp, path)) return abandon();
    return done(1);
}

namespace {

void carry_locks(Zel_Tfile_Hdr &h, const Zel_Tfile_Hdr &disk) {
    h.edit_lock = disk.edit_lock;
    h.edit_lock_time = disk.edit_lock_time;
    memcpy(h.edit_lock_host, disk.edit_lock_host, sizeof h.edit_lock_host);
    memcpy(h.edit_lock_user, disk.edit_lock_user, sizeof h.edit_lock_user);
    h.perm_lock = disk.perm_lock;
    h.perm_lock_time = disk.perm_lock_time;
    memcpy(h.perm_lock_owner, disk.perm_lock_owner, sizeof h.perm_lock_owner);
}

}  // namespace

int Zel_Tfile_Update_Close(int fd, int type, int flags) try {
    if (!zel_file_fd_ok(fd)) return -1;
    const bool mem = mem_resident(fd);
    if (headerless(type)) {
        // A memory-resident image holds what was written: keep it.
        if (mem && image_commit(fd) != 1) {
            report_file(fd, "Unable to write header into file:", nullptr);
            return -1;
        }
        return Zel_Tfile_Close(fd);
    }
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) {
        report_file(fd, "Unable to locate header in file:", nullptr);
        return -1;
    }
    const int start = pos - kHdr;
    if ((flags & ZELC_TFILE_UPDATE_MODIFY) != 0 || h.revision == 0) Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_MODIFY);
    const Zel_Tfile_Type_Entry &e = ZelI_Tfile_Directory[type];
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    const int64_t fstart = zel_tfile_start_of(h, pos);
    if (end < 0 || fstart < 0 || fstart > end) {
        report_file(fd, "Unable to locate header in file:", nullptr);
        return -1;
    }
    if (e.checksum_flag == ZELC_TFILE_CHECKSUM_ON) h.checksum = checksum_range(fd, fstart, end);
    if ((flags & ZELC_TFILE_UPDATE_KEEP_VERSIONS) == 0) {
        h.app_version = ZELC_TFILE_APP_VERSION;
        h.type_version = e.current_version;
    }
    h.byte_count = static_cast<int32_t>(end);
    const bool locked = zel_tfile_os_lock(fd, start, kHdr) == 1;
    // Another descriptor may have changed the locks since this one read the
    // file: the disk's lock fields win.
    Zel_Tfile_Hdr disk;
    if (locked && zel_tfile_hdr_disk_read(fd, start, &disk) == 1) carry_locks(h, disk);
    int r;
    if (mem) {
        char text[kHdr + 1], bytes[kHdr];
        const int n = zel_tfile_hdr_to_string(&h, text);
        memset(bytes, ' ', kHdr);
        memcpy(bytes, text, static_cast<size_t>(n));
        r = Zel_File_Seek(fd, start) == 1 && Zel_File_Write_Block(fd, bytes, kHdr) == 1 ? image_commit(fd) : -1;
    } else {
        r = Zel_File_Seek(fd, start) == 1 ? Zel_Tfile_Hdr_Write(fd, &h) : -1;
    }
    if (locked) zel_tfile_os_unlock(fd, start, kHdr);
    if (r != 1) {
        report_file(fd, "Unable to write header into file:", nullptr);
        return -1;
    }
    return Zel_Tfile_Close(fd);
}
ZEL_OE_STD_CATCH(-1)

// ---- save under a name ---------------------------------------------------------

int Zel_Tfile_Write_Protect(int type, const char *new_name, char *current_name, void *argument,
                            Zel_Tfile_Save_Proc save, int *lock_flag, int backup) try {
    int local_flag = 0;
    if (lock_flag == nullptr) lock_flag = &local_flag;
    if (new_name == nullptr || current_name == nullptr || save == nullptr) return -1;
    char file[ZELC_TFILE_PATH_SIZE];
    if (Zel_String_Case_Insens_Equal(new_name, current_name)) {
        if (strcmp(new_name, current_name) != 0) {
            Zel_Error_Print(ZELD_ERROR_DIAG, ZelS_Program_Name, "Filenames are case insensitive, changing just the",
                            "case of a filename has no effect on the filename.",
                            Zel_Report_Text("Saving File (%.200s).", current_name));
        }
        Zel_Tfile_Name(type, current_name, file);
        if (*lock_flag == 0) {
            Zel_Error_Print(ZELD_ERROR_WARN, ZelS_Program_Name, Zel_Report_Text("Unable to write file (%.200s)", file),
                            "because it was opened read-only.", "Try a different name.");
            return -1;
        }
        if (backup != 0) Zel_Tfile_Disk_Backup(type, current_name);
        if (save(argument) == 1) return 1;
        zel_report(ZELD_ERROR_WARN, ZelS_Program_Name, "Unable to write file (%.200s).", file);
        return -1;
    }
    // A different name: the save writes the new file; the old one's edit lock
    // is released once that succeeded.
    const std::string old_name = current_name;
    const int old_flag = *lock_flag;
    zel_tfile_copy(current_name, new_name, ZELC_TFILE_NAME_BUF_SIZE);
    *lock_flag = 0;
    if (save(argument) == 1) {
        int flag = old_flag;
        Zel_Tfile_Unlock(type, old_name.c_str(), &flag);
        return 1;
    }
    zel_tfile_copy(current_name, old_name.c_str(), old_name.size() + 1);
    *lock_flag = old_flag;
    Zel_Tfile_Name(type, new_name, file);
    zel_report(ZELD_ERROR_WARN, ZelS_Program_Name, "Unable to write file (%.200s).", file);
    return -1;
}
ZEL_OE_STD_CATCH(-1)
