// The character set of the user-interface settings, in a module of its own so that a program with
// its own charset (a language test or benchmark) can stand in for it without the rest of events.
#include "gui/device/charset_name.h"
#include "kyru/settings.h"
#include "platform/field.h"

#include <cstring>

const char *LANG_getCharsetName()
{
    static thread_local char charset[sizeof(UISettings::userLocaleCharset) + 1];
    UISettings ui;
    memset(&ui, 0, sizeof ui);
    getUISettings(&ui);
    kyru_field_get(charset, sizeof charset, ui.userLocaleCharset, sizeof ui.userLocaleCharset);
    return charset;
}
