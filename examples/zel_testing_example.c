/* zel_testing_example - a program that runs as its own regression test.
 *
 * The program keeps a running total that its user changes with the actions
 * "add N" and "save".  Run as
 *
 *     zel_testing_example record -no_env_db -test_mode collect -test_dir TREE
 *
 * it performs a short session, recording each action into the script
 * "session" and collecting what it observes (its state after each action,
 * a check that the saved file exists, its exit status) into the reference
 * file.  Run as
 *
 *     zel_testing_example play -no_env_db -test_mode compare -test_dir TREE
 *
 * it plays the script back and compares every observation with the
 * reference; the log in TREE/log names each record that differs, and the
 * exit status is 0 only when all of them matched.  "play-changed" plays the
 * same script with a planted fault (adding 5 adds one too many), so the
 * comparison fails.
 *
 * TREE holds the directories tmp_output, ref, initial_input and log. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

static int example_total = 0;
static int example_planted = 0;

/* The first model directory: where the program writes its files. */
static const char *example_out_dir(void) {
    return ZelE_Env_Mod_Dirs.head != NULL ? (const char *)ZelE_Env_Mod_Dirs.head->element : ".";
}

static void example_saved_path(char *buf, size_t size) { snprintf(buf, size, "%s/saved.txt", example_out_dir()); }

/* What the program observes after an action: one record of two lines. */
static void example_dump_state(const char *action) {
    char line1[300];
    char line2[64];
    Zel_Ll lines;
    snprintf(line1, sizeof line1, "action: %s", action);
    snprintf(line2, sizeof line2, "total: %d", example_total);
    Zel_Ll_Init(&lines);
    Zel_Ll_Append_Tail(&lines, line1);
    Zel_Ll_Append_Tail(&lines, line2);
    Zel_Test_State_Write_or_Verify(&lines, 0);
    Zel_Ll_Dealloc_Cells(&lines);
}

/* Performs one user action given as words. */
static void example_perform(Zel_Ll *words) {
    const char *verb = (const char *)Zel_Ll_Position_N(words, 0);
    const char *arg = Zel_Ll_Size(words) > 1 ? (const char *)Zel_Ll_Position_N(words, 1) : "";
    char action[256];
    snprintf(action, sizeof action, "%s %s", verb != NULL ? verb : "", arg);
    if (verb != NULL && strcmp(verb, "add") == 0) {
        int n = atoi(arg);
        if (example_planted && n == 5) ++n; /* the planted fault */
        example_total += n;
    } else if (verb != NULL && strcmp(verb, "save") == 0) {
        char path[512];
        FILE *f;
        example_saved_path(path, sizeof path);
        f = fopen(path, "w");
        if (f != NULL) {
            fprintf(f, "%d\n", example_total);
            fclose(f);
        }
    } else {
        Zel_Error_Print(ZELD_ERROR_WARN, "Example", "unknown action", action, NULL);
    }
    example_dump_state(action);
}

/* Records one user action into the script and performs it. */
static void example_user(const char *verb, const char *arg) {
    Zel_Ll words;
    Zel_Ll_Init(&words);
    Zel_Ll_Append_Tail(&words, (void *)verb);
    if (arg != NULL) Zel_Ll_Append_Tail(&words, (void *)arg);
    Zel_Script_Event_Store(ZELD_SCRIPT_USER, &words, 0);
    example_perform(&words);
    Zel_Ll_Dealloc_Cells(&words);
}

static void example_free(void *word) { Zel_Unimem_Free(word); }

static void example_record(void) {
    char path[512];
    Zel_Ll one;
    if (Zel_Script_Open("session", ZELD_SCRIPT_RECORD) != 1) exit(2);
    example_user("add", "2");
    example_user("add", "5");
    example_user("save", NULL);
    /* A check stored in the script and performed now, so that the record
     * numbers of both runs agree. */
    example_saved_path(path, sizeof path);
    Zel_Ll_Init(&one);
    Zel_Ll_Append_Tail(&one, path);
    Zel_Script_Event_Store(ZELD_SCRIPT_VERIFY, &one, ZELD_VERIFY_FILE_EXISTENCE);
    Zel_Ll_Dealloc_Cells(&one);
    Zel_Verify_File_Exists(path, ZELD_VERIFY_RECORD);
    example_user("add", "10");
    Zel_Script_Close();
}

static void example_play(void) {
    int type = -1;
    if (Zel_Script_Open("session", ZELD_SCRIPT_PLAYBACK) != 1) exit(2);
    for (;;) {
        Zel_Ll words;
        Zel_Ll_Init(&words);
        if (Zel_Script_Event_Get(&type, &words) != 1) {
            Zel_Ll_Dealloc_Proc(&words, example_free);
            break;
        }
        /* Verify records are checked by the library as they are read. */
        if (type == ZELD_SCRIPT_USER) example_perform(&words);
        Zel_Ll_Dealloc_Proc(&words, example_free);
        if (type == ZELD_SCRIPT_END) break;
    }
    Zel_Script_Close();
}

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "";
    char **args;
    int i;
    if (strcmp(what, "record") != 0 && strcmp(what, "play") != 0 && strcmp(what, "play-changed") != 0) {
        fprintf(stderr, "usage: %s record|play|play-changed -no_env_db -test_mode MODE -test_dir TREE\n", argv[0]);
        return 2;
    }
    /* The library sees the command line without the first word. */
    args = (char **)malloc(sizeof(char *) * (size_t)argc);
    if (args == NULL) return 2;
    args[0] = argv[0];
    for (i = 2; i < argc; ++i) args[i - 1] = argv[i];
    args[argc - 1] = NULL;

    Zel_Open(argc - 1, args);
    Zel_Client_Program("zel_testing_example");
    Zel_Env_Std_Sources(argc - 1, args, "nx_admin", ZELD_ENV_USE_ENV_DB | ZELD_ENV_USE_SHELL | ZELD_ENV_USE_CMD_LINE);
    Zel_Env_Static_Requests(ZelI_Test_Env_Req_Array, 4);
    Zel_Testing_Init();

    example_planted = strcmp(what, "play-changed") == 0;
    if (strcmp(what, "record") == 0)
        example_record();
    else
        example_play();
    free(args);
    Zel_End_Program();
    return 0;
}
