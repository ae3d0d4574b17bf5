// The listening socket of a stand-in peer that serves a Unix path: the path appears only once the
// socket listens, so a process that waits for the path to exist and then connects is never refused.
#pragma once
#include <string>
#include <sys/types.h>

/* A stream socket listening on realPath (a path inside the sandbox root already), with the extra
 * socket flags (SOCK_NONBLOCK) and, when mode is not 0, that mode on the path; -1 on failure. */
int sim_listen_unix(const std::string &realPath, int backlog, int socketFlags = 0, mode_t mode = 0);
