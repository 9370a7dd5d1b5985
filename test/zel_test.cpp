// Regression testing: collect and compare runs against a reference file,
// the log, reference copies of files and the exit record.

#include "zel_test.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/zel_report.h"
#include "core/zel_error_int.h"
#include "core/zel_port_int.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_std.h"
#include "test/zel_test_int.h"
#include "zel_date.h"
#include "zel_env.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_fstack.h"
#include "zel_ll.h"
#include "zel_port.h"
#include "zel_string.h"
#include "zel_tfile_dir.h"

// Turns a program run into records that can be replayed: in collect mode a record is written to
// the reference file between a begin and an end line, and in compare mode the same call reads the
// file back and checks it line by line. Zel_Testing_Init sets mode and directories,
// Zel_Test_Files_Open opens the files, and error reports and the exit status then pass through
// Zel_Test_State_Write_or_Verify. Mode, descriptors and counters are globals shared by these
// steps, so the order is init, open, records, exit record, close. Closing sets the mode back to
// none, after which error reports no longer become records.
int32_t ZelE_Test_Mode = ZELD_TEST_MODE_NONE;
// An empty directory name stands for the current directory; zel_test_ref_dir and zel_test_log_dir
// make that substitution, so paths are built through them.
char ZelI_Test_Ref_Dir[ZELC_PATH_BUF_SIZE] = "";
char ZelI_Test_Log_Dir[ZELC_PATH_BUF_SIZE] = "";
// Negative means not open. Record writing, logging and the exit record test the descriptors for
// this, so a close must put -1 back.
int ZelI_Test_Ref_Fdesc = -1;
int ZelI_Test_Log_Fdesc = -1;
// Number appended to the names of reference copies. A compare run has to advance it in the same
// sequence as the collect run did, or the names stop pairing up.
int ZelI_Test_Ref_File_Count = 0;
int ZelI_Test_Num_Successful_Records = 0;
int ZelI_Test_Num_Failed_Records = 0;
// Written into the begin and end lines of a record in collect mode and checked against the index
// read back in compare mode.
int ZelI_Test_Num_Entries = 0;
// Reference lines consumed so far in compare mode, begin and end lines included, so that a
// mismatch can be located in the file itself.
int ZelI_Test_Num_Lines_Total = 0;
int ZelI_Test_Dump_Enable = 1;

namespace {

// Bound to the reference descriptor when a compare run opens its files and unbound at close. Its
// position carries over from one record to the next.
Zel_Test_Line_Reader zell_ref_reader;

// Set while a record is written or compared: a report raised meanwhile (a
// failed write, a report from a callee) must not nest a record of its own.
bool zell_in_record = false;

// The thread that set testing up.  Reports made on the library's own threads
// (the stack-dump or IPC helper) come at no fixed point of the run, so they
// never become records, and the files are only touched by this thread.
int32_t zell_owner_thread = 0;
// Until an owner has been set, zell_on_owner accepts whichever thread asks.
bool zell_owner_set = false;

void zell_set_owner() {
    zell_owner_thread = zel_oe_thread_id();
    zell_owner_set = true;
}

bool zell_on_owner() { return !zell_owner_set || zel_oe_thread_id() == zell_owner_thread; }

// Size of one read, not a limit on line length: a longer line is put together across several
// reads.
constexpr int kReadChunk = 64 * 1024;

void zell_abort(const char *m1, const char *m2 = nullptr) {
    Zel_Error_Print(ZELD_ERROR_ABORT, zel_test_package, m1, m2, nullptr);
}

// Reports without ending the run; the callers here follow it with a return of -1.
void zell_recover(const char *m1, const char *m2 = nullptr) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_test_package, m1, m2, nullptr);
}

// A path that cannot be examined counts as not being a directory.
bool zell_is_dir(const std::string &path) {
    Zel_Oe_Stat st;
    return zel_oe_file_stat(path.c_str(), &st) == 0 && st.is_dir;
}

// A directory passes too, since the test is whether the path can be examined at all.
bool zell_file_exists(const char *path) {
    if (path == nullptr || path[0] == '\0') return false;
    Zel_Oe_Stat st;
    return zel_oe_file_stat(zel_file_os_path(path).c_str(), &st) == 0;
}

void zell_write(int fd, const std::string &text) {
    if (fd < 0 || text.empty()) return;
    Zel_File_Write_Block(fd, text.data(), static_cast<int>(text.size()));
}

// Produces for example "ERROR: record 12: text" and a CR LF. Callers pass index -1 when no record
// index has been read. Without an open log, as in collect mode, the line is dropped.
void zell_log_line(const char *kind, int index, const char *text) {
    if (ZelI_Test_Log_Fdesc < 0) return;
    std::string line = kind;
    line += ": record ";
    line += std::to_string(index);
    line += ": ";
    line += text != nullptr ? text : "";
    line += "\r\n";
    zell_write(ZelI_Test_Log_Fdesc, line);
}

