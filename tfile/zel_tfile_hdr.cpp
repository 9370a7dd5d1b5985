// The typed-file header: the record and its 512-byte text form, finding and
// writing it, the edit and permanent locks, the comment section, positions
// derived from the header, and the include-file generator.
//
// Every lock read-change-write holds an open-file-description lock on the
// header range and re-reads the header from the disk first, so that two
// processes (or two descriptors) never both take the edit lock.

#include "zel_tfile_hdr.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/zel_oe_lock.h"
#include "platform/zel_oe_time.h"
#include "platform/zel_oe_std.h"
#include "tfile/zel_tfile_int.h"
#include "zel_env_globals.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_ll.h"
#include "zel_port.h"
#include "zel_ptbl.h"
#include "zel_string.h"
#include "zel_tfile.h"
#include "zel_tl.h"
#include "file/zel_file_int.h"

// The code keeps a typed file's header as one line of 23 blank-separated tokens padded to 512
// bytes, and turns that line into a record and back. Operations on an open file first search for
// the header with zel_tfile_hdr_read, which hands back the offset just past it; the optional
// sections, and after them the contents, are located by adding the sizes stored in the record.
// Lock and modify calls pass a small decision function to hdr_rcw, which does the locking,
// re-reading and writing around it. Comment calls change the section's bytes first and then commit
// the header with its new sizes. Include-file generation prints the same header text as a C string
// literal.
const char ZelI_Tfile_Magic_Number[] = "TAV_9_Tfile_Hdr_";

namespace {

constexpr int kHdr = ZELC_TFILE_HDR_SIZE;
constexpr int kMagic = ZELC_TFILE_MAGIC_LEN;
constexpr char kDivider[] = "___________________________________________________________";  // 59

int32_t now_seconds() { return static_cast<int32_t>(zel_oe_time_now()); }

// Copies at most max_chars characters plus the terminator, or less where the field is smaller: a
// 48-byte field with a limit of 23 is copied with size 24.
void put(char *dst, const char *src, size_t field, size_t max_chars) {
    zel_tfile_copy(dst, src, std::min(field, max_chars + 1));
}

// A string field as written: every blank becomes "@", an empty one "none".
void field_encode(char *s, size_t size) {
    // An empty field would vanish between its neighbouring blanks and leave 22 tokens, which the
    // parser refuses. The word stays in the record and is what a later read returns.
    if (s[0] == '\0') zel_tfile_copy(s, "none", size);
    // These are the same characters the parser splits tokens at, so an encoded field stays one
    // token whatever it held.
    for (char *p = s; *p != '\0'; ++p)
        if (*p == ' ' || (*p >= '\t' && *p <= '\r')) *p = '@';
}

// The reverse of field_encode is not exact: tabs and original "@" characters also come back as
// blanks. Names to be compared with a stored field must go through both functions first.
void field_decode(char *s) {
    for (char *p = s; *p != '\0'; ++p)
        if (*p == '@') *p = ' ';
}

// Splits a packed version into text: 0x010241 gives "1", "2" and "A", so "12A". With letter 0 the
// third character is itself a terminator and the text is just "12". The result tells whether both
// numbers fit in one digit.
bool ver_chars(int32_t v, char out[4]) {
    const int major = (v >> 16) & 0xff, minor = (v >> 8) & 0xff, letter = v & 0xff;
    out[0] = static_cast<char>('0' + major);
    out[1] = static_cast<char>('0' + minor);
    out[2] = static_cast<char>(letter);
    out[3] = '\0';
    return major <= 9 && minor <= 9;
}

void report_path(int cat, const char *m1, int fd) {
    Zel_Error_Print(cat, zel_tfile_package, m1, Zel_Error_File_Path(Zel_File_Path(fd)), nullptr);
}

int hdr_type(int type) { return Zel_Tfile_Hdr_Type(type); }
// An include type has its header text inside a generated source file, not at the front of the
// file, so the callers treat it like a type with no header.
bool headerless(int type) {
    const int h = hdr_type(type);
    return h == ZELC_TFILE_HDR_NONE || h == ZELC_TFILE_HDR_INCLUDE;
}

// The 512 padded bytes of a record (its strings encoded in place).
void hdr_bytes(Zel_Tfile_Hdr *h, char out[kHdr]) {
    // One byte more than the header, because the text form ends in a terminator that is not part
    // of the 512 bytes in the file.
    char text[kHdr + 1];
    const int n = zel_tfile_hdr_to_string(h, text);
    // Blanks fill the rest so that the terminator does not reach the file; the parser stops after
    // the last token and ignores them.
    memset(out, ' ', kHdr);
    memcpy(out, text, static_cast<size_t>(std::min(n, kHdr)));
}

bool mem_resident(int fd) { return (ZelI_File_Table[fd].flags & ZELC_FILE_MEMORY) != 0; }

}  // namespace

// ---- text form -------------------------------------------------------------

int zel_tfile_hdr_to_string(Zel_Tfile_Hdr *h, char *buffer) {
    // The caller's record is changed here, not a copy: afterwards its names hold "@" and "none".
    // Code that still needs the decoded names must pass a copy.
    field_encode(h->program, sizeof h->program);
    field_encode(h->modifier_host, sizeof h->modifier_host);
    field_encode(h->modifier_user, sizeof h->modifier_user);
    field_encode(h->edit_lock_host, sizeof h->edit_lock_host);
    field_encode(h->edit_lock_user, sizeof h->edit_lock_user);
    field_encode(h->perm_lock_owner, sizeof h->perm_lock_owner);
    char av[4], tv[4];
    ver_chars(h->app_version, av);
    ver_chars(h->type_version, tv);
    // Signed fields are printed as their 32-bit patterns, so -1 becomes FFFFFFFF, which parse_hex
    // turns back into -1.
    const unsigned u[] = {static_cast<unsigned>(h->type_index), static_cast<unsigned>(h->creation_time),
                          static_cast<unsigned>(h->modification_time), static_cast<unsigned>(h->revision)};
    // The order of the values is the file format, and zel_tfile_hdr_string_to_hdr reads them by
    // index in this same order. The buffer must have room for 513 bytes.
    const int n = snprintf(buffer, kHdr + 1, "%s %s %s %s %X %X %X %X %s %s %X %X %s %s %X %X %s %X %X %X %X %X %X",
                           ZelI_Tfile_Magic_Number, av, tv, h->program, u[0], u[1], u[2], u[3], h->modifier_host,
                           h->modifier_user, static_cast<unsigned>(h->edit_lock),
                           static_cast<unsigned>(h->edit_lock_time), h->edit_lock_host, h->edit_lock_user,
                           static_cast<unsigned>(h->perm_lock), static_cast<unsigned>(h->perm_lock_time),
                           h->perm_lock_owner, static_cast<unsigned>(h->checksum), static_cast<unsigned>(h->byte_count),
                           static_cast<unsigned>(h->comments_size), static_cast<unsigned>(h->second_size),
                           static_cast<unsigned>(h->third_size), static_cast<unsigned>(h->suite_id));
    // snprintf returns the length the full text would have had, so the count is capped at what was
    // stored.
    return std::min(n, kHdr);
}

