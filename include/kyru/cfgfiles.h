/*
 * Configuration files and requests around the configuration: the DHCP client's per-interface files
 * and the syslog settings file on flash, whole-configuration import and export through the
 * configuration manager, the running load and boot loader, the product id and a few network requests.
 */
#ifndef KYRU_CFGFILES_H
#define KYRU_CFGFILES_H

#include <stddef.h>

#include "kyru/settings.h"

KYRU_BEGIN_DECLS

/* /etc/dhcpc/<interface>.cfg: one NetworkSettings record. 0 read (or written), -1 otherwise; a
 * failed read leaves the destination zero-filled. */
KYRU_API int readNetworkConfig(NetworkSettings *dest, const char *interfaceName);
KYRU_API int writeNetworkConfig(const NetworkSettings *settings, const char *interfaceName);
/* /etc/syslogflash.cfg: one SyslogSettings record. Reading deletes a file that fails validation. */
KYRU_API int readSyslogConfig(SyslogSettings *dest);
KYRU_API int writeSyslogConfigToFlash(const SyslogSettings *settings);

/* Whole-configuration requests to the configuration manager: 1 when it reports success, else 0. */
KYRU_API int importPhoneConfig(const char *first, const char *second);
KYRU_API int exportPhoneConfig(const char *first, const char *second);
KYRU_API int importXMLPhoneConfig(const char *path);
KYRU_API int exportXMLPhoneConfig(const char *path);

/* The running load's name (and with allLines the lines after it): characters written, or -1. */
KYRU_API int getCurrentLoadInfo(char *dest, int size, int allLines);
/* The boot loader's name from flash: 0, or -1 when the default name was written. */
KYRU_API int getBootLoaderInfo(char *dest, int size);
/* Points *id at the product id text: 0 read, -1 when the model's default was used. */
KYRU_API int getProductID(char **id);
/* The WLAN interface's MAC address as 12 upper-case hex digits and a NUL (dest holds 13 bytes);
 * dest is left as it was when the WLAN library cannot tell. Always 0. */
KYRU_API int getWLANMacAddress(char *dest);
/* Replaces service entry `index`'s id and announces the services: 0, or -1 for an index outside
 * the services in use. */
KYRU_API int updateServiceID(int index, const char *serviceId);
/* Probes for another station answering for the address on the interface: 1 when one does. */
KYRU_API int isThisAddressDuplicate(const char *interfaceName, const char *address);
/* Network requests to the event manager: a network-status check (class 0x100, words 4 and 1) and a
 * network reset (class 0x40, ConfigEventId 12). The event manager's send result. */
KYRU_API int checkNetworkStatus(void);
KYRU_API int sendResetNetwork(void);
/* snprintf that returns what it wrote (never more than size - 1). */
KYRU_API int my_snprintf(char *dest, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

KYRU_END_DECLS

#endif
