// Word wrapping of a textlist in place.
#include <string.h>

#include "zel_ll.h"
#include "zel_string.h"
#include "zel_tl.h"
#include "zel_unimem.h"

namespace {

struct zell_wrap {
    Zel_Ll *tl;
    int width;
    int bb, ba;  // break-before and break-after characters
    Zel_Textlist_Transform transform, pre_transform;
    int options;
};

inline char *zell_at(Zel_Ll *tl, int i) { return static_cast<char *>(Zel_Ll_Position_N(tl, i)); }

// Records a break candidate at position p of s (see the rules below); a
// candidate of 0 counts as none.
inline void zell_candidate(const zell_wrap &w, const char *s, int p, int &cand) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    // A blank or a newline: the break falls after it.
    if (c == ' ' || c == '\n') cand = p;
    // The break-before character starts the next line.
    if (p > 0 && c == static_cast<unsigned char>(w.bb)) cand = p - 1;
    // After a run of break-after characters.
    if (p > 0 && static_cast<unsigned char>(s[p - 1]) == static_cast<unsigned char>(w.ba) &&
        c != static_cast<unsigned char>(w.ba))
        cand = p - 1;
}

// Passes a line through a transform; the result is stored under the
// 255-character rule.
void zell_apply(Zel_Textlist_Transform f, char *line) {
    if (f == nullptr) return;
    char scratch[ZELC_TL_SCRATCH_SIZE];
    scratch[0] = '\0';
    f(line, scratch);
    scratch[ZELC_TL_SCRATCH_SIZE - 1] = '\0';
    Zel_Copy_String_N(line, scratch, ZELC_TL_LINE_MAX);
}

inline void zell_append_blank(char *line) {
    const size_t n = strlen(line);
    if (n < ZELC_TL_LINE_MAX) {  // a full line takes no more
        line[n] = ' ';
        line[n + 1] = '\0';
    }
}

inline bool zell_is_break(const zell_wrap &w, char c) { return c == ' ' || c == w.bb || c == w.ba; }

}  // namespace

// Break-candidate test of the wrap: blanks, newlines and the two break
// characters.
int zel_tl_wordwrap_is_whitespace(int c, int break_before, int break_after) {
    return (c == ' ' || c == '\n' || c == break_before || c == break_after) ? 1 : 0;
}

// Pulls text from the following line (index next, the list's cursor on it)
// up to the current line: 1 when text moved, else 0.
int zel_tl_wordwrap_add_word(const zell_wrap &w, char *cur, char *next) {
    const int len = static_cast<int>(strlen(cur));
    const int room = w.width - len;
    int cand = 0;
    for (int i = 0; i < room; ++i) {
        if (next[i] == '\0') {
            // The whole following line fits.
            memcpy(cur + len, next, static_cast<size_t>(i) + 1);
            Zel_Unimem_Free(Zel_Ll_Delete_Current(w.tl));
            return 1;
        }
        zell_candidate(w, next, i, cand);
    }
    if (cand <= 0) return 0;
    const int take = cand + 1;
    memcpy(cur + len, next, static_cast<size_t>(take));
    cur[len + take] = '\0';
    memmove(next, next + take, strlen(next + take) + 1);
    if (next[0] == '\0') Zel_Unimem_Free(Zel_Ll_Delete_Current(w.tl));
    return 1;
}

