// The subcommands of the handset tool that live in their own files.
#pragma once
#include <string>
#include <sys/types.h>

/* `handset config ...`: reads and changes settings through the library's getters and setters.
 * root is the running handset's sandbox root, sandbox the pid of a process inside its namespaces
 * (0 when no handset runs: then the tool works in its own namespaces, with KYRU_ROOT as it is). */
int handset_config(int argc, char **argv, const std::string &root, pid_t sandbox);

/* `handset session GUI`: runs inside the sandbox, below its init. Starts the stand-in peers found
 * beside the tool (here), then the gui; stops them again when the gui ends or the session is
 * asked to stop. Returns the gui's exit status. */
int handset_session(const std::string &here, const char *gui);

/* Joins the running handset's user and IPC namespaces (those of the process sandbox). */
bool handset_joinSandbox(pid_t sandbox);

/* `handset call|state|shot ...` (handset_call.cpp): commands for the call-control stand-in, the
 * texts the gui publishes, a picture of the frame buffer. here is the tool's folder. */
int handset_call_tool(const std::string &command, int argc, char **argv, const std::string &here,
                      const std::string &root, pid_t sandbox);

/* ---- Arguments (handset_args.cpp). A wrong argument gets one line on standard error naming the
 * command, the argument, what was given and what is allowed; the command then exits with 2. */
constexpr int HANDSET_BAD_ARGUMENT = 2;
int handset_badArgument(const std::string &command, const std::string &argument, const char *given,
                        const std::string &allowed);
/* A whole decimal number (or 0x hexadecimal) within low..high. */
bool handset_number(const char *text, long low, long high, long *value);
/* A phone number: digits and the dial-pad signs * # +, 1 to 24 of them. */
bool handset_phoneNumber(const char *text);

/* ---- Command lines to the stand-in peers (handset_peer_fifo.cpp). */
/* The arguments joined by single spaces. */
std::string handset_joinArguments(int argc, char **argv);
/* Writes the line and a line break to the peer's command FIFO; 0, or 1 after saying on standard
 * error that the peer (named as in "handset: call control is not running") is not there or the
 * line was not written. */
int handset_sendPeerLine(const std::string &fifo, const char *peer, const std::string &line);

/* `handset push ...` (handset_push.cpp): a pushed request handed to the library's relay inside the
 * running handset's sandbox (sandbox and init: its processes), as the handset's web server does. */
int handset_push(int argc, char **argv, const std::string &root, pid_t sandbox, pid_t init);
/* `handset push-server --port-file FILE` (handset_push_web.cpp): the same relay behind a web server
 * on a free loopback port, for push servers outside the sandbox (curl); runs until SIGTERM. */
int handset_pushServer(int argc, char **argv, const std::string &root, pid_t sandbox, pid_t init);

/* The web server of phone-service pages (handset_web.cpp): started on a free loopback port with a
 * copy of the pages of the folder pages, its URL written to <runDir>/web/url; 0 when it answers.
 * Stopping ends only the server this tool started. */
int handset_startWeb(const std::string &runDir, const std::string &pages);
void handset_stopWeb(const std::string &runDir);

/* `handset event wlan-stat|adapter|neighbour|survey|stream-stat ...` (handset_wlan.cpp): what the
 * status pages read. -1 when what is none of these; the usage lines of these commands. */
int handset_wlanEvent(const std::string &what, int argc, char **argv);
const char *handset_wlanEventUsage();

/* `handset secd ...` (handset_secd.cpp): one command line for the security daemon's stand-in. */
int handset_secd(int argc, char **argv, const std::string &root);

/* `handset netd|tftp|arping ...` (handset_netpeers.cpp): scripts the network daemon's and the TFTP
 * client's stand-ins and the duplicate-address probe of the handset whose sandbox root is root. */
int handset_netPeers(const std::string &command, int argc, char **argv, const std::string &root);
/* `handset bt ...` (handset_bt.cpp, model with Bluetooth): the devices around the handset, as the
 * Bluetooth manager stand-in of the running handset (root: its sandbox root) plays them. */
int handset_bt_tool(int argc, char **argv, const std::string &root);
