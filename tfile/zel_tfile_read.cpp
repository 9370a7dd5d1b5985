// Versions of open typed files and the version-converting read.
#include <stdio.h>

#include "tfile/zel_tfile_int.h"
#include "tfile/zel_tfile_read_int.h"
#include "zel_error.h"

namespace {}  // namespace

void *zel_tfile_read_version(int fd, int32_t v, int n, const Zel_Tfile_Reader *table, int32_t *status, void *argument) {
    int32_t local = 0;
    if (status == nullptr) status = &local;
    if (v == 0) {
        *status = ZELC_TFILE_READ_FAILED;
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Error while reading version number", nullptr, nullptr);
        return nullptr;
    }
    // The last record whose version is at most the file's.
    int chosen = -1;
    for (int i = (table != nullptr ? n : 0) - 1; i >= 0; --i) {
        if (table[i].version <= v) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        char text[64];
        snprintf(text, sizeof text, "%d.%d.%c", (v >> 16) & 0xff, (v >> 8) & 0xff, static_cast<char>(v & 0xff));
        Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "No appropriate converter for version.", text, nullptr);
        *status = ZELC_TFILE_READ_FAILED;
        return nullptr;
    }
    if (table[chosen].reader == nullptr) {
        *status = ZELC_TFILE_READ_FAILED;
        Zel_Error_Print(ZELD_ERROR_ABORT, zel_tfile_package, "Tfile reader is NULL", nullptr, nullptr);
        return nullptr;
    }
    *status = ZELC_TFILE_READ_CURRENT;
    void *model = table[chosen].reader(fd, status, argument);
    // A reader signals failure by a null model or by status 2.
    if (model == nullptr || *status == ZELC_TFILE_READ_FAILED) {
        *status = ZELC_TFILE_READ_FAILED;
        return nullptr;
    }
    if (chosen == n - 1) {
        *status = ZELC_TFILE_READ_CURRENT;
        return model;
    }
    *status = ZELC_TFILE_READ_CONVERTED;
    for (int i = chosen; i < n - 1; ++i) {
        if (table[i].converter == nullptr) {
            *status = ZELC_TFILE_READ_FAILED;
            Zel_Error_Print(ZELD_ERROR_ABORT, zel_tfile_package, "Tfile converter is NULL", nullptr, nullptr);
            return nullptr;
        }
        model = table[i].converter(model, status, argument);
        // A converter that gives no model has failed as surely as one that
        // says so: never report a conversion with nothing to show for it.
        if (*status == ZELC_TFILE_READ_FAILED || model == nullptr) {
            *status = ZELC_TFILE_READ_FAILED;
            Zel_Error_Print(ZELD_ERROR_RECOVER, zel_tfile_package, "Error while converting model.", nullptr, nullptr);
            return nullptr;
        }
        *status = ZELC_TFILE_READ_CONVERTED;
    }
    return model;
}
