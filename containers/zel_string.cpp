// Strings: copy, compare, search, filters, fields, names.
#include "zel_string.h"

#include <string.h>

#include "containers/zel_containers_int.h"
#include "containers/zel_string_int.h"
#include "zel_error.h"

namespace {

// Characters go through unsigned char before the ASCII helpers, so bytes above 127 do not arrive
// as negative values where char is signed.
inline unsigned char zell_u(char c) { return static_cast<unsigned char>(c); }
// Lets a null pointer read as an empty string. Functions that use it treat null and "" alike.
inline const char *zell_nz(const char *s) { return s != nullptr ? s : ""; }

// A bounded builder over a fixed work buffer: appends are dropped once the
// buffer holds cap characters.
struct zell_buf {
    char *p;
    // Counts characters without the terminator: end() may write at p[cap], so the storage behind p
    // must hold cap + 1 bytes.
    size_t cap;
    size_t n = 0;
    zell_buf(char *buf, size_t capacity) : p(buf), cap(capacity) {}
    void put(char c) {
        if (n < cap) p[n++] = c;
    }
    void puts(const char *s) {
        while (*s != '\0' && n < cap) p[n++] = *s++;
    }
    void end() { p[n] = '\0'; }
};

}  // namespace

// ---- copy and size ------------------------------------------------------------

int Zel_Copy_String(char *destination, const char *source) {
    const char *s = zell_nz(source);
    const size_t n = strlen(s);
    // memmove allows the two strings to overlap, and n + 1 carries the terminator along.
    memmove(destination, s, n + 1);
    return static_cast<int>(n);
}

int Zel_Copy_String_N(char *destination, const char *source, int n) {
    const char *s = zell_nz(source);
    // strnlen reads at most n characters, so source needs no terminator within that range. A
    // negative n copies nothing. With "abcdef" and n = 4, k is 4 and the destination needs 5
    // bytes.
    const size_t k = strnlen(s, n > 0 ? static_cast<size_t>(n) : 0);
    memmove(destination, s, k);
    destination[k] = '\0';
    return static_cast<int>(k);
}

int Zel_String_Size(const char *s) { return s == nullptr ? 0 : static_cast<int>(strlen(s)); }

int Zel_String_Null(const char *s) { return (s == nullptr || s[0] == '\0') ? 1 : 0; }

// ---- equality and order -------------------------------------------------------

int Zel_String_Equal(const char *a, const char *b) {
    // Two nulls are equal, but null and "" are not; the _Lim, _Start and _Tail comparisons treat
    // them as the same.
    if (a == nullptr || b == nullptr) return (a == b) ? 1 : 0;
    return strcmp(a, b) == 0 ? 1 : 0;
}

int Zel_String_Case_Insens_Equal(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return (a == b) ? 1 : 0;
    for (;; ++a, ++b) {
        if (zel_ascii_lower(zell_u(*a)) != zel_ascii_lower(zell_u(*b))) return 0;
        // Reached only when both characters match, so a terminator here means that both strings
        // end together.
        if (*a == '\0') return 1;
    }
}

int Zel_String_Equal_Lim(const char *a, const char *b, int n) {
    if (n <= 0) return 1;
    return strncmp(zell_nz(a), zell_nz(b), static_cast<size_t>(n)) == 0 ? 1 : 0;
}

int Zel_String_Case_Insens_Equal_Lim(const char *a, const char *b, int n) {
    a = zell_nz(a);
    b = zell_nz(b);
    for (int i = 0; i < n; ++i) {
        if (zel_ascii_lower(zell_u(a[i])) != zel_ascii_lower(zell_u(b[i]))) return 0;
        // Stopping at the shared terminator keeps the loop from reading past either string when n
        // is larger than their length.
        if (a[i] == '\0') return 1;
    }
    return 1;
}

int Zel_String_Equal_Start(const char *text, const char *prefix) {
    text = zell_nz(text);
    prefix = zell_nz(prefix);
    const size_t n = strlen(prefix);
    // strncmp stops at the end of a text shorter than the prefix. An empty or null prefix matches
    // any text.
    return strncmp(text, prefix, n) == 0 ? 1 : 0;
}

