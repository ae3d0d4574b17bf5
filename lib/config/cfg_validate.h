/*
 * Inside the configuration client: the failure numbers of the validators, the checks that return
 * the number itself (so that a setter logs the text of its own failure even while another thread
 * validates), and the field checks they are built from.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "kyru/cfgblock.h"
#include "kyru/cfgvalidate.h"
#include "lib/config/cfg_errnums.h"

/* Group checks: CFGERR_SUCCESS (0) when the record passes, else the number of the first failed
 * check, which is also recorded in cfg_errno. */
int cfg_check_misc(const MiscSettings *s);
int cfg_check_network_profile(const NetworkProfile *p);
int cfg_check_usb(const USBSettings *s);
int cfg_check_gmode(const GlobalModeSettings *s);
int cfg_check_syslog(const SyslogSettings *s);
int cfg_check_sccp(const SCCPSettings *s);
int cfg_check_ui(const UISettings *s);
int cfg_check_url(const URLSettings *s);
int cfg_check_security(const SecuritySettings *s);
int cfg_check_wavelink(const WavelinkSettings *s);
int cfg_check_wlan_profile(const WlanProfile *p);
int cfg_check_services(const ServicesSettings *s);
int cfg_check_service(const ServiceEntry *e);
#if KYRU_BLUETOOTH
int cfg_check_bluetooth(const BluetoothSettings *s);
#endif

/* Records a failure number in cfg_errno and hands it back. */
int cfg_record_failure(int number);

/* Field checks: 1 when the value passes, else 0. */
/* At most `max` characters, each 0x20-0x7E; a text without a NUL within max + 1 bytes fails. */
int validate_string(const char *text, size_t max);
/* 0 or 1, taken as unsigned. */
int validate_boolean(uint32_t value);
int validate_int(int32_t value, int32_t low, int32_t high);
/* 0.0.0.0, or an address whose first (most significant) octet is 1-223. */
int validate_ip(uint32_t address);
/* A valid string that is empty or begins with "http://". */
int validate_url(const char *text, size_t max);

/* The text of a failure number, also for a number outside the table. */
const char *cfg_error_text(int number);
