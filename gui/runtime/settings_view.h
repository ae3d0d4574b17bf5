/*
 * The few configuration values the spine reads, each through its settings getter with the record
 * zero-filled first (settings_view.cpp), or from the configuration cache where the value is one of
 * the cached call-control options (settings_view_cache.cpp). Every call returns 1 when the value
 * was read, else 0 and leaves the output as it was.
 */
#pragma once
#include <cstdint>

#include "kyru/model.h"

int SETV_mfgConfigFlags(uint32_t *flags);              /* MfgInfo configuration flags */
#if KYRU_MODEL_HAS_BLUETOOTH
int SETV_radioEnable(uint8_t *enable);            /* BluetoothSettings enable byte */
#endif
int SETV_signalValue(int *value);                     /* StatusInfo signal byte */
int SETV_regulatoryDomain(uint16_t *value);           /* MfgVar regulatory value */
int SETV_profile0WantsLogin(int *wants);              /* WLAN profile 0 and MiscSettings login prompt */
int SETV_messagesUrl(char *url, int size);            /* URLSettings messages URL */
int SETV_pttUrl(char *url, int size);                 /* URLSettings push-to-talk URL */
int SETV_servicesWords(uint32_t *first, uint32_t *third); /* ServicesSettings words 0 and 2 */
int SETV_anyKeyAnswer(int *on);                       /* GlobalModeSettings any-key answer */
int SETV_speakerDisabled(int *on);                    /* UISettings speaker disabled */
/* From the cached SCCPSettings: the application button (the push-to-talk key) priority 0-2 as
 * the push-to-talk mode, its timer 0-5 as the hold index, and the out-of-range alert 0-4. */
int SETV_pttMode(int *mode);
int SETV_pttHoldIndex(int *index);
int SETV_outOfRangeAlert(int *option);
