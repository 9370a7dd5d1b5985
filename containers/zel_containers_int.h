/* zel_containers_int.h - what the container packages (lists, arrays,
 * strings, textlists) share internally. */
#ifndef ZEL_CONTAINERS_INT_H
#define ZEL_CONTAINERS_INT_H

/* The package string the container packages report under. */
inline constexpr char zel_containers_package[] = "Zel (Quintara)";

#endif
