// The deck store: scanning synthetic decks (duplicates, comments, cards it cannot store), and the
// lint of the compiled deck: every card parses with the real parser, every card id is one its
// deck may hold, and every card the program's code asks for by name is there.
#include "gui/engine/compiled_deck.h"
#include "gui/markup/deck_store.h"
#include "gui/engine/engine.h"
#include "gui/markup/grammar.h"
#include "gui/base/gui_post.h"
#include "tests/gui/markup/markup_fixture.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Deck "one" has two cards with the id "a" on either side of "b", a card that is commented out and
// loose text; deck "two" uses the id "a" again. One text thus covers replacement, skipping and the
// separation of decks. The array has static lifetime, so pointers taken into it stay good.
const char kSynthetic[] = "<?xml version=\"1.0\"?>\n"
                          "<btxml>\n"
                          "  <!-- between decks -->\n"
                          "  <deck id=\"one\">\n"
                          "    <card id=\"a\"><window>A<!-- inside --></window></card>\n"
                          "    text between cards\n"
                          "    <!-- <card id=\"off\"><window>switched off</window></card> -->\n"
                          "    <card id=\"b\" href=\"x\" insicon=\"1,1,i.png\"><keybindings/></card>\n"
                          "    <card id=\"a\"><window>A2</window></card>\n"
                          "  </deck>\n"
                          "  <deck id=\"two\"><card id=\"a\">two-a</card></deck>\n"
                          "</btxml>\n";

std::string cardAt(const char *text)
{
    const char *end = text ? strstr(text, "</card>") : nullptr;
    return end ? std::string(text, size_t(end + 7 - text)) : "<none>";
}

struct DeckStore : ::testing::Test {
    markup_test::ParserSetup setup;
    LogCapture log;
};

TEST_F(DeckStore, StoresCardsByPointerAndALaterCardOfTheSameIdWins)
{
    MKP_initDeckStoreFrom(kSynthetic);
    const char *a = MKP_findCard("one", "a");
    ASSERT_NE(a, nullptr);
    // Searching for the text with A2 finds the second card "a", so the equality shows two things:
    // the later card replaced the earlier one, and the store kept its address instead of a copy.
    EXPECT_EQ(a, strstr(kSynthetic, "<card id=\"a\"><window>A2")) << "a pointer into the deck itself";
    EXPECT_EQ(cardAt(a), "<card id=\"a\"><window>A2</window></card>");
    EXPECT_EQ(cardAt(MKP_findCard("one", "b")), "<card id=\"b\" href=\"x\" insicon=\"1,1,i.png\"><keybindings/></card>");
    EXPECT_EQ(cardAt(MKP_findCard("two", "a")), "<card id=\"a\">two-a</card>");
    EXPECT_EQ(MKP_findCard("one", "off"), nullptr) << "a card inside a comment is not there";
    EXPECT_EQ(MKP_findCard("one", "zz"), nullptr);
    EXPECT_EQ(MKP_findCard("three", "a"), nullptr);
    EXPECT_EQ(MKP_findCard(nullptr, "a"), nullptr);
    EXPECT_EQ(MKP_parseDeck(kSynthetic), 1);
    EXPECT_EQ(MKP_parseDeck(nullptr), 0);
}

TEST_F(DeckStore, CommentInsideACardStaysInItsText)
{
    // A stored card is the raw stretch from its start tag to its end tag, so a comment within it
    // comes back with it, unlike the comments between cards.
    MKP_initDeckStoreFrom("<btxml><deck id=\"d\"><card id=\"c\"><!-- x --><window>y</window></card></deck></btxml>");
    EXPECT_EQ(cardAt(MKP_findCard("d", "c")), "<card id=\"c\"><!-- x --><window>y</window></card>");
}

TEST_F(DeckStore, StartTagsLongerThan104CharactersAreSkipped)
{
    // Builds a start tag of exactly `length` characters, angle brackets included. For 104 the text
    // up to the opening quote of href takes 22, the closing quote and '>' take 2, which leaves 80
    // times 'h'. A length below the fixed part plus 2 would wrap the unsigned subtraction.
    auto tag = [](size_t length) {
        std::string t = "<card id=\"c" + std::to_string(length) + "\" href=\"";
        t += std::string(length - t.size() - 2, 'h') + "\">";
        return t;
    };
    // 104 is the longest tag that is stored and 105 the first that is not. The skipped card has a
    // child element and another card behind it, so the test also shows that the scan gets past a
    // skipped card's content.
    std::string deck = "<btxml><deck id=\"d\">" + tag(104) + "</card>" + tag(105) + "<window>w</window></card>" +
                       "<card id=\"after\"></card></deck></btxml>";
    MKP_initDeckStoreFrom(deck.c_str());
    EXPECT_NE(MKP_findCard("d", "c104"), nullptr);
    EXPECT_EQ(MKP_findCard("d", "c105"), nullptr);
    EXPECT_NE(MKP_findCard("d", "after"), nullptr) << "the scan goes on";
}