namespace {

// Reads one token as a 32-bit hexadecimal number, taking the length because tokens are not
// terminated. "1F" gives 1 * 16 + 15 = 31 and "-1F" gives -31; *out is untouched on failure.
bool parse_hex(const char *s, size_t len, int32_t *out) {
    size_t i = 0;
    bool neg = false;
    if (i < len && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    // As a scanf "%X" conversion takes it: an optional 0x, any leading zeros.
    if (len - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    while (len - i > 1 && s[i] == '0') ++i;
    // Leading zeros are gone by now, except that a lone "0" keeps its digit. More than eight
    // digits left would overflow 32 bits, and none left means an empty token or a bare sign.
    if (i == len || len - i > 8) return false;
    uint32_t v = 0;
    for (; i < len; ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // The shift is done unsigned so that values with the top bit set, such as FFFFFFFF, are
        // well defined until the final cast.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = static_cast<int32_t>(neg ? 0u - v : v);
    return true;
}

// A version token: major digit, minor digit, letter; a version without a
// letter (letter 0, as in version 0) is written as the two digits.
bool parse_ver(const char *s, size_t len, int32_t *out) {
    // The length is tested first, so both digits exist before they are looked at. "12A" packs to
    // 0x010241 and "12" to 0x010200.
    if ((len != 3 && len != 2) || !isdigit(static_cast<unsigned char>(s[0])) ||
        !isdigit(static_cast<unsigned char>(s[1])))
        return false;
    *out = ((s[0] - '0') << 16) | ((s[1] - '0') << 8) | (len == 3 ? static_cast<unsigned char>(s[2]) : 0);
    return true;
}

bool parse_str(const char *s, size_t len, char *out, size_t size) {
    // A token too long for its field, terminator included, fails the whole header instead of being
    // cut.
    if (len + 1 > size) return false;
    memcpy(out, s, len);
    out[len] = '\0';
    // Decoding after the split restores blanks inside names without disturbing the token
    // boundaries.
    field_decode(out);
    return true;
}

}  // namespace

int zel_tfile_hdr_string_to_hdr(const char *text, Zel_Tfile_Hdr *h) {
    // Whitespace as the C locale has it, whatever locale the client chose.
    auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // These point into the caller's text, which must be terminated; nothing is copied until a
    // field is parsed, so each token travels with its length.
    const char *tok[23];
    size_t len[23];
    int n = 0;
    const char *p = text;
    // Only the 23 tokens are read: the padding after them is not scanned.
    while (n < 23) {
        while (*p != '\0' && ws(*p)) ++p;
        // The text ended early, as with a file cut off inside its header; the count below 23 then
        // refuses it.
        if (*p == '\0') break;
        tok[n] = p;
        while (*p != '\0' && !ws(*p)) ++p;
        len[n] = static_cast<size_t>(p - tok[n]);
        ++n;
    }
    if (n < 23) {
        // Failure leaves a record of zeros, so a caller that overlooks the result does not see
        // fields from an earlier header.
        memset(h, 0, sizeof *h);
        return -1;
    }
    Zel_Tfile_Hdr &r = *h;
    memset(&r, 0, sizeof r);
    // The chain stops at the first token that does not parse. Fields before it are then already
    // filled, which is why the failure branch clears the record again.
    bool ok = parse_str(tok[0], len[0], r.magic, sizeof r.magic) && strcmp(r.magic, ZelI_Tfile_Magic_Number) == 0 &&
              parse_ver(tok[1], len[1], &r.app_version) && parse_ver(tok[2], len[2], &r.type_version) &&
              parse_str(tok[3], len[3], r.program, sizeof r.program) && parse_hex(tok[4], len[4], &r.type_index) &&
              parse_hex(tok[5], len[5], &r.creation_time) && parse_hex(tok[6], len[6], &r.modification_time) &&
              parse_hex(tok[7], len[7], &r.revision) &&
              parse_str(tok[8], len[8], r.modifier_host, sizeof r.modifier_host) &&
              parse_str(tok[9], len[9], r.modifier_user, sizeof r.modifier_user) &&
              parse_hex(tok[10], len[10], &r.edit_lock) && parse_hex(tok[11], len[11], &r.edit_lock_time) &&
              parse_str(tok[12], len[12], r.edit_lock_host, sizeof r.edit_lock_host) &&
              parse_str(tok[13], len[13], r.edit_lock_user, sizeof r.edit_lock_user) &&
              parse_hex(tok[14], len[14], &r.perm_lock) && parse_hex(tok[15], len[15], &r.perm_lock_time) &&
              parse_str(tok[16], len[16], r.perm_lock_owner, sizeof r.perm_lock_owner) &&
              parse_hex(tok[17], len[17], &r.checksum) && parse_hex(tok[18], len[18], &r.byte_count) &&
              parse_hex(tok[19], len[19], &r.comments_size) && parse_hex(tok[20], len[20], &r.second_size) &&
              parse_hex(tok[21], len[21], &r.third_size) && parse_hex(tok[22], len[22], &r.suite_id);
    if (!ok) {
        memset(h, 0, sizeof *h);
        return -1;
    }
    return 1;
}

// ---- create, find, write, update ------------------------------------------

Zel_Tfile_Hdr *Zel_Tfile_Hdr_Create(Zel_Tfile_Hdr *h, int type) {
    // Everything not set below starts at zero: no locks, no sections, and revision and
    // modification time 0 until the first MODIFY update.
    memset(h, 0, sizeof *h);
    zel_tfile_copy(h->magic, ZelI_Tfile_Magic_Number, sizeof h->magic);
    h->app_version = ZELC_TFILE_APP_VERSION;
    // The type is used directly as a table index, so the caller must pass a valid one.
    h->type_version = ZelI_Tfile_Directory[type].current_version;
    zel_tfile_copy(h->program, ZelS_Program_Name, sizeof h->program);
    h->type_index = type;
    h->creation_time = now_seconds();
    // The word matches what an empty field is written as, so a new record and one read back from a
    // file hold the same names.
    zel_tfile_copy(h->modifier_host, "none", sizeof h->modifier_host);
    zel_tfile_copy(h->modifier_user, "none", sizeof h->modifier_user);
    zel_tfile_copy(h->perm_lock_owner, "none", sizeof h->perm_lock_owner);
    zel_tfile_copy(h->edit_lock_host, "none", sizeof h->edit_lock_host);
    zel_tfile_copy(h->edit_lock_user, "none", sizeof h->edit_lock_user);
    return h;
}

namespace {

// Reads up to n bytes at offset without moving the file position: from the
// image of a memory-resident file, with one pread from an OS file.  The
// count, or -1.
long read_at(int fd, int64_t offset, char *buf, int64_t n) {
    if (!mem_resident(fd)) {
        zel_file_flush(fd);  // bytes the file table still holds come first
        // A count below n is passed on as it is; callers take it as the end of the file.
        const long got = zel_oe_file_pread(ZelI_File_Table[fd].os_fd, buf, static_cast<size_t>(n), offset);
        return got < 0 ? -1 : got;
    }
    // The image may come in several spans, so pieces are gathered until n bytes are copied.
    long done = 0;
    while (done < n) {
        const char *data = nullptr;
        int64_t len = 0;
        if (zel_file_mem_span(fd, offset + done, &data, &len) != 1) return -1;
        // The image ends here, and the short count is returned as an OS read would do; a failing
        // span call gives -1 instead, even after some bytes were copied.
        if (len <= 0) break;
        len = std::min<int64_t>(len, n - done);
        memcpy(buf + done, data, static_cast<size_t>(len));
        done += static_cast<long>(len);
    }
    return done;
}

}  // namespace

// On entry *pos is where the search begins; on success it becomes that header's offset plus 512,
// and on failure it is left alone. A limit is the last offset at which the header may begin, with
// -1 for no limit. Success also moves the file position to the end of the header bytes read, so
// callers that must keep their place have to save it.
int zel_tfile_hdr_read(int fd, Zel_Tfile_Hdr *h, int *pos, int limit) {
    if (!zel_file_fd_ok(fd) || pos == nullptr || *pos < 0) return -1;
    const int64_t start = *pos;
    if (limit != -1 && start > limit) return -1;
    // The magic may begin anywhere from start up to limit; the buffer holds
    // the last candidate's 512 bytes too.  Without a limit the file is read
    // in chunks that overlap by the magic's length.
    // Most headers begin right at start: try that with one read of 512 bytes
    // (in place for a memory-resident image).
    {
        char text[kHdr + 1];
        const char *direct = nullptr;
        int64_t len = 0;
        long got;
        // The span is used only when it holds the whole 512 bytes; a header split over spans goes
        // through read_at, which joins the pieces.
        if (mem_resident(fd) && zel_file_mem_span(fd, start, &direct, &len) == 1 && len >= kHdr) {
            memcpy(text, direct, kHdr);
            got = kHdr;
        } else {
            got = read_at(fd, start, text, kHdr);
        }
        // The length test comes first because a shorter read leaves part of the buffer unset.
        if (got >= kMagic && memcmp(text, ZelI_Tfile_Magic_Number, kMagic) == 0) {
            text[got] = '\0';
            // Once the magic matches, a record that does not parse ends the search with failure;
            // no later candidate is tried.
            if (zel_tfile_hdr_string_to_hdr(text, h) != 1) return -1;
            *pos = static_cast<int>(start + kHdr);
            // The position follows the bytes really read, so a file that ends inside its padding
            // is not sought past its end. With 300 bytes read from offset 0 the file stands at
            // 300, while *pos says 512.
            zel_file_seek_raw(fd, 0, start + got);
            return 1;
        }
        // Nothing could be read at the start offset, so there is nothing further on to search.
        if (got <= 0) return -1;
    }
    // A limited search needs just one read. From start 0 with limit 1000 it takes 1512 bytes, so a
    // header beginning at 1000 still has its last byte, 1511, in the buffer.
    const int64_t chunk = limit == -1 ? 1 << 16 : limit - start + kHdr;
    std::unique_ptr<char[]> buf(new char[static_cast<size_t>(chunk) + kHdr]);
    int64_t base = start;
    for (;;) {
        const long got = read_at(fd, base, buf.get(), chunk);
        if (got <= 0) return -1;
        // The last offset worth trying in this chunk: its final byte, or the limit if that comes
        // sooner.
        const int64_t last = limit == -1 ? base + got - 1 : std::min<int64_t>(limit, base + got - 1);
        // Here at is an offset in the file, and at - base is the matching index in the buffer.
        for (int64_t at = base; at <= last;) {
            // Jumping to the next byte equal to the magic's first character saves a full
            // comparison at every offset.
            const char *q = static_cast<const char *>(
                memchr(buf.get() + (at - base), ZelI_Tfile_Magic_Number[0], static_cast<size_t>(last - at + 1)));
            if (q == nullptr) break;
            at = base + (q - buf.get());
            const int64_t avail = got - (at - base);
            if (avail < kMagic) {
                // The chunk is full, so the magic may go on in the next one. Leaving the inner
                // loop moves base to a point at or before this candidate, which is then seen
                // whole.
                if (limit == -1 && got == chunk) break;  // read on from this candidate
                // A limited read reaches 512 bytes beyond the last candidate, so too few bytes can
                // only mean that the read came short.
                return -1;                               // the file ends inside the magic
            }
            if (memcmp(q, ZelI_Tfile_Magic_Number, kMagic) != 0) {
                // Only the first character matched by chance; the search resumes one byte further,
                // since the real magic may start inside the part just compared.
                ++at;
                continue;
            }
            char text[kHdr + 1];
            int64_t have = std::min<int64_t>(avail, kHdr);
            memcpy(text, q, static_cast<size_t>(have));
            // The magic fits in the chunk but the header runs over its end, so the remainder is
            // fetched straight from the file.
            if (have < kHdr) {
                const long more = read_at(fd, at + have, text + have, kHdr - have);
                if (more < 0) return -1;
                have += more;
            }
            text[have] = '\0';
            // As with the first try at the start offset, a damaged record behind a good magic is a
            // failure and not a reason to go on.
            if (zel_tfile_hdr_string_to_hdr(text, h) != 1) return -1;
            *pos = static_cast<int>(at + kHdr);
            zel_file_seek_raw(fd, 0, at + have);
            return 1;
        }
        // A limited search is finished after its single read, and a short chunk means the end of
        // the file was reached.
        if (limit != -1 || got < chunk) return -1;
        // Chunks overlap by one byte less than the magic. After a full chunk of 65536 at offset 0
        // and a 16-character magic, the next begins at 65521: a magic at 65520 was complete, and
        // one at 65521 or later is read again.
        base += got - (kMagic - 1);
    }
}

int Zel_Tfile_Hdr_Get(int fd, Zel_Tfile_Hdr *record, int *pos, int limit) try {
    Zel_Tfile_Hdr tmp;
    // A caller may pass no record when it wants just the position or a test that a header exists.
    if (record == nullptr) record = &tmp;
    return zel_tfile_hdr_read(fd, record, pos, limit);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Write(int fd, Zel_Tfile_Hdr *record) try {
    // The index may have come from a file, so its range is checked before it is used to look up
    // the header type.
    if (record == nullptr || record->type_index < 0 || record->type_index >= ZelI_Tfile_Num_Types) return -1;
    if (hdr_type(record->type_index) == ZELC_TFILE_HDR_NONE) return -1;
    // The header goes wherever the file currently stands, so callers seek first. The offset is
    // kept because the write moves the position and the sync needs to know where the header began.
    const int at = Zel_File_Position(fd);
    if (at < 0) return -1;
    char bytes[kHdr];
    // This encodes the names in the caller's record too, so the record is not fit for comparing
    // names afterwards.
    hdr_bytes(record, bytes);
    if (Zel_File_Write_Block(fd, bytes, kHdr) != 1) return -1;
    return Zel_File_Write_Sync(fd, at, kHdr);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Update(Zel_Tfile_Hdr *h, int op) {
    // Only the record changes here; a caller must still write it. An unknown operation leaves the
    // record as it was.
    switch (op) {
        case ZELC_TFILE_HDR_OP_MODIFY:
            h->modification_time = now_seconds();
            h->revision += 1;
            put(h->modifier_host, Zel_Hostname(), sizeof h->modifier_host, 63);
            put(h->modifier_user, ZelS_User_Name, sizeof h->modifier_user, 23);
            return 1;
        case ZELC_TFILE_HDR_OP_LOCK:
            h->edit_lock = 1;
            h->edit_lock_time = now_seconds();
            put(h->edit_lock_host, Zel_Hostname(), sizeof h->edit_lock_host, 63);
            put(h->edit_lock_user, ZelS_User_Name, sizeof h->edit_lock_user, 23);
            return 1;
        case ZELC_TFILE_HDR_OP_UNLOCK:
            h->edit_lock = 0;
            // The whole field is zeroed before the short word goes in, so nothing of the former
            // holder's name remains behind the terminator.
            memset(h->edit_lock_host, 0, sizeof h->edit_lock_host);
            memset(h->edit_lock_user, 0, sizeof h->edit_lock_user);
            zel_tfile_copy(h->edit_lock_host, "none", sizeof h->edit_lock_host);
            zel_tfile_copy(h->edit_lock_user, "none", sizeof h->edit_lock_user);
            h->edit_lock_time = 0;
            return 1;
        case ZELC_TFILE_HDR_OP_LOCK_PERM:
            h->perm_lock = 1;
            h->perm_lock_time = now_seconds();
            put(h->perm_lock_owner, ZelI_Tfile_Lock_Name, sizeof h->perm_lock_owner, 23);
            return 1;
        // The owner and time of the last permanent lock stay in the record. The owner therefore
        // means something only while perm_lock is not zero, and the checks below test the flag
        // before the name.
        case ZELC_TFILE_HDR_OP_UNLOCK_PERM: h->perm_lock = 0; return 1;
        default:
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unrecognized flag value.", nullptr, nullptr);
            return -1;
    }
}

// ---- read-change-write under the OS lock --------------------------------

int zel_tfile_os_lock(int fd, int start, int len) {
    // Here fd is an index into the file table; the lock needs the OS descriptor behind it.
    if (!zel_file_fd_ok(fd)) return -1;
    return zel_oe_file_range_lock(ZelI_File_Table[fd].os_fd, start, len) == 0 ? 1 : -1;
}

void zel_tfile_os_unlock(int fd, int start, int len) {
    if (zel_file_fd_ok(fd)) zel_oe_file_range_unlock(ZelI_File_Table[fd].os_fd, start, len);
}

// Reads the OS file even when the file is memory-resident, because another process's changes show
// up there and not in the image. The header must begin exactly at start; nothing is searched, and
// the file position is not used.
int zel_tfile_hdr_disk_read(int fd, int start, Zel_Tfile_Hdr *h) {
    if (!zel_file_fd_ok(fd)) return -1;
    char text[kHdr + 1];
    zel_file_flush(fd);  // bytes the file table still holds come first
    const long n = zel_oe_file_pread(ZelI_File_Table[fd].os_fd, text, kHdr, start);
    // With fewer bytes than the magic the comparison would look at unset memory.
    if (n < kMagic || memcmp(text, ZelI_Tfile_Magic_Number, kMagic) != 0) return -1;
    text[n] = '\0';
    return zel_tfile_hdr_string_to_hdr(text, h);
}

namespace {

// What a lock operation decides once it sees the current header.
enum class Act { Write, Done, Fail };

// Finds the header, takes the OS lock on its range, re-reads it from the
// disk and lets decide() inspect and change it; writes it back when asked.
// *found is 0 when no header was found (nothing was locked).
template <class F>
int hdr_rcw(int fd, int *found, F decide) {
    Zel_Tfile_Hdr h;
    int pos = 0;
    *found = 0;
    // The search runs without the lock, just to learn where the header lies; its contents may be
    // out of date by the time the lock is held.
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) return -1;
    *found = 1;
    // The search returns the offset after the header, so one found at 0 gives pos 512 and start 0.
    const int start = pos - kHdr;
    const bool locked = zel_tfile_os_lock(fd, start, kHdr) == 1;
    Zel_Tfile_Hdr disk;
    // From here on decide() sees the disk's version. If that cannot be read, it works on the
    // header found by the search.
    if (zel_tfile_hdr_disk_read(fd, start, &disk) == 1) {
        h = disk;
        if (mem_resident(fd)) {
            // Bring the memory image's header up to date with the disk.
            char bytes[kHdr];
            // hdr_bytes encodes names in place. Using a copy keeps h decoded, which decide() needs
            // when it compares lock owners.
            Zel_Tfile_Hdr copy = disk;
            hdr_bytes(&copy, bytes);
            // Refreshing the header moves the position, so it is put back for the image's other
            // users.
            const int save = Zel_File_Position(fd);
            Zel_File_Seek(fd, start);
            Zel_File_Write_Block(fd, bytes, kHdr);
            Zel_File_Seek(fd, save);
        }
    }
    int result;
    // The decision is made while the range is held, so what it checks cannot be changed by another
    // process that takes the same lock before the result is written.
    switch (decide(h)) {
        // Zel_Tfile_Hdr_Write writes at the current position, hence the seek back to the header's
        // first byte.
        case Act::Write: result = Zel_File_Seek(fd, start) == 1 ? Zel_Tfile_Hdr_Write(fd, &h) : -1; break;
        case Act::Done: result = 1; break;
        default: result = -1;
    }
    // Released after the write, so the next holder reads the new header; a range that was not
    // obtained is not released.
    if (locked) zel_tfile_os_unlock(fd, start, kHdr);
    return result;
}

// Passing the name through the same encoding and decoding makes it comparable. "build\tteam" with
// a tab is read back as "build team", and an empty name as "none", so comparing the raw name would
// fail to recognise its own lock.
bool lock_name_eq(const char *owner) {
    // Compare as the owner reads back from a header (blanks stored as "@").
    char mine[48];
    // Owners are stored with at most 23 characters, so the name is cut at the same length before
    // it is compared.
    put(mine, ZelI_Tfile_Lock_Name, sizeof mine, 23);
    field_encode(mine, sizeof mine);
    field_decode(mine);
    return strncmp(owner, mine, 23) == 0;
}

// The same comparison as for the lock name, but against the user name, which is what the edit lock
// records.
bool user_eq(const char *user) {
    char mine[24];
    put(mine, ZelS_User_Name, sizeof mine, 23);
    field_encode(mine, sizeof mine);
    field_decode(mine);
    return strncmp(user, mine, 23) == 0;
}

}  // namespace

int Zel_Tfile_Hdr_Modify_Set(int fd, int type) try {
    if (headerless(type)) return -1;
    int found = 0;
    // The revision is raised from the value just re-read, so two processes that both modify the
    // file each add one and neither increase is lost.
    const int r = hdr_rcw(fd, &found, [](Zel_Tfile_Hdr &h) {
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_MODIFY);
        return Act::Write;
    });
    if (!found) report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Lock(int fd, int type) try {
    if (headerless(type)) {
        report_path(ZELD_ERROR_DIAG, "Improper header type; does not support locking.", fd);
        return -1;
    }
    // With edit locks turned off the call succeeds without looking for a header.
    if (ZelE_Use_Edit_Lock == 0) return 1;
    int found = 0;
    const int r = hdr_rcw(fd, &found, [](Zel_Tfile_Hdr &h) {
        // An edit lock is refused to everyone while one is set, including the user who holds it.
        // This refusal prints no message.
        if (h.edit_lock != 0) return Act::Fail;
        // A permanent lock keeps other owners from editing, while its own owner may still take the
        // edit lock.
        if (h.perm_lock != 0 && !lock_name_eq(h.perm_lock_owner)) return Act::Fail;
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_LOCK);
        return Act::Write;
    });
    if (!found) report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Unlock(int fd, int type, int force) try {
    if (headerless(type)) {
        report_path(ZELD_ERROR_DIAG, "Improper header type; does not support locking.", fd);
        return -1;
    }
    if (ZelE_Use_Edit_Lock == 0) return 1;
    int found = 0;
    // The decision function just records what it found; the message is printed after hdr_rcw has
    // released the range.
    bool already = false;
    const int r = hdr_rcw(fd, &found, [&](Zel_Tfile_Hdr &h) {
        // Without force, unlocking a file that is not locked counts as failure and writes nothing.
        // With force the header is cleared and written whatever its state.
        if (force == 0 && h.edit_lock == 0) {
            already = true;
            return Act::Fail;
        }
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_UNLOCK);
        return Act::Write;
    });
    if (!found) report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
    if (already) report_path(ZELD_ERROR_DIAG, "File is already unlocked.", fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Lock_Perm(int fd, int type) try {
    if (headerless(type)) {
        report_path(ZELD_ERROR_DIAG, "Improper header type; does not support locking.", fd);
        return -1;
    }
    int found = 0;
    std::string other;
    const int r = hdr_rcw(fd, &found, [&](Zel_Tfile_Hdr &h) {
        // Another user's edit in progress blocks the permanent lock, but one's own does not.
        if (h.edit_lock != 0 && !user_eq(h.edit_lock_user)) {
            // The name is copied out because the record lives inside hdr_rcw and is gone when the
            // message is printed.
            other = h.edit_lock_user;
            return Act::Fail;
        }
        if (h.perm_lock == 0) {
            Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_LOCK_PERM);
            return Act::Write;
        }
        // Taking a permanent lock one already owns succeeds without a write, so the original lock
        // time is kept.
        if (lock_name_eq(h.perm_lock_owner)) return Act::Done;
        other = h.perm_lock_owner;
        return Act::Fail;
    });
    if (!other.empty())
        Zel_Error_Print(ZELD_ERROR_WARN, zel_tfile_package, "File locked by another user:", other.c_str(), nullptr);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Unlock_Perm(int fd, int type, int force) try {
    if (headerless(type)) {
        report_path(ZELD_ERROR_DIAG, "Improper header type; does not support locking.", fd);
        return -1;
    }
    int found = 0;
    bool already = false;
    std::string other;
    const int r = hdr_rcw(fd, &found, [&](Zel_Tfile_Hdr &h) {
        // Force skips both tests and releases the lock whoever owns it. Otherwise the lock must be
        // set and must belong to the current lock name.
        if (force == 0) {
            if (h.perm_lock == 0) {
                already = true;
                return Act::Fail;
            }
            if (!lock_name_eq(h.perm_lock_owner)) {
                other = h.perm_lock_owner;
                return Act::Fail;
            }
        }
        Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_UNLOCK_PERM);
        return Act::Write;
    });
    if (!found) report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
    if (already) report_path(ZELD_ERROR_DIAG, "File is already unlocked.", fd);
    if (!other.empty())
        Zel_Error_Print(ZELD_ERROR_WARN, zel_tfile_package, "File is locked by another user:", other.c_str(), nullptr);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Lock_Perm_Owner(int fd, int type) try {
    if (headerless(type)) return 0;
    // Finding the header moves the file position, so this query saves it and restores it before
    // looking at the result.
    const int save = Zel_File_Position(fd);
    Zel_Tfile_Hdr h;
    int pos = 0;
    const int r = zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT);
    if (save >= 0) Zel_File_Seek(fd, save);
    if (r != 1) {
        report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
        return 0;
    }
    // The answer 0 covers no lock, another owner's lock and, above, a missing header.
    return h.perm_lock != 0 && lock_name_eq(h.perm_lock_owner) ? 1 : 0;
}
ZEL_OE_STD_CATCH(0)

int Zel_Tfile_Unlock(int type, const char *name, int *lock_flag) try {
    // No flag, or a flag of zero, means the caller holds no lock, so there is nothing to release
    // and the file is not opened.
    if (lock_flag == nullptr || *lock_flag == 0) return 1;
    if (!Zel_Tfile_Exists(type, name)) return -1;
    const int fd = Zel_Tfile_Open(ZELC_TFILE_READ_WRITE, type, name, 0, lock_flag);
    if (fd < 0) return -1;
    const int r = Zel_Tfile_Hdr_Unlock(fd, type, 0);
    // The flag is cleared only after the header was really changed; on failure the caller still
    // counts as holding the lock.
    if (r == 1) *lock_flag = 0;
    Zel_Tfile_Close(fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Unlock_Forced(int type, const char *name) try {
    if (!Zel_Tfile_Exists(type, name)) return -1;
    const int fd = Zel_Tfile_Open(ZELC_FILE_QUIET | ZELC_TFILE_READ_WRITE, type, name, 0, nullptr);
    if (fd < 0) return -1;
    // No flag is involved here, and the force argument makes an already unlocked file a success.
    const int r = Zel_Tfile_Hdr_Unlock(fd, type, 1);
    Zel_Tfile_Close(fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

// ---- positions -------------------------------------------------------------

int64_t zel_tfile_start_of(const Zel_Tfile_Hdr &h, int pos) {
    // A negative size is a damaged header; added in, it could give an offset that looks plausible.
    if (h.comments_size < 0 || h.second_size < 0 || h.third_size < 0) return -1;
    // The second and third sections follow the header, then the comments, then the contents. With
    // pos 512 and sizes 100, 0 and 40 the contents start at 652. The sum is 64-bit because three
    // large sizes can exceed 32 bits.
    const int64_t s = static_cast<int64_t>(pos) + h.comments_size + h.second_size + h.third_size;
    // The result is later passed to seeks that take an int, so a larger offset is refused here.
    return s > INT32_MAX ? -1 : s;
}

namespace {

// The file start when it lies inside the file (a seek past the end would
// grow a memory-resident file by what a header claims), else -1.
int64_t start_inside(int fd, const Zel_Tfile_Hdr &h, int pos) {
    const int64_t s = zel_tfile_start_of(h, pos);
    // This leaves the file at its end, so the callers seek to the start themselves afterwards.
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    // A start equal to the end is accepted: that is a file whose contents are empty.
    return s < 0 || end < 0 || s > end ? -1 : s;
}

}  // namespace

int Zel_Tfile_File_Start(int fd, int type) try {
    // With no header in front, the contents begin at the first byte.
    if (headerless(type)) return Zel_File_Seek(fd, 0);
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) return -1;
    const int64_t s = start_inside(fd, h, pos);
    if (s < 0) return -1;
    return Zel_File_Seek(fd, static_cast<int>(s));
}
ZEL_OE_STD_CATCH(-1)

namespace {

int sizes(int fd, int type, int *contents, int *opt) {
    if (headerless(type)) return -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) return -1;
    const int64_t s = start_inside(fd, h, pos);
    // Besides giving sizes, the call leaves the file at the start of its contents.
    if (s < 0 || Zel_File_Seek(fd, static_cast<int>(s)) != 1) return -1;
    // What lies between the header and the contents is the total of the three optional sections.
    const int64_t o = s - pos;
    // The total comes from the header and is not measured. A byte_count of 1000 with 140 bytes of
    // sections gives 1000 - 512 - 140 = 348 bytes of contents.
    if (contents != nullptr) *contents = static_cast<int>(static_cast<int64_t>(h.byte_count) - kHdr - o);
    if (opt != nullptr) *opt = static_cast<int>(o);
    return 1;
}

}  // namespace

int Zel_Tfile_Contents_Size(int fd, int type, int *size) try { return sizes(fd, type, size, nullptr); }
ZEL_OE_STD_CATCH(-1)
int Zel_Tfile_Opt_Size(int fd, int type, int *size) try { return sizes(fd, type, nullptr, size); }
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Modification_Timestamp_Get(int type, const char *name, int *time) try {
    if (!Zel_Tfile_Exists(type, name)) return -1;
    const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, type, name, 0, nullptr, nullptr, 0);
    if (fd < 0) return -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    const int r = zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT);
    // The caller's value is left unchanged when no header was read, and a null pointer simply asks
    // whether there is one.
    if (r == 1 && time != nullptr) *time = h.modification_time;
    Zel_Tfile_Close(fd);
    return r;
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Suite_Id(int fd) try {
    // The id is a query, so the caller's place in the file is kept, as in the owner check above.
    const int save = Zel_File_Position(fd);
    Zel_Tfile_Hdr h;
    int pos = 0;
    const int r = zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT);
    if (save >= 0) Zel_File_Seek(fd, save);
    // A file without a header gives 0, the same as a header that stores 0.
    return r == 1 ? h.suite_id : 0;
}
ZEL_OE_STD_CATCH(-1)

// ---- comments --------------------------------------------------------------

namespace {

bool full_header(int fd, int type, const char *third) {
    if (hdr_type(type) == ZELC_TFILE_HDR_FULL) return true;
    Zel_Error_Print(ZELD_ERROR_DIAG, zel_tfile_package, "File does not have full header.",
                    Zel_Error_File_Path(Zel_File_Path(fd)), third);
    return false;
}

// Reads the comment section [at, at + size) and parses its lines; false when
// the bytes are not one well-formed textlist of exactly that size.
bool comments_read(int fd, int64_t at, int32_t size, std::vector<std::string> &lines) {
    lines.clear();
    // A section begins with a four-byte line count, so nothing shorter can be valid.
    if (size < 4) return false;
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    // The size is a claim in the header; it is held against the file's real length before a buffer
    // of that size is made.
    if (end < 0 || at + size > end) return false;
    std::vector<char> buf(static_cast<size_t>(size));
    if (zel_file_seek_raw(fd, 0, at) != at || zel_file_read_raw(fd, buf.data(), size) != static_cast<long>(size))
        return false;
    int p = 0;
    int32_t count = 0;
    // Each line needs at least its own four-byte length, which bounds the count: a section of 20
    // bytes can hold (20 - 4) / 4 = 4 lines at most.
    if (Zel_Ptbl_Mem_Read_Int(buf.data(), size, &p, &count) != 1 || count < 0 || count > (size - 4) / 4) return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t len = 0;
        if (Zel_Ptbl_Mem_Read_Int(buf.data(), size, &p, &len) != 1) return false;
        // A length of -1 stands for an empty line and has no bytes after it. Length 0 is read as
        // an empty line too.
        if (len == -1) {
            lines.emplace_back();
            continue;
        }
        // Comparing with the bytes left, and not adding len to p, avoids an overflow when the
        // length is huge.
        if (len < 0 || len > size - p) return false;
        lines.emplace_back(buf.data() + p, static_cast<size_t>(len));
        p += len;
    }
    // Bytes left over mean that the count and the size disagree. The lines "ab" and "" take 4 + (4
    // + 2) + 4 = 14 bytes, and only a size of 14 passes.
    return p == size;
}

// Appends the number with its most significant byte first, whatever the machine's own order: 258
// becomes 00 00 01 02.
void be32(std::string &out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    out.push_back(static_cast<char>(u >> 24));
    out.push_back(static_cast<char>(u >> 16));
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u));
}

std::string ctime_text() {
    zel_oe_tm tmv;
    char buf[64] = "";
    if (zel_oe_localtime(zel_oe_time_now(), &tmv) == 0)
        zel_oe_strftime_c(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tmv);
    // The format has a fixed width of 3+1+3+1+2+1+8+1+4 = 24 characters for a four-digit year, so
    // the cut does not shorten it. If the time cannot be converted the text is empty.
    buf[24] = '\0';
    return buf;
}

// After the comment section changed size: memory-resident files are written
// back from the comment position to the end, and the file shrinks on disk
// when the image did.
int sync_tail(int fd, int64_t from) {
    // Writes to an OS file have already gone to the file itself, so there is no image to save.
    if (!mem_resident(fd)) return 1;
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    if (end < 0) return -1;
    if (Zel_File_Write_Sync(fd, static_cast<int>(from), static_cast<int>(end - from)) != 1) return -1;
    // Writing the tail does not shorten the disk file; without this, old bytes would stay behind
    // the end after comments were removed.
    return zel_oe_file_truncate(ZelI_File_Table[fd].os_fd, end) == 0 ? 1 : -1;
}

// Writes the header after a comment change and brings the disk up to date.
// An OS file already holds the change.  The image of a memory-resident file
// may hold contents not yet saved: the disk file gets the new comment
// section beside its own contents, with sums that match them, so that it
// verifies until the update-close saves the rest.  Where no file can be made
// beside it, the image is written from the comment position in place.
int comments_write(int fd, int type, Zel_Tfile_Hdr &h, int pos, int64_t at) {
    // For an OS file the section is already in place, so just the header with its new sizes is
    // still to be written.
    if (!mem_resident(fd)) return Zel_File_Seek(fd, pos - kHdr) == 1 ? Zel_Tfile_Hdr_Write(fd, &h) : -1;
    char bytes[kHdr];
    hdr_bytes(&h, bytes);
    // The image's header is brought up to date first, so the image agrees with itself before
    // anything is done to the disk file.
    if (Zel_File_Seek(fd, pos - kHdr) != 1 || Zel_File_Write_Block(fd, bytes, kHdr) != 1) return -1;
    std::vector<char> section(static_cast<size_t>(h.comments_size));
    // The section is taken from the image, where the insertion or deletion has just been made; a
    // short read counts as failure.
    if (h.comments_size > 0 && read_at(fd, at, section.data(), h.comments_size) != h.comments_size) return -1;
    const int r = zel_tfile_disk_comments_commit(fd, type, section.data(), h.comments_size);
    // Zero is the one result that falls through to writing in place; success and failure both end
    // here.
    if (r != 0) return r;
    // The header lies before the comment position, so sync_tail would not cover it and it is
    // synced separately.
    if (Zel_File_Write_Sync(fd, pos - kHdr, kHdr) != 1) return -1;
    return sync_tail(fd, at);
}

// The file is left after the comment section, at the file start.
int comments_commit(int fd, int type, Zel_Tfile_Hdr &h, int pos, int64_t at) {
    const int r = comments_write(fd, type, h, pos, at);
    // Comments are the last section before the contents, so their end is the file start. After a
    // failure the position is not set.
    if (r == 1) Zel_File_Seek(fd, static_cast<int>(at + h.comments_size));
    return r;
}

bool read_only_image(int fd) { return mem_resident(fd) && (ZelI_File_Table[fd].mode & 6) == 0; }

}  // namespace

// Puts a new dated entry in front of the comments already in the file. The caller's list is turned
// into that entry: it gains heading lines, perhaps a divider, and a line feed on its last line, so
// passing the same list again would add these twice.
int Zel_Tfile_Hdr_Comments_Add(int fd, int type, Zel_Ll *lines) try {
    if (!full_header(fd, type, nullptr)) return -1;
    if (lines == nullptr || !zel_file_fd_ok(fd) || read_only_image(fd)) return -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) {
        report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
        return -1;
    }
    if (h.second_size < 0 || h.third_size < 0 || h.comments_size < 0) return -1;
    // Comments come after the second and third sections, whatever the order of their sizes in the
    // header.
    const int64_t at = static_cast<int64_t>(pos) + h.second_size + h.third_size;
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    if (end < 0 || at > end) return -1;
    int32_t old_count = 0;
    if (h.comments_size > 0) {
        std::vector<std::string> old;
        // The old lines are read just to count them and to be sure the section is well formed; a
        // damaged one is not added to.
        if (!comments_read(fd, at, h.comments_size, old)) return -1;
        old_count = static_cast<int32_t>(old.size());
    }
    // An empty list gets a line of its own, so that the steps below have a last line to work on.
    if (lines->count == 0) Zel_Textlist_Append(lines, "No comment entered.", ZELD_TL_END);
    // The divider ends the new entry because older ones follow it; the first entry in a file has
    // none.
    if (old_count > 0) Zel_Textlist_Append(lines, "", kDivider, ZELD_TL_END);
    char l1[ZELC_ERROR_STRING_SIZE], l2[ZELC_ERROR_STRING_SIZE], l3[ZELC_ERROR_STRING_SIZE];
    snprintf(l1, sizeof l1, "Date\t\t\t:\t%s", ctime_text().c_str());
    snprintf(l2, sizeof l2, "User\t\t\t:\t%s", ZelI_Tfile_Lock_Name);
    snprintf(l3, sizeof l3, "File version\t:\t%d", h.revision);
    // Each call puts its line in front of the others, so they run in reverse. The entry then reads
    // date, user, file version, blank line, comment.
    Zel_Textlist_Append_Head(lines, "", ZELD_TL_END);
    Zel_Textlist_Append_Head(lines, l3, ZELD_TL_END);
    Zel_Textlist_Append_Head(lines, l2, ZELD_TL_END);
    Zel_Textlist_Append_Head(lines, l1, ZELD_TL_END);
    // The entry's last line ends with a line feed.
    char last[512];
    Zel_Textlist_Line_Get(lines, lines->count - 1, last);
    // The line feed is added after the divider, so the divider carries it when there is one.
    std::string lastn = std::string(last) + "\n";
    Zel_Textlist_Line_Set(lines, lines->count - 1, lastn.c_str());

