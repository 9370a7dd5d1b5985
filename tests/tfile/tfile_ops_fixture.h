// A model-directory fixture in a temporary tree for the typed-file
// operation tests: two model directories A (the write directory) and B, a
// small type table, typed files written through the library, and the
// recoverable reports collected.
#ifndef TFILE_OPS_FIXTURE_H
#define TFILE_OPS_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zel.h"
#include "zel_test_home.h"

namespace tfile_ops_test {

enum Type { kModel, kInclude, kCsrc, kObject, kShobj, kParse, kArchive, kNumTypes };

inline const Zel_Tfile_Type_Rec kTypes[kNumTypes] = {
    {".mdl", "Model", 0, ZELC_TFILE_HDR_FULL, ZELC_TFILE_VERSION(3, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'),
     ZELC_TFILE_CHECKSUM_ON, 0, 0, 0},
    {".inc", "Model include", 0, ZELC_TFILE_HDR_NONE, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0,
     0, 0, 0},
    {".c", "C source", 1, ZELC_TFILE_HDR_NONE, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0,
     0},
    {".o", "Object", 1, ZELC_TFILE_HDR_NONE, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0, 0},
    {".so", "Shared object", 1, ZELC_TFILE_HDR_NONE, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0,
     0, 0},
    {".prs", "Parse file", 2, 0, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0, 0},
    {".a", "Archive", 3, ZELC_TFILE_HDR_NONE, ZELC_TFILE_VERSION(1, 0, 'A'), ZELC_TFILE_VERSION(1, 0, 'A'), 0, 0, 0, 0},
};

inline std::vector<std::string> &Reports() {
    static std::vector<std::string> r;
    return r;
}

inline void Record(const char *, const char *m1, const char *m2, const char *m3) {
    std::string s = m1;
    if (m2[0] != '\0' || m3[0] != '\0') s += std::string(" | ") + m2;
    if (m3[0] != '\0') s += std::string(" | ") + m3;
    Reports().push_back(s);
}

inline bool Reported(const std::string &text) {
    for (const auto &r : Reports())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

class TfileDirFixture : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Error_Reg_Recov_Handler(Record);
        Reports().clear();
        a_ = home_ + "/A";
        b_ = home_ + "/B";
        std::filesystem::create_directories(a_);
        std::filesystem::create_directories(b_);
        Zel_Tfile_Dir_Desc(kTypes, kNumTypes, 4);
        dirs_ = Zel_Textlist_Create();
        Zel_Textlist_Append(dirs_, a_.c_str(), b_.c_str(), ZELD_TL_END);
        Zel_Tfile_Dir_Build(dirs_);
        Reports().clear();
    }
    void TearDown() override {
        Zel_Tfile_Dir_Clear();
        ZelTestHome::TearDown();
    }
    // Builds the directory again from the disk.
    void Rebuild() {
        Zel_Tfile_Dir_Clear();
        Zel_Tfile_Dir_Build(dirs_);
        // The build's own warnings (a write directory it judges unwritable)
        // are not what the tests look at.
        Reports().clear();
    }
    // Writes a typed file through the library (into the write directory A,
    // or where the name is known), stamping a modification.
    void Save(int type, const std::string &name, const std::string &contents, int flags = ZELC_TFILE_UPDATE_MODIFY) {
        const int fd = Zel_Tfile_Open_Write(type, name.c_str());
        ASSERT_GE(fd, 0) << name;
        if (!contents.empty()) {
            ASSERT_EQ(Zel_File_Write_Block(fd, contents.data(), static_cast<int>(contents.size())), 1);
        }
        ASSERT_EQ(Zel_Tfile_Update_Close(fd, type, flags), 1);
    }
    // Writes a typed file and places it in B (the directory rebuilt).
    void SaveInB(int type, const std::string &name, const std::string &contents) {
        Save(type, name, contents);
        const std::string f = FileName(type, name);
        std::filesystem::rename(a_ + "/" + f, b_ + "/" + f);
        Rebuild();
    }
    static std::string FileName(int type, const std::string &name) { return name + kTypes[type].suffix; }
    // The directory's answer: the path of the name, or "-".
    static std::string PathOf(int type, const std::string &name) {
        char p[ZELC_TFILE_PATH_SIZE];
        return Zel_Tfile_Path(type, name.c_str(), p) == 1 ? std::string(p) : std::string("-");
    }
    static bool Present(const std::string &path) { return std::filesystem::exists(path); }
    // The contents after the header (the whole file for headerless types).
    std::string Contents(int type, const std::string &name) {
        const int fd = Zel_Tfile_Open_Read(type, name.c_str());
        if (fd < 0) return "<unreadable>";
        std::string s;
        char buf[4096];
        for (int n; (n = Zel_File_Read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
        Zel_Tfile_Close(fd);
        return s;
    }

    std::string a_, b_;
    Zel_Ll *dirs_ = nullptr;
};

}  // namespace tfile_ops_test

#endif
