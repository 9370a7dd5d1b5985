// The file table: open and close, positioning, block reads and writes,
// memory-resident files, synchronisation, transfer, insert and delete of
// characters, and the fixed-width reads and writes in host byte order.

#include "zel_file.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/zel_report.h"
#include "file/zel_file_int.h"
#include "platform/zel_oe.h"
#include "platform/zel_oe_file.h"
#include "platform/zel_oe_fork.h"
#include "platform/zel_oe_lock.h"
#include "platform/zel_oe_heap.h"
#include "platform/zel_oe_std.h"
#include "platform/zel_oe_sync.h"
#include "zel_error.h"
#include "zel_genmem.h"

Zel_File_Entry ZelI_File_Table[ZELC_FILE_TABLE_SIZE];
Zel_File_View zel_file_view[ZELC_FILE_TABLE_SIZE];
int ZelI_Open_File_Count = 0;

namespace {

// Contents of a memory-resident file: chunks in file order with the offset
// of each chunk's first byte, so that a position is found by binary search.
struct HeapFree {
    void operator()(char *p) const noexcept { zel_oe_heap_free(p); }
};
struct MemFile {
    zel::Vector<std::unique_ptr<char[], HeapFree>> data;
    zel::Vector<int32_t> length;
    zel::Vector<int64_t> start;
    int64_t total = 0;  // sum of the chunk lengths

