/* zel_exception.h - signal and exception handlers.
 *
 * A table of exception handlers (codes 0-8) and slots for the client's
 * handlers of interrupt, quit, two user signals and abort.  On this platform
 * an interrupt is SIGINT (event 0) or SIGQUIT (event 1); a quit is SIGHUP
 * (close, event 2) or SIGTERM (shut-down, event 6).  Without a handler an
 * interrupt or quit ends the program through Zel_End_Program.  The user
 * signals are SIGUSR1 and SIGUSR2, abort is SIGABRT, delivered once their
 * handler is registered.  Handlers never run inside the signal handler: a
 * library thread runs them, concurrently with the main thread.
 */
#ifndef ZEL_EXCEPTION_H
#define ZEL_EXCEPTION_H

#include "zel_defs.h"

ZEL_BEGIN_DECLS

#define ZELC_EXCEPTION_CODES 9

typedef void (*Zel_Exception_Handler)(int code);
typedef void (*Zel_Interrupt_Handler)(int event);
typedef void (*Zel_Signal_Handler)(void);

ZEL_API extern Zel_Exception_Handler ZelI_Exception_Handler_Table[ZELC_EXCEPTION_CODES];
ZEL_API extern Zel_Interrupt_Handler ZelI_User_Interrupt_Handler;
ZEL_API extern Zel_Signal_Handler ZelI_User_Quit_Handler;
ZEL_API extern Zel_Signal_Handler ZelI_User_Signal1_Handler;
ZEL_API extern Zel_Signal_Handler ZelI_User_Signal2_Handler;
ZEL_API extern Zel_Signal_Handler ZelI_Abort_Signal_Handler;

/* Stores a handler for exception code 0-8; returns the previous one (null
 * for a code out of range, which stores nothing). */
ZEL_API Zel_Exception_Handler Zel_Exception_Handler_Register(int code, Zel_Exception_Handler h);
ZEL_API Zel_Exception_Handler Zel_Exception_Handler_Get(int code);
/* Runs the handler of an exception code (the default one reports codes
 * other than 0, 1 and 2 as "unexpected exception: %d"). */
ZEL_API void Zel_Exception_Raise(int code);
/* The default handler of codes 0, 1, 2 and 8. */
ZEL_API void zel_exception_default_handler(int code);

/* Each stores the handler, asks for delivery of its signal and returns the
 * handler. */
ZEL_API Zel_Interrupt_Handler Zel_User_Interrupt_Handler_Register(Zel_Interrupt_Handler h);
ZEL_API Zel_Signal_Handler Zel_User_Quit_Handler_Register(Zel_Signal_Handler h);
ZEL_API Zel_Signal_Handler Zel_User_Quit_Handler_Get(void);
ZEL_API Zel_Signal_Handler Zel_User_Signal1_Handler_Register(Zel_Signal_Handler h);
ZEL_API Zel_Signal_Handler Zel_User_Signal2_Handler_Register(Zel_Signal_Handler h);
ZEL_API Zel_Signal_Handler Zel_Abort_Signal_Handler_Register(Zel_Signal_Handler h);

/* Start-up step: default exception handlers and the console control
 * handler (interrupt and quit). */
ZEL_API void zel_exception_init(void);

/* Platform layer: delivery of platform signal 3 (interrupt), 4 (quit),
 * 5 and 6 (user signals) or 7 (abort); installation of the console control
 * handler. */
ZEL_API void zel_oe_exception_register(int signal_number);
ZEL_API void zel_oe_exception_init(void);

ZEL_END_DECLS

#endif /* ZEL_EXCEPTION_H */
