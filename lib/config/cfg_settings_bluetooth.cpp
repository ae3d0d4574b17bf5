// The Bluetooth settings group of the model with Bluetooth.
#include "lib/config/cfg_private.h"

extern "C" {
KYRU_API int getBluetoothSettings(BluetoothSettings *dest) { return getCfgData(dest, 0, CFG_BLUETOOTH, 0); }
KYRU_API int setBluetoothSettings(const BluetoothSettings *src) { return setCfgData(src, CFG_BLUETOOTH); }
}