    // The new entry goes in front of the existing lines, which stay as
    // they are on the disk: only the count changes.
    std::string entry;
    for (Zel_Ll_Cell *c = lines->head; c != nullptr; c = c->next) {
        const char *s = static_cast<const char *>(c->element);
        const size_t n = s != nullptr ? strlen(s) : 0;
        // An empty line is written with length 0 and no bytes, a form comments_read accepts.
        be32(entry, static_cast<int32_t>(n));
        entry.append(s != nullptr ? s : "", n);
    }
    std::string count;
    be32(count, old_count + lines->count);
    const bool existing = h.comments_size > 0;
    // A first entry also needs room for the line count. An entry of 120 bytes makes an existing
    // section grow by 120 and creates a new one of 124.
    const int64_t grow = static_cast<int64_t>(entry.size()) + (existing ? 0 : 4);
    // Tested before the file is touched, so an entry that would push sizes or offsets beyond 32
    // bits leaves the file as it was.
    if (static_cast<int64_t>(h.comments_size) + grow > INT32_MAX || end + grow > INT32_MAX) return -1;
    h.comments_size += static_cast<int32_t>(grow);
    h.byte_count += static_cast<int32_t>(grow);
    // In an existing section the gap opens after the four-byte count, so the old lines move back
    // as one block.
    if (Zel_File_Insert_Chars(fd, static_cast<int>(existing ? at + 4 : at), static_cast<int>(grow)) != 1) return -1;
    // The count is written over the old one or into the new gap, and the entry then fills the
    // space directly behind it.
    if (Zel_File_Seek(fd, static_cast<int>(at)) != 1 || Zel_File_Write_Block(fd, count.data(), 4) != 1 ||
        Zel_File_Write_Block(fd, entry.data(), static_cast<int>(entry.size())) != 1)
        return -1;
    // The header goes last; until then its sizes still describe the file before the insertion.
    return comments_commit(fd, type, h, pos, at);
}
ZEL_OE_STD_CATCH(-1)

