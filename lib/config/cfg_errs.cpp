// The message texts of the configuration validators' failure numbers, and the process's last
// failure number. The texts are what leaves the library, in the setters' log lines. The model
// without Bluetooth has no Bluetooth check, so every later text sits one number lower there.
#include "kyru/export.h"
#include "kyru/model.h"

#include <iterator>

extern "C" {

// Starts at 0, the index of "config success", as static storage is zeroed. There is one number for
// the whole process, neither atomic nor per thread, so with several threads checking records a
// reader may find the result of another thread's check. Code that needs the outcome of its own
// check should use the value the check returns, as validateAndLog does, and pass that to
// cfg_error_text. The C linkage keeps the exported name unmangled.
KYRU_API int cfg_errno;

// Defined without its bound (and extern, since a const table would stay private to this file) so
// that the count below is checked against the model's.
KYRU_API extern const char *const cfg_errs[] = {
    "config success", /* 0 */
    "config misc greeting msg", /* 1 */
    "config misc welcome msg", /* 2 */
    "config misc language choice", /* 3 */
    "config misc vqn enabled", /* 4 */
    "config misc admin password", /* 5 */
    "config misc mwi enabled", /* 6 */
    "config misc network led enabled", /* 7 */
    "config misc prompt mode", /* 8 */
    "config misc wlan credential prompt", /* 9 */
    "config network profile use static dhcp", /* 10 */
    "config network profile use static tftp", /* 11 */
    "config network profile modifiable", /* 12 */
    "config network profile ip", /* 13 */
    "config network profile subnet mask", /* 14 */
    "config network profile gateway ip", /* 15 */
    "config network profile tftp ip", /* 16 */
    "config network profile dns ip", /* 17 */
    "config network profile domain name", /* 18 */
    "config usb use static dhcp", /* 19 */
    "config usb ip", /* 20 */
    "config usb subnet mask", /* 21 */
    "config usb gateway ip", /* 22 */
    "config usb dns ip", /* 23 */
    "config gmode speaker volume", /* 24 */
    "config gmode handset volume", /* 25 */
    "config gmode headset volume", /* 26 */
    "config gmode doc speaker volume", /* 27 */
    "config gmode doc ring volume", /* 28 */
    "config gmode doc ring type", /* 29 */
    "config gmode lcd brightness", /* 30 */
    "config gmode screen saver timeout", /* 31 */
    "config gmode any key answer", /* 32 */
    "config gmode auto keypadpad lock timeout", /* 33 */
    "config gmode ring type", /* 34 */
    "config gmode ring volume", /* 35 */
    "config gmode keypad tone", /* 36 */
    "config gmode alert pattern", /* 37 */
    "config gmode vibrate mode", /* 38 */
    "config gmode silent mode", /* 39 */
    "config gmode LED indicator off", /* 40 */
    "config gmode on off option", /* 41 */
    "config gmode background mode", /* 42 */
    "config mode name", /* 43 */
    "config mode ring volume", /* 44 */
    "config mode ring type", /* 45 */
    "config mode vibrating call alert on", /* 46 */
    "config mode keypad tones on", /* 47 */
    "config mode silent mode on", /* 48 */
    "config mode alert pattern", /* 49 */
    "config syslog file size", /* 50 */
    "config syslog num files", /* 51 */
    "config syslog destination", /* 52 */
    "config syslog debug timer", /* 53 */
    "config syslog remote addr", /* 54 */
    "config syslog kernel level", /* 55 */
    "config syslog kernel console level", /* 56 */
    "config syslog network svc level", /* 57 */
    "config syslog file path", /* 58 */
    "config sccp cal lmanager name", /* 59 */
    "config sccp call manager ip", /* 60 */
    "config sccp call manager remote port", /* 61 */
    "config sccp call manager priority", /* 62 */
    "config sccp flbk reference name", /* 63 */
    "config sccp flbk reference ip", /* 64 */
    "config sccp flbk reference port", /* 65 */
    "config sccp flbk reference option", /* 66 */
    "config sccp mlpp domain id", /* 67 */
    "config sccp mlpp indication satus", /* 68 */
    "config sccp preemption", /* 69 */
    "config sccp conn mon duration", /* 70 */
    "config sccp dscp for cm2 device", /* 71 */
    "config sccp dscp for sccp phone config", /* 72 */
    "config sccp dscp for sccp phone services", /* 73 */
    "config sccp load information", /* 74 */
    "config sccp g enabled garp", /* 75 */
    "config sccp web access", /* 76 */
    "config sccp phonebook web access", /* 77 */
    "config scco send key action", /* 78 */
    "config sccp admin password tag", /* 79 */
    "config sccp admin password tag exists", /* 80 */
    "config sccp advertise g722 codec", /* 81 */
    "config sccp auto select line", /* 82 */
    "config sccp revert priority", /* 83 */
    "config sccp thumb button1", /* 84 */
    "config sccp log blf enabled", /* 85 */
    "config sccp app button timer", /* 86 */
    "config sccp app priority", /* 87 */
    "config sccp out of range alert", /* 88 */
    "Config sccp poweroff when charging", /* 89 */
    "Config sccp g722 codec support", /* 90 */
    "config sccp customization", /* 91 */
    "config ui backlight on", /* 92 */
    "config ui brightness", /* 93 */
    "config ui contrast", /* 94 */
    "config ui settings access", /* 95 */
    "config ui disable speaker", /* 96 */
    "config ui disable speaker and headset", /* 97 */
    "config ui user locale name", /* 98 */
    "config ui lang code", /* 99 */
    "config ui user locale version", /* 100 */
    "config ui user locale win char set", /* 101 */
    "config ui network locale name", /* 102 */
    "config ui network locale version", /* 103 */
    "config ui dict encoding", /* 104 */
    "config ui lock wlan profile", /* 105 */
    "config ui special numbers", /* 106 */
    "config ui locale download status", /* 107 */
    "config ui new dict encoding", /* 108 */
    "config url ser url", /* 109 */
    "config url dir url", /* 110 */
    "config url auth url", /* 111 */
    "config url msg url", /* 112 */
    "config url proxy server url", /* 113 */
    "config url information url", /* 114 */
    "config url idle url", /* 115 */
    "config url ppt url", /* 116 */
    "config url idle timeout", /* 117 */
    "config sec device security mode", /* 118 */
    "config sec flbk is secure", /* 119 */
    "config sec zorv auth mode", /* 120 */
    "config sec zorv port", /* 121 */
    "config sec zorv process node name", /* 122 */
    "config sec is cfg encrypted", /* 123 */
    "config sec fips mode", /* 124 */
    "config wlan profile name", /* 125 */
    "config wlan profile enabled", /* 126 */
    "config wlan profile ag mode", /* 127 */
    "config wlan profile ssid ssid", /* 128 */
    "config wlan profile ssid ssid length", /* 129 */
    "config wlan profile single ap", /* 130 */
    "config wlan profile voice psp", /* 131 */
    "config wlan profile min phy rate", /* 132 */
    "config wlan profile surplus bandwidth", /* 133 */
    "config wlan profile wlan security mode", /* 134 */
    "config wlan profile username", /* 135 */
    "config wlan profile password", /* 136 */
    "config wlan profile passphrase", /* 137 */
    "config wlan profile static key style", /* 138 */
    "config wlan profile tx key", /* 139 */
    "config wlan profile wep key", /* 140 */
    "config wlan profile wep length", /* 141 */
    "config wlan profile wep key index", /* 142 */
    "config wlan profile wep key length", /* 143 */
    "config wlan profile wep key material", /* 144 */
    "config wlan profile reg domain 24", /* 145 */
    "config wlan profile reg domain 5", /* 146 */
    "config wlan profile cert file name", /* 147 */
    "config wlan profile use manuf installed cert", /* 148 */
    "config wlan profile validate server cert", /* 149 */
    "config wlan profile scan behavior", /* 150 */
    "config wlan profile scan restricted data rate", /* 151 */
    "config wlan prompt username", /* 152 */
    "config wlan prompt password", /* 153 */
    "config global wlan period", /* 154 */
    "config global wlan domain24", /* 155 */
    "config global wlan domain5", /* 156 */
    "config wavelink enable", /* 157 */
    "config wavelink avalancheserver", /* 158 */
    "config wavelink use alternate avalanche server err", /* 159 */
    "config wavelink alt_avalancheserver", /* 160 */
    "config wavelink enabler version", /* 161 */
    "config wavelink pair 1 name", /* 162 */
    "config wavelink pair 2 name", /* 163 */
    "config wavelink pair 3 name", /* 164 */
    "config wavelink pair 4 name", /* 165 */
    "config wavelink pair 1 value", /* 166 */
    "config wavelink pair 2 value", /* 167 */
    "config wavelink pair 3 value", /* 168 */
    "config wavelink pair 4 value", /* 169 */
#if KYRU_BLUETOOTH
    "config bluetooth enable", /* 170 */
#endif
    "config phone services provisioning", /* 171 (170 without Bluetooth) */
    "config phone services pkiAuthForHttps", /* 172 (171 without Bluetooth) */
    "config phone services no of services", /* 173 (172 without Bluetooth) */
    "config phone services type", /* 174 (173 without Bluetooth) */
    "config phone services category", /* 175 (174 without Bluetooth) */
    "config phone services displayname", /* 176 (175 without Bluetooth) */
    "config phone services name", /* 177 (176 without Bluetooth) */
    "config phone services url", /* 178 (177 without Bluetooth) */
    "config phone services vendor", /* 179 (178 without Bluetooth) */
    "config phone services version", /* 180 (179 without Bluetooth) */
    "config phone services id", /* 181 (180 without Bluetooth) */
};

} // extern "C"

