/* zel_env_int.h - internals shared by the files of the attribute package. */
#ifndef ZEL_ENV_INT_H
#define ZEL_ENV_INT_H

#include <stddef.h>

#include <string>

#include "zel_env.h"

/* The package string the environment package reports under. */
inline constexpr char zel_env_package[] = "Zel (Quintara) / Env (Environment Variable)";

/* Receives the attribute mem_optimize (the scheme itself never changes). */
extern int zell_env_mem_optimize_attr;

/* ---- strings and pairs ---------------------------------------------------- */
/* A copy of text (null reads as "") in "string data"; null when memory fails. */
char *zel_env_str_new(const char *text);
/* Releases a string of the package (null allowed). */
void zel_env_str_free(char *s);
/* A new pair that takes over value (a string, or a Zel_Ll of strings when
 * is_list); the name is copied with blanks turned into '_'.  Null when
 * memory fails (value is released then). */
Zel_Env_Pair *zel_env_pair_new(int is_list, int source, const char *name, void *value, const char *file_name);
/* A deep copy of a pair's value (string or list of strings). */
void *zel_env_value_copy(int is_list, const void *value);
/* The global pair list, created on first use. */
struct Zel_Ll *zel_env_pair_list(void);
/* Global list edits that keep the hash index in step. */
int zel_env_global_insert_head(Zel_Env_Pair *pair);
int zel_env_global_append_tail(Zel_Env_Pair *pair);
void zel_env_global_remove(Zel_Env_Pair *pair);
/* Creates a pair and puts it at the head of the global list (and index):
 * 1, or -1 when memory fails.  value is taken over. */
int zel_env_pair_add(int is_list, int source, const char *name, void *value);
/* The hash index (zel_env_hash.cpp).  add: puts a pair into its bucket(s),
 * at the front or the back; 1, or -1 when there is no index (or it had to
 * be dropped).  remove: takes a pair out of every bucket that holds it.
 * candidates: the bucket for a name (blanks already '_'), null when the
 * index has none.  release: drops the index. */
int zel_env_hash_add(Zel_Env_Pair *pair, int at_front);
void zel_env_hash_remove(Zel_Env_Pair *pair);
const struct Zel_Ll *zel_env_hash_candidates(const char *name);
void zel_env_hash_release(void);

/* The name index of the gathering (zel_env_name_index.cpp).  start: indexes
 * list as it stands and follows it from then on; stop: drops the index.
 * added: a pair just put at the head or the tail of list (through the
 * global edits); drop: the list changed some other way.  find: 1 when the
 * index answered (found receives the first pair in list order whose name
 * matches and that passes test, or null), 0 when the list must be walked. */
void zel_env_name_index_start(const struct Zel_Ll *list);
void zel_env_name_index_stop(void);
/* Makes room for about `more` further pairs of list (a file about to be read). */
void zel_env_name_index_reserve(const struct Zel_Ll *list, size_t more);
void zel_env_name_index_added(const struct Zel_Ll *list, Zel_Env_Pair *pair, int at_head);
void zel_env_name_index_drop(void);

/* ---- matching, conversion, requests ----------------------------------------- */
int zel_env_request_name_match(const char *pair_name, const char *requested);
/* Converts text into storage by type: 1, or -1 with a warning (storage
 * untouched).  capacity: size of a string buffer (0: 512). */
int zel_env_request_translate(int type, const char *name, const char *text, void *storage, int capacity);
/* A value back to text (buf of at least 64 bytes for numbers). */
void zel_env_request_translate_reverse(int type, const void *storage, std::string &out);
int zel_env_pair_to_request(Zel_Env_Pair *pair, Zel_Env_Request *req);
void zel_env_default_to_request(Zel_Env_Request *req);
typedef int (*zel_env_pair_test)(Zel_Env_Pair *pair, Zel_Env_Request *req);
int zel_env_test_true(Zel_Env_Pair *pair, Zel_Env_Request *req);
int zel_env_test_apply(Zel_Env_Pair *pair, Zel_Env_Request *req);
int zel_env_test_static(Zel_Env_Pair *pair, Zel_Env_Request *req);
Zel_Env_Pair *zel_env_pair_find(Zel_Env_Request *req, zel_env_pair_test test);
int zel_env_name_index_find(const char *name, Zel_Env_Request *req, zel_env_pair_test test, Zel_Env_Pair **found);
Zel_Env_Pair *zel_env_pair_by_name_get(const char *name);
Zel_Env_Request *zel_env_static_attr_req_get(const char *name);
void zel_env_req_list_append(struct Zel_Ll *list, Zel_Env_Request *array, int count);
/* Sorts a list of requests by name. */
void zel_env_req_list_sort(struct Zel_Ll *list);
/* Source word of a request's flags, and of a pair (a file pair shows its
 * file's base name). */
const char *zel_env_src_type(uint32_t flags);
const char *zel_env_pair_src_type(const Zel_Env_Pair *pair);
/* Capacity of a request's string storage. */
int zel_env_req_capacity(const Zel_Env_Request *req);
/* Releases the elements of a value list (keeps the descriptor). */
void zel_env_value_list_clear(struct Zel_Ll *list);
/* Converts a string of a list into a new element of the type, or null. */
void *zel_env_element_new(int type, const char *name, const char *text);

/* ---- listings and prompting (zel_env_print.cpp) ------------------------------- */
void zel_env_help_print(struct Zel_Ll *reqs);
void zel_env_sconfirm_print(struct Zel_Ll *reqs);
void zel_env_dconfirm_print(Zel_Env_Request *req);
void zel_env_pair_list_print(int alphabetic);
/* A value as confirmations show it. */
void zel_env_confirm_value_format(int type, const void *value, std::string &out);
/* The prompt dialogue of a dynamic request.  Returns 1 when the user gave a
 * value, 0 when the default is to be taken after prompting (closing lines
 * are the caller's), 2 when prompting was turned off by "noprompt".
 * declared_flags: the flags the caller gave, whose type the prompt shows
 * (a value delivered as text is still asked for as its declared type). */
int zel_env_prompt(Zel_Env_Request *req, const void *deflt, int *status, uint32_t declared_flags);
/* The closing of a prompt box after the default was taken. */
void zel_env_prompt_default_close(void);

/* ---- sources (zel_env_sources.cpp) ---------------------------------------------- */
/* Parses environment-file text into list (head insertion); file_name names
 * the pairs' file and the warnings.  Returns the number of pairs added, or
 * -1 when parsing stopped at an error (the pairs before it stay). */
int zel_env_file_parse(const char *data, size_t len, const char *file_name, const char *path, struct Zel_Ll *list);
/* Parses a command line into list (head insertion, last flag first) and
 * sets the display-word flags (to 0 when no_display is nonzero). */
void zel_env_cmd_line_parse(int argc, char **argv, int no_display, struct Zel_Ll *list);
/* Splits a shell or registry value at ',' and ';' into a new pair value. */
void *zel_env_split_value(const char *text, int *is_list);

/* The env attrs file (zel_env_attrs_file.cpp): saves the pair list when
 * env_attrs_file is set, or marks the save pending until the model
 * directory is built; and the pending save itself. */
void zel_env_attrs_file_save(void);
void zel_env_attrs_file_pending_save(void);

#endif
