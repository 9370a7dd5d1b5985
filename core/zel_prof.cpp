// Function profiling and the performance monitor.

#include "platform/zel_oe.h"
#include "zel_prof.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/zel_oe_time.h"
#include "platform/zel_oe_std.h"
#include "zel_env_globals.h"
#include "zel_fstack.h"
#include "zel_ll.h"
#include "zel_memstats.h"
#include "zel_tl.h"
#include "zel_unimem.h"

// Keeps one descriptor per registered function in a linked list, adds up the times handed in for
// it, and prints the totals to stdout. The name in ZelE_Prof_Track picks a function of interest at
// registration, marked by a non-null call_sources. Zel_Prof_Fun_Begin opens a window when that
// function starts; Zel_Prof_Fun_Call_Track books the functions that finish inside the window as
// its descendants and closes it when the function itself ends; Zel_Prof_Fun_Report turns the sums
// into tables. The performance monitor is a separate stopwatch with one global label and start
// time.
Zel_Prof_Fun_Desc *ZelI_Prof_Fundesc_List_Head = nullptr;
Zel_Prof_Fun_Desc *ZelI_Prof_Fundesc_List_Tail = nullptr;
// A depth of -1 means that no function of interest is running; Zel_Prof_Fun_Call_Track takes a
// depth of 0 or more as an open window.
Zel_Prof_Fun_Reg ZelI_Prof_Fun_Reg_Struct = {-1, nullptr};
int ZelI_Prof_Disable = 0;
char ZelI_Perfmon_String[ZELC_PERFMON_STRING_SIZE] = "";
double ZelI_Perfmon_Time = 0.0;

namespace {

const char kNote[] = "Note: Quantization errors may invalidate results for short function calls\n";
const char kTitles[3][32] = {"Function Name", "Number of Calls", "Total Time (sec.)   usec/call"};
constexpr int kRule = 91;

void zell_rule() {
    char line[kRule + 2];
    memset(line, '-', kRule);
    line[kRule] = '\n';
    line[kRule + 1] = '\0';
    fputs(line, stdout);
}

// Length of the name up to its first '('.
int zell_short_len(const char *name) { return (int)strcspn(name, "("); }

// Microseconds per call; 0 when there were no calls.
double zell_per_call(double seconds, double calls) { return calls > 0 ? seconds * 1000000.0 / calls : 0.0; }

// A tracked "foo" matches "foo(int)" but neither "foobar(int)" nor a bare "foo", because the
// character after the match must be '(' or a blank. Reading name[n] stays inside the string, since
// n characters without a terminator have just matched. Empty tracking text matches nothing.
bool zell_is_interest(const char *name) {
    const size_t n = strnlen(ZelE_Prof_Track, sizeof ZelE_Prof_Track);
    if (n == 0 || strncmp(name, ZelE_Prof_Track, n) != 0) return false;
    const char next = name[n];
    return next == '(' || next == ' ' || next == '\t';
}

// One descendant table: rows with time above 0, a rule after every fifth.
template <class Time, class Calls>
void zell_descendant_table(std::vector<Zel_Prof_Fun_Desc *> descs, const char *title, const char *header, Time time,
                           Calls calls) {
    // Sorts a copy, since descs is passed by value, so the caller's order by total time survives
    // for the stack traces. Descriptors with equal times keep that order.
    std::stable_sort(descs.begin(), descs.end(),
                     [&](const Zel_Prof_Fun_Desc *a, const Zel_Prof_Fun_Desc *b) { return time(a) > time(b); });
    fputs(title, stdout);
    fputs(kNote, stdout);
    zell_rule();
    printf(header, kTitles[0], kTitles[1], kTitles[2]);
    zell_rule();
    int printed = 0;
    for (const Zel_Prof_Fun_Desc *d : descs) {
        if (!(time(d) > 0)) continue;
        printf("%-42.*s %12d    %9.6f           %12.3f\n", zell_short_len(d->name), d->name, (int)calls(d), time(d),
               zell_per_call(time(d), calls(d)));
        if (++printed % 5 == 0) zell_rule();
    }
}

}  // namespace

