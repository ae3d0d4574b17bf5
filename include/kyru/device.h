/*
 * Device control: the power-management chip (power channels, charger, USB and dock state, the
 * charging state, ADC voltages, LEDs, real-time clock), the display's power and brightness through
 * the frame-buffer driver, and the charger, USB, dock, GPIO and battery-level words that the event
 * manager keeps in its block. Calls of the real-time clock and of the second chip driver exist only
 * in the model that has them.
 *
 * Results: 0 success; -7 the device could not be opened; -8 the request or the close failed;
 * -10 an unknown channel or request; -11 an unknown environment id or value.
 */
#ifndef KYRU_DEVICE_H
#define KYRU_DEVICE_H

#include <stdint.h>
#include <time.h>

#include "kyru/build_config.h"
#include "kyru/export.h"

KYRU_BEGIN_DECLS

enum {
    KYRU_DEV_OK = 0,
    KYRU_DEV_NOT_OPENED = -7,
    KYRU_DEV_FAILED = -8,
    KYRU_DEV_UNKNOWN = -10,
    KYRU_DEV_UNKNOWN_ENV = -11,
};

/* A power-chip request carries the address of four int32 words (w0 to w3). */
#define KYRU_CHIP_WORDS 4

/* Environment variables of the chip (putEnvVariable, getEnvVariable). */
#define KYRU_ENV_SET 0x10000090
#define KYRU_ENV_CLEAR 0x10000091
#define KYRU_ENV_QUERY 0x1000009A

/* LED ids of dm_led_ctrl. */
#define KYRU_LED_0 0x2000060
#define KYRU_LED_1 0x2000061

/* Display requests of lcmPowerCtrl. */
#define KYRU_LCM_POWER 0x400036
#define KYRU_LCM_BACKLIGHT 0x100000B1
#define KYRU_LCM_BRIGHTNESS 0x100000B3

/* The command gate every power-chip operation goes through. */
KYRU_API int tps_ioctl(int command, int32_t *block);
#if KYRU_BLUETOOTH
/* One request to the chip's driver, the device opened for it alone. */
KYRU_API int wm8350_ioctl(int command, int32_t *block);
#endif
/* One request to the frame-buffer driver. */
KYRU_API int fb_ioctl(int command, void *argument);

/* Charger, USB, dock and battery. */
KYRU_API int IsBatteryChargerConeccted(void);
/* type 0 charger (1 connected), 1 USB (3 or 2), 2 dock (0 docked, 1 not), 3 the GPIO word. */
KYRU_API int getGPIOStat(int type);
enum KyruGpioType { KYRU_GPIO_CHARGER = 0, KYRU_GPIO_USB = 1, KYRU_GPIO_DOCK = 2, KYRU_GPIO_WORD = 3 };
/* What type 1 reports on USB power alone. */
enum { KYRU_USB_POWER_ONLY = 3 };
KYRU_API int setGPIOStat(int type, int value);
KYRU_API int setBatteryLevel(int level);
KYRU_API int getBatteryLevel(void);
/* The charging states getChargingStatus reports that the handset acts on. */
enum KyruChargingStatus { KYRU_CHARGING_FULL = 2, KYRU_CHARGING_ON = 7, KYRU_CHARGING_OUT = 9 /* out of charging */ };
KYRU_API int getChargingStatus(void);
KYRU_API int hwReadAuxVoltage(int channel);
KYRU_API int readHwBatteryLevel(void);

/* Device power. */
/* The power chip's channels the gui switches. */
enum KyruPowerChannel { KYRU_POWER_CHANNEL_VIBRATOR = 21, KYRU_POWER_CHANNEL_KEY_BACKLIGHT = 24 };
KYRU_API int devicePowerCtrl(int channel, int value);
KYRU_API int vibratorCtrl(int on, int onTime, int offTime);
KYRU_API int dm_led_ctrl(int led, int mode, int onTime, int offTime);
KYRU_API int speakerCtrl(int on);
KYRU_API int voltageIntCtrl(int source, int mode, int value);
KYRU_API int setWlanPowerMode(int mode);
KYRU_API int putEnvVariable(int id);
KYRU_API int getEnvVariable(int id);

/* Display. */
KYRU_API int lcmPowerCtrl(int request, int value);

KYRU_API void dummy(void);

#if KYRU_BLUETOOTH
/* Sets the real-time clock from `time` (0; -1 no device or no time; -2 the chip refused). */
KYRU_API int updateRTCTime(struct tm *time);
/* Reads the real-time clock into `time` (0; -1 no device or no time; -2 the chip refused, `time`
 * unchanged). */
KYRU_API int getRTCTime(struct tm *time);
#endif

KYRU_END_DECLS

#endif
