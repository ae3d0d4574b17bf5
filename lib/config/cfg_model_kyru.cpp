// The model without Bluetooth has no configuration record beyond the common ones.
#include "lib/config/cfg_record_kinds.h"

const CfgRecordKind *cfg_model_record_kind(int) { return nullptr; }
