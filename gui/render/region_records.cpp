/*
 * The one instance of each region record, and the items' copy and release.
 */
#include "gui/render/region_records.h"

#include "platform/field.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Holds the single set of screen-region records and hands out pointers into it, so whoever fills a
// page and whoever paints it work on the same memory. The home line is the exception: it is read
// through a const pointer and changed by three setters. Card items live outside the set, each in
// its own heap block with eight strings, and the copy and free functions must name the same eight.
struct RegionRecords {
    StatusPage status;
    SoftkeyPage softkeys;
    LabelPage labels;
    CardPage body;
    CardTimer timer;
    /* Not a region's content: the home application's values outlive every card. */
    HomeLineRecord homeLine;
    SoftkeyTalk talk;
};
RegionRecords records;

} // namespace

CardPage *GUI_bodyPage() { return &records.body; }
StatusPage *GUI_statusPage() { return &records.status; }
LabelPage *GUI_labelPage() { return &records.labels; }
SoftkeyPage *GUI_softkeyPage() { return &records.softkeys; }
CardTimer *GUI_cardTimer() { return &records.timer; }
SoftkeyTalk *GUI_softkeyTalk() { return &records.talk; }
int GUI_firstLineItemLine() { return records.body.firstLineItemLine; }

const HomeLineRecord *GUI_homeLineRecord() { return &records.homeLine; }

void GUI_setHomeLineText(const char *text)
{
    kyru_copy(records.homeLine.text, sizeof records.homeLine.text, text ? text : "");
}

void GUI_setHomeAltLineText(const char *text)
{
    // The flag follows the pointer, not the text: an empty string still puts the alternative line
    // in use, while null takes it out of use and empties the text.
    records.homeLine.altInUse = text != nullptr;
    kyru_copy(records.homeLine.altText, sizeof records.homeLine.altText, text ? text : "");
}

// Only the low byte is kept, so 0x103 is stored as 0x03.
void GUI_setHomeLineFlags(int flags) { records.homeLine.lineFlags = uint8_t(flags); }

void GUI_freeItem(CardItem *item)
{
    if (!item)
        return;
    for (DynString *s : {&item->id, &item->label, &item->name, &item->value, &item->onpick, &item->onhilite,
                         &item->onnavup, &item->onnavdown})
        STR_clear(s);
    // The caller's pointer is left dangling, so a page must drop its slot for the item.
    free(item);
}

CardItem *GUI_copyItem(const CardItem *item)
{
    if (!item)
        return nullptr;
    // Zeroed memory leaves the strings skipped below unset, so GUI_freeItem can take the copy like
    // any other item.
    auto *copy = static_cast<CardItem *>(calloc(1, sizeof(CardItem)));
    if (!copy)
        return nullptr;
    DynString CardItem::*const texts[] = {&CardItem::id,      &CardItem::label,   &CardItem::name,
                                          &CardItem::value,   &CardItem::onpick,  &CardItem::onhilite,
                                          &CardItem::onnavup, &CardItem::onnavdown};
    for (auto field : texts)
        if (STR_isSet(&(item->*field)))
            STR_set(&(copy->*field), STR_text(&(item->*field)));
    copy->flags = item->flags;
    copy->firstLine = item->firstLine;
    copy->lastLine = item->lastLine;
    copy->maxLength = item->maxLength;
    copy->owner = item->owner;
    return copy;
}
