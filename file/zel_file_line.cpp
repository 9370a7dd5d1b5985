// Lines, fields and formatted writes through the file table; textlists in
// host order; buffered text files over the runtime's streams.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/zel_report.h"
#include "core/zel_cfmt.h"
#include "core/zel_error_int.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe_std.h"
#include "zel_error.h"
#include "zel_file.h"

namespace {

constexpr int kBlock = 512;

struct Scan {
    long stored = 0;
    bool found = false;   // the separator was met (and consumed)
    bool eof = false;     // the file ended first
    bool failed = false;  // a read failed
};

// Copies bytes into out (when not null) until sep, the end of the file or
// cap bytes (the byte after the cap-th is not looked at).  The separator is
// searched for in the file table's own buffer and each byte copied once;
// nothing is read beyond what the buffer already holds until it is used up.
Scan scan_until(int fd, int sep, char *out, long cap) {
    Scan s;
    while (out == nullptr || s.stored < cap) {
        const char *p = nullptr;
        const long avail = zel_file_peek(fd, &p);
        if (avail <= 0) {
            s.failed = avail < 0;
            s.eof = true;
            return s;
        }
        const long n = out != nullptr && cap - s.stored < avail ? cap - s.stored : avail;
        const void *hit = memchr(p, sep, static_cast<size_t>(n));
        const long take = hit != nullptr ? static_cast<const char *>(hit) - p : n;
        if (out != nullptr) memcpy(out + s.stored, p, static_cast<size_t>(take));
        s.stored += take;
        zel_file_consume(fd, hit != nullptr ? take + 1 : take);
        if (hit != nullptr) {
            s.found = true;
            return s;
        }
    }
    return s;
}

// The next byte, consumed: the byte, -1 at the end (or on a failed read).
int next_byte(int fd) {
    const char *p = nullptr;
    if (zel_file_peek(fd, &p) <= 0) return -1;
    const unsigned char c = static_cast<unsigned char>(*p);
    zel_file_consume(fd, 1);
    return c;
}

bool quiet(int fd) { return (ZelI_File_Table[fd].flags & ZELC_FILE_QUIET) != 0; }

// A read refused by the mode: the lower read's diagnostic, then the failed
// read's recoverable report.
bool readable_checked(int fd) {
    if (zel_file_fd_check(fd) != 1) return false;
    if ((ZelI_File_Table[fd].mode & 1) == 0) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_file_package, "read from file failed", "(file not opened for reading)",
                        Zel_Error_File_Path(ZelI_File_Table[fd].path));
        zel_file_report(fd, "read from file failed", nullptr);
        return false;
    }
    return true;
}

void report_long(int fd, int size) {
    if (quiet(fd)) return;
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package,
                    Zel_Report_Text("Line is longer than maximum size (%d characters).", size),
                    Zel_Error_File_Path(ZelI_File_Table[fd].path), nullptr);
}

void strip_cr(char *buffer, long &n) {
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = '\0';
}

// How an item read up to cap characters ends.
enum class Cut {
    Exact,  // the bounded read: only a CR LF whose CR is the cap-th
            // character ends the line there
    Whole,  // the unbounded line read: a line of up to cap characters, then
            // LF, CR LF or a final CR, is delivered whole
    None,   // fields: no line ends
};

// A field or line read bounded at cap characters; the buffer holds cap + 1
// bytes.  cut_rest: consume the rest of an over-long item and deliver the
// cut text (1); otherwise leave it unread and return -1.
int read_item(int fd, char *buffer, long cap, int sep, Cut cut, bool cut_rest, int size_for_message) {
    if (buffer == nullptr || cap < 0 || !readable_checked(fd)) return -1;
    const bool cr = cut != Cut::None;
    Scan s = scan_until(fd, sep, buffer, cap);
    if (s.failed) zel_file_report(fd, "read from file failed", nullptr);
    long n = s.stored;
    if (s.found || s.eof) {
        if (!s.found && n == 0) {
            buffer[0] = '\0';
            return -1;
        }
        if (cr)
            strip_cr(buffer, n);
        else
            buffer[n] = '\0';
        return 1;
    }
    // cap characters stored and no line end yet: look at what follows.
    if (cr) {
        const int64_t here = zel_file_seek_raw(fd, 1, 0);
        const int b1 = next_byte(fd);
        const bool last_cr = n > 0 && buffer[n - 1] == '\r';
        if (b1 < 0 && last_cr && cut == Cut::Whole) {  // a final CR
            strip_cr(buffer, n);
            return 1;
        }
        if (b1 == '\n' && (last_cr || cut == Cut::Whole)) {
            strip_cr(buffer, n);
            return 1;
        }
        if (cut == Cut::Whole) {
            if (b1 < 0) {
                buffer[n] = '\0';
                return 1;
            }
            if (b1 == '\r') {
                // The cap-th character is the line's last when this CR ends it.
                const int b2 = next_byte(fd);
                if (b2 < 0 || b2 == '\n') {
                    buffer[n] = '\0';
                    return 1;
                }
            }
        }
        if (here >= 0) zel_file_seek_raw(fd, 0, here);
    }
    if (cr)
        strip_cr(buffer, n);
    else
        buffer[n] = '\0';
    report_long(fd, size_for_message);
    if (cut_rest) {
        scan_until(fd, sep, nullptr, 0);
        return 1;
    }
    return -1;
}

}  // namespace

