// Stand-in for the vibrate flag of the audio paths until it lands: the flag is not stored.
#include "gui/apps/apps_seam.h"
#include "platform/seam.h"

KYRU_SEAM void AP_setVibrate(int on) { KYRU_SEAM_ONCE("AP_setVibrate"); kyru_syslog(LOG_DEBUG, "audio path: vibrate %d not stored", on); }
