/*
 * The Bluetooth settings group, which exists only in the model with Bluetooth: its record sits at the
 * end of the configuration block (kyru/cfgblock.h) under CfgDataType 16.
 */
#ifndef KYRU_SETTINGS_BLUETOOTH_H
#define KYRU_SETTINGS_BLUETOOTH_H

#include "kyru/settings.h"

KYRU_BEGIN_DECLS

typedef struct BluetoothSettings {
    int32_t enabled;              /* 0: 0/1 (the low byte is the enable byte) */
    int32_t userDisconnected;     /* 4: placed here; not interpreted by the library */
} BluetoothSettings;
KYRU_SIZE_IS(BluetoothSettings, 8);
KYRU_FIELD_AT(BluetoothSettings, userDisconnected, 4);

KYRU_API int getBluetoothSettings(BluetoothSettings *dest);
KYRU_API int setBluetoothSettings(const BluetoothSettings *src);

KYRU_END_DECLS

#endif
