// The home application of the model without Bluetooth: no hands-free device to tell, no radio
// client to stop, no radio icon.
#include "gui/apps/home_model.h"

void HOME_modelNotifyBattery(int) {}
void HOME_modelNotifySignal(int) {}
void HOME_modelStopRadio() {}
const char *HOME_modelRadioIcon() { return ""; }
