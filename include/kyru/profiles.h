/*
 * WLAN and network profiles, the credentials typed at the WLAN login prompt, the WLAN interface's
 * network settings and the list of recent login user names.
 *
 * The handset keeps four WLAN profiles (with a 64-byte name each) and four network profiles in the
 * configuration block (kyru/cfgblock.h); the selected profile number is a status field. A profile
 * index is 0-3; where a getter takes an index outside 0-3 it reads the selected profile (nothing
 * is copied, result 1, when none is selected).
 */
#ifndef KYRU_PROFILES_H
#define KYRU_PROFILES_H

#include "kyru/settings.h"

KYRU_BEGIN_DECLS

#define KYRU_PROFILE_NAME_FIELD 64
/* getUserList's destination: 16 lines of at most 64 characters and the terminating NUL. */
#define KYRU_USER_LIST_LINES 16
#define KYRU_USER_LIST_LINE 64
#define KYRU_USER_LIST_BYTES (KYRU_USER_LIST_LINES * KYRU_USER_LIST_LINE + 1)

/* Names: dest holds 64 bytes; the name is text of at most 63 characters. setProfileName: 1 stored,
 * 0 for an index outside 0-3 or when the block or its lock fails. No change is announced. */
KYRU_API int getProfileName(char *dest, int index);
KYRU_API int setProfileName(const char *name, int index);

/* WLAN profiles. name may be null. Profile 0 in login-prompt mode carries the prompted user name and
 * password; a certificate-based profile carries its key-file password and certificate paths. */
KYRU_API int getWlanProfileNew(WlanProfile *dest, char *name, int index);
KYRU_API int getSelectedWlanProfileNew(WlanProfile *dest, char *name);
/* Stores a profile (and its name when given and changed): 1, also when the profile fails
 * validation; 0 for an index outside 0-3 or when the block or its lock fails. The caller's record
 * is completed as the WLAN library receives it: prompted credentials and certificate paths. */
KYRU_API int setWlanProfileNew(WlanProfile *profile, const char *name, int index);
/* Stores the credentials typed at the login prompt; the caller holds the WLAN profile lock. A value
 * that is not printable text of at most 63 characters is refused. 1 when either was stored. */
KYRU_API int setPromptCredential(const char *userName, const char *password);

/* Network profiles. */
KYRU_API int getNetworkProfile(NetworkProfile *dest, int index);
KYRU_API int getSelectedNetworkProfile(NetworkProfile *dest);
KYRU_API int setNetworkProfile(const NetworkProfile *profile, int index);
/* 0 when no profile is selected or the status cannot be read. */
KYRU_API int setSelectedNetworkProfile(const NetworkProfile *profile);

/* The WLAN interface's DHCP client record: 0 read, -1 (zero-filled) otherwise. */
KYRU_API int getNetworkSettings(NetworkSettings *dest);
/* Writes and announces the record when it changed, with the selected profile's alternate TFTP
 * servers when it uses them. Always 1. */
KYRU_API int setNetworkSettings(const NetworkSettings *settings);

/* Recent login user names, most recent first: each line is the prefix and a user name. getUserList
 * clears the prompted credentials and fills dest (KYRU_USER_LIST_BYTES) with the lines, each
 * without its newline; it returns how many. setUserList puts profile 0's user name first: 1 done,
 * 0 when profile 0 has no user name. */
KYRU_API int getUserList(char *dest, const char *prefix);
KYRU_API int setUserList(const char *prefix);

KYRU_END_DECLS

#endif
