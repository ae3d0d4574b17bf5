/*
 * Stand-in for the network daemon: it owns the queue every process sends its DHCP commands to
 * (ftok of /tmp, 'e'), records each command, and can stop reading so that the queue fills up.
 * Tests link it in-process.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct NetdCommand {
    long type;       /* the sender's process id */
    size_t size;     /* bytes after the type */
    int32_t command; /* 11 clear the DHCP information, 14 acquire an address */
    int32_t pid;     /* the third word */
};

/* Creates the queue and starts reading it; 0 or -1. */
int netd_sim_start(void);
/* Stops reading and removes the queue. */
void netd_sim_stop(void);
/* While paused the queue is not read, so senders find it full at last. */
void netd_sim_pause(bool paused);
/* Fills the (paused) queue until a send would block; returns the number of messages put in. */
int netd_sim_fill(void);

std::vector<NetdCommand> netd_sim_commands();
/* Waits until at least n commands were recorded; false after timeoutMs (no limit when it is
 * negative) or once netd_sim_end_waits was called. */
bool netd_sim_wait_commands(size_t n, int timeoutMs);
/* Ends every wait of netd_sim_wait_commands, now and until the next start: the program stops. */
void netd_sim_end_waits(void);