int Zel_String_Equal_Tail(const char *text, const char *suffix) {
    text = zell_nz(text);
    suffix = zell_nz(suffix);
    const size_t lt = strlen(text), ls = strlen(suffix);
    // Must come before the subtraction below: lt - ls is unsigned and would wrap to a huge offset.
    if (lt < ls) return 0;
    return memcmp(text + lt - ls, suffix, ls) == 0 ? 1 : 0;
}

int Zel_String_Case_Insens_Equal_Tail(const char *text, const char *suffix) {
    text = zell_nz(text);
    suffix = zell_nz(suffix);
    const size_t lt = strlen(text), ls = strlen(suffix);
    if (lt < ls) return 0;
    return Zel_String_Case_Insens_Equal(text + lt - ls, suffix);
}

int Zel_String_Order(const char *a, const char *b) {
    const int r = strcmp(a, b);  // compares as unsigned char
    // The sign is the reverse of strcmp: 1 means a sorts before b, so "a" against "b" gives 1.
    // Both arguments must be non-null, since strcmp receives them directly.
    return r < 0 ? 1 : (r > 0 ? -1 : 0);
}

int Zel_String_Order_Case_Insens(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) {
        if (a == b) return 0;
        // Null sorts before every string, even the empty one, with the same reversed sign as
        // Zel_String_Order.
        return a == nullptr ? 1 : -1;
    }
    for (;; ++a, ++b) {
        const int ca = zel_ascii_lower(zell_u(*a)), cb = zel_ascii_lower(zell_u(*b));
        if (ca != cb) return ca < cb ? 1 : -1;
        if (ca == 0) return 0;
    }
}

// Tells only equal (0) from different (1); the result carries no order and cannot drive a sort.
int Zel_Compare_String(const char *a, const char *b) { return Zel_String_Equal(a, b) ? 0 : 1; }

// ---- search and character tests -------------------------------------------

char *Zel_String_Find(const char *text, const char *pattern, int *index) {
    const char *t = zell_nz(text);
    const char *hit = strstr(t, zell_nz(pattern));
    // Index 0 stands for both a hit at the start and no hit, so callers must test the returned
    // pointer to tell them apart.
    if (index != nullptr) *index = hit != nullptr ? static_cast<int>(hit - t) : 0;
    return const_cast<char *>(hit);
}

char *Zel_String_Find_Backwards(const char *text, const char *pattern, int *index) {
    const char *t = zell_nz(text);
    const char *p = zell_nz(pattern);
    const size_t lt = strlen(t), lp = strlen(p);
    if (lp <= lt) {
        // The test decrements i before the body runs, which lets an unsigned index count down
        // through 0. For "ab" in "abcab", i starts at 4, the body first sees 3, and that is the
        // last match. An empty pattern matches at the end of the text.
        for (size_t i = lt - lp + 1; i-- > 0;) {
            if (memcmp(t + i, p, lp) == 0) {
                if (index != nullptr) *index = static_cast<int>(i);
                return const_cast<char *>(t + i);
            }
        }
    }
    if (index != nullptr) *index = 0;
    return nullptr;
}

char *Zel_String_Case_Insens_Find(const char *text, const char *pattern, int *index) {
    const char *t = zell_nz(text);
    const char *p = zell_nz(pattern);
    const size_t lp = strlen(p);
    for (size_t i = 0;; ++i) {
        // A shorter rest of the text differs at its terminator.
        if (Zel_String_Case_Insens_Equal_Lim(t + i, p, static_cast<int>(lp))) {
            *index = static_cast<int>(i);
            return const_cast<char *>(t + i);
        }
        // Tested after the comparison, so that an empty pattern is still found in an empty text.
        if (t[i] == '\0') break;
    }
    *index = 0;
    return nullptr;
}

int Zel_String_Char_Present(const char *text, int c) {
    // strchr would find the terminator when asked for 0, so that case is answered first as not
    // present.
    if (text == nullptr || c == 0) return 0;
    return strchr(text, c) != nullptr ? 1 : 0;
}

int Zel_String_Chars_Present(const char *text, const char *set) {
    if (text == nullptr || set == nullptr) return 0;
    return strpbrk(text, set) != nullptr ? 1 : 0;
}

int Zel_String_Char_Occurences(const char *text, int c) {
    int n = 0;
    // Both sides are reduced to a byte, so c given as -1 or as 255 counts the same character.
    for (const char *p = zell_nz(text); *p != '\0'; ++p)
        if (zell_u(*p) == static_cast<unsigned char>(c)) ++n;
    return n;
}