int Zel_Tfile_Hdr_Comments_Clear(int fd, int type) try {
    if (!full_header(fd, type, nullptr)) return -1;
    if (!zel_file_fd_ok(fd) || read_only_image(fd)) return -1;
    Zel_Tfile_Hdr h;
    int pos = 0;
    // A missing header fails without a message of its own.
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) return -1;
    // A file with no comments is already clear, so nothing is written.
    if (h.comments_size == 0) return 1;
    if (h.second_size < 0 || h.third_size < 0 || h.comments_size < 0) return -1;
    const int64_t at = static_cast<int64_t>(pos) + h.second_size + h.third_size;
    const int64_t end = zel_file_seek_raw(fd, 2, 0);
    // The whole claimed section must lie in the file, or the deletion would run past the end.
    if (end < 0 || at + h.comments_size > end) return -1;
    const int32_t removed = h.comments_size;
    // Remove the section's bytes and shorten the file by as many.
    if (Zel_File_Delete_Chars(fd, static_cast<int>(at), removed) != 1) return -1;
    // The new length is worked out from the end measured before the deletion: 2000 bytes less a
    // section of 140 gives 1860.
    if (zel_file_truncate(fd, static_cast<int>(end - removed)) != 1) return -1;
    h.comments_size = 0;
    h.byte_count -= removed;
    // With comments_size now 0, the file is left at the old comment position, which has become the
    // start of the contents.
    return comments_commit(fd, type, h, pos, at);
}
ZEL_OE_STD_CATCH(-1)

