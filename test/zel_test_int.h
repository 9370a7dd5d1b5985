/* zel_test_int.h - internals shared by the testing and scripting packages
 * and the error package's verification record. */
#ifndef ZEL_TEST_INT_H
#define ZEL_TEST_INT_H

#include <string>
#include <string_view>

#include "zel_test.h"

/* The package strings the testing and scripting packages report under. */
inline constexpr char zel_test_package[] = "Zel (Quintara) / Testing Package";
inline constexpr char zel_script_package[] = "Zel (Quintara) / Scripting Library";

/* Reads lines of any length from a file-table descriptor through a buffer of
 * its own (the descriptor must not be read by anything else meanwhile).
 * A line ends at LF; a CR before it is dropped. */
class Zel_Test_Line_Reader {
public:
    void reset(int fd) {
        fd_ = fd;
        buf_.clear();
        pos_ = 0;
        eof_ = false;
        has_pushed_ = false;
    }
    /* The next line: true and a view of it that stays valid until the next
     * call, or false at the end (a last line without LF is still delivered)
     * or after a read failure. */
    bool next(std::string_view &out);
    /* The same into a string of the caller's. */
    bool next(std::string &out) {
        std::string_view v;
        if (!next(v)) return false;
        out.assign(v.data(), v.size());
        return true;
    }
    /* Gives back the line last read, so that next() delivers it again. */
    void push_back(std::string_view line) {
        pushed_.assign(line.data(), line.size());
        has_pushed_ = true;
    }

private:
    bool fill();
    int fd_ = -1;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
    bool has_pushed_ = false;
    std::string pushed_;
    std::string carry_; /* a line that runs over the end of the buffer */
};

/* Size of a buffer for a type's suffix. */
#define ZELC_TFILE_SUFFIX_BUF 32

/* 1 when the program's type table declares the type. */
bool zel_test_type_declared(int type);

/* A typed-file name's base: its last path component up to the first dot. */
std::string zel_test_tfile_base(const char *name);

/* The suffix of a typed-file type of the program's type table (reference
 * files: type 53, scripts: type 33). */
std::string zel_test_type_suffix(int type);

/* The reference and log directories ("." while neither a testing tree nor a
 * model directory has named one). */
std::string zel_test_ref_dir(void);
std::string zel_test_log_dir(void);

/* Moves an existing file into "<admin dir>/tmp", keeping its name (nothing
 * when it does not exist or no administration directory is known). */
void zel_test_move_aside(const std::string &path);

/* The last path component after the last '/' or '\\'. */
std::string zel_test_last_component(const char *path);

/* Writes or verifies a one-line record (used by the verify checks). */
int zel_test_record_line(const std::string &line);

/* Called by Zel_Error_Print for recoverable errors and warnings without the
 * no-verify flag: while testing is active, the deterministic lines of the
 * message block become one record. */
void zel_error_mesg_verifylog(void);

#endif
