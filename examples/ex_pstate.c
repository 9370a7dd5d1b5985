/* ex_pstate - persistent state: two state types registered, a file that
 * carries the ID directory and tagged state blocks, and a reader that
 * finds each block's type by its tag.
 *
 *     ex_pstate [file]     (default: ex_pstate.pst in the temporary directory)
 * Look inside the file with: zel-pstate FILE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

/* Writes one item: the tag of its type, then its block. */
static int write_item(int fd, const Zel_Pstate_ID_Directory *dir, const Zel_Pstate_Type *type,
                      Zel_Pstate_Block *block) {
    return Zel_File_Pstate_ID_Tag_Write(fd, dir, type) == 1 && Zel_Pstate_Block_File_Write(fd, block) == 1 ? 1 : -1;
}

int main(int argc, char **argv) {
    char path[ZELC_FILE_PATH_SIZE], name[64];
    const char *tmp = getenv("TMPDIR");
    Zel_Pstate_Type *window, *cursor, *type;
    Zel_Pstate_ID_Directory *dir;
    Zel_Pstate_Block *block;
    int fd, x, y, ok = 1;
    double zoom;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_pstate");
    if (argc > 1)
        snprintf(path, sizeof path, "%s", argv[1]);
    else
        Zel_File_Path_Construct(tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp", "ex_pstate.pst", path, 0);

    window = Zel_Pstate_Handlers_Register("window", NULL, NULL, NULL, NULL, 0);
    cursor = Zel_Pstate_Handlers_Register("cursor", NULL, NULL, NULL, NULL, 0);

    /* Write: the directory, then a window block and a cursor block. */
    fd = Zel_File_Open(path, ZELC_FILE_WRITE);
    dir = fd >= 0 ? Zel_File_Pstate_ID_Directory_Write(fd) : NULL;
    if (dir == NULL) return 1;
    block = Zel_Pstate_Block_Create();
    Zel_Pstate_Block_String_Write(block, "main window");
    Zel_Pstate_Block_Int_Write(block, 640);
    Zel_Pstate_Block_Int_Write(block, 480);
    Zel_Pstate_Block_Double_Write(block, 1.5);
    ok &= write_item(fd, dir, window, block) == 1;
    Zel_Pstate_Block_Destroy(block);
    block = Zel_Pstate_Block_Create();
    Zel_Pstate_Block_Int_Write(block, 12);
    Zel_Pstate_Block_Int_Write(block, 34);
    ok &= write_item(fd, dir, cursor, block) == 1;
    Zel_Pstate_Block_Destroy(block);
    Zel_Pstate_ID_Directory_Destroy(dir);
    Zel_File_Close(fd);
    if (!ok) return 1;
    printf("wrote %s (%d bytes)\n", path, Zel_File_Size(path));

    /* Read: the directory, then tag and block until the end of the file. */
    fd = Zel_File_Open(path, ZELC_FILE_READ);
    dir = fd >= 0 ? Zel_File_Pstate_ID_Directory_Read(fd) : NULL;
    if (dir == NULL) return 1;
    printf("directory: %d types\n", (int)dir->count);
    while ((type = Zel_File_Pstate_ID_Tag_Read(fd, dir)) != NULL) {
        block = Zel_Pstate_Block_Create();
        if (Zel_Pstate_Block_File_Read(fd, block) != 1) break;
        if (type == window && Zel_Pstate_Block_String_Read(block, name) == 1 &&
            Zel_Pstate_Block_Int_Read(block, &x) == 1 && Zel_Pstate_Block_Int_Read(block, &y) == 1 &&
            Zel_Pstate_Block_Double_Read(block, &zoom) == 1)
            printf("window \"%s\" %dx%d zoom %g\n", name, x, y, zoom);
        else if (type == cursor && Zel_Pstate_Block_Int_Read(block, &x) == 1 &&
                 Zel_Pstate_Block_Int_Read(block, &y) == 1)
            printf("cursor at %d,%d\n", x, y);
        Zel_Pstate_Block_Destroy(block);
    }
    Zel_Pstate_ID_Directory_Destroy(dir);
    Zel_File_Close(fd);
    if (argc <= 1) Zel_File_Remove(path);
    Zel_End_Program();
}
