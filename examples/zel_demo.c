/* zel_demo - a small client of the Zel runtime library.
 *
 * Opens the library, names itself, prints its identity and system
 * directories, reports a warning and shows where the error log went, and
 * ends normally. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>
#include <unistd.h>

#include "zel.h"

/* Byte order of two strings: 1 when a sorts before b. */
static int demo_order(void *a, void *b) {
    int c = strcmp((const char *)a, (const char *)b);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
}

/* A demo model in two formats: format 1 holds a name, format 2 a name and
 * a size.  One reader per format and a converter from 1 to 2; the readers
 * fill the caller's record (the argument). */
typedef struct Demo_Model {
    char name[64];
    int32_t size;
    int format;
} Demo_Model;

static void *demo_read_v1(int fd, int32_t *status, void *arg) {
    Demo_Model *m = (Demo_Model *)arg;
    (void)status;
    if (Zel_File_Ptbl_Read_String_Lim(fd, m->name, (int)sizeof m->name) != 1) return NULL;
    m->size = 0;
    m->format = 1;
    return m;
}

static void *demo_read_v2(int fd, int32_t *status, void *arg) {
    Demo_Model *m = (Demo_Model *)arg;
    (void)status;
    if (Zel_File_Ptbl_Read_String_Lim(fd, m->name, (int)sizeof m->name) != 1) return NULL;
    if (Zel_File_Ptbl_Read_Int(fd, &m->size) != 1) return NULL;
    m->format = 2;
    return m;
}

/* Format 1 to 2: the size a format-1 model always had. */
static void *demo_convert_v1(void *model, int32_t *status, void *arg) {
    Demo_Model *m = (Demo_Model *)model;
    (void)status;
    (void)arg;
    m->size = 8;
    m->format = 2;
    return m;
}

/* Events and timers: a worker thread queues numbered events, the event loop
 * runs them on the main thread in order, a timer fires meanwhile, and the
 * last event ends the program through the normal end path. */
#define DEMO_EVENTS 5
static pthread_t demo_worker;
static int demo_timer_fired = 0;

static void demo_event(void *first, int last) {
    printf("event %d on the main thread%s\n", (int)(intptr_t)first, last ? " (last)" : "");
    if (last) {
        pthread_join(demo_worker, NULL);
        printf("timer fired: %s; loop ends\n", demo_timer_fired ? "yes" : "no");
        fflush(stdout);
        Zel_End_Program();
    }
}

static void *demo_worker_main(void *arg) {
    intptr_t i;
    (void)arg;
    Zel_Sleep(0.2); /* after the timer */
    for (i = 1; i <= DEMO_EVENTS; ++i) Zel_Event_Enqueue(demo_event, (void *)i, i == DEMO_EVENTS);
    return NULL;
}

static void demo_timer(void) {
    demo_timer_fired = 1;
    printf("timer \"%s\" fired after 0.1 s\n", (const char *)Zel_Timer_Code_Get());
}

