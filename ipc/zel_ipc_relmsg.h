/* zel_ipc_relmsg.h - the reliable-message reader (internal). */
#ifndef ZEL_IPC_RELMSG_H
#define ZEL_IPC_RELMSG_H

/* The reliable-message reader, installed as the handler of reliable ports.
 * Hands every complete message to the port's client handler (called
 * without the table lock) and goes on while the handler takes them; a
 * message left untaken waits, and its socket is not watched again until it
 * has been taken.  Otherwise the socket is armed again once it has nothing
 * more to give, so nothing that arrived is left unannounced. */
void zel_ipc_relmsg_handler(int port);

#endif
