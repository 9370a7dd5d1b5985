/* zel_process_int.h - what the process packages (launching, compile and
 * bind, dynamic loading) share internally. */
#ifndef ZEL_PROCESS_INT_H
#define ZEL_PROCESS_INT_H

/* The package strings the process packages report under. */
inline constexpr char zel_process_package[] = "Zel (Quintara)";
inline constexpr char zel_dl_package[] = "Zel (Quintara) / Dl (Dynamic Object Loading)";

#endif
