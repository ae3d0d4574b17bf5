/*
 * What the network peers' programs (kyru-netd, kyru-tftpc) share: the stop signals they wait for,
 * the log file they append each record to, and the one-line control file the handset tool writes to
 * script them while they run (<root>/sim/<name>.ctl). A peer at rest sleeps until a stop signal or a
 * change in <root>/sim wakes it, so that an idle handset costs no CPU.
 */
#pragma once
#include <csignal>
#include <string>

/* Blocks SIGTERM and SIGINT for the whole process (call before any thread starts). */
void peer_blockStopSignals(sigset_t *stopSignals);
/* A stop signal or a change of the control files, whichever comes first. */
struct PeerWait {
    int signalFd = -1;
    int watchFd = -1; /* -1: the folder cannot be watched, and the wait polls */
};
bool peer_openWait(PeerWait *wait, const sigset_t *stopSignals);
/* Sleeps until a stop signal (true) or a change in <root>/sim (false). */
bool peer_waitStopOrControl(PeerWait *wait);
void peer_closeWait(PeerWait *wait);
/* Opens <root>/sim/log/<name>.log for appending (null when it cannot). */
FILE *peer_openLog(const char *name);
/* The control file's line when it changed since the last call (changed is set then). */
std::string peer_readControl(const char *name, bool *changed);
