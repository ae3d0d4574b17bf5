/*
 * The test for entity references in card markup: an ampersand in a text either starts one of the
 * references the markup parser knows, or it must be escaped before the text goes into a card.
 */
#include "kyru/guimsg.h"

#include <cstring>

namespace {

const char *const kNamedReferences[] = {"&amp;", "&quot;", "&gt;", "&lt;", "&nbsp;", "&apos;"};

bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

/* "&#" followed by a semicolon with no other ampersand before it. */
bool isNumericReference(const char *text)
{
    if (!startsWith(text, "&#"))
        return false;
    for (const char *p = text + 2; *p; p++) {
        if (*p == ';')
            return true;
        if (*p == '&')
            return false;
    }
    return false;
}

} // namespace

extern "C" KYRU_API int IsInvalidEscapeSeq(const char *text)
{
    if (!text)
        return 1;
    for (const char *ref : kNamedReferences)
        if (startsWith(text, ref))
            return 0;
    return isNumericReference(text) ? 0 : 1;
}
