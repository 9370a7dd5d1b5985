// Version-converting read: a chain of three formats with a reader per
// format and converters between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfile/zel_tfile_read_int.h"
#include "zel.h"
#include "zel_test_home.h"

namespace {

// Drives zel_tfile_read_version with a table of fake readers and converters, so no real file is
// needed. The version picks one reader, and the converters from that record onwards then lift the
// model to the last format. Each step adds to the model's trail, which lets a test check exactly
// which steps ran and in what order. Globals choose how the format 2 steps fail and collect the
// reports, so SetUp has to reset them before each test. A version packs major, minor and letter
// into one ordered integer: 1.0.A is 0x010041.
constexpr int32_t V(int major, int minor, char letter) { return major << 16 | minor << 8 | letter; }

// A model: the format it is in and the steps that made it.
struct Model {
    int format;
    std::string trail;
};

std::vector<std::string> g_reports;
void Record(const char *, const char *m1, const char *m2, const char *) {
    // The second message is joined on only when it is not empty, so a report without details
    // compares equal to its bare text.
    g_reports.push_back(std::string(m1) + (m2[0] != '\0' ? std::string(" | ") + m2 : ""));
}

// What each step does, set per case.
enum Behaviour { kGood, kNull, kStatus2 };
Behaviour g_reader2 = kGood, g_conv2 = kGood;

template <int F>
void *Reader(int fd, int32_t *status, void *arg) {
    // Descriptor 7 is never read from here; it and the address of g_reports only prove that both
    // arguments reach the reader unchanged.
    EXPECT_EQ(fd, 7);
    EXPECT_EQ(arg, &g_reports);
    if (F == 2 && g_reader2 == kNull) return nullptr;
    if (F == 2 && g_reader2 == kStatus2) {
        *status = 2;  // a failing step keeps what it made; here, a model it does not hand over
        // Static storage, because the test expects null back for this status and so has no pointer
        // through which to free a heap model.
        static Model kept{F, "kept"};
        return &kept;
    }
    return new Model{F, "r" + std::to_string(F)};
}

template <int F>
void *Converter(void *model, int32_t *status, void *) {
    auto *m = static_cast<Model *>(model);
    EXPECT_EQ(m->format, F);
    EXPECT_EQ(*status, 1);  // the read already counts as converted
    // The converter owns the model it is given, so it frees it before returning null; nobody else
    // would.
    if (F == 2 && g_conv2 == kNull) {
        delete m;
        return nullptr;
    }
    if (F == 2 && g_conv2 == kStatus2) {
        *status = 2;
        delete m;
        static Model kept{F, "kept"};
        return &kept;
    }
    // The model is changed in place and passed on: from version 1.0.A the trail grows from "r1" to
    // "r1 c1" and then "r1 c1 c2".
    m->format = F + 1;
    m->trail += " c" + std::to_string(F);
    return m;
}

// Records stand in ascending version order, and the last needs no converter because its format is
// the current one.
const Zel_Tfile_Reader kTable[] = {
    {V(1, 0, 'A'), Reader<1>, Converter<1>},
    {V(2, 0, 'A'), Reader<2>, Converter<2>},
    {V(3, 0, 'A'), Reader<3>, nullptr},
};

class Read : public ZelTestHome {
protected:
    void SetUp() override {
        ZelTestHome::SetUp();
        Zel_Open(0, nullptr);
        Zel_Error_Reg_Recov_Handler(Record);
        g_reports.clear();
        g_reader2 = g_conv2 = kGood;
    }
};

TEST_F(Read, EachVersionIsReadAndBroughtToTheCurrentForm) {
    // The character '0' (48) sorts below 'A' (65), so 1.0.0 lies before the first record and is
    // refused, while 1.9.Z still falls to the 1.0.A reader. Version 0 has a message of its own.
    struct Row {
        int32_t version;
        int32_t status;
        const char *trail;  // null: no model
        const char *report;
    } rows[] = {
        {V(1, 0, 'A'), 1, "r1 c1 c2", ""},
        {V(1, 9, 'Z'), 1, "r1 c1 c2", ""},
        {V(2, 0, 'C'), 1, "r2 c2", ""},  // between records: the lower one's reader
        {V(3, 0, 'A'), 0, "r3", ""},
        {V(4, 1, 'B'), 0, "r3", ""},  // newer than the table: the last reader
        {V(1, 0, '0'), 2, nullptr, "No appropriate converter for version. | 1.0.0"},
        {V(0, 0, 'A'), 2, nullptr, "No appropriate converter for version. | 0.0.A"},
        {0, 2, nullptr, "Error while reading version number"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.version);
        g_reports.clear();
        int32_t status = -1;
        auto *m = static_cast<Model *>(zel_tfile_read_version(7, r.version, 3, kTable, &status, &g_reports));
        EXPECT_EQ(status, r.status);
        if (r.trail == nullptr) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->format, 3);
            EXPECT_EQ(m->trail, r.trail);
            delete m;
        }
        if (r.report[0] == '\0') {
            EXPECT_TRUE(g_reports.empty());
        } else {
            ASSERT_EQ(g_reports.size(), 1u);
            EXPECT_EQ(g_reports[0], r.report);
        }
    }
}

