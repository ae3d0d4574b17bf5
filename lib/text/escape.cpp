/*
 * The test for escapes that card markup accepts. Outside text is checked with it before it goes
 * into a card or a request string, so that a stray '&' cannot start an entity the parser refuses.
 */
#include "kyru/guimsg.h"

#include <cstring>

namespace {

const char *const acceptedEntities[] = {"&amp;", "&quot;", "&gt;", "&lt;", "&nbsp;", "&apos;"};

bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

/* "&#" closed by a ';' before any further '&' (or the end of the text). */
bool isClosedNumericReference(const char *text)
{
    if (!startsWith(text, "&#"))
        return false;
    size_t span = strcspn(text + 2, ";&");
    return text[2 + span] == ';';
}

} // namespace

int IsInvalidEscapeSeq(const char *text)
{
    if (!text)
        return 1;
    for (const char *entity : acceptedEntities)
        if (startsWith(text, entity))
            return 0;
    return isClosedNumericReference(text) ? 0 : 1;
}
