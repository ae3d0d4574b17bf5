/*
 * The points where the home application of the two models differs: the model with Bluetooth tells
 * a hands-free device of the battery and the signal, stops its Bluetooth client before charging
 * mode and shows the client's icon; the model without Bluetooth has none of these.
 */
#pragma once

void HOME_modelNotifyBattery(int level);
void HOME_modelNotifySignal(int bars);
/* Before the handset leaves GUI mode for charging. */
void HOME_modelStopRadio();
/* The status bar's radio icon ("" for none). */
const char *HOME_modelRadioIcon();
