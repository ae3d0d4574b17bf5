// What the security-daemon client needs from the network-service clients: the TFTP fetch.
#pragma once
#include "gui/netclients/netclients.h"