TEST_F(Read, FailingStepsGiveTheFailedStatusAndNoModel) {
    struct Row {
        Behaviour reader2, conv2;
        const char *report;
    } rows[] = {
        {kNull, kGood, ""},
        {kStatus2, kGood, ""},
        {kGood, kStatus2, "Error while converting model."},
        {kGood, kNull, "Error while converting model."},  // a null model is never a success
    };
    for (const Row &r : rows) {
        g_reports.clear();
        g_reader2 = r.reader2;
        g_conv2 = r.conv2;
        int32_t status = -1;
        // Starting at 2.0.A runs just the format 2 reader and converter, the two steps whose
        // behaviour the rows set.
        void *m = zel_tfile_read_version(7, V(2, 0, 'A'), 3, kTable, &status, &g_reports);
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(status, 2);
        // A failing reader adds no report of its own here, whereas a failing converter adds
        // exactly one.
        EXPECT_EQ(g_reports.size(), r.report[0] == '\0' ? 0u : 1u);
        if (!g_reports.empty()) {
            EXPECT_EQ(g_reports[0], r.report);
        }
    }
}

TEST_F(Read, EmptyTableRefusesEveryVersion) {
    int32_t status = -1;
    EXPECT_EQ(zel_tfile_read_version(7, V(1, 0, 'A'), 0, kTable, &status, nullptr), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(zel_tfile_read_version(7, V(1, 0, 'A'), 3, nullptr, &status, nullptr), nullptr);
    EXPECT_EQ(status, 2);
}

TEST_F(Read, NullReaderOrConverterEndsTheProgram) {
    const Zel_Tfile_Reader no_reader[] = {{V(1, 0, 'A'), nullptr, Converter<1>}, {V(2, 0, 'A'), Reader<2>, nullptr}};
    const Zel_Tfile_Reader no_conv[] = {{V(1, 0, 'A'), Reader<1>, nullptr}, {V(2, 0, 'A'), Reader<2>, nullptr}};
    int32_t status = 0;
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run and the
    // later checks still execute.
    EXPECT_EXIT(zel_tfile_read_version(7, V(1, 0, 'A'), 2, no_reader, &status, &g_reports),
                ::testing::ExitedWithCode(255), "Tfile reader is NULL");
    EXPECT_EXIT(zel_tfile_read_version(7, V(1, 0, 'A'), 2, no_conv, &status, &g_reports),
                ::testing::ExitedWithCode(255), "Tfile converter is NULL");
    // A null converter of a record that is not needed is never looked at.
    void *m = zel_tfile_read_version(7, V(2, 0, 'A'), 2, no_conv, &status, &g_reports);
    EXPECT_EQ(status, 0);
    delete static_cast<Model *>(m);
}

}  // namespace
