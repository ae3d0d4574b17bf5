// `handset config`: the model without Bluetooth has no groups of its own.
#include "sim/handset/handset_config.h"

const ConfigGroup *handset_model_groups(size_t *count)
{
    *count = 0;
    return nullptr;
}
