/* Built against the installed headers and library. */
#include <stdio.h>
#include <string.h>

#include "zel.h"

int main(int argc, char **argv) {
    Zel_Open(argc, argv);
    Zel_Client_Program("installed client");
    printf("%s\n", Zel_Client_Program_Get());
    return strcmp(Zel_Client_Program_Get(), "installed client") == 0 ? 0 : 1;
}
