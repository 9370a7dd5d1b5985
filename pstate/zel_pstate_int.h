/* zel_pstate_int.h - persistent-state internals. */
#ifndef ZEL_PSTATE_INT_H
#define ZEL_PSTATE_INT_H

/* The package string the persistent-state package reports under (its
 * spelling is what existing logs and reference records hold). */
inline constexpr char zel_pstate_package[] = "Zel (Quintara) Persistnat State";

#endif
