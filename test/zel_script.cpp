// Script recording and playback, and the verify checks whose outcomes the
// testing package records.

#include "zel_script.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/zel_oe_file.h"
#include "platform/zel_oe_std.h"
#include "file/zel_file_int.h"
#include "test/zel_test_int.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_process.h"
#include "zel_string.h"
#include "zel_test.h"
#include "zel_tfile_dir.h"
#include "zel_tfile_ops.h"

// Records test steps as lines of colon-separated fields, plays them back, and carries out the
// verify checks. One descriptor serves recording and playback, so one script can be open at a
// time, and it must be opened before events are stored or fetched. Each line starts with an index
// held in ZelI_Test_Num_Entries, which recording counts up and playback sets from the line just
// read. A verify line met while testing is active runs its check again at once, with the flag that
// sends the outcome to the test record.
int ZelI_Script_Fdesc = -1;

namespace {

const char kSupport[] = "NORAX General Support";
const char kInternal[] = "Internal error. Please notify support immedeately.";
const char kIllegal[] = "illegal format in script file";

// Attached to the script's descriptor when playback opens and detached with -1 on close, so it
// does not go on using a closed descriptor.
Zel_Test_Line_Reader zell_script_reader;

void zell_recover(const char *m1, const char *m2 = nullptr, const char *m3 = nullptr) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_script_package, m1, m2, m3);
}

// Returns -1 so that a caller can report and fail in one return statement.
int zell_bad_option(const char *detail) {
    zell_recover(kSupport, detail, kInternal);
    return -1;
}

bool zell_exists(const std::string &path) {
    // An empty path is answered here and never reaches the path conversion or the system.
    if (path.empty()) return false;
    Zel_Oe_Stat st;
    return zel_oe_file_stat(zel_file_os_path(path.c_str()).c_str(), &st) == 0;
}

// A stored text must come back from playback exactly as it went in: no
// field separator and no line end in any field, and for words (which
// playback splits at blanks and tabs) no blank, no tab and no empty word.
bool zell_field_ok(const char *s, bool word) {
    // A null list element is refused like a bad text. An empty text passes as a path or command
    // but not as a word, since splitting at blanks would lose it.
    if (s == nullptr) return false;
    if (word && *s == '\0') return false;
    for (const char *p = s; *p != '\0'; ++p) {
        if (*p == ':' || *p == '\n' || *p == '\r') return false;
        if (word && (*p == ' ' || *p == '\t')) return false;
    }
    return true;
}

// Collects the list's own pointers without copying, so the result is valid only while the list's
// strings are. A null list gives an empty result.
std::vector<const char *> zell_strings(Zel_Ll *list) {
    std::vector<const char *> out;
    for (Zel_Ll_Cell *c = list != nullptr ? list->head : nullptr; c != nullptr; c = c->next)
        out.push_back(static_cast<const char *>(c->element));
    return out;
}

int zell_write(const std::string &line) {
    return Zel_File_Write_Block(ZelI_Script_Fdesc, line.data(), static_cast<int>(line.size())) < 0 ? -1 : 1;
}

// Words of a field split at blanks and tabs, appended to the caller's list
// as new strings.
void zell_split_words(const std::string &field, Zel_Ll *list) {
    // Runs of blanks count as one separator, so "load  part1 " gives the two words "load" and
    // "part1".
    size_t i = 0;
    while (i < field.size()) {
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
        const size_t start = i;
        while (i < field.size() && field[i] != ' ' && field[i] != '\t') ++i;
        // No characters were taken when the field ends in blanks, so no empty word is added. With
        // a null list the words are just passed over.
        if (i == start || list == nullptr) continue;
        char *w = Zel_String_Alloc(static_cast<int>(i - start));
        if (w == nullptr) continue;
        memcpy(w, field.data() + start, i - start);
        w[i - start] = '\0';
        Zel_Ll_Append_Tail(list, w);
    }
}

bool zell_parse_index(const std::string &text, int &out) {
    // Ten digits are enough for the largest int and cannot overflow the long long below. Thus
    // "2147483647" is accepted and "2147483648" is refused by the range test after the loop.
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 0x7fffffffLL) return false;
    out = static_cast<int>(v);
    return true;
}

