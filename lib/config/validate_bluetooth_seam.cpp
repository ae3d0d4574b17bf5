// Stand-in for the Bluetooth settings validator until the validators are built: the record passes.
#include "lib/config/cfg_validate.h"

int cfg_seam_pass_with_notice();

extern "C" int validate_bluetooth_settings(const BluetoothSettings *) { return cfg_seam_pass_with_notice(); }
