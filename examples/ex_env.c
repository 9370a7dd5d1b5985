/* ex_env - environment attributes: a program's own request table, values
 * from an environment database, an environment file, the command line and
 * shell variables, with -help.
 *
 *     ex_env                          defaults and the database's values
 *     ex_env -width 120 -colours red green
 *     ex_env -ef my.env               pairs of an environment file too
 *     ex_env -help                    the attributes this program takes
 *     EX_ENV_TITLE=x ex_env           a shell variable (names are lower-cased)
 *
 * On a fresh account there is no environment database yet: the builder
 * registered below writes one ($HOME/nx_admin/env_db) on the first run.
 * An environment file holds pairs "name: value" and lists "name: a, b, c";
 * '#' starts a comment. */
#include <stdio.h>
#include <string.h>

#include "zel.h"

static int width;
static char title[64];
static Zel_Ll colours;
static int verbose;
static int width_set;

static Zel_Env_Request requests[] = {
    {"width", ZELD_ENV_INTEGER, 72, 0.0, "", NULL, &width, &width_set, "line width of the report", "Standard", NULL,
     NULL, 0},
    {"ex_env_title", ZELD_ENV_STRING, 0, 0.0, "Colour report", NULL, title, NULL, "title of the report", "Standard",
     NULL, NULL, (int32_t)sizeof title},
    {"colours", ZELD_ENV_STRING | ZELD_ENV_LIST, 0, 0.0, "", NULL, &colours, NULL, "colours to report", "Standard",
     NULL, NULL, 0},
    {"verbose", ZELD_ENV_BOOLEAN, 0, 0.0, "", NULL, &verbose, NULL, "print where each value came from", "Diagnostics",
     NULL, NULL, 0},
};
#define REQUEST_COUNT ((int32_t)(sizeof requests / sizeof requests[0]))

/* Builds the environment database of a fresh account: the pairs it should
 * hold go into fresh (the library writes the file). */
static int build_env_db(Zel_Ll *current, Zel_Ll *fresh) {
    (void)current;
    return Zel_Env_Pair_List_Add_Unique(fresh, "width", "80") == 1 ? 1 : -1;
}

/* The word for the source of a request's value. */
static const char *source_of(const Zel_Env_Request *r) {
    return ZelI_Env_Src_Names[(r->flags & ZELD_ENV_SRC_MASK) >> 8];
}

int main(int argc, char **argv) {
    void *e;
    int32_t i;

    Zel_Open(argc, argv);
    Zel_Client_Program("ex_env");
    Zel_Env_Help_Check(argc, argv, requests, REQUEST_COUNT); /* -help ends here */
    Zel_Env_Db_Build_Callback_Register(build_env_db);
    Zel_Env_Std_Sources(argc, argv, "nx_admin", ZELD_ENV_USE_ENV_DB | ZELD_ENV_USE_SHELL | ZELD_ENV_USE_CMD_LINE);
    /* Supplementary environment files named by -ef are read only when the
     * program asks for them. */
    for (e = Zel_Ll_Position_Head(&ZelE_Env_Files); e != NULL; e = Zel_Ll_Forward(&ZelE_Env_Files))
        Zel_Env_File_Source((const char *)e);
    Zel_Env_Static_Requests(requests, REQUEST_COUNT);

    printf("%s (width %d%s)\n", title, width, width_set ? "" : ", the default");
    for (e = Zel_Ll_Position_Head(&colours); e != NULL; e = Zel_Ll_Forward(&colours))
        printf("  colour: %s\n", (const char *)e);
    if (colours.count == 0) printf("  no colours: give -colours red green, or \"colours: red, green\" in a file\n");
    if (verbose)
        for (i = 0; i < REQUEST_COUNT; ++i) printf("  %-14s from %s\n", requests[i].name, source_of(&requests[i]));
    /* Start-up made the administration directory (with tmp/ and bk/) when
     * it was missing; error reports are appended to err_log there. */
    printf("administration directory: %s\n", ZelE_Env_Admin_Dir);
    printf("environment database: %s\n", Zel_Env_File_Name_Get());
    Zel_End_Program();
    return 0;
}
