// The caller-ID texts. A translated phrase is used as the format only when it holds one "%s" and
// nothing else a format would read.
#include "gui/apps/caller_id.h"
#include "gui/render/layers.h"
#include "kyru/guivar.h"
#include "platform/field.h"

#include <cstdio>
#include <cstring>

const char *GUI_formatCallerId(int type, const char *first, const char *second, int width)
{
    static char text[256];
    text[0] = '\0';
    if (type < 1 || type > 3)
        return text;
    const char *name = first && *first ? first : second && *second ? second : "";
    char format[96];
    if (type == 1) {
        kyru_copy(text, sizeof text, name);
    } else {
        GUI_lookupPhraseByIndex(type == 2 ? 327 : 329, format); // "From %s", "To %s"
        if (!strstr(format, "%s") || strchr(strchr(format, '%') + 1, '%'))
            kyru_copy(format, sizeof format, type == 2 ? "From %s" : "To %s"); // a translation is no format of ours
        snprintf(text, sizeof text, format, name);
    }
    DRAW_cutToWidth(text, width);
    return text;
}

const char *GUI_formatCallerId2(int type, const char *first, const char *second, int width)
{
    static char text[256];
    text[0] = '\0';
    if (!first || !*first || !second || !*second || type < 1 || type > 3)
        return text;
    char format[96];
    if (type == 1) {
        kyru_copy(text, sizeof text, second);
    } else {
        GUI_lookupPhraseByIndex(type == 2 ? 327 : 329, format);
        if (!strstr(format, "%s") || strchr(strchr(format, '%') + 1, '%'))
            kyru_copy(format, sizeof format, type == 2 ? "From %s" : "To %s");
        snprintf(text, sizeof text, format, first);
    }
    DRAW_cutToWidth(text, width);
    return text;
}

