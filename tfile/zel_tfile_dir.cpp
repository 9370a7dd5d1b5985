// The typed-file type table and the model directory: type records and the
// suffix hash, per-type sorted cells with their shadowed copies and the
// most-recently-used names, building and rebuilding from the model
// directories with change notification, names and paths.
//
// The cells list of a type is the ordered list that callers see; beside it
// the directory keeps a sorted array of the same cells (binary search for
// lookups and insertion points) and a map from name strings to their cells
// in the names list (so that moving a name to the head costs no walk).

#include "zel_tfile_dir.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/zel_report.h"
#include "env/zel_env_int.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_lock.h"
#include "platform/zel_oe_std.h"
#include "tfile/zel_tfile_int.h"
#include "zel_env.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_port.h"
#include "zel_string.h"
#include "zel_tfile.h"
#include "zel_tl.h"
#include "zel_unimem.h"

// One entry for each type number, allocated by Zel_Tfile_Dir_Desc. A non-null pointer is how
// Zel_Tfile_Dir_Clear tells that the table exists.
Zel_Tfile_Type_Entry *ZelI_Tfile_Directory = nullptr;
int ZelI_Tfile_Num_Types = 0;
int ZelI_Tfile_Num_Classes = 0;
// Holds the current working directory after Zel_Tfile_Dir_Desc, then the first directory of the
// list given to a build; a build without directories leaves it as it was.
char ZelI_Tfile_Write_Dir[ZELC_TFILE_WRITE_DIR_SIZE] = "";
// Borrowed pointer to the cell that the last successful Zel_Tfile_Path found. Deleting that cell,
// clearing and rebuilding reset it, because the cell's memory goes with them.
Zel_Tfile_Fcell *ZelI_Tfile_Path_Fcell_Ptr = nullptr;
Zel_Ll *ZelI_Tfile_Change_Notify_Proc_List = nullptr;
// Nesting depth, not a flag: names are moved to the head of their list on use only while it is 0.
int ZelI_Tfile_Reorder_Hold = 0;

