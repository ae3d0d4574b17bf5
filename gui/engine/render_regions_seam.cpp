// Stand-ins for what the drawing code asks the screen regions, until the regions land: the body's
// first line-item line, no tall-field scroll, the push-to-talk actions of the soft keys and the test
// for delete soft keys.
#include "gui/engine/regions.h"
#include "platform/seam.h"

#include <cstring>

namespace {
SoftkeyTalk talk;

bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
} // namespace

KYRU_SEAM int GUI_firstLineItemLine() { return GUI_bodyPage()->firstLineItemLine; }
KYRU_SEAM int GUI_tallItemScroll(const CardPage *) { return 0; }
KYRU_SEAM SoftkeyTalk *GUI_softkeyTalk() { return &talk; }

KYRU_SEAM int GUI_isDeleteSoftkey(const char *action)
{
    if (!action)
        return 0;
    return startsWith(action, "event=KEY_DELETE") || strcmp(action, "event=URL&amp;url=SoftKey:<<") == 0 ||
           strcmp(action, "event=URL&amp;url=SoftKey:\x1e\x1e") == 0;
}
