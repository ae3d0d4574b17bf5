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

int getCfgToken(int semId, int type);
int releaseCfgToken(int semId, int type);
int cfg_lock(int type);
int cfg_unlock(int type);

/* CfgMgrMsg: int32 type, int32 body length, body. */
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
#define CFGMGR_MAX_BODY 256
#define CFGMGR_TEXT_FIELD 128
#define CFGMGR_REPLY_BYTES 12

struct CfgMgrMsg {
    int32_t type;
    int32_t length;
    uint8_t body[CFGMGR_MAX_BODY];
};
static_assert(offsetof(CfgMgrMsg, body) == 8, "frame header");

/* The socket to the configuration manager. */
int connect_cfgmgr();
/* 0 sent without waiting; the reply's result when waiting; -1 on failure. */
int send_message(const CfgMgrMsg *msg, int waitForReply);
int send_event_cfgmgr(int type, int event);
int send_event_cfgmgr2(int type, int event, int value);
/* A class 0x40 event to the event manager: the id and, with the payload flag, the value and the
 * extra words. */
int send_config_changed_event_plus(int event, int value, int withPayload, const int32_t *extra, int extraCount);
/* Builds a request whose body is two 128-byte texts, sends it and waits for the reply: 1 when the
 * configuration manager reports success. */
int cfgmgr_request_texts(int type, const char *first, const char *second);

/* The longest wait for a reply (the manager holds the socket's lock meanwhile). */
void cfgmgr_set_reply_timeout_ms(int ms);
/* The bound client socket's path inside the root, or "" when not connected. */
const char *cfgmgr_local_path();
bool cfgmgr_connected();

/* Services records: 1 when they differ in what the menu shows (service ids are never compared). */
int CompareServicesData(const ServicesSettings *stored, const ServicesSettings *incoming);
void dump_svc_cfg(const ServicesSettings *svc);
/* Makes the next services comparison report a change. */
void cfg_force_services_update();

/* How many times a changed record has been validated in this process (diagnostics). */
unsigned long cfg_validation_count();