    // zero: the new bytes read as zero (a chunk filled at once at open needs
    // not).  False, with nothing changed and the allocators' report, when
    // the heap refuses.
    bool append(int64_t len, bool zero = true) {
        const size_t n = static_cast<size_t>(len > 0 ? len : 1);
        std::unique_ptr<char[], HeapFree> p(static_cast<char *>(zero ? zel_oe_heap_calloc(n) : zel_oe_heap_alloc(n)));
        if (p == nullptr) {
            Zel_Unimem_Alloc_Error_Print(static_cast<int>(n));
            return false;
        }
        zel_oe_heap_hint_large(p.get(), n);  // a large image is filled at once
        try {
            data.reserve(data.size() + 1);
            length.reserve(length.size() + 1);
            start.reserve(start.size() + 1);
        } catch (const std::bad_alloc &) {
            Zel_Unimem_Alloc_Error_Print(static_cast<int>(zel_oe_std_refused_take()));
            return false;
        }
        data.push_back(std::move(p));
        length.push_back(static_cast<int32_t>(len));
        start.push_back(total);
        total += len;
        return true;
    }
};

// A new MemFile from the heap (so that the fault hook sees it), or null
// with the allocators' report.
MemFile *memfile_new() {
    void *raw = zel_oe_heap_alloc(sizeof(MemFile));
    if (raw == nullptr) Zel_Unimem_Alloc_Error_Print(static_cast<int>(sizeof(MemFile)));
    return raw != nullptr ? new (raw) MemFile : nullptr;
}
void memfile_delete(MemFile *m) {
    if (m == nullptr) return;
    m->~MemFile();
    zel_oe_heap_free(m);
}

// Gives b room for n bytes: false, with the allocators' report, when the
// heap refuses.
bool buffer_reserve(zel::Vector<char> &b, size_t n) {
    try {
        b.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        Zel_Unimem_Alloc_Error_Print(static_cast<int>(zel_oe_std_refused_take()));
        return false;
    }
}

// Read-ahead of an OS file, so that line and byte reads do not cost a system
// call each.  Valid only between writes and seeks that leave it.
constexpr int32_t kReadAhead = 64 * 1024;
struct ReadCache {
    zel::Vector<char> buf;
    // Where the bytes are held: buf, or small when the heap refused buf (a
    // read never fails for want of read-ahead).
    char *data = nullptr;
    char small[256];
    int64_t start = 0;   // file offset of data[0]
    int32_t len = 0;     // bytes held
    int32_t off = 0;     // logical position - start
    bool valid = false;  // the OS offset is then start + len
};

// Points c.data at the room for a refill and returns its size: buf, or the
// small buffer when the heap refuses buf (reads then go on in smaller steps).
int32_t cache_room(ReadCache &c) {
    if (c.buf.size() < static_cast<size_t>(kReadAhead)) {
        try {
            c.buf.resize(kReadAhead);
        } catch (const std::bad_alloc &) {
            zel_oe_std_refused_take();
            c.data = c.small;
            return static_cast<int32_t>(sizeof c.small);
        }
    }
    c.data = c.buf.data();
    return kReadAhead;
}

// Write-behind of an OS file: bytes written at the OS offset, held until
// the buffer is full or an operation needs the file as written (any read,
// seek, size query, sync, transfer, insert or delete, close, program end).
// The read-ahead and the write-behind are never both in use.
constexpr int32_t kWriteBehind = ZELC_FILE_WRITE_BEHIND;
struct WriteBuf {
    zel::Vector<char> buf;  // the bytes held number zel_file_view[fd].wlen
    int owner = 0;          // process that buffered the bytes: a forked child never writes them
};

struct Side {
    MemFile *mem = nullptr;
    ReadCache cache;
    WriteBuf wb;
};

Side zell_side[ZELC_FILE_TABLE_SIZE];
// Taking and freeing entries is serialised so that a stray open from another
// thread cannot hand out the same entry twice; the entries themselves belong
// to the thread that opened them.  The lock guards which entries are taken
// (their os_fd and ZelI_Open_File_Count, exported and so not annotated) and
// the side records while an entry is freed.  Nothing is locked under it.
zel::Lock zell_table_mutex;
[[maybe_unused]] const bool zell_table_fork = zel_oe_fork_lock(ZEL_OE_FORK_RANK_FILES, &zell_table_mutex) == 0;

inline Zel_File_Entry &E(int fd) { return ZelI_File_Table[fd]; }
inline bool is_mem(int fd) { return (E(fd).flags & ZELC_FILE_MEMORY) != 0; }
inline bool readable(int fd) { return (E(fd).mode & 1) != 0; }
inline bool writable(int fd) { return (E(fd).mode & 6) != 0 || is_mem(fd); }

void entry_free(int fd) {
    zel::LockGuard g(zell_table_mutex);
    memfile_delete(zell_side[fd].mem);
    zell_side[fd].mem = nullptr;
    zell_side[fd].cache = ReadCache{};
    // The write-behind buffer stays for the next file of this entry.
    zel_file_view[fd].mem_cur = nullptr;
    zel_file_view[fd].mem_len = 0;
    zel_file_view[fd].wlen = 0;
    Zel_File_Entry &e = E(fd);
    e.os_fd = -1;
    e.path[0] = '\0';
    e.mode = e.flags = 0;
    e.chunks = nullptr;
    e.current = -1;
    e.offset = e.position = e.size = 0;
    if (ZelI_Open_File_Count > 0) --ZelI_Open_File_Count;
}

// ---- memory-resident contents -----------------------------------------

void mem_locate(int fd) {
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    const int64_t p = e.position;
    if (p >= m.total) {
        e.current = -1;
        e.offset = 0;
        zel_file_view[fd].mem_cur = nullptr;
        zel_file_view[fd].mem_len = 0;
        return;
    }
    // Last chunk whose start <= p (zero-length chunks are skipped over).
    auto it = std::upper_bound(m.start.begin(), m.start.end(), p);
    size_t i = static_cast<size_t>(it - m.start.begin()) - 1;
    while (m.length[i] == 0 || p >= m.start[i] + m.length[i]) ++i;
    e.current = static_cast<int32_t>(i);
    e.offset = static_cast<int32_t>(p - m.start[i]);
    zel_file_view[fd].mem_cur = readable(fd) ? m.data[i].get() : nullptr;
    zel_file_view[fd].mem_len = m.length[i];
}

// Moves the position n bytes on within the current chunk (n never passes
// its end), stepping to the next chunk that holds bytes when it is used up.
inline void mem_advance(int fd, long n) {
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    e.position += static_cast<int32_t>(n);
    e.offset += static_cast<int32_t>(n);
    size_t i = static_cast<size_t>(e.current);
    if (e.offset < m.length[i]) return;
    do {
        ++i;
    } while (i < m.length.size() && m.length[i] == 0);
    e.current = i < m.length.size() ? static_cast<int32_t>(i) : -1;
    e.offset = 0;
    zel_file_view[fd].mem_cur = e.current >= 0 && readable(fd) ? m.data[i].get() : nullptr;
    zel_file_view[fd].mem_len = e.current >= 0 ? m.length[i] : 0;
}

int64_t mem_seek(int fd, int64_t target) {
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    if (target < 0 || target > INT32_MAX) return -1;
    while (m.total < target) {
        if (!m.append(ZELC_FILE_CHUNK_SIZE)) return -1;
    }
    e.position = static_cast<int32_t>(target);
    if (e.position > e.size) e.size = e.position;  // the gap reads as zero bytes
    mem_locate(fd);
    return target;
}

long mem_read(int fd, void *buf, long len) {
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    char *out = static_cast<char *>(buf);
    long done = 0;
    while (done < len && e.position < e.size && e.current >= 0) {
        const size_t i = static_cast<size_t>(e.current);
        long n = std::min<long>(len - done, m.length[i] - e.offset);
        n = std::min<long>(n, e.size - e.position);
        memcpy(out + done, m.data[i].get() + e.offset, static_cast<size_t>(n));
        done += n;
        mem_advance(fd, n);
    }
    return done;
}

long mem_write(int fd, const void *data, long len) {
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    const char *in = static_cast<const char *>(data);
    if (static_cast<int64_t>(e.position) + len > INT32_MAX) {
        zel_file_report(fd, "write to file failed", "(file too large)");
        return -1;
    }
    long done = 0;
    while (done < len) {
        if (e.current < 0) {
            if (!m.append(std::max<long>(len - done, ZELC_FILE_CHUNK_SIZE))) {
                zel_file_report(fd, "write to file failed", "(can't allocate output buffer)");
                return -1;  // the bytes already stored stay
            }
            mem_locate(fd);
            continue;
        }
        const size_t i = static_cast<size_t>(e.current);
        const long n = std::min<long>(len - done, m.length[i] - e.offset);
        memcpy(m.data[i].get() + e.offset, in + done, static_cast<size_t>(n));
        done += n;
        mem_advance(fd, n);
        if (e.position > e.size) e.size = e.position;
    }
    return done;
}

// ---- OS files with read-ahead and write-behind ---------------------------

// Writes the held bytes.  A failure is reported with the file's path and the
// system's text; the bytes are then dropped (they cannot be written) and
// false is returned, so that the call that needed the flush fails.
bool flush(int fd) {
    WriteBuf &w = zell_side[fd].wb;
    Zel_File_View &v = zel_file_view[fd];
    if (v.wlen == 0) return true;
    const int32_t n = v.wlen;
    v.wlen = 0;
    if (w.owner != zel_oe_getpid()) return true;  // a forked child's copy of the parent's bytes
    const long wr = zel_oe_file_write(E(fd).os_fd, w.buf.data(), static_cast<size_t>(n));
    if (wr == n) return true;
    const std::string text = std::string("(: ") + zel_oe_strerror(static_cast<int>(wr)) + ")";
    zel_file_report(fd, "write to file failed", text.c_str());
    return false;
}

// Puts the OS offset back at the logical position and drops the cache.
bool cache_drop(int fd) {
    ReadCache &c = zell_side[fd].cache;
    if (!c.valid) return true;
    c.valid = false;
    const int64_t logical = c.start + c.off;
    return zel_oe_file_seek(E(fd).os_fd, logical, 0) == logical;
}

long os_read(int fd, void *buf, long len) {
    if (!flush(fd)) return -1;
    ReadCache &c = zell_side[fd].cache;
    char *out = static_cast<char *>(buf);
    long done = 0;
    if (c.valid) {
        const long n = std::min<long>(len, c.len - c.off);
        memcpy(out, c.data + c.off, static_cast<size_t>(n));
        c.off += static_cast<int32_t>(n);
        done = n;
        if (done == len) return done;
        // Used up: the OS offset is at its end, which is the position.
        c.valid = false;
    }
    const long want = len - done;
    if (want >= kReadAhead) {
        const long r = zel_oe_file_read(E(fd).os_fd, out + done, static_cast<size_t>(want));
        if (r < 0) return done > 0 ? done : -1;
        return done + r;
    }
    // Refill the cache and serve from it.
    const int64_t here = zel_oe_file_seek(E(fd).os_fd, 0, 1);
    if (here < 0) {
        // A pipe or terminal: no read-ahead, since nothing could be given back.
        const long r = zel_oe_file_read(E(fd).os_fd, out + done, static_cast<size_t>(want));
        if (r < 0) return done > 0 ? done : -1;
        return done + r;
    }
    const int32_t room = cache_room(c);
    if (want >= room) {
        const long r = zel_oe_file_read(E(fd).os_fd, out + done, static_cast<size_t>(want));
        if (r < 0) return done > 0 ? done : -1;
        return done + r;
    }
    const long r = zel_oe_file_read(E(fd).os_fd, c.data, static_cast<size_t>(room));
    if (r < 0) return done > 0 ? done : -1;
    c.start = here;
    c.len = static_cast<int32_t>(r);
    c.valid = true;
    const long n = std::min<long>(want, r);
    memcpy(out + done, c.data, static_cast<size_t>(n));
    c.off = static_cast<int32_t>(n);
    return done + n;
}

int64_t os_seek(int fd, int kind, int64_t offset) {
    if (!flush(fd)) return -1;
    ReadCache &c = zell_side[fd].cache;
    if (c.valid && kind != 2) {
        const int64_t target = kind == 0 ? offset : c.start + c.off + offset;
        if (target >= c.start && target <= c.start + c.len) {
            c.off = static_cast<int32_t>(target - c.start);
            return target;
        }
    }
    if (!cache_drop(fd)) return -1;
    return std::max<int64_t>(zel_oe_file_seek(E(fd).os_fd, offset, kind), -1);
}

// Writes through the write-behind buffer; a block at least as large as the
// buffer goes straight to the file after what is held.  Failures are
// reported here.  len or -1.
long os_write(int fd, const void *data, long len) {
    if (!cache_drop(fd)) {
        zel_file_report(fd, "write to file failed", "(seek to the position failed)");
        return -1;
    }
    WriteBuf &w = zell_side[fd].wb;
    Zel_File_View &v = zel_file_view[fd];
    if (v.wlen + len > kWriteBehind && !flush(fd)) return -1;
    if (len >= kWriteBehind) {
        const long wr = zel_oe_file_write(E(fd).os_fd, data, static_cast<size_t>(len));
        if (wr == len) return len;
        const std::string text = std::string("(: ") + zel_oe_strerror(static_cast<int>(wr)) + ")";
        zel_file_report(fd, "write to file failed", text.c_str());
        return -1;
    }
    if (v.wbuf == nullptr) {
        try {
            w.buf.resize(kWriteBehind);
        } catch (const std::bad_alloc &) {
            // No write-behind: the bytes go straight to the file.
            zel_oe_std_refused_take();
            const long wr = zel_oe_file_write(E(fd).os_fd, data, static_cast<size_t>(len));
            if (wr == len) return len;
            const std::string text = std::string("(: ") + zel_oe_strerror(static_cast<int>(wr)) + ")";
            zel_file_report(fd, "write to file failed", text.c_str());
            return -1;
        }
        v.wbuf = w.buf.data();
    }
    if (v.wlen == 0) w.owner = zel_oe_getpid();
    memcpy(v.wbuf + v.wlen, data, static_cast<size_t>(len));
    v.wlen += static_cast<int32_t>(len);
    return len;
}

// Flushes every entry's write-behind at program end.
void flush_all_at_exit() { zel_file_flush_all(); }

// A forked child starts with nothing held: the bytes it inherited are the
// parent's to write, and what the child writes itself is then its own.
void drop_held_in_child() {
    for (int fd = 0; fd < ZELC_FILE_TABLE_SIZE; ++fd) zel_file_view[fd].wlen = 0;
}

void report_fd(const char *m1, int fd) {
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, m1, Zel_Report_Text("File Descriptor: %d", fd), nullptr);
}

