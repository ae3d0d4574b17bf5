// The markup tokenizer held against expat: every card of the compiled deck and a set of
// well-formed documents give the same elements, attributes in order and texts to both.
#include "gui/engine/compiled_deck.h"
#include "gui/markup/deck_store.h"
#include "tests/gui/markup/markup_expat.h"
#include "tests/gui/markup/markup_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Reads one document with the tokenizer and with expat and compares the two lists of events. The
// phrase hook is replaced after the parser setup, because expat knows nothing of phrases and both
// sides must give the same text.
struct Differential : ::testing::Test {
    markup_test::ParserSetup setup;
    void SetUp() override { MKP_setTextHooks(markup_expat::phraseAsWritten, nullptr); }

    void expectSame(const std::string &document, const std::string &name)
    {
        markup_expat::Reader ours = markup_expat::readWithTokenizer(document, MKP_parser().tokenBuffer, MKP_parser().tokenBufferSize);
        markup_expat::Reader theirs = markup_expat::readWithExpat(markup_expat::forExpat(document));
        // Failures are checked before the events, since two readers that both gave up early could
        // still agree. ASSERT leaves only this function, so the caller's loop goes on with the
        // next document.
        ASSERT_FALSE(theirs.failed) << name << ": expat refuses it";
        ASSERT_FALSE(ours.failed) << name << ": the tokenizer refuses it";
        // Even an empty element has a start and an end; without a lower bound two empty lists
        // would count as equal.
        EXPECT_GE(ours.events.size(), 2u) << name;
        EXPECT_EQ(ours.events, theirs.events) << name;
    }
};

TEST_F(Differential, EveryCardOfTheCompiledDeck)
{
    // No engine is started in this fixture, so the compiled deck has to be named and the store
    // built from it before the cards can be walked.
    MKP_setCompiledDeck(CompiledDeck);
    MKP_initDeckStore();
    std::vector<std::pair<std::string, std::string>> cards;
    MKP_forEachCard(
        [](const char *deck, const char *card, const char *text, void *context) {
            // The card's text goes on into the rest of the deck, which expat would refuse as
            // content after the root element, so a copy is cut just past the first "</card>",
            // seven characters long.
            const char *end = strstr(text, "</card>");
            static_cast<decltype(cards) *>(context)->emplace_back(std::string(deck) + "/" + card,
                                                                  std::string(text, size_t(end + 7 - text)));
        },
        &cards);
    ASSERT_GE(cards.size(), 20u);
    for (const auto &[name, text] : cards)
        expectSame(text, name);
}

TEST_F(Differential, WellFormedDocuments)
{
    const std::pair<const char *, std::string> documents[] = {
        {"entities in text and values", "<card id=\"a\" href=\"b&amp;c\"><window>Hello &amp; welcome, &lt;user&gt; "
                                        "&quot;x&quot; &apos;y&apos;</window></card>"},
        {"nesting, empty elements, attributes in order",
         "<root a=\"1\" b=\"2\" c=\"3\"><x/><y z=\"&quot;q&quot;\"/>text<w>deep<v>er</v>st</w>tail</root>"},
        {"comments and instructions between elements",
         "<?pi x y?><!-- first --><root><!-- one --><a/><?pi x?><b>t</b><!-- two --></root>"},
        {"references by number", "<r v=\"&#65;&#x42;\">&#67;&#x44;&#97;</r>"},
        {"line breaks and indentation", "<r>\n  line one\n  line two\r\n\tthree\n</r>"},
        {"request parameters", "<r t=\"&title;\" u=\"x&n0;y\">&n0; and &p0;</r>"},
        {"phrases and the column escape", "<r>__Phone Settings;&@22;x<s a=\"__Exit;\"/></r>"},
        {"request separators", "<item onpick=\"event=APP_REQUEST&amp;amp;target=volume&amp;amp;action=KEY_VOL_UP\"/>"},
        {"empty and spaced values", "<r a=\"\" b=\" \" c=\"x y\" d=\"&nbsp;\"/>"},
        {"non-breaking blank", "<r>a&nbsp;b\n   &nbsp;c</r>"},
        {"long text", "<r>" + std::string(5000, 'x') + " " + std::string(3000, 'y') + "</r>"},
        {"many children", [] {
             // 200 items with a line feed behind each, so the blank text between children is
             // compared as often as the elements are.
             std::string s = "<window>";
             for (int i = 0; i < 200; i++)
                 s += "<item type=\"menu\" id=\"i" + std::to_string(i) + "\">Entry " + std::to_string(i) + "</item>\n";
             return s + "</window>";
         }()},
    };
    for (const auto &[name, document] : documents)
        expectSame(document, name);
}

} // namespace