int Zel_String_Char_Num(int c) { return zel_ascii_digit(c); }
int Zel_String_Char_Alpha(int c) { return (zel_ascii_letter(c) || c == '_') ? 1 : 0; }
int Zel_String_Char_Alnum(int c) { return (Zel_String_Char_Alpha(c) || zel_ascii_digit(c)) ? 1 : 0; }

int Zel_String_Whitespace(const char *text) {
    for (const char *p = zell_nz(text); *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t') return 0;
    // An empty or null text also gives 1. Only spaces and tabs pass the loop, so a newline makes
    // the result 0.
    return 1;
}

char *Zel_String_Whitespace_Skip(const char *text) {
    const char *p = zell_nz(text);
    while (*p == ' ' || *p == '\t') ++p;
    // The result points into text itself, or to a constant empty string when text is null, which
    // must not be written to.
    return const_cast<char *>(p);
}

int Zel_String_Num_Of_Digits(int n) {
    // Widened before the sign change, because the smallest int has no positive counterpart in int.
    // The minus sign is not counted: -120 gives 3.
    long long m = n;
    if (m < 0) m = -m;
    // Starts at 1 so that 0 counts as one digit.
    int d = 1;
    while (m >= 10) {
        m /= 10;
        ++d;
    }
    return d;
}

// ---- transformations --------------------------------------------------------

void Zel_String_Capitalize(const char *source, char *destination) {
    const char *s = zell_nz(source);
    size_t i = 0;
    // Each character is read before the same position is written, so source and destination may be
    // the same buffer.
    for (; s[i] != '\0'; ++i) destination[i] = static_cast<char>(zel_ascii_upper(zell_u(s[i])));
    destination[i] = '\0';
}

void Zel_String_Decapitalize(const char *source, char *destination) {
    const char *s = zell_nz(source);
    size_t i = 0;
    for (; s[i] != '\0'; ++i) destination[i] = static_cast<char>(zel_ascii_lower(zell_u(s[i])));
    destination[i] = '\0';
}

void Zel_String_Char_Replace(const char *source, char *destination, int old_c, int new_c) {
    const char *s = zell_nz(source);
    size_t i = 0;
    for (; s[i] != '\0'; ++i)
        destination[i] = (zell_u(s[i]) == static_cast<unsigned char>(old_c)) ? static_cast<char>(new_c) : s[i];
    destination[i] = '\0';
}

void Zel_String_Char_Truncate(char *text, int c) {
    if (text == nullptr) return;
    char *p = strchr(text, c);
    // For c equal to 0 strchr finds the terminator, and this write changes nothing.
    if (p != nullptr) *p = '\0';
}

void Zel_String_Map_Noprints(const char *source, char *destination) {
    const char *s = zell_nz(source);
    size_t i = 0;
    for (; s[i] != '\0'; ++i) {
        const unsigned char c = zell_u(s[i]);
        // Only 32 to 126 stay. Tabs, newlines and bytes above 126 each become one space, so the
        // length does not change.
        destination[i] = (c >= 32 && c <= 126) ? s[i] : ' ';
    }
    destination[i] = '\0';
}

namespace {
// Runs an in-place filter through the 512-byte work buffer.
template <class F>
void zell_filter(char *text, F f) {
    if (text == nullptr) return;
    // The filter reads text and writes here, so output that grows cannot overwrite input not yet
    // read. The result is cut at 511 characters, and for filters that add characters the caller's
    // array must have room for the longer text.
    char work[ZELC_STRING_WORK_SIZE];
    zell_buf b(work, sizeof work - 1);
    f(b, text);
    b.end();
    memcpy(text, work, b.n + 1);
}
}  // namespace

void Zel_String_Strip_Char(char *text, int c) {
    zell_filter(text, [c](zell_buf &b, const char *t) {
        for (; *t != '\0'; ++t)
            if (zell_u(*t) != static_cast<unsigned char>(c)) b.put(*t);
    });
}

// Removes newline characters; a '\r' stays in the text.
void Zel_String_Strip_Crs(char *text) { Zel_String_Strip_Char(text, '\n'); }

void Zel_String_Bkslash_Prepend(char *text, int c) {
    zell_filter(text, [c](zell_buf &b, const char *t) {
        for (; *t != '\0'; ++t) {
            // With c as a double quote, a"b becomes a\"b. Existing backslashes are not doubled
            // unless c is itself a backslash.
            if (zell_u(*t) == static_cast<unsigned char>(c)) b.put('\\');
            b.put(*t);
        }
    });
}

void Zel_String_Dup_Char(char *text, int c) {
    zell_filter(text, [c](zell_buf &b, const char *t) {
        for (; *t != '\0'; ++t) {
            if (zell_u(*t) == static_cast<unsigned char>(c)) b.put(*t);
            b.put(*t);
        }
    });
}

void Zel_String_Strip_Reduns(char *text) {
    zell_filter(text, [](zell_buf &b, const char *t) {
        bool prev_space = false;
        for (; *t != '\0'; ++t) {
            const bool sp = zel_ascii_space(zell_u(*t)) != 0;
            // The first whitespace character of a run is kept as it is and the rest are dropped,
            // so a run is not turned into a plain space.
            if (!(sp && prev_space)) b.put(*t);
            prev_space = sp;
        }
    });
}

void Zel_String_Strip_Leading_Spaces(const char *source, char *destination) {
    const char *s = zell_nz(source);
    while (*s != '\0' && zel_ascii_space(zell_u(*s))) ++s;
    // s points into source, so a caller that strips in place gives overlapping ranges, which
    // memmove handles.
    memmove(destination, s, strlen(s) + 1);
}

void Zel_String_Strip_Trailing_Spaces(char *text) {
    if (text == nullptr) return;
    size_t n = strlen(text);
    while (n > 0 && zel_ascii_space(zell_u(text[n - 1]))) --n;
    // For a text of whitespace alone n has reached 0, and this leaves an empty string.
    text[n] = '\0';
}

// Drops whitespace and nonprinting characters outside double quotes and keeps everything inside
// them; the quotes themselves are removed. The text a b "c d" becomes abc d. An unclosed quote
// protects the rest of the text. out must hold cap + 1 bytes.
void zel_strip_string_into(const char *t, char *out, size_t cap) {
    zell_buf b(out, cap);
    bool quoted = false;
    for (; *t != '\0'; ++t) {
        const unsigned char c = zell_u(*t);
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (!zel_ascii_space(c) && c > 32 && c < 127)) b.put(*t);
    }
    b.end();
}