// The compiler derives the array's size from its initialisers: 182 texts with Bluetooth (0 to 181)
// and 181 without (0 to 180). Adding or removing a text without changing the model's count
// therefore stops the build. Only the number of texts is checked, not their order: swapping two
// lines, or dropping one and adding another elsewhere, still compiles and makes the log name the
// wrong setting. A new text has to go in at the position of its failure number, and the numbers
// after it move up by one.
static_assert(std::size(cfg_errs) == KYRU_CFG_ERRS_COUNT, "one text per failure number");

// Turns a check's failure number into text for a log line. The result is never null and points to
// a string literal, so it can go straight to a %s, stays valid for the life of the process and
// must not be freed or written to. Numbers have a meaning only within one model: 171 gives "config
// phone services provisioning" with Bluetooth but "config phone services pkiAuthForHttps" without
// it. Compare texts, not bare numbers, between logs of different models.
const char *cfg_error_text(int number)
{
    // The count is one past the last index, hence >= and not >. With Bluetooth 181 is the last
    // number with a text, and 182 gets the fallback; without Bluetooth 181 already does. Negative
    // numbers need their own test because the parameter is signed. Without the two tests an odd
    // number would read past the table and hand a stray pointer to the %s of the log call.
    if (number < 0 || number >= KYRU_CFG_ERRS_COUNT)
        return "config unknown error";
    // The number is the index itself, so the table's order is the whole mapping. If
    // cfg_check_syslog returns 50, this gives "config syslog file size" and validateAndLog writes
    // "Syslog settings validation failed: config syslog file size". The table is constant and is
    // only read, so no lock is needed, and the function does not touch cfg_errno.
    return cfg_errs[number];
}
