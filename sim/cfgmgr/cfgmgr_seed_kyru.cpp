// The model without Bluetooth: its manufacturing variables carry the handset's battery calibration
// offset, which the gui adds to every battery reading.
#include "sim/cfgmgr/cfgmgr_sim.h"

void cfgmgr_sim_seed_model(CfgBlock *block)
{
    block->mfgVar.presence |= KYRU_MFG_VALUE5;
    block->mfgVar.values[3] = kCfgmgrSeedBatteryOffset; // element 0x10 is the fourth value
}
