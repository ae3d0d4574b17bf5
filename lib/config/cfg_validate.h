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

/* The field checks (validate_string and friends) are public: kyru/cfgvalidate.h. */

/* The text of a failure number, also for a number outside the table. */
const char *cfg_error_text(int number);