// The verify record played back while testing is active.
int zell_play_verify(const std::vector<std::string> &f) {
    // The fields number counts the whole line, including the index and the word "verify":
    // "5:verify:file_existence:a.txt" has 4.
    struct Kind {
        const char *word;
        size_t fields;
        const char *wrong;
    };
    // The switch below uses the row number, so the rows and the case labels must stay in the same
    // order.
    static const Kind kKinds[] = {
        {"file_existence", 4, "wrong number of elements for file exist"},
        {"file_equivalence", 5, "wrong number of elements for file equiv"},
        {"tfile_existence", 4, "wrong number of elements for tfile exist"},
        {"tfile_equivalence", 5, "wrong number of elements for tfile equiv"},
        {"execute_command", 4, "wrong number of elements for exec command"},
    };
    for (size_t k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k) {
        if (f[2] != kKinds[k].word) continue;
        // Checked before f[3] and f[4] are used, as a shorter line would not have them.
        if (f.size() != kKinds[k].fields) {
            zell_recover(kIllegal, kKinds[k].wrong);
            return -1;
        }
        switch (k) {
            case 0: Zel_Verify_File_Exists(f[3].c_str(), ZELD_VERIFY_RECORD); break;
            case 1: Zel_Verify_File_Equiv(f[3].c_str(), f[4].c_str(), ZELD_VERIFY_RECORD); break;
            case 2: Zel_Verify_Tfile_Exists(f[3].c_str(), ZELD_VERIFY_RECORD); break;
            case 3: Zel_Verify_Tfile_Equiv(f[3].c_str(), f[4].c_str(), ZELD_VERIFY_RECORD); break;
            default: Zel_Verify_Exec_Command(f[3].c_str(), ZELD_VERIFY_RECORD); break;
        }
        // 1 says that the line was played, not that the check passed; the outcome goes to the test
        // record.
        return 1;
    }
    zell_recover(kIllegal);
    return 1;
}

}  // namespace

int Zel_Script_Open(const char *name, int mode) try {
    // A second open is refused before anything changes, so the script in use goes on undisturbed.
    if (ZelI_Script_Fdesc >= 0) {
        zell_recover("can not open a script file while another is in use");
        return -1;
    }
    const std::string file =
        std::string(name != nullptr ? name : "") + zel_test_type_suffix(ZELC_TEST_SCRIPT_TFILE_TYPE);
    // Only the two lowest bits of mode choose between playback and recording; higher bits are
    // ignored.
    switch (mode & 3) {
        case ZELD_SCRIPT_PLAYBACK: {
            // The script is found in the model directory; one recorded during
            // this run (not yet in the directory) in the model directories
            // in order, else in the reference directory.
            std::string path;
            char found[ZELC_TFILE_PATH_SIZE];
            // The path from the typed-file directory must also exist on disk; otherwise the search
            // through the directories below still takes place.
            if (zel_test_type_declared(ZELC_TEST_SCRIPT_TFILE_TYPE) &&
                Zel_Tfile_Path(ZELC_TEST_SCRIPT_TFILE_TYPE, name != nullptr ? name : "", found) == 1 &&
                zell_exists(found))
                path = found;
            std::vector<std::string> dirs;
            for (Zel_Ll_Cell *c = ZelE_Env_Mod_Dirs.head; c != nullptr; c = c->next)
                if (c->element != nullptr) dirs.emplace_back(static_cast<const char *>(c->element));
            // Added last, so a script in one of the model directories is preferred to one of the
            // same name in the reference directory.
            dirs.push_back(zel_test_ref_dir());
            for (const std::string &d : dirs) {
                // Stops at the first hit, and before the first directory if the lookup above
                // already gave a path.
                if (!path.empty()) break;
                if (zell_exists(d + "/" + file)) path = d + "/" + file;
            }
            if (path.empty()) {
                zell_recover("couldn't find scriptfile", Zel_Error_File_Name(file.c_str()));
                return -1;
            }
            ZelI_Script_Fdesc = Zel_File_Open(path.c_str(), ZELC_FILE_READ | ZELC_FILE_QUIET);
            if (ZelI_Script_Fdesc < 0) {
                zell_recover("unable to open scriptfile for reading", Zel_Error_File_Name(file.c_str()));
                return -1;
            }
            // The reader must be attached to the new descriptor before Zel_Script_Event_Get asks
            // it for a line.
            zell_script_reader.reset(ZelI_Script_Fdesc);
            break;
        }
        case ZELD_SCRIPT_RECORD: {
            const std::string path = zel_test_ref_dir() + "/" + file;
            // Has to come before the open for writing, which uses the same path.
            zel_test_move_aside(path);
            ZelI_Script_Fdesc = Zel_File_Open(path.c_str(), ZELC_FILE_WRITE | ZELC_FILE_QUIET);
            if (ZelI_Script_Fdesc < 0)
                Zel_Error_Print(ZELD_ERROR_ABORT, zel_script_package, "unable to open script file for writing",
                                Zel_Error_File_Path(path.c_str()), nullptr);
            break;
        }
        default:
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_script_package, kSupport, "Bad option passed to Zel_Script_Open().",
                            kInternal);
    }
    // Numbering starts again with each script, so the first user action or verify event recorded
    // gets index 1.
    ZelI_Test_Num_Entries = 0;
    Zel_Test_Files_Open(name);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Script_Close(void) {
    // Closing with no script open is harmless and also returns 1. The descriptor goes back to -1,
    // which is what allows the next open.
    if (ZelI_Script_Fdesc >= 0) Zel_File_Close(ZelI_Script_Fdesc);
    ZelI_Script_Fdesc = -1;
    zell_script_reader.reset(-1);
    return 1;
}

