// The painters' test bench: the GUI block with the English phrases, the card pages filled by hand,
// and a log of every picture and text the painters draw.
#pragma once
#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/render/painters.h"
#include "gui/runtime/runtime.h"
#include "platform/field.h"
#include "tests/gui/render/render_fixture.h"
#include "tests/lib/text/text_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// Lets a test put pages together by hand, run the painters and then ask what they drew. SetUp
// hooks recordPaint into the drawing code, so each logged draw is appended to the global list
// `painted`, which pictures and find search afterwards. The body and softkey pages come from the
// GUI's own accessors, so the helpers that fill them clear the old contents first, and TearDown
// clears them again.
struct Painted {
    int kind;
    std::string what;
    int layer, x, y;
};
inline std::vector<Painted> painted;
// A null text is stored as an empty string, because building a std::string from null is undefined.
inline void recordPaint(int kind, const char *what, int layer, int x, int y)
{
    painted.push_back({kind, what ? what : "", layer, x, y});
}

struct PaintingTest : DrawingTest {
    void SetUp() override
    {
        DrawingTest::SetUp();
        createGuiBlock();
        loadEnglishDictionary();
        DRAW_resetPainters();
        GUI_givePaintSources();
        painted.clear();
        DRAW_setPaintLog(recordPaint);
        CardPage *body = GUI_bodyPage();
        body->firstLineItemLine = CARD_NO_LINE_ITEM;
        body->firstLineItemIndex = CARD_NO_LINE_ITEM;
        // The status page's lines borrow its own lineStore, so nothing here frees them, unlike the
        // body's allocated lines.
        GUI_statusPage()->page.lines = GUI_statusPage()->lineStore;
        GUI_statusPage()->page.lineCapacity = CARD_STATUS_LINES;
    }
    void TearDown() override
    {
        // The log is unhooked first, so nothing during the clean-up is added to `painted`.
        DRAW_setPaintLog(nullptr);
        clearBody();
        clearSoftkeys();
        SoftkeyTalk *talk = GUI_softkeyTalk();
        STR_clear(&talk->press);
        STR_clear(&talk->release);
        DrawingTest::TearDown();
    }
    // Pointers and counts are reset after freeing, so a second call frees nothing twice. The lines
    // must be null or come from the malloc family.
    static void clearBody()
    {
        CardPage *page = GUI_bodyPage();
        for (int i = 0; i < page->count; i++) {
            GUI_freeItem(page->items[i]);
            page->items[i] = nullptr;
        }
        page->count = 0;
        free(page->lines);
        page->lines = nullptr;
        page->lineCount = page->lineCapacity = 0;
        STR_clear(&page->title);
        STR_clear(&page->prompt);
        STR_clear(&page->backgroundName);
    }
    static void clearSoftkeys()
    {
        SoftkeyPage *keys = GUI_softkeyPage();
        for (int i = 0; i < keys->count; i++) {
            GUI_freeItem(keys->items[i]);
            keys->items[i] = nullptr;
        }
        keys->count = 0;
    }

    static CardItem *newItem(const char *label, int first = 0, int last = 0, uint32_t flags = 0)
    {
        // Zeroed memory leaves the fields not set here at zero; the clear helpers later release
        // the item through GUI_freeItem.
        auto *item = static_cast<CardItem *>(calloc(1, sizeof(CardItem)));
        STR_set(&item->label, label);
        item->firstLine = uint16_t(first);
        item->lastLine = uint16_t(last);
        item->flags = flags;
        return item;
    }
    /* Gives the body page these lines and one item per {first, last} span. */
    static CardPage *bodyWith(const std::vector<std::string> &lines, const std::vector<std::pair<int, int>> &items)
    {
        clearBody();
        CardPage *page = GUI_bodyPage();
        // At least one element is requested, since calloc of zero may return null; lineCapacity
        // still becomes 0 for an empty list.
        page->lines = static_cast<CardLine *>(calloc(std::max<size_t>(lines.size(), 1), sizeof(CardLine)));
        for (size_t i = 0; i < lines.size(); i++)
            kyru_copy(page->lines[i], sizeof(CardLine), lines[i].c_str());
        page->lineCount = uint16_t(lines.size());
        page->lineCapacity = uint16_t(lines.size());
        page->count = 0;
        // Each item is labelled with its first line: lines a, b, c with spans {0, 1} and {2, 2}
        // give items a and c. The indexes are not checked, so `first` must be below lines.size().
        for (auto [first, last] : items)
            page->items[page->count++] = newItem(lines[size_t(first)].c_str(), first, last);
        return page;
    }
    static void select(CardPage *page, int index)
    {
        // One field counts from one and the other from zero: index 2 stores 3 and 2, and index -1
        // stores 0 and 255.
        page->selected = uint8_t(index + 1);
        page->selectedIndex = uint8_t(index);
    }
    static void showBody() { layer(LAYER_BODY)->right = 176; }
    static void setSoftkeys(const std::vector<std::string> &labels)
    {
        clearSoftkeys();
        SoftkeyPage *keys = GUI_softkeyPage();
        for (const std::string &l : labels)
            keys->items[keys->count++] = newItem(l.c_str());
    }

    /* The pictures drawn on a layer, in order. */
    static std::vector<std::string> pictures(int layerN)
    {
        std::vector<std::string> out;
        for (const Painted &p : painted)
            if (p.kind == PAINT_PICTURE && p.layer == layerN)
                out.push_back(p.what);
        return out;
    }
    // Returns the first match; a negative layerN accepts any layer. The pointer goes into
    // `painted`, so it may dangle after another draw is recorded or the list is cleared.
    static const Painted *find(int kind, const std::string &what, int layerN = -1)
    {
        for (const Painted &p : painted)
            if (p.kind == kind && p.what == what && (layerN < 0 || p.layer == layerN))
                return &p;
        return nullptr;
    }
    static std::string published(int offset)
    {
        // The buffer has the size of the whole variable area and starts zeroed; the returned
        // string ends at the first zero byte.
        std::vector<char> buffer(KYRU_GGUIVAR_SIZE, 0);
        getGGuiVarVal(KYRU_VAL_STRING, offset, buffer.data());
        return buffer.data();
    }
    static void publishField(int offset, const char *text) { setGGuiVarVal(KYRU_VAL_STRING, offset, text); }
};