TEST_F(DeckStore, CardWithoutItsEndTagEndsTheScan)
{
    // Behind "open" the text has no further end tag of a card. That card is left out, the scan
    // then meets <window> among the deck's own children, and the parse fails. Cards stored before
    // that point stay.
    std::string deck = "<btxml><deck id=\"d\"><card id=\"ok\"></card><card id=\"open\"><window>x</window>"
                       "</deck><deck id=\"e\"></deck></btxml>";
    MKP_initDeckStoreFrom(deck.c_str());
    EXPECT_NE(MKP_findCard("d", "ok"), nullptr);
    EXPECT_EQ(MKP_findCard("d", "open"), nullptr);
    EXPECT_TRUE(log.contains("unknown XML tag")) << "its content is read as deck content";
    EXPECT_EQ(MKP_parseDeck(deck.c_str()), 0);
}

TEST_F(DeckStore, CardsFromElsewhereAreCopiedAndReplacedCopiesFreed)
{
    MKP_initDeckStoreFrom(kSynthetic);
    std::string outside = "<card id=\"n\"><window>new</window></card>trailing";
    // The length stops before "trailing", where the source string has no terminator, so the copy
    // must take its end from the length and add a zero byte of its own.
    const char *stored = MKP_storeCard("one", "n", outside.c_str(), outside.find("trailing"));
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, outside.c_str());
    EXPECT_STREQ(stored, "<card id=\"n\"><window>new</window></card>") << "a copy, terminated";
    // Replacing the stored copy ends the life of the first one, so `stored` is not used from here
    // on. The 7 is the length of "<card/>".
    const char *replaced = MKP_storeCard("one", "n", "<card/>", 7);
    EXPECT_EQ(replaced, MKP_findCard("one", "n"));
    EXPECT_STREQ(MKP_findCard("one", "n"), "<card/>");
    // Here the card being replaced is a pointer into kSynthetic, a constant array that must not be
    // freed, unlike the copy replaced above. The store has to tell the two kinds apart.
    const char *copy = MKP_storeCard("one", "a", "<card/>", 7);
    EXPECT_EQ(copy, MKP_findCard("one", "a")) << "a deck card replaced by a copy";
    MKP_storeCard("fresh", "c", "<card/>", 7);
    EXPECT_STREQ(MKP_findCard("fresh", "c"), "<card/>");
}

TEST_F(DeckStore, GarbageDecksNeverCrash)
{
    const char *decks[] = {"", "<btxml", "<btxml><deck id=\"", "<btxml><deck><card id=\"x\">",
                           "<card id=\"x\"></card>", "<btxml><deck id=\"d\"><card id=\"" "\"></card></deck></btxml>",
                           "<btxml><deck id=\"d\"><card id=\"c\"</card></deck></btxml>"};
    for (const char *deck : decks)
        MKP_initDeckStoreFrom(deck);
    std::string deep;
    // 5000 start tags and not one end tag: the scan must come back from input whose elements are
    // never closed.
    for (int i = 0; i < 5000; i++)
        deep += "<card id=\"x\">";
    MKP_initDeckStoreFrom(deep.c_str());
    SUCCEED();
}

// ---- the compiled deck ----

