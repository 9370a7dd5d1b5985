// Textlists: lists of 255-character text lines, and word wrapping in place.
#include "zel_tl.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "containers/zel_containers_int.h"
#include "core/zel_report.h"
#include "containers/zel_tl_int.h"
#include "zel_catmem.h"
#include "zel_error.h"
#include "zel_genmem.h"
#include "zel_mem_init.h"
#include "zel_msg.h"
#include "zel_string.h"
#include "zel_unimem.h"

namespace {

// Maintains lists of fixed-size text lines, from building and copying to searching, editing,
// comparing and printing. Each element is a line buffer made by zel_tl_line_new, owned by the list
// and released with Zel_Unimem_Free, so foreign pointers must not be linked in. Additions funnel
// through zell_add, which copies the text and takes the line back if linking fails. Transfers
// between lists share one core that copies lines rather than moving them, so source and
// destination never own the same buffer.
inline char *zell_line(void *e) { return static_cast<char *>(e); }

// Copies at most 255 characters of text (null: "") into a line buffer.
inline void zell_store(char *line, const char *text) { Zel_Copy_String_N(line, text, ZELC_TL_LINE_MAX); }

// Adapts the string comparison to the untyped elements that Zel_Ll_Element_Unique hands over.
int zell_equal(void *a, void *b) { return Zel_String_Equal(zell_line(a), zell_line(b)); }
int zell_ci_equal(void *a, void *b) { return Zel_String_Case_Insens_Equal(zell_line(a), zell_line(b)); }

void zell_free_line(void *line) { Zel_Unimem_Free(line); }

// Adds a line by one of the list's insertions; a line whose cell cannot be
// obtained is released again.  1 or -1.
template <class Link>
int zell_add(Zel_Ll *tl, const char *text, Link link) {
    char *line = zel_tl_line_new(text);
    if (line == nullptr) return -1;
    // Success is judged by the count, since link returns nothing. Without the check, a line that
    // never got a cell would be leaked. tl must not be null.
    const int before = tl->count;
    link(line);
    if (tl->count != before + 1) {
        Zel_Unimem_Free(line);
        return -1;
    }
    return 1;
}

void zell_index_error(int index) {
    zel_report(ZELD_ERROR_RECOVER, zel_containers_package, "Line index (%d) exceeds greatest allocated line index.",
               index);
}

// Copies source lines to destination; keep is 1 to keep destination's lines
// (otherwise destination is reset first).  unique: 0 all lines, 1 those not
// held yet, 2 the same case-insensitively.
void zel_textlist_transfer_core(Zel_Ll *source, Zel_Ll *destination, int keep, int unique) {
    if (destination == nullptr) return;
    // Callers that keep lines add after the existing tail.
    if (!keep) Zel_Ll_Init(destination);
    if (source == nullptr) return;
    for (Zel_Ll_Cell *c = source->head; c != nullptr; c = c->next) {
        const char *t = zell_line(c->element);
        // A line that cannot be stored ends the transfer: the destination
        // then holds a prefix of the lines, never one with a hole.
        int at = 0;
        if (unique == 1) {
            // Append_Unique returns -1 both for a duplicate and for a failed allocation. The
            // search tells them apart: a line found in destination was a duplicate and the loop
            // goes on, otherwise it stops.
            if (Zel_Textlist_Append_Unique(destination, t) != 1 && Zel_Textlist_Line_Find(destination, t, &at) != 1)
                return;
        } else if (unique == 2) {
            if (Zel_Textlist_Append_Unique_Case_Insens(destination, t) != 1 &&
                Zel_Textlist_Line_Find_Case_Insens(destination, t, &at) != 1)
                return;
        } else if (zel_tl_append_copy(destination, t) != 1) {
            return;
        }
    }
}

}  // namespace

// Returns a line the caller owns until it is linked into a list, or null if the allocation fails.
// Null text makes an empty line.
char *zel_tl_line_new(const char *text) {
    zel_mem_init();
    char *line = static_cast<char *>(Zel_Catmem_Alloc(ZelI_Obtype_Catmem_Textline, 1));
    if (line != nullptr) zell_store(line, text);
    return line;
}

