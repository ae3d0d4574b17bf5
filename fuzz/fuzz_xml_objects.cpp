// Phone-service pages come from any server: every object, with any content, must build its page
// without reading or writing out of bounds, leaking or looping, and keep every display text within
// its field. The first byte picks the object and the page's options; the rest is its content.
#include "gui/engine/card_page.h"
#include "gui/engine/lower_layers.h"
#include "gui/markup/grammar.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"
#include "gui/markup/text_units.h"
#include "gui/services/xml_element_handlers.h"
#include "gui/services/xml_objects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int advance(unsigned character) { return character < 0x80 ? 6 : 12; }
int inlineWidth(int, int id, int) { return id & 0x1F; }
const MkpTextMetrics metrics = {advance, inlineWidth};

const char *const objects[] = {
    "VarnuIPPhoneMenu",        "VarnuIPPhoneIconMenu",     "VarnuIPPhoneIconFileMenu", "VarnuIPPhoneDirectory",
    "VarnuIPPhoneText",        "VarnuIPPhoneInput",        "VarnuIPPhoneImage",        "VarnuIPPhoneImageFile",
    "VarnuIPPhoneGraphicMenu", "VarnuIPPhoneGraphicFileMenu", "VarnuIPPhoneExecute",   "setRingTone",
    "setBackground",           "setBackgroundPreview",     "cancelBackgroundPreview", "setRingTonePreview",
};

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MKP_parser().tokenBuffer = static_cast<char *>(calloc(1, MKP_TOKEN_BUFFER_BYTES));
    MKP_parser().tokenBufferSize = MKP_TOKEN_BUFFER_SIZE;
    MKP_setTextMetrics(&metrics);
    GUI_connectLowerLayers();
    XSVC_registerWithMarkup();
}

/* Walks display text unit by unit as the painters do; it must stay within its field. */
void walk(const char *text, size_t field)
{
    const char *start = text;
    for (int n; (n = MKP_unitLength(text)) > 0;)
        text += n;
    if (strnlen(start, field) >= field)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    if (size == 0)
        return 0;
    const char *object = objects[data[0] & 0x0F];
    XSVC_shared().textIsUtf8 = (data[0] & 0x10) != 0;
    std::string page = std::string("<") + object + ">" +
                       std::string(reinterpret_cast<const char *>(data + 1), size - 1) + "</" + object + ">";
    MKP_clearTokenBuffer();
    MKP_parser().keepWhitespace = MKP_parser().keepLineFeeds = false;
    const char *cursor = page.c_str();
    MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, nullptr);
    MKP_parser().keepWhitespace = MKP_parser().keepLineFeeds = false;
    MKP_parser().abortParse = false;

    CardPage *body = GUI_bodyPage();
    if (body->lineCount > body->lineCapacity)
        abort();
    for (int i = 0; i < body->lineCount && body->lines; i++)
        walk(body->lines[i], CARD_LINE_BYTES);
    for (int i = 0; i < body->count; i++)
        if (body->items[i]) {
            walk(STR_text(&body->items[i]->label), CARD_LABEL_LIMIT);
            walk(STR_text(&body->items[i]->onpick), XSVC_EVENT_MAX + 1);
        }
    walk(STR_text(&body->title), XSVC_TITLE_MAX + 5);
    walk(STR_text(&body->prompt), XSVC_PROMPT_MAX + 1);
    SoftkeyPage *keys = GUI_softkeyPage();
    if (keys->count > XSVC_MAX_SOFTKEYS)
        abort();
    if (XSVC_shared().executeResultCount > XSVC_RESULT_ROWS)
        abort();
    XSVC_shared().executeResultCount = 0;

    // The next object frees this one's pictures and items.
    MKP_clearTokenBuffer();
    const char *next = "<VarnuIPPhoneText><Text>-</Text></VarnuIPPhoneText>";
    MKP_parseElement(&next, MKP_REC_CARD_ROOT, nullptr);
    // Downloads still in flight (no HTTP client threads run here) stay until their completion;
    // the table itself never grows past its places.
    if (XSVC_downloadCount() > XSVC_MAX_DOWNLOADS + 2)
        abort();
    return 0;
}
