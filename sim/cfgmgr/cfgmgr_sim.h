/*
 * Stand-in for the handset's configuration manager: it owns the configuration block and its
 * semaphore set (created and seeded with valid records of every group), serves the manager's
 * stream socket with the real framing, records every frame with its sender, and answers the
 * requests that wait for a reply as a test scripts it. Tests link it and run it in-process, or
 * start the kyru-cfgmgr program; without it the manager is simply absent.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

#include "kyru/cfgblock.h"

/* How the stand-in answers a request that waits for a reply (types 3, 4, 5, 8, 9). */
enum CfgMgrSimReply {
    CFGMGR_SIM_SUCCESS,    /* {7, 0, 0} */
    CFGMGR_SIM_FAILURE,    /* {7, 0, -1} */
    CFGMGR_SIM_WRONG_TYPE, /* {6, 0, 0} */
    CFGMGR_SIM_NO_REPLY,   /* nothing; the connection stays open */
    CFGMGR_SIM_CLOSE,      /* the connection is closed instead of answered */
};

struct CfgMgrSimFrame {
    int32_t type;
    int32_t length;
    std::vector<uint8_t> body;
    pid_t sender;          /* from the socket's peer credentials */
};

/* Called on the server thread with every frame once it is recorded (null: nobody). The program
 * uses it to pass announced changes on to the event manager, as the real manager does. */
typedef void (*CfgMgrSimObserver)(const CfgMgrSimFrame &frame);
void cfgmgr_sim_observe(CfgMgrSimObserver observer);

/* The block and semaphores: created (0600, every semaphore free) and seeded. 0, or -1 on failure. */
int cfgmgr_sim_create_block();
/* Removes both; the block's address is forgotten. */
void cfgmgr_sim_remove_block();
/* The owner's own mapping of the block (null when not created). */
CfgBlock *cfgmgr_sim_block();
int cfgmgr_sim_sem_id();
/* Takes or gives back one record semaphore as another process would (no SEM_UNDO). */
int cfgmgr_sim_hold(int type);
int cfgmgr_sim_release(int type);

/* The battery calibration offset seeded in the model without Bluetooth (a calibrated handset). */
constexpr int32_t kCfgmgrSeedBatteryOffset = 30;

/* Fills the block with valid records of every group of this model. */
void cfgmgr_sim_seed(CfgBlock *block);
/* Valid records, one per group, as seeded. */
MiscSettings cfgmgr_seed_misc();
SCCPSettings cfgmgr_seed_sccp();
SyslogSettings cfgmgr_seed_syslog();
UISettings cfgmgr_seed_ui();
URLSettings cfgmgr_seed_url();
SecuritySettings cfgmgr_seed_security();
USBSettings cfgmgr_seed_usb();
GlobalModeSettings cfgmgr_seed_global_mode();
WavelinkSettings cfgmgr_seed_wavelink();
ServicesSettings cfgmgr_seed_services();
WlanProfile cfgmgr_seed_wlan_profile(int number);
NetworkProfile cfgmgr_seed_network_profile();
StatusInfo cfgmgr_seed_status();
MfgInfo cfgmgr_seed_mfg_info();
MfgVar cfgmgr_seed_mfg_var();
#if KYRU_BLUETOOTH
BluetoothSettings cfgmgr_seed_bluetooth();
#endif

/* The socket "/var/cfgmgr.sd" (inside the root). 0, or -1 when it cannot listen. */
int cfgmgr_sim_start_server();
void cfgmgr_sim_stop_server();
/* Block and server together, and their removal. */
int cfgmgr_sim_start();
void cfgmgr_sim_stop();

void cfgmgr_sim_script(int type, CfgMgrSimReply reply);
/* Every frame received so far, in order. */
std::vector<CfgMgrSimFrame> cfgmgr_sim_frames();
/* Waits (real time; a negative timeout without limit) until at least n frames were received;
 * false on time-out or when the waiters were woken without them. */
bool cfgmgr_sim_wait_frames(size_t n, int timeoutMs);
/* Makes every wait for frames return, now and from now on (until cfgmgr_sim_stop). */
void cfgmgr_sim_wake_frame_waiters();
void cfgmgr_sim_clear_frames();
/* Connections accepted so far. */
size_t cfgmgr_sim_connections();
/* Closes every client connection now (the manager restarting, say). */
void cfgmgr_sim_drop_clients();
