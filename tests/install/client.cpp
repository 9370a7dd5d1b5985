// A C++20 client built against the installed headers and library.
#include <cstdio>
#include <string>

#include "zel.h"

// Starts the library, sets a program name and checks that it reads back and that the library's
// version string equals the header's; a mismatch exits with 1.
static_assert(ZEL_CHECK_VERSION(0, 1, 0));

int main(int argc, char **argv) {
    Zel_Open(argc, argv);
    Zel_Client_Program("installed C++ client");
    const std::string name = Zel_Client_Program_Get();
    if (name != "installed C++ client" || std::string(Zel_Version_String()) != ZEL_VERSION_STRING) {
        std::fprintf(stderr, "install client: identity or version wrong\n");
        return 1;
    }
    std::printf("C++ client: Zel %s, %s\n", Zel_Version_String(), name.c_str());
    return 0;
}
