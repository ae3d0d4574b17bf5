/*
 * libkyru calls of the gui spine whose public headers arrive with their modules. Until then the
 * library carries weak stand-ins (lib/<area>/..._seam.cpp) that fail as the real calls do when their
 * peer is missing. The signatures are those of the modules that build them.
 */
#pragma once
#include <cstdint>

#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/export.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "kyru/status.h"

KYRU_BEGIN_DECLS
/* Status, configuration files and init process. */
KYRU_API int read_syslog(void);
/* Personal directory. */
KYRU_API int gDir_initVarStruct(int create);
KYRU_API int perdir_flush_to_flash(void);
KYRU_API int perdir_get_count_sorted_item(int list);
/* The directory's keypad chart from the characters of keys 0-9, '*' and '#'. */
KYRU_API int gDir_update_keypad_chart(const char *const keys[12]);
KYRU_END_DECLS
