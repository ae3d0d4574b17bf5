// The model without Bluetooth seeds nothing beyond the common records.
#include "sim/cfgmgr/cfgmgr_sim.h"

void cfgmgr_sim_seed_model(CfgBlock *) {}
