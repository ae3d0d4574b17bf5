// The markup parser over every card of the compiled deck against expat and pugixml parsing the same
// texts in the same run (BM_DeckAgainstExpat and BM_DeckAgainstPugixml report both and their
// ratio), and showing each card of the deck: parsing it with a request's parameters and filling
// the card page (BM_ShowCard/<deck>/<card>). Against pugixml it also prints the system calls of a
// pass and their floor: each card that names phrases takes the dictionary's block once, and those
// accesses done bare in the same run are what the pass costs before any parsing (floor_ratio, over
// pugixml's time); ratio_over_floor is what the parser adds on top of them, over pugixml's time.
#include "gui/markup/deck_store.h"
#include "gui/engine/engine.h"
#include "gui/markup/grammar.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"
#include "tests/gui/support/engine_hooks.h"

#include <benchmark/benchmark.h>

#include "block_floor.h"
#include "instruction_count.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "syscall_count.h"
#include <chrono>
#include <cstring>
#include <expat.h>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Card {
    std::string name;
    const char *text;  /* in the compiled deck */
    std::string whole; /* the card text up to its end tag */
    std::string forExpat;
};

int fixedAdvance(unsigned) { return 6; }
int fixedInline(int, int, int) { return 10; }
const MkpTextMetrics metrics = {fixedAdvance, fixedInline};

/* A DTD declaring the card's entities empty, and "&@" as text, so that expat takes the card. */
std::string expatDocument(const std::string &card)
{
    static const std::set<std::string> predefined = {"amp", "lt", "gt", "quot", "apos"};
    static const std::regex entity("&([A-Za-z_][A-Za-z0-9_]*);");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(card.begin(), card.end(), entity); it != std::sregex_iterator(); ++it)
        if (!predefined.count((*it)[1]))
            names.insert((*it)[1]);
    std::string dtd = "<!DOCTYPE card [";
    for (const std::string &n : names)
        dtd += "<!ENTITY " + n + " \"\">";
    return dtd + "]>" + std::regex_replace(card, std::regex("&@"), "&amp;@");
}

std::vector<Card> &deckCards()
{
    static std::vector<Card> cards;
    if (!cards.empty())
        return cards;
    registerEngineHooks();
    GUI_initEngine();
    MKP_setTextMetrics(&metrics);
    MKP_forEachCard(
        [](const char *deck, const char *card, const char *text, void *) {
            const char *end = strstr(text, "</card>");
            Card c{std::string(deck) + "/" + card, text, std::string(text, size_t(end + 7 - text)), ""};
            c.forExpat = expatDocument(c.whole);
            cards.push_back(c);
        },
        nullptr);
    return cards;
}

size_t deckBytes()
{
    size_t n = 0;
    for (const Card &c : deckCards())
        n += c.whole.size();
    return n;
}

bool parseOurs(const Card &card)
{
    MKP_clearTokenBuffer();
    const char *cursor = card.text;
    return MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, nullptr) == 1;
}

/* One expat parser, reset for each card, so that both sides measure parsing and not set-up. */
bool parseExpat(XML_Parser parser, const Card &card)
{
    XML_ParserReset(parser, nullptr);
    return XML_Parse(parser, card.forExpat.data(), int(card.forExpat.size()), 1) == XML_STATUS_OK;
}

/* Both parsers over every card in turns, each timed on its own, without the element handlers. */
void BM_DeckAgainstExpat(benchmark::State &state)
{
    std::vector<Card> &cards = deckCards();
    MKP_parser().handlersOff = true;
    XML_Parser parser = XML_ParserCreate(nullptr);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, expat{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        bool ok = true;
        for (const Card &c : cards)
            ok = parseOurs(c) && ok;
        Clock::time_point t1 = Clock::now();
        for (const Card &c : cards)
            ok = parseExpat(parser, c) && ok;
        Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        expat += t2 - t1;
        if (!ok)
            state.SkipWithError("a card did not parse");
    }
    MKP_parser().handlersOff = false;
    XML_ParserFree(parser);
    double n = double(state.iterations() ? state.iterations() : 1);
    double oursNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count()) / n;
    double expatNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(expat).count()) / n;
    double bytes = double(deckBytes());
    state.counters["cards"] = double(cards.size());
    state.counters["ours_MBps"] = oursNs > 0 ? bytes / oursNs * 1e3 : 0;
    state.counters["expat_MBps"] = expatNs > 0 ? bytes / expatNs * 1e3 : 0;
    state.counters["ratio"] = expatNs > 0 ? oursNs / expatNs : 0;
}
BENCHMARK(BM_DeckAgainstExpat);