namespace {

// Must stay two characters long: the build compares exactly two after the dot, and Zel_Tfile_Name
// writes the same text into file names.
constexpr char kArch[] = "i0";
// Seconds a temporary file of a dead process is left alone before a build
// removes it.
constexpr int64_t kStaleTempAge = 60;

// Side indexes of one type.
// A cell of the sorted array: the name beside the list cell, so that a
// search compares without following the cell to its element.
struct Slot {
    // Borrowed from the cell's element. A change of spelling must therefore be written into the
    // same string, and may alter nothing but case, or the array would lose its order.
    const char *name;
    Zel_Ll_Cell *cell;
};

// The array and the map hold bare pointers into the lists, so code that adds, removes or replaces
// list cells has to update them in the same step or reset the whole TypeIndex.
struct TypeIndex {
    std::vector<Slot> sorted;                                    // the cells list's cells, in the same order
    // Keyed by the address of the string, not by its text: a lookup succeeds only with the pointer
    // that the names list itself holds, which is the name of a visible cell.
    std::unordered_map<const char *, Zel_Ll_Cell *> name_cells;  // names list cells by string
    // False until the map is first needed. Builds leave it false, so types whose names are never
    // moved or removed cost no map.
    bool names_valid = false;
    // The cell that the last successful zel_tfile_search found; zel_tfile_delete takes it as the
    // cell to delete.
    Zel_Tfile_Fcell *last = nullptr;
};

// Runs parallel to ZelI_Tfile_Directory, with one element per type number. Zel_Tfile_Dir_Desc
// sizes both together.
std::vector<TypeIndex> zell_index;
// Directory strings owned by the directory; cells point into them.
std::set<std::string> zell_dirs;
bool zell_callbacks_registered = false;

// There is no range check here or in T's callers below: a type must be from 0 to
// ZelI_Tfile_Num_Types - 1.
inline Zel_Tfile_Type_Entry &T(int type) { return ZelI_Tfile_Directory[type]; }
inline Zel_Tfile_Fcell *FC(Zel_Ll_Cell *c) { return static_cast<Zel_Tfile_Fcell *>(c->element); }

// Gives a value that fits in five bits: 1 to 26 for letters of either case, 27 for a dot. Digits,
// underscores and the rest share 0, so the hash cannot tell them apart.
int code_of(unsigned char c) {
    if (c == '.') return 27;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

bool lower_eq(const char *a, const char *b) { return Zel_String_Order_Case_Insens(a, b) == 0; }

// Case-insensitive less-than on names (the cell order's first key).
bool name_less(const char *a, const char *b) { return Zel_String_Order_Case_Insens(a, b) == 1; }

void names_index_build(int type) {
    // The map is emptied first, since keys left from earlier strings could equal the addresses of
    // new ones.
    TypeIndex &ix = zell_index[type];
    ix.name_cells.clear();
    for (Zel_Ll_Cell *c = T(type).names->head; c != nullptr; c = c->next)
        ix.name_cells[static_cast<const char *>(c->element)] = c;
    ix.names_valid = true;
}

Zel_Ll_Cell *names_cell(int type, const char *name) {
    TypeIndex &ix = zell_index[type];
    // Building here, on demand, also guarantees callers that the map is valid once this function
    // has returned.
    if (!ix.names_valid) names_index_build(type);
    auto it = ix.name_cells.find(name);
    return it == ix.name_cells.end() ? nullptr : it->second;
}

void names_push_head(int type, char *name) {
    Zel_Ll_Append_Head(T(type).names, name);
    TypeIndex &ix = zell_index[type];
    // With no valid map there is nothing to update: the later build walks the list and picks up
    // the new cell then.
    if (ix.names_valid) ix.name_cells[name] = T(type).names->head;
}

void names_remove(int type, const char *name) {
    // The lookup leaves the map valid, so the erase below keeps it in step. This has to run before
    // the owning cell is freed, as name is the key and normally that cell's own string.
    Zel_Ll_Cell *c = names_cell(type, name);
    if (c == nullptr) return;
    zell_index[type].name_cells.erase(name);
    Zel_Ll_Cell_Delete(T(type).names, c);
}

// Moves the name's cell to the head of the names list, whatever the hold.
void names_to_head(int type, const char *name) {
    Zel_Ll_Cell *c = names_cell(type, name);
    Zel_Ll *names = T(type).names;
    if (c == nullptr || names->head == c) return;
    // The same cell is unlinked and linked again rather than deleted and recreated, so the pointer
    // stored in the map stays correct.
    Zel_Ll_Cell_Excise(names, c);
    Zel_Ll_Cell_Append_Head(names, c);
}

// Index in the sorted array of the first cell whose name is not below name.
size_t lower_index(int type, const char *name) {
    const std::vector<Slot> &v = zell_index[type].sorted;
    // The comparison uses the name alone, ignoring case. When the name is absent the result is its
    // insertion point, which may equal the array's size, so callers test the index before using
    // it.
    return static_cast<size_t>(
        std::lower_bound(v.begin(), v.end(), name, [](const Slot &c, const char *n) { return name_less(c.name, n); }) -
        v.begin());
}

void sorted_rebuild(int type) {
    std::vector<Slot> &v = zell_index[type].sorted;
    v.clear();
    v.reserve(static_cast<size_t>(T(type).cells->count));
    // Copies the list's order as it stands and does not sort, so the list must already be in cell
    // order or the binary searches fail.
    for (Zel_Ll_Cell *c = T(type).cells->head; c != nullptr; c = c->next) v.push_back({FC(c)->name, c});
}

// dir must already be one of the directory's own strings when interned is set.
Zel_Tfile_Fcell *fcell_new(const char *name, size_t len, const char *dir, int rank, bool interned = false) {
    // The cell owns its name, while dir is shared. The zeroed memory gives mod_date 0, meaning no
    // date is known. name need not end at len: the build passes a whole file name and the length
    // of the part to keep.
    Zel_Tfile_Fcell *f = static_cast<Zel_Tfile_Fcell *>(Zel_Alloc_Memory(sizeof(Zel_Tfile_Fcell)));
    if (f == nullptr) return nullptr;
    memset(f, 0, sizeof *f);
    f->name = Zel_String_Alloc(static_cast<int>(len));
    if (f->name == nullptr) {
        Zel_Dealloc_Memory(f);
        return nullptr;
    }
    memcpy(f->name, name, len);
    f->name[len] = '\0';
    // The interned flag spares a set lookup for each file of a build, where one directory string
    // serves many cells.
    f->dir = interned ? dir : zel_tfile_dir_intern(dir);
    f->rank = rank;
    return f;
}

void fcell_free(Zel_Tfile_Fcell *f) {
    if (f == nullptr) return;
    // dir is not freed here because it belongs to zell_dirs and other cells may point to the same
    // string.
    Zel_Unimem_Free(f->name);
    Zel_Dealloc_Memory(f);
}

// dir + separator (only when dir does not end with one) + file.
std::string join(const char *dir, const char *file) {
    // A null or empty dir gives the bare file name. Either kind of slash at the end counts as a
    // separator, so "/m" and "/m/" both lead to one separator before the file.
    std::string p = dir != nullptr ? dir : "";
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += ZELC_PATH_SEP;
    p += file;
    return p;
}

int file_date(const char *dir, const char *file) {
    int date = 0;
    // A date that cannot be read becomes 0, the same value as a cell whose date was never asked
    // for.
    if (Zel_File_Mod_Date_Get(join(dir, file).c_str(), &date) != 1) return 0;
    return date;
}

bool notify_wanted() {
    return ZelI_Tfile_Change_Notify_Proc_List != nullptr && ZelI_Tfile_Change_Notify_Proc_List->count > 0;
}

void notify(int type, const char *name, const char *dir, int kind) {
    if (ZelI_Tfile_Change_Notify_Proc_List == nullptr) return;
    for (Zel_Ll_Cell *c = ZelI_Tfile_Change_Notify_Proc_List->head; c != nullptr; c = c->next) {
        // Each list element is a small block holding the function pointer. The strings passed on
        // belong to the directory: a name reported as gone is freed when the rebuild ends, so a
        // receiver that needs it later has to copy it.
        const Zel_Tfile_Change_Proc *holder = static_cast<const Zel_Tfile_Change_Proc *>(c->element);
        if (holder != nullptr && *holder != nullptr) (*holder)(type, name, dir, kind);
    }
}

// Attribute-change adapters.
void mod_dirs_changed(const char *, void *value, void *) {
    Zel_Tfile_Dir_Change_Callback(nullptr, static_cast<Zel_Ll *>(value));
}
void arch_suffix_changed(const char *, void *, void *) { Zel_Arch_Suffix_Change_Callback(); }

void callbacks_register() {
    if (zell_callbacks_registered) return;
    // Without the mod_dirs request there is nothing to attach to yet. The flag stays false in that
    // case, so the next call, from the type table setup or from a build, tries again.
    if (Zel_Env_Env_Req_Find("mod_dirs") == nullptr) return;
    zell_callbacks_registered = true;
    Zel_Env_Attr_Change_Callback_Add("mod_dirs", mod_dirs_changed, nullptr);
    Zel_Env_Attr_Change_Callback_Add("arch_suffix", arch_suffix_changed, nullptr);
}

void bounded_copy(char *dst, const char *src, size_t size) { zel_tfile_copy(dst, src, size); }

}  // namespace

void zel_tfile_copy(char *dst, const char *src, size_t size) {
    // Text that does not fit is cut and the result still ends with a zero byte: "abcdef" into 4
    // bytes gives "abc". A null source counts as empty, and memmove allows the two buffers to
    // overlap.
    if (size == 0) return;
    if (src == nullptr) src = "";
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memmove(dst, src, n);
    dst[n] = '\0';
}

int zel_tfile_name_safe(const char *name) {
    // Accepts only a plain name inside one directory. A separator, "." or ".." would make the
    // joined path lead somewhere else, and an empty name would leave the directory itself.
    if (name == nullptr || name[0] == '\0') return 0;
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) return 0;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
    return 1;
}

const char *zel_tfile_dir_intern(const char *dir) {
    if (dir == nullptr) dir = "";
    // A std::set does not move its elements when others are inserted, so the returned pointer
    // stays good for cells and callers across rebuilds. Equal directories share one string, and
    // null is stored as the empty one.
    return zell_dirs.insert(dir).first->c_str();
}

// ---- suffix hash and the type table ---------------------------------------

void zel_tfile_suffix_hash(const char *text, int *length, int32_t *high, int32_t *low) {
    const size_t n = text != nullptr ? strlen(text) : 0;
    uint32_t lo = 0, hi = 0;
    // Eleven characters, counted from the end, take part: six in the low word (30 bits) and five
    // in the high word (25 bits), which keeps both sign bits clear.
    const size_t m = std::min<size_t>(n, 11);
    for (size_t i = 1; i <= m; ++i) {
        // Packing starts with the last character in the lowest five bits, so a file name and its
        // suffix agree in the bits the suffix covers. For ".abc" the low word is 3 + (2 << 5) + (1
        // << 10) + (27 << 15) = 885827; "x.abc" only adds 24 << 20 above that.
        const uint32_t code = static_cast<uint32_t>(code_of(static_cast<unsigned char>(text[n - i])));
        if (i <= 6)
            lo |= code << (5 * (i - 1));
        else
            hi |= code << (5 * (i - 7));
    }
    // The length is the full one, not capped at eleven, because match_type and the table setup
    // compare real lengths.
    if (length != nullptr) *length = static_cast<int>(n);
    if (high != nullptr) *high = static_cast<int32_t>(hi);
    if (low != nullptr) *low = static_cast<int32_t>(lo);
}