void Zel_Strip_String(char *text) {
    if (text == nullptr) return;
    char work[ZELC_STRING_WORK_SIZE];
    zel_strip_string_into(text, work, sizeof work - 1);
    // Stripping only removes characters, so the result always fits back into text.
    memcpy(text, work, strlen(work) + 1);
}

void Zel_Str_Expand_Tabs(const char *source, char *destination) {
    char work[ZELC_STRING_WORK_SIZE];
    zell_buf b(work, sizeof work - 1);
    for (const char *s = zell_nz(source); *s != '\0'; ++s) {
        if (*s == '\t') {
            // A tab gives at least one space, then fills up to the next multiple of 4: after "ab"
            // it adds two. The count runs from the start of the text and newlines do not reset it.
            // The loop also needs the capacity test: once the buffer is full, put() no longer
            // advances n, and 511 is not a multiple of 4, so the loop would never end.
            do b.put(' ');
            while (b.n % 4 != 0 && b.n < b.cap);
        } else {
            b.put(*s);
        }
    }
    b.end();
    memcpy(destination, work, b.n + 1);
}

void Zel_Pad_String_Right(const char *source, char *destination, int width) {
    const int n = Zel_Copy_String(destination, source);
    for (int i = n; i < width; ++i) destination[i] = ' ';
    // When the source already reaches width it is not cut, and the terminator written by
    // Zel_Copy_String stands.
    if (n < width) destination[width] = '\0';
}

void Zel_Fix_String_Length(const char *source, char *destination, int width) {
    if (width < 0) width = 0;
    const int n = Zel_Copy_String_N(destination, source, width);
    // The result has exactly width characters: for width 5, "abc" gives "abc.." and "abcdef" gives
    // "abcde". The destination needs width + 1 bytes.
    for (int i = n; i < width; ++i) destination[i] = '.';
    destination[width] = '\0';
}