const std::map<std::string, std::set<std::string>> kDeckIds = {
    {"basic", {"init", "boot", "startup", "back", "noip", "invalid", "invalidkeys", "idle", "reboot", "keyunlock",
               "keyunlockconfirm", "newonkeys", "emptyonkeys", "dialingkeys", "kvdownkeys", "holdkeys", "nosoftkeys",
               "selectap"}},
    {"skclog", {"pdirsoon", "pdirempty", "pdirnomatch", "pdir", "contactkeys", "pbnomatchkeys", "pbnomatchkeysm",
                "pdirmtaps", "contactmtapskeys", "listonlykeys", "listonlymtapkeys", "loadingkeys", "contact",
                "viewcontact", "viewnumbers", "phonekeys", "dialkeys", "textkeys", "editname", "editphone",
                "editcontact", "calllist", "calllistkeys", "intercomkeys", "norecordkeys", "editdial", "calllogs",
                "missedlogs", "recvdlogs", "placedlogs", "dirkeys3", "dirkeys", "dirkeys2", "spdiallist", "spbackkeys",
                "spassignkeys", "spdelkeys", "newspkeys", "newmtapspkeys", "selconkeys", "assignsp", "confirm_sp",
                "confirm", "conflict", "storeconkeys", "newconkeys", "select_store", "selconmtapkeys", "edittype",
                "selectap"}},
    {"settings",
     {"authfail", "login", "enterpin", "factreset", "SETTINGS_MENU", "SYSTEM_MENU", "LISTSELECT", "listsaveeditkeys",
      "listeditbackkeys", "listselectkeys", "listselkeys", "listselkeys2", "listbackkeys", "NWKPROFILE_MENU",
      "DEVCONFIG_MENU", "DEV_QVX_MENU", "DEV_NETWORK_MENU", "DEV_WLAN_MENU", "DEV_HTTP_MENU", "DEV_LOCALE_MENU",
      "DEV_SECURITY_MENU", "DEV_QOS_MENU", "DEV_UI_MENU", "SECCONFIG_MENU", "secselkeys", "secexitkeys", "micupdkeys",
      "lsccancelkeys", "lscexitkeys", "lscupdkeys", "TRUSTLIST_MENU", "CTLFILE_MENU", "CTLKeys", "CTLEraseKeys",
      "LSCUPDATE", "USBCONFIG_MENU", "usbbackkeys", "usbeditkeys", "WAVELINK_MENU", "wveditkeys", "PHONESET_MENU",
      "SOUNDSET_MENU", "changekeys", "viewkeys", "VOLUME_MENU", "DISPLAYSET_MENU", "KEYPADSET_MENU", "BLUETOOTH_MENU",
      "DEVLIST_MENU", "devlistkeys", "devemptykeys", "devscankeys", "SCAN_MENU", "stopscankeys", "pairkeys",
      "rescankeys", "PASSKEY", "rename", "PAIRFAIL", "pairingkeys", "unpairConf", "homepage", "backimage",
      "SETTINGS_RINGS", "SETTINGS_RINGTONE_STATUS", "SETTINGS_RINGTONE_APPLY", "SETTINGS_BRIGHTNESS",
      "SETTINGS_AUTO_LOCK", "SETTINGS_RINGVOL", "SETTINGS_MODESET", "SETTINGS_RINGTYPE", "ringSaveKeys",
      "ringNoSaveKeys", "SETTINGS_NETCFG", "SETTINGS_WLANCFG", "wlannoeditkeys", "wlaneditkeys", "rmlogkeys",
      "SETTINGS_MODELINFO", "NETCFG_INPUT", "NETCFG_INPUT2", "netcfginputkeys", "usbinputkeys", "wlancfginputkeys",
      "varinputkeys", "yeskeysSave", "nokeysSave", "editkeysSave", "noeditkeysSave", "yeskeys", "nokeys", "editkeys",
      "wepnoeditkeys", "wepeditkeys", "noeditkeys", "SETTINGS_STATUS", "STATUSMSG", "netstat", "callstat", "FIRMVER",
      "DEBUGS", "SURVEY", "nullkey", "detailkey", "NEIGHBORDETAIL", "SURVEYDETAIL", "ROAMSTAT",
      "SETTINGS_NOTIFICATION", "SETTINGS_INPUT", "inputkeys", "NC_INVALID", "selectap"}},
    {"volume", {"volume", "savevolkeys", "nosavevolkeys", "volkeys"}},
    {"kvxml", {"keyunlock", "keyunlockconfirm", "httpfail", "error", "parseError", "empty", "init", "status", "keyssel",
               "keysupd", "keysinput", "keyscancel", "keysdir", "editdial", "backpreview", "selectap"}},
};

/* Cards that the program asks for by name, with the deck they are looked up in. */
const std::vector<std::pair<std::string, std::string>> kAskedFor = {
    {"basic", "init"},      {"basic", "startup"}, {"basic", "back"},      {"basic", "keyunlock"},
    {"basic", "keyunlockconfirm"}, {"kvxml", "keyunlock"}, {"kvxml", "keyunlockconfirm"}, {"volume", "volkeys"},
    {"volume", "volume"},   {"kvxml", "init"},    {"kvxml", "editdial"},  {"kvxml", "httpfail"},
};

/* Cards of decks that are not built in (fetched by their application). */
const std::set<std::string> kOffBoard = {"disconnect"};

// Starts the engine so that the compiled cards meet the handlers really in use. The app record
// belongs to the fixture and carries an empty parameter list while it is the current app.
struct CompiledDeckLint : ::testing::Test {
    LogCapture log;
    AppRecord app{};
    void SetUp() override
    {
        GUI_forgetGuiQueueForTest();
        registerEngineHooks();
        GUI_initEngine();
        app.parameters = GUI_newStringList();
        GUI_setCurrentApp(&app);
    }
    void TearDown() override
    {
        // The current app is taken away before its list is freed. The record is a member of the
        // fixture and dies with it, so a pointer left behind would outlive both.
        GUI_setCurrentApp(nullptr);
        GUI_freeRequestList(app.parameters);
    }
    // Gathers the whole store into a vector, so that a test can assert and parse outside the
    // callback. The callback captures nothing and gets the vector through its context pointer. The
    // text is the pointer it was given, not a copy.
    static std::vector<std::tuple<std::string, std::string, const char *>> cards()
    {
        std::vector<std::tuple<std::string, std::string, const char *>> all;
        MKP_forEachCard(
            [](const char *deck, const char *card, const char *text, void *context) {
                static_cast<decltype(all) *>(context)->emplace_back(deck, card, text);
            },
            &all);
        return all;
    }
};