namespace {

// A version that a header token holds and gives back: one digit each for
// major and minor, then a printable letter or none (letter 0, as in a
// version 0).
bool version_writable(int32_t v) {
    // The bytes from the low end are letter, minor and major: 0x010241 is major 1, minor 2, letter
    // 'A' and passes, while 0x0a0000 has major 10 and does not.
    const int major = (v >> 16) & 0xff, minor = (v >> 8) & 0xff, letter = v & 0xff;
    return v >= 0 && (v >> 24) == 0 && major <= 9 && minor <= 9 && (letter == 0 || (letter > ' ' && letter < 127));
}

// The first type whose suffix matches a name of that length and hashes, or -1.
// A name shorter than the suffix never matches: the hash does not cover a
// suffix's twelfth character from the end, so it could not end with it.  A
// directory entry must be longer still (min_extra 1), so that a name is
// left once the suffix is cut.
int match_type(int32_t hi, int32_t lo, int n, int min_extra) {
    // The first match wins, so where one type's suffix is the ending of another's, the longer one
    // has to come earlier in the table to be found.
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) {
        const Zel_Tfile_Type_Entry &e = T(t);
        if ((lo & e.low_mask) == e.low_hash && (hi & e.high_mask) == e.high_hash && n >= e.suffix_length + min_extra)
            return t;
    }
    return -1;
}

}  // namespace

void Zel_Tfile_Dir_Desc(const Zel_Tfile_Type_Rec *records, int n, int classes) try {
    // Replacing a table goes in two stages: the core clear frees the cells and what they own, then
    // the emptied list descriptors are destroyed, and the array last, since T reads from it.
    if (ZelI_Tfile_Directory != nullptr) {
        zel_tfile_dir_clear_core(ZelI_Tfile_Directory, ZelI_Tfile_Num_Types);
        for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) {
            Zel_Ll_Destroy(T(t).cells, 0);
            Zel_Ll_Destroy(T(t).shadowed, 0);
            Zel_Ll_Destroy(T(t).names, 0);
        }
        delete[] ZelI_Tfile_Directory;
        ZelI_Tfile_Directory = nullptr;
    }
    if (n < 0) n = 0;
    ZelI_Tfile_Num_Types = n;
    ZelI_Tfile_Num_Classes = classes;
    // The trailing parentheses zero the entries. Even with no types one entry is allocated, so the
    // pointer is set and the table counts as existing.
    ZelI_Tfile_Directory = new Zel_Tfile_Type_Entry[static_cast<size_t>(n > 0 ? n : 1)]();
    zell_index.assign(static_cast<size_t>(n), TypeIndex{});
    for (int t = 0; t < n; ++t) {
        const Zel_Tfile_Type_Rec &r = records[t];
        Zel_Tfile_Type_Entry &e = T(t);
        char suffix[sizeof r.suffix + 1];
        bounded_copy(suffix, r.suffix, sizeof r.suffix);
        int L = 0;
        zel_tfile_suffix_hash(suffix, &L, &e.high_hash, &e.low_hash);
        // Twelve is the longest length the masks can take: it shifts by 30 for the high word,
        // while thirteen would shift a 32-bit value by 35.
        if (L >= 13)
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_tfile_package, "Internal problem with file suffix table.",
                            "Please contact TAV 9 Technical Support.", "");
        // Versions are written as one digit each for major and minor and a
        // printable letter; anything else could not be read back.
        // Files of a type without a header never carry its versions.
        if (r.header_type != ZELC_TFILE_HDR_NONE &&
            (!version_writable(r.current_version) || !version_writable(r.oldest_version)))
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_tfile_package, "Internal problem with file version table.",
                            "Please contact TAV 9 Technical Support.", "");
        // The entry keeps a pointer into the caller's array and later reads suffix and description
        // through it, so the records must outlive the table.
        e.record = &r;
        e.suffix_length = L;
        // With both masks 0 the comparison in match_type holds only if the stored hashes are 0
        // too, as they are for an empty suffix, which then accepts names by length alone.
        if (L <= 1) {
            e.low_mask = e.high_mask = 0;
        } else {
            // Five one-bits for each suffix character, split at the sixth. A suffix of four
            // characters gets a low mask of 20 bits (0xfffff) and a high mask of 0; one of eight
            // gets 30 bits and 10 bits.
            e.low_mask = static_cast<int32_t>((1u << (5 * std::min(L, 6))) - 1u);
            e.high_mask = L > 6 ? static_cast<int32_t>((1u << (5 * (L - 6))) - 1u) : 0;
        }
        e.class_id = r.class_id;
        e.description = r.description;
        e.header_type = r.header_type;
        e.current_version = r.current_version;
        e.oldest_version = r.oldest_version;
        e.checksum_flag = r.checksum_flag;
        e.arch_suffix_flag = r.arch_suffix_flag;
        e.options = r.options;
        e.cells = Zel_Ll_Create();
        e.shadowed = Zel_Ll_Create();
        e.names = Zel_Ll_Create();
    }
    // New files go to the working directory until a build names a first model directory.
    char cwd[ZELC_PATH_BUF_SIZE] = "";
    Zel_File_Dir_Current_Get(cwd);
    bounded_copy(ZelI_Tfile_Write_Dir, cwd, sizeof ZelI_Tfile_Write_Dir);
    callbacks_register();
}
ZEL_OE_STD_CATCH_VOID

int Zel_Tfile_Num_Types(void) { return ZelI_Tfile_Num_Types; }
int Zel_Tfile_Num_Classes(void) { return ZelI_Tfile_Num_Classes; }

// The caller's buffer must hold 32 bytes here and 100 in Zel_Tfile_Type_Desc, since a longer text
// is cut to those sizes and not to the buffer's own.
void Zel_Tfile_Type_Suffix(int type, char *buffer) { bounded_copy(buffer, T(type).record->suffix, 32); }
void Zel_Tfile_Type_Desc(int type, char *buffer) { bounded_copy(buffer, T(type).record->description, 100); }
int Zel_Tfile_Type_Class(int type) { return T(type).class_id; }
int Zel_Tfile_Hdr_Type(int type) { return T(type).header_type; }
int Zel_Tfile_Checksum_Enabled(int type) { return T(type).checksum_flag; }
// Needs both the global setting and the type's own flag, and is evaluated at each call, so a
// change of the setting alters how names are composed at once, before the directory is rebuilt.
int Zel_Tfile_Asuf_Enabled(int type) {
    return ZelI_Arch_Suffix == 1 && T(type).arch_suffix_flag == ZELC_TFILE_ARCH_SUFFIX_ON ? 1 : 0;
}
int Zel_Tfile_Is_Unbuffered(int type) {
    // These numbers are positions in the record table given to Zel_Tfile_Dir_Desc: inserting or
    // moving a record there means changing them here, and likewise the 9 in Zel_Tfile_Valid_Name.
    return type == 29 || type == 32 || type == 40 || type == 45 || type == 76 ? 1 : 0;
}

