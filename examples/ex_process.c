/* ex_process - processes: a program started with an argument vector (never
 * through a shell) and waited for, its exit status; one started in the
 * background with a completion procedure run through the event queue; and
 * one whose output goes to a file.
 *
 *     ex_process            the parent
 *     ex_process exit N     (what the parent starts) exits with status N
 *     ex_process say WORDS  (what the parent starts) prints WORDS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

static int done = 0;

static void on_end(void *data, int status) {
    printf("background child \"%s\" ended with status %d\n", (const char *)data, status);
    done = 1;
}

int main(int argc, char **argv) {
    char out[ZELC_FILE_PATH_SIZE], line[256], command[ZELC_FILE_PATH_SIZE + 32];
    const char *tmp = getenv("TMPDIR");
    int fd, i;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_process");
    if (argc > 2 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
    if (argc > 2 && strcmp(argv[1], "say") == 0) {
        for (i = 2; i < argc; ++i) printf("%s%s", argv[i], i + 1 < argc ? " " : "\n");
        return 0;
    }

    {
        const char *args[] = {"exit", "3"};
        printf("child exited with status %d\n", Zel_Process_Launch_Wait(argv[0], 2, args, 0));
    }
    {
        const char *args[] = {"exit", "0"};
        if (Zel_Process_Launch(argv[0], 2, args, on_end, "exit 0", 0) == -1) return 1;
        for (i = 0; i < 5000 && !done; ++i) {
            Zel_Event_Events_Process();
            Zel_Sleep(0.002);
        }
    }
    /* A command line is split into words as the program's own runtime
     * would ("..." groups words); the output goes to a file. */
    Zel_File_Path_Construct(tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp", "ex_process.out", out, 0);
    snprintf(command, sizeof command, "\"%s\" say \"hello  there\" from the child", argv[0]);
    if (Zel_Process_Shell_Wait(command, 0, out, out) != 0) return 1;
    fd = Zel_File_Open(out, ZELC_FILE_READ);
    while (fd >= 0 && Zel_File_Read_Line_Lim(fd, line, (int)sizeof line) == 1) printf("child wrote: %s\n", line);
    if (fd >= 0) Zel_File_Close(fd);
    Zel_File_Remove(out);
    Zel_End_Program();
}
