/*
 * Stand-ins for the card page and the screen regions until their module lands. The pages are the
 * regions' data when a region module has set them, otherwise records of this file; resetting a
 * region runs its reset operation, and for the records of this file empties them the way a new
 * card needs. Items are freed and copied field by field, as the regions' module does.
 */
#include "gui/engine/cardpage.h"
#include "gui/engine/engine.h"
#include "gui/engine/softkeys.h"
#include "gui/markup/phrase_lookup.h"
#include "platform/seam.h"

#include <cstdlib>
#include <cstring>

namespace {

// Serves the page record behind each screen region and frees, empties and copies the card items
// those pages hold. The getters and GUI_resetRegion test the region's data pointer anew on every
// call, so a page pointer fetched before a region module sets its data refers to another record
// than one fetched later. The card timer is the exception and comes from here in either case. Body
// and status pages are emptied by the same code, but the body's line array is heap memory owned by
// the page, while the status page borrows a store inside its own record.
struct StandInPages {
    CardPage body;
    StatusPage status;
    LabelPage labels;
    SoftkeyPage softkeys;
    CardTimer timer;
};

StandInPages pages;

bool regionHasData(int n) { return n >= 0 && n < GUI_REGION_COUNT && GUI_engine.regions[n].data; }

void freeItems(CardItem **items, int count)
{
    for (int i = 0; i < count; i++) {
        GUI_freeItem(items[i]);
        items[i] = nullptr;
    }
}

// Everything the page owns is released before the memset, which would otherwise wipe the last
// pointers to it. With ownsLines false the line array and its capacity are carried across the
// wipe; with true the page ends with no array and capacity 0.
void clearPage(CardPage *page, bool ownsLines)
{
    freeItems(page->items, CARD_MAX_ITEMS);
    STR_clear(&page->title);
    STR_clear(&page->prompt);
    STR_clear(&page->backgroundName);
    STR_clear(&page->windowOnhilite);
    if (ownsLines)
        free(page->lines);
    CardLine *keep = ownsLines ? nullptr : page->lines;
    uint16_t capacity = ownsLines ? 0 : page->lineCapacity;
    memset(page, 0, sizeof *page);
    page->lines = keep;
    page->lineCapacity = capacity;
    // Set after the memset, which would leave 0 in both instead of the no-item mark.
    page->firstLineItemLine = CARD_NO_LINE_ITEM;
    page->firstLineItemIndex = CARD_NO_LINE_ITEM;
}

void resetStandIn(int n)
{
    switch (n) {
    case REGION_STATUS:
        // The line store is connected first because clearPage keeps whatever pointer it finds, and
        // a reset may come before GUI_statusPage has ever been called.
        pages.status.page.lines = pages.status.lineStore;
        pages.status.page.lineCapacity = CARD_STATUS_LINES;
        clearPage(&pages.status.page, false);
        break;
    case REGION_SOFTKEYS:
        // Walks all slots rather than count of them; empty ones are harmless because GUI_freeItem
        // ignores null.
        freeItems(pages.softkeys.items, SOFTKEY_MAX_ITEMS);
        pages.softkeys.count = 0;
        pages.softkeys.menuState = 0;
        break;
    case REGION_BODY:
        clearPage(&pages.body, true);
        break;
    default:
        break;
    }
}

void copyString(DynString *to, const DynString *from)
{
    if (STR_isSet(from))
        STR_set(to, STR_text(from));
}

} // namespace

KYRU_SEAM CardPage *GUI_bodyPage()
{
    return regionHasData(REGION_BODY) ? static_cast<CardPage *>(GUI_engine.regions[REGION_BODY].data) : &pages.body;
}

KYRU_SEAM StatusPage *GUI_statusPage()
{
    if (regionHasData(REGION_STATUS))
        return static_cast<StatusPage *>(GUI_engine.regions[REGION_STATUS].data);
    // The static record starts zeroed, so a null line pointer means neither this getter nor a
    // reset has connected the store yet.
    if (!pages.status.page.lines) {
        pages.status.page.lines = pages.status.lineStore;
        pages.status.page.lineCapacity = CARD_STATUS_LINES;
    }
    return &pages.status;
}

KYRU_SEAM LabelPage *GUI_labelPage()
{
    return regionHasData(REGION_LABELS) ? static_cast<LabelPage *>(GUI_engine.regions[REGION_LABELS].data)
                                        : &pages.labels;
}

