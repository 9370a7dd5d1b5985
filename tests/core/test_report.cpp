// The report helper: texts cut where the shared 256-byte buffer cut them,
// and the shared buffer left to its owner except where the library keeps a
// report's text in it.

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/zel_error_int.h"
#include "core/zel_report.h"
#include "zel.h"

namespace {

std::string g_m1, g_m2;

void capture(const char *, const char *m1, const char *m2, const char *) {
    g_m1 = m1;
    g_m2 = m2;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        zel_mem_init();
        zel_error_init();
        Zel_Error_Reg_Recov_Handler(capture);
    }
    void TearDown() override { Zel_Error_Reg_Recov_Handler(nullptr); }
};

TEST_F(Report, TextsAreCutToTheirBuffer) {
    const std::string long_path(400, 'p');
    // The handler gets the whole text, at most 255 characters of it.
    zel_report(ZELD_ERROR_RECOVER, zel_core_package, "file (%s) not found", long_path.c_str());
    EXPECT_EQ(g_m1, "file (" + std::string(249, 'p'));
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_core_package, "first", Zel_Report_Text<8>(" time_in_msecs is %d", 12),
                    nullptr);
    EXPECT_EQ(g_m1, "first");
    EXPECT_EQ(g_m2, " time_i");
    Zel_Error_Print(ZELD_ERROR_RECOVER, zel_core_package, Zel_Report_Text("Line index (%d)", 7),
                    Zel_Report_Text("File Descriptor: %d", 9), nullptr);
    EXPECT_EQ(g_m1, "Line index (7)");
    EXPECT_EQ(g_m2, "File Descriptor: 9");
}

// A library that composed its reports in ZelI_Error_String would overwrite
// what a client keeps there; only a categorized block released twice leaves
// its text in it.
TEST_F(Report, SharedBufferHoldsOnlyTheDoubleReleaseText) {
    strcpy(ZelI_Error_String, "client text");
    Zel_Ll *tl = Zel_Textlist_Create();
    char line[ZELC_TL_LINE_MAX + 1];
    EXPECT_EQ(Zel_Textlist_Line_Get(tl, 5, line), -1);
    EXPECT_EQ(g_m1, "Line index (5) exceeds greatest allocated line index.");
    Zel_Unimem_Alloc_Error_Print(100);
    EXPECT_NE(g_m1.find("request = 100 bytes"), std::string::npos);
    EXPECT_STREQ(ZelI_Error_String, "client text");

    void *p = Zel_Catmem_Alloc(ZelI_Obtype_Double, 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Zel_Catmem_Dealloc(p), 1);
    EXPECT_EQ(Zel_Catmem_Dealloc(p), -1);
    EXPECT_STREQ(ZelI_Error_String, "Address has already been deallocated.");
    strcpy(ZelI_Error_String, "client text");
    EXPECT_EQ(Zel_Unimem_Free(p), -1);
    EXPECT_STREQ(ZelI_Error_String, "Address has already been deallocated.");
    Zel_Textlist_Destroy(tl);
}

}  // namespace
