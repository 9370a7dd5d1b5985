/* zel_demo - a small client of the Zel runtime library.
 *
 * Opens the library, names itself, prints its identity and system
 * directories, reports a warning and shows where the error log went, and
 * ends normally. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include "zel.h"

/* Byte order of two strings: 1 when a sorts before b. */
static int demo_order(void *a, void *b) {
    int c = strcmp((const char *)a, (const char *)b);
    return c < 0 ? 1 : (c > 0 ? -1 : 0);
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

/* Environment attributes: the demo's own requests of several types and the
 * library's arrays, gathered from an environment database in a scratch
 * home, with a command-line value over the database's one; -help lists
 * them and ends the program, -sconfirm shows where each value came from. */
static int demo_level = 0;
static double demo_ratio = 0.0;
static char demo_name[64] = "";
static int demo_verbose = 0;
static Zel_Ll demo_tags;
static Zel_Env_Request demo_reqs[] = {
    {"demo_level", ZELD_ENV_INTEGER, 1, 0.0, "", NULL, &demo_level, NULL, "how much the demo shows", "Standard", NULL,
     NULL, 0},
    {"demo_ratio", ZELD_ENV_DOUBLE, 0, 0.5, "", NULL, &demo_ratio, NULL, "a ratio", "Standard", NULL, NULL, 0},
    {"demo_name", ZELD_ENV_STRING, 0, 0.0, "nobody", NULL, demo_name, NULL, "a name", "Standard", NULL, NULL,
     sizeof demo_name},
    {"demo_verbose", ZELD_ENV_BOOLEAN, 0, 0.0, "", NULL, &demo_verbose, NULL, "talk more", "Standard", NULL, NULL, 0},
    {"demo_tags", ZELD_ENV_STRING | ZELD_ENV_LIST, 0, 0.0, "", NULL, &demo_tags, NULL, "some tags", "Standard", NULL,
     NULL, 0},
    {"zel_env_reqs", ZELD_ENV_ARRAY, 0, 0.0, "", NULL, NULL, NULL, "", "", Zel_Env_Req_Array_Proc, NULL, 0},
    {"zel_error_reqs", ZELD_ENV_ARRAY, 0, 0.0, "", NULL, NULL, NULL, "", "", Zel_Error_Env_Req_Array_Proc, NULL, 0},
};

static void demo_attributes(int argc, char **argv) {
    char home[512], db[600], *args[64];
    const char *tmp = getenv("TMPDIR");
    int n = 0, i;
    FILE *f;
    const int count = (int)(sizeof demo_reqs / sizeof demo_reqs[0]);
    snprintf(home, sizeof home, "%s", tmp != NULL && tmp[0] != '\0' ? tmp : "/tmp");
    snprintf(db, sizeof db, "%s/zel_demo_env_db", home);
    Zel_Env_Help_Check(argc, argv, demo_reqs, count);
    f = fopen(db, "w");
    if (f == NULL) return;
    fputs("# the demo's environment database\n"
          "demo_level: 2\ndemo_name: \"from env_db\"\ndemo_tags: red, green\nbeep_count_error: 0\n",
          f);
    fclose(f);
    /* The database first, a home of our own, then a value over the database's. */
    args[n++] = argv[0];
    args[n++] = (char *)"-env_db";
    args[n++] = db;
    args[n++] = (char *)"-tav9_user_home";
    args[n++] = home;
    args[n++] = (char *)"-sconfirm";
    args[n++] = (char *)"-demo_level";
    args[n++] = (char *)"5";
    for (i = 1; i < argc && n < 63; ++i) args[n++] = argv[i];
    args[n] = NULL;
    Zel_Env_Std_Sources(n, args, "nx_admin", ZELD_ENV_USE_ENV_DB | ZELD_ENV_USE_CMD_LINE | ZELD_ENV_NON_INTERACTIVE);
    Zel_Env_Static_Requests(demo_reqs, count);
    printf("demo_level:    %d (command line over the database's 2)\n", demo_level);
    printf("demo_name:     %s\n", demo_name);
    printf("demo_tags:     %d values\n", Zel_Ll_Size(&demo_tags));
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

    demo_attributes(argc, argv);

    /* Events and timers (the last event ends the program). */
    Zel_Timer_Schedule(0.1, demo_timer, "hello");
    if (pthread_create(&demo_worker, NULL, demo_worker_main, NULL) != 0) Zel_End_Program();
    zel_event_loop();
}
