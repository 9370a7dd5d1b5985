// Platform support of the attribute sources on POSIX systems: the registry
// stand-in, the process environment, file kinds and private directories.

#include "platform/zel_oe.h"
#include "platform/zel_oe_registry.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Reads name=value lines from a file standing in for a registry key, and answers questions about
// paths, the environment and the program's directory. The enumeration opens the file, checks the
// open descriptor, reads the contents, closes it and only then calls proc for the accepted lines
// in file order. The other functions work independently of it.
extern char **environ;

int zel_oe_registry_values_enum(const char *root, const char *key, zel_oe_registry_value_proc proc, void *user,
                                char *why, size_t size) {
    std::string path = root != nullptr ? root : "";
    path += '/';
    // Root "/etc/x" with key "A\B" gives "/etc/x/A/B".
    for (const char *k = key != nullptr ? key : ""; *k != '\0'; ++k) path += *k == '\\' ? '/' : *k;
    int fd;
    do {
        // O_NONBLOCK keeps a FIFO at this path from blocking the open before the file type is
        // checked.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int code = zel_oe_error_last();
        snprintf(why, size, "%s", zel_oe_strerror(code));
        return code;
    }
    struct stat st;
    // Checking the descriptor, not the path, ensures that the file tested is the one read. Mode
    // 0644 passes, 0664 does not.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        (st.st_uid != 0 && st.st_uid != getuid())) {
        snprintf(why, size, "%s", "not a protected regular file");
        close(fd);
        return ZEL_OE_EACCES;
    }
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > (1u << 20)) break;  // a key is small; never read without bound
    }
    close(fd);
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        // A last line without a newline still counts; pos then passes the end and stops the loop.
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // proc takes C strings, which an embedded NUL would cut short.
        if (line.empty() || line[0] == '#' || line.find('\0') != std::string::npos) continue;
        // The first '=' splits: "a=b=c" gives "a" and "b=c", and "a=" gives an empty value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name.size() > 260 || value.size() > 512) continue;
        proc(name.c_str(), value.c_str(), user);
    }
    return 0;
}

// Three-way result: compare with 1, as an error code is also nonzero.
int zel_oe_path_regular_file(const char *path) {
    struct stat st;
    if (path == nullptr) return ZEL_OE_EINVAL;
    if (stat(path, &st) != 0) return zel_oe_error_last();
    return S_ISREG(st.st_mode) ? 1 : 0;
}

int zel_oe_path_is_dir(const char *path) {
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int zel_oe_dir_make_private(const char *path) { return mkdir(path, 0700) == 0 ? 0 : zel_oe_error_last(); }

int zel_oe_dir_is_private(const char *path) {
    struct stat st;
    // lstat, so a link to a private directory is refused.
    if (path == nullptr || lstat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0 ? 1 : 0;
}

void zel_oe_environ_enum(void (*proc)(const char *entry, void *user), void *user) {
    // proc must not change the environment, which could move the array during the walk.
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) proc(*e, user);
}

int zel_oe_exe_dir(char *buf, size_t size) {
    char path[PATH_MAX];
    // readlink adds no terminator; one byte is kept for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) return zel_oe_error_last();
    if (n == 0) return ZEL_OE_ENOENT;
    path[n] = '\0';
    // "/opt/bin/tool" becomes "/opt/bin"; "/tool" keeps its slash and becomes "/".
    char *slash = strrchr(path, '/');
    if (slash == nullptr) return ZEL_OE_ENOENT;
    *(slash == path ? slash + 1 : slash) = '\0';
    if (strlen(path) >= size) return ZEL_OE_ENAMETOOLONG;
    memcpy(buf, path, strlen(path) + 1);
    return 0;
}
