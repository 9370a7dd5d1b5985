// The fault loop: every failure point of an operation, one run each.
//
// ZelFaultLoop runs a body again and again with one fault hook armed at
// N = 0, 1, 2, ...: the N+1-th allocation (or open, or read) fails, or the
// write after N bytes.  The loop stops after the first run in which the hook
// injected nothing: the operation then ran to its end and every earlier run
// met a different failure point.  Each run is traced with its fault point,
// so a failing expectation names "heap fault at 3".
//
// After each run, with the hook disarmed, the loop calls the caller's check,
// which verifies the operation's failure result and that the structure or
// file it worked on holds what it held (or the new contents, on success),
// and releases or undoes what a successful operation produced.  Then the
// loop checks that nothing was lost: the live blocks of the three
// allocators are as they were before the run, and, under AddressSanitizer,
// the heap has no unreachable block.
//
// Recoverable reports made by the failing operations go to a silent handler
// while the loop runs; the reports are counted in ZelFaultRun::reports.
#ifndef ZEL_FAULT_LOOP_H
#define ZEL_FAULT_LOOP_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

enum class ZelFault {
    Heap,      // zel_oe_heap_fail_after: the N+1-th allocation and all later ones fail
    HeapOnce,  // zel_oe_heap_fail_once_after: only the N+1-th allocation fails
    Write,     // zel_oe_file_write_fault_set: writes fail after N bytes (ENOSPC)
    Open,      // zel_oe_file_open_fault_set: the N+1-th open and all later ones fail
    Read,      // zel_oe_file_read_fault_set: the N+1-th read and all later ones fail
    Socket,    // zel_oe_sock_fault_set: the N+1-th socket connect, accept, send or receive and all later ones fail
};

// What one run saw, handed to the check.
struct ZelFaultRun {
    int64_t point;  // N
    bool injected;  // the hook refused at least one call in this run
    int reports;    // recoverable reports made during the run
    // The first of those reports: its title, package string and messages.
    std::string title, package, message, message2, message3;
    // "message | message2 | message3", the empty ones left out.
    std::string Text() const;
};

struct ZelFaultLoopOptions {
    // Distance between successive fault points (write faults count bytes,
    // where a step above 1 keeps long writes affordable).
    int64_t step = 1;
    // The loop fails when no run completes by this point.
    int64_t limit = 5000;
    // Compare the allocators' live blocks before and after each run.  Off
    // for operations whose successful result cannot be undone (a category
    // or an object type registered for good).
    bool balanced = true;
};

// Runs body(N) for N = 0, step, 2 step, ... under the fault, then check(run)
// after each, until a run injects nothing.  Returns the number of runs in
// which a fault was injected: the failure points the body exercised.
int ZelFaultLoop(ZelFault fault, const std::function<void(int64_t)> &body,
                 const std::function<void(const ZelFaultRun &)> &check, const ZelFaultLoopOptions &options = {});

// What the three allocators hold for their callers, from their own
// bookkeeping: general bytes (headers included, the error reporter's reserve
// left out), categorized blocks and elements, pooled objects handed out.
struct ZelLiveMemory {
    int64_t general_bytes = 0;
    int64_t categorized_blocks = 0;
    int64_t categorized_elements = 0;
    int64_t pooled_objects = 0;
    bool operator==(const ZelLiveMemory &) const = default;
};
ZelLiveMemory ZelLiveMemoryNow();
std::string ZelLiveMemoryText(const ZelLiveMemory &m);

// Holds every object a pooled type can hand out without a new block, so
// that the next object of the type is a failure point (a pool serves from
// the blocks it holds without asking the heap).  Gives them back when it
// goes out of scope.
class ZelPoolFull {
public:
    explicit ZelPoolFull(struct Zel_Poolmem_Desc *type);
    ~ZelPoolFull();
    ZelPoolFull(const ZelPoolFull &) = delete;
    ZelPoolFull &operator=(const ZelPoolFull &) = delete;

private:
    std::vector<void *> held_;
};

// Prints "fault points: <what> <fault> <points>" (the figure the closing
// notes of the fault work quote) and records it as a test property.
void ZelFaultPointsPrint(const char *what, ZelFault fault, int points);

// Name of a fault kind ("heap", "heap once", "write", "open", "read", "socket").
const char *ZelFaultName(ZelFault fault);

#endif