// Interest is decided here, once: a later change of ZelE_Prof_Track does not reach descriptors
// that already exist. Names are not looked up first, so registering one name twice gives two
// descriptors. The zeroed block makes the sums start at 0 and next at null.
Zel_Prof_Fun_Desc *Zel_Prof_Fun_Register(const char *name) {
    if (name == nullptr) name = "";
    const size_t len = strlen(name);
    // The descriptor and its name copy in one block that is never released.
    auto *d = static_cast<Zel_Prof_Fun_Desc *>(calloc(1, sizeof(Zel_Prof_Fun_Desc) + len + 1));
    if (d == nullptr) return nullptr;
    char *copy = reinterpret_cast<char *>(d + 1);
    memcpy(copy, name, len + 1);
    d->name = copy;
    if (zell_is_interest(name)) {
        d->call_sources = Zel_Ll_Create();
        // The descriptor is not linked yet, so it can be freed without leaving a dangling entry in
        // the list.
        if (d->call_sources == nullptr) {
            free(d);
            return nullptr;
        }
    }
    if (ZelI_Prof_Fundesc_List_Tail != nullptr)
        ZelI_Prof_Fundesc_List_Tail->next = d;
    else
        ZelI_Prof_Fundesc_List_Head = d;
    ZelI_Prof_Fundesc_List_Tail = d;
    return d;
}

// Acts on the outermost activation only. The caller must count the activation in active after this
// call, and uncount it before Zel_Prof_Fun_Call_Track, which closes the window only when it sees
// active at 0.
void Zel_Prof_Fun_Begin(Zel_Prof_Fun_Desc *desc) {
    if (desc == nullptr || desc->active != 0 || desc->call_sources == nullptr) return;
    ZelI_Prof_Fun_Reg_Struct.depth = Zel_Fstack_Size();
    ZelI_Prof_Fun_Reg_Struct.name = Zel_Fstack_Fun_Name(0);
}

// Takes elapsed in seconds for one finished activation and returns 0 only for a null descriptor.
// The calls member is not advanced here.
int Zel_Prof_Fun_Call_Track(Zel_Prof_Fun_Desc *desc, double elapsed) {
    if (desc == nullptr) return 0;
    const bool recurse = ZelE_Prof_Track_Recurse != 0;
    const bool inner = desc->active != 0 && !recurse;  // an inner recursive activation, not counted
    // The window closes before the depth test below, so the function of interest is not booked as
    // its own descendant.
    if (desc->call_sources != nullptr && desc->active == 0) {
        ZelI_Prof_Fun_Reg_Struct.depth = -1;
        ZelI_Prof_Fun_Reg_Struct.name = nullptr;
    }
    if (ZelI_Prof_Fun_Reg_Struct.depth >= 0) {
        if (!inner) {
            desc->descendant_time += elapsed;
            desc->descendant_calls += 1;
        }
        // With the function of interest at stack size 3, a callee that ends at size 4 was called
        // by it directly. When recursion is tracked, a deeper callee also counts if its caller's
        // name is the same pointer that Zel_Prof_Fun_Begin stored.
        if (Zel_Fstack_Size() == ZelI_Prof_Fun_Reg_Struct.depth + 1 ||
            (recurse && Zel_Fstack_Fun_Name(1) == ZelI_Prof_Fun_Reg_Struct.name)) {
            desc->immediate_time += elapsed;
            desc->immediate_calls += 1;
        }
    }
    if (inner) return 1;
    desc->total_time += elapsed;
    if (desc->call_sources != nullptr) Zel_Profile_Call_Src_Track(desc->call_sources, 1, elapsed);
    return 1;
}