TEST_F(CompiledDeckLint, EveryCardParsesWithTheRealParser)
{
    auto all = cards();
    // Without this an empty store would pass, since the loop below would have nothing to check.
    ASSERT_FALSE(all.empty());
    for (const auto &[deck, card, text] : all) {
        // Log and error flag are cleared for every card, so a failure is charged to the card that
        // caused it and not to those after it.
        log.clear();
        MKP_parser().parseError = 0;
        RequestList *none = GUI_newStringList();
        GUI_showCardText(text, none);
        EXPECT_FALSE(log.contains("unknown XML tag")) << deck << "/" << card;
        EXPECT_EQ(MKP_parser().parseError, 0) << deck << "/" << card;
        // The call above gives this test neither a result nor an end position, so the card is
        // parsed a second time directly. The cursor must stop just past "</card>"; a missing inner
        // end tag would let the parse run on into the next card.
        const char *cursor = text;
        MKP_parser().tokenBuffer[0] = '\0';
        EXPECT_EQ(MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, none), 1) << deck << "/" << card;
        EXPECT_EQ(std::string(cursor - 7, 7), "</card>") << deck << "/" << card << ": the parse ends at its end tag";
        GUI_freeRequestList(none);
    }
}

TEST_F(CompiledDeckLint, EveryCardIdIsOneOfItsDeck)
{
    std::set<std::string> decksSeen;
    for (const auto &[deck, card, text] : cards()) {
        decksSeen.insert(deck);
        // This has to be an ASSERT, because at() on the next line throws for a deck that the table
        // does not have.
        ASSERT_TRUE(kDeckIds.count(deck)) << "unknown deck " << deck;
        EXPECT_TRUE(kDeckIds.at(deck).count(card)) << deck << "/" << card;
        EXPECT_GE(text, CompiledDeck);
        EXPECT_LT(text, CompiledDeck + CompiledDeckLength);
        EXPECT_EQ(strncmp(text, "<card", 5), 0);
    }
    // Searches such as strstr run until a zero byte, so the deck needs one directly behind its
    // counted length.
    EXPECT_EQ(CompiledDeck[CompiledDeckLength], '\0');
}

TEST_F(CompiledDeckLint, EveryDeckHoldsAllItsCards)
{
    std::map<std::string, std::set<std::string>> held;
    for (const auto &[deck, card, text] : cards())
        held[deck].insert(card);
    for (const auto &[deck, ids] : kDeckIds) {
        // The reverse of EveryCardIdIsOneOfItsDeck. Reading held[deck] makes an empty set for a
        // deck that was not found, so its ids are reported missing one by one.
        for (const std::string &id : ids)
            EXPECT_TRUE(held[deck].count(id)) << deck << "/" << id << " is missing";
    }
    // An id taken out of both the deck and kDeckIds would pass the loops of this test and the one
    // before, but not this count.
    EXPECT_EQ(held["settings"].size(), 112u);
}

TEST_F(CompiledDeckLint, CardsTheCodeAsksForExist)
{
    for (const auto &[deck, card] : kAskedFor)
        EXPECT_NE(MKP_findCard(deck.c_str(), card.c_str()), nullptr) << deck << "/" << card;
    EXPECT_NE(MKP_findCard("basic", "keyunlock"), MKP_findCard("kvxml", "keyunlock"));

    // Every "card=NAME" the program's sources write must be a card of the deck they name (href=),
    // or of some deck.
    std::set<std::string> allCards;
    for (const auto &[deck, card, text] : cards())
        allCards.insert(deck + "/" + card), allCards.insert("*/" + card);
    const std::regex cardRef("card=([A-Za-z0-9_]+)"), hrefRef("href=([a-z]+)&");
    int seen = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(KYRU_SOURCE_DIR "/gui")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch card;
            if (!std::regex_search(line, card, cardRef) || kOffBoard.count(card[1]))
                continue;
            std::smatch href;
            std::string key = std::regex_search(line, href, hrefRef) ? href[1].str() + "/" + card[1].str()
                                                                     : "*/" + card[1].str();
            EXPECT_TRUE(allCards.count(key)) << entry.path() << ": " << line;
            seen++;
        }
    }
    EXPECT_GT(seen, 0);
}

} // namespace
