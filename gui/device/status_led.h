/*
 * The status LED's charging colours: charging, charged, and not charging (a fault, a stop or no
 * charger state it knows).
 */
#pragma once

enum PwrChargingLed { PWR_LED_CHARGING, PWR_LED_CHARGED, PWR_LED_NOT_CHARGING };
void PWR_setChargingLed(PwrChargingLed colour);
