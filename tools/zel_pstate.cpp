// zel-pstate: lists what a persistent-state file holds: its ID directory
// (tag and type name of every state type) and then each stored item (its
// tag, the type the tag names, and its state block).

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_bytes.h"
#include "zel_version.h"

namespace {

const char kHelp[] =
    "Usage: zel-pstate [--bytes N] FILE\n"
    "Lists the ID directory and the tagged state blocks of a persistent-state file\n"
    "(the directory first, then for each item its tag and its block).\n"
    "\n"
    "  --bytes N   show the first N bytes of each block in hex (default 16, 0: none)\n"
    "  --help      this text;  --version  the library's version\n"
    "\n"
    "Exit status: 0 when the whole file reads as a directory and items, 1 when it\n"
    "is truncated or malformed (the reason on standard error), 2 on a usage error\n"
    "or an unreadable file.\n";

// Returns the exit status for a usage error or an unreadable file, so main can report and leave in
// one statement.
int usage(const char *why) {
    fprintf(stderr, "zel-pstate: %s\nTry 'zel-pstate --help'.\n", why);
    return 2;
}

// Returns 1, the status for a file that was read but does not parse. Lines already listed stay on
// standard output, so a damaged file still shows what came before the damage.
int bad(const std::string &path, const std::string &why) {
    fprintf(stderr, "zel-pstate: %s: %s\n", path.c_str(), why.c_str());
    return 1;
}

}  // namespace

// Parses the options, loads the whole file into memory, then moves one Bytes cursor through the
// directory and on through the items to the end. The first failed read or check ends the run
// through bad().
int main(int argc, char **argv) {
    std::string path;
    long show_bytes = 16;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (a == "--version") {
            printf("zel-pstate (Zel %s)\n", Zel_Version_String());
            return 0;
        } else if (a == "--bytes") {
            char *end = nullptr;
            // The increment is tested before argv[i] is used, so a trailing --bytes is a usage
            // error. strtol must stop at the terminator: "12x" leaves end at 'x' and is refused.
            if (++i >= argc || (show_bytes = strtol(argv[i], &end, 10)) < 0 || *end != '\0')
                return usage("--bytes needs a count of 0 or more");
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("only one file, please");
        }
    }
    if (path.empty()) return usage("no file given");
    std::string data;
    if (!zel_tool::read_file(path.c_str(), data)) {
        fprintf(stderr, "zel-pstate: cannot read %s\n", path.c_str());
        return 2;
    }

    zel_tool::Bytes b(data);
    // The 8 given to count below is 4 bytes of tag plus 4 of string length.
    int32_t count;
    // Each entry is at least a tag and a string length.
    if (!b.count(count, 8, "directory count")) return bad(path, b.error());
    printf("directory: %d type%s\n", static_cast<int>(count), count == 1 ? "" : "s");
    std::vector<std::string> names;
    for (int32_t k = 0; k < count; ++k) {
        int32_t tag;
        std::string name;
        bool null;
        const size_t at = b.pos();
        if (!b.i32(tag, "tag") || !b.str(name, null)) return bad(path, b.error());
        // Tags have to run 0, 1, 2 and so on in file order, because the item loop uses a tag
        // directly as an index into names.
        if (tag != k)
            return bad(path, "offset " + std::to_string(at) + ": directory entry " + std::to_string(k) +
                                 " carries tag " + std::to_string(tag));
        printf("  tag %d  %s\n", static_cast<int>(tag), null ? "(null)" : name.c_str());
        // A null name is pushed as well, which keeps positions in names equal to tags.
        names.push_back(name);
    }
    int item = 0;
    while (!b.at_end()) {
        const size_t at = b.pos();
        int32_t tag, length;
        if (!b.i32(tag, "tag")) return bad(path, b.error());
        // Guards the names lookup below. With a directory of 3 types, tags 0 to 2 pass and 3 is
        // refused.
        if (tag < 0 || tag >= count)
            return bad(path, "offset " + std::to_string(at) + ": tag " + std::to_string(tag) +
                                 " is not in the directory (0 to " + std::to_string(count - 1) + ")");
        std::string block;
        // The length is validated before it is cast to size_t and used for the read; a failure in
        // either step leaves its reason in b.error().
        if (!b.count(length, 1, "block length") || !b.raw(static_cast<size_t>(length), block))
            return bad(path, b.error());
        // Items are numbered from 1, so item ends up as the total for the last line. The offset is
        // that of the item's tag, in hex, while the messages above give offsets in decimal.
        printf("item %d at %06zx: tag %d (%s), block of %d bytes", ++item, at, static_cast<int>(tag),
               names[static_cast<size_t>(tag)].c_str(), static_cast<int>(length));
        if (show_bytes > 0 && length > 0) printf(": %s", zel_tool::hex(block, static_cast<size_t>(show_bytes)).c_str());
        printf("\n");
    }
    printf("%d item%s, %zu bytes\n", item, item == 1 ? "" : "s", data.size());
    return 0;
}
