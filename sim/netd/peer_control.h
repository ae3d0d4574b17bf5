/*
 * What the network peers' programs (kyru-netd, kyru-tftpc) share: the stop signals they wait for
 * while they poll, the log file they append each record to, and the one-line control file the
 * handset tool writes to script them while they run (<root>/sim/<name>.ctl).
 */
#pragma once
#include <csignal>
#include <string>

/* Blocks SIGTERM and SIGINT for the whole process (call before any thread starts). */
void peer_blockStopSignals(sigset_t *stopSignals);
/* Waits up to ms for a stop signal: true when one came. */
bool peer_stopAsked(const sigset_t *stopSignals, int ms);
/* Opens <root>/sim/log/<name>.log for appending (null when it cannot). */
FILE *peer_openLog(const char *name);
/* The control file's line when it changed since the last call (changed is set then). */
std::string peer_readControl(const char *name, bool *changed);