int zel_tl_append_copy(Zel_Ll *tl, const char *text) {
    return zell_add(tl, text, [tl](char *line) { Zel_Ll_Append_Tail(tl, line); });
}

Zel_Ll *Zel_Textlist_Create(void) { return Zel_Ll_Create(); }

void Zel_Textlist_Destroy(Zel_Ll *textlist) {
    if (textlist == nullptr) return;
    // The lines go first, while the descriptor that leads to them still exists.
    Zel_Textlist_Lines_Dealloc(textlist);
    Zel_Ll_Destroy(textlist, 0);
}

void Zel_Textlist_Lines_Dealloc(Zel_Ll *textlist) {
    if (textlist == nullptr) return;
    // Saved before the cells are released, so the same flags can be put back whatever
    // Zel_Ll_Dealloc_Proc leaves in the descriptor.
    const uint32_t flags = textlist->flags;
    Zel_Ll_Dealloc_Proc(textlist, zell_free_line);
    textlist->flags = flags;  // the cell kind stays with the descriptor
}

Zel_Ll *Zel_Textlist_Copy(Zel_Ll *source) {
    Zel_Ll *copy = Zel_Textlist_Create();
    if (copy == nullptr) return nullptr;
    // The new list is already empty, so no reset is asked for. A null source copies nothing and
    // yields an empty textlist, not null.
    zel_textlist_transfer_core(source, copy, 1, 0);
    // A line that could not be copied fails the whole copy (null), rather
    // than handing back a shorter textlist as if it were the copy.
    if (copy->count != (source != nullptr ? source->count : 0)) {
        Zel_Textlist_Destroy(copy);
        return nullptr;
    }
    return copy;
}

void Zel_Textlist_Transfer(Zel_Ll *source, Zel_Ll *destination) {
    zel_textlist_transfer_core(source, destination, 0, 0);
}
void Zel_Textlist_Transfer_Append(Zel_Ll *source, Zel_Ll *destination) {
    zel_textlist_transfer_core(source, destination, 1, 0);
}
void Zel_Textlist_Transfer_Append_Unique(Zel_Ll *source, Zel_Ll *destination) {
    zel_textlist_transfer_core(source, destination, 1, 1);
}
void Zel_Textlist_Transfer_Append_Unique_Case_Insens(Zel_Ll *source, Zel_Ll *destination) {
    zel_textlist_transfer_core(source, destination, 1, 2);
}

int Zel_Textlist_Append(Zel_Ll *textlist, ...) {
    va_list ap;
    va_start(ap, textlist);
    int r = 1;
    // The end marker is recognized by its pointer, not its characters. It must be passed last, or
    // va_arg reads beyond the arguments. After a failure the lines already added stay in the list.
    for (const char *t = va_arg(ap, const char *); t != ZELD_TL_END; t = va_arg(ap, const char *)) {
        if (zel_tl_append_copy(textlist, t) != 1) {
            r = -1;
            break;
        }
    }
    va_end(ap);
    return r;
}

int Zel_Textlist_Append_Head(Zel_Ll *textlist, ...) {
    va_list ap;
    va_start(ap, textlist);
    int r = 1;
    for (const char *t = va_arg(ap, const char *); t != ZELD_TL_END; t = va_arg(ap, const char *)) {
        // Each line goes in front of the one before, so passing "a", "b" leaves "b" first.
        if (zell_add(textlist, t, [textlist](char *line) { Zel_Ll_Append_Head(textlist, line); }) != 1) {
            r = -1;
            break;
        }
    }
    va_end(ap);
    return r;
}

int Zel_Textlist_Insert(Zel_Ll *textlist, int position, ...) {
    va_list ap;
    va_start(ap, position);
    int r = 1;
    int pos = position < 0 ? 0 : position;
    for (const char *t = va_arg(ap, const char *); t != ZELD_TL_END; t = va_arg(ap, const char *)) {
        if (zell_add(textlist, t, [textlist, pos](char *line) { Zel_Ll_Insert(textlist, line, pos); }) != 1) {
            r = -1;
            break;
        }
        // Moving on by one keeps the arguments in order: "a", "b" inserted at 2 end up at 2 and 3.
        ++pos;
    }
    va_end(ap);
    return r;
}