int seek_public(int fd, int kind, int64_t offset) {
    if (zel_file_fd_check(fd) != 1) return -1;
    const int64_t r = zel_file_seek_raw(fd, kind, offset);
    if (r < 0 || r > INT32_MAX) {
        zel_file_report(fd, "seek within file failed", nullptr);
        return -1;
    }
    return 1;
}

// Every entry is free from the moment the library is loaded, so that calls
// made before the start-up (or without it) never see descriptor 0 in use.
struct TableInit {
    TableInit() { zel_file_init(); }
} zell_table_init;

}  // namespace

// ---- internals shared with the other file sources ----------------------------

int zel_file_fd_ok(int fd) { return fd >= 0 && fd < ZELC_FILE_TABLE_SIZE && E(fd).os_fd >= 0 ? 1 : 0; }

int zel_file_fd_check(int fd) {
    if (fd < 0 || fd >= ZELC_FILE_TABLE_SIZE) {
        report_fd("out of range file descriptor", fd);
        return -1;
    }
    if (E(fd).os_fd < 0) {
        report_fd("attempt to use invalid file descriptor", fd);
        return -1;
    }
    return 1;
}

void zel_file_report_path(const char *path, const char *m1, const char *m2) {
    if (m2 == nullptr) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, m1, Zel_Error_File_Path(path), nullptr);
    } else {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, m1, m2, Zel_Error_File_Path(path));
    }
}

