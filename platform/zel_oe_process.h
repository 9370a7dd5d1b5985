/* zel_oe_process.h - processes and shared objects (internal). */
#ifndef ZEL_OE_PROCESS_H
#define ZEL_OE_PROCESS_H

#include <string>
#include <vector>

/* Starts path (searched in PATH when it has no '/') with the argument
 * vector.  Standard output and error go to the files named (created anew),
 * to one file when both names are equal, or stay the parent's when null.
 * Returns 1 and the process id; -2 when an output file cannot be created;
 * -1 when the program cannot be started (errno set). */
int zel_oe_process_spawn(const std::string &path, const std::vector<std::string> &argv, const char *out_path,
                         const char *err_path, int *pid);
/* Waits for the process: its exit status, 128 + the signal number when a
 * signal ended it, or -1. */
int zel_oe_process_wait(int pid);
/* Starts a detached helper thread that waits for the process and then
 * calls done(data, exit status).  1, or -1 when no thread can be made. */
int zel_oe_process_watch(int pid, void (*done)(void *data, int status), void *data);

/* Shared objects: a handle or null; release 0 on success; the symbol's
 * address or null; the file name of a loaded object ("" when unknown). */
void *zel_oe_dl_open(const char *path);
int zel_oe_dl_close(void *handle);
void *zel_oe_dl_sym(void *handle, const char *name);
std::string zel_oe_dl_name(void *handle);
std::string zel_oe_dl_error(void);

#endif
