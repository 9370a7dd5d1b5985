// Version-converting read of real typed files written in each of three
// formats, and the version queries of open descriptors.
#include <gtest/gtest.h>

#include <string>

#include "tfile_ops_fixture.h"

namespace tfile_ops_test {
namespace {

// Reads typed files from disk through Zel_Tfile_Open_Read and Zel_Tfile_Read, with each file
// stamped as one of several format versions. The version in the file selects a reader, and the
// converters then append the fields that its format lacks. Readers prefix the text with their
// format number and count their calls through the user argument, so the result shows the path
// taken. The type table's version range is shared state that the tests alter: it decides what can
// be opened at all, before the reader table is consulted. The version queries are also checked on
// descriptors that were opened without the typed-file layer.
constexpr int32_t V1 = ZELC_TFILE_VERSION(1, 0, 'A'), V2 = ZELC_TFILE_VERSION(2, 0, 'A'),
                  V3 = ZELC_TFILE_VERSION(3, 0, 'A');

// Format 1 holds "name", format 2 "name;size", format 3 "name;size;colour".
// Each reader reads its own format; converters add the missing field.
std::string *ReadAll(int fd) {
    // The caller owns the string. Reading goes on from the descriptor's current position until a
    // read returns zero or less, and appending by count keeps any NUL bytes.
    auto *s = new std::string;
    char buf[256];
    for (int n; (n = Zel_File_Read(fd, buf, sizeof buf)) > 0;) s->append(buf, static_cast<size_t>(n));
    return s;
}
template <int F>
void *Reader(int fd, int32_t *, void *arg) {
    ++*static_cast<int *>(arg);
    std::string *s = ReadAll(fd);
    s->insert(0, "r" + std::to_string(F) + ":");
    return s;
}
void *Conv12(void *m, int32_t *, void *) {
    *static_cast<std::string *>(m) += ";size=1";
    return m;
}
void *Conv23(void *m, int32_t *, void *) {
    *static_cast<std::string *>(m) += ";colour=none";
    return m;
}
void *FailingConv23(void *m, int32_t *status, void *) {
    // The model is freed here because returning null leaves the caller no pointer to free it
    // through.
    delete static_cast<std::string *>(m);
    *status = 2;
    return nullptr;
}
const Zel_Tfile_Reader kTable[] = {{V1, Reader<1>, Conv12}, {V2, Reader<2>, Conv23}, {V3, Reader<3>, nullptr}};

class ReadFiles : public TfileDirFixture {
protected:
    // Writes a model file as a program of format v would.
    void SaveAs(int32_t v, const std::string &name, const std::string &contents) {
        // A save stamps the type's current version into the file, so that entry is changed for the
        // duration of the save. It has to be put back, or later opens would be judged against the
        // wrong range. A failed ASSERT inside Save returns only from Save, so the restore still
        // runs.
        const int32_t current = ZelI_Tfile_Directory[kModel].current_version;
        ZelI_Tfile_Directory[kModel].current_version = v;
        Save(kModel, name, contents);
        ZelI_Tfile_Directory[kModel].current_version = current;
    }
};

TEST_F(ReadFiles, FilesOfEachVersionReadToTheCurrentForm) {
    // The type table starts its range at 1.0.A. Lowering the limit to 1.0.0 lets "old" be opened,
    // so that the refusal comes from the reader table and not from the open.
    ZelI_Tfile_Directory[kModel].oldest_version = ZELC_TFILE_VERSION(1, 0, '0');
    SaveAs(V1, "one", "gear");
    SaveAs(ZELC_TFILE_VERSION(2, 0, 'C'), "two", "gear;size=5");
    SaveAs(V3, "three", "gear;size=5;colour=red");
    SaveAs(ZELC_TFILE_VERSION(1, 0, '0'), "old", "gear");
    struct {
        const char *name;
        int32_t version, status;
        const char *model, *report;
    } rows[] = {
        {"one", V1, 1, "r1:gear;size=1;colour=none", ""},
        {"two", ZELC_TFILE_VERSION(2, 0, 'C'), 1, "r2:gear;size=5;colour=none", ""},
        {"three", V3, 0, "r3:gear;size=5;colour=red", ""},
        {"old", ZELC_TFILE_VERSION(1, 0, '0'), 2, nullptr, "No appropriate converter for version. | 1.0.0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Reports().clear();
        const int fd = Zel_Tfile_Open_Read(kModel, r.name);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Zel_Tfile_Version(fd), r.version);
        EXPECT_EQ(Zel_Tfile_App_Version_Get(fd), ZELC_TFILE_APP_VERSION);
        int calls = 0;
        int32_t status = -1;
        auto *m = static_cast<std::string *>(Zel_Tfile_Read(fd, 3, kTable, &status, &calls));
        // The readers have already copied the contents into a string, so the model stays valid
        // after the close.
        Zel_Tfile_Close(fd);
        EXPECT_EQ(status, r.status);
        if (r.model != nullptr) {
            ASSERT_NE(m, nullptr);
            // For "one", the reader makes "r1:gear", the first converter adds ";size=1" and the
            // second adds ";colour=none".
            EXPECT_EQ(*m, r.model);
            // One reader runs per file whatever its age; the remaining distance is covered by
            // converters.
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(Reports().empty()) << Reports().front();
        } else {
            EXPECT_EQ(m, nullptr);
            ASSERT_EQ(Reports().size(), 1u);
            EXPECT_EQ(Reports()[0], r.report);
        }
        delete m;
    }
}

TEST_F(ReadFiles, VersionsOutsideTheTypesRangeAreRefusedAtOpen) {
    // The type accepts 1.0.A to 3.0.A, so 3.0.B is just above the range and 0.9.A just below it.
    SaveAs(ZELC_TFILE_VERSION(3, 0, 'B'), "newer", "x");
    SaveAs(ZELC_TFILE_VERSION(0, 9, 'A'), "older", "x");
    int status = 0;
    EXPECT_LT(Zel_Tfile_Open_Status(ZELC_TFILE_READ, kModel, "newer", 0, nullptr, &status, 0), 0);
    EXPECT_EQ(status, ZELC_TFILE_BAD_VERSION);
    EXPECT_LT(Zel_Tfile_Open_Status(ZELC_TFILE_READ, kModel, "older", 0, nullptr, &status, 0), 0);
    EXPECT_EQ(status, ZELC_TFILE_BAD_VERSION);
}

TEST_F(ReadFiles, FailingConverterOnASavedFileGivesStatusTwoAndAReport) {
    SaveAs(V2, "two", "gear;size=5");
    const Zel_Tfile_Reader table[] = {
        {V1, Reader<1>, Conv12}, {V2, Reader<2>, FailingConv23}, {V3, Reader<3>, nullptr}};
    const int fd = Zel_Tfile_Open_Read(kModel, "two");
    ASSERT_GE(fd, 0);
    int calls = 0;
    int32_t status = -1;
    // A 2.0.C or 2.0.A file needs one conversion, from format 2 to 3, and that is the step which
    // fails here.
    EXPECT_EQ(Zel_Tfile_Read(fd, 3, table, &status, &calls), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(Reported("Error while converting model."));
    Zel_Tfile_Close(fd);
}

TEST_F(ReadFiles, DescriptorsWithoutARecordedVersionAnswerZeroAndKeepTheirPosition) {
    Save(kModel, "m", "contents");
    const std::string path = a_ + "/m.mdl";
    // Opened through the plain file table: no version was recorded.
    const int plain = Zel_File_Open(path.c_str(), ZELC_FILE_READ);
    ASSERT_GE(plain, 0);
    // The version query has to read the header at the front of the file, so a position well away
    // from the start shows whether it is put back.
    ASSERT_EQ(Zel_File_Seek(plain, 600), 1);
    EXPECT_EQ(Zel_Tfile_Version(plain), 0);
    int32_t stamp = -1;
    EXPECT_EQ(Zel_Tfile_App_Version_Timestamp_Get(plain, &stamp), ZELC_TFILE_APP_VERSION);
    EXPECT_GT(stamp, 0);                       // the save stamped a modification
    EXPECT_EQ(Zel_File_Position(plain), 600);  // restored
    int calls = 0;
    int32_t status = -1;
    EXPECT_EQ(Zel_Tfile_Read(plain, 3, kTable, &status, &calls), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(Reported("Error while reading version number"));
    // No reader was called, so a missing version is refused before anything touches the contents.
    EXPECT_EQ(calls, 0);
    Zel_File_Close(plain);
    // Without a header, and outside the table.
    WriteFile(home_ + "/plain.txt", "no header here");
    const int bare = Zel_File_Open((home_ + "/plain.txt").c_str(), ZELC_FILE_READ);
    // Reset to -1 so that the 0 expected below proves the call writes the stamp even when it finds
    // no header.
    stamp = -1;
    EXPECT_EQ(Zel_Tfile_App_Version_Timestamp_Get(bare, &stamp), 0);
    EXPECT_EQ(stamp, 0);
    Zel_File_Close(bare);
    for (int fd : {-1, 128, 100000}) {
        EXPECT_EQ(Zel_Tfile_Version(fd), 0);
        EXPECT_EQ(Zel_Tfile_App_Version_Get(fd), 0);
    }
}

}  // namespace
}  // namespace tfile_ops_test
