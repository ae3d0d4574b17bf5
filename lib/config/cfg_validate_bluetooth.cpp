// The validator of the Bluetooth settings, a group only the model with Bluetooth has.
#include "lib/config/cfg_validate.h"

int cfg_check_bluetooth(const BluetoothSettings *s)
{
    if (!validate_boolean(uint32_t(s->enabled)))
        return cfg_record_failure(CFGERR_BLUETOOTH_ENABLED);
    return CFGERR_SUCCESS;
}

extern "C" KYRU_API int validate_bluetooth_settings(const BluetoothSettings *s)
{
    return cfg_check_bluetooth(s) == CFGERR_SUCCESS;
}