void zel_file_report(int fd, const char *m1, const char *m2) {
    zel_file_report_path(zel_file_fd_ok(fd) ? E(fd).path : "", m1, m2);
}

std::string zel_file_os_path(const char *path) {
    if (path == nullptr) return std::string();
    const size_t n = strlen(path);
    if (n >= ZELC_FILE_PATH_SIZE) return std::string();
    std::string s(path, n);
    for (char &ch : s)
        if (ch == '\\') ch = '/';
    return s;
}

int64_t zel_file_seek_raw(int fd, int kind, int64_t offset) {
    if (!is_mem(fd)) return os_seek(fd, kind, offset);
    const Zel_File_Entry &e = E(fd);
    const int64_t target = kind == 0 ? offset : kind == 1 ? e.position + offset : e.size - offset;
    return mem_seek(fd, target);
}

long zel_file_read_raw(int fd, void *buf, long len) {
    if (len <= 0) return 0;
    return is_mem(fd) ? mem_read(fd, buf, len) : os_read(fd, buf, len);
}

long zel_file_write_raw(int fd, const void *data, long len) {
    if (len <= 0) return 0;
    if (is_mem(fd)) return mem_write(fd, data, len);
    return os_write(fd, data, len);
}

int zel_file_flush(int fd) {
    if (!zel_file_fd_ok(fd) || is_mem(fd)) return 1;
    return flush(fd) ? 1 : -1;
}

int zel_file_flush_all(void) {
    int r = 1;
    for (int fd = 0; fd < ZELC_FILE_TABLE_SIZE; ++fd)
        if (zel_file_view[fd].wlen > 0 && zel_file_flush(fd) != 1) r = -1;
    return r;
}

int zel_file_flush_path(const char *os_path) {
    int r = 1;
    for (int fd = 0; fd < ZELC_FILE_TABLE_SIZE; ++fd)
        if (zel_file_view[fd].wlen > 0 && os_path != nullptr && strcmp(E(fd).path, os_path) == 0 &&
            zel_file_flush(fd) != 1)
            r = -1;
    return r;
}

long zel_file_peek(int fd, const char **p) {
    Zel_File_Entry &e = E(fd);
    if (is_mem(fd)) {
        if (e.current < 0 || e.position >= e.size) return 0;
        MemFile &m = *zell_side[fd].mem;
        const size_t i = static_cast<size_t>(e.current);
        *p = m.data[i].get() + e.offset;
        return std::min<long>(m.length[i] - e.offset, e.size - e.position);
    }
    ReadCache &c = zell_side[fd].cache;
    if (c.valid && c.off < c.len) {
        *p = c.data + c.off;
        return c.len - c.off;
    }
    if (!flush(fd)) return -1;
    // A used-up cache ends at the OS offset; otherwise ask for it (a pipe
    // has none, and its cache is then never given back).
    const int64_t here = c.valid ? c.start + c.len : zel_oe_file_seek(e.os_fd, 0, 1);
    const int32_t room = cache_room(c);
    const long r = zel_oe_file_read_some(e.os_fd, c.data, static_cast<size_t>(room));
    if (r < 0) {
        c.valid = false;
        return -1;
    }
    c.start = here < 0 ? 0 : here;
    c.len = static_cast<int32_t>(r);
    c.off = 0;
    c.valid = true;
    *p = c.data;
    return r;
}

int zel_file_mem_step(int fd) {
    mem_advance(fd, 0);
    return 1;
}

void zel_file_consume(int fd, long n) {
    if (n <= 0) return;
    if (is_mem(fd))
        mem_advance(fd, n);
    else
        zell_side[fd].cache.off += static_cast<int32_t>(n);
}

namespace {
// The fixed widths of the portable items copy without a library call.
inline void copy_small(void *to, const void *from, int n) {
    switch (n) {
        case 1: memcpy(to, from, 1); break;
        case 4: memcpy(to, from, 4); break;
        case 8: memcpy(to, from, 8); break;
        default: memcpy(to, from, static_cast<size_t>(n)); break;
    }
}
}  // namespace

