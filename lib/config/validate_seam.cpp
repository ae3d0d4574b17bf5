// Stand-in for the configuration validators until they are built: every record passes, and the
// first use is logged so that a run without real validation is noticed.
#include "lib/config/cfg_validate.h"
#include "platform/log.h"

#include <atomic>

extern "C" {
// Starts at 0, the index of "config success" in cfg_errs, and the validators below leave it
// untouched.
int cfg_errno;
// Entries from index 1 up are null pointers, so a non-zero code has no text here.
const char *const cfg_errs[KYRU_CFG_ERRS_COUNT] = {"config success"};
}

// Keeps external linkage because validate_bluetooth_settings calls it from its own source file;
// making it static would break that link.
int cfg_seam_pass_with_notice()
{
    static std::atomic<bool> logged{false};
    // exchange sets the flag and returns its old value in one atomic step, so when several threads
    // arrive first together, exactly one sees false and logs.
    if (!logged.exchange(true))
        kyru_syslog(LOG_WARNING, "configuration validators are not built: records are stored unchecked");
    return 1;
}

extern "C" {
// The record pointer is never read, so null passes too.
int validate_misc_settings(const MiscSettings *) { return cfg_seam_pass_with_notice(); }
int validate_network_profile(const NetworkProfile *) { return cfg_seam_pass_with_notice(); }
int validate_usb_settings(const USBSettings *) { return cfg_seam_pass_with_notice(); }
int validate_gmode_settings(const GlobalModeSettings *) { return cfg_seam_pass_with_notice(); }
int validate_syslog_settings(const SyslogSettings *) { return cfg_seam_pass_with_notice(); }
int validate_sccp_settings(const SCCPSettings *) { return cfg_seam_pass_with_notice(); }
int validate_ui_settings(const UISettings *) { return cfg_seam_pass_with_notice(); }
int validate_url_settings(const URLSettings *) { return cfg_seam_pass_with_notice(); }
int validate_security_settings(const SecuritySettings *) { return cfg_seam_pass_with_notice(); }
int validate_wavelink_settings(const WavelinkSettings *) { return cfg_seam_pass_with_notice(); }
int validate_wlan_profile(const WlanProfile *) { return cfg_seam_pass_with_notice(); }
int validate_services_settings(const ServicesSettings *) { return cfg_seam_pass_with_notice(); }
// Shares the one flag with the validators above: if one of them ran earlier, this returns 1
// without logging.
int validate_service(const ServiceEntry *) { return cfg_seam_pass_with_notice(); }
}
