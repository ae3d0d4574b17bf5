/*
 * The platform's state as every layer may ask it: the flags the platform events keep (charger,
 * headset, the signal value last published) and the small accessors the applications share
 * (settings access, locale and language tag, web access, the call-state bits of the status
 * information, the DSCP names, the signal icon). The platform events (runtime) set the flags.
 */
#pragma once

/* The charger is connected (also the external-power flag of the display schedule). */
bool GUI_chargerConnected();
void GUI_setChargerConnected(bool connected);
bool GUI_headsetPlugged();
void GUI_setHeadsetPlugged(bool plugged);
/* The signal value last published (bars in the low four bits, state above; 255 none). */
enum { GUI_SIGNAL_NONE = 255 };
int GUI_signalValue();
/* Publishes a value: true when it differs from the one before. */
bool GUI_changeSignalValue(int value);
/* The handset stops its radio: the cached signal value becomes "no signal". */
void GUI_noteNoSignal();
/* The file name of the signal icon of a signal value. */
void DRAW_signalIconName(int value, char *destination, int size);

/* Asks call control to send the soft keys again (the event text is not used). */
void GUI_refreshSoftkeys(const char *event);

int GUI_getSettingsAccess();
const char *LANG_getUserLocale();
void LANG_getLanguageTag(char *destination, int size);
int GUI_getWebAccess();
int GUI_getCallStateBit();
int PWR_callRtpStatus();
void SIG3GUI_getQvxVersion(char *destination, int size);
void GUI_tosToName(int tos, char *destination, int size);

/* Puts the flags back (tests). */
void GUI_resetPlatformStateForTest();
