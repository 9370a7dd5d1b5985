// The message language over arbitrary formats, tab stops, indentation and
// banner widths.  The format is cut into pieces that each end with at most
// one argument directive, so that every directive receives an argument of
// its own type.
#include <stdint.h>
#include <string.h>

#include <string>

#include "zel_console.h"
#include "zel_msg.h"

namespace {
size_t g_out = 0;
int Swallow(const char *text, void *) {
    g_out += strlen(text);
    return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Zel_Console_Stdout_Handler_Set(Swallow, nullptr);
    if (size < 4) return 0;
    // The first bytes choose tab columns, indentation and widths.
    Zel_Message_Tab_Set(static_cast<int8_t>(data[0]) * 3, data[1], data[2] * 2, -1);
    Zel_Message_Indent_Inc(static_cast<int8_t>(data[3]));
    const std::string fmt(reinterpret_cast<const char *>(data) + 4, size - 4);
    const std::string arg(fmt.rbegin(), fmt.rend());  // some argument text
    size_t start = 0;
    for (size_t i = 0; i <= fmt.size(); ++i) {
        const bool end = i == fmt.size();
        char c = end ? 0 : fmt[i];
        if (!end && c == '~') {
            ++i;  // the escaped character is part of this piece
            continue;
        }
        if (!end && c == '^' && i + 3 < fmt.size() && fmt[i + 1] == '(' && fmt[i + 2] >= '0' && fmt[i + 2] <= '9' &&
            fmt[i + 3] == ')') {
            i += 3;
            continue;
        }
        if (end || c == '$' || c == '@' || c == '%') {
            const std::string piece = fmt.substr(start, (end ? i : i + 1) - start);
            if (end || c == '$')
                Zel_Message_Print(piece.c_str(), arg.c_str());
            else if (c == '@')
                Zel_Message_Print(piece.c_str(), static_cast<int>(i * 7919));
            else
                Zel_Message_Print(piece.c_str(), static_cast<double>(i) * 1234.5);
            start = i + 1;
        }
    }
    Zel_Message_Print("|");
    Zel_Message_Banner(static_cast<int8_t>(data[0]) * 4, arg.c_str());
    Zel_Message_Divider(data[1] * 3);
    Zel_Message_Indent_Dec(static_cast<int8_t>(data[3]));
    return 0;
}
