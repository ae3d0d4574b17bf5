// Sending an event to the event manager, for the library's own modules: the event-manager client.
#pragma once
#include "kyru/evmgr.h"
