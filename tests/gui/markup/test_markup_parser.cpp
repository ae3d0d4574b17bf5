// The markup parser on its own: the text scanner's substitutions, the events an element gives its
// handlers, what ends a parse, the grammar's lookups and the colour table.
#include "gui/render/colours.h"
#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "gui/render/region_records.h"
#include "tests/gui/markup/markup_fixture.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using markup_test::esc;

namespace {

// Calls the scanner directly, without elements or handlers. The parameter "empty" exists with no
// value, which is a different case from a name that the list does not have.
struct Scanner : ::testing::Test {
    markup_test::ParserSetup setup;
    RequestList *params = markup_test::entities({{"title", "Calls"}, {"empty", ""}, {"n0", "Alice"}});
    void TearDown() override { GUI_freeRequestList(params); }

    /* Scans text in text mode with the request's parameters; the rest of the text is in `rest`. */
    std::string scan(const std::string &text, std::string *rest = nullptr, int mode = 1, RequestList *list = nullptr)
    {
        const char *cursor = text.c_str();
        char out[MKP_TOKEN_BUFFER_BYTES];
        int n = MKP_scanText(&cursor, out, MKP_TOKEN_BUFFER_SIZE, mode, list ? list : params);
        if (rest)
            *rest = cursor;
        // The returned count must agree with the terminator: a zero byte written into the text, or
        // a missing one at its end, would show as a difference here.
        EXPECT_EQ(size_t(n), strlen(out));
        return std::string(out, size_t(n));
    }
};

struct ScanCase {
    const char *name;
    std::string text;
    std::string expected;
};

TEST_F(Scanner, SubstitutesEntitiesNumbersColumnsAndPhrases)
{
    // 47 characters is the longest phrase reference that is taken; one of 48 stays as plain text,
    // underscores and semicolon included.
    const std::string ref47(47, 'x'), ref48(48, 'x');
    // Some results come from two rules together. In "__a&b;" the '&' spoils the phrase, so "__a"
    // stays, and then "&b;" vanishes as an unknown entity. "&#321;" is 0x141, whose low eight bits
    // are 0x41, the letter A.
    const ScanCase cases[] = {
        {"ampersand", "a&amp;b", "a&b"},
        {"fixed entities", "&quot;&gt;&lt;&apos;", "\"><'"},
        {"decimal reference", "&#65;", "A"},
        {"hexadecimal reference", "&#x41;", "A"},
        {"reference kept to 8 bits", "&#321;", "A"},
        {"column escape", "&@5;x", esc(0x8A, 5, 0x80) + "x"},
        {"request parameter", "To &title;!", "To Calls!"},
        {"unknown entity vanishes", "[&nobody;]", "[]"},
        {"empty parameter gives nothing", "[&empty;]", "[]"},
        {"entity without ';' at the end", "x&n0", "xAlice"},
        {"phrase", "__Phone Settings;", "Telefoneinstellungen"},
        {"phrase not in the dictionary", "__Nowhere;", "Nowhere"},
        {"phrase reference of 47", "__" + ref47 + ";", ref47},
        {"phrase reference of 48 stays", "__" + ref48 + ";", "__" + ref48 + ";"},
        {"phrase with a bad '&' stays", "__a&b;", "__a"},
        {"phrase with a line break stays", "__a\nb;", "__ab;"},
        {"lone underscores", "a__b", "a__b"},
        {"indentation after a break vanishes", "one\n      two", "onetwo"},
        {"double blanks stay", "two  blanks", "two  blanks"},
        {"nbsp survives indentation", "a\n   &nbsp;b", "a b"},
        {"tab is a blank", "a\tb", "a b"},
        {"vertical tab is a line feed", "a\vb", "a\nb"},
        {"control characters go", std::string("a\x01\x02") + "b", "ab"},
        {"markers of neutralised text stay", "\x1d\x1e\x1f", "\x1d\x1e\x1f"},
        {"a zero reference writes nothing", "a&#0;b", "ab"},
        {"a column of 0 writes nothing", "a&@0;b", "ab"},
        {"request separator in values", "x=1&amp;amp;y=2", "x=1&amp;y=2"},
    };
    // The cases are scanned in mode 1, where a quote is ordinary text and '<' ends the scan.
    for (const ScanCase &c : cases)
        EXPECT_EQ(scan(c.text), c.expected) << c.name;
}

TEST_F(Scanner, StopsAtTheTerminatorAndConsumesAClosingQuote)
{
    std::string rest;
    // In text mode the terminator '<' is left for the tokenizer, which needs it to see the next
    // tag. In mode 0 the closing quote belongs to the value and is consumed with it.
    EXPECT_EQ(scan("text<next", &rest), "text");
    EXPECT_EQ(rest, "<next");
    EXPECT_EQ(scan("value\" rest", &rest, 0), "value");
    EXPECT_EQ(rest, " rest");
    // The escape looks for its ';' and finds none, so everything behind the 7, the '<' included,
    // is swallowed.
    EXPECT_EQ(scan("a &@7 b<c", &rest), "a " + esc(0x8A, 7, 0x80));
    EXPECT_EQ(rest, "") << "a column escape without ';' ends the scan at the end of the text";
}

TEST_F(Scanner, OptionsKeepLineFeedsWhitespaceAndLiteralEntities)
{
    // The options are fields of the one parser state and stay set between scans, so each is
    // switched off before the next is tried; otherwise the results would mix.
    MKP_parser().keepLineFeeds = true;
    EXPECT_EQ(scan("a\nb\r\nc"), "a\nb\nc") << "a CR is a noted break, an LF is kept";
    MKP_parser().keepLineFeeds = false;
    MKP_parser().keepWhitespace = true;
    EXPECT_EQ(scan("a\n   b\t"), "a   b\t");
    MKP_parser().keepWhitespace = false;
    MKP_parser().literalEntities = true;
    // Literal entities also leave phrase references alone: neither "&amp;" nor "__Exit;" is
    // replaced.
    EXPECT_EQ(scan("&amp; __Exit;"), "&amp; __Exit;");
}

TEST_F(Scanner, CutsLongTextsAndSubstitutionsAtTheBuffer)
{
    std::string rest;
    std::string text(9000, 'a');
    std::string out = scan(text + "<x", &rest);
    // One byte of the size is kept for the terminator, so the longest token is the size less one.
    EXPECT_EQ(out.size(), size_t(MKP_TOKEN_BUFFER_SIZE - 1));
    EXPECT_EQ(rest, "<x") << "what did not fit is skipped up to the terminator";

    RequestList *big = markup_test::entities({{"v", std::string(20, 'v').c_str()}});
    const char *cursor = "ab&v;cd";
    char small[8];
    // Eight bytes hold "ab", five of the twenty 'v' and the terminator. A parameter's value may be
    // cut anywhere, and the "cd" behind it finds no room.
    EXPECT_EQ(MKP_scanText(&cursor, small, sizeof small, 1, big), 7);
    EXPECT_STREQ(small, "abvvvvv");
    cursor = "abcdef&@9;";
    // Six letters leave one byte before the terminator, but a column escape takes four. Part of an
    // escape would be read as something else, so it is left out completely, unlike the value
    // above.
    EXPECT_EQ(MKP_scanText(&cursor, small, sizeof small, 1, big), 6) << "an escape that does not fit is dropped whole";
    EXPECT_STREQ(small, "abcdef");
    GUI_freeRequestList(big);
}

TEST_F(Scanner, PhraseReferenceLength)
{
    // The argument starts behind the two underscores and the result is the number of characters
    // before the ';'. 0 means no reference: no ';', another "__" on the way, or nothing to look
    // up.
    EXPECT_EQ(MKP_phraseRefLength("Exit;"), 4);
    EXPECT_EQ(MKP_phraseRefLength("Exit"), 0);
    EXPECT_EQ(MKP_phraseRefLength("a__b;"), 0);
    EXPECT_EQ(MKP_phraseRefLength(";"), 0);
}

// ---- events ----

struct Event {
    // The number of the grammar record whose handler was called, for example 3 for the root card
    // and 19 for a window.
    int record;
    // One of the MKP_EV_ values or the id of an attribute; attribute ids count down from 255, as
    // with 255 for a card's id and 254 for its href.
    int event;
    std::string data;
    bool operator==(const Event &o) const { return record == o.record && event == o.event && data == o.data; }
};
// Lets GoogleTest print the events when two lists differ.
std::ostream &operator<<(std::ostream &os, const Event &e) { return os << "{" << e.record << "," << e.event << ",\"" << e.data << "\"}"; }

// Handlers are plain functions without a context argument, so what they record has to lie in a
// global. Parser::SetUp empties it; a test that parses more than once clears it itself or reads
// the sum.
std::vector<Event> events;

// A handler is told the event but not the record it was called for, so there is one instance of
// this template for each record, with the number built in.
template <int R> void record(int16_t event, void *data)
{
    std::string text;
    // Start, end and opened events carry no text, so their data is not read as a string. The text
    // is copied because the token buffer behind it is written again by the next token.
    if (event != MKP_EV_START && event != MKP_EV_END && event != MKP_EV_OPENED && data)
        text = static_cast<const char *>(data);
    events.push_back({R, event, text});
}

template <int... R> constexpr std::array<MarkupHandler, sizeof...(R)> recorders(std::integer_sequence<int, R...>)
{
    // Expands to record<0>, record<1> and so on, so that entry n of the table reports itself as n.
    return {record<R>...};
}
const auto recordingTable = recorders(std::make_integer_sequence<int, MKP_GRAMMAR_RECORDS>());

struct Parser : ::testing::Test {
    markup_test::ParserSetup setup;
    LogCapture log;
    void SetUp() override
    {
        events.clear();
        // Set anew for every test, because some tests leave a table of their own behind.
        MKP_setHandlers(recordingTable.data());
    }
    // Parses from `record` without request parameters and returns the parser's own result. `end`
    // receives the place where the cursor stopped, after a failed parse as well.
    int parse(const char *text, int record = MKP_REC_CARD_ROOT, const char **end = nullptr)
    {
        const char *cursor = text;
        int ok = MKP_parseElement(&cursor, record, nullptr);
        if (end)
            *end = cursor;
        return ok;
    }
};

constexpr int START = MKP_EV_START, END = MKP_EV_END, TEXT = MKP_EV_TEXT, OPENED = MKP_EV_OPENED;

TEST_F(Parser, EmptyElementGivesStartAttributesInOrderAndEnd)
{
    const char *end = nullptr;
    EXPECT_EQ(parse("<card id=\"c1\" bogus=\"z\" href=\"h\"/> tail", MKP_REC_CARD_ROOT, &end), 1);
    // An empty element gives no opened event and no text. The number 3 is the root card's record,
    // and the cursor stops right behind "/>".
    std::vector<Event> expected = {{3, START, ""}, {3, 255, "c1"}, {3, 254, "h"}, {3, END, ""}};
    EXPECT_EQ(events, expected) << "an attribute the element does not list is ignored";
    EXPECT_STREQ(end, " tail");
}

TEST_F(Parser, ChildrenTextAndEndTagsWhateverTheirName)
{
    EXPECT_EQ(parse("<?xml version=\"1.0\"?><!-- a comment --><card>\n <window>Hi &amp; bye</zzz>\n</card>"), 1);
    // End tags are not compared with the open element: "</zzz>" closes the window. The blanks
    // between tags reach the card as texts that are empty once line break and indentation are
    // taken out.
    std::vector<Event> expected = {{3, START, ""},  {3, OPENED, ""},        {3, TEXT, ""},  {19, START, ""},
                                   {19, OPENED, ""}, {19, TEXT, "Hi & bye"}, {19, END, ""}, {3, TEXT, ""},
                                   {3, END, ""}};
    EXPECT_EQ(events, expected);
}

TEST_F(Parser, UnknownElementLogsAndFailsEveryLevelButDeliveredEventsStand)
{
    EXPECT_EQ(parse("<card id=\"a\"><window><bogus/><item/></window></card>"), 0);
    // 75 is the record for unknown names; it gets its start and nothing more. The card and the
    // window never get their ends, and the item behind the unknown element is not reached, so a
    // handler cannot count on an end for each start.
    std::vector<Event> expected = {{3, START, ""},   {3, 255, "a"},   {3, OPENED, ""}, {3, TEXT, ""},
                                   {19, START, ""},  {19, OPENED, ""}, {19, TEXT, ""}, {75, START, ""}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(MKP_parser().parseError, MKP_PARSE_ERROR_UNKNOWN_TAG);
    EXPECT_TRUE(log.contains("unknown XML tag"));
}

TEST_F(Parser, NameOfAnAttributeIsNoElementAndNameOfAChildNoAttribute)
{
    // The grammar keeps attributes and children in one list and tells them apart by kind. A child
    // of the wrong kind fails the parse, while an attribute of the wrong kind is passed over.
    EXPECT_EQ(parse("<card><id/></card>"), 0) << "\"id\" is an attribute of card, not a child";
    events.clear();
    EXPECT_EQ(parse("<card window=\"w\"/>"), 1);
    EXPECT_EQ(events.size(), 2u) << "only start and end: \"window\" is a child of card, not an attribute";
}

TEST_F(Parser, BadMarkupFailsWithoutALogLine)
{
    // In "<card><window></card>" the end tag closes the window, so the card is still open when the
    // text runs out.
    const struct {
        const char *name;
        const char *text;
    } cases[] = {
        {"empty", ""},
        {"only blanks", "  \n "},
        {"unterminated start tag", "<card id=\"x\""},
        {"unterminated value", "<card id=\"x></card>"},
        {"unquoted value", "<card id=x/>"},
        {"single quotes", "<card id='x'/>"},
        {"unclosed element", "<card><window>text"},
        {"end tag closes the inner element only", "<card><window></card>"},
        {"stray character", "<card/ >"},
        {"stray character in a tag", "<card % />"},
        {"two names without a value", "<card id href=\"x\"/>"},
        {"second '=' ", "<card id==\"x\"/>"},
        {"unclosed comment", "<card><!-- no end"},
        {"end tag only", "</card>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.text), 0) << c.name;
        // The error field is kept for unknown elements. Broken markup shows itself by the result 0
        // alone, and the log check after the loop confirms that it stays quiet.
        EXPECT_EQ(MKP_parser().parseError, 0) << c.name;
    }
    EXPECT_FALSE(log.contains("unknown XML tag"));
}

TEST_F(Parser, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    // The deck scan record is used because it takes a deck inside a deck, so that depth is the one
    // thing that can go wrong here.
    std::string deep;
    for (int i = 0; i < 10000; i++)
        deep += "<deck>";
    EXPECT_EQ(parse(deep.c_str(), MKP_REC_DECK_SCAN), 0);
    EXPECT_TRUE(log.contains("nested deeper"));
    std::string fine;
    // Exactly MKP_MAX_DEPTH open elements are still accepted, so the limit itself belongs to the
    // allowed range.
    for (int i = 0; i < MKP_MAX_DEPTH; i++)
        fine += "<deck>";
    for (int i = 0; i < MKP_MAX_DEPTH; i++)
        fine += "</deck>";
    EXPECT_EQ(parse(fine.c_str(), MKP_REC_DECK_SCAN), 1);
}

TEST_F(Parser, HandlerStopsTheParseAndHandlersCanBeSwitchedOff)
{
    MKP_parser().handlersOff = true;
    EXPECT_EQ(parse("<card><window>x</window></card>"), 1);
    EXPECT_TRUE(events.empty());
    MKP_parser().handlersOff = false;
    MKP_parser().abortParse = true;
    // The flag is set before the parse starts, so this one ends with 0. The parser clears it
    // itself; if it stayed set, the next parse would be stopped too.
    EXPECT_EQ(parse("<card/>"), 0);
    EXPECT_FALSE(MKP_parser().abortParse) << "cleared when it stops the parse";
}

/* A handler may switch the handlers off in the middle of a parse: from then on no event is given,
 * and the parse goes on to the same end. */
void switchOffAtWindow(int16_t event, void *)
{
    // The opened event comes after the start tag's attributes and before any content, so the
    // switch takes effect from the window's text on.
    if (event == MKP_EV_OPENED)
        MKP_parser().handlersOff = true;
}

TEST_F(Parser, AHandlerSwitchesTheHandlersOffForTheRestOfTheParse)
{
    const char *text = "<card id=\"a\"><window width=\"3\">__Exit;<item>x</item></window><set name=\"n\"/></card> tail";
    // The table is a copy, as the recording table is shared by the other tests. The window's entry
    // now records nothing, so even its start is absent from the expected events.
    std::array<MarkupHandler, MKP_GRAMMAR_RECORDS> table = recordingTable;
    table[MKP_REC_WINDOW] = switchOffAtWindow;
    MKP_setHandlers(table.data());
    const char *end = nullptr;
    EXPECT_EQ(parse(text, MKP_REC_CARD_ROOT, &end), 1);
    // The parser does not reset this flag at the end, so a test that sets it has to clear it
    // again.
    EXPECT_TRUE(MKP_parser().handlersOff);
    MKP_parser().handlersOff = false;
    // Nothing follows the card's first text, not even its end, yet the parse succeeds and stops at
    // " tail" as it would with handlers.
    std::vector<Event> expected = {{3, START, ""}, {3, 255, "a"}, {3, OPENED, ""}, {3, TEXT, ""}};
    EXPECT_EQ(events, expected);
    EXPECT_STREQ(end, " tail");
}

/* Without handlers a parse still ends where it ends with them: how much of a value fits in the
 * buffer decides whether a phrase reference that runs on over the closing quote is read. "Exit" is
 * "Ende" in the fixture's dictionary, so two of them fill eight bytes. */
TEST_F(Parser, WithoutHandlersAParseEndsWhereItEndsWithThem)
{
    // In the first text "__Select" finds its ';' only behind the quote and "/>". With room left,
    // the phrase is read through to there and the item's own end tag closes it. With a full buffer
    // the first quote ends the value, "/>" ends the item, and the later end tags close one level
    // more each, so the parse stops earlier.
    const std::string texts[] = {
        "<card><window><item onpick=\"__Exit;__Exit;__Select\"/>;\"></item></window></card> tail",
        "<card><window><item>__Exit;__Exit;ab&amp;__Select</item></window><br/>;</card> tail",
        "<card><window><item onpick=\"&quot;__Exit;x__Select\"/>;\"></item></window></card> tail",
    };
    char *buffer = MKP_parser().tokenBuffer;
    const int bufferSize = MKP_parser().tokenBufferSize;
    int differentEnds = 0;
    for (const std::string &text : texts) {
        std::vector<const char *> endsWith;
        // The sizes run from a buffer with room for one character to one that holds the values
        // entirely, so the full buffer falls at different places in each text.
        for (int size = 2; size <= 24; size++) {
            MKP_parser().tokenBufferSize = size;
            const char *withHandlers = nullptr, *without = nullptr;
            // Both parses start with a cleared buffer, so nothing the first one wrote can
            // influence the second.
            MKP_clearTokenBuffer();
            int okWith = parse(text.c_str(), MKP_REC_CARD_ROOT, &withHandlers);
            MKP_parser().handlersOff = true;
            MKP_clearTokenBuffer();
            int okWithout = parse(text.c_str(), MKP_REC_CARD_ROOT, &without);
            MKP_parser().handlersOff = false;
            EXPECT_EQ(okWithout, okWith) << text << " in " << size;
            EXPECT_EQ(without - text.c_str(), withHandlers - text.c_str()) << text << " in " << size;
            endsWith.push_back(withHandlers);
        }
        // Counts how many sizes ended where size 2 did. If that is not all of them, the text adds
        // one.
        differentEnds += std::count(endsWith.begin(), endsWith.end(), endsWith.front()) != long(endsWith.size());
    }
    // Without this the comparison above could pass on texts whose end never depends on the buffer.
    EXPECT_EQ(differentEnds, 3) << "each text ends elsewhere in some buffer size";
    MKP_parser().tokenBuffer = buffer;
    MKP_parser().tokenBufferSize = bufferSize;
}

/* The dictionary of the fixture, noting every text it is asked for. */
std::vector<std::string> phrasesAsked;
char *notingDictionary(const char *english, char *buffer)
{
    // Notes the text and passes it on, so a parse gives the same translations as with the
    // fixture's own dictionary.
    phrasesAsked.push_back(english);
    return markup_test::dictionary(english, buffer);
}

TEST_F(Parser, PhrasesOfALongCardComeOutInPlaceAndTheNextCardsAreNotAsked)
{
    MKP_setTextHooks(notingDictionary, nullptr);
    phrasesAsked.clear();
    std::string card = "<card id=\"__Exit;\"><window>";
    std::vector<Event> expected = {{3, START, ""}, {3, 255, "Ende"}, {3, OPENED, ""}, {3, TEXT, ""},
                                   {19, START, ""}, {19, OPENED, ""}, {19, TEXT, ""}};
    for (int i = 0; i < 45; i++) { // more than are looked up together
        std::string english = "Line " + std::to_string(i);
        card += "<item name=\"__Back;\">__" + english + "; and __Select;</item>";
        expected.insert(expected.end(), {{18, START, ""}, {18, 254, "Zurueck"}, {18, OPENED, ""},
                                         {18, TEXT, english + " and Wahl"}, {18, END, ""}, {19, TEXT, ""}});
    }
    // A reference of 48 characters is too long and stays as written; the one behind it in the same
    // text must still be translated.
    const std::string long48(48, 'x');
    card += "<item>__" + long48 + "; __Phone Settings;</item></window></card>";
    expected.insert(expected.end(), {{18, START, ""}, {18, OPENED, ""},
                                     {18, TEXT, "__" + long48 + "; Telefoneinstellungen"}, {18, END, ""},
                                     {19, TEXT, ""}, {19, END, ""}, {3, TEXT, ""}, {3, END, ""}});
    // The second card is part of the same string, so a search ahead for phrases could run into it.
    // It has to stop at the first card's end tag.
    std::string deck = card + "\n<card><window>__Not this card;</window></card>";
    EXPECT_EQ(parse(deck.c_str()), 1);
    EXPECT_EQ(events, expected);
    for (const std::string &asked : phrasesAsked)
        EXPECT_NE(asked, "Not this card") << "a reference after the card's end tag";
    // What the scanner takes one by one outside a parse comes out the same.
    char buffer[64];
    const char *cursor = "__Select; __Exit;<";
    // No parse is running here, so nothing can have been looked up beforehand and the scanner must
    // ask for each phrase itself.
    MKP_scanText(&cursor, buffer, sizeof buffer, 1, nullptr);
    EXPECT_STREQ(buffer, "Wahl Ende");
}

TEST_F(Parser, APhraseTextChangedByAHandlerIsLookedUpAsItNowStands)
{
    // Static, because the handler below is a lambda without captures and can reach only variables
    // of static lifetime. It must be a writable array, as the handler changes it.
    static char text[] = "<card><window>__Exit;</window><window>__Back;</window></card>";
    static char *secondPhrase = strstr(strstr(text, "</window>"), "__Back;");
    static const MarkupHandler *table = recordingTable.data();
    static MarkupHandler editing[MKP_GRAMMAR_RECORDS];
    for (int i = 0; i < MKP_GRAMMAR_RECORDS; i++)
        editing[i] = table[i];
    // The first window's end rewrites the second window's phrase (same length, another text).
    editing[MKP_REC_WINDOW] = [](int16_t event, void *data) {
        // The handler runs at the end of both windows; the comparison lets it write once, at the
        // first. Both phrases are seven bytes long, so nothing behind them moves.
        if (event == MKP_EV_END && memcmp(secondPhrase, "__Back;", 7) == 0)
            memcpy(secondPhrase, "__Exit;", 7);
        // The event is passed on to the recorder, so the texts of both windows are still
        // collected.
        recordingTable[MKP_REC_WINDOW](event, data);
    };
    MKP_setHandlers(editing);
    EXPECT_EQ(parse(text), 1);
    std::vector<std::string> texts;
    for (const Event &e : events)
        if (e.record == MKP_REC_WINDOW && e.event == TEXT)
            texts.push_back(e.data);
    // The second text is "Ende" and not "Zurueck": a translation found ahead of time must not be
    // used once the text under it has changed.
    EXPECT_EQ(texts, (std::vector<std::string>{"Ende", "Ende"}));
}

TEST_F(Parser, AnUnchangingTextIsSearchedForItsPhrasesOnceAndStillReadAsItStands)
{
    MKP_setTextHooks(notingDictionary, nullptr);
    static char text[] = "<card><window>__Exit; __Select;</window><window>__Back;</window></card>";
    // Tells the parser that the text from the first pointer up to the second will not change, so
    // that findings about it may be kept from one parse to the next.
    MKP_setUnchangingText(text, text + strlen(text));
    std::vector<std::string> texts;
    // Takes the texts of the windows out of the recorded events and empties the record, so each
    // round sees its own events alone.
    auto windowTexts = [&] {
        texts.clear();
        for (const Event &e : events)
            if (e.record == MKP_REC_WINDOW && e.event == TEXT)
                texts.push_back(e.data);
        events.clear();
        return texts;
    };
    for (int round = 0; round < 3; round++) {
        phrasesAsked.clear();
        EXPECT_EQ(parse(text), 1);
        EXPECT_EQ(windowTexts(), (std::vector<std::string>{"Ende Wahl", "Zurueck"})) << round;
        // Each round asks for the same three phrases in the same order, so no translation is
        // carried over from an earlier parse.
        EXPECT_EQ(phrasesAsked, (std::vector<std::string>{"Exit", "Select", "Back"})) << "every parse asks the dictionary";
    }
    // Should the text change all the same, what it holds now is what counts.
    memcpy(strstr(text, "__Select;"), "__Select,", 9);
    // Both changes keep the length. "__Select," is no longer a reference without its ';' and must
    // come out as written; "__Back;" turns into another phrase.
    memcpy(strstr(text, "__Back;"), "__Exit;", 7);
    EXPECT_EQ(parse(text), 1);
    EXPECT_EQ(windowTexts(), (std::vector<std::string>{"Ende __Select,", "Ende"}));
    // The range is taken back, so that later parses are not read under this promise.
    MKP_setUnchangingText(nullptr, nullptr);
}

/* What a parse gives: its result, where it ended, its events and the token buffer's first bytes,
 * which held a pattern before it (a byte written past a token shows). */
struct ParseOutcome {
    int ok;
    // An offset and not a pointer, because each run parses its own copy of the text at another
    // address.
    std::ptrdiff_t end;
    std::vector<Event> events;
    std::string buffer;
    // Compares the buffer's bytes too, so two parses with equal events still differ if one of them
    // wrote more than the other.
    bool operator==(const ParseOutcome &o) const
    {
        return ok == o.ok && end == o.end && events == o.events && buffer == o.buffer;
    }
};
std::ostream &operator<<(std::ostream &os, const ParseOutcome &o)
{
    os << "{ok " << o.ok << ", end " << o.end << ", buffer \"" << o.buffer << "\", events";
    for (const Event &e : o.events)
        os << " " << e;
    return os << "}";
}

TEST_F(Parser, ATextReadAheadInWordsGivesTheEventsAndTokenBufferOfAnyOther)
{
    // More than the seven smaller buffer sizes below, so bytes beyond the end of such a buffer are
    // watched as well.
    enum { WATCHED = 160 };
    const std::vector<std::string> texts = {
        // End tags that repeat their element's name, of two to eleven letters; one that does not, one
        // with a blank before its '>', and one cut by the end of the text.
        "<card id=\"a\"><window><item>x</item><rj/><font fore=\"RED\">y</font><br></br></window></card>",
        "<card><keybindings></keybindings><window><title>t</titlex><prompt>p</prompt ></window></card>",
        "<card><window><title>t</tit",
        // Values of every length around one, two and four words, plain and with entities and phrases.
        "<card><keybindings><item id=\"\" name=\"1\" value=\"1234567\" onpick=\"12345678\"/>"
        "<item type=\"123456789012345\" flags=\"1234567890123456\" onhilite=\"12345678901234567\"/>"
        "<item onnavup=\"1234567890123456789012345678901\" onnavdown=\"12345678901234567890123456789012\"/>"
        "<item id=\"123456789012345678901234567890123\" name=\"a&amp;b&x;c__Exit;d\">__Exit;&amp;__Back;</item>"
        "</keybindings></card>",
        // Texts of entities, phrases and line breaks.
        "<card><background><prompt>a&amp;b&lt;c &x; __Exit;</prompt>\n   <prompt>\n  __Back;\n </prompt>"
        "</background></card>",
    };
    // Apart from the full size and 48, the sizes lie at or next to 8, 16 and 32 bytes, and 2
    // leaves room for a single character. Reading in words is most likely to go wrong at such
    // borders.
    const int sizes[] = {MKP_TOKEN_BUFFER_SIZE, 48, 33, 32, 17, 16, 9, 2};
    auto outcome = [&](const std::string &text, bool unchanging, int size) {
        std::string copy = text; // a text of its own, read ahead or not
        if (unchanging)
            MKP_setUnchangingText(copy.c_str(), copy.c_str() + copy.size());
        char *tokens = MKP_parser().tokenBuffer;
        // A known letter at each place: a byte that the parse did not touch keeps it, and a stray
        // write changes the comparison.
        for (int i = 0; i < WATCHED; i++)
            tokens[i] = char('A' + i % 26);
        MKP_parser().tokenBufferSize = size;
        events.clear();
        const char *end = nullptr;
        ParseOutcome o;
        o.ok = parse(copy.c_str(), MKP_REC_CARD_ROOT, &end);
        o.end = end - copy.c_str();
        o.events = events;
        o.buffer.assign(tokens, WATCHED);
        // The range is withdrawn before `copy` goes out of scope, since the parser would otherwise
        // hold a promise about freed memory.
        MKP_setUnchangingText(nullptr, nullptr);
        MKP_parser().tokenBufferSize = MKP_TOKEN_BUFFER_SIZE;
        return o;
    };
    for (const std::string &text : texts)
        for (int size : sizes) {
            // The run without the range is the reference. The range is then used twice, as a
            // second reading may take a path that relies on what was kept from the first.
            ParseOutcome elsewhere = outcome(text, false, size);
            EXPECT_EQ(outcome(text, true, size), elsewhere) << text << " in " << size;
            EXPECT_EQ(outcome(text, true, size), elsewhere) << text << " in " << size << ", read again";
        }
    // The outcome is the parse's own, not one the two ways share by chance.
    EXPECT_EQ(outcome(texts[0], true, MKP_TOKEN_BUFFER_SIZE).ok, 1);
    // The third text is cut inside an end tag and must fail; together with the success above this
    // shows that both results occur among the compared runs.
    EXPECT_EQ(outcome(texts[2], true, MKP_TOKEN_BUFFER_SIZE).ok, 0);
}

TEST_F(Parser, NoTokenBufferFailsAtOnce)
{
    MKP_parser().tokenBufferSize = 0;
    // The size is tested before any event, so not even the card's start is given.
    EXPECT_EQ(parse("<card/>"), 0);
    EXPECT_TRUE(events.empty());
}

/* Whether the first `size` bytes of the token buffer are all zero. */
bool tokenBufferIsClear(int size = MKP_TOKEN_BUFFER_SIZE)
{
    const char *tokens = MKP_parser().tokenBuffer;
    return std::all_of(tokens, tokens + size, [](char c) { return c == '\0'; });
}

TEST_F(Parser, ClearingTheTokenBufferLeavesNothingOfWhatWasScannedIntoIt)
{
    // A long text, then a short one: each clear takes all that the texts before it wrote.
    const std::string longCard = "<card><window>" + std::string(6000, 'x') + "</window></card>";
    ASSERT_EQ(parse(longCard.c_str()), 1);
    // Makes sure that the long text really reached this far; otherwise a clear of the first few
    // bytes would be enough to pass.
    ASSERT_EQ(MKP_parser().tokenBuffer[5999], 'x');
    MKP_clearTokenBuffer();
    EXPECT_TRUE(tokenBufferIsClear());
    ASSERT_EQ(parse("<card id=\"abc\"><window>Hi</window></card>"), 1);
    MKP_clearTokenBuffer();
    EXPECT_TRUE(tokenBufferIsClear());

    // Text scanned by the scanner's own entry into the middle of the token buffer counts as well.
    const char *text = "written further on<";
    // Only the stretch from 7000 on is written here. A clear that went by the length of the last
    // token at the buffer's start would miss it.
    MKP_scanText(&text, MKP_parser().tokenBuffer + 7000, 100, 1, nullptr);
    ASSERT_EQ(MKP_parser().tokenBuffer[7000], 'w');
    MKP_clearTokenBuffer();
    EXPECT_TRUE(tokenBufferIsClear());

    // A buffer put in place of the last one is cleared whole the first time.
    std::vector<char> other(MKP_TOKEN_BUFFER_BYTES, 'q');
    // The own buffer is remembered and put back before `other` is destroyed. The new one is filled
    // with 'q', none of it written by the scanner, so a clear limited to scanned text would leave
    // it standing.
    char *own = MKP_parser().tokenBuffer;
    MKP_parser().tokenBuffer = other.data();
    MKP_clearTokenBuffer();
    EXPECT_TRUE(tokenBufferIsClear());
    MKP_parser().tokenBuffer = own;
    MKP_clearTokenBuffer();
    EXPECT_TRUE(tokenBufferIsClear());
}

TEST_F(Parser, PhoneServiceObjectsReachOnlyTheHandlersTheServicesRegistered)
{
    MKP_setHandlers(nullptr); // the element handlers themselves
    // All entries start as null, which means that no service has registered a handler; the parse
    // must succeed and pass over them.
    std::array<MarkupHandler, MKP_SERVICE_RECORDS> services{};
    MKP_registerServiceHandlers(services.data());
    EXPECT_EQ(parse("<VarnuIPPhoneMenu><Title>t</Title></VarnuIPPhoneMenu>"), 1);
    EXPECT_TRUE(events.empty()) << "unregistered service objects are ignored";
    // The service table begins at MKP_FIRST_SERVICE_RECORD, so a record number has to be reduced
    // by it to give the index. 27 is the menu object and 65 its title.
    services[27 - MKP_FIRST_SERVICE_RECORD] = record<27>;
    services[65 - MKP_FIRST_SERVICE_RECORD] = record<65>;
    MKP_registerServiceHandlers(services.data());
    EXPECT_EQ(parse("<VarnuIPPhoneMenu><Title>t</Title></VarnuIPPhoneMenu>"), 1);
    EXPECT_EQ(events.front(), (Event{27, START, ""}));
    EXPECT_NE(std::find(events.begin(), events.end(), Event{65, TEXT, "t"}), events.end());
    // The entries are emptied and registered again, so the recorders do not stay connected for
    // later tests.
    services.fill(nullptr);
    MKP_registerServiceHandlers(services.data());
    MKP_setHandlers(recordingTable.data());
}

TEST_F(Parser, TokensOfATag)
{
    const char *cursor = "  <!-- c --><a b=\"v&amp;\"/></a>";
    char buffer[64];
    std::vector<std::pair<int, std::string>> tokens;
    // The buffer is filled for names and values alone; for other tokens it may still hold an
    // earlier text, so an empty string is noted instead.
    for (MarkupToken t; (t = MKP_nextToken(&cursor, buffer, sizeof buffer, 0, nullptr)) != TOK_END;)
        tokens.emplace_back(t, t == TOK_NAME || t == TOK_VALUE ? buffer : "");
    std::vector<std::pair<int, std::string>> expected = {
        {TOK_OPEN, ""},      {TOK_NAME, "a"},  {TOK_NAME, "b"},         {TOK_EQUALS, ""}, {TOK_VALUE, "v&"},
        {TOK_EMPTY_END, ""}, {TOK_CLOSE_OPEN, ""}, {TOK_NAME, "a"}, {TOK_TAG_END, ""}};
    EXPECT_EQ(tokens, expected);
    cursor = "abcdefghij";
    char small[4];
    // Four bytes hold three letters and the terminator. The rest of the name is still consumed, as
    // it would otherwise come back as a second name.
    EXPECT_EQ(MKP_nextToken(&cursor, small, sizeof small, 0, nullptr), TOK_NAME);
    EXPECT_STREQ(small, "abc") << "a name is cut to the buffer";
    EXPECT_STREQ(cursor, "");
}

// ---- grammar and colours ----

TEST(Grammar, LooksNamesUpInTheRecordsLists)
{
    uint8_t id = 0;
    // The result points at the entry itself: its kind, then its id, then the name with a
    // terminator. The id is also handed out through the last argument.
    const uint8_t *e = MKP_lookupName(MKP_REC_DECK_SCAN, "id", &id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], MKP_ENTRY_ATTRIBUTE);
    EXPECT_EQ(id, 255);
    ASSERT_NE(MKP_lookupName(MKP_REC_DECK_SCAN, "card", &id), nullptr);
    EXPECT_EQ(id, 0);
    ASSERT_NE(MKP_lookupName(MKP_REC_CARD_ROOT, "VarnuIPPhoneMenu", &id), nullptr);
    EXPECT_EQ(id, 27);
    ASSERT_NE(MKP_lookupName(MKP_REC_ITEM, "onnavdown", &id), nullptr);
    EXPECT_EQ(id, 241);
    ASSERT_NE(MKP_lookupName(MKP_REC_WINDOW, "hilite", &id), nullptr);
    // The id 243 is an attribute's, while for a child the id is the record it leads to: in the
    // title "time" leads to the date record.
    EXPECT_EQ(id, 243);
    ASSERT_NE(MKP_lookupName(MKP_REC_TITLE, "time", &id), nullptr);
    EXPECT_EQ(id, MKP_REC_DATE);
    EXPECT_EQ(MKP_lookupName(MKP_REC_CARD, "Card", &id), nullptr) << "names are case-sensitive";
    EXPECT_EQ(MKP_lookupName(MKP_REC_FRAME, "x", &id), nullptr) << "a record without a list";
    EXPECT_EQ(MKP_lookupName(30, "x", &id), nullptr) << "the service records have no lists yet";
    // Record numbers outside the table, above or below, give null instead of reading beyond it.
    EXPECT_EQ(MKP_lookupName(76, "id", &id), nullptr);
    EXPECT_EQ(MKP_lookupName(-1, "id", &id), nullptr);
    const uint8_t *table = MKP_grammar();
    // Each record takes three bytes: its handler's number, the count of its entries and the number
    // of its list.
    for (int r = 0; r < MKP_GRAMMAR_RECORDS; r++)
        EXPECT_EQ(table[3 * r], r) << "record n uses handler n";
}

/* The lookup as the table's bytes define it: a scan of the record's list, the first entry of the name. */
const uint8_t *scanForName(int record, const std::string &name)
{
    const uint8_t *table = MKP_grammar();
    int lists = MKP_grammarListCount();
    int count = table[3 * record + 1], list = table[3 * record + 2];
    // Also covers records without a list, whose list number lies above the real ones.
    if (list >= lists)
        return nullptr;
    // The last part of the table has two bytes for each list, high byte first: bytes 1 and 44 mean
    // 300 bytes from the start of the lists.
    const uint8_t *offsets = table + MKP_grammarSize() - 2 * lists;
    const uint8_t *entry = table + MKP_GRAMMAR_LISTS_START + (offsets[2 * list] << 8 | offsets[2 * list + 1]);
    for (int i = 0; i < count; i++) {
        const char *listed = reinterpret_cast<const char *>(entry + 2);
        if (name == listed)
            return entry;
        // Entries have no fixed size: "card" takes two bytes, four letters and a terminator, seven
        // in all.
        entry += 2 + strlen(listed) + 1;
    }
    return nullptr;
}

TEST(Grammar, EveryNameAndEveryNearMissIsFoundAsAScanOfTheListFindsIt)
{
    std::vector<std::string> names;
    const uint8_t *table = MKP_grammar();
    const uint8_t *end = table + MKP_grammarSize() - 2 * MKP_grammarListCount();
    // The lists lie back to back and end where the offsets begin, so one walk meets the names of
    // all lists, whichever record they belong to.
    for (const uint8_t *e = table + MKP_GRAMMAR_LISTS_START; e + 2 < end; e += 2 + strlen((const char *)e + 2) + 1)
        names.push_back(reinterpret_cast<const char *>(e + 2));
    std::vector<std::string> asked;
    for (const std::string &n : names) {
        // The near misses are a letter more, the first or the last letter less and a letter in
        // front, so a lookup that compares only part of a name or only its length is caught.
        asked.insert(asked.end(), {n, n + "x", n.substr(1), n.substr(0, n.size() - 1), "X" + n});
        for (size_t at : {size_t(0), n.size() / 2, n.size() - 1}) {
            std::string changed = n;
            changed[at] = char(changed[at] ^ 0x20); // the case of a letter, or another byte
            asked.push_back(changed);
        }
    }
    int found = 0, shortChildren = 0;
    for (int record = 0; record < MKP_GRAMMAR_RECORDS; record++)
        for (const std::string &name : asked) {
            // Followed by more letters, as a name stands in a text: only its own bytes count.
            std::string text = name + "trailing";
            uint8_t id = 0;
            const uint8_t *expected = scanForName(record, name);
            // Comparing pointers is stricter than comparing names: where a list has a name twice,
            // the first entry must be the one found.
            const uint8_t *entry = MKP_lookupNameLength(record, text.c_str(), name.size(), &id);
            ASSERT_EQ(entry, expected) << record << " " << name;
            found += entry != nullptr;
            if (entry) {
                EXPECT_EQ(id, entry[1]);
            }
            // An attribute of the right name is no child, so it expects -1, as does a name that is
            // not in the list.
            int child = expected && expected[0] == MKP_ENTRY_CHILD ? expected[1] : -1;
            EXPECT_EQ(MKP_childRecord(record, text.c_str(), name.size()), child) << record << " " << name;
            if (!name.empty() && name.size() <= sizeof(uint64_t)) {
                uint64_t word = 0;
                // The name is packed with its first letter in the lowest byte and zeros above:
                // "id" becomes 0x6469. Eight letters fill the word, hence the limit on the size.
                for (size_t i = 0; i < name.size(); i++)
                    word |= uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
                EXPECT_EQ(MKP_childRecordOfWord(record, word), child) << record << " " << name;
                shortChildren += child >= 0;
            }
        }
    // Most of the names asked for are misses, so a lookup that found nothing would agree often;
    // these bounds make sure that enough real matches were compared.
    EXPECT_GT(found, 300);
    EXPECT_GT(shortChildren, 100);
    EXPECT_EQ(MKP_childRecordOfWord(-1, 0x6472616Bull), -1);
    EXPECT_EQ(MKP_childRecordOfWord(MKP_GRAMMAR_RECORDS, 0x6472616Bull), -1);
    EXPECT_EQ(MKP_childRecordOfWord(MKP_REC_CARD, 0), -1);
}

/* The entries of a record's list as "kind:id:name", read from the table bytes. */
std::vector<std::string> listOf(int record)
{
    const uint8_t *table = MKP_grammar();
    int count = table[3 * record + 1], list = table[3 * record + 2];
    std::vector<std::string> entries;
    if (list == MKP_NO_LIST)
        return entries;
    size_t offsets = size_t(MKP_grammarSize() - 2 * MKP_grammarListCount());
    size_t at = MKP_GRAMMAR_LISTS_START + size_t(table[offsets + 2 * list] << 8 | table[offsets + 2 * list + 1]);
    // The second condition stops the walk at the offsets, so a count that is too large cannot make
    // them appear as entries.
    for (int i = 0; i < count && at + 2 < offsets; i++) {
        std::string name(reinterpret_cast<const char *>(table + at + 2));
        entries.push_back(std::to_string(table[at]) + ":" + std::to_string(table[at + 1]) + ":" + name);
        at += 2 + name.size() + 1;
    }
    return entries;
}

// Writes the expected children in the form listOf gives, with 2 as the kind of a child: {52,
// "Prompt"} becomes "2:52:Prompt".
std::vector<std::string> children(std::initializer_list<std::pair<int, const char *>> names)
{
    std::vector<std::string> out;
    for (const auto &[record, name] : names)
        out.push_back("2:" + std::to_string(record) + ":" + name);
    return out;
}

TEST(Grammar, PhoneServiceObjectsListTheirChildrenInOrder)
{
    // The phone-service vocabulary: each object and inner element with its children in the order
    // the first match depends on, and the record each child leads to.
    const auto Prompt = std::pair{52, "Prompt"}, Title = std::pair{65, "Title"}, MenuItem = std::pair{53, "MenuItem"},
               DirectoryEntry = std::pair{53, "DirectoryEntry"}, SoftKeyItem = std::pair{37, "SoftKeyItem"},
               KeyItem = std::pair{39, "KeyItem"}, IconItem = std::pair{30, "IconItem"}, URL = std::pair{56, "URL"},
               LocationX = std::pair{58, "LocationX"}, LocationY = std::pair{59, "LocationY"},
               Width = std::pair{61, "Width"}, Height = std::pair{62, "Height"}, Depth = std::pair{63, "Depth"},
               Data = std::pair{64, "Data"}, Name = std::pair{54, "Name"};
    // The rows are compared in order, not as sets. ExecuteItem is the row with entries of kind 3,
    // whose ids count down from 255 as those of attributes do.
    const struct {
        int record;
        const char *element;
        std::vector<std::string> entries;
    } rows[] = {
        {27, "VarnuIPPhoneMenu", children({Prompt, Title, MenuItem, SoftKeyItem, KeyItem, DirectoryEntry})},
        {28, "VarnuIPPhoneIconMenu",
         children({Prompt, Title, MenuItem, DirectoryEntry, IconItem, SoftKeyItem, KeyItem})},
        {29, "VarnuIPPhoneIconFileMenu",
         children({Prompt, Title, MenuItem, DirectoryEntry, IconItem, SoftKeyItem, KeyItem})},
        {33, "VarnuIPPhoneDirectory", children({Prompt, Title, MenuItem, SoftKeyItem, KeyItem, DirectoryEntry})},
        {36, "VarnuIPPhoneText", children({Title, Prompt, {66, "Text"}, {67, "Icon"}, SoftKeyItem, KeyItem})},
        {69, "VarnuIPPhoneInput", children({Title, Prompt, URL, {68, "InputItem"}, SoftKeyItem, KeyItem})},
        {40, "VarnuIPPhoneImage",
         children({Title, Prompt, LocationX, LocationY, Width, Height, Depth, Data, SoftKeyItem, KeyItem})},
        {41, "VarnuIPPhoneImageFile", children({Title, Prompt, LocationX, LocationY, URL, SoftKeyItem, KeyItem})},
        {34, "VarnuIPPhoneGraphicMenu", children({Prompt, MenuItem, SoftKeyItem, KeyItem, LocationX, LocationY, URL,
                                                  Width, Height, Depth, Data, Title})},
        {35, "VarnuIPPhoneGraphicFileMenu",
         children({Prompt, MenuItem, SoftKeyItem, KeyItem, LocationX, LocationY, URL, Title})},
        {42, "VarnuIPPhoneExecute", children({{38, "ExecuteItem"}})},
        {43, "setRingTone", children({{45, "ringTone"}})},
        {44, "setRingTonePreview", children({{45, "ringTone"}})},
        {46, "setBackground", children({{47, "background"}})},
        {48, "setBackgroundPreview", children({{50, "image"}})},
        {49, "cancelBackgroundPreview", {}},
        {53, "MenuItem", children({Name, URL, {74, "Telephone"}, {31, "IconIndex"}})},
        {37, "SoftKeyItem", children({Name, URL, {57, "URLDown"}, {60, "Position"}})},
        {39, "KeyItem", children({{55, "Key"}, URL, {57, "URLDown"}})},
        {30, "IconItem", children({{32, "Index"}, Width, Height, Depth, Data, URL})},
        {68, "InputItem", children({{70, "DisplayName"}, {71, "QueryStringParam"}, {72, "InputFlags"},
                                    {73, "DefaultValue"}})},
        {38, "ExecuteItem", {"3:255:Priority", "3:254:URL"}},
        {47, "background", children({{50, "image"}, {51, "icon"}})},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.element);
        EXPECT_EQ(listOf(r.record), r.entries);
        const int inner[] = {53, 37, 39, 30, 68, 38, 47}; // reached from their objects, not from the root
        // Inner elements are compared by their list alone; the check below is for objects that a
        // card's root can name directly.
        if (std::find(std::begin(inner), std::end(inner), r.record) != std::end(inner))
            continue;
        uint8_t id = 0;
        ASSERT_NE(MKP_lookupName(MKP_REC_CARD_ROOT, r.element, &id), nullptr);
        EXPECT_EQ(id, r.record);
    }
    // Elements whose content is their value carry the one text entry that names never match.
    for (int record : {31, 32, 45, 50, 51, 52, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 70, 71, 72,
                       73, 74}) {
        EXPECT_EQ(listOf(record), std::vector<std::string>{"4:255:*"}) << record;
    }
    EXPECT_TRUE(listOf(26).empty()) << "record 26 is never entered";
    EXPECT_EQ(listOf(MKP_RECORD_UNKNOWN), std::vector<std::string>{"2:75:--"});
}

TEST(Grammar, TableIsRecordsThenListsThenTheirOffsets)
{
    const uint8_t *table = MKP_grammar();
    int lists = MKP_grammarListCount();
    size_t offsets = size_t(MKP_grammarSize() - 2 * lists);
    std::vector<bool> used(size_t(lists), false);
    for (int r = 0; r < MKP_GRAMMAR_RECORDS; r++) {
        int count = table[3 * r + 1], list = table[3 * r + 2];
        // Without a list there is nothing for a count to count, so it must be 0; a reader that
        // goes by the count alone then does nothing.
        if (list == MKP_NO_LIST) {
            EXPECT_EQ(count, 0) << r;
            continue;
        }
        // ASSERT, because the number is used as an index into `used` on the next line.
        ASSERT_LT(list, lists) << r;
        used[size_t(list)] = true;
    }
    size_t previous = 0;
    for (int l = 0; l < lists; l++) {
        size_t offset = size_t(table[offsets + 2 * l] << 8 | table[offsets + 2 * l + 1]);
        // The first list starts at 0 and each further one behind the one before it, so no two
        // lists share a start and their order is that of their numbers.
        EXPECT_TRUE(l == 0 ? offset == 0 : offset > previous) << "lists lie back to back, list " << l;
        EXPECT_LT(MKP_GRAMMAR_LISTS_START + offset, offsets);
        previous = offset;
        EXPECT_TRUE(used[size_t(l)]) << "list " << l << " belongs to no record";
    }
}

TEST(Colours, ByNameIsExactAndByValueTakesTheFirstRow)
{
    EXPECT_EQ(DRAW_colourByName(0, "BLACK"), 1);
    // A name that is not matched exactly gives white, and the value in the first argument does not
    // step in for it.
    EXPECT_EQ(DRAW_colourByName(0, "black"), COLOUR_WHITE);
    EXPECT_EQ(DRAW_colourByName(0, "MENUTEXTX"), COLOUR_WHITE);
    // With no name the value decides. Black has row 1 by name, but row 0 has the same value and
    // comes first.
    EXPECT_EQ(DRAW_colourByName(0x000000, nullptr), 0);
    EXPECT_EQ(DRAW_colourByName(0x3074A8, nullptr), 20);
    EXPECT_EQ(DRAW_colourByName(0x123456, nullptr), COLOUR_WHITE);
    EXPECT_EQ(DRAW_colourByName(0, std::string(40, 'A').c_str()), COLOUR_WHITE);
}

TEST(Colours, FoldToRgb565ByTruncation)
{
    // Each part loses its low bits without rounding. Row 20 is 0x3074A8: 0x30 gives 6 of five
    // bits, 0x74 gives 29 of six and 0xA8 gives 21 of five, together 0x33B5.
    const uint16_t expected[COLOUR_ROWS] = {0x0000, 0x0000, 0x001F, 0x6B4D, 0x8410, 0xD69A, 0xAD55, 0x0400,
                                            0xAFE5, 0xE73F, 0xAEDC, 0x5CF4, 0xF800, 0xFFFF, 0xF7BE, 0xFFE0,
                                            0x9E66, 0xA61B, 0x226C, 0x2444, 0x33B5, 0xEF5D, 0xFFD9};
    for (int row = 0; row < COLOUR_ROWS; row++)
        EXPECT_EQ(DRAW_colourRgb565(row), expected[row]) << ColourTable[row].name;
    EXPECT_EQ(DRAW_colourRgb565(200), 0xFFFF) << "a row read from outside text is checked";
    EXPECT_EQ(DRAW_colourRgb565(-1), 0xFFFF);
}

} // namespace