int Zel_Tfile_Valid_Name(int type, const char *name) {
    char buf[512];
    // A null name is checked as an empty one, and a name longer than 511 characters is judged by
    // its first 511.
    bounded_copy(buf, name, sizeof buf);
    return type == 9 ? Zel_Valid_Name_For_C(buf) : Zel_Valid_Name(buf);
}

int Zel_Tfile_Type(const char *file_name, int *type) {
    int n = 0;
    int32_t hi = 0, lo = 0;
    zel_tfile_suffix_hash(file_name, &n, &hi, &lo);
    // With no extra length demanded, a text that is just the suffix is recognised too, unlike in a
    // build. On failure *type is left untouched.
    const int t = match_type(hi, lo, n, 0);
    if (t < 0) return -1;
    if (type != nullptr) *type = t;
    return 1;
}

// ---- cells ---------------------------------------------------------------

int zel_tfile_name_match(void *cell, void *name) {
    // Returns an order code where 0 means a match, the reverse of zel_tfile_dupe_detect, which
    // returns 1.
    return Zel_String_Order_Case_Insens(static_cast<Zel_Tfile_Fcell *>(cell)->name, static_cast<const char *>(name));
}

int zel_tfile_fcell_order(void *pa, void *pb) {
    const Zel_Tfile_Fcell *a = static_cast<const Zel_Tfile_Fcell *>(pa);
    const Zel_Tfile_Fcell *b = static_cast<const Zel_Tfile_Fcell *>(pb);
    // Returns 1 when a comes first, -1 when b does and 0 for the same name and rank. The keys are
    // the name without case, then the rank, so in a group of equal names the copy from the
    // earliest directory leads.
    const int o = Zel_String_Order_Case_Insens(a->name, b->name);
    if (o != 0) return o;
    if (a->rank != b->rank) return a->rank < b->rank ? 1 : -1;
    if (strcmp(a->name, b->name) == 0) return 0;
    // Equal rank means the same directory, so the two files differ in case only. The exact
    // spelling breaks the tie, which keeps the result independent of the order in which the
    // directory was read. Comparing such a pair also reports it, once for each comparison.
    const std::string file = join(a->dir, a->name);
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_tfile_package, "Two files with the same name but different capitalization",
                    "are in the same directory, only one will be used.", Zel_Error_File_Path(file.c_str()));
    return -Zel_String_Order(a->name, b->name);
}

int zel_tfile_dupe_detect(void *a, void *b) {
    return lower_eq(static_cast<Zel_Tfile_Fcell *>(a)->name, static_cast<Zel_Tfile_Fcell *>(b)->name) ? 1 : 0;
}

Zel_Tfile_Fcell *zel_tfile_search(int type, const char *name) {
    if (name == nullptr) return nullptr;
    TypeIndex &ix = zell_index[type];
    // Lookup is a binary search in the sorted array. A hit also becomes the type's last cell and
    // the list's current position; a miss leaves both as they were, so a caller must check the
    // result before it calls zel_tfile_delete.
    const size_t i = lower_index(type, name);
    if (i < ix.sorted.size() && lower_eq(ix.sorted[i].name, name)) {
        ix.last = FC(ix.sorted[i].cell);
        T(type).cells->current = ix.sorted[i].cell;
        T(type).cells->current_pos = static_cast<int32_t>(i);
        return ix.last;
    }
    return nullptr;
}

Zel_Tfile_Fcell *zel_tfile_fcell_add(Zel_Ll *list, int type, const char *name, const char *dir, int rank) {
    // Adds to one list only: the name is not entered in the names list, which the caller does for
    // a visible cell.
    Zel_Tfile_Fcell *f = fcell_new(name, strlen(name), dir, rank);
    if (f == nullptr) return nullptr;
    if (list == T(type).cells) {
        // Keep the sorted array beside the list: insert after the last cell
        // that comes before the new one.
        std::vector<Slot> &v = zell_index[type].sorted;
        // Starts at the first cell with this name or a later one; the loop then passes equal names
        // that order before the new cell, for example those with a lower rank.
        size_t i = lower_index(type, name);
        while (i < v.size() && zel_tfile_fcell_order(FC(v[i].cell), f) == 1) ++i;
        Zel_Ll_Cell *after = i > 0 ? v[i - 1].cell : nullptr;
        // The cell is appended first to obtain its pointer and then moved into place. Adding "b"
        // to "a", "c" gives i = 1 and after = the cell of "a"; the new cell lands behind "c", is
        // unlinked and goes in behind "a".
        Zel_Ll_Cell *cell = Zel_Ll_Append_Tail_Cell(list, f);
        if (cell == nullptr) {
            fcell_free(f);
            return nullptr;
        }
        if (after == nullptr) {
            if (list->head != cell) {
                Zel_Ll_Cell_Excise(list, cell);
                Zel_Ll_Cell_Append_Head(list, cell);
            }
        } else if (after->next != cell) {
            Zel_Ll_Cell_Excise(list, cell);
            Zel_Ll_Cell_Insert_After(list, cell, after);
        }
        // Inserted at the same index as in the list, so that index i of the array and position i
        // of the list still mean the same cell.
        v.insert(v.begin() + static_cast<long>(i), Slot{f->name, cell});
    } else {
        // Other lists, such as the shadowed one, have no sorted array, so the position is found
        // through the list itself.
        Zel_Ll_Ordered_Insert(list, zel_tfile_fcell_order, f);
    }
    return f;
}

