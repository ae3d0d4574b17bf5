// Card texts come from other processes, from fetched decks and from phone-service pages: the markup
// parser and the element handlers must take any bytes, as a card or as a deck, without reading or
// writing out of bounds, looping or leaking, and keep display text within its fields.
#include "gui/engine/card_page.h"
#include "gui/engine/regions.h"
#include "gui/markup/deck_store.h"
#include "gui/markup/grammar.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"
#include "gui/markup/text_units.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int advance(unsigned character) { return character < 0x80 ? 6 : 12; }
int inlineWidth(int, int id, int) { return id & 0x1F; }
const MkpTextMetrics metrics = {advance, inlineWidth};

RequestList *makeEntities()
{
    RequestList *list = GUI_newStringList();
    GUI_listSet(list, "title", "T&amp;<x>");
    GUI_listSet(list, "n0", "a\x80\x84");
    GUI_listSet(list, "p0", "\x80\x8a\x16\x80 22");
    GUI_listSet(list, "big", std::string(400, 'w').c_str());
    return list;
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MKP_parser().tokenBuffer = static_cast<char *>(calloc(1, MKP_TOKEN_BUFFER_BYTES));
    MKP_parser().tokenBufferSize = MKP_TOKEN_BUFFER_SIZE;
    MKP_setTextMetrics(&metrics);
}

/* Walks display text unit by unit as the painters do; it must stay within its field. */
void walk(const char *text, size_t field)
{
    const char *start = text;
    for (int n; (n = MKP_unitLength(text)) > 0;)
        text += n;
    if (strnlen(start, field) >= field)
        abort(); /* the text runs past its field */
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    static std::string input;
    input.assign(reinterpret_cast<const char *>(data), size);
    RequestList *entities = makeEntities();

    char out[MKP_TOKEN_BUFFER_BYTES];
    for (int mode = 0; mode < 2; mode++) {
        const char *cursor = input.c_str();
        MKP_scanText(&cursor, out, MKP_TOKEN_BUFFER_SIZE, mode, entities);
    }

    MKP_parser().keepWhitespace = size > 0 && (data[0] & 1);
    MKP_parser().keepLineFeeds = size > 0 && (data[0] & 2);
    MKP_clearTokenBuffer();
    const char *cursor = input.c_str();
    MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, entities);
    // The same text as one that never changes (as the compiled deck is): read ahead in words, its
    // phrase references remembered and met again on the second parse.
    MKP_setUnchangingText(input.c_str(), input.c_str() + input.size());
    for (int again = 0; again < 2; again++) {
        MKP_clearTokenBuffer();
        cursor = input.c_str();
        MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, entities);
        MKP_parser().abortParse = false;
    }
    MKP_setUnchangingText(nullptr, nullptr);
    MKP_parser().keepWhitespace = MKP_parser().keepLineFeeds = false;
    MKP_parser().abortParse = false;

    CardPage *page = GUI_bodyPage();
    for (int i = 0; i < page->lineCount && page->lines; i++)
        walk(page->lines[i], CARD_LINE_BYTES);
    for (int i = 0; i < page->count; i++)
        walk(STR_text(&page->items[i]->label), CARD_LABEL_LIMIT);
    walk(STR_text(&page->title), 100); /* a service title: 95 characters and its icon */
    walk(STR_text(&page->prompt), MKP_PENDING_BYTES + 4);
    StatusPage *status = GUI_statusPage();
    for (int i = 0; i < status->page.lineCount && i < CARD_STATUS_LINES; i++)
        walk(status->lineStore[i], CARD_LINE_BYTES);

    MKP_initDeckStoreFrom(input.c_str());
    GUI_freeRequestList(entities);
    GUI_clearCardPage(nullptr); // the next input starts from an empty page, as the next card does
    return 0;
}