char *Zel_String_Append(char *text, const char *tail) {
    const size_t n = strlen(text);
    const size_t m = strlen(tail);
    memmove(text + n, tail, m + 1);
    // Returns the address of the new terminator, from which a further append can go on without
    // scanning the text again. The caller must provide room for n + m + 1 characters.
    return text + n + m;
}

void Zel_String_Prepend(char *text, const char *head) {
    // The old text moves right in place (memmove handles the overlap), so no
    // temporary copy is needed.
    const char *h = zell_nz(head);
    const size_t lh = strlen(h), lt = strlen(text);
    if (lh == 0) return;
    // Must precede the copy of the head, which overwrites the first lh characters of the old text.
    memmove(text + lh, text, lt + 1);
    memmove(text, h, lh);
}

void Zel_String_Insert(char *text, int offset, const char *insert) {
    const char *ins = zell_nz(insert);
    const size_t lt = strlen(text);
    if (offset < 0) offset = 0;
    // An offset past the end becomes an append, and a negative one has already become 0, so the
    // tail length lt - off cannot wrap.
    const size_t off = static_cast<size_t>(offset) > lt ? lt : static_cast<size_t>(offset);
    const size_t li = strlen(ins);
    // Opens the gap first, terminator included. Inserting "cd" at 2 in "abef" moves "ef" to
    // position 4, then fills positions 2 and 3.
    memmove(text + off + li, text + off, lt - off + 1);
    memmove(text + off, ins, li);
}

