/*
 * The battery's state every layer may ask of it: a reading asked for on demand (at a change of the
 * display, a charger event, the home screen's refresh). The battery timer (runtime) says whether it
 * runs in its normal mode; outside it the timer asks for readings itself and a poll does nothing.
 */
#pragma once

/* Asks the audio server for a battery reading while the battery timer runs in its normal mode. */
void PWR_pollBatteryLevel();
/* The battery timer's mode: normal (true) or one of the watching modes. */
void PWR_setBatteryTimerNormal(bool normal);