KYRU_SEAM SoftkeyPage *GUI_softkeyPage()
{
    return regionHasData(REGION_SOFTKEYS) ? static_cast<SoftkeyPage *>(GUI_engine.regions[REGION_SOFTKEYS].data)
                                          : &pages.softkeys;
}

KYRU_SEAM KeyBinding **GUI_keyBindings() { return GUI_engine.keyBindings; }

KYRU_SEAM CardTimer *GUI_cardTimer() { return &pages.timer; }

KYRU_SEAM ScreenRegion *GUI_region(int n)
{
    return n >= 0 && n < GUI_REGION_COUNT ? &GUI_engine.regions[n] : nullptr;
}

KYRU_SEAM void GUI_resetRegion(int n)
{
    ScreenRegion *region = GUI_region(n);
    if (!region)
        return;
    if (region->data) {
        if (region->ops && region->ops->reset)
            region->ops->reset(region);
        // Returns even when the region has no reset operation: once a region has data, the record
        // here is not its page and stays untouched.
        return;
    }
    KYRU_SEAM_ONCE("GUI_resetRegion");
    resetStandIn(n);
}

KYRU_SEAM void GUI_markRegionChanged(int n)
{
    if (ScreenRegion *region = GUI_region(n))
        region->changed = 1;
}

KYRU_SEAM void GUI_setRegionOwner(int n, AppRecord *owner)
{
    if (ScreenRegion *region = GUI_region(n))
        region->owner = owner;
}

// The caller's pointer is left dangling, so a slot that held the item must be nulled afterwards,
// as freeItems does.
KYRU_SEAM void GUI_freeItem(CardItem *item)
{
    if (!item)
        return;
    DynString *strings[] = {&item->id,     &item->label,    &item->name,    &item->value,
                            &item->onpick, &item->onhilite, &item->onnavup, &item->onnavdown};
    for (DynString *s : strings)
        STR_clear(s);
    free(item);
}

KYRU_SEAM CardItem *GUI_copyItem(const CardItem *item)
{
    if (!item)
        return nullptr;
    CardItem *copy = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
    if (!copy)
        return nullptr;
    copyString(&copy->id, &item->id);
    copyString(&copy->label, &item->label);
    copyString(&copy->name, &item->name);
    copyString(&copy->value, &item->value);
    copyString(&copy->onpick, &item->onpick);
    copyString(&copy->onhilite, &item->onhilite);
    copyString(&copy->onnavup, &item->onnavup);
    copyString(&copy->onnavdown, &item->onnavdown);
    // A field added to CardItem needs its own line here, or copies will lack it.
    copy->flags = item->flags;
    copy->firstLine = item->firstLine;
    copy->lastLine = item->lastLine;
    copy->maxLength = item->maxLength;
    copy->owner = item->owner;
    return copy;
}

// Acts only when count has reached SOFTKEY_MORE_AT and two more entries fit, so a count of
// SOFTKEY_MAX_ITEMS - 2 is the last one accepted. Each call that passes this test inserts another
// pair.
KYRU_SEAM void GUI_addMoreSoftkeys(SoftkeyPage *page)
{
    KYRU_SEAM_ONCE("GUI_addMoreSoftkeys");
    if (!page || page->count < SOFTKEY_MORE_AT || page->count + 2 > SOFTKEY_MAX_ITEMS)
        return;
    char label[96] = {};
    GUI_lookupPhraseByIndex(SOFTKEY_MORE_PHRASE, label);
    CardItem *more[2] = {};
    for (CardItem *&m : more) {
        m = static_cast<CardItem *>(GUI_zalloc(sizeof(CardItem)));
        if (!m) {
            // If the second allocation fails the first item is freed, and if the first fails this
            // frees null; either way the page is still unchanged.
            GUI_freeItem(more[0]);
            return;
        }
        STR_set(&m->id, "More");
        STR_set(&m->onpick, "MORESK");
        STR_set(&m->label, label);
    }
    // Source and target overlap, hence memmove. With count equal to SOFTKEY_MORE_AT zero bytes
    // move and the pair simply goes at the end.
    memmove(&page->items[SOFTKEY_MORE_AT + 2], &page->items[SOFTKEY_MORE_AT],
            size_t(page->count - SOFTKEY_MORE_AT) * sizeof(CardItem *));
    page->items[SOFTKEY_MORE_AT] = more[0];
    page->items[SOFTKEY_MORE_AT + 1] = more[1];
    page->count = uint8_t(page->count + 2);
}
