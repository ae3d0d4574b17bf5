/*
 * Stand-in for the phrase dictionary until the GUI-block module lands: no phrase has a translation,
 * so a lookup by English text gives the text itself (what the dictionary gives for a phrase it does
 * not hold) and a lookup by index an empty text (an index not in the dictionary).
 */
#include "kyru/export.h"
#include "platform/seam.h"

#include <cstring>

namespace {
constexpr size_t PHRASE_BUFFER_BYTES = 96;
}

extern "C" KYRU_API KYRU_SEAM char *GUI_lookupPhrase(const char *text, char *buffer)
{
    KYRU_SEAM_ONCE("GUI_lookupPhrase");
    if (!buffer)
        return buffer;
    strncpy(buffer, text ? text : "", PHRASE_BUFFER_BYTES - 1);
    buffer[PHRASE_BUFFER_BYTES - 1] = '\0';
    return buffer;
}

extern "C" KYRU_API KYRU_SEAM char *GUI_lookupPhraseByIndex(int, char *buffer)
{
    KYRU_SEAM_ONCE("GUI_lookupPhraseByIndex");
    if (buffer)
        buffer[0] = '\0';
    return buffer;
}
