/*
 * The battery calibration offset of the model without Bluetooth: the audio server's battery
 * readings differ from handset to handset, so each reading is corrected by an offset measured at
 * manufacturing (and replaced at run time while the handset charges).
 */
#pragma once

int PWR_batteryCalibrationOffset();
void PWR_setBatteryCalibrationOffset(int offset);
/* Start-up: the offset from the manufacturing variables (0 when they do not hold one). */
void PWR_readBatteryOffset();
/* The offset a text of the offset message stands for: its decimal number (0 when it is none). */
int PWR_parseBatteryOffset(const char *text, int bytes);