int Zel_Extract_Sub_String(const char *source, char *destination) {
    const char *s = zell_nz(source);
    int n = 0;
    // Takes the leading run of letters, digits and underscores; the terminator is none of these
    // and ends the loop. A text that starts with another character gives an empty string and 0.
    while (Zel_String_Char_Alnum(zell_u(s[n]))) {
        destination[n] = s[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

// Writes a fixed 37 characters plus the terminator (32 digits, three dots and two brackets), so
// the destination needs 38 bytes. The value 5 gives <00000000.00000000.00000000.00000101>.
void Zel_Format_Binary(uint32_t value, char *destination) {
    char *d = destination;
    *d++ = '<';
    for (int bit = 31; bit >= 0; --bit) {
        *d++ = ((value >> bit) & 1U) ? '1' : '0';
        if (bit % 8 == 0 && bit != 0) *d++ = '.';
    }
    *d++ = '>';
    *d = '\0';
}

// ---- fields and words --------------------------------------------------------

int Zel_String_Scan_Until_Core(const char *text, char *destination, const char *delimiters, int options) {
    const char *t = zell_nz(text);
    const char *delims = zell_nz(delimiters);
    char quote = 0;
    int n = 0;
    for (; t[n] != '\0'; ++n) {
        const char c = t[n];
        // Bit 0 of options turns on quote handling. With it, scanning a'b,c',d for "," stops at
        // index 6 and copies a'b,c' with its quotes; without it the scan stops at index 3.
        if ((options & 1) != 0) {
            // Only the kind of quote that opened a run closes it, so an apostrophe inside double
            // quotes is plain text. An unclosed quote makes the scan run to the end.
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (quote == 0 && strchr(delims, c) != nullptr) {
                break;
            }
        } else if (strchr(delims, c) != nullptr) {
            break;
        }
        destination[n] = c;
    }
    destination[n] = '\0';
    return n;
}

int Zel_String_Scan_Until(const char *text, char *destination, const char *delimiters) {
    return Zel_String_Scan_Until_Core(text, destination, delimiters, 1);
}

// Length of the field at t, ended by a delimiter outside quotes (as the
// quote-aware scan finds it), without copying.
size_t zel_string_field_len(const char *t, const char *delims, int options) {
    char quote = 0;
    size_t n = 0;
    for (; t[n] != '\0'; ++n) {
        const char c = t[n];
        if ((options & 1) != 0) {
            // Quote characters skip the delimiter test, as in Zel_String_Scan_Until_Core; the two
            // loops must keep the same rules, or lengths and copied fields would disagree.
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
                continue;
            }
            if (quote != 0) {
                if (c == quote) quote = 0;
                continue;
            }
        }
        if (strchr(delims, c) != nullptr) break;
    }
    // This is the index of the delimiter or of the terminator; callers look at t[n] to learn which
    // one ended the field.
    return n;
}

int Zel_String_Next_Word(const char *text, char *destination) {
    // Set before the null check, so that the destination is a valid string on every return.
    destination[0] = '\0';
    if (text == nullptr) return 0;
    int skipped = 0;
    while (text[skipped] == ' ' || text[skipped] == '\t') ++skipped;
    const char *t = text + skipped;
    // A word that opens with a double quote runs to the next one not preceded by a backslash. The
    // outer quotes are dropped, but a backslash before an inner quote is copied.
    if (*t == '"') {
        int i = 1, n = 0;
        while (t[i] != '\0' && !(t[i] == '"' && t[i - 1] != '\\')) destination[n++] = t[i++];
        destination[n] = '\0';
        if (t[i] == '"') ++i;
        // The count covers skipped blanks and both quotes, so the caller can add it to text to
        // continue. Two blanks followed by "a b" in quotes give 2 + 5 = 7 and the word a b.
        return skipped + i;
    }
    return skipped + Zel_String_Scan_Until(t, destination, " \t");
}

void Zel_Str_Head_Field(const char *text, int separator, char *destination) {
    const char *t = zell_nz(text);
    const char *p = strchr(t, separator);
    // Without a separator the whole text is the head field.
    const size_t n = (p != nullptr && separator != 0) ? static_cast<size_t>(p - t) : strlen(t);
    memmove(destination, t, n);
    destination[n] = '\0';
}

void Zel_Str_Tail_Field(const char *text, int separator, char *destination) {
    const char *t = zell_nz(text);
    // strrchr would find the terminator for separator 0 and leave an empty field; here that case
    // copies the whole text instead.
    const char *p = separator != 0 ? strrchr(t, separator) : nullptr;
    const char *from = p != nullptr ? p + 1 : t;
    Zel_Copy_String_N(destination, from, ZELC_STRING_LONG_SIZE - 1);
}

void Zel_Str_Strip_Tail_Field(const char *text, int separator, char *destination) {
    const char *t = zell_nz(text);
    const char *p = separator != 0 ? strrchr(t, separator) : nullptr;
    // No separator means that nothing precedes the tail, so the result is empty, while
    // Zel_Str_Tail_Field returns the whole text for the same input.
    if (p == nullptr) {
        destination[0] = '\0';
        return;
    }
    const size_t n = static_cast<size_t>(p - t);
    memmove(destination, t, n);
    destination[n] = '\0';
}

void Zel_Str_Strip_Head_Fields_Core(const char *text, int separator, int n, char *destination, int options) {
    const char *t = zell_nz(text);
    const char delims[2] = {static_cast<char>(separator), '\0'};
    for (int i = 0; i < n; ++i) {
        t += zel_string_field_len(t, delims, options);
        // The text has fewer than n separators, so nothing is left after the stripped fields.
        // Returning here also keeps the step below from passing the terminator.
        if (*t == '\0') {
            destination[0] = '\0';
            return;
        }
        ++t;  // past the separator
    }
    // With n = 2 and quote handling on, a,'b,c',d leaves d. An n of 0 or less copies the whole
    // text.
    memmove(destination, t, strlen(t) + 1);
}

void Zel_Str_Strip_Head_Fields(const char *text, int separator, int n, char *destination) {
    Zel_Str_Strip_Head_Fields_Core(text, separator, n, destination, 1);
}

void Zel_Str_Head_Field_Suffix_Add(char *text, int separator, const char *suffix) {
    if (text == nullptr) return;
    const char delims[2] = {static_cast<char>(separator), '\0'};
    char work[ZELC_STRING_HUGE_SIZE];
    zell_buf b(work, sizeof work - 1);
    const size_t flen = zel_string_field_len(text, delims, 1);
    // The first field goes through a 512-byte buffer: at most 511 characters.
    const size_t keep = flen < ZELC_STRING_WORK_SIZE - 1 ? flen : ZELC_STRING_WORK_SIZE - 1;
    for (size_t i = 0; i < keep; ++i) b.put(text[i]);
    b.puts(zell_nz(suffix));
    // flen is the full field length even when keep is shorter, so the rest is taken from after the
    // real separator. With a space as separator and suffix ".o", "foo bar" becomes "foo.o bar";
    // text must have room for the growth.
    if (text[flen] != '\0') {
        b.put(static_cast<char>(separator));
        b.puts(text + flen + 1);
    }
    b.end();
    memcpy(text, work, b.n + 1);
}

int Zel_Sub_String(const char *text, char *destination, const char *word, const char *replacement) {
    const char *t = zell_nz(text);
    const char *w = zell_nz(word);
    const char *r = zell_nz(replacement);
    const size_t lw = strlen(w);
    // Tokens consist only of letters, digits and underscores, so a word holding anything else
    // could never equal one. Such a word, or an empty one, leaves the text as it is with a count
    // of 0.
    bool word_ok = lw > 0;
    for (size_t i = 0; i < lw; ++i)
        if (!Zel_String_Char_Alnum(zell_u(w[i]))) word_ok = false;
    char work[ZELC_STRING_LONG_SIZE];
    zell_buf b(work, sizeof work - 1);
    int count = 0;
    while (*t != '\0') {
        if (Zel_String_Char_Alnum(zell_u(*t))) {
            size_t n = 0;
            while (Zel_String_Char_Alnum(zell_u(t[n]))) ++n;
            // Whole tokens are compared, so "cat" is not replaced inside "concat" or "cat_1". The
            // replacement goes to the work buffer and is not scanned again.
            if (word_ok && n == lw && memcmp(t, w, lw) == 0) {
                b.puts(r);
                ++count;
            } else {
                for (size_t i = 0; i < n; ++i) b.put(t[i]);
            }
            t += n;
        } else {
            b.put(*t++);
        }
    }
    b.end();
    memcpy(destination, work, b.n + 1);
    return count;
}

void Zel_Str_Name_Val_Format(const char *name, int indent, const char *value, char *destination) {
    const char *nm = zell_nz(name);
    const char *val = zell_nz(value);
    if (indent < 0) indent = 0;
    const size_t cap = ZELC_STRING_WORK_SIZE - 1;
    // Writes straight into the destination, which must hold ZELC_STRING_WORK_SIZE bytes and must
    // not overlap name or value, since both are still read while it fills.
    zell_buf b(destination, cap);
    for (int i = 0; i < indent; ++i) b.put('\t');
    // The 3 is the length of the tab, colon and space written after the name. With a work size of
    // 512 and indent 2 the room is 507 including the terminator, so a name of 507 characters is
    // reported. Nothing returns early here; the builder cuts what does not fit.
    const long room_name = static_cast<long>(ZELC_STRING_WORK_SIZE) - indent - 3;
    if (room_name < static_cast<long>(strlen(nm)) + 1)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_containers_package, "Specified name text is too long", nullptr, nullptr);
    // The colon marks the border between name and value in the result, so one inside the name
    // would blur it.
    if (strchr(nm, ':') != nullptr)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_containers_package, "Character ':' appears in name text", nullptr,
                        nullptr);
    b.puts(nm);
    b.puts("\t: ");
    if (static_cast<long>(ZELC_STRING_WORK_SIZE) - static_cast<long>(b.n) < static_cast<long>(strlen(val)) + 1)
        Zel_Error_Print(ZELD_ERROR_DIAG, zel_containers_package, "Specified value text is too long", nullptr, nullptr);
    b.puts(val);
    b.end();
}

// ---- names ------------------------------------------------------------------

int zel_valid_name_core(char *name, int for_c) {
    if (name == nullptr || name[0] == '\0') return 0;
    // Shortens the caller's string in place, so name must be writable. This comes before the
    // checks below, which therefore judge only the part that is kept.
    if (strlen(name) > ZELC_STRING_NAME_MAX) name[ZELC_STRING_NAME_MAX] = '\0';
    // The match is exact and case-sensitive, so "Unnamed" passes this test.
    if (strcmp(name, "unnamed") == 0) return 0;
    if (for_c && zel_ascii_digit(zell_u(name[0]))) return 0;
    for (const char *p = name; *p != '\0'; ++p) {
        const unsigned char c = zell_u(*p);
        if (zel_ascii_letter(c) || zel_ascii_digit(c) || c == '_') continue;
        // A hyphen is accepted in ordinary names but not in C names, where it would read as a
        // minus.
        if (!for_c && c == '-') continue;
        return 0;
    }
    return 1;
}

int Zel_Valid_Name(char *name) { return zel_valid_name_core(name, 0); }
int Zel_Valid_Name_For_C(char *name) { return zel_valid_name_core(name, 1); }