/* The element handlers reach the engine only through what it registered: a card parsed in a program
 * whose engine never started fills the records and calls nothing that is not there. */
TEST(UnconnectedHandlers, ACardFillsTheRecordsWithoutAnEngine)
{
    markup_test::ParserSetup setup;
    LogCapture log;
    // Null puts the element handlers themselves in place, and neither GUI_initEngine nor
    // registerEngineHooks is called here, so a hook used without a check would be a call through
    // null.
    MKP_setHandlers(nullptr);
    const char *card = "<card id=\"c\"><timer value=\"5\" href=\"t\"/>"
                       "<keybindings><item id=\"ANSWER\" onpick=\"a\">A</item></keybindings>"
                       "<window><item type=\"menu\" onpick=\"m\">Menu</item><item type=\"input\" name=\"n\">"
                       "</item></window><set name=\"x\" value=\"1\"/></card>";
    const char *cursor = card;
    EXPECT_EQ(MKP_parseElement(&cursor, MKP_REC_CARD_ROOT, nullptr), 1);
    // The menu entry and the input field both land on the body page, and the timer below takes its
    // 5 seconds from the card, all without an engine.
    EXPECT_EQ(GUI_bodyPage()->count, 2);
    EXPECT_EQ(GUI_softkeyPage()->count, 1) << "no key names without the engine: the item is a soft key";
    EXPECT_EQ(GUI_cardTimer()->secondsLeft, 5);
}