// Copies text into a caller's buffer of ZELC_PATH_BUF_SIZE bytes; false (and
// the buffer left empty) when it does not fit.
bool zell_fill(char *buffer, const std::string &text) {
    if (buffer == nullptr) return false;
    // The terminator needs a byte as well, so a text of exactly ZELC_PATH_BUF_SIZE characters is
    // already refused.
    if (text.size() >= static_cast<size_t>(ZELC_PATH_BUF_SIZE)) {
        buffer[0] = '\0';
        return false;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// A mismatch or a format fault in compare mode: logged; unless test_continue
// is on, the test files are closed and the program ends at once.
void zell_end_check(int index, const char *text);

// A reference file that cannot be read as records fails the record: the run
// must never end as a match.
void zell_format_fault(int index, const char *text) {
    // Counted before the check ends, because zell_end_check may close the files and the summary
    // written there has to include this failure.
    ++ZelI_Test_Num_Failed_Records;
    zell_end_check(index, text);
}

void zell_end_check(int index, const char *text) {
    // The order matters: the message goes out while the log is still open, and the close below
    // then adds the summary after it.
    Zel_Test_Log_Error(index, text);
    if (ZelE_Test_Continue) return;
    Zel_Test_Files_Close();
    std::string out = "\n\nWARNING: script playback and program terminated:\n ";
    out += text;
    out += "\n";
    zel_oe_stdout_write(out.data(), out.size());
    zel_oe_stdout_flush();
    zel_program_abort_hard();
}

// The begin and end words are 11 characters long.
constexpr size_t kWordLen = sizeof ZELC_TEST_BEGIN_WORD - 1;
// zell_begins compares either word with this one length, so the two must stay equally long.
static_assert(sizeof ZELC_TEST_END_WORD - 1 == kWordLen);

// A prefix test: whatever follows the word is ignored, so the index on an end line is not checked.
// The size test comes first because the view may be shorter than the word.
bool zell_begins(std::string_view line, const char *word) {
    return line.size() >= kWordLen && memcmp(line.data(), word, kWordLen) == 0;
}

// The begin line as a word and a decimal integer ("%s %d"): false when it
// does not parse.
bool zell_parse_begin(std::string_view line, std::string_view &word, int &index) {
    // Trace for "X -7": the word is X, neg becomes true, v reaches 7 and index is set to -7. The
    // word is handed back unchecked for the caller to judge, and text after the digits is ignored.
    size_t i = 0;
    const size_t n = line.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (i < n && space(line[i])) ++i;
    const size_t w0 = i;
    while (i < n && !space(line[i])) ++i;
    if (i == w0) return false;
    word = line.substr(w0, i - w0);
    while (i < n && space(line[i])) ++i;
    bool neg = false;
    // The increment steps over either sign, while neg is set for a minus alone. A sign with no
    // digit behind it fails on the next test.
    if (i < n && (line[i] == '-' || line[i] == '+')) neg = line[i++] == '-';
    if (i >= n || line[i] < '0' || line[i] > '9') return false;
    long long v = 0;
    while (i < n && line[i] >= '0' && line[i] <= '9') {
        v = v * 10 + (line[i] - '0');
        // Testing after every digit keeps v far below the range of long long, however many digits
        // follow. The limit applies to the magnitude, so -2147483648 is refused as well.
        if (v > 0x7fffffffLL) return false;
        ++i;
    }
    index = static_cast<int>(neg ? -v : v);
    return true;
}

// The reference side is a view with no terminator, so lengths are compared before the bytes are.
bool zell_lines_match(std::string_view ref, const char *test) {
    const size_t n = strlen(test);
    if (n == ref.size() && memcmp(ref.data(), test, n) == 0) return true;
    // Lines carrying one of these marks hold values that may differ between runs. When both sides
    // contain the same mark, anywhere in the line, they match whatever the rest says:
    // ":assign_status: 3" matches ":assign_status: 9".
    static const char *const kVolatile[] = {":assign_status:", ":Attribute Properties:options:"};
    for (const char *mark : kVolatile)
        if (ref.find(mark) != std::string_view::npos && strstr(test, mark) != nullptr) return true;
    return false;
}

// Builds the whole record in memory and writes it with one call. A null list gives a begin line
// directly followed by an end line, and a null element gives an empty line. An element should be a
// single line, because the reader splits at line feeds and would otherwise see two.
int zell_write_record(Zel_Ll *lines) {
    const std::string index = std::to_string(ZelI_Test_Num_Entries);
    std::string out = ZELC_TEST_BEGIN_WORD " " + index + "\r\n";
    for (Zel_Ll_Cell *c = lines != nullptr ? lines->head : nullptr; c != nullptr; c = c->next) {
        const char *s = static_cast<const char *>(c->element);
        out += s != nullptr ? s : "";
        out += "\r\n";
    }
    out += ZELC_TEST_END_WORD " " + index + "\r\n";
    return Zel_File_Write_Block(ZelI_Test_Ref_Fdesc, out.data(), static_cast<int>(out.size())) < 0 ? -1 : 1;
}

// Returns 1 once the record has been read to an end, even if it did not match, and -1 when it
// could not be read as a record. A mismatch shows in ZelI_Test_Num_Failed_Records, not in the
// result, so callers that need the verdict must look at both.
int zell_verify_record(Zel_Ll *lines) {
    std::string_view line;
    if (!zell_ref_reader.next(line)) {
        zell_format_fault(-1, "error reading reference file for first line of record");
        return -1;
    }
    std::string_view word;
    int k = 0;
    if (!zell_parse_begin(line, word, k)) {
        zell_format_fault(-1, "error reading reference file, improper format at beginning of record");
        return -1;
    }
    ++ZelI_Test_Num_Lines_Total;
    if (word != ZELC_TEST_BEGIN_WORD) {
        zell_format_fault(k, "error reading reference file, improper start format at beginning of record");
        return -1;
    }
    // A differing index is logged and the comparison goes on; k, the index from the file, is the
    // one used in the messages that follow.
    if (k != ZelI_Test_Num_Entries)
        Zel_Test_Log_Warning(k, "record index does not match index of corresponding script line.");

    // Counts differing lines within this record, while the global counters count records: three
    // bad lines still add one failed record.
    int failed = 0;
    int number = 0;
    for (Zel_Ll_Cell *c = lines != nullptr ? lines->head : nullptr; c != nullptr; c = c->next) {
        const char *test = static_cast<const char *>(c->element);
        if (test == nullptr) test = "";
        ++number;
        if (!zell_ref_reader.next(line)) {
            zell_format_fault(k, "error reading line of record from reference file");
            return -1;
        }
        ++ZelI_Test_Num_Lines_Total;
        // Tested before the comparison, so a reference line starting with the end word closes the
        // record even if the test line has the same text.
        if (zell_begins(line, ZELC_TEST_END_WORD)) {
            // The reference record ended first.  Its end line is consumed, so
            // the next record starts right after it.
            ++ZelI_Test_Num_Failed_Records;
            zell_end_check(k, "too few reference data lines in file.");
            return 1;
        }
        if (!zell_lines_match(line, test)) {
            char text[128];
            snprintf(text, sizeof text, "line %d of record failed. (Reference file line number: %d)", number,
                     ZelI_Test_Num_Lines_Total);
            Zel_Test_Log_Error(k, text);
            // The logger takes a C string and the view has no terminator, so the line is copied
            // first.
            const std::string ref(line);
            Zel_Test_Log_Diff(ref.c_str(), test);
            // The loop continues after a mismatch so that the remaining differences are logged
            // too, before zell_end_check may end the program.
            ++failed;
        }
    }

    // Reads on to the end line, counting what lies between. With three test lines and five
    // reference lines, extra becomes 2; with equal counts the first read finds the end line and
    // extra stays 0.
    int extra = 0;
    for (;;) {
        if (!zell_ref_reader.next(line)) {
            zell_format_fault(k, "error reading reference file to find end of record");
            return -1;
        }
        // Tested before the line is counted. The line is handed back and read again as the start
        // of the next record, so counting it here would shift later line numbers by one.
        if (zell_begins(line, ZELC_TEST_BEGIN_WORD)) {
            // The record has no end line: the next record begins here.  Leave
            // it for the next comparison rather than swallow it.
            zell_ref_reader.push_back(line);
            zell_format_fault(k, "error reading reference file to find end of record");
            return -1;
        }
        ++ZelI_Test_Num_Lines_Total;
        if (zell_begins(line, ZELC_TEST_END_WORD)) break;
        ++extra;
    }
    // Returning here keeps a record that has both extra and differing lines from being counted as
    // failed twice.
    if (extra > 0) {
        ++ZelI_Test_Num_Failed_Records;
        zell_end_check(k, "too many reference data lines.");
        return 1;
    }
    if (failed == 0) {
        ++ZelI_Test_Num_Successful_Records;
        if (ZelE_Test_Verbose) Zel_Test_Log_Success(k, "reference record successfully matched all lines.");
    } else {
        ++ZelI_Test_Num_Failed_Records;
        char text[96];
        snprintf(text, sizeof text, "reference record failed to match for %d line%s.", failed, failed == 1 ? "" : "s");
        zell_end_check(k, text);
    }
    return 1;
}

// The model-directory list of the testing tree: initial_input's
// subdirectories depth first, in name order.  A directory already entered
// (by device and inode, so a symbolic link back up the tree) is not entered
// again, which ends the walk on link loops.
void zell_walk(const std::string &dir, std::vector<std::string> &out, std::set<std::pair<uint64_t, uint64_t>> &seen) {
    // Both null and the pointer value -1 are taken as no listing, and the branch is passed over
    // without a report.
    Zel_Ll *names = Zel_File_Dir_Contents(dir.c_str());
    if (names == nullptr || names == reinterpret_cast<Zel_Ll *>(-1)) return;
    // The names are copied so that the list can be released before the recursion; otherwise a list
    // would stay allocated for every level of the tree.
    std::vector<std::string> entries;
    for (Zel_Ll_Cell *c = names->head; c != nullptr; c = c->next)
        if (c->element != nullptr) entries.emplace_back(static_cast<const char *>(c->element));
    Zel_Ll_Destroy(names, 1);
    for (const std::string &name : entries) {
        const std::string path = dir + "/" + name;
        Zel_Oe_Stat st;
        if (zel_oe_file_stat(path.c_str(), &st) != 0 || !st.is_dir) continue;
        // The insert reports false for a pair already in the set, so testing and marking are one
        // step.
        if (!seen.insert({st.dev, st.ino}).second) continue;
        // Added before descending, so a parent precedes its children: a, a/b, then c.
        out.push_back(path);
        zell_walk(path, out, seen);
    }
}

// The list and the copied strings belong to the caller, who releases both with Zel_Ll_Destroy and
// a second argument of 1.
Zel_Ll *zell_string_list(const std::vector<std::string> &items) {
    Zel_Ll *list = Zel_Ll_Create();
    if (list == nullptr) return nullptr;
    for (const std::string &s : items) {
        char *copy = Zel_String_Alloc(static_cast<int>(s.size()));
        if (copy == nullptr) continue;
        memcpy(copy, s.c_str(), s.size() + 1);
        Zel_Ll_Append_Tail(list, copy);
    }
    return list;
}

}  // namespace

// ---- shared internals -----------------------------------------------------

bool Zel_Test_Line_Reader::fill() {
    // Once the end has been met or no descriptor is bound, nothing more is read. The buffer is
    // emptied so that next finds no stale bytes.
    if (eof_ || fd_ < 0) {
        buf_.clear();
        pos_ = 0;
        return false;
    }
    buf_.resize(kReadChunk);
    const int got = Zel_File_Read(fd_, buf_.data(), kReadChunk);
    // A failed read is treated like the end of the file, and eof_ makes that final until the
    // reader is reset.
    if (got <= 0) {
        buf_.clear();
        pos_ = 0;
        eof_ = true;
        return false;
    }
    buf_.resize(static_cast<size_t>(got));
    pos_ = 0;
    return true;
}

// Gives the next line without its line ending. The view points into buf_ or carry_, so it holds
// only until the next call; a caller that needs the text longer must copy it.
bool Zel_Test_Line_Reader::next(std::string_view &out) {
    // A line handed back comes out before anything in the buffer. The swap moves it into carry_,
    // which keeps the view valid after has_pushed_ is cleared.
    if (has_pushed_) {
        has_pushed_ = false;
        carry_.swap(pushed_);
        out = carry_;
        return true;
    }
    bool carrying = false;
    // Trace for a buffer ending in "AB" and a next one starting with "C\r\nD": carry_ takes "AB",
    // the next pass appends "C\r", the CR is removed, and "ABC" is returned with pos_ at D.
    for (;;) {
        const char *base = buf_.data() + pos_;
        const size_t avail = buf_.size() - pos_;
        const void *lf = avail > 0 ? memchr(base, '\n', avail) : nullptr;
        if (lf != nullptr) {
            const size_t n = static_cast<const char *>(lf) - base;
            pos_ += n + 1;
            if (carrying) {
                carry_.append(base, n);
                out = carry_;
            } else {
                out = std::string_view(base, n);
            }
            // Done after the pieces are joined, because CR and LF may fall into different reads.
            // Files with LF alone read the same way.
            if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
            return true;
        }
        // The line runs past the buffer: keep its start and read on.
        if (!carrying) {
            // Assigning also discards what an earlier line left in carry_.
            carry_.assign(base, avail);
            carrying = true;
        } else {
            carry_.append(base, avail);
        }
        pos_ = buf_.size();
        if (!fill()) break;
    }
    // A last line without a line feed is still delivered. A file that ends in a line feed leaves
    // carry_ empty here, so no extra empty line appears.
    if (!carrying || carry_.empty()) return false;
    out = carry_;
    if (out.back() == '\r') out.remove_suffix(1);
    return true;
}

std::string zel_test_ref_dir(void) { return ZelI_Test_Ref_Dir[0] != '\0' ? ZelI_Test_Ref_Dir : "."; }
std::string zel_test_log_dir(void) { return ZelI_Test_Log_Dir[0] != '\0' ? ZelI_Test_Log_Dir : "."; }

bool zel_test_type_declared(int type) {
    // Valid types run from 0 to ZelI_Tfile_Num_Types - 1, and none is valid before the table
    // exists.
    return ZelI_Tfile_Directory != nullptr && type >= 0 && type < ZelI_Tfile_Num_Types;
}

std::string zel_test_type_suffix(int type) {
    if (zel_test_type_declared(type)) {
        char suffix[ZELC_TFILE_SUFFIX_BUF];
        Zel_Tfile_Type_Suffix(type, suffix);
        return suffix;
    }
    // A program whose type table does not reach these types still gets
    // distinct names for its scripts and reference files.
    return type == ZELC_TEST_SCRIPT_TFILE_TYPE ? ".scr" : type == ZELC_TEST_REF_TFILE_TYPE ? ".ref" : "";
}

std::string zel_test_tfile_base(const char *name) {
    // For "dir/run.tar.gz" the last component is "run.tar.gz" and the result "run". A component
    // that starts with a dot gives an empty base.
    std::string base = zel_test_last_component(name);
    const size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

void zel_test_move_aside(const std::string &path) {
    // With no admin directory set there is nowhere to move the file, and it stays where it is.
    if (ZelE_Env_Admin_Dir[0] == '\0' || !zell_file_exists(path.c_str())) return;
    std::string dir = ZelE_Env_Admin_Dir;
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    // The file keeps its name, so "ref/run.ref" with admin directory "/adm/" goes to
    // "/adm/tmp/run.ref".
    const std::string target = dir + "/tmp/" + zel_test_last_component(path.c_str());
    Zel_File_Move_Quiet(path.c_str(), target.c_str());
}

std::string zel_test_last_component(const char *path) {
    if (path == nullptr) return std::string();
    // Both separators count on every platform: "a/b\c.txt" gives "c.txt". A path ending in a
    // separator gives an empty string.
    const char *last = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return std::string(last);
}

int zel_test_record_line(const std::string &line) {
    Zel_Ll list;
    Zel_Ll_Init(&list);
    // The list borrows the string's buffer and the record code just reads it, which is why the
    // cast is acceptable. At the end the cells alone are released, since the text still belongs to
    // line.
    Zel_Ll_Append_Tail(&list, const_cast<char *>(line.c_str()));
    const int r = Zel_Test_State_Write_or_Verify(&list, 0);
    Zel_Ll_Dealloc_Cells(&list);
    return r;
}

void zel_error_mesg_verifylog(void) {
    if (!Zel_Test_Active() || zell_in_record || !zell_on_owner()) return;
    Zel_Ll list;
    Zel_Ll_Init(&list);
    // Lines not marked as deterministic could differ between runs and are left out. If none
    // qualify, an empty record is still made, in both modes alike, which keeps the sequence of
    // records in step.
    for (int i = 0; i < ZelI_Error_Mesg_Count && i < ZELC_ERROR_MESG_LINES; ++i)
        if (ZelI_Error_Mesg_Deterministic[i] == 1) Zel_Ll_Append_Tail(&list, ZelI_Error_Mesg[i]);
    Zel_Test_State_Write_or_Verify(&list, 0);
    Zel_Ll_Dealloc_Cells(&list);
}

// ---- the package ------------------------------------------------------------

int Zel_Test_Active(void) { return ZelE_Test_Mode != ZELD_TEST_MODE_NONE ? 1 : 0; }

int Zel_Testing_Init(void) try {
    // Set first, so that reports made during the requests below are already tied to this thread.
    zell_set_owner();
    Zel_Env_Dynamic_Request("test_mode", ZELD_ENV_STRING | ZELD_ENV_CMD_LINE | ZELD_ENV_HIDDEN, ZelE_Test_Mode_String,
                            "none", nullptr, "Zel internal testing mode (none, collect, or compare)", 1, "Standard");
    if (strcmp(ZelE_Test_Mode_String, "none") == 0) {
        ZelE_Test_Mode = ZELD_TEST_MODE_NONE;
    } else if (strcmp(ZelE_Test_Mode_String, "collect") == 0) {
        ZelE_Test_Mode = ZELD_TEST_MODE_COLLECT;
    } else if (strcmp(ZelE_Test_Mode_String, "compare") == 0) {
        ZelE_Test_Mode = ZELD_TEST_MODE_COMPARE;
    } else {
        zell_abort(
            Zel_Report_Text("string env. variable (test_mode) assigned illegal value (%.180s)", ZelE_Test_Mode_String),
            "legal values: none, compare, collect");
    }

    Zel_Env_Dynamic_Request("test_dir", ZELD_ENV_STRING | ZELD_ENV_CMD_LINE | ZELD_ENV_HIDDEN, ZelE_Test_Top_Dir, "",
                            &ZelE_Test_Top_Dir_Set, "name for top level testing directory", 1, "Standard");
    // An explicit testing directory replaces the model directories and supplies ref and log.
    // Otherwise both fall back to the first model directory, or stay empty if there is none.
    if (ZelE_Test_Top_Dir_Set == 1) {
        Zel_Test_Mod_Dirs_Set(ZelE_Test_Top_Dir);
    } else if (ZelE_Env_Mod_Dirs.count > 0 && ZelE_Env_Mod_Dirs.head != nullptr &&
               ZelE_Env_Mod_Dirs.head->element != nullptr) {
        const char *first = static_cast<const char *>(ZelE_Env_Mod_Dirs.head->element);
        zel_copy_bounded(ZelI_Test_Ref_Dir, first, ZELC_PATH_BUF_SIZE);
        zel_copy_bounded(ZelI_Test_Log_Dir, first, ZELC_PATH_BUF_SIZE);
    }

    // The default is passed from a copy because the request writes its value to
    // ZelI_Test_Dump_Enable itself.
    const int current = ZelI_Test_Dump_Enable;
    const int r =
        Zel_Env_Dynamic_Request("stack_dump_enable", ZELD_ENV_BOOLEAN | ZELD_ENV_HIDDEN, &ZelI_Test_Dump_Enable,
                                &current, nullptr, "Enable stack dumping thread", 1, "Standard");
    if (ZelI_Test_Dump_Enable == 1) return zel_oe_fstack_dump_thread_start();
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Test_Mod_Dirs_Set(const char *top) try {
    const std::string root = zel_file_os_path(top);
    if (root.empty() || !zell_is_dir(root)) zell_abort("error finding top level testing directory");
    struct Sub {
        const char *name;
        const char *message;
    };
    // All four must exist, and the message names the one that is absent. The log directory is
    // checked but does not join the model directory list built below.
    static const Sub kSubs[] = {
        {"tmp_output", "error finding temporary testing output directory"},
        {"ref", "error finding testing reference directory"},
        {"initial_input", "error finding initial input testing directory"},
        {"log", "error finding testing log directory"},
    };
    for (const Sub &s : kSubs) {
        const std::string path = root + "/" + s.name;
        if (!zell_is_dir(path)) zell_abort(s.message, Zel_Error_File_Path(path.c_str()));
    }
    std::vector<std::string> dirs = {root + "/tmp_output", root + "/ref", root + "/initial_input"};
    // Seeded with the three starting directories, so a link inside initial_input that leads back
    // to one of them is not listed a second time.
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string &d : dirs) {
        Zel_Oe_Stat st;
        if (zel_oe_file_stat(d.c_str(), &st) == 0) seen.insert({st.dev, st.ino});
    }
    zell_walk(root + "/initial_input", dirs, seen);
    if (!zell_fill(ZelI_Test_Ref_Dir, root + "/ref") || !zell_fill(ZelI_Test_Log_Dir, root + "/log"))
        zell_abort("error finding testing reference directory", Zel_Error_File_Path(root.c_str()));

    Zel_Ll *list = zell_string_list(dirs);
    if (list == nullptr) return -1;
    // Makes the collected directories the value of mod_dirs, in list order: tmp_output, ref,
    // initial_input, then its subdirectories.
    const Zel_Env_Request *req = Zel_Env_Core_Req_List_Force("mod_dirs", list);
    Zel_Ll_Destroy(list, 1);  // emptied by the force; frees what is left otherwise
    return req != nullptr ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Test_Files_Open(const char *basename) try {
    if (ZelE_Test_Mode == ZELD_TEST_MODE_NONE) return 1;
    const std::string base = basename != nullptr ? basename : "";
    const std::string ref = zel_test_ref_dir() + "/" + base + zel_test_type_suffix(ZELC_TEST_REF_TFILE_TYPE);
    if (ZelE_Test_Mode == ZELD_TEST_MODE_COLLECT) {
        // Has to come before the open for writing, so that an existing reference file is moved
        // away rather than written over.
        zel_test_move_aside(ref);
        ZelI_Test_Ref_Fdesc = Zel_File_Open(ref.c_str(), ZELC_FILE_WRITE);
        if (ZelI_Test_Ref_Fdesc < 0)
            zell_abort("unable to open testing reference file for writing", Zel_Error_File_Path(ref.c_str()));
        return 1;
    }
    char date[64];
    int now = 0;
    Zel_Date_Current_Get(&now);
    // Without a usable date suffix the log name simply ends in "_log_".
    if (Zel_Date_To_File_Suffix(now, date) != 1) date[0] = '\0';
    const std::string log = zel_test_log_dir() + "/" + base + "_log_" + date;
    // Opened before the reference file, so that a missing reference can still be noted in the log.
    ZelI_Test_Log_Fdesc = Zel_File_Open(log.c_str(), ZELC_FILE_WRITE);
    if (ZelI_Test_Log_Fdesc < 0) zell_abort("unable to open testing log file", Zel_Error_File_Path(log.c_str()));
    char when[ZELC_ERROR_MESG_LINE_SIZE];
    if (Zel_Time_String(when) != 1) when[0] = '\0';
    Zel_File_Print(ZelI_Test_Log_Fdesc, "Log started on $ for program $.|", when, ZelS_Program_Name);
    Zel_File_Print(ZelI_Test_Log_Fdesc, "Using scriptfile and reference file with basename $.||", base.c_str());
    ZelI_Test_Ref_Fdesc = Zel_File_Open(ref.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
    if (ZelI_Test_Ref_Fdesc < 0) {
        // The log says why the run stopped; the abort's close then writes
        // the summary.
        Zel_Test_Log_Error(-1, "unable to open testing reference file for reading");
        zell_abort("unable to open testing reference file for reading", Zel_Error_File_Path(ref.c_str()));
    }
    // Binds the reader to the new descriptor and restarts line counting, so reported line numbers
    // begin with this file.
    zell_ref_reader.reset(ZelI_Test_Ref_Fdesc);
    ZelI_Test_Num_Lines_Total = 0;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Test_Files_Close(void) {
    // Stopped whatever the mode, since the thread is started independently of testing. In mode
    // none this is also the result.
    int result = zel_oe_fstack_dump_thread_stop();
    if (ZelE_Test_Mode == ZELD_TEST_MODE_NONE) return result;
    // No record may be written from here on, whatever the close reports.
    ZelE_Test_Mode = ZELD_TEST_MODE_NONE;
    if (ZelI_Test_Ref_Fdesc >= 0) {
        result = Zel_File_Close(ZelI_Test_Ref_Fdesc);
        ZelI_Test_Ref_Fdesc = -1;
    }
    // Without this the reader would keep a descriptor that has been closed.
    zell_ref_reader.reset(-1);
    // A collect run opens no log, so it gets no summary. One match and two failures read "matched
    // 1 record, failed on 2 records".
    if (ZelI_Test_Log_Fdesc >= 0) {
        const int ok = ZelI_Test_Num_Successful_Records;
        const int bad = ZelI_Test_Num_Failed_Records;
        Zel_File_Print(ZelI_Test_Log_Fdesc, "|Test run successfully matched @ record$, failed on @ record$.|", ok,
                       ok == 1 ? "" : "s", bad, bad == 1 ? "" : "s");
        result = Zel_File_Close(ZelI_Test_Log_Fdesc);
        ZelI_Test_Log_Fdesc = -1;
    }
    ZelI_Test_Num_Lines_Total = 0;
    return result;
}

int Zel_Test_State_Write_or_Verify(Zel_Ll *lines, int) try {
    if (zell_in_record) return -1;  // a report raised inside a record
    if (ZelI_Test_Ref_Fdesc < 0) {
        zell_recover("must have an open reference file before attempting to save state");
        return -1;
    }
    zell_in_record = true;
    int r = -1;
    if (ZelE_Test_Mode == ZELD_TEST_MODE_COLLECT)
        r = zell_write_record(lines);
    else if (ZelE_Test_Mode == ZELD_TEST_MODE_COMPARE)
        r = zell_verify_record(lines);
    zell_in_record = false;
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Test_Tfile_Ref_Copy(const char *name, char *buffer) try {
    // Outside collect mode this succeeds without touching buffer, so callers must not read a name
    // from it then.
    if (ZelE_Test_Mode != ZELD_TEST_MODE_COLLECT) return 1;
    int type = -1;
    if (name == nullptr || Zel_Tfile_Type(name, &type) != 1) return -1;
    // The base is the name's last component up to its first dot, so that
    // the copy's name never leaves the reference directory.
    const std::string base = zel_test_tfile_base(name);
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, base.c_str(), path) != 1) {
        zell_recover("error opening tfile in Zel_Test_Tfile_Ref_Copy () ", Zel_Error_File_Name(name));
        return -1;
    }
    // A base of "part", a count of 4 and a suffix of ".ref" give "part_4.ref". The buffer receives
    // this bare name, whereas Zel_Test_File_Ref_Copy returns the name with its directory.
    const std::string copy_name = base + "_" + std::to_string(ZelI_Test_Ref_File_Count) + zel_test_type_suffix(type);
    if (!zell_fill(buffer, copy_name)) {
        zell_recover("reference copy path too long", Zel_Error_File_Name(copy_name.c_str()));
        return -1;
    }
    const std::string copy = zel_test_ref_dir() + "/" + copy_name;
    // A result of 0 means the copy failed. The count then stays as it is and the next copy uses
    // the same number.
    if (Zel_File_Copy(path, copy.c_str()) == 0) return -1;
    ++ZelI_Test_Ref_File_Count;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

namespace {

// The name of the next reference copy of the file at path, in the reference
// directory, into buffer (and copy): 1, or -1 with the report when the file
// does not exist or the name does not fit.
int zell_ref_copy_name(const char *path, char *buffer, std::string *copy) {
    if (!zell_file_exists(path)) {
        zell_recover("error opening file in Zel_Test_File_Ref_Copy () ", Zel_Error_File_Name(path));
        return -1;
    }
    *copy = zel_test_ref_dir() + "/" + zel_test_last_component(path) + "_" + std::to_string(ZelI_Test_Ref_File_Count);
    // For "/data/in.txt", reference directory "ref" and count 3 the name is "ref/in.txt_3", with
    // the number after the extension. The count is left for the callers to advance.
    if (!zell_fill(buffer, *copy)) {
        zell_recover("reference copy path too long", Zel_Error_File_Path(copy->c_str()));
        return -1;
    }
    return 1;
}

}  // namespace

int Zel_Test_File_Ref_Copy(const char *path, char *buffer) try {
    if (ZelE_Test_Mode != ZELD_TEST_MODE_COLLECT) return 1;
    std::string copy;
    if (zell_ref_copy_name(path, buffer, &copy) != 1) return -1;
    if (Zel_File_Copy(path, copy.c_str()) == 0) return -1;
    ++ZelI_Test_Ref_File_Count;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Test_File_Ver_Name(const char *path, char *buffer) try {
    std::string copy;
    if (zell_ref_copy_name(path, buffer, &copy) != 1) return -1;
    // In collect mode Zel_Test_File_Ref_Copy advances the count, so advancing here as well would
    // skip a number. In compare mode this call takes its place, and the nth name matches the nth
    // copy if the calls come in the same order.
    if (ZelE_Test_Mode == ZELD_TEST_MODE_COMPARE) ++ZelI_Test_Ref_File_Count;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

void Zel_Test_Log_Error(int index, const char *text) try { zell_log_line("ERROR", index, text); }
ZEL_OE_STD_CATCH_VOID
void Zel_Test_Log_Warning(int index, const char *text) try { zell_log_line("WARNING", index, text); }
ZEL_OE_STD_CATCH_VOID
void Zel_Test_Log_Success(int index, const char *text) try { zell_log_line("SUCCESS", index, text); }
ZEL_OE_STD_CATCH_VOID
void Zel_Test_Log_Client_Warning(const char *text) try { zell_log_line("WARNING", ZelI_Test_Num_Entries, text); }
ZEL_OE_STD_CATCH_VOID

void Zel_Test_Log_Diff(const char *ref_line, const char *test_line) try {
    if (ZelI_Test_Log_Fdesc < 0) return;
    // Both labels are eight characters wide, so the two texts line up and a difference is easy to
    // spot.
    std::string out = "   ref: ";
    out += ref_line != nullptr ? ref_line : "";
    out += "\r\n  test: ";
    out += test_line != nullptr ? test_line : "";
    out += "\r\n";
    zell_write(ZelI_Test_Log_Fdesc, out);
}
ZEL_OE_STD_CATCH_VOID

int zel_test_program_exit(int status) try {
    if (ZelE_Test_Mode == ZELD_TEST_MODE_NONE) return status;
    // Ending before the files were opened (a start-up abort, a program that
    // opened no script): nothing to record, and a compare run has failed.
    if (ZelI_Test_Ref_Fdesc < 0) return ZelE_Test_Mode == ZELD_TEST_MODE_COMPARE ? -1 : status;
    char line[64];
    snprintf(line, sizeof line, "Program exiting with status %d", status);
    // The status is part of the recorded text, so a compare run detects a changed status as a
    // mismatch. That is why a matching compare run ends with 0 even if the program's own status
    // was not 0.
    const int r = zel_test_record_line(line);
    // An exit record that could not be compared (no reference open, the
    // reference ended) fails the run as a differing one does.
    if (ZelE_Test_Mode == ZELD_TEST_MODE_COMPARE) return r != 1 || ZelI_Test_Num_Failed_Records > 0 ? -1 : 0;
    // A collect run passes the program's own status through, whether or not the exit record was
    // written.
    return status;
} catch (const std::bad_alloc &) {
    // The end's records could not be made: the run ends as a failed one.
    Zel_Unimem_Alloc_Error_Print(static_cast<int>(zel_oe_std_refused_take()));
    return -1;
}
