/*
 * The services' registration with the markup below them.
 */
#include "gui/services/xml_element_handlers.h"

#include "gui/markup/grammar.h"
#include "gui/markup/markup_hooks.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"

namespace {

// Connects the markup parser to the phone-service objects in both directions: the table gives the
// parser a handler for each service record, and the hooks let it ask the services questions while
// it builds a card. The table is positional, with its first entry serving record 26, so an entry
// moved or left out shifts the handlers after it to the wrong elements.
const MarkupHandler kServiceHandlers[MKP_SERVICE_RECORDS] = {
    XSVC_elemIgnored, /* 26 */
    XSVC_elemMenu, /* 27 */
    XSVC_elemIconMenu, /* 28 */
    XSVC_elemIconFileMenu, /* 29 */
    XSVC_elemIconItem, /* 30 */
    XSVC_elemIconIndex, /* 31 */
    XSVC_elemIndex, /* 32 */
    XSVC_elemDirectory, /* 33 */
    XSVC_elemGraphicMenu, /* 34 */
    XSVC_elemGraphicFileMenu, /* 35 */
    XSVC_elemTextObject, /* 36 */
    XSVC_elemSoftKeyItem, /* 37 */
    XSVC_elemExecuteItem, /* 38 */
    XSVC_elemKeyItem, /* 39 */
    XSVC_elemImage, /* 40 */
    XSVC_elemImageFile, /* 41 */
    XSVC_elemExecute, /* 42 */
    XSVC_elemSetRingTone, /* 43 */
    XSVC_elemSetRingTonePreview, /* 44 */
    XSVC_elemRingTone, /* 45 */
    XSVC_elemSetBackground, /* 46 */
    XSVC_elemBackground, /* 47 */
    XSVC_elemSetBackgroundPreview, /* 48 */
    XSVC_elemCancelBackgroundPreview, /* 49 */
    XSVC_elemBackgroundImage, /* 50 */
    XSVC_elemBackgroundIcon, /* 51 */
    XSVC_elemPrompt, /* 52 */
    XSVC_elemMenuItem, /* 53 */
    XSVC_elemName, /* 54 */
    XSVC_elemKey, /* 55 */
    XSVC_elemUrl, /* 56 */
    XSVC_elemUrlDown, /* 57 */
    XSVC_elemLocationX, /* 58 */
    XSVC_elemLocationY, /* 59 */
    XSVC_elemPosition, /* 60 */
    XSVC_elemWidth, /* 61 */
    XSVC_elemHeight, /* 62 */
    XSVC_elemDepth, /* 63 */
    XSVC_elemData, /* 64 */
    XSVC_elemTitle, /* 65 */
    XSVC_elemText, /* 66 */
    XSVC_elemIcon, /* 67 */
    XSVC_elemInputItem, /* 68 */
    XSVC_elemInput, /* 69 */
    XSVC_elemDisplayName, /* 70 */
    XSVC_elemQueryStringParam, /* 71 */
    XSVC_elemInputFlags, /* 72 */
    XSVC_elemDefaultValue, /* 73 */
    XSVC_elemTelephone, /* 74 */
};

} // namespace

void XSVC_registerWithMarkup()
{
    MKP_registerServiceHandlers(kServiceHandlers);
    // Value-initialised, so a hook that is not assigned below is null or zero rather than garbage.
    MarkupServiceHooks hooks{};
    // Lets the markup recognise the line buffer that xml_objects.cpp keeps between pages and that
    // must not be freed with a card.
    hooks.isSharedLineBuffer = XSVC_isSharedLineBuffer;
    hooks.vibrationCount = XSVC_vibrationCount;
    MKP_registerServiceHooks(hooks);
}