void zel_tfile_add(int type, const char *name, const char *dir, int rank) {
    if (name == nullptr) return;
    Zel_Tfile_Type_Entry &e = T(type);
    // Four cases follow: an unknown name becomes a visible cell, a lower rank takes over the
    // visible cell, a higher rank goes to the shadowed list, and an equal rank only moves the name
    // to the head.
    Zel_Tfile_Fcell *c = zel_tfile_search(type, name);
    if (c == nullptr) {
        Zel_Tfile_Fcell *f = zel_tfile_fcell_add(e.cells, type, name, dir, rank);
        if (f != nullptr) names_push_head(type, f->name);
        // Searching again makes the new cell the type's last one and the list's current one, as
        // the search above does for a name already present.
        zel_tfile_search(type, name);
        return;
    }
    if (rank < c->rank) {
        // The present copy becomes a shadowed one; the cell takes the new
        // location and the spelling of the file there.
        Zel_Tfile_Fcell *s = fcell_new(c->name, strlen(c->name), c->dir, c->rank);
        if (s != nullptr) Zel_Ll_Ordered_Insert(e.shadowed, zel_tfile_fcell_order, s);
        // Overwritten in place because the array, the names list and the map hold this very
        // pointer. The names already match without case, so only capitals can change; the length
        // test keeps the copy inside the string.
        if (strlen(c->name) == strlen(name)) memcpy(c->name, name, strlen(name));
        c->dir = zel_tfile_dir_intern(dir);
        c->rank = rank;
        // The old date belonged to the file in the other directory.
        c->mod_date = 0;
        zel_tfile_top_name(type, c->name);
        return;
    }
    if (rank > c->rank) {
        // A copy of this name with this rank is already recorded, so adding the same file twice
        // does not give two shadowed cells.
        for (Zel_Ll_Cell *s = e.shadowed->head; s != nullptr; s = s->next)
            if (FC(s)->rank == rank && lower_eq(FC(s)->name, name)) return;
        Zel_Tfile_Fcell *s = fcell_new(name, strlen(name), dir, rank);
        if (s != nullptr) Zel_Ll_Ordered_Insert(e.shadowed, zel_tfile_fcell_order, s);
        return;
    }
    zel_tfile_top_name(type, c->name);
}

void zel_tfile_delete(int type) {
    Zel_Tfile_Type_Entry &e = T(type);
    TypeIndex &ix = zell_index[type];
    // The cell to delete is the one the last successful zel_tfile_search of this type found, so
    // that search has to come first. Clearing last makes a second call do nothing.
    Zel_Tfile_Fcell *c = ix.last;
    if (c == nullptr) return;
    ix.last = nullptr;
    if (ZelI_Tfile_Path_Fcell_Ptr == c) ZelI_Tfile_Path_Fcell_Ptr = nullptr;
    // The shadowed copy with the lowest rank becomes visible.
    Zel_Ll_Cell *best = nullptr;
    for (Zel_Ll_Cell *s = e.shadowed->head; s != nullptr; s = s->next)
        if (lower_eq(FC(s)->name, c->name) && (best == nullptr || FC(s)->rank < FC(best)->rank)) best = s;
    if (best != nullptr) {
        Zel_Tfile_Fcell *s = FC(best);
        // The directory string is shared, so taking the pointer is enough and it survives the
        // freeing of the copy below.
        c->dir = s->dir;
        c->rank = s->rank;
        c->mod_date = s->mod_date;
        // Take the copy's spelling: the file system tells case apart.
        if (strlen(s->name) == strlen(c->name)) memcpy(c->name, s->name, strlen(s->name));
        zel_tfile_top_name(type, c->name);
        // The list cell goes before its element is freed, so the list does not hold a dangling
        // pointer. The name stays visible, now from the next directory.
        Zel_Ll_Cell_Delete(e.shadowed, best);
        fcell_free(s);
        return;
    }
    // No copy is left, so the name disappears. This step and the search below both read c->name,
    // so the cell itself is freed last.
    names_remove(type, c->name);
    const size_t i = lower_index(type, c->name);
    if (i < ix.sorted.size() && FC(ix.sorted[i].cell) == c) {
        // The list cell is fetched before the erase, which overwrites or removes the slot that
        // holds it.
        Zel_Ll_Cell *cell = ix.sorted[i].cell;
        ix.sorted.erase(ix.sorted.begin() + static_cast<long>(i));
        Zel_Ll_Cell_Delete(e.cells, cell);
    }
    fcell_free(c);
}

void zel_tfile_top_name(int type, const char *name) {
    // name has to be the visible cell's own string, because the map looks it up by address; equal
    // text at another address moves nothing.
    if (ZelI_Tfile_Reorder_Hold > 0) return;
    names_to_head(type, name);
}

// Calls nest: after two of these, two calls of Zel_Tfile_Reorder_On are needed before names move
// again. Both return the depth that is left.
int Zel_Tfile_Reorder_Off(void) { return ++ZelI_Tfile_Reorder_Hold; }

int Zel_Tfile_Reorder_On(void) {
    if (ZelI_Tfile_Reorder_Hold > 0) return --ZelI_Tfile_Reorder_Hold;
    ZelI_Tfile_Reorder_Hold = 0;
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_tfile_package, "Reordering is not currently turned off.",
                    "Reordering left in current state of enabled.", "");
    return 0;
}

// ---- building ------------------------------------------------------------

namespace {

void build_type_lists(int t) {
    Zel_Tfile_Type_Entry &e = T(t);
    // Sort in the cell order: the elements are sorted in an array and put
    // back into the list's cells in that order.
    std::vector<Zel_Tfile_Fcell *> v;
    // Expects e.cells unsorted and e.names empty, as a build leaves them. The elements are
    // redistributed over the existing list cells, so no cell is allocated for the sort.
    v.reserve(static_cast<size_t>(e.cells->count));
    for (Zel_Ll_Cell *c = e.cells->head; c != nullptr; c = c->next) v.push_back(FC(c));
    std::sort(v.begin(), v.end(),
              [](Zel_Tfile_Fcell *a, Zel_Tfile_Fcell *b) { return zel_tfile_fcell_order(a, b) == 1; });
    size_t k = 0;
    for (Zel_Ll_Cell *c = e.cells->head; c != nullptr; c = c->next) c->element = v[k++];
    // Sorting has put equal names side by side with the lowest rank first, which this pass over
    // neighbours needs; the duplicates go to the shadowed list.
    Zel_Ll_Ord_Strip_Dupes(e.cells, zel_tfile_dupe_detect, e.shadowed);
    // A fresh names list starts in alphabetical order, and later use brings names to its head. Its
    // elements are the cells' own strings, not copies.
    for (Zel_Ll_Cell *c = e.cells->head; c != nullptr; c = c->next) Zel_Ll_Append_Tail(e.names, FC(c)->name);
    // Has to follow the removal of duplicates, which deletes list cells that the array would
    // otherwise still point to.
    sorted_rebuild(t);
    zell_index[t].names_valid = false;
    zell_index[t].last = nullptr;
}

}  // namespace

