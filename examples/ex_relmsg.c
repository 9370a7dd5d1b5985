/* ex_relmsg - reliable messages between two processes over loopback
 * (127.0.0.1): this program opens a server port, starts a copy of itself
 * as the client, receives its message and answers it.
 *
 *     ex_relmsg                 the server (starts the client itself)
 *     ex_relmsg PORT            the client: connects to 127.0.0.1:PORT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"

static int child_done = 0;
static int child_status = -1;

static void on_child_end(void *data, int status) {
    (void)data;
    child_status = status;
    child_done = 1;
}

/* Runs the library's I/O and event processing for a moment. */
static void pump(void) {
    Zel_Ipc_IO_Process();
    Zel_Event_Events_Process();
    Zel_Sleep(0.002);
}

static int client(int port_number) {
    char reply[64] = "";
    int tries, port = Zel_Ipc_Port_Create();
    if (Zel_Ipc_Port_Open_Reliable(port, "127.0.0.1", port_number, 1) != 1) return 1;
    if (Zel_Ipc_Msg_Send_Reliable(port, "hello from the client", 22) != 1) return 1;
    for (tries = 0; tries < 2500; ++tries) {
        if (Zel_Ipc_Msg_Recv_Reliable(port, reply, (int)sizeof reply - 1) == ZELD_IPC_RECV_DATA) {
            printf("client got:  \"%s\"\n", reply);
            fflush(stdout);
            Zel_Ipc_Port_Destroy(port);
            return 0;
        }
        pump();
    }
    fprintf(stderr, "ex_relmsg: no reply from the server\n");
    return 1;
}

static int server(const char *self) {
    char message[64] = "", number_text[16];
    const char *args[1];
    int16_t number = 0;
    int tries, got = 0, port = Zel_Ipc_Port_Create();
    if (Zel_Ipc_Port_Open_Reliable(port, NULL, 0, 1) != 1 || Zel_Ipc_Port_Handle_To_Port_Number(port, &number) != 1)
        return 1;
    printf("server listens on 127.0.0.1:%d\n", (uint16_t)number);
    fflush(stdout);
    snprintf(number_text, sizeof number_text, "%d", (uint16_t)number);
    args[0] = number_text;
    if (Zel_Process_Launch(self, 1, args, on_child_end, NULL, 0) == -1) return 1;
    for (tries = 0; tries < 2500 && !got; ++tries) {
        if (Zel_Ipc_Msg_Reliable_Size(port) > 0 &&
            Zel_Ipc_Msg_Recv_Reliable(port, message, (int)sizeof message - 1) == ZELD_IPC_RECV_DATA) {
            printf("server got:  \"%s\"\n", message);
            fflush(stdout);
            Zel_Ipc_Msg_Send_Reliable(port, "welcome", 8);
            got = 1;
        }
        pump();
    }
    for (tries = 0; tries < 2500 && !child_done; ++tries) pump();
    printf("client ended with status %d\n", child_status);
    Zel_Ipc_Port_Destroy(port);
    return got && child_status == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    int status;
    Zel_Open(argc, argv);
    Zel_Client_Program("ex_relmsg");
    Zel_Ipc_Init();
    status = argc > 1 ? client(atoi(argv[1])) : server(argv[0]);
    fflush(stdout);
    if (status != 0) return status; /* a failure leaves through exit() */
    Zel_End_Program();
}
