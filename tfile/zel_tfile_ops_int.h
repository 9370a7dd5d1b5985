// Internals of the typed-file operations shared by their sources, the tool
// and the tests.
#ifndef ZEL_TFILE_OPS_INT_H
#define ZEL_TFILE_OPS_INT_H

#include <string>
#include <vector>

#include "tfile/zel_tfile_int.h"
#include "zel_tfile_ops.h"

// 1 when a caller's name can become part of a path in its directory: not
// empty, no '/', '\\' or ':', not "." or "..".
int zel_tfile_ops_name_safe(const char *name);

// "<admin dir>/bk".
std::string zel_tfile_backup_dir();
// The path of the numbered backup of revision n of the file (n < 0: the
// in-memory backup, name + "_bk").
std::string zel_tfile_backup_path(int type, const char *name, int n);

// The revisions of the numbered backups of the file present in the backup
// directory, in ascending order.
std::vector<int> zel_tfile_backup_list(int type, const char *name);

// The temporary directory (no trailing separator).
std::string zel_tfile_temp_dir();

// Clears the edit lock and the permanent lock of the file at path, forced:
// 1, or -1 when it cannot be opened (reported).
int zel_tfile_locks_clear(int type, const std::string &path);

#endif
