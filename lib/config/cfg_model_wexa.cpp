// The configuration record that only the model with Bluetooth has: the Bluetooth settings at the
// end of the block, under their own semaphore.
#include "lib/config/cfg_record_kinds.h"
#include "lib/config/cfg_validate.h"

namespace {
const CfgRecordKind kBluetoothKind = {
    CFG_BLUETOOTH, offsetof(CfgBlock, bluetooth), sizeof(BluetoothSettings), CFGEV_BLUETOOTH,
    "Bluetooth settings validation failed: %s\n",
    [](const void *r) { return cfg_check_bluetooth(static_cast<const BluetoothSettings *>(r)); }};
} // namespace

const CfgRecordKind *cfg_model_record_kind(int type) { return type == CFG_BLUETOOTH ? &kBluetoothKind : nullptr; }
