/* zel.h - the whole Zel runtime library. */
#ifndef ZEL_H
#define ZEL_H

#include "zel_defs.h"
#include "zel_port.h"
#include "zel_error.h"
#include "zel_fstack.h"
#include "zel_mutex.h"
#include "zel_env_globals.h"
#include "zel_exception.h"

#endif /* ZEL_H */
