/*
 * Every absolute path of the handset (/etc, /var, /tmp, /dev, /proc, /voice, /audio,
 * /usr/share/graphics, and the paths given to ftok) goes through kyru_path. On the handset it is the
 * path as it stands; on a PC it is prefixed with the sandbox root taken from KYRU_ROOT, so nothing
 * ever reaches the PC's own /etc, /var/tmp, /tmp or /dev.
 */
#pragma once
#include "kyru/build_config.h"

#include <string>
#include <sys/ipc.h>

std::string kyru_path(const char *handsetPath);
#if !KYRU_TARGET
/* The root that kyru_path prefixes (host builds; the handset has none). */
const std::string &kyru_root();
#endif
/* ftok of a handset path: the same key in every process of one sandbox. */
key_t kyru_ftok(const char *handsetPath, int projectId);
