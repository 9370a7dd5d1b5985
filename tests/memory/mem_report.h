// Captures the report (if any) that one library call makes, from the
// message block of the error package.
#ifndef ZEL_TEST_MEM_REPORT_H
#define ZEL_TEST_MEM_REPORT_H

#include <string>

#include "zel.h"

struct MemReport {
    bool made = false;
    std::string title, package, m1, m2;

    // Runs f and records the report it made.
    template <class F>
    static MemReport of(F &&f) {
        ZelI_Error_Mesg_Count = 0;
        f();
        MemReport r;
        if (ZelI_Error_Mesg_Count == 0) return r;
        r.made = true;
        r.title = ZelI_Error_Current_Title ? ZelI_Error_Current_Title : "";
        r.package = ZelI_Error_Mesg_Apc[2];
        r.m1 = ZelI_Error_Mesg_Apc[4];
        r.m2 = ZelI_Error_Mesg_Count > 5 ? ZelI_Error_Mesg_Apc[5] : "";
        return r;
    }
};

#endif