void Zel_Tfile_Hdr_Comments_Get(int fd, int type, Zel_Ll *lines) try {
    if (!full_header(fd, type, "Comments may not be added.")) return;
    if (lines == nullptr) return;
    // The list is initialised before the header is searched for, so a missing header or a damaged
    // section gives the caller an empty list.
    Zel_Ll_Init(lines);
    Zel_Tfile_Hdr h;
    int pos = 0;
    if (zel_tfile_hdr_read(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) != 1) {
        report_path(ZELD_ERROR_RECOVER, "No header found in file:", fd);
        return;
    }
    if (h.comments_size == 0 || h.second_size < 0 || h.third_size < 0) return;
    const int64_t at = static_cast<int64_t>(pos) + h.second_size + h.third_size;
    std::vector<std::string> got;
    // Lines are collected apart from the caller's list and added only if the whole section parses,
    // so part of a damaged one is not handed out.
    if (!comments_read(fd, at, h.comments_size, got)) return;
    for (std::string &s : got) {
        if (s.size() > 255) s.resize(255);  // a textlist line holds 255 characters
        Zel_Textlist_Append(lines, s.c_str(), ZELD_TL_END);
    }
}
ZEL_OE_STD_CATCH_VOID

// ---- include files ---------------------------------------------------------

char *Zel_Tfile_Source_Header_Gen(int type, char *buffer) {
    Zel_Tfile_Hdr h;
    Zel_Tfile_Hdr_Create(&h, type);
    // The update raises the revision from 0 to 1 and fills in the modifying host and user.
    Zel_Tfile_Hdr_Update(&h, ZELC_TFILE_HDR_OP_MODIFY);
    // The text is terminated and not padded to 512 bytes; the buffer needs room for 513.
    zel_tfile_hdr_to_string(&h, buffer);
    return buffer;
}

