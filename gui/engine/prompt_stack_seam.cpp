// Stand-ins for the prompt stack until it lands: the stack is empty; the icon table is the prompt
// line's own, so that the prompt-line painter finds its pictures meanwhile.
#include "gui/engine/prompt_stack.h"
#include "platform/seam.h"

KYRU_SEAM extern const PromptIcon GUI_promptIcons[GUI_PROMPT_ICONS] = {
    {1, 1, "icon_onhook.png"},  {1, 1, "icon_offhook.png"},  {1, 1, "icon_headset.png"},
    {1, 1, "icon_speaker.png"}, {12, 2, "icon_progress.png"}, {6, 2, "StreamingRx.png"},
    {6, 2, "StreamingTx.png"},  {6, 2, "StreamingRxTx.png"},  {1, 1, "icon_sml_warn.png"},
};

KYRU_SEAM int GUI_promptIconIndex(int code) { return code >= 1 && code <= GUI_PROMPT_ICONS ? code - 1 : -1; }

KYRU_SEAM const StatusPromptMsg *GUI_topPrompt()
{
    KYRU_SEAM_ONCE("GUI_topPrompt");
    return nullptr;
}

KYRU_SEAM const char *GUI_topPromptText() { return ""; }
