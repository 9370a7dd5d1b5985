/* zel_oe_registry.h - platform support of the attribute sources (internal).
 *
 * The registry stand-in: one plain file per key under a root directory,
 * the key's '\\' turned into '/', lines "name=data", '#' comment lines.  The
 * file is read only when it is a regular file owned by root or the user and
 * not writable by group or others, since its values can name programs that
 * the library runs. */
#ifndef ZEL_OE_REGISTRY_H
#define ZEL_OE_REGISTRY_H

#include <stddef.h>

typedef void (*zel_oe_registry_value_proc)(const char *name, const char *data, void *user);

/* Calls proc for every value of key under root, in file order.  Names over
 * 260 characters and data over 512 bytes are skipped.  Returns 0 when the
 * key could be opened, else a code (ZEL_OE_EACCES for a file that is not
 * protected) with a short reason in why (size bytes). */
int zel_oe_registry_values_enum(const char *root, const char *key, zel_oe_registry_value_proc proc, void *user,
                                char *why, size_t size);

/* 1 for a regular file, 0 for another kind of entry, a code (ZEL_OE_ENOENT,
 * ...) when there is none. */
int zel_oe_path_regular_file(const char *path);
/* 1 for a directory, 0 otherwise. */
int zel_oe_path_is_dir(const char *path);
/* Creates a directory readable by the user only: 0, or a code. */
int zel_oe_dir_make_private(const char *path);
/* 1 when path is a directory owned by the user that group and others can
 * neither write nor enter (checked without following a symbolic link). */
int zel_oe_dir_is_private(const char *path);
/* Calls proc for every "NAME=value" entry of the process environment. */
void zel_oe_environ_enum(void (*proc)(const char *entry, void *user), void *user);
/* Directory of the running executable into buf: 0, or a code. */
int zel_oe_exe_dir(char *buf, size_t size);

#endif
