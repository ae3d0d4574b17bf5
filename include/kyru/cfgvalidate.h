/*
 * Validation of the configuration groups. Each group validator checks its record's fields one by
 * one in a fixed order; the first check that fails ends it: its number goes to cfg_errno and the
 * result is 0. A record that passes gives 1. cfg_errs holds the message text of every number
 * (KYRU_CFG_ERRS_COUNT of them: the model without Bluetooth has no Bluetooth check, so its
 * phone-services numbers are one lower). Validators take the record by address and change nothing.
 */
#ifndef KYRU_CFGVALIDATE_H
#define KYRU_CFGVALIDATE_H

#include "kyru/settings.h"

KYRU_BEGIN_DECLS

/* The number of the last failed check in this process. Threads that validate side by side share
 * it, so the settings setters take the number from the check itself. */
KYRU_API extern int cfg_errno;
KYRU_API extern const char *const cfg_errs[KYRU_CFG_ERRS_COUNT];

/* Field checks: 1 when the value passes, else 0. */
/* At most `max` characters, each 0x20-0x7E; a text without a NUL within max + 1 bytes fails. */
KYRU_API int validate_string(const char *text, size_t max);
/* 0 or 1, taken as unsigned. */
KYRU_API int validate_boolean(uint32_t value);
KYRU_API int validate_int(int32_t value, int32_t low, int32_t high);
/* 0.0.0.0, or an address whose first (most significant) octet is 1-223. */
KYRU_API int validate_ip(uint32_t address);
/* A valid string that is empty or begins with "http://". */
KYRU_API int validate_url(const char *text, size_t max);

KYRU_API int validate_misc_settings(const MiscSettings *s);
KYRU_API int validate_network_profile(const NetworkProfile *p);
KYRU_API int validate_usb_settings(const USBSettings *s);
KYRU_API int validate_gmode_settings(const GlobalModeSettings *s);
KYRU_API int validate_syslog_settings(const SyslogSettings *s);
KYRU_API int validate_sccp_settings(const SCCPSettings *s);
KYRU_API int validate_ui_settings(const UISettings *s);
KYRU_API int validate_url_settings(const URLSettings *s);
KYRU_API int validate_security_settings(const SecuritySettings *s);
KYRU_API int validate_wavelink_settings(const WavelinkSettings *s);
KYRU_API int validate_wlan_profile(const WlanProfile *p);
/* Checks the counted entries only; a failing entry is logged with its index. */
KYRU_API int validate_services_settings(const ServicesSettings *s);
KYRU_API int validate_service(const ServiceEntry *e);
#if KYRU_BLUETOOTH
KYRU_API int validate_bluetooth_settings(const BluetoothSettings *s);
#endif

KYRU_END_DECLS

#endif
