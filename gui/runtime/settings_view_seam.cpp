// Stand-in for the configuration reads whose modules have not landed yet: nothing can be read.
#include "gui/runtime/settings_view.h"
#include "platform/seam.h"

// Expands to a complete function body, braces included, so the definitions below need no
// semicolon. `#name` hands KYRU_SEAM_ONCE the function's name as text, so each name has to be
// written twice on its line. Returning 0 without touching an output keeps the header's promise
// that a failed read leaves it alone.
#define SETV_UNREAD(name) { KYRU_SEAM_ONCE(#name); return 0; }
KYRU_SEAM int SETV_radioEnable(uint8_t *) SETV_UNREAD(SETV_radioEnable)
KYRU_SEAM int SETV_setRadioEnable(uint8_t) SETV_UNREAD(SETV_setRadioEnable)
KYRU_SEAM int SETV_profile0WantsLogin(int *) SETV_UNREAD(SETV_profile0WantsLogin)
KYRU_SEAM int SETV_messagesUrl(char *, int) SETV_UNREAD(SETV_messagesUrl)
KYRU_SEAM int SETV_pttUrl(char *, int) SETV_UNREAD(SETV_pttUrl)
KYRU_SEAM int SETV_servicesWords(uint32_t *, uint32_t *) SETV_UNREAD(SETV_servicesWords)
KYRU_SEAM int SETV_anyKeyAnswer(int *) SETV_UNREAD(SETV_anyKeyAnswer)
KYRU_SEAM int SETV_speakerDisabled(int *) SETV_UNREAD(SETV_speakerDisabled)
KYRU_SEAM int SETV_pttMode(int *) SETV_UNREAD(SETV_pttMode)
KYRU_SEAM int SETV_pttHoldIndex(int *) SETV_UNREAD(SETV_pttHoldIndex)
KYRU_SEAM int SETV_outOfRangeAlert(int *) SETV_UNREAD(SETV_outOfRangeAlert)
