// Loading a parse-format typed file from the model directory.
#include <stdio.h>

#include <string>
#include "core/zel_report.h"
#include "tfile/zel_tfile_parse_int.h"
#include "platform/zel_oe_std.h"
#include "zel_error.h"
#include "zel_file.h"
#include "zel_tfile.h"
#include "zel_tfile_dir.h"

// Turns a type and name into a path, opens the file, reads it whole into memory and hands the
// bytes to zel_tfile_parse_text, which sets the final status. The caller's status may be null: a
// local then takes its place, so the rest of the code writes through the pointer without testing
// it.
Zel_Tfile_Parse *Zel_Tfile_Parse_File_Load(const char *name, int type, int32_t *status) try {
    int32_t local = 0;
    if (status == nullptr) status = &local;
    *status = ZELC_TFILE_PARSE_OK;
    char path[ZELC_FILE_PATH_SIZE];
    if (name == nullptr || Zel_Tfile_Path(type, name, path) != 1) {
        *status = ZELC_TFILE_PARSE_NO_ENTRY;
        return nullptr;
    }
    const int fd = Zel_Tfile_Open_Read(type, name);
    if (fd < 0) {
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_parse_package,
                        Zel_Report_Text("Zel Parse error: file (%s)", name), "", nullptr);
        *status = ZELC_TFILE_PARSE_OPEN_FAILED;
        return nullptr;
    }
    // Everything from the file start to the end, in large reads.
    std::string text;
    try {
        char buf[65536];
        for (;;) {
            const int got = Zel_File_Read(fd, buf, sizeof buf);
            if (got <= 0) break;
            text.append(buf, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc &) {
        // The descriptor is closed here because this path returns before the close below, and the
        // catch around the whole function cannot see fd.
        Zel_Tfile_Close(fd);
        *status = ZELC_TFILE_PARSE_NO_MEMORY;
        return nullptr;
    }
    Zel_Tfile_Close(fd);
    return zel_tfile_parse_text(name, text.data(), text.size(), status);
}
ZEL_OE_STD_CATCH(nullptr)
