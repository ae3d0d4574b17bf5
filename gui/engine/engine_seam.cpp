// Stand-ins for the prompt stack, the screen regions and element instances until they land.
#include "gui/engine/engine_seam.h"
#include "gui/engine/region.h"
#include "gui/engine/strutil.h"
#include "platform/seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers the engine's calls into prompts, regions, soft keys and element instances with next to
// no effect. The prompt helpers for kinds 0, 1 and 5 all end in GUI_putPromptMessage, which writes
// the prompt to the debug log and stores nothing. A region gets a table of operations that do
// nothing, so its operations can be called at once. STR_urlEncode does real work and hands back
// memory the caller must free.
KYRU_SEAM void GUI_resetPromptStack() { KYRU_SEAM_ONCE("GUI_resetPromptStack"); }

KYRU_SEAM void GUI_putPromptMessage(int kind, int promptId, uint32_t, int, int, const char *text)
{
    KYRU_SEAM_ONCE("GUI_putPromptMessage");
    kyru_syslog(LOG_DEBUG, "prompt kind %d id 0x%x: %s", kind, promptId, text ? text : "");
}
KYRU_SEAM void GUI_putPromptKind0(const char *text) { GUI_putPromptMessage(0, 0, 0xFFFF0000u, 0, 0, text); }
KYRU_SEAM void GUI_putPromptKind1(const char *text) { GUI_putPromptMessage(1, 0, 0xFFFF0000u, 0, 0, text); }
KYRU_SEAM void GUI_putPromptKind5(int promptId, int timeout, const char *text)
{
    GUI_putPromptMessage(5, promptId, 0xFFFFFFFFu, timeout, 0, text);
}

KYRU_SEAM void GUI_promptSecondTick() {}
KYRU_SEAM void GUI_saveSoftkeys() { KYRU_SEAM_ONCE("GUI_saveSoftkeys"); }

KYRU_SEAM int WDG_onMessage(void *, int, uintptr_t) { return 0; }
KYRU_SEAM void WDG_stopTickIfIdle() { KYRU_SEAM_ONCE("WDG_stopTickIfIdle"); }
KYRU_SEAM void GUI_bodyForgetPosition() {}

namespace {
void regionNoop(ScreenRegion *) {}
int regionNoKey(ScreenRegion *, int, uintptr_t) { return 0; }
const ScreenRegionOps emptyRegion = {regionNoop, regionNoop, regionNoop, regionNoKey};
} // namespace

// The region number is ignored and region->data stays as it was; region itself must not be null.
KYRU_SEAM void GUI_initRegion(int, ScreenRegion *region)
{
    KYRU_SEAM_ONCE("GUI_initRegion");
    region->ops = &emptyRegion;
}

KYRU_SEAM char *STR_urlEncode(const char *text)
{
    KYRU_SEAM_ONCE("STR_urlEncode");
    char *out = static_cast<char *>(calloc(1, 256));
    if (!out)
        return nullptr;
    static const char special[] = " <>\"#%{}|+&$@=?!;:,\\^~[]`";
    size_t n = 0;
    // The bound keeps room for one three-character escape and the closing NUL, so longer input is
    // cut, not overrun. "a b" becomes "a%20b"; a null text gives "".
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p && n + 4 < 256; p++) {
        if (*p >= 0x80 || strchr(special, *p))
            n += size_t(snprintf(out + n, 256 - n, "%%%02x", *p));
        else
            out[n++] = char(*p);
    }
    return out;
}