bool zel_file_fast_read(int fd, void *buf, int n) {
    if (fd < 0 || fd >= ZELC_FILE_TABLE_SIZE) return false;
    Zel_File_Entry &e = E(fd);
    if (e.os_fd < 0 || (e.mode & 1) == 0) return false;
    if (is_mem(fd)) {
        const Zel_File_View &v = zel_file_view[fd];
        if (e.current < 0 || v.mem_cur == nullptr || e.size - e.position < n || v.mem_len - e.offset < n) return false;
        copy_small(buf, v.mem_cur + e.offset, n);
        e.position += n;
        e.offset += n;
        if (e.offset == v.mem_len) mem_advance(fd, 0);
        return true;
    }
    ReadCache &c = zell_side[fd].cache;
    if (!c.valid || c.len - c.off < n) return false;
    copy_small(buf, c.data + c.off, n);
    c.off += n;
    return true;
}

bool zel_file_fast_write(int fd, const void *data, int n) {
    if (fd < 0 || fd >= ZELC_FILE_TABLE_SIZE) return false;
    Zel_File_Entry &e = E(fd);
    if (e.os_fd < 0) return false;
    if (!is_mem(fd)) {
        // Appends to bytes already held (the first byte takes the full path).
        Zel_File_View &v = zel_file_view[fd];
        if (v.wlen == 0 || v.wlen + n > kWriteBehind) return false;
        copy_small(v.wbuf + v.wlen, data, n);
        v.wlen += n;
        return true;
    }
    if (e.current < 0) return false;
    MemFile &m = *zell_side[fd].mem;
    const size_t i = static_cast<size_t>(e.current);
    if (m.length[i] - e.offset < n) return false;
    memcpy(m.data[i].get() + e.offset, data, static_cast<size_t>(n));
    mem_advance(fd, n);
    if (e.position > e.size) e.size = e.position;
    return true;
}

int64_t zel_file_remaining(int fd) {
    if (is_mem(fd)) return E(fd).size - E(fd).position;
    const int64_t here = zel_file_seek_raw(fd, 1, 0);
    Zel_Oe_Stat st;
    if (here < 0 || zel_oe_file_fstat(E(fd).os_fd, &st) != 0) return -1;
    return st.size > here ? st.size - here : 0;
}

int zel_file_count_fits(int fd, int64_t count, int64_t width) {
    // Bytes already in the read-ahead are there: no need to ask the OS.
    if (count >= 0 && width > 0 && !is_mem(fd)) {
        const ReadCache &c = zell_side[fd].cache;
        if (c.valid && count <= (c.len - c.off) / width) return 1;
    }
    const int64_t left = count < 0 || width <= 0 ? -1 : zel_file_remaining(fd);
    if (left < 0 || count > left / width) {
        zel_file_report(fd, "read from file failed", "(stored count out of range)");
        return -1;
    }
    return 1;
}

// ---- public interface -------------------------------------------------------

void zel_file_init(void) {
    zel::LockGuard g(zell_table_mutex);
    for (int i = 0; i < ZELC_FILE_TABLE_SIZE; ++i) {
        Zel_File_Entry &e = E(i);
        e.os_fd = -1;
        e.path[0] = '\0';
        e.mode = e.flags = 0;
        e.chunks = nullptr;
        e.current = -1;
        e.offset = e.position = e.size = 0;
    }
    ZelI_Open_File_Count = 0;
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = true;
        atexit(flush_all_at_exit);
        zel_oe_file_atfork_child(drop_held_in_child);
    }
}

