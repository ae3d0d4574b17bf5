/*
 * The one XML escaping of the handset's software: text that goes into card markup, pages and
 * answers has its ampersands and angle brackets (and, inside a double-quoted attribute value, its
 * double quotes) written as entity references, so that outside text cannot open elements or end an
 * attribute of its own. The bounded form cuts at an entity boundary, so a cut text never ends in
 * half a reference.
 */
#include "kyru/guimsg.h"
#include "lib/text/text_private.h"

#include <cstring>

namespace {

const char *entityOf(char c, bool attribute)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return attribute ? "&quot;" : nullptr;
    default: return nullptr;
    }
}

} // namespace

namespace kyru_text {

size_t escapeMarkup(const char *text, char *out, size_t cap, bool attribute)
{
    if (!out || cap == 0)
        return 0;
    size_t o = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        const char *entity = entityOf(*p, attribute);
        size_t n = entity ? strlen(entity) : 1;
        if (o + n + 1 > cap)
            break;
        memcpy(out + o, entity ? entity : p, n);
        o += n;
    }
    out[o] = '\0';
    return o;
}

} // namespace kyru_text

extern "C" KYRU_API char *GUI_EscapeSpecialChar(const char *text, char *out)
{
    if (!out)
        return out;
    size_t length = text ? strlen(text) : 0;
    kyru_text::escapeMarkup(text, out, 5 * length + 1);
    return out;
}

extern "C" KYRU_API size_t GUI_escapeXml(const char *text, int attribute, char *out, size_t cap)
{
    return kyru_text::escapeMarkup(text, out, cap, attribute != 0);
}