int Zel_Tfile_Include_File_Gen(int object_type, const char *name, int header_type_index, int source_type,
                               char *out_path) try {
    if (hdr_type(header_type_index) != ZELC_TFILE_HDR_INCLUDE) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_tfile_package, "Tfile type does not expect an include file type header.",
                        nullptr, nullptr);
        return -1;
    }
    // Replace any existing source file of the name, and enter the name in the
    // directory of the object file of the same name (or the write directory).
    char path[ZELC_TFILE_PATH_SIZE];
    if (Zel_Tfile_Path(source_type, name, path) == 1) {
        Zel_File_Remove(path);
        zel_tfile_delete(source_type);
    }
    Zel_Tfile_Fcell *obj = zel_tfile_search(object_type, name);
    // Without an object file of this name, the entry goes to the write directory with rank 0.
    zel_tfile_add(source_type, name, obj != nullptr ? obj->dir : ZelI_Tfile_Write_Dir, obj != nullptr ? obj->rank : 0);

    char source_file[ZELC_TFILE_PATH_SIZE], object_file[ZELC_TFILE_PATH_SIZE];
    Zel_Tfile_Name(source_type, name, source_file);
    Zel_Tfile_Name(object_type, name, object_file);
    // The bare name is stored first so that the message about a failed open has something to show;
    // the full path replaces it once the file has been written.
    zel_tfile_copy(out_path, source_file, ZELC_TFILE_PATH_SIZE);
    const int fd = Zel_Tfile_Open_Write(source_type, name);
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Unable to open file for write.",
                        Zel_Error_File_Path(out_path), nullptr);
        return -1;
    }
    char text[kHdr + 1];
    Zel_Tfile_Source_Header_Gen(header_type_index, text);
    // A C string literal: escape everything that is not plain printable text.
    std::string lit;
    for (const char *p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Either character would otherwise change the literal: a quote would end it and a
        // backslash would start an escape.
        if (c == '\\' || c == '"') {
            lit += '\\';
            lit += static_cast<char>(c);
        } else if (c == '?') {
            lit += "\\?";  // no trigraphs
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            // An octal escape takes up to three digits, so writing all three keeps a digit that
            // follows in the text from being read as part of it.
            snprintf(esc, sizeof esc, "\\%03o", c);
            lit += esc;
        } else {
            lit += static_cast<char>(c);
        }
    }
    // The variable: the file name with every character that cannot be part of
    // an identifier turned into "_", and a leading digit guarded.
    std::string var = source_file;
    for (char &c : var)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
    // A name such as "9a-b.c" has become "9a_b_c" by now and gets a leading underscore, because an
    // identifier cannot begin with a digit.
    if (var.empty() || isdigit(static_cast<unsigned char>(var[0]))) var.insert(0, "_");
    // The comments hold file names: keep them from closing the comment.
    auto comment_safe = [](std::string s) {
        for (size_t i = 0; (i = s.find("*/", i)) != std::string::npos;) s.replace(i, 2, "* /");
        return s;
    };
    std::string out = "\n\n/* This file (" + comment_safe(source_file) + ") is included in the " +
                      comment_safe(object_file) + " file.*/\n";
    out += "/* The .c file is compiled and the variable (" + var + ") carries the header into the object file. */\n";
    // The array takes its size from the literal. It is an external definition in C, so it is
    // compiled into the object file although nothing in this source refers to it.
    out += "char " + var + " [] = \"" + lit + "\";\n\n\n";
    const int w = Zel_File_Write_Block(fd, out.data(), static_cast<int>(out.size()));
    Zel_Tfile_Full_Path(source_type, name, out_path);
    // The file is closed whether or not the write succeeded; the write's result decides what is
    // returned.
    Zel_Tfile_Close(fd);
    return w == 1 ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)