void Zel_Tfile_Dir_Build(Zel_Ll *dirs) try {
    int arch = ZelI_Arch_Suffix;
    const int deflt = 1;
    // The setting must be known before the directories are read, because it decides below which
    // file names are accepted and how much of them is cut off.
    Zel_Env_Dynamic_Request("arch_suffix", ZELD_ENV_BOOLEAN | ZELD_ENV_CHANGEABLE, &arch, &deflt, nullptr,
                            "enable architecture suffixes on typed files.", 1, "File");
    ZelI_Arch_Suffix = arch;
    callbacks_register();
    // A build replaces what the directory held.
    Zel_Tfile_Dir_Clear();

    const char *first =
        dirs != nullptr && dirs->head != nullptr ? static_cast<const char *>(dirs->head->element) : nullptr;
    if (first != nullptr) {
        bounded_copy(ZelI_Tfile_Write_Dir, first, sizeof ZelI_Tfile_Write_Dir);
        const char *why = nullptr;
        // A missing or write-protected first directory only gives a warning; the build goes on and
        // the directory remains the place for new files.
        if (Zel_File_Is_Dir(first) != 1)
            why = "does not exist";
        else if (zel_oe_file_access(zel_file_os_path(first).c_str(), 2) != 0)
            why = "cannot be written to";
        if (why != nullptr) {
            Zel_Error_Print(
                ZELD_ERROR_WARN, zel_tfile_package, Zel_Report_Text("The primary model directory (%.200s)", first),
                Zel_Report_Text("%s.  Attempts to save new models will fail", why), "until this problem is corrected.");
        }
    }
    // Reading a date costs a file system query for each file, so it is done only while change
    // callbacks are registered.
    const bool dates = notify_wanted();
    int rank = 0;
    for (Zel_Ll_Cell *d = dirs != nullptr ? dirs->head : nullptr; d != nullptr; d = d->next) {
        const char *dir = static_cast<const char *>(d->element);
        // The names in directory order: the cells are sorted afterwards.
        std::vector<std::string> names;
        const std::string os = zel_file_os_path(dir);
        if (os.empty() || zel_oe_dir_list(os.c_str(), names) != 0) {
            Zel_Error_Print(ZELD_ERROR_WARN, zel_tfile_package, "unable to read model directory",
                            "(check mod_dirs environment attribute)", Zel_Error_Dir_Path(dir));
            // Leaves before rank is raised, so ranks count readable directories only: with the
            // first of three unreadable, the second gets rank 0 and the third rank 1.
            continue;
        }
        const char *dir_copy = zel_tfile_dir_intern(dir);
        for (const std::string &entry : names) {
            const char *full = entry.c_str();
            // A temporary file that a killed update-close left behind: its
            // process is gone (and it is not of another host), so nothing
            // will rename it.
            if (full[0] == '.' && zel_oe_file_temp_stale(os.c_str(), full, kStaleTempAge) == 1)
                zel_oe_file_unlink(join(os.c_str(), full).c_str());
            // Tested after the clean-up above, which needs to see the dot files. A backslash is
            // refused because the code elsewhere treats it as a path separator.
            if (full[0] == '.' || entry.find('\\') != std::string::npos) continue;
            int n = 0;
            int32_t hi = 0, lo = 0;
            zel_tfile_suffix_hash(full, &n, &hi, &lo);
            const int t = match_type(hi, lo, n, 1);
            if (t < 0) continue;
            Zel_Tfile_Type_Entry &e = T(t);
            // The length of the name without its suffix: "bracket.i0.abc" with the suffix ".abc"
            // gives 14 - 4 = 10, which is "bracket.i0".
            size_t len = static_cast<size_t>(n - e.suffix_length);
            if (Zel_Tfile_Asuf_Enabled(t)) {
                if (len < 3) continue;
                // Looks for the last dot before the suffix. In "bracket.i0" it is at index 7 and
                // 10 - 7 - 1 = 2 characters follow; they match kArch without case, so the name
                // kept is "bracket" with length 7. Files without this tag are passed over while
                // tags are on.
                const char *dot = nullptr;
                for (size_t i = len; i-- > 0;)
                    if (full[i] == '.') {
                        dot = full + i;
                        break;
                    }
                if (dot == nullptr || static_cast<size_t>(full + len - dot - 1) != 2 ||
                    Zel_String_Case_Insens_Equal_Lim(dot + 1, kArch, 2) == 0)
                    continue;
                len = static_cast<size_t>(dot - full);
                if (len == 0) continue;
            } else {
                // With tags off, a name ending in a dot and two characters, the second a digit, is
                // taken as tagged and skipped: "bracket.i0.abc" does not appear, while
                // "bracket.ab.abc" does, as "bracket.ab".
                const char *dot = nullptr;
                for (size_t i = len; i-- > 0;)
                    if (full[i] == '.') {
                        dot = full + i;
                        break;
                    }
                if (dot != nullptr && full + len - dot - 1 == 2 && dot[2] >= '0' && dot[2] <= '9') continue;
            }
            Zel_Tfile_Fcell *f = fcell_new(full, len, dir_copy, rank, true);
            if (f == nullptr) continue;
            // The full file name is needed here, suffix and tag included, since the cell's own
            // name has lost both.
            if (dates && (e.options & ZELC_TFILE_OPT_MOD_DATES) != 0) f->mod_date = file_date(dir_copy, full);
            Zel_Ll_Append_Tail(e.cells, f);
        }
        ++rank;
    }
    // Runs once, after the last directory, because which copy is visible is decided by comparing
    // ranks across directories.
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) build_type_lists(t);
    // A save of the env attrs file asked for before the table existed.
    zel_env_attrs_file_pending_save();
}
ZEL_OE_STD_CATCH_VOID

void zel_tfile_dir_clear_core(Zel_Tfile_Type_Entry *entries, int n) {
    // Works only on the entries passed in and does not touch zell_index or the path pointer, so a
    // rebuild can use it on its saved lists. The list descriptors stay usable and empty.
    for (int t = 0; t < n; ++t) {
        Zel_Tfile_Type_Entry &e = entries[t];
        for (Zel_Ll *l : {e.cells, e.shadowed}) {
            if (l == nullptr) continue;
            for (Zel_Ll_Cell *c = l->head; c != nullptr; c = c->next) fcell_free(FC(c));
            Zel_Ll_Dealloc_Cells(l);
        }
        // Only the list cells are released: the strings belonged to the cells freed above.
        if (e.names != nullptr) Zel_Ll_Dealloc_Cells(e.names);
    }
}

void Zel_Tfile_Dir_Clear(void) {
    if (ZelI_Tfile_Directory == nullptr) return;
    zel_tfile_dir_clear_core(ZelI_Tfile_Directory, ZelI_Tfile_Num_Types);
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) {
        // The side index would otherwise still point to the freed cells; an empty one makes each
        // search miss.
        zell_index[t] = TypeIndex{};
    }
    ZelI_Tfile_Path_Fcell_Ptr = nullptr;
}

