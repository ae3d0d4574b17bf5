/*
 * Validators of the configuration groups. Each checks its record's fields in a fixed order, records
 * the number of the first failed check in cfg_errno and returns 0; a record that passes gives 1.
 * cfg_errs holds the message text of every number.
 */
#pragma once
#include "kyru/cfgblock.h"

extern "C" {
extern int cfg_errno;
extern const char *const cfg_errs[KYRU_CFG_ERRS_COUNT];

int validate_misc_settings(const MiscSettings *s);
int validate_network_profile(const NetworkProfile *p);
int validate_usb_settings(const USBSettings *s);
int validate_gmode_settings(const GlobalModeSettings *s);
int validate_syslog_settings(const SyslogSettings *s);
int validate_sccp_settings(const SCCPSettings *s);
int validate_ui_settings(const UISettings *s);
int validate_url_settings(const URLSettings *s);
int validate_security_settings(const SecuritySettings *s);
int validate_wavelink_settings(const WavelinkSettings *s);
int validate_wlan_profile(const WlanProfile *p);
int validate_services_settings(const ServicesSettings *s);
int validate_service(const ServiceEntry *e);
#if KYRU_BLUETOOTH
int validate_bluetooth_settings(const BluetoothSettings *s);
#endif
}

/* The text of a failure number, also for a number outside the table. */
const char *cfg_error_text(int number);
