// `handset config`: the Bluetooth settings group of the model with Bluetooth.
#include "sim/handset/handset_config.h"
#include "kyru/settings_bluetooth.h"

namespace {

// Describes the Bluetooth settings as data: two integer fields of one struct, and a group that
// reads and writes that struct whole through its getter and setter.
const ConfigField kBluetoothFields[] = {
    CF_FIELD(BluetoothSettings, enabled, CF_I32),
    CF_FIELD(BluetoothSettings, userDisconnected, CF_I32),
};

const ConfigGroup kBluetoothGroups[] = {
    {"bluetooth", sizeof(BluetoothSettings), configGetAs<BluetoothSettings, getBluetoothSettings>,
     configSetAs<BluetoothSettings, setBluetoothSettings>, kBluetoothFields,
     sizeof kBluetoothFields / sizeof kBluetoothFields[0]},
};

} // namespace

const ConfigGroup *handset_model_groups(size_t *count)
{
    *count = sizeof kBluetoothGroups / sizeof kBluetoothGroups[0];
    // The table has static storage, so the caller may keep the pointer and frees nothing.
    return kBluetoothGroups;
}