int Zel_Script_Event_Store(int type, Zel_Ll *list, int kind) try {
    if (ZelI_Script_Fdesc < 0) {
        zell_recover("must open a script file before attempting to write to it");
        return -1;
    }
    // These are the list's own strings; they are only read here and copied into the line.
    const std::vector<const char *> items = zell_strings(list);
    if (type == ZELD_SCRIPT_USER || type == ZELD_SCRIPT_APP_SPEC) {
        const bool user = type == ZELD_SCRIPT_USER;
        if (items.empty())
            return zell_bad_option(
                user ? "Bad option passed to Zel_Script_Event_Store () for user action."
                     : "Bad option passed to Zel_Script_Event_Store () for app. specific zel verify.");
        // Every word is checked before the counter moves, so a refused event leaves no gap in the
        // numbering.
        for (const char *w : items)
            if (!zell_field_ok(w, true))
                return zell_bad_option(
                    "Bad option passed to Zel_Script_Event_Store (): a word holds a colon, a blank or a line end.");
        // Only a user action takes a new number here. If the counter is 3, the action is stored as
        // "4:user:..." and an application check after it as "4:verify_app_spec:...", sharing its
        // index.
        if (user) ++ZelI_Test_Num_Entries;
        std::string line = std::to_string(ZelI_Test_Num_Entries) + (user ? ":user:" : ":verify_app_spec:");
        // Each word is followed by a blank, the last one too; zell_split_words ignores the
        // trailing blank on playback.
        for (const char *w : items) {
            line += w;
            line += ' ';
        }
        line += "\r\n";
        return zell_write(line);
    }
    // Any other type is accepted without writing a line.
    if (type != ZELD_SCRIPT_VERIFY) return 1;
    struct Kind {
        int bit;
        size_t count;
        const char *word;
        const char *bad;
    };
    static const Kind kKinds[] = {
        {ZELD_VERIFY_FILE_EXISTENCE, 1, "file_existence",
         "Bad option passed to Zel_Script_Event_Store () for verify file existence."},
        {ZELD_VERIFY_FILE_EQUIVALENCE, 2, "file_equivalence",
         "Bad option passed to Zel_Script_Event_Store () for verify file equivalence."},
        {ZELD_VERIFY_TFILE_EXISTENCE, 1, "tfile_existence",
         "Bad option passed to Zel_Script_Event_Store () for verify tfile existence."},
        {ZELD_VERIFY_TFILE_EQUIVALENCE, 2, "tfile_equivalence",
         "Bad option passed to Zel_Script_Event_Store () for verify tfile equivalence."},
        {ZELD_VERIFY_EXECUTE_COMMAND, 1, "execute_command",
         "Bad option passed to Zel_Script_Event_Store () for verify execute command."},
    };
    // The low five bits must equal exactly one row of the table. A value that matches no row, such
    // as 0 or a mix of two kinds, ends at the illegal bitmask error.
    const int bits = kind & 31;
    for (const Kind &k : kKinds) {
        if (bits != k.bit) continue;
        if (items.size() != k.count) return zell_bad_option(k.bad);
        // Blanks are allowed here, because playback takes a path or command as a whole field. A
        // colon would add a field and make the line fail its count on playback.
        for (const char *s : items)
            if (!zell_field_ok(s, false))
                return zell_bad_option(
                    "Bad option passed to Zel_Script_Event_Store (): a path or command holds a colon or a line end.");
        ++ZelI_Test_Num_Entries;
        // With the counter at 6 before the call, comparing a.txt and b.txt is stored as
        // "7:verify:file_equivalence:a.txt:b.txt".
        std::string line = std::to_string(ZelI_Test_Num_Entries) + ":verify:" + k.word + ":" + items[0];
        if (k.count == 2) line += std::string(":") + items[1];
        line += "\r\n";
        return zell_write(line);
    }
    return zell_bad_option("Bad option passed to Zel_Script_Event_Store (): illegal bitmask.");
}
ZEL_OE_STD_CATCH(-1)

