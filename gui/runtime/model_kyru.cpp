// The steps of the model without Bluetooth: none of them does anything.
#include "gui/runtime/model_steps.h"

int GUI_clientRetryCountdown = 0;

void GUI_modelFirstStart() {}
void GUI_modelActivate() {}
void GUI_modelHandOver() {}
void GUI_modelClientRetryTick() {}
void GUI_modelStopRadioClient() {}
