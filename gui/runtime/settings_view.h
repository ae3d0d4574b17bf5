/*
 * The few configuration values the spine reads, each through its settings getter with the record
 * zero-filled first. Every call returns 1 when the value was read, else 0 and leaves the output as
 * it was. settings_view.cpp reads them; those whose modules have not landed yet are stand-ins in
 * settings_view_seam.cpp that read nothing.
 */
#pragma once
#include <cstdint>

int SETV_mfgConfigFlags(uint32_t *flags);              /* MfgInfo configuration flags */
int SETV_radioEnable(uint8_t *enable);            /* BluetoothSettings enable byte */
int SETV_setRadioEnable(uint8_t enable);          /* writes the record back */
int SETV_signalValue(int *value);                     /* StatusInfo signal byte */
int SETV_regulatoryDomain(uint16_t *value);           /* MfgVar regulatory value */
int SETV_profile0WantsLogin(int *wants);              /* WLAN profile 0 and MiscSettings login prompt */
int SETV_messagesUrl(char *url, int size);            /* URLSettings messages URL */
int SETV_pttUrl(char *url, int size);                 /* URLSettings push-to-talk URL */
int SETV_servicesWords(uint32_t *first, uint32_t *third); /* ServicesSettings words 0 and 2 */
int SETV_anyKeyAnswer(int *on);                       /* GlobalModeSettings any-key answer */
int SETV_speakerDisabled(int *on);                    /* UISettings speaker disabled */
int SETV_pttMode(int *mode);                          /* configuration cache push-to-talk mode */
int SETV_pttHoldIndex(int *index);                    /* configuration cache push-to-talk hold index */
int SETV_outOfRangeAlert(int *option);                /* configuration cache out-of-range alert 0-4 */