int Zel_Tfile_Dir_Rebuild(Zel_Ll *dirs, int transfer) try {
    const int n = ZelI_Tfile_Num_Types;
    // The old directory: each type's lists move to fresh descriptors.
    std::vector<Zel_Tfile_Type_Entry> old(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        old[t] = T(t);
        // The old contents get new descriptors while the table keeps its own, so a pointer
        // obtained from Zel_Tfile_Name_List still refers to the type's list after a rebuild.
        old[t].cells = Zel_Ll_Create();
        old[t].shadowed = Zel_Ll_Create();
        old[t].names = Zel_Ll_Create();
        Zel_Ll_Transfer(T(t).cells, old[t].cells);
        Zel_Ll_Transfer(T(t).shadowed, old[t].shadowed);
        Zel_Ll_Transfer(T(t).names, old[t].names);
        // The table's lists must be empty before the build, which starts with a clear: otherwise
        // it would free the old cells that are compared and reported below.
        Zel_Ll_Init(T(t).cells);
        Zel_Ll_Init(T(t).shadowed);
        Zel_Ll_Init(T(t).names);
        zell_index[t] = TypeIndex{};
    }
    ZelI_Tfile_Path_Fcell_Ptr = nullptr;
    // The list may be the attribute's own value, which a transfer replaces:
    // build from a copy.
    Zel_Ll *copy = dirs != nullptr ? Zel_Textlist_Copy(dirs) : nullptr;
    Zel_Tfile_Dir_Build(copy);
    if (notify_wanted()) {
        for (int t = 0; t < n; ++t) {
            for (Zel_Ll_Cell *c = old[t].cells->head; c != nullptr; c = c->next) {
                Zel_Tfile_Fcell *o = FC(c);
                // Only visible cells are compared, by name. Both dates are 0 for a type without
                // the date option, so such a type reports files as gone or new but not as
                // modified.
                Zel_Tfile_Fcell *now = zel_tfile_search(t, o->name);
                if (now == nullptr)
                    notify(t, o->name, o->dir, ZELC_TFILE_CHANGE_GONE);
                else if (now->mod_date != o->mod_date)
                    notify(t, o->name, o->dir, ZELC_TFILE_CHANGE_MODIFIED);
            }
            // Old names, sorted, for the search of new ones.
            std::vector<const char *> names;
            // The old list is already in name order, so the array can be searched by halves
            // without another sort. The old side index was reset above, hence the separate array.
            for (Zel_Ll_Cell *c = old[t].cells->head; c != nullptr; c = c->next) names.push_back(FC(c)->name);
            for (Zel_Ll_Cell *c = T(t).cells->head; c != nullptr; c = c->next) {
                const char *nm = FC(c)->name;
                auto it = std::lower_bound(names.begin(), names.end(), nm, name_less);
                if (it == names.end() || !lower_eq(*it, nm)) notify(t, nm, FC(c)->dir, ZELC_TFILE_CHANGE_NEW);
            }
        }
    }
    // Comes after the notifications, which pass strings of the old cells.
    zel_tfile_dir_clear_core(old.data(), n);
    for (int t = 0; t < n; ++t) {
        Zel_Ll_Destroy(old[t].cells, 0);
        Zel_Ll_Destroy(old[t].shadowed, 0);
        Zel_Ll_Destroy(old[t].names, 0);
    }
    if (transfer != 0 && copy != nullptr) {
        // The attribute receives a copy of its own, so destroying the working copy below does not
        // affect it.
        Zel_Ll *lines = Zel_Textlist_Copy(copy);
        Zel_Textlist_Transfer(lines, &ZelE_Env_Mod_Dirs);
        Zel_Ll_Destroy(lines, 0);
    }
    if (copy != nullptr) Zel_Textlist_Destroy(copy);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Dir_Change_Callback(void *, Zel_Ll *dirs) {
    ZelE_Env_Mod_Dirs_Set = 1;
    // When dirs is the attribute's own list it already holds the new value, and no transfer is
    // needed.
    return Zel_Tfile_Dir_Rebuild(dirs, dirs != &ZelE_Env_Mod_Dirs ? 1 : 0);
}

int Zel_Arch_Suffix_Change_Callback(void) {
    // The setting changes which files count and under what names, so the contents must be read
    // again. Without known model directories there is nothing to read, and the old contents are
    // just dropped.
    if (ZelE_Env_Mod_Dirs_Set) return Zel_Tfile_Dir_Rebuild(&ZelE_Env_Mod_Dirs, 0);
    Zel_Tfile_Dir_Clear();
    return 1;
}

void *Zel_Tfile_Dir_Change_Notify_Callback_Register(Zel_Tfile_Change_Proc proc) {
    if (ZelI_Tfile_Change_Notify_Proc_List == nullptr) ZelI_Tfile_Change_Notify_Proc_List = Zel_Ll_Create();
    if (ZelI_Tfile_Change_Notify_Proc_List == nullptr) return nullptr;
    // The function pointer is kept in an allocated block because the list holds data pointers. The
    // block's address is returned as the handle of the registration.
    Zel_Tfile_Change_Proc *holder =
        static_cast<Zel_Tfile_Change_Proc *>(Zel_Alloc_Memory(sizeof(Zel_Tfile_Change_Proc)));
    if (holder == nullptr) return nullptr;
    *holder = proc;
    Zel_Ll_Append_Tail(ZelI_Tfile_Change_Notify_Proc_List, holder);
    return holder;
}

void Zel_Tfile_Dir_List_Get(int type, const char *name, int all, Zel_Ll *list) try {
    if (list == nullptr) return;
    Zel_Tfile_Fcell *c = zel_tfile_search(type, name);
    if (c == nullptr) return;
    // The strings appended are the directory's shared ones, so the caller may free the list's
    // cells but not their elements.
    Zel_Ll_Append_Tail(list, const_cast<char *>(c->dir));
    if (all == 0) return;
    std::vector<Zel_Tfile_Fcell *> copies;
    for (Zel_Ll_Cell *s = T(type).shadowed->head; s != nullptr; s = s->next)
        if (lower_eq(FC(s)->name, name)) copies.push_back(FC(s));
    // Sorted by rank so that the result follows the order of the model directories: the visible
    // one first, then the places it hides.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Zel_Tfile_Fcell *a, const Zel_Tfile_Fcell *b) { return a->rank < b->rank; });
    for (Zel_Tfile_Fcell *s : copies) Zel_Ll_Append_Tail(list, const_cast<char *>(s->dir));
}
ZEL_OE_STD_CATCH_VOID

void Zel_Tfile_Dir_Print(int type) {
    printf("\nDirectory Listing:\n");
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) {
        // -1 selects every type. Shadowed copies are not listed.
        if (type != -1 && t != type) continue;
        const Zel_Tfile_Type_Entry &e = T(t);
        printf("\n  File Type: %s (suffix = [%s])\n", e.description, e.record->suffix);
        if (e.cells->count == 0) printf("      <none>\n");
        for (Zel_Ll_Cell *c = e.cells->head; c != nullptr; c = c->next)
            printf("      %s/%s%s\n", FC(c)->dir, FC(c)->name, e.record->suffix);
    }
    printf("\n");
    fflush(stdout);
}

