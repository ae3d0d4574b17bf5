/*
 * The identity of the handset model this tree is built for. Both models come from one code base;
 * every constant that tells them apart lives here, so that code elsewhere asks this header and does
 * not test the build option itself.
 */
#ifndef KYRU_MODEL_H
#define KYRU_MODEL_H

#include "kyru/build_config.h"

#if KYRU_BLUETOOTH
#define KYRU_MODEL_NAME "HX-WexaR"
#define KYRU_MODEL_SHORT "Wexa"
#define KYRU_MODEL_HAS_RTC 1
#define KYRU_MODEL_HAS_BLUETOOTH 1
#define KYRU_POWER_CHIP_DEVICE "/dev/WM8350"
#define KYRU_POWER_CHIP_NAME "WM8350"
#define KYRU_KEYPAD_DEVICE "/dev/input/event0"
#define KYRU_CFG_BLOCK_SIZE 54444
#define KYRU_CFG_SEM_COUNT 17
#define KYRU_CFG_ERRS_COUNT 182
#define KYRU_HANDSET_VOLUME_IMAGE "middle_receiver_volume_ossine.png"
/* On USB power alone (no charger) the status bar takes the handset to charging mode. */
#define KYRU_MODEL_USB_ONLY_CHARGING_MODE 1
#else
#define KYRU_MODEL_NAME "HX-KyruR"
#define KYRU_MODEL_SHORT "Kyru"
#define KYRU_MODEL_HAS_RTC 0
#define KYRU_MODEL_HAS_BLUETOOTH 0
#define KYRU_POWER_CHIP_DEVICE "/dev/TPS"
#define KYRU_POWER_CHIP_NAME "TPS"
#define KYRU_KEYPAD_DEVICE "/dev/input/event1"
#define KYRU_CFG_BLOCK_SIZE 54436
#define KYRU_CFG_SEM_COUNT 16
#define KYRU_CFG_ERRS_COUNT 181
#define KYRU_HANDSET_VOLUME_IMAGE "middle_receiver_volume.png"
#define KYRU_MODEL_USB_ONLY_CHARGING_MODE 0
#endif

/* The hidden key sequences of the key handler, as key numbers (10 star, 11 pound): the settings
 * unlock (3 keys), the factory reset on the phone-settings menu (3), the log preservation on the
 * home screen (7) and the extended status on the status screen (4). */
#define KYRU_SEQUENCE_UNLOCK {10, 11, 10}
#define KYRU_SEQUENCE_FACTORY_RESET {11, 10, 11}
#define KYRU_SEQUENCE_PRESERVE_LOGS {10, 11, 7, 7, 6, 4, 11}
#define KYRU_SEQUENCE_STATUS {11, 11, 10, 10}

#define KYRU_FB_DEVICE "/dev/fb0"
#define KYRU_SCREEN_WIDTH 176
#define KYRU_SCREEN_HEIGHT 220
#define KYRU_FB_BYTES (KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT * 2)

#endif