/* pugixml takes the card texts as they are: it leaves the entities it does not know as text. */
bool parsePugixml(pugi::xml_document &document, const Card &card)
{
    return document.load_buffer(card.whole.data(), card.whole.size(), pugi::parse_default, pugi::encoding_utf8);
}

/* One dictionary access as the block store makes it, bare: it ends at its first failing call, as
 * the store's does (in the benchmark's sandbox no gui has made the block). */
void bareDictionaryAccess()
{
    static const int touched[] = {KYRU_GGUI_TEXT_HEADS, KYRU_GGUI_TEXT_LINKS, KYRU_GGUI_PHRASES};
    benchmark::DoNotOptimize(bench_floor::bareBlockAccess(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY,
                                                          touched, 3));
}

void BM_DeckAgainstPugixml(benchmark::State &state)
{
    std::vector<Card> &cards = deckCards();
    MKP_parser().handlersOff = true;
    pugi::xml_document document;
    auto oursOnce = [&] {
        for (const Card &c : cards)
            parseOurs(c);
    };
    if (bench_instructions::countIfAsked(state, oursOnce)) {
        MKP_parser().handlersOff = false;
        return;
    }
    // The accesses of a pass: its system calls over those of one access.
    double passCalls = bench_syscalls::perOperation(oursOnce, 10);
    double accessCalls = bench_syscalls::perOperation(bareDictionaryAccess);
    int accesses = passCalls > 0 && accessCalls > 0 ? int(passCalls / accessCalls + 0.5) : 0;
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, pugixml{}, floor{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        bool ok = true;
        for (const Card &c : cards)
            ok = parseOurs(c) && ok;
        Clock::time_point t1 = Clock::now();
        for (const Card &c : cards)
            ok = parsePugixml(document, c) && ok;
        Clock::time_point t2 = Clock::now();
        for (int i = 0; i < accesses; i++)
            bareDictionaryAccess();
        Clock::time_point t3 = Clock::now();
        ours += t1 - t0;
        pugixml += t2 - t1;
        floor += t3 - t2;
        if (!ok)
            state.SkipWithError("a card did not parse");
    }
    MKP_parser().handlersOff = false;
    double n = double(state.iterations() ? state.iterations() : 1);
    auto nanoseconds = [n](Clock::duration d) {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / n;
    };
    double oursNs = nanoseconds(ours), pugixmlNs = nanoseconds(pugixml), floorNs = nanoseconds(floor);
    double bytes = double(deckBytes());
    state.counters["ours_MBps"] = oursNs > 0 ? bytes / oursNs * 1e3 : 0;
    state.counters["pugixml_MBps"] = pugixmlNs > 0 ? bytes / pugixmlNs * 1e3 : 0;
    state.counters["ratio"] = pugixmlNs > 0 ? oursNs / pugixmlNs : 0;
    if (passCalls >= 0)
        state.counters["syscalls"] = passCalls;
    state.counters["dictionary_accesses"] = accesses;
    state.counters["floor_ratio"] = pugixmlNs > 0 ? floorNs / pugixmlNs : 0;
    state.counters["ratio_over_floor"] = pugixmlNs > 0 ? (oursNs - floorNs) / pugixmlNs : 0;
}
BENCHMARK(BM_DeckAgainstPugixml);

/* A card shown as the application manager shows it: parsed with the request's parameters into
 * the card page, soft keys and bindings. */
void showCard(benchmark::State &state, const Card *card)
{
    RequestList *request = GUI_newStringList();
    const std::pair<const char *, const char *> pairs[] = {
        {"title", "Missed Calls"}, {"phone", "5551234"}, {"n0", "Alice Example"}, {"serviceurl", "host/xml?x=1"},
        {"status", "Connected"},   {"ap0", "Handset"},   {"ap1", "Headset"},      {"ap2", "Speaker"},
        {"volume", "3"},           {"max", "6"},         {"vol", "Ring Volume"},  {"level", "Level 4"}};
    for (const auto &p : pairs)
        GUI_listSet(request, p.first, p.second);
    if (!bench_instructions::countIfAsked(state, [&] { GUI_showCardText(card->text, request); }))
        for (auto _ : state)
            GUI_showCardText(card->text, request);
    GUI_freeRequestList(request);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(card->whole.size()));
}

[[maybe_unused]] const bool registered = [] {
    for (const Card &c : deckCards())
        benchmark::RegisterBenchmark(("BM_ShowCard/" + c.name).c_str(), showCard, &c);
    return true;
}();

} // namespace
