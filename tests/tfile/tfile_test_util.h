// Shared fixture of the typed-file tests: a temporary home with two model
// directories A and B, the library opened, a small type table declared, and
// the reports of every category collected.
#ifndef TFILE_TEST_UTIL_H
#define TFILE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace tft {

inline std::vector<std::string> &Reports() {
    static std::vector<std::string> r;
    return r;
}

inline void Record(const char *title, const char *m1, const char *m2, const char *m3) {
    Reports().push_back(std::string(title ? title : "") + " | " + (m1 ? m1 : "") + " | " + (m2 ? m2 : "") + " | " +
                        (m3 ? m3 : ""));
}

inline bool Reported(const std::string &text) {
    for (const auto &r : Reports())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

inline int CountReported(const std::string &text) {
    int n = 0;
    for (const auto &r : Reports())
        if (r.find(text) != std::string::npos) ++n;
    return n;
}

// Type indexes of the test table.
enum {
    kMdl = 0,     // ".mdl", full header, checksum, version 2.0.A (oldest 1.0.A), dates recorded
    kObj = 1,     // ".obj", header without comments, no checksum
    kTxt = 2,     // ".txt", no header
    kAsuf = 3,    // ".amd", architecture suffix
    kInc = 4,     // ".hdr", header carried by an include file
    kSrc = 5,     // ".c", the include source
    kAttrs = 26,  // ".env", the env attrs file
    kUnbuf = 29,  // ".ub", unbuffered
    kTypes = 30
};

inline const Zel_Tfile_Type_Rec *Types() {
    static Zel_Tfile_Type_Rec t[kTypes];
    static bool init = false;
    if (!init) {
        init = true;
        for (int i = 0; i < kTypes; ++i) {
            Zel_Tfile_Type_Rec &r = t[i];
            memset(&r, 0, sizeof r);
            snprintf(r.suffix, sizeof r.suffix, ".t%c%c", 'a' + i / 26, 'a' + i % 26);
            snprintf(r.description, sizeof r.description, "type %d", i);
            r.header_type = 0;
            r.current_version = ZELC_TFILE_VERSION(1, 0, 'A');
            r.oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
        }
        auto set = [&](int i, const char *suf, const char *desc, int hdr, int cur, int old, int ck, int arch, int opt) {
            snprintf(t[i].suffix, sizeof t[i].suffix, "%s", suf);
            snprintf(t[i].description, sizeof t[i].description, "%s", desc);
            t[i].header_type = hdr;
            t[i].current_version = cur;
            t[i].oldest_version = old;
            t[i].checksum_flag = ck;
            t[i].arch_suffix_flag = arch;
            t[i].options = opt;
            t[i].class_id = i == kObj ? 0 : i;
        };
        set(kMdl, ".mdl", "model", 8, 0x20041, 0x10041, 32, 0, 1);
        set(kObj, ".obj", "object", 0, 0x10041, 0x10041, 0, 0, 0);
        set(kTxt, ".txt", "text", 1, 0x10041, 0x10041, 0, 0, 0);
        set(kAsuf, ".amd", "arch model", 8, 0x10041, 0x10041, 32, 128, 0);
        set(kInc, ".hdr", "include header", 2, 0x10041, 0x10041, 0, 0, 0);
        set(kSrc, ".c", "include source", 1, 0x10041, 0x10041, 0, 0, 0);
        set(kAttrs, ".env", "env attrs", 8, 0x10041, 0x10041, 32, 0, 0);
        set(kUnbuf, ".ub", "unbuffered", 8, 0x10041, 0x10041, 32, 0, 0);
    }
    return t;
}

class TfileTest : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        static char a0[] = "tfile_test";
        static char *argv[] = {a0, nullptr};
        Zel_Open(1, argv);
        Zel_Error_Reg_Recov_Handler(Record);
        Reports().clear();
        dir_a_ = Path("A");
        dir_b_ = Path("B");
        std::filesystem::create_directories(dir_a_);
        std::filesystem::create_directories(dir_b_);
        ZelE_Error_Diag_Enable = 1;
        // The write directory starts as the working directory: keep it inside the home.
        Zel_File_Dir_Current_Set(home_.c_str());
        if (DeclareTable()) Zel_Tfile_Dir_Desc(Types(), kTypes, kTypes);
    }
    // Whether SetUp declares the test type table.
    virtual bool DeclareTable() const { return true; }
    // Builds the directory over A then B.
    void Build() {
        Zel_Ll *l = Zel_Textlist_Create();
        Zel_Textlist_Append(l, dir_a_.c_str(), dir_b_.c_str(), ZELD_TL_END);
        Zel_Tfile_Dir_Build(l);
        dirs_ = l;  // kept alive as long as the directory
    }
    std::string A(const std::string &f) const { return dir_a_ + "/" + f; }
    std::string B(const std::string &f) const { return dir_b_ + "/" + f; }
    std::string PathOf(int type, const char *name) {
        char p[ZELC_TFILE_PATH_SIZE];
        return Zel_Tfile_Path(type, name, p) == 1 ? std::string(p) : std::string();
    }
    // Writes a typed file through the library: header, contents, update-close.
    int Save(int type, const char *name, const std::string &contents, int mode = ZELC_TFILE_WRITE) {
        const int fd = Zel_Tfile_Open(mode, type, name, 0, nullptr);
        if (fd < 0) return -1;
        if (!contents.empty() && Zel_File_Write_Block(fd, contents.data(), static_cast<int>(contents.size())) != 1)
            return -1;
        return Zel_Tfile_Update_Close(fd, type, 0);
    }
    // The contents of a typed file read through a verified open ("<fail>").
    std::string Load(int type, const char *name, int *status = nullptr) {
        int st = 0;
        const int fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ | ZELC_FILE_QUIET, type, name, 0, nullptr, &st, 0);
        if (status != nullptr) *status = st;
        if (fd < 0) return "<fail>";
        std::string out;
        char buf[4096];
        int n;
        while ((n = Zel_File_Read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        Zel_Tfile_Close(fd);
        return out;
    }

    std::string dir_a_, dir_b_;
    Zel_Ll *dirs_ = nullptr;
};

}  // namespace tft

#endif