int Zel_File_Write_Line(int fd, const char *string) try {
    const size_t n = string == nullptr ? 0 : strlen(string);
    if (n > static_cast<size_t>(INT32_MAX - 2)) return -1;
    std::string line;
    line.reserve(n + 2);
    if (n > 0) line.append(string, n);
    line += "\r\n";
    return Zel_File_Write_Block(fd, line.data(), static_cast<int>(line.size()));
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Write_Line_Dos(int fd, const char *string) { return Zel_File_Write_Line(fd, string); }

int Zel_File_Read_Line(int fd, char *buffer) try {
    return read_item(fd, buffer, ZELC_FILE_LINE_MAX - 1, '\n', Cut::Whole, true, ZELC_FILE_LINE_MAX);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Read_Line_Lim(int fd, char *buffer, int size) try {
    if (size < 2) return -1;
    return read_item(fd, buffer, size - 1, '\n', Cut::Exact, false, size);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Read_Field(int fd, char *buffer, int separator) try {
    return read_item(fd, buffer, ZELC_FILE_LINE_MAX - 1, static_cast<unsigned char>(separator), Cut::None, true,
                     ZELC_FILE_LINE_MAX);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Read_Field_Lim(int fd, char *buffer, int size, int separator) {
    if (size < 1) return -1;
    return read_item(fd, buffer, size - 1, static_cast<unsigned char>(separator), Cut::None, false, size);
}

int Zel_File_Line_Size_Get(int fd) try {
    if (!readable_checked(fd)) return -1;
    const int64_t here = zel_file_seek_raw(fd, 1, 0);
    if (here < 0) return -1;
    long count = 0;
    char block[kBlock];
    for (;;) {
        const long n = zel_file_read_raw(fd, block, kBlock);
        if (n < 0) {
            zel_file_report(fd, "read from file failed", nullptr);
            break;
        }
        if (n == 0) break;
        const void *hit = memchr(block, '\n', static_cast<size_t>(n));
        if (hit != nullptr) {
            count += static_cast<const char *>(hit) - block;
            break;
        }
        count += n;
    }
    zel_file_seek_raw(fd, 0, here);
    return static_cast<int>(count);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Print(int fd, const char *format, ...) try {
    std::string out;
    {
        va_list ap;
        va_start(ap, format);
        zel::VaEnd end{ap};
        zel_print_format(out, format, ap);
    }
    if (out.size() > static_cast<size_t>(INT32_MAX)) return -1;
    return Zel_File_Write_Block(fd, out.data(), static_cast<int>(out.size()));
}
ZEL_OE_STD_CATCH(-1)

int Zel_Error_Fstack_Err_Log(int fd) try {
    std::string out;
    zel_error_fstack_text(zel_oe_fstack_block(), out, "\r\n");
    return Zel_File_Write_Block(fd, out.data(), static_cast<int>(out.size()));
}
ZEL_OE_STD_CATCH(-1)

// ---- buffered text files ----------------------------------------------------------

FILE *Zel_Buf_File_Open(const char *path, int mode) try {
    const char *m = nullptr;
    switch (mode & 0xff) {
        case ZELC_FILE_READ: m = "re"; break;
        case ZELC_FILE_WRITE: m = "we"; break;
        case ZELC_FILE_READ_WRITE: m = "r+e"; break;
        case ZELC_FILE_APPEND: m = "a+e"; break;
        case ZELC_FILE_READ_WRITE_TRUNC: m = "w+e"; break;
        default: break;
    }
    const std::string os = zel_file_os_path(path);
    FILE *f = m != nullptr && !os.empty() ? fopen(os.c_str(), m) : nullptr;
    if (f == nullptr)
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "unable to open file", path != nullptr ? path : "",
                        nullptr);
    return f;
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_Buf_File_Read_Line(FILE *stream, char *buffer, int size) {
    if (stream == nullptr || buffer == nullptr || size < 2) return -1;
    if (fgets(buffer, size, stream) == nullptr) return -1;
    size_t n = strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        buffer[--n] = '\0';
        if (n > 0 && buffer[n - 1] == '\r') buffer[--n] = '\0';
    }
    return 1;
}

int Zel_Buf_File_Write_Line(FILE *stream, const char *string) {
    if (stream == nullptr) return -1;
    const int r = fputs(string != nullptr ? string : "", stream);
    if (fputs("\r\n", stream) < 0) return -1;
    return r;
}

int Zel_Buf_File_Close(FILE *stream) { return stream == nullptr ? -1 : fclose(stream); }

int Zel_Os_File_Ascii_Print(const char *path, int count) try {
    const std::string os = zel_file_os_path(path);
    FILE *f = os.empty() ? nullptr : fopen(os.c_str(), "re");
    if (f == nullptr) return 0;
    char line[512];
    while (count > 0 && fgets(line, sizeof line, f) != nullptr) {
        fputs(line, stdout);
        --count;
    }
    fflush(stdout);
    return fclose(f);
}
ZEL_OE_STD_CATCH(-1)
