/* zel_oe_process.h - processes and shared objects (internal). */
#ifndef ZEL_OE_PROCESS_H
#define ZEL_OE_PROCESS_H

#include <string>
#include <vector>

/* Starts path (searched in PATH when it has no '/') with the argument
 * vector.  Standard output and error go to the files named (created anew),
 * to one file when both names are equal, or stay the parent's when null.
 * Returns 0 and the process id in *pid, or a code: when an output file
 * cannot be created, *output_failed (may be null) is set to true, else the
 * program could not be started. */
int zel_oe_process_spawn(const std::string &path, const std::vector<std::string> &argv, const char *out_path,
                         const char *err_path, int *pid, bool *output_failed);
/* Waits for the process: its exit status, 128 + the signal number when a
 * signal ended it, or a code. */
int zel_oe_process_wait(int pid);
/* Starts a detached helper thread that waits for the process and then
 * calls done(data, exit status, or a code).  0, or a code when no thread
 * can be made. */
int zel_oe_process_watch(int pid, void (*done)(void *data, int status), void *data);

/* Shared objects: a handle or null; release 0 on success; the symbol's
 * address or null; the file name of a loaded object ("" when unknown).
 * The loader gives no error number: its text is zel_oe_dl_error, and a
 * failed release is ZEL_OE_EOTHER. */
void *zel_oe_dl_open(const char *path);
int zel_oe_dl_close(void *handle);
void *zel_oe_dl_sym(void *handle, const char *name);
std::string zel_oe_dl_name(void *handle);
std::string zel_oe_dl_error(void);

#endif
