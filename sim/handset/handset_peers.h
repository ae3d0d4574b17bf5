// The stand-in peers a running handset has, in the order `handset start` starts them: each program
// lives beside the handset tool and is ready once its endpoints exist under the sandbox root. The
// session starts the ones that are built (kyru-btmgr only in the model with Bluetooth); the idle
// benchmark starts the same set.
#pragma once
#include "kyru/settings.h"

#include <cstring>

struct HandsetPeer {
    const char *program;
    const char *readyPaths[2];
};

/* The configuration manager first, which creates and seeds the configuration block, then the event
 * manager, which the gui subscribes to as it starts. */
inline constexpr HandsetPeer kHandsetPeers[] = {
    {"kyru-cfgmgr", {"/var/cfgmgr.sd", nullptr}},
    {"kyru-evmgr", {"/var/tmp/evmgrsoc", "/var/tmp/evmgrque"}},
    {"kyru-audiosrv", {"/var/tmp/audioEventQ", nullptr}},
    {"kyru-callctl", {"/sim/callctl", nullptr}},
    {"kyru-secd", {"/tmp/secSrvrSock", "/sim/secd"}},
    {"kyru-netd", {"/sim/log/netd.log", nullptr}},
    {"kyru-tftpc", {"/var/tmp/tftpClientSock", "/sim/log/tftpc.log"}},
    {"kyru-btmgr", {"/var/tmp/btmgr.sock", "/sim/btmgr"}},
};

/* The gui logs at the level of its syslog module; the seeded level keeps only errors, and a
 * session's log is there to follow the gui, so that module logs everything in a session (and in the
 * benchmarks, which measure the handset as `handset start` runs it). Done before the gui starts, once
 * the configuration manager has seeded the settings. */
inline void raiseGuiTraceLevel()
{
    constexpr int kGuiModule = 8;
    constexpr int kEverything = 7;
    SyslogSettings s;
    memset(&s, 0, sizeof s);
    if (getSyslogSettings(&s) != 1 || s.traceLevel[kGuiModule] >= kEverything)
        return;
    s.traceLevel[kGuiModule] = kEverything;
    setSyslogSettings(&s);
}
