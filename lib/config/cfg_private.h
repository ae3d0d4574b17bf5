/*
 * Inside the configuration client: the record locks, the configuration-manager socket and the
 * change announcements that the settings, status and profile modules share.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "kyru/cfgblock.h"

/* The block, attached on first use; null when initCfg fails. */
CfgBlock *cfg_block();
/* initCfg, logging "Unable to initialize the shared memory" on failure. 1 attached, 0 not. */
int cfg_attach_or_log();

/* getCfgToken, cfg_lock, the frames to the configuration manager and the services comparison are
 * public (kyru/cfgblock.h). The frame types: */
enum {
    CFGMGR_MSG_CONFIG_CHANGED = 1,
    CFGMGR_MSG_NETWORK_CHANGED = 2,
    CFGMGR_MSG_EXPORT = 3,
    CFGMGR_MSG_IMPORT = 4,
    CFGMGR_MSG_RESET = 5,
    CFGMGR_MSG_REPLY = 7,
    CFGMGR_MSG_EXPORT_XML = 8,
    CFGMGR_MSG_IMPORT_XML = 9,
};
#define CFGMGR_TEXT_FIELD 128
#define CFGMGR_REPLY_BYTES 12

/* Builds a request whose body is two 128-byte texts, sends it and waits for the reply: 1 when the
 * configuration manager reports success. */
int cfgmgr_request_texts(int type, const char *first, const char *second);

/* The longest wait for a reply (the manager holds the socket's lock meanwhile). */
void cfgmgr_set_reply_timeout_ms(int ms);
/* The bound client socket's path inside the root, or "" when not connected. */
const char *cfgmgr_local_path();
bool cfgmgr_connected();

/* Makes the next services comparison report a change. */
void cfg_force_services_update();

/* How many times a changed record has been validated in this process (diagnostics). */
unsigned long cfg_validation_count();
