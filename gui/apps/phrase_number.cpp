// Fills the number into a dictionary phrase without treating the phrase as a printf format.
#include "gui/apps/phrase_number.h"

#include "kyru/guivar.h"

#include <string>

std::string APPS_fillNumber(const char *pattern, int number)
{
    std::string out;
    bool filled = false;
    for (const char *p = pattern ? pattern : ""; *p; ++p) {
        // The pair "%%" is tested first and consumed whole, so "%%d" comes out as the text "%d"
        // and does not use up the number.
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 'd' && !filled) {
            out += std::to_string(number);
            // A later "%d" falls through to the plain copy and stays in the text.
            filled = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string APPS_phraseWithNumber(int phrase, int number)
{
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    // Forces a terminator, so the scan for the end cannot run past the buffer.
    text[sizeof text - 1] = '\0';
    return APPS_fillNumber(text, number);
}