int Zel_Script_Event_Get(int *type, Zel_Ll *list) try {
    if (ZelI_Script_Fdesc < 0) {
        zell_recover("must open a script file before attempting to write to it");
        return -1;
    }
    std::string line;
    // The end of the script is also a success, so a playback loop must stop on the type
    // ZELD_SCRIPT_END and not on the return value.
    if (!zell_script_reader.next(line)) {
        if (type != nullptr) *type = ZELD_SCRIPT_END;
        return 1;
    }
    // A NUL cannot have been stored and would cut the text it is in.
    if (line.find('\0') != std::string::npos) {
        zell_recover(kIllegal);
        return -1;
    }
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        // Splits at every colon and keeps empty fields: "4:user:" gives "4", "user" and an empty
        // third field, while a line without a colon gives one field.
        const size_t colon = line.find(':', start);
        f.emplace_back(line, start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    int index = 0;
    // Three fields are the least that any kind of line has, so f[1] and f[2] can be used below
    // without a further test.
    if (f.size() < 3 || !zell_parse_index(f[0], index)) {
        zell_recover(kIllegal);
        return -1;
    }
    // Takes over the recorded number, so a check played from this line runs under the same index
    // as when it was stored.
    ZelI_Test_Num_Entries = index;
    if (f[1] == "user" || f[1] == "verify_app_spec") {
        if (type != nullptr) *type = f[1] == "user" ? ZELD_SCRIPT_USER : ZELD_SCRIPT_APP_SPEC;
        zell_split_words(f[2], list);
        return 1;
    }
    if (f[1] == "verify") {
        if (type != nullptr) *type = ZELD_SCRIPT_VERIFY;
        // Outside testing a verify line is read and its type reported, but the check is not run.
        return Zel_Test_Active() ? zell_play_verify(f) : 1;
    }
    zell_recover(kIllegal);
    return -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Verify_File_Exists(const char *path, int flags) try {
    const char *p = path != nullptr ? path : "";
    // The result is returned in any case; the flag only decides whether a line also goes to the
    // test record.
    const bool exists = zell_exists(p);
    if ((flags & ZELD_VERIFY_RECORD) != 0)
        zel_test_record_line(std::string(exists ? "file does exist" : "file does not exist") + ": " + p);
    return exists ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Verify_File_Equiv(const char *a, const char *b, int flags) try {
    const char *pa = a != nullptr ? a : "";
    const char *pb = b != nullptr ? b : "";
    // The comparison's own result is returned unchanged. Any value other than 1, a failed
    // comparison included, is recorded as not equivalent.
    const int r = Zel_File_Compare(pa, pb);
    if ((flags & ZELD_VERIFY_RECORD) != 0)
        zel_test_record_line(
            std::string(r == 1 ? "files have equivalent contents" : "files do not have equivalent contents") + ": " +
            pa + " and " + pb);
    return r;
}
ZEL_OE_STD_CATCH(-1)

namespace {

// A checked typed-file name as the model directory knows it: the name up to
// its first dot.  Only the directory is searched, so nothing is built from it.
std::string zell_up_to_dot(const char *name) {
    // "part.v2.x" becomes "part", since the cut is at the first dot and not the last. A name
    // without a dot is kept whole.
    const char *dot = strchr(name, '.');
    return dot != nullptr ? std::string(name, dot) : std::string(name);
}

// Clears the typed-file directory and builds it again from mod_dirs, so that
// files made during the session are seen.
void zell_tfile_dir_refresh() {
    // If no model directories are set, the typed-file directory stays empty after the clear.
    Zel_Tfile_Dir_Clear();
    if (ZelE_Env_Mod_Dirs_Set) Zel_Tfile_Dir_Build(&ZelE_Env_Mod_Dirs);
}

}  // namespace

int Zel_Verify_Tfile_Exists(const char *name, int flags) try {
    const char *n = name != nullptr ? name : "";
    int type = -1;
    // The type is derived from the full name, so this must use n before the part from the first
    // dot on is cut off.
    if (Zel_Tfile_Type(n, &type) != 1) {
        if ((flags & ZELD_VERIFY_RECORD) != 0) zel_test_record_line(std::string("type error with tfile name(s): ") + n);
        return -1;
    }
    zell_tfile_dir_refresh();
    const bool exists = Zel_Tfile_Exists(type, zell_up_to_dot(n).c_str()) == 1;
    if ((flags & ZELD_VERIFY_RECORD) != 0)
        zel_test_record_line(std::string(exists ? "tfile does exist" : "tfile does not exist") + ": " + n);
    // 1 means that the check could be made. Whether the file exists goes only to the test record,
    // unlike in Zel_Verify_File_Exists, which returns it.
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Verify_Tfile_Equiv(const char *a, const char *b, int flags) try {
    const char *na = a != nullptr ? a : "";
    const char *nb = b != nullptr ? b : "";
    int ta = -1, tb = -1;
    // The comparison takes one type for both names, so two names of different types are a type
    // error, just like a name without a known type.
    if (Zel_Tfile_Type(na, &ta) != 1 || Zel_Tfile_Type(nb, &tb) != 1 || ta != tb) {
        if ((flags & ZELD_VERIFY_RECORD) != 0)
            zel_test_record_line(std::string("type error with tfile name(s): ") + na + " and " + nb);
        return -1;
    }
    // Must come before the comparison, which would otherwise miss files made since the directory
    // was last built.
    zell_tfile_dir_refresh();
    const int r = Zel_Tfile_Compare(zell_up_to_dot(na).c_str(), zell_up_to_dot(nb).c_str(), ta);
    if ((flags & ZELD_VERIFY_RECORD) != 0)
        zel_test_record_line(
            std::string(r == 1 ? "tfiles have equivalent contents" : "tfiles do not have equivalent contents") + ": " +
            na + " and " + nb);
    // As in Zel_Verify_Tfile_Exists, the outcome is in the record and not in the return value.
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Verify_Exec_Command(const char *command, int flags) try {
    std::vector<std::string> words;
    const std::string line = command != nullptr ? command : "";
    size_t i = 0;
    // Splits at blanks and tabs only; quotes have no meaning here, so an argument "a b" in quotes
    // is passed on as two words, each with one quote mark.
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line, start, i - start);
    }
    // A command without words launches nothing and records nothing.
    if (words.empty()) return 255;
    std::vector<const char *> args;
    // The pointers refer to the strings in words, so that vector must not change until the launch
    // has returned.
    for (size_t w = 1; w < words.size(); ++w) args.push_back(words[w].c_str());
    // The program and its arguments are passed as a vector: nothing in the
    // command line is interpreted by a shell.
    const int status = Zel_Process_Launch_Wait(words[0].c_str(), static_cast<int>(args.size()),
                                               args.empty() ? nullptr : args.data(), ZELD_PROCESS_ECHO);
    if ((flags & ZELD_VERIFY_RECORD) != 0)
        zel_test_record_line("Unix shell command returned status:" + std::to_string(status));
    // A program that could not be launched gives -1, which is recorded in the same way as an exit
    // status.
    return status;
}
ZEL_OE_STD_CATCH(-1)