int Zel_Textlist_Ordered_Insert(Zel_Ll *textlist, Zel_Ll_Cmp_Proc cmp, ...) {
    va_list ap;
    va_start(ap, cmp);
    int r = 1;
    for (const char *t = va_arg(ap, const char *); t != ZELD_TL_END; t = va_arg(ap, const char *)) {
        // Each line is placed separately by cmp, so the order of the arguments does not set the
        // order in the list.
        if (zell_add(textlist, t, [textlist, cmp](char *line) { Zel_Ll_Ordered_Insert(textlist, cmp, line); }) != 1) {
            r = -1;
            break;
        }
    }
    va_end(ap);
    return r;
}

int Zel_Textlist_Block_Append(Zel_Ll *textlist, const char *const *texts) {
    if (texts == nullptr) return 1;
    // Here the end is the text ".END", compared by content. A null entry is stored as an empty
    // line, and is tested first because strcmp must not be given null.
    for (const char *const *p = texts; *p == nullptr || strcmp(*p, ".END") != 0; ++p)
        if (zel_tl_append_copy(textlist, *p) != 1) return -1;
    return 1;
}

int Zel_Textlist_Append_Unique(Zel_Ll *textlist, const char *text) {
    char key[ZELC_TL_LINE_SIZE];
    zell_store(key, text);  // compared as it would be stored
    if (Zel_Ll_Element_Unique(textlist, zell_equal, key) == 0) return -1;
    return zel_tl_append_copy(textlist, key);
}

int Zel_Textlist_Append_Unique_Case_Insens(Zel_Ll *textlist, const char *text) {
    char key[ZELC_TL_LINE_SIZE];
    zell_store(key, text);
    // A result of -1 means either that the line is held already, in whatever case, or that it
    // could not be stored.
    if (Zel_Ll_Element_Unique(textlist, zell_ci_equal, key) == 0) return -1;
    return zel_tl_append_copy(textlist, key);
}

int Zel_Textlist_Line_Count(Zel_Ll *textlist) { return textlist == nullptr ? 0 : textlist->count; }

int Zel_Textlist_Line_Get(Zel_Ll *textlist, int index, char *destination) {
    // A null list counts 0 lines, so an index of 0 or more is refused here and a negative one just
    // below, before the list is used. Only an index that is too high is reported. destination
    // needs 256 bytes.
    if (index >= Zel_Textlist_Line_Count(textlist)) {
        zell_index_error(index);
        destination[0] = '\0';
        return -1;
    }
    if (index < 0) {
        destination[0] = '\0';
        return -1;
    }
    Zel_Copy_String_N(destination, zell_line(Zel_Ll_Position_N(textlist, index)), ZELC_TL_LINE_MAX);
    return 1;
}

int Zel_Textlist_Line_Set(Zel_Ll *textlist, int index, const char *text) {
    if (index >= Zel_Textlist_Line_Count(textlist)) {
        zell_index_error(index);
        return -1;
    }
    if (index < 0) return -1;
    // The existing buffer is overwritten, so the cell and the line's address stay the same.
    zell_store(zell_line(Zel_Ll_Position_N(textlist, index)), text);
    return 1;
}

void Zel_Textlist_Line_Insert(Zel_Ll *textlist, int position, const char *text) {
    // position is passed on as given, unlike in Zel_Textlist_Insert, which raises negatives to 0.
    // A failure is not reported to the caller.
    zell_add(textlist, text, [textlist, position](char *line) { Zel_Ll_Insert(textlist, line, position); });
}

int Zel_Textlist_Line_Delete(Zel_Ll *textlist, int position) {
    if (position < 0 || position >= Zel_Textlist_Line_Count(textlist)) return -1;
    // Unlinking hands back the line, which no longer has an owner and is freed at once.
    Zel_Unimem_Free(Zel_Ll_Delete_Position(textlist, position));
    return 1;
}

