// The seeded record that only the model with Bluetooth has.
#include "sim/cfgmgr/cfgmgr_sim.h"

BluetoothSettings cfgmgr_seed_bluetooth()
{
    BluetoothSettings b{};
    b.enabled = 1;
    return b;
}

void cfgmgr_sim_seed_model(CfgBlock *block) { block->bluetooth = cfgmgr_seed_bluetooth(); }
