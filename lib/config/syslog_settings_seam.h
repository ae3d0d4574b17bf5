// The syslog-settings getter of the configuration block, as the trace levels call it.
#pragma once
#include "kyru/export.h"

/* The 216-byte syslog settings record of the configuration block. */
struct SyslogSettings;
constexpr int kSyslogSettingsBytes = 216;

extern "C" KYRU_API int getSyslogSettings(struct SyslogSettings *dest);
