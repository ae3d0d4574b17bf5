// The card engine in a test's sandbox: the GUI block and queue made, the engine started with the
// handset's font and pictures, cards shown through the real parser and handlers, keys posted to the
// dispatcher and the queue run as the GUI thread runs it, painters included. Requests that reach no
// region are recorded by a listener in front of the others.
#pragma once
#include "gui/apps/apps_seam.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/markup/handlers.h"
#include "gui/render/colours.h"
#include "gui/markup/input_field.h"
#include "gui/render/layers.h"
#include "gui/base/gui_post.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/shstruct.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cardpage_test {

/* What the fakes of the modules around the card engine record and answer (fakes.cpp). */
struct Prompt {
    int kind;
    int id;
    int timeout;
    std::string text;
};
struct World {
    std::vector<Prompt> prompts;
    std::vector<int> phrasePrompts; /* GUI_putPhrasePrompt and GUI_sendPhrasePrompt */
    bool tick[2];                   /* 37, 38 switched on */
    int callState = 2;
    int registered = 0;
    int basicView = 0;
    int callBit = 0; /* bit 0 of the call RTP status word */
    std::vector<std::string> internalUris;
    /* The contact list window of the call-log application. */
    bool contactList = false;
    LogContactList list{};
    std::vector<std::string> listCalls;
    std::vector<std::string> searches;
};
World &world();

/* A request as "name=value;..." in list order. */
std::string pairsOf(RequestList *list);

struct CardEngine : ::testing::Test {
    AppRecord app{};
    static std::vector<std::string> requests; /* events recorded, with their other pairs */

    void SetUp() override;
    void TearDown() override;

    /* Shows card text (a <card> element) with the given entities, then runs the queue. */
    void show(const std::string &card, std::initializer_list<std::pair<const char *, const char *>> pairs = {});
    static std::string window(const std::string &content, const std::string &extra = "")
    {
        return "<card id=\"t\"><window>" + content + "</window>" + extra + "</card>";
    }
    static std::string keys(const std::string &items) { return "<keybindings>" + items + "</keybindings>"; }
    /* n menu items "Item i" picking "event=PICK&amp;n=i" (1-based) with the given flags. */
    static std::string menu(int n, const char *flags = nullptr);

    void post(int code, int word) { GUI_post(code, reinterpret_cast<void *>(uintptr_t(word))); }
    void press(int key)
    {
        post(GUI_MSG_KEY_DOWN, key);
        post(GUI_MSG_KEY_UP, key);
        run();
    }
    void down(int key)
    {
        post(GUI_MSG_KEY_DOWN, key);
        run();
    }
    void up(int key)
    {
        post(GUI_MSG_KEY_UP, key);
        run();
    }
    void tenths(int n)
    {
        for (int i = 0; i < n; i++) {
            post(GUI_MSG_TICK_100MS, 0);
            run();
        }
    }
    void seconds(int n)
    {
        for (int i = 0; i < n; i++) {
            post(GUI_MSG_TICK_1S, 0);
            run();
        }
    }
    /* Posts a request text for the current application and runs the queue. */
    void request(const char *text)
    {
        GUI_postText(GUI_currentApp(), text);
        run();
    }
    /* Runs the queue until it is empty. */
    void run();
    /* The recorded requests since the last call, then forgotten. */
    std::vector<std::string> taken()
    {
        std::vector<std::string> out;
        out.swap(requests);
        return out;
    }

    static CardPage *body() { return GUI_bodyPage(); }
    static SoftkeyPage *softkeys() { return GUI_softkeyPage(); }
    static CardItem *item(int i) { return i < body()->count ? body()->items[i] : nullptr; }
    static std::string value(int i) { return item(i) ? STR_text(&item(i)->value) : "<no item>"; }
    std::string parameter(const char *name)
    {
        const char *v = static_cast<const char *>(GUI_listGet(app.parameters, name));
        return v ? v : "<unset>";
    }
    /* A text field of the GUI block: 110 soft keys, 510 title, 540 prompt line, 656 items. */
    static std::string publishedField(int offset)
    {
        char text[513] = {};
        getGGuiVarVal(KYRU_VAL_STRING, offset, text);
        text[sizeof text - 1] = '\0';
        return text;
    }
    static std::string published() { return publishedField(656); }
    static int publishedSelection()
    {
        uint8_t selection = 0;
        getGGuiVarVal(KYRU_VAL_BYTE, 1168, &selection);
        return selection;
    }
};

} // namespace cardpage_test
