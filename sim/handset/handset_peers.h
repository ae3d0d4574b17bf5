// The stand-in peers a running handset has, in the order `handset start` starts them: each program
// lives beside the handset tool and is ready once its endpoints exist under the sandbox root. The
// session starts the ones that are built (kyru-btmgr only in the model with Bluetooth); the idle
// benchmark starts the same set.
#pragma once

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