int Zel_File_Open(const char *path, int mode) try {
    const int kind = mode & 0xff;
    int flags = mode & 0xff00;
    const bool quiet = (flags & ZELC_FILE_QUIET) != 0;
    if (path == nullptr || path[0] == '\0') {
        if (!quiet)
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_file_package, "Unable to open file", "(null file name)", nullptr);
        return -1;
    }
    const std::string os = zel_file_os_path(path);
    if (os.empty()) {
        // Cutting a long path could name another existing file: refuse it.
        if (!quiet) zel_file_report_path(path, "Unable to open file", "(path too long)");
        return -1;
    }
    if (kind == ZELC_FILE_APPEND) flags &= ~ZELC_FILE_MEMORY;
    // Another entry's held bytes of this file belong before what this one sees.
    zel_file_flush_path(os.c_str());

    // Take the entry before the OS open, so that a full table never
    // truncates a file it cannot then hold.
    int fd = -1;
    {
        zel::LockGuard g(zell_table_mutex);
        if (ZelI_Open_File_Count >= ZELC_FILE_TABLE_SIZE) return -1;
        for (int i = 0; i < ZELC_FILE_TABLE_SIZE; ++i) {
            if (E(i).os_fd < 0) {
                fd = i;
                break;
            }
        }
        if (fd >= 0) {
            E(fd).os_fd = INT_MAX;  // reserved until the OS open is done
            ++ZelI_Open_File_Count;
        }
    }
    // Reported without the lock: a report handler may open a file itself.
    if (fd < 0) {
        if (!quiet) zel_file_report_path(os.c_str(), "Unable to open file", "(too many open files)");
        return -1;
    }
    const bool valid_kind = kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 11;
    const int osfd = valid_kind ? zel_oe_file_open(os.c_str(), kind) : ZEL_OE_EINVAL;
    if (osfd < 0) {
        entry_free(fd);
        if (!quiet) {
            const std::string text = std::string("(: ") + zel_oe_strerror(osfd) + ")";
            zel_file_report_path(os.c_str(), "Unable to open file", text.c_str());
        }
        return -1;
    }
    Zel_File_Entry &e = E(fd);
    e.os_fd = osfd;
    memcpy(e.path, os.c_str(), os.size() + 1);
    e.mode = kind;
    e.flags = flags;
    e.current = -1;
    e.offset = e.position = e.size = 0;
    if ((flags & ZELC_FILE_MEMORY) == 0) return fd;

    MemFile *m = memfile_new();
    bool ok = m != nullptr;
    if (ok && (kind == 1 || kind == 3)) {
        Zel_Oe_Stat st;
        ok = zel_oe_file_fstat(osfd, &st) == 0 && st.size <= INT32_MAX;
        const int64_t len = ok ? st.size : 0;
        ok = ok && m->append(len, false);
        if (ok && len > 0) ok = zel_oe_file_read(osfd, m->data[0].get(), static_cast<size_t>(len)) == len;
        if (ok) zel_oe_file_seek(osfd, 0, 0);
        e.size = static_cast<int32_t>(len);
        if (!ok && !quiet)
            zel_file_report_path(os.c_str(), "Unable to open file", "(file could not be read into memory)");
    } else if (ok) {
        ok = m->append(ZELC_FILE_CHUNK_SIZE);
    }
    if (!ok) {
        memfile_delete(m);
        zel_oe_file_close(osfd);
        entry_free(fd);
        return -1;
    }
    zell_side[fd].mem = m;
    e.chunks = m;
    mem_locate(fd);
    return fd;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Close(int fd) try {
    if (zel_file_fd_check(fd) != 1) return -1;
    // Copy the path first: the entry is cleared before the report.
    std::string path = E(fd).path;
    const bool quiet = (E(fd).flags & ZELC_FILE_QUIET) != 0;
    const int osfd = E(fd).os_fd;
    const bool flushed = is_mem(fd) || flush(fd);
    entry_free(fd);
    if (const int closed = zel_oe_file_close(osfd)) {
        if (!quiet) {
            const std::string text = std::string("(: ") + zel_oe_strerror(closed) + ")";
            zel_file_report_path(path.c_str(), "Unable to close file", text.c_str());
        }
        return -1;
    }
    return flushed ? 1 : -1;
}
ZEL_OE_STD_CATCH(-1)

const char *Zel_File_Path(int fd) { return zel_file_fd_ok(fd) ? E(fd).path : ""; }

int Zel_File_Seek(int fd, int position) try { return seek_public(fd, 0, position); }
ZEL_OE_STD_CATCH(-1)
int Zel_File_Forward(int fd, int count) try { return seek_public(fd, 1, count); }
ZEL_OE_STD_CATCH(-1)
int Zel_File_Rewind(int fd, int count) try { return seek_public(fd, 1, -static_cast<int64_t>(count)); }
ZEL_OE_STD_CATCH(-1)
int Zel_File_Seek_End(int fd) try { return seek_public(fd, 2, 0); }
ZEL_OE_STD_CATCH(-1)

int Zel_File_Position(int fd) try {
    if (zel_file_fd_check(fd) != 1) return -1;
    const int64_t r = zel_file_seek_raw(fd, 1, 0);
    if (r < 0 || r > INT32_MAX) {
        zel_file_report(fd, "seek within file failed", nullptr);
        return -1;
    }
    return static_cast<int>(r);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Read(int fd, void *buffer, int size) try {
    if (!zel_file_fd_ok(fd)) return -1;
    if (!readable(fd)) {
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_file_package, "read from file failed", "(file not opened for reading)",
                        Zel_Error_File_Path(E(fd).path));
        return -1;
    }
    if (size <= 0 || buffer == nullptr) return size == 0 ? 0 : -1;
    return static_cast<int>(zel_file_read_raw(fd, buffer, size));
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Inplace_Read(int fd, void *buffer, int size) try {
    if (zel_file_fd_check(fd) != 1) return -1;
    const int n = Zel_File_Read(fd, buffer, size);
    if (n > 0) return 1;
    // Reported even on a quiet file, also when the mode refused the read.
    if (n < 0) zel_file_report(fd, "read from file failed", nullptr);
    return -1;
}
ZEL_OE_STD_CATCH(-1)

void *Zel_File_Alloc_Read(int fd, int size) try {
    if (zel_file_fd_check(fd) != 1) return nullptr;
    const bool quiet = (E(fd).flags & ZELC_FILE_QUIET) != 0;
    if (size <= 0) return nullptr;
    void *buf = Zel_Alloc_Memory(size);
    if (buf == nullptr) {
        if (!quiet) zel_file_report(fd, "Unable to allocate sufficient memory", "to read from file");
        return nullptr;
    }
    const int n = Zel_File_Read(fd, buf, size);
    if (n > 0) return buf;
    Zel_Dealloc_Memory(buf);
    if (n < 0 && !quiet) zel_file_report(fd, "read from file failed", nullptr);
    return nullptr;
}
ZEL_OE_STD_CATCH(nullptr)

int Zel_File_Write_Block(int fd, const void *data, int length) {
    if (zel_file_fd_check(fd) != 1) return -1;
    if (!writable(fd)) {
        // The lower write refuses with a diagnostic; the failed write itself
        // is a recoverable report like any other.
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_file_package, "write to file failed", "(file not opened for writing)",
                        Zel_Error_File_Path(E(fd).path));
        zel_file_report(fd, "write to file failed", nullptr);
        return -1;
    }
    if (length == 0) return 1;
    if (length < 0 || data == nullptr) {
        zel_file_report(fd, "write to file failed", "(invalid length)");
        return -1;
    }
    // The lower writes report their own failures (with the system's text).
    return zel_file_write_raw(fd, data, length) == length ? 1 : -1;
}

