// Shared fixture of the file tests: a temporary home, the library opened,
// and the recoverable reports collected.
#ifndef FILE_TEST_UTIL_H
#define FILE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

inline std::vector<std::string> &Reports() {
    static std::vector<std::string> r;
    return r;
}

inline void RecordReport(const char *, const char *m1, const char *m2, const char *m3) {
    Reports().push_back(std::string(m1 ? m1 : "") + " | " + (m2 ? m2 : "") + " | " + (m3 ? m3 : ""));
}

// True when some collected report contains text.
inline bool Reported(const std::string &text) {
    for (const auto &r : Reports())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// True when the last composed message block (any category) contains text.
inline bool Composed(const std::string &text) {
    for (int i = 0; i < ZELC_ERROR_MESG_LINES; ++i)
        if (strstr(ZelI_Error_Mesg[i], text.c_str()) != nullptr) return true;
    return false;
}

class FileTest : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        static char a0[] = "file_test";
        static char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        Zel_Error_Reg_Recov_Handler(RecordReport);
        Reports().clear();
    }
};

#endif
