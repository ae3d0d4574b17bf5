// Stand-ins for phrases, dictionary and keypad charts until they land: nothing is loaded.
#include "gui/render/render_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

KYRU_SEAM void LANG_resetLanguage() { KYRU_SEAM_ONCE("LANG_resetLanguage"); }
KYRU_SEAM int LANG_loadDictionary(int) { return -1; }
KYRU_SEAM int LANG_loadKeypadCharts() { return -1; }
KYRU_SEAM void GUI_sendPhrasePrompt(int phrase) { kyru_syslog(LOG_DEBUG, "phrase prompt %d", phrase); }
KYRU_SEAM void GUI_putPhrasePrompt(int phrase) { kyru_syslog(LOG_DEBUG, "phrase prompt %d", phrase); }