void Zel_Prof_Fun_Report(void) try {
    // Numbers in the report keep the "C" form whatever the client's locale.
    struct CLocale {
        // The destructor restores the locale, so the early return and an exception are covered as
        // well as the normal end.
        void *previous = zel_oe_c_locale_enter();
        ~CLocale() { zel_oe_c_locale_leave(previous); }
    } c_locale;
    const int before = ZelI_Prof_Disable;
    ZelI_Prof_Disable = 1;
    std::vector<Zel_Prof_Fun_Desc *> descs;
    // Sorting works on this vector of pointers; the linked list keeps its registration order.
    for (Zel_Prof_Fun_Desc *d = ZelI_Prof_Fundesc_List_Head; d != nullptr; d = d->next) descs.push_back(d);
    if (descs.empty()) {
        ZelI_Prof_Disable = before;
        return;
    }
    std::stable_sort(descs.begin(), descs.end(), [](const Zel_Prof_Fun_Desc *a, const Zel_Prof_Fun_Desc *b) {
        return a->total_time > b->total_time;
    });

    fputs("\n\nFunction Call Statistics\n", stdout);
    fputs(kNote, stdout);
    zell_rule();
    printf("%-38s %-16s    %-16s\n", kTitles[0], kTitles[1], kTitles[2]);
    zell_rule();
    double immediate_sum = 0;
    int interest = 0;
    Zel_Prof_Fun_Desc *focus = nullptr;
    int row = 0;
    for (Zel_Prof_Fun_Desc *d : descs) {
        printf("%-42.*s %12g    %9.6f           %12.3f\n", zell_short_len(d->name), d->name, d->calls, d->total_time,
               zell_per_call(d->total_time, d->calls));
        if (++row % 5 == 0) zell_rule();
        immediate_sum += d->immediate_time;
        if (d->call_sources != nullptr) {
            ++interest;
            focus = d;
        }
    }

    // The immediate and descendant sums do not record which function of interest they belong to,
    // so they can be attributed only when there is exactly one. A total of 2.0 seconds with 1.5 in
    // immediate callees then leaves a remainder of 0.5.
    if (interest == 1) {
        printf(
            "\nFunction:  %s\n  Total Time:  (%9.6f)\n  Time in Immediate Sub Functions:  (%9.6f)\n  Remainder "
            "(%9.6f)\n",
            focus->name, focus->total_time, immediate_sum, focus->total_time - immediate_sum);
        zell_descendant_table(
            descs, "\n\nFunction Call Statistics For Immediate Descendants of the Function of Interest\n",
            "%-38s %-16s    %-18s\n", [](const Zel_Prof_Fun_Desc *d) { return d->immediate_time; },
            [](const Zel_Prof_Fun_Desc *d) { return (double)d->immediate_calls; });
        zell_descendant_table(
            descs, "\n\nFunction Call Statistics For All Descendants of the Function of Interest\n",
            "%-38s %-16s    %-16s\n", [](const Zel_Prof_Fun_Desc *d) { return d->descendant_time; },
            [](const Zel_Prof_Fun_Desc *d) { return (double)d->descendant_calls; });
    } else {
        fputs("\n\nFunction of interest ambiguous.\n", stdout);
        fputs("Unable to calculate descendant profiles.\n\n", stdout);
    }

    fputs("\n\n---- Call Stack Traces ----\n", stdout);
    for (Zel_Prof_Fun_Desc *d : descs) {
        if (d->call_sources == nullptr) continue;
        printf("\n\n-- %.*s --\n", zell_short_len(d->name), d->name);
        Zel_Ll lines;
        Zel_Profile_Srclist_Desc_Get(d->call_sources, &lines);
        for (Zel_Ll_Cell *c = lines.head; c != nullptr; c = c->next)
            printf("%s\n", static_cast<const char *>(c->element));
        Zel_Textlist_Lines_Dealloc(&lines);
    }
    fflush(stdout);
    ZelI_Prof_Disable = before;
}
ZEL_OE_STD_CATCH_VOID

void Zel_Timer_Start(double *start) {
    if (start != nullptr) *start = zel_oe_monotonic_seconds();
}

double Zel_Timer_Value(double start) { return (zel_oe_monotonic_seconds() - start) * 1000000.0; }

void Zel_Perfmon_Start(const char *label) {
    snprintf(ZelI_Perfmon_String, sizeof ZelI_Perfmon_String, "%s", label ? label : "");
    printf("Performance monitor beginning: %s\n", ZelI_Perfmon_String);
    fflush(stdout);
    // The clock is read last, so that printing and flushing the label stay out of the measured
    // time. A second start overwrites the first, as there is one global start time.
    Zel_Timer_Start(&ZelI_Perfmon_Time);
}

int Zel_Perfmon_End(void) {
    // The clock is read before any other work, which keeps the locale switch and the output out of
    // the result.
    const double micros = Zel_Timer_Value(ZelI_Perfmon_Time);
    void *previous = zel_oe_c_locale_enter();
    printf("elapsed time from %s: %.12e\n", ZelI_Perfmon_String, micros);
    zel_oe_c_locale_leave(previous);
    fflush(stdout);
    return 1;
}