int Zel_Textlist_Wordwrap_Inplace(Zel_Ll *textlist, int start_line, int width, int break_before, int break_after,
                                  Zel_Textlist_Transform transform, Zel_Textlist_Transform pre_transform,
                                  Zel_Textlist_Split_Notify split_notify, Zel_Textlist_Join_Notify join_notify,
                                  void *user_data, int options) {
    if (textlist == nullptr) return 0;
    // Lines hold 255 characters, so no width beyond that can be honoured.
    if (width > ZELC_TL_LINE_MAX) width = ZELC_TL_LINE_MAX;
    if (width < 1) width = 1;
    const zell_wrap w{textlist, width, break_before, break_after, transform, pre_transform, options};
    const bool opt_transform = (options & ZELD_TL_WRAP_TRANSFORM) != 0;
    const bool opt_para = (options & ZELD_TL_WRAP_PARAGRAPH) != 0;
    const bool opt_end = (options & ZELD_TL_WRAP_TO_END) != 0;
    const int start = start_line < 0 ? 0 : start_line;
    int cur = start;
    int idle = 0;
    int changed = 0;
    while (cur < textlist->count && (idle < 2 || cur - start < 3 || opt_end)) {
        char *line = zell_at(textlist, cur);
        if (opt_transform) {
            zell_apply(pre_transform, line);
            zell_apply(transform, line);
        }
        int n = static_cast<int>(strlen(line));
        if (opt_para && n > 0) {
            const char last = line[n - 1];
            if (last != ' ' && last != break_before && last != break_after && last != '\n') {
                zell_append_blank(line);
                n = static_cast<int>(strlen(line));
            }
        }
        const char *nl = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(n)));
        const bool ends_nl = n > 0 && line[n - 1] == '\n';
        bool split = n > width || (nl != nullptr && nl < line + n - 1);
        if (ends_nl && n - 1 <= width) split = false;

        if (!split) {
            if (n == 0 && opt_para) {
                strcpy(line, "\n");
                ++cur;
                ++idle;
                continue;
            }
            if (ends_nl || cur + 1 >= textlist->count) {
                ++cur;
                ++idle;
                continue;
            }
            char *next = zell_at(textlist, cur + 1);  // the cursor is now on it
            // Under option 2 an empty line is a paragraph break: it is not
            // pulled into the line before it.
            if (opt_para && next[0] == '\0') {
                ++cur;
                ++idle;
                continue;
            }
            if (n > 0 && !zell_is_break(w, line[n - 1])) zell_append_blank(line);
            if (opt_transform) zell_apply(transform, next);
            const int before = static_cast<int>(strlen(line));
            if (zel_tl_wordwrap_add_word(w, line, next)) {
                if (join_notify != nullptr) join_notify(cur, before, static_cast<int>(strlen(line)), user_data);
                idle = 0;
                changed = 1;
                continue;
            }
            ++cur;
            ++idle;
            continue;
        }

        // Find where the line splits.
        int s = -1;
        int q = 0;
        int cand = 0;
        if (line[0] != '\n') {
            while (q + 1 < width && line[q] != '\n' && line[q + 1] != '\0') {
                zell_candidate(w, line, q, cand);
                ++q;
            }
        }
        if (line[q] == ' ' || line[q] == '\n') {
            s = line[q + 1] != '\0' ? q + 1 : -1;
        } else if (cand > 0) {
            s = cand + 1;
        } else {
            // The first word does not fit: split after it and the blanks,
            // break characters and newlines that follow it.
            int e = 0;
            while (line[e] != '\0' &&
                   !zel_tl_wordwrap_is_whitespace(static_cast<unsigned char>(line[e]), break_before, break_after))
                ++e;
            while (line[e] != '\0' &&
                   zel_tl_wordwrap_is_whitespace(static_cast<unsigned char>(line[e]), break_before, break_after))
                ++e;
            s = line[e] != '\0' ? e : -1;
        }
        if (s <= 0) {
            ++cur;
            ++idle;
            continue;
        }
        // The rest goes to a new line first; the line is cut only once that
        // succeeded, so that no text is lost when memory runs out.
        const int before = textlist->count;
        Zel_Textlist_Line_Insert(textlist, cur + 1, line + s);
        if (textlist->count != before + 1) {
            ++cur;
            ++idle;
            continue;
        }
        line[s] = '\0';
        if (split_notify != nullptr) split_notify(cur, line, s, user_data);
        ++cur;
        idle = 0;
        changed = 1;
    }
    return changed;
}