// Hands out the internal buffer, which the next build with a directory overwrites.
char *Zel_Tfile_Write_Dir_Get(void) { return ZelI_Tfile_Write_Dir; }

// ---- names and paths -------------------------------------------------------

int Zel_Tfile_Count(int type) { return T(type).cells->count; }
// Returns the live list, not a copy. Using a name can move its cell to the head, so code that
// walks the list while using names should bracket the walk with Zel_Tfile_Reorder_Off and
// Zel_Tfile_Reorder_On.
Zel_Ll *Zel_Tfile_Name_List(int type) { return T(type).names; }

void Zel_Tfile_Filtered_Name_List_Get(int type, Zel_Tfile_Name_Filter filter, Zel_Ll *out) {
    if (out == nullptr) return;
    Zel_Ll_Init(out);
    // Keeps the most-recently-used order. The elements are the directory's own strings, valid only
    // until their cells are freed by a delete, a clear or a rebuild.
    for (Zel_Ll_Cell *c = T(type).names->head; c != nullptr; c = c->next) {
        const char *name = static_cast<const char *>(c->element);
        if (filter == nullptr || filter(type, name) != 0) Zel_Ll_Append_Tail(out, c->element);
    }
}

int Zel_Tfile_Exists(int type, const char *name) try { return zel_tfile_search(type, name) != nullptr ? 1 : 0; }
ZEL_OE_STD_CATCH(0)

int Zel_Tfile_Exists_Physical(int type, const char *name) try {
    // Tries to open the file quietly for reading, whereas Zel_Tfile_Exists answers from the table
    // and does not notice a file removed since the build.
    const int fd = Zel_Tfile_Open(ZELC_FILE_QUIET | ZELC_TFILE_READ, type, name, 0, nullptr);
    if (fd < 0) return 0;
    Zel_Tfile_Close(fd);
    return 1;
}
ZEL_OE_STD_CATCH(0)

char *Zel_Tfile_Name(int type, const char *name, char *buffer) {
    // The counterpart of the cutting done in a build: "bracket" with the suffix ".abc" becomes
    // "bracket.i0.abc" with tags on and "bracket.abc" without. The buffer must hold
    // ZELC_TFILE_PATH_SIZE bytes.
    if (Zel_Tfile_Asuf_Enabled(type))
        snprintf(buffer, ZELC_TFILE_PATH_SIZE, "%s.%s%s", name != nullptr ? name : "", kArch, T(type).record->suffix);
    else
        snprintf(buffer, ZELC_TFILE_PATH_SIZE, "%s%s", name != nullptr ? name : "", T(type).record->suffix);
    return buffer;
}

char *Zel_Tfile_Basename(int type, const char *path, char *buffer) try {
    char base[ZELC_FILE_PATH_SIZE];
    Zel_File_Base_Name_Get(path != nullptr ? path : "", base);
    bounded_copy(buffer, base, ZELC_TFILE_PATH_SIZE);
    std::string text;
    // The text to cut is what Zel_Tfile_Name would append under the current setting. If it is not
    // found, null is returned and buffer keeps the whole base name; otherwise the result points to
    // the place of the cut.
    if (Zel_Tfile_Asuf_Enabled(type))
        text = std::string(".") + kArch + T(type).record->suffix;
    else
        text = T(type).record->suffix;
    // An empty suffix text occurs everywhere: nothing is cut.
    if (text.empty()) return nullptr;
    char *at = strstr(buffer, text.c_str());
    if (at == nullptr) return nullptr;
    *at = '\0';
    return at;
}
ZEL_OE_STD_CATCH(nullptr)

char *Zel_Tfile_Compose_Path(int type, const char *name, const char *dir, char *buffer) {
    char file[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Name(type, name, file);
    snprintf(buffer, ZELC_TFILE_PATH_SIZE, "%s%c%s", dir != nullptr ? dir : "", ZELC_PATH_SEP, file);
    return buffer;
}

int Zel_Tfile_Path(int type, const char *name, char *buffer) try {
    Zel_Tfile_Fcell *c = zel_tfile_search(type, name);
    if (c == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    ZelI_Tfile_Path_Fcell_Ptr = c;
    // Uses the cell's spelling rather than the caller's: the lookup ignores case, but the file
    // system may not.
    Zel_Tfile_Compose_Path(type, c->name, c->dir, buffer);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Full_Path(int type, const char *name, char *buffer) try {
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name, path) != 1) return -1;
    // Recognises a leading slash of either kind and a drive letter such as "C:" as already
    // complete. The test for an empty path comes before the second character is read.
    if (path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) {
        bounded_copy(buffer, path, ZELC_TFILE_PATH_SIZE);
        return 1;
    }
    char cwd[ZELC_PATH_BUF_SIZE] = "";
    if (Zel_File_Dir_Current_Get(cwd) <= 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Cannot complete partial pathname.",
                        "Unable to get current working directory.", nullptr);
        return -1;
    }
    snprintf(buffer, ZELC_TFILE_PATH_SIZE, "%s%c%s", cwd, ZELC_PATH_SEP, path);
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Mod_Date_Get(int type, const char *name, int *date) try {
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name, path) != 1) return -1;
    int d = 0;
    // Asks the file system instead of using the cell's mod_date, which is filled only under
    // certain conditions and may be 0.
    if (Zel_File_Mod_Date_Get(path, &d) != 1) return -1;
    if (date != nullptr) *date = d;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Size(int type, const char *name) try {
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(type, name, path) != 1) return -1;
    return Zel_File_Size(path);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Class_Size(int class_id, const char *name) try {
    int64_t sum = 0;
    bool any = false;
    for (int t = 0; t < ZelI_Tfile_Num_Types; ++t) {
        if (T(t).class_id != class_id) continue;
        const int s = Zel_Tfile_Size(t, name);
        // A type in which the name does not exist is skipped, so -1 comes back only if no type of
        // the class has a size; an existing empty file still counts and adds 0.
        if (s < 0) continue;
        any = true;
        sum += s;
    }
    if (!any) return -1;
    // Summed in 64 bits and then capped: two files of 1500000000 bytes give 2147483647 instead of
    // a negative number.
    return static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
}
ZEL_OE_STD_CATCH(-1)
