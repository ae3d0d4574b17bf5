/*
 * Stand-in for the TFTP client process: it listens on /var/tmp/tftpClientSock, records every
 * request, serves files from a folder of the sandbox root (/sim/tftp) by copying the remote name
 * to the request's local path, and answers requests that ask for a status as a test scripts it:
 * with the outcome of the copy, with a given status, late, never, or with a short reply.
 * Tests link it in-process.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* Where the served files live (a handset path; the stand-in creates it). */
#define TFTPC_SIM_FOLDER "/sim/tftp"

struct TftpcRequest {
    size_t size;          /* bytes of the datagram */
    int32_t kind, wait, value1, value2, priority;
    std::string remote;   /* terminated within its field */
    std::string local;
    std::string sender;   /* the socket path the request came from (real path) */
};

enum TftpcAnswer {
    TFTPC_SERVE,  /* copy the file: 0, 2 when it is missing, 3 when its name leaves the folder,
                     15 when the local file cannot be written */
    TFTPC_STATUS, /* copy nothing; answer the given status */
    TFTPC_LATE,   /* serve, then answer after the delay */
    TFTPC_NEVER,  /* serve, answer nothing */
    TFTPC_SHORT,  /* serve, answer a datagram of only `bytes` bytes */
};

/* Binds the socket and starts the server thread; 0 or -1. */
int tftpc_sim_start(void);
/* Stops it and removes the socket. */
void tftpc_sim_stop(void);
void tftpc_sim_set_answer(TftpcAnswer answer, int status = 0, int delayMs = 0, int bytes = 0);

std::vector<TftpcRequest> tftpc_sim_requests();
/* Waits until at least n requests were recorded; false after timeoutMs (no limit when it is
 * negative) or once tftpc_sim_end_waits was called. */
bool tftpc_sim_wait_requests(size_t n, int timeoutMs);
/* Ends every wait of tftpc_sim_wait_requests, now and until the next start: the program stops. */
void tftpc_sim_end_waits(void);