int Zel_Textlist_Line_Replace(Zel_Ll *textlist, int position, const char *text) {
    // Does the same as Zel_Textlist_Line_Set, but refuses an index that is too high without
    // reporting it.
    if (position < 0 || position >= Zel_Textlist_Line_Count(textlist)) return -1;
    zell_store(zell_line(Zel_Ll_Position_N(textlist, position)), text);
    return 1;
}

namespace {
// Gives the zero-based position of the first match; index is left untouched when nothing matches.
// The search text is not cut to 255 characters first, as Append_Unique does with its key.
int zell_find(Zel_Ll *tl, const char *text, int *index, int (*eq)(const char *, const char *)) {
    if (tl == nullptr) return -1;
    int i = 0;
    for (Zel_Ll_Cell *c = tl->head; c != nullptr; c = c->next, ++i) {
        if (eq(zell_line(c->element), text)) {
            if (index != nullptr) *index = i;
            return 1;
        }
    }
    return -1;
}
}  // namespace

int Zel_Textlist_Line_Find(Zel_Ll *textlist, const char *text, int *index) {
    return zell_find(textlist, text, index, Zel_String_Equal);
}

int Zel_Textlist_Line_Find_Case_Insens(Zel_Ll *textlist, const char *text, int *index) {
    return zell_find(textlist, text, index, Zel_String_Case_Insens_Equal);
}

int Zel_Textlist_String_Sub(Zel_Ll *textlist, const char *word, const char *replacement) {
    if (textlist == nullptr) return 0;
    int total = 0;
    char out[1024];
    for (Zel_Ll_Cell *c = textlist->head; c != nullptr; c = c->next) {
        const int n = Zel_Sub_String(zell_line(c->element), out, word, replacement);
        // Lines without a match are left alone. A line that grows past 255 characters is cut when
        // stored back, while total still includes its full count.
        if (n > 0) {
            zell_store(zell_line(c->element), out);
            total += n;
        }
    }
    return total;
}

int Zel_Textlist_Equal(Zel_Ll *a, Zel_Ll *b) {
    if (a == b) return 1;
    // Two null lists are equal through the pointer test above; one null list is not equal to an
    // empty one.
    if (a == nullptr || b == nullptr || a->count != b->count) return 0;
    for (Zel_Ll_Cell *x = a->head, *y = b->head; x != nullptr && y != nullptr; x = x->next, y = y->next)
        if (!Zel_String_Equal(zell_line(x->element), zell_line(y->element))) return 0;
    return 1;
}

int Zel_Textlist_Order(Zel_Ll *a, Zel_Ll *b) {
    if (a == b) return 0;
    // Null sorts after an existing list, and a shorter list after a longer one: 2 lines against 3
    // gives 1. Text decides only when the counts match, by the first pair that differs.
    if (a == nullptr) return 1;
    if (b == nullptr) return -1;
    if (a->count != b->count) return a->count < b->count ? 1 : -1;
    for (Zel_Ll_Cell *x = a->head, *y = b->head; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        const int r = Zel_String_Order(zell_line(x->element), zell_line(y->element));
        if (r != 0) return r;
    }
    return 0;
}

void Zel_Textlist_Print(Zel_Ll *textlist) {
    const int n = Zel_Textlist_Line_Count(textlist);
    Zel_Message_Divider(60);
    if (n > 0)
        Zel_Message_Print("Textlist Contents (@ lines)|", n);
    else
        Zel_Message_Print("-- Empty Textlist --|");
    Zel_Message_Divider(60);
    // This return also covers a null list, which counts 0 lines and must not reach the loop's use
    // of head.
    if (n == 0) return;
    int i = 0;
    for (Zel_Ll_Cell *c = textlist->head; c != nullptr; c = c->next, ++i) {
        char label[16];
        snprintf(label, sizeof label, "%03d:", i);
        Zel_Message_Print("$ '$'|", label, zell_line(c->element));
    }
}
