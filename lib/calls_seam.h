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
#include "kyru/directory.h"
#include "kyru/export.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "kyru/status.h"

KYRU_BEGIN_DECLS
/* Status, configuration files and init process. */
KYRU_API int read_syslog(void);
KYRU_END_DECLS
