// Runs an installed-style tool of this build (ZEL_TOOLS_DIR) and collects
// its standard output, standard error and exit status separately.
#ifndef ZEL_TEST_TOOL_RUN_H
#define ZEL_TEST_TOOL_RUN_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// args is a shell word list of the test's own (quote paths with blanks).
inline ToolRun RunTool(const std::string &tool, const std::string &args) {
    char errpath[] = "/tmp/zel_tool_err_XXXXXX";
    const int fd = mkstemp(errpath);
    if (fd >= 0) close(fd);
    const std::string cmd = std::string(ZEL_TOOLS_DIR) + "/" + tool + " " + args + " 2>" + errpath;
    ToolRun r;
    FILE *p = popen(cmd.c_str(), "r");
    if (p != nullptr) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::ifstream e(errpath, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    unlink(errpath);
    return r;
}

// Big-endian bytes of a 32-bit value, for building fixtures.
inline std::string Be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}
inline std::string BeStr(const std::string &s) { return Be32(static_cast<uint32_t>(s.size())) + s; }

#define EXPECT_HAS(text, part) \
    EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" << (text)

#endif
