// Strings: fields into textlists and back, and parse objects.
#include <string.h>

#include "containers/zel_string_int.h"
#include "containers/zel_tl_int.h"
#include "zel_genmem.h"
#include "zel_ll.h"
#include "zel_string.h"

// Splits delimited text into textlists, joins textlists back into text, and fetches single fields
// by number. Both splitters run Zel_Ll_Init on the list, copy each field through a stack buffer
// into a new line, and stop early, keeping the lines added so far, when a line cannot be added.
// The parse object works apart from the lists: it remembers where its last field began, so rising
// field numbers are found without rescanning.
void Zel_Str_Extract_Fields(const char *text, int separator, Zel_Ll *list, int n) {
    if (list == nullptr) return;
    Zel_Ll_Init(list);
    const char *t = text != nullptr ? text : "";
    const char delims[2] = {static_cast<char>(separator), '\0'};
    char field[ZELC_STRING_FIELD_SIZE];
    for (int i = 0; i < n; ++i) {
        // Fields beyond the text's end are empty lines: the scan never
        // passes the terminator.
        const size_t len = zel_string_field_len(t, delims, 1);
        // A field over 127 characters is cut, but t still moves by the full len, so the rest of a
        // 200-character field is not taken as the next one.
        const size_t keep = len < sizeof field - 1 ? len : sizeof field - 1;
        memcpy(field, t, keep);
        field[keep] = '\0';
        if (zel_tl_append_copy(list, field) != 1) return;
        t += len;
        if (*t != '\0') ++t;
    }
}

void Zel_String_To_List(const char *text, const char *delimiters, Zel_Ll *list) {
    if (list == nullptr) return;
    Zel_Ll_Init(list);
    if (text == nullptr || text[0] == '\0') return;
    const char *delims = delimiters != nullptr ? delimiters : "";
    const char *t = text;
    while (zel_ascii_space(static_cast<unsigned char>(*t))) ++t;
    char field[ZELC_STRING_WORK_SIZE];
    while (*t != '\0') {
        const size_t len = zel_string_field_len(t, delims, 1);
        // Empty fields are dropped here: "a,,b" split at commas gives two lines, where
        // Zel_Str_Extract_Fields keeps the blank one.
        if (len > 0) {
            const size_t keep = len < sizeof field - 1 ? len : sizeof field - 1;
            memcpy(field, t, keep);
            field[keep] = '\0';
            if (zel_tl_append_copy(list, field) != 1) return;
        }
        t += len;
        if (*t != '\0') ++t;
    }
}

void Zel_String_From_List(char *destination, int separator, Zel_Ll *list) {
    char *d = destination;
    *d = '\0';
    if (list == nullptr) return;
    for (Zel_Ll_Cell *c = list->head; c != nullptr; c = c->next) {
        if (c != list->head && separator != 0) *d++ = static_cast<char>(separator);
        const char *s = c->element != nullptr ? static_cast<const char *>(c->element) : "";
        const size_t n = strlen(s);
        memcpy(d, s, n);
        d += n;
    }
    *d = '\0';
}

Zel_String_Parse_Object *Zel_String_Parse_Object_Create(const char *text, const char *delimiters) {
    auto *p = static_cast<Zel_String_Parse_Object *>(Zel_Alloc_Memory(sizeof(Zel_String_Parse_Object)));
    if (p == nullptr) return nullptr;
    // Both strings are borrowed and the length is measured once, so they must stay alive and
    // unchanged while the object is in use.
    p->text = text != nullptr ? text : "";
    p->delimiters = delimiters != nullptr ? delimiters : "";
    p->offset = 0;
    p->field = 0;
    p->length = static_cast<int32_t>(strlen(p->text));
    return p;
}

void Zel_String_Parse_Object_Destroy(Zel_String_Parse_Object *object) {
    if (object != nullptr) Zel_Dealloc_Memory(object);
}

int Zel_String_Parse_Nth_Field_Get(Zel_String_Parse_Object *object, int n, char *destination) {
    destination[0] = '\0';
    if (object == nullptr || n < 0) return -1;
    // The scan only runs forward, so a lower number starts again at the beginning. On "a,b,c",
    // field 2 leaves offset 4; asking for field 1 then rewinds and stops at offset 2.
    if (n < object->field) {
        object->field = 0;
        object->offset = 0;
    }
    const char *t = object->text;
    int off = object->offset;
    int field = object->field;
    while (field < n && off < object->length) {
        if (strchr(object->delimiters, t[off]) != nullptr) ++field;
        ++off;
    }
    if (field < n) {
        object->field = 0;
        object->offset = 0;
        return -1;
    }
    object->field = field;
    object->offset = off;
    Zel_String_Scan_Until(t + off, destination, object->delimiters);
    return 1;
}
