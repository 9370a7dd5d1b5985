/* zel.h - the whole Zel runtime library. */
#ifndef ZEL_H
#define ZEL_H

#include "zel_defs.h"
#include "zel_port.h"
#include "zel_error.h"
#include "zel_fstack.h"
#include "zel_mutex.h"
#include "zel_event.h"
#include "zel_timer.h"
#include "zel_sync.h"
#include "zel_jump.h"
#include "zel_env_globals.h"
#include "zel_env.h"
#include "zel_exception.h"
#include "zel_genmem.h"
#include "zel_unimem.h"
#include "zel_catmem.h"
#include "zel_poolmem.h"
#include "zel_mem_init.h"
#include "zel_ll.h"
#include "zel_dynarray.h"
#include "zel_pl.h"
#include "zel_string.h"
#include "zel_date.h"
#include "zel_console.h"
#include "zel_msg.h"
#include "zel_tl.h"
#include "zel_file.h"
#include "zel_ptbl.h"
#include "zel_array.h"

#endif /* ZEL_H */