int Zel_File_Write_Inv_Block(int fd, const void *data, int length) try {
    if (zel_file_fd_check(fd) != 1) return -1;
    if (length <= 0 || data == nullptr) return Zel_File_Write_Block(fd, data, length);
    zel::Vector<unsigned char> tmp(static_cast<const unsigned char *>(data),
                                   static_cast<const unsigned char *>(data) + length);
    std::reverse(tmp.begin(), tmp.end());
    return Zel_File_Write_Block(fd, tmp.data(), length);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Write_Sync(int fd, int offset, int length) try {
    if (!zel_file_fd_ok(fd)) return -1;
    if (!is_mem(fd)) return flush(fd) ? 1 : -1;
    Zel_File_Entry &e = E(fd);
    if (offset < 0 || length < 0 || offset > e.size) return -1;
    const int32_t saved = e.position;
    if (zel_oe_file_seek(e.os_fd, offset, 0) != offset) return -1;
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(offset) + length, e.size);
    MemFile &m = *zell_side[fd].mem;
    int result = 1;
    int64_t p = offset;
    while (p < end) {
        e.position = static_cast<int32_t>(p);
        mem_locate(fd);
        const size_t i = static_cast<size_t>(e.current);
        const int64_t n = std::min<int64_t>(m.length[i] - e.offset, end - p);
        const long wr = zel_oe_file_write(e.os_fd, m.data[i].get() + e.offset, static_cast<size_t>(n));
        if (wr != n) {
            const std::string text = std::string("(: ") + zel_oe_strerror(static_cast<int>(wr)) + ")";
            zel_file_report(fd, "write to file failed", text.c_str());
            result = -1;
            break;
        }
        p += n;
    }
    e.position = saved;
    mem_locate(fd);
    return result;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Transfer(int src, int dst, int length) try {
    if (zel_file_fd_check(src) != 1 || zel_file_fd_check(dst) != 1) return -1;
    if (zel_file_flush(src) != 1 || zel_file_flush(dst) != 1) return -1;
    if (length == 0) return 1;
    if (length < 0) return -1;
    const bool quiet = (E(src).flags & ZELC_FILE_QUIET) != 0;
    // Only the bytes actually read are written; a short source fails.
    zel::Vector<char> buf(static_cast<size_t>(std::min(length, 1 << 20)));
    int left = length;
    while (left > 0) {
        const int want = std::min<int>(left, static_cast<int>(buf.size()));
        const int n = Zel_File_Read(src, buf.data(), want);
        if (n <= 0) {
            if (n < 0 && !quiet) zel_file_report(src, "read from file failed", nullptr);
            return -1;
        }
        if (Zel_File_Write_Block(dst, buf.data(), n) != 1) return -1;
        left -= n;
    }
    return 1;
}
ZEL_OE_STD_CATCH(-1)

namespace {

// Reads the tail [from, L) into memory; an empty tail is nothing to move.
int tail_read(int fd, int64_t from, int64_t L, zel::Vector<char> &tail) {
    tail.clear();
    if (from >= L) return 1;
    if (!buffer_reserve(tail, static_cast<size_t>(L - from))) return -1;
    if (zel_file_seek_raw(fd, 0, from) != from) return -1;
    if (zel_file_read_raw(fd, tail.data(), static_cast<long>(tail.size())) != static_cast<long>(tail.size())) {
        zel_file_report(fd, "read from file failed", nullptr);
        return -1;
    }
    return 1;
}

}  // namespace

int Zel_File_Insert_Chars(int fd, int position, int count) {
    if (zel_file_fd_check(fd) != 1) return -1;
    if (position < 0 || count < 0 || !readable(fd) || !writable(fd)) return -1;
    const int64_t L = zel_file_seek_raw(fd, 2, 0);
    if (L < 0 || position > L || L + count > INT32_MAX) return -1;
    zel::Vector<char> tail;
    if (tail_read(fd, position, L, tail) != 1) return -1;
    if (zel_file_seek_raw(fd, 0, static_cast<int64_t>(position) + count) < 0) return -1;
    if (!tail.empty() && Zel_File_Write_Block(fd, tail.data(), static_cast<int>(tail.size())) != 1) return -1;
    return 1;
}

int Zel_File_Delete_Chars(int fd, int position, int count) {
    if (zel_file_fd_check(fd) != 1) return -1;
    if (position < 0 || count < 0 || !readable(fd) || !writable(fd)) return -1;
    const int64_t L = zel_file_seek_raw(fd, 2, 0);
    if (L < 0 || static_cast<int64_t>(position) + count > L) return -1;
    zel::Vector<char> tail;
    if (tail_read(fd, static_cast<int64_t>(position) + count, L, tail) != 1) return -1;
    if (zel_file_seek_raw(fd, 0, position) < 0) return -1;
    if (!tail.empty() && Zel_File_Write_Block(fd, tail.data(), static_cast<int>(tail.size())) != 1) return -1;
    return 1;
}

int Zel_File_Read_Byte(int fd, char *value) try { return Zel_File_Inplace_Read(fd, value, 1); }
ZEL_OE_STD_CATCH(-1)
int Zel_File_Read_Char(int fd, char *value) try { return Zel_File_Inplace_Read(fd, value, 1); }
ZEL_OE_STD_CATCH(-1)

int Zel_File_Write_Byte(int fd, int value) {
    const unsigned char b = static_cast<unsigned char>(value & 0xff);
    return Zel_File_Write_Block(fd, &b, 1);
}
int Zel_File_Write_Char(int fd, int value) { return Zel_File_Write_Byte(fd, value); }

namespace {

// Reads exactly n bytes: 1, or -1 (end of file is silent, a partial item
// is reported as a failed read).
int read_exact(int fd, void *buf, int n) {
    if (zel_file_fd_check(fd) != 1) return -1;
    const int got = Zel_File_Read(fd, buf, n);
    if (got == n) return 1;
    if (got != 0) zel_file_report(fd, "read from file failed", got > 0 ? "(truncated item)" : nullptr);
    return -1;
}

}  // namespace

int Zel_File_Read_Int(int fd, int32_t *value) try {
    int32_t v;
    if (value == nullptr || read_exact(fd, &v, 4) != 1) return -1;
    *value = v;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Write_Int(int fd, int32_t value) { return Zel_File_Write_Block(fd, &value, 4); }
int Zel_File_Write_Inv_Int(int fd, int32_t value) { return Zel_File_Write_Inv_Block(fd, &value, 4); }

int Zel_File_Read_Double(int fd, double *value) try {
    double v;
    if (value == nullptr || read_exact(fd, &v, 8) != 1) return -1;
    *value = v;
    return 1;
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Write_Double(int fd, double value) { return Zel_File_Write_Block(fd, &value, 8); }
int Zel_File_Write_Inv_Double(int fd, double value) { return Zel_File_Write_Inv_Block(fd, &value, 8); }

int Zel_File_Write_String(int fd, const char *string) {
    const size_t n = string == nullptr ? 0 : strlen(string);
    if (n > INT32_MAX) return -1;
    if (Zel_File_Write_Int(fd, static_cast<int32_t>(n)) != 1) return -1;
    if (n == 0) return 1;
    return Zel_File_Write_Block(fd, string, static_cast<int>(n));
}

int Zel_File_Read_String_Lim(int fd, char *buffer, int size) {
    int32_t len;
    if (buffer == nullptr || Zel_File_Read_Int(fd, &len) != 1) return -1;
    if (len <= 0) {
        if (size > 0 || size < 0) buffer[0] = '\0';
        return 1;
    }
    const int64_t left = zel_file_remaining(fd);
    if (left < len || (size >= 0 && len >= size)) {
        zel_file_report(fd, "read from file failed", "(stored length out of range)");
        return -1;
    }
    if (read_exact(fd, buffer, len) != 1) return -1;
    buffer[len] = '\0';
    return 1;
}

int Zel_File_Read_String(int fd, char *buffer) try { return Zel_File_Read_String_Lim(fd, buffer, -1); }
ZEL_OE_STD_CATCH(-1)

int Zel_File_Size(const char *path) try {
    const std::string os = zel_file_os_path(path);
    Zel_Oe_Stat st;
    if (!os.empty()) zel_file_flush_path(os.c_str());
    if (os.empty() || zel_oe_file_stat(os.c_str(), &st) != 0 || st.size > INT32_MAX) return -1;
    return static_cast<int>(st.size);
}
ZEL_OE_STD_CATCH(-1)

int Zel_File_Max_Os_Fdesc(int *value) {
    if (value != nullptr) *value = zel_oe_file_max_fd();
    return 1;
}

// ---- helpers for the typed-file package ----------------------------------

int zel_file_truncate(int fd, int length) {
    if (zel_file_fd_check(fd) != 1 || length < 0) return -1;
    Zel_File_Entry &e = E(fd);
    if (is_mem(fd)) {
        if (length > e.size) return mem_seek(fd, length) == length ? 1 : -1;
        // Clear the cut bytes, so that a later gap reads as zero bytes.
        MemFile &m = *zell_side[fd].mem;
        for (size_t i = 0; i < m.data.size(); ++i) {
            const int64_t s = m.start[i], end = s + m.length[i];
            const int64_t from = std::max<int64_t>(s, length), to = std::min<int64_t>(end, e.size);
            if (from < to) memset(m.data[i].get() + (from - s), 0, static_cast<size_t>(to - from));
        }
        e.size = length;
        if (e.position > length) e.position = length;
        mem_locate(fd);
        return 1;
    }
    if (!cache_drop(fd)) return -1;
    return zel_oe_file_truncate(e.os_fd, length) == 0 ? 1 : -1;
}

int zel_file_mem_span(int fd, int64_t pos, const char **data, int64_t *len) {
    if (!zel_file_fd_ok(fd) || !is_mem(fd)) return -1;
    Zel_File_Entry &e = E(fd);
    MemFile &m = *zell_side[fd].mem;
    if (pos < 0 || pos >= e.size) {
        *len = 0;
        return 1;
    }
    auto it = std::upper_bound(m.start.begin(), m.start.end(), pos);
    size_t i = static_cast<size_t>(it - m.start.begin()) - 1;
    while (m.length[i] == 0 || pos >= m.start[i] + m.length[i]) ++i;
    *data = m.data[i].get() + (pos - m.start[i]);
    *len = std::min<int64_t>(m.start[i] + m.length[i], e.size) - pos;
    return 1;
}
