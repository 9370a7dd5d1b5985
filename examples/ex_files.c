/* ex_files - files and the portable encoding: a record written in the
 * big-endian portable form and read back; an index file whose reader seeks
 * straight to a section; a text file written line by line and read back.
 *
 *     ex_files [directory]     (default: the temporary directory) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

int main(int argc, char **argv) {
    static const int32_t primes[] = {2, 3, 5, 7};
    char dir[ZELC_FILE_PATH_SIZE], path[ZELC_FILE_PATH_SIZE], text[64], line[128];
    int32_t year = 0, *back = NULL;
    int n = 0, i;
    double ratio = 0;
    int fd, size;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_files");
    snprintf(dir, sizeof dir, "%s", argc > 1 ? argv[1] : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp"));
    Zel_File_Path_Construct(dir, "ex_files.ptbl", path, 0);

    /* Write: an int, a double, a string and an int array. */
    fd = Zel_File_Open(path, ZELC_FILE_WRITE);
    if (fd < 0) {
        fprintf(stderr, "ex_files: cannot write %s\n", path);
        return 1;
    }
    Zel_File_Ptbl_Write_Int(fd, 2026);
    Zel_File_Ptbl_Write_Double(fd, 0.25);
    Zel_File_Ptbl_Write_String(fd, "zel");
    Zel_File_Ptbl_Write_Int_Array(fd, primes, 4);
    Zel_File_Close(fd);

    /* Read back in the same order. */
    fd = Zel_File_Open(path, ZELC_FILE_READ);
    if (Zel_File_Ptbl_Read_Int(fd, &year) != 1 || Zel_File_Ptbl_Read_Double(fd, &ratio) != 1 ||
        Zel_File_Ptbl_Read_String_Lim(fd, text, (int)sizeof text) != 1 ||
        Zel_File_Ptbl_Read_Int_Array(fd, &n, &back) != 1) {
        fprintf(stderr, "ex_files: %s does not read back\n", path);
        return 1;
    }
    Zel_File_Close(fd);
    printf("read back: int %d, double %g, string \"%s\", array [", (int)year, ratio, text);
    for (i = 0; i < n; ++i) printf("%s%d", i ? " " : "", (int)back[i]);
    printf("]\n");
    Zel_Unimem_Free(back);

    /* The bytes on disk, as big-endian 32-bit words. */
    size = Zel_File_Size(path);
    printf("%d bytes; look inside with: zel-ptbl --layout i,d,s,ia %s\n", size, path);

    /* An index file: a table of section offsets ahead of three sections of
     * different lengths; a reader seeks straight to the section it wants. */
    {
        static const char *const sections[] = {"first section", "the second, longer section", "third"};
        Zel_File_Index *index;
        Zel_File_Path_Construct(dir, "ex_files.idx", line, 0);
        fd = Zel_File_Open(line, ZELC_FILE_WRITE);
        index = Zel_File_Index_Write(fd, 3);
        for (i = 0; index != NULL && i < 3; ++i) {
            Zel_File_Index_Entry_Write(fd, index, i);
            Zel_File_Ptbl_Write_String(fd, sections[i]);
        }
        Zel_File_Index_Destroy(index);
        Zel_File_Close(fd);
        fd = Zel_File_Open(line, ZELC_FILE_READ);
        index = Zel_File_Index_Read(fd);
        if (index == NULL || Zel_File_Index_Seek(fd, index, 2) != 1 ||
            Zel_File_Ptbl_Read_String_Lim(fd, text, (int)sizeof text) != 1) {
            fprintf(stderr, "ex_files: the index file does not read back\n");
            return 1;
        }
        printf("index: %d sections, section 2 at offset %d: \"%s\"\n", (int)index->count,
               (int)(index->base + index->offsets[2]), text);
        Zel_File_Index_Destroy(index);
        Zel_File_Close(fd);
        Zel_File_Remove(line);
    }

    /* A text file, line by line. */
    Zel_File_Path_Construct(dir, "ex_files.txt", line, 0);
    fd = Zel_File_Open(line, ZELC_FILE_WRITE);
    Zel_File_Write_Line(fd, "first line");
    Zel_File_Write_Line(fd, "second line");
    Zel_File_Close(fd);
    fd = Zel_File_Open(line, ZELC_FILE_READ);
    while (Zel_File_Read_Line_Lim(fd, text, (int)sizeof text) == 1) printf("text line: %s\n", text);
    Zel_File_Close(fd);
    Zel_File_Remove(line);
    Zel_File_Remove(path);
    Zel_End_Program();
    return 0;
}