int main(int argc, char **argv) {
    char buf[512];

    Zel_Open(argc, argv);
    Zel_Client_Program("Zel Demo");
    Zel_Client_Release("1.0");
    Zel_Patch_Level_Set("p1");

    /* Identity. */
    printf("program:       %s\n", Zel_Client_Program_Get());
    Zel_Client_Release_Get(buf);
    printf("release:       %s\n", buf);
    printf("user:          %s\n", ZelS_User_Name);
    if (Zel_Host_Name(buf) == 0) printf("host:          %s\n", buf);
    if (Zel_User_Home_Get(buf) == 1) printf("home:          %s\n", buf);
    printf("uid/gid:       %d/%d\n", Zel_Get_UID(), Zel_Get_GID());
    {
        char suffix[512];
        Zel_Sys_Arch_Name_Get(buf);
        printf("architecture:  %s (suffix %s)\n", buf, Zel_Sys_Arch_String(suffix));
    }

    /* System directories of a product tree rooted at /opt/tav9. */
    snprintf(ZelE_Env_Root_Dir, sizeof ZelE_Env_Root_Dir, "/opt/tav9");
    Zel_Sys_Dir_Get(buf);
    printf("system dir:    %s\n", buf);
    Zel_Sys_Bin_Dir_Get(buf);
    printf("bin dir:       %s\n", buf);
    Zel_Sys_Admin_Dir_Get(buf);
    printf("admin dir:     %s\n", buf);

    /* A warning goes to standard error and to the error log of the
     * administration directory (here a directory under /tmp). */
    snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "/tmp");
    {
        const char *tmp = getenv("TMPDIR");
        if (tmp != NULL && tmp[0] != '\0') snprintf(ZelE_Env_Admin_Dir, sizeof ZelE_Env_Admin_Dir, "%s", tmp);
    }
    Zel_Error_Print(ZELD_ERROR_WARN, "Zel Demo", "this is a demonstration warning",
                    Zel_Error_File_Path("/no/such/file"), NULL);
    printf("error log:     %s/err_log\n", ZelE_Env_Admin_Dir);

    /* Memory and lists: a list of strings in categorized memory, kept in
     * order; the universal release frees each element through its own
     * allocator, and a second release is reported instead of corrupting the
     * heap. */
    {
        static const char *words[] = {"pear", "apple", "fig"};
        Zel_Ll *list = Zel_Ll_Create();
        size_t i;
        void *e;
        for (i = 0; list != NULL && i < sizeof words / sizeof words[0]; ++i) {
            char *s = (char *)Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, (int)strlen(words[i]) + 1);
            if (s == NULL) continue;
            strcpy(s, words[i]);
            Zel_Ll_Ordered_Insert(list, demo_order, s);
        }
        printf("ordered list: ");
        for (e = Zel_Ll_Position_Head(list); e != NULL; e = Zel_Ll_Forward(list)) printf(" %s", (char *)e);
        printf("\n");
        {
            void *block = Zel_Alloc_Memory(64);
            Zel_Dealloc_Memory(block);
            printf("second release of a block: %d\n", Zel_Dealloc_Memory(block));
        }
        Zel_Ll_Destroy(list, 1);
        printf("memory in use: %ld bytes\n", (long)Zel_Memory_In_Use());
    }

    /* Memory statistics: where "string data" is allocated from, by call
     * stack (the stack is registered as client code does), then the table
     * of every category holding at least 16 kilobytes. */
    {
        void *s;
        ZelE_Mem_Src_Track = 1;
        {
            ZEL_FSTACK_ENTER("main (int argc)");
            {
                ZEL_FSTACK_ENTER("demo_words (void)");
                {
                    ZEL_FSTACK_ENTER("demo_copy (const char *s)");
                    {
                        ZEL_FSTACK_ENTER("demo_alloc (int n)");
                        s = Zel_Catmem_Alloc(ZelI_Obtype_Stringchar, 12);
                        ZEL_FSTACK_LEAVE();
                    }
                    ZEL_FSTACK_LEAVE();
                }
                ZEL_FSTACK_LEAVE();
            }
            ZEL_FSTACK_LEAVE();
        }
        ZelE_Mem_Src_Track = 0;
        Zel_Memstats_Print_Sources("string data", 0);
        Zel_Unimem_Free(s);
        Zel_Memstats_Print_Table(16, 0);
    }

    /* Text: an aligned listing through the message language, the current
     * time string, and a textlist reflowed to 32 columns. */
    {
        char when[ZELC_DATE_STR_SIZE];
        Zel_Ll *tl = Zel_Textlist_Create();
        Zel_Message_Tab_Set(14, 28, -1);
        Zel_Message_Print(" Name:^(0)Type:^(1)Value:|");
        Zel_Message_Print(" $^(0)$^(1)%|", "ratio", "<real>", 1234567.5);
        Zel_Message_Print(" $^(0)$^(1)@|", "limit", "<integer>", ZELD_INT_INFINITY);
        if (Zel_Time_String(when) == 1) printf("time string:   %s\n", when);
        Zel_Textlist_Append(tl, "A textlist keeps lines of at most 255 characters;",
                            "word wrapping reflows them in place to the width asked for.", ZELD_TL_END);
        Zel_Textlist_Wordwrap_Inplace(tl, 0, 32, '-', '/', NULL, NULL, NULL, NULL, NULL, ZELD_TL_WRAP_TO_END);
        Zel_Textlist_Print(tl);
        Zel_Textlist_Destroy(tl);
    }

    /* Files: a small file in the portable (big-endian) encoding, read back
     * and printed, then copied and compared (both recorded in the session
     * log). */
    {
        static const int32_t counts[] = {3, 1, 4, 1, 5};
        char path[ZELC_FILE_PATH_SIZE], copy[ZELC_FILE_PATH_SIZE];
        int fd, n = 0;
        int32_t value = 0, *back = NULL;
        double real = 0;
        char text[64];
        Zel_File_Path_Construct(ZelE_Env_Admin_Dir, "demo.ptbl", path, 0);
        Zel_File_Path_Construct(ZelE_Env_Admin_Dir, "demo_copy.ptbl", copy, 0);
        fd = Zel_File_Open(path, ZELC_FILE_WRITE);
        Zel_File_Ptbl_Write_Int(fd, 2026);
        Zel_File_Ptbl_Write_Double(fd, 0.5);
        Zel_File_Ptbl_Write_String(fd, "portable");
        Zel_File_Ptbl_Write_Int_Array(fd, counts, 5);
        Zel_File_Close(fd);
        fd = Zel_File_Open(path, ZELC_FILE_READ);
        if (Zel_File_Ptbl_Read_Int(fd, &value) == 1 && Zel_File_Ptbl_Read_Double(fd, &real) == 1 &&
            Zel_File_Ptbl_Read_String_Lim(fd, text, (int)sizeof text) == 1 &&
            Zel_File_Ptbl_Read_Int_Array(fd, &n, &back) == 1) {
            int i;
            printf("portable file: %d %g \"%s\" [", (int)value, real, text);
            for (i = 0; i < n; ++i) printf("%s%d", i ? " " : "", (int)back[i]);
            printf("] (%d bytes)\n", Zel_File_Size(path));
            Zel_Unimem_Free(back);
        }
        Zel_File_Close(fd);
        {
            const int copied = Zel_File_Copy(path, copy) != 0;
            printf("copy: %d, compare: %d\n", copied, Zel_File_Compare(path, copy));
        }
        Zel_File_Remove(copy);
        Zel_File_Remove(path);
    }

    /* Typed files: a type table of two types, the model directory over two
     * directories (a work directory, where new files go, and a library), a
     * model written with a header and a comment, then reopened, verified and
     * its header printed. */
    {
        static Zel_Tfile_Type_Rec types[2];
        char root[512], work[ZELC_FILE_PATH_SIZE], lib[ZELC_FILE_PATH_SIZE];
        char path[ZELC_TFILE_PATH_SIZE], notes[ZELC_FILE_PATH_SIZE], name[64] = "";
        Zel_Ll *dirs = Zel_Textlist_Create();
        Zel_Ll comment;
        Zel_Tfile_Hdr h;
        int fd, status = 0, pos = 0;
        int32_t size = 0;
        memset(types, 0, sizeof types);
        strcpy(types[0].suffix, ".mdl");
        strcpy(types[0].description, "demo model");
        types[0].header_type = ZELC_TFILE_HDR_FULL;
        types[0].current_version = types[0].oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
        types[0].checksum_flag = ZELC_TFILE_CHECKSUM_ON;
        strcpy(types[1].suffix, ".txt");
        strcpy(types[1].description, "notes");
        types[1].header_type = ZELC_TFILE_HDR_NONE;
        types[1].current_version = types[1].oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
        snprintf(root, sizeof root, "%.400s/zel_demo_tfile", ZelE_Env_Admin_Dir);
        snprintf(work, sizeof work, "%s/work", root);
        snprintf(lib, sizeof lib, "%s/library", root);
        snprintf(notes, sizeof notes, "%.900s/readme.txt", lib);
        if (Zel_File_Is_Dir(root) != 1) Zel_File_Dir_Create(root);
        if (Zel_File_Is_Dir(work) != 1) Zel_File_Dir_Create(work);
        if (Zel_File_Is_Dir(lib) != 1) Zel_File_Dir_Create(lib);
        fd = Zel_File_Open(notes, ZELC_FILE_WRITE);
        Zel_File_Write_Line(fd, "notes kept in the library");
        Zel_File_Close(fd);

        Zel_Tfile_Dir_Desc(types, 2, 2);
        Zel_Textlist_Append(dirs, work, lib, ZELD_TL_END);
        Zel_Tfile_Dir_Build(dirs);
        fd = Zel_Tfile_Open_Write(0, "router");
        Zel_Ll_Init(&comment);
        Zel_Textlist_Append(&comment, "first version of the router", ZELD_TL_END);
        Zel_Tfile_Hdr_Comments_Add(fd, 0, &comment);
        Zel_Textlist_Lines_Dealloc(&comment);
        Zel_File_Ptbl_Write_String(fd, "router");
        Zel_File_Ptbl_Write_Int(fd, 42);
        printf("typed file:    update-close %d\n", Zel_Tfile_Update_Close(fd, 0, 0));

        fd = Zel_Tfile_Open_Status(ZELC_TFILE_READ, 0, "router", 0, NULL, &status, 0);
        Zel_Tfile_Path(0, "router", path);
        printf("reopened:      %s (status %d \"%s\", verify %d)\n", strrchr(path, '/') + 1, status,
               Zel_Tfile_Status_Text(status), Zel_Tfile_Verify(fd, 0, 1));
        Zel_File_Ptbl_Read_String_Lim(fd, name, (int)sizeof name);
        Zel_File_Ptbl_Read_Int(fd, &size);
        printf("contents:      \"%s\" %d\n", name, (int)size);
        if (Zel_Tfile_Hdr_Get(fd, &h, &pos, ZELC_TFILE_HDR_LIMIT) == 1)
            printf("header:        type %d, version %d.%d.%c, revision %d, checksum %08X, a comment by %s\n",
                   h.type_index, (h.type_version >> 16) & 0xff, (h.type_version >> 8) & 0xff, h.type_version & 0xff,
                   h.revision, (unsigned)h.checksum, h.modifier_user);
        Zel_Tfile_Close(fd);
        printf("directory:     %d model, %d notes file (readme from the library: %d)\n", Zel_Tfile_Count(0),
               Zel_Tfile_Count(1), Zel_Tfile_Exists(1, "readme"));

        Zel_File_Remove(path);
        Zel_File_Remove(notes);
        Zel_Tfile_Dir_Clear();
        Zel_Textlist_Destroy(dirs);
        rmdir(work);
        rmdir(lib);
        rmdir(root);
    }

    /* Typed-file operations: a numbered backup taken before a change, the
     * changed file compared with the backup, and a file of the previous
     * format read through a converter by the next release of the program. */
    {
        static Zel_Tfile_Type_Rec optypes[1];
        static const Zel_Tfile_Reader readers[2] = {
            {ZELC_TFILE_VERSION(1, 0, 'A'), demo_read_v1, demo_convert_v1},
            {ZELC_TFILE_VERSION(2, 0, 'A'), demo_read_v2, NULL},
        };
        char root[512], work[ZELC_FILE_PATH_SIZE], backup[ZELC_TFILE_PATH_SIZE], prev[ZELC_TFILE_PATH_SIZE];
        const char *const names[3] = {"gear", "gear_prev", "axle"};
        Zel_Ll *dirs = Zel_Textlist_Create();
        Demo_Model model;
        int fd, revision = 0, i;
        int32_t status = 0;
        memset(optypes, 0, sizeof optypes);
        strcpy(optypes[0].suffix, ".mdl");
        strcpy(optypes[0].description, "demo model");
        optypes[0].header_type = ZELC_TFILE_HDR_FULL;
        optypes[0].current_version = optypes[0].oldest_version = ZELC_TFILE_VERSION(1, 0, 'A');
        optypes[0].checksum_flag = ZELC_TFILE_CHECKSUM_ON;
        snprintf(root, sizeof root, "%.400s/zel_demo_ops", ZelE_Env_Admin_Dir);
        snprintf(work, sizeof work, "%s/work", root);
        if (Zel_File_Is_Dir(root) != 1) Zel_File_Dir_Create(root);
        if (Zel_File_Is_Dir(work) != 1) Zel_File_Dir_Create(work);
        Zel_Textlist_Append(dirs, work, ZELD_TL_END);

        /* Release 1 writes format 1. */
        Zel_Tfile_Dir_Desc(optypes, 1, 1);
        Zel_Tfile_Dir_Build(dirs);
        fd = Zel_Tfile_Open_Write(0, "gear");
        Zel_File_Ptbl_Write_String(fd, "gear");
        Zel_Tfile_Update_Close(fd, 0, 0);
        ZelE_Tfile_Backup_Count = 3;
        Zel_Tfile_Disk_Backup(0, "gear");
        Zel_Tfile_Revision(0, "gear", &revision);
        snprintf(backup, sizeof backup, "%.900s/bk/gear_bk%d.mdl", ZelE_Env_Admin_Dir, revision);
        /* The backup taken into the model directory beside the file. */
        Zel_Tfile_Compose_Path(0, "gear_prev", work, prev);
        Zel_File_Copy_Quiet(backup, prev);
        Zel_Tfile_Update(0, "gear_prev");
        printf("backup:        %s of revision %d; compared with the file: %s\n", strrchr(backup, '/') + 1, revision,
               Zel_Tfile_Compare("gear", "gear_prev", 0) == 1 ? "equal" : "differ");
        fd = Zel_Tfile_Open_Write(0, "gear");
        Zel_File_Ptbl_Write_String(fd, "gear wheel");
        Zel_Tfile_Update_Close(fd, 0, ZELC_TFILE_UPDATE_MODIFY);
        Zel_Tfile_Revision(0, "gear", &revision);
        printf("changed:       revision %d; compared with the backup: %s\n", revision,
               Zel_Tfile_Compare("gear", "gear_prev", 0) == 1 ? "equal" : "differ");

        /* Release 2 writes format 2 and still reads format 1. */
        optypes[0].current_version = ZELC_TFILE_VERSION(2, 0, 'A');
        Zel_Tfile_Dir_Desc(optypes, 1, 1);
        Zel_Tfile_Dir_Build(dirs);
        fd = Zel_Tfile_Open_Write(0, "axle");
        Zel_File_Ptbl_Write_String(fd, "axle");
        Zel_File_Ptbl_Write_Int(fd, 40);
        Zel_Tfile_Update_Close(fd, 0, 0);
        for (i = 0; i < 3; i += 2) {
            int32_t v;
            memset(&model, 0, sizeof model);
            fd = Zel_Tfile_Open_Read(0, names[i]);
            v = Zel_Tfile_Version(fd);
            if (Zel_Tfile_Read(fd, 2, readers, &status, &model) != NULL)
                printf("read:          %s of version %d.%d.%c: status %d (%s), \"%s\" size %d in format %d\n", names[i],
                       (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, (int)status,
                       status == ZELC_TFILE_READ_CONVERTED ? "converted" : "current", model.name, (int)model.size,
                       model.format);
            Zel_Tfile_Close(fd);
        }

        for (i = 0; i < 3; ++i) Zel_Tfile_Remove(0, names[i]);
        Zel_File_Remove(backup);
        Zel_Tfile_Dir_Clear();
        Zel_Textlist_Destroy(dirs);
        rmdir(work);
        rmdir(root);
    }

    /* Ports: a datagram to ourselves over loopback, and its reply. */
    {
        char buf[32] = "";
        int16_t number = 0;
        int rx, tx, to, from;
        Zel_Ipc_Init();
        rx = Zel_Ipc_Port_Create();
        tx = Zel_Ipc_Port_Create();
        to = Zel_Ipc_Port_Create();
        from = Zel_Ipc_Port_Create();
        if (Zel_Ipc_Port_Open(rx, ZELD_IPC_HOST_RECEIVE, 0, 1) == 1 &&
            Zel_Ipc_Port_Open(tx, ZELD_IPC_HOST_RECEIVE, 0, 1) == 1 &&
            Zel_Ipc_Port_Handle_To_Port_Number(rx, &number) == 1 &&
            Zel_Ipc_Port_Open(to, "127.0.0.1", (uint16_t)number, 1) == 1 && Zel_Ipc_Msg_Send(tx, to, "ping", 5) == 1 &&
            Zel_Ipc_Msg_Recv(from, rx, buf, sizeof buf, 0) == ZELD_IPC_RECV_DATA) {
            printf("datagram:      \"%s\" on port %d\n", buf, (uint16_t)number);
            if (Zel_Ipc_Msg_Send(rx, from, "pong", 5) == 1 &&
                Zel_Ipc_Msg_Recv(from, tx, buf, sizeof buf, 0) == ZELD_IPC_RECV_DATA)
                printf("reply:         \"%s\"\n", buf);
        }
        Zel_Ipc_Port_Destroy(rx);
        Zel_Ipc_Port_Destroy(tx);
        Zel_Ipc_Port_Destroy(to);
        Zel_Ipc_Port_Destroy(from);
    }

    /* Events and timers (the last event ends the program). */
    Zel_Timer_Schedule(0.1, demo_timer, "hello");
    if (pthread_create(&demo_worker, NULL, demo_worker_main, NULL) != 0) Zel_End_Program();
    zel_event_loop();
}
