// The GUI block's flags and phrase dictionary: lookups by index and by English text, translations,
// the small-office mapping, the printf rule for translated formats, and records or indexes that
// another process has filled with garbage.
#include "kyru/phrase_format.h"
#include "tests/lib/text/text_fixture.h"

#include <set>

namespace {

TEST(PhraseTable, RowsAreSortedAndEndWithIndexZero)
{
    std::set<int> seen;
    // Starting from 0 with a strict comparison means that indexes must be positive and unique as
    // well as rising.
    int previous = 0;
    int n = 0;
    // Index 0 ends the table, so no phrase can have it.
    for (; guiPhrases[n].index != 0; n++) {
        EXPECT_GT(guiPhrases[n].index, previous) << n;
        previous = guiPhrases[n].index;
        ASSERT_NE(guiPhrases[n].text, nullptr);
        // Strictly shorter than the field, so the terminator fits in the record too.
        EXPECT_LT(strlen(guiPhrases[n].text), size_t(KYRU_PHRASE_ENGLISH_SIZE)) << guiPhrases[n].index;
        // Every English text is an acceptable format: the format rule holds translations against it.
        std::string sig;
        EXPECT_TRUE(kyru_phrase_format::signature(guiPhrases[n].text, 48, sig)) << guiPhrases[n].text;
    }
    EXPECT_EQ(n, KYRU_GUI_PHRASE_ROWS);
    EXPECT_EQ(guiPhrases[0].index, 2);
    EXPECT_EQ(previous, 8000);
}

TEST_F(DictionaryFixture, LookupByIndex)
{
    // An index without a phrase gives an empty text, whether it is unused, zero, negative or past
    // the last one, 8000.
    struct Case {
        int index;
        std::string text;
    } cases[] = {
        {322, "%d New Missed Call%c"},
        {671, "%d New Missed Calls"},
        {1, ""},
        {0, ""},
        {-5, ""},
        {9000, ""},
        {2, "Acct"},
        {8000, "Updating firmware..."},
        {345, "Press \x1f key to cancel..."},
        {108, "&lt;&lt;"},
        {172, "CallPark Reversion"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(phrase(c.index), c.text) << c.index;
}

TEST_F(DictionaryFixture, SmallOfficeFlagMapsThreePhrases)
{
    // The mapping is applied at each lookup, also for the English-only one, and leaves the records
    // as they are: clearing the flag brings the old phrase back.
    setBlockByte(KYRU_GGUI_USE_DVP, 1);
    EXPECT_EQ(phrase(171), "Acct");
    EXPECT_EQ(phrase(172), "Flash");
    EXPECT_EQ(phrase(173), "Login");
    EXPECT_EQ(phrase(174), "High Traffic Try Again Later");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    EXPECT_STREQ(GUI_lookupEngPhraseByIndex(172, buf), "Flash");
    setBlockByte(KYRU_GGUI_USE_DVP, 0);
    EXPECT_EQ(phrase(172), "CallPark Reversion");
}

TEST_F(DictionaryFixture, TranslationIsPreferredWhenPresent)
{
    // With a translation present, lookups by index and by text give it, while
    // GUI_lookupEngPhraseByIndex still gives the English. A text that is not in the dictionary
    // comes back unchanged.
    setTranslation(103, "Halten");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    EXPECT_EQ(phrase(103), "Halten");
    EXPECT_STREQ(GUI_lookupEngPhraseByIndex(103, buf), "Hold");
    EXPECT_STREQ(GUI_lookupPhrase("Hold", buf), "Halten");
    EXPECT_STREQ(GUI_lookupPhrase("Resume", buf), "Resume") << "known, not translated";
    EXPECT_STREQ(GUI_lookupPhrase("Not a phrase", buf), "Not a phrase");
    EXPECT_STREQ(GUI_lookupPhrase("Hol", buf), "Hol") << "a prefix is another text";
    EXPECT_STREQ(GUI_lookupPhrase("Holdx", buf), "Holdx");
}

TEST_F(DictionaryFixture, TextsLookedUpTogetherGiveWhatEachLookupGives)
{
    setTranslation(103, "Halten");
    const std::string longText(300, 'q');
    // The list mixes translated, untranslated, unknown, null and overlong texts, and has "Hold"
    // twice, since each position must be filled even when its text repeats.
    const char *texts[] = {"Hold", "Resume", "Not a phrase", "Hol", nullptr, longText.c_str(), "Hold"};
    constexpr int kCount = sizeof texts / sizeof texts[0];
    char together[kCount][KYRU_PHRASE_BUFFER_SIZE];
    char *buffers[kCount];
    for (int i = 0; i < kCount; i++) {
        // The fill makes a buffer that the joint lookup skipped differ from the single lookup's
        // result.
        memset(together[i], 'z', sizeof together[i]);
        buffers[i] = together[i];
    }
    GUI_lookupPhrases(kCount, texts, buffers);
    for (int i = 0; i < kCount; i++) {
        char alone[KYRU_PHRASE_BUFFER_SIZE];
        GUI_lookupPhrase(texts[i], alone);
        EXPECT_STREQ(together[i], alone) << i;
    }
    EXPECT_STREQ(together[0], "Halten");
    EXPECT_STREQ(together[4], "") << "no text gives nothing";
    GUI_lookupPhrases(0, texts, buffers); // nothing to do, nothing touched
    GUI_lookupPhrases(kCount, nullptr, buffers);
    EXPECT_STREQ(together[0], "Halten");
}

TEST_F(DictionaryFixture, UnknownTextIsCopiedBounded)
{
    std::string longText(300, 'q');
    // The eight extra bytes are a guard zone; the first of them, still 'z', shows that the copy
    // stopped in time.
    char buf[KYRU_PHRASE_BUFFER_SIZE + 8];
    memset(buf, 'z', sizeof buf);
    GUI_lookupPhrase(longText.c_str(), buf);
    EXPECT_EQ(strlen(buf), size_t(KYRU_PHRASE_BUFFER_SIZE - 1));
    EXPECT_EQ(buf[KYRU_PHRASE_BUFFER_SIZE], 'z') << "nothing written past the 96-byte buffer";
    EXPECT_STREQ(GUI_lookupPhrase(nullptr, buf), "");
}

TEST_F(DictionaryFixture, LatestOfDuplicateTextsAnswersALookupByText)
{
    // "Info" is both 112 and 6281; records go to the front of their chain, so the later one answers.
    setTranslation(112, "Info-112");
    setTranslation(6281, "Info-6281");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    EXPECT_STREQ(GUI_lookupPhrase("Info", buf), "Info-6281");
    // Chain order matters only for lookups by text; by index, 112 still leads to its own record.
    EXPECT_EQ(phrase(112), "Info-112");
}

TEST_F(DictionaryFixture, RemoveAndInsertAgain)
{
    // The dictionary calls take the record's number in the table, not the phrase index 103.
    int n = recordOf(103);
    {
        GuiBlock b;
        GUI_removeDictLookup(b.block, n);
    }
    EXPECT_EQ(phrase(103), "");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    // The translation makes the two outcomes differ: a hit would give "Halten", while a miss
    // copies the input "Hold".
    setTranslation(103, "Halten");
    EXPECT_STREQ(GUI_lookupPhrase("Hold", buf), "Hold") << "gone from the text index too";
    {
        GuiBlock b;
        // The English text is changed while the record is out of the indexes, because insertion
        // files it under the text it has then. Afterwards "Keep" finds it and "Hold" does not.
        strcpy(b.records()[n].english, "Keep");
        GUI_insertDictLookup(b.block, n);
    }
    EXPECT_EQ(phrase(103), "Halten");
    EXPECT_STREQ(GUI_lookupPhrase("Keep", buf), "Halten");
    EXPECT_STREQ(GUI_lookupPhrase("Hold", buf), "Hold");
}

TEST_F(DictionaryFixture, RecordNumbersOutsideTheTableAreRefused)
{
    GuiBlock b;
    // A copy of the whole block, so that a stray write anywhere in it is noticed.
    std::vector<uint8_t> before(b.bytes(), b.bytes() + KYRU_GGUIVAR_SIZE);
    // 70000 also does not fit in the 16-bit links, so it has to be refused before it is narrowed.
    for (int n : {-1, 1500, 1501, 70000}) {
        GUI_insertDictLookup(b.block, n);
        GUI_removeDictLookup(b.block, n);
    }
    GUI_insertDictLookup(nullptr, 3);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), b.bytes()));
    // A record whose index is 0 is not indexed.
    PhraseRecord &spare = b.records()[rows];
    strcpy(spare.english, "Spare");
    spare.index = 0;
    GUI_insertDictLookup(b.block, rows);
    // The comparison starts at the index tables because the test has just written the spare record
    // itself; from there on nothing may change.
    EXPECT_TRUE(std::equal(before.begin() + KYRU_GGUI_ID_HEADS, before.end(), b.bytes() + KYRU_GGUI_ID_HEADS));
}

TEST_F(DictionaryFixture, FieldsWithoutTerminatorsAreReadBounded)
{
    int n = recordOf(104);
    {
        GuiBlock b;
        PhraseRecord &r = b.records()[n];
        // All 48 bytes are letters, so a lookup that trusted the terminator would run on into the
        // next field.
        memset(r.english, 'E', sizeof r.english);
    }
    char buf[KYRU_PHRASE_BUFFER_SIZE + 8];
    memset(buf, 'z', sizeof buf);
    GUI_lookupPhraseByIndex(104, buf);
    EXPECT_EQ(std::string(buf), std::string(48, 'E'));
    // 96 characters cannot fit in the 96-byte buffer with a terminator, so 95 are returned.
    setTranslation(104, std::string(96, 'T'));
    GUI_lookupPhraseByIndex(104, buf);
    EXPECT_EQ(std::string(buf), std::string(95, 'T'));
    EXPECT_EQ(buf[KYRU_PHRASE_BUFFER_SIZE], 'z');
}

TEST_F(DictionaryFixture, CorruptIndexesNeitherHangNorReadOutside)
{
    {
        GuiBlock b;
        uint16_t *idHeads = reinterpret_cast<uint16_t *>(b.bytes() + KYRU_GGUI_ID_HEADS);
        idHeads[322] = 40000; // beyond the records
        uint16_t *textHeads = reinterpret_cast<uint16_t *>(b.bytes() + KYRU_GGUI_TEXT_HEADS);
        uint16_t *links = reinterpret_cast<uint16_t *>(b.bytes() + KYRU_GGUI_TEXT_LINKS);
        // Filling every bucket sends a text into the loop whatever its hash is.
        for (int i = 0; i < KYRU_GGUI_TEXT_BUCKETS; i++)
            textHeads[i] = 0; // every bucket starts at record 0 ...
        links[0] = 1;
        links[1] = 0; // ... and loops between records 0 and 1
    }
    EXPECT_EQ(phrase(322), "");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    // No record in the loop matches, so the walk must give up by itself; it then answers like any
    // miss, with the text asked for.
    EXPECT_STREQ(GUI_lookupPhrase("Nowhere", buf), "Nowhere");
    EXPECT_STREQ(GUI_lookupPhrase("Acct", buf), "Acct");
}

TEST_F(DictionaryFixture, MissedCallLine)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    // Counts 0 and 1 both use phrase 322 and show 1; the trailing blank is what its "%c" prints.
    // Larger counts use phrase 671.
    GUI_getMissedCallDisplay(buf, 0);
    EXPECT_STREQ(buf, "1 New Missed Call ");
    GUI_getMissedCallDisplay(buf, 1);
    EXPECT_STREQ(buf, "1 New Missed Call ");
    GUI_getMissedCallDisplay(buf, 7);
    EXPECT_STREQ(buf, "7 New Missed Calls");

    setTranslation(671, "%d appels manques");
    GUI_getMissedCallDisplay(buf, 3);
    EXPECT_STREQ(buf, "3 appels manques");
    // A translation that reads other arguments than the English is not used as a format.
    setTranslation(671, "%s appels manques");
    GUI_getMissedCallDisplay(buf, 3);
    EXPECT_STREQ(buf, "3 New Missed Calls");
    // The extra "%n" would write through an argument that is not passed, so the English line is
    // used.
    setTranslation(322, "%d %c %n");
    GUI_getMissedCallDisplay(buf, 1);
    EXPECT_STREQ(buf, "1 New Missed Call ");

    GUI_getMissedCallDisplay(nullptr, 1);
    int n = recordOf(671);
    {
        GuiBlock b;
        GUI_removeDictLookup(b.block, n);
    }
    // Old text is put in first, so the empty result shows that the buffer was cleared and not just
    // left alone.
    strcpy(buf, "old");
    GUI_getMissedCallDisplay(buf, 4);
    EXPECT_STREQ(buf, "") << "an empty phrase leaves the line empty";
}

TEST(PhraseFormat, ConversionsMustMatchTheBase)
{
    // A candidate must read the same arguments in the same order. A width or "%i" for "%d" changes
    // nothing there, and "%%" reads no argument. A length modifier, a swapped order, a missing or
    // extra conversion, "%1$s", "%.*s" and a lone "%" at the end are refused.
    struct Case {
        const char *base, *candidate;
        bool accepted;
    } cases[] = {
        {"%d New Missed Calls", "%d appels", true},
        {"%d New Missed Calls", "%i appels", true},
        {"%d New Missed Calls", "%5d appels", true},
        {"%d New Missed Calls", "%s appels", false},
        {"%d New Missed Calls", "%ld appels", false},
        {"%d New Missed Calls", "appels", false},
        {"%d New Missed Calls", "%d %d", false},
        {"%d of %d Contacts", "%d / %d", true},
        {"Line %d (%s)", "(%s) ligne %d", false},
        {"Downloading firmware...%d%%", "Chargement %d%%", true},
        {"Downloading firmware...%d%%", "Chargement %d%", false},
        {"%d New Missed Call%c", "%d %c", true},
        {"%d New Missed Call%c", "%d %c %n", false},
        {"%s", "%1$s", false},
        {"%s", "%.*s", false},
        {"Plain", "Simple %%", true},
        {"Plain", "Simple %x", false},
        {"", "", true},
    };
    // 48 and 96 bound how far each text is read, matching the English and the translated field.
    for (const Case &c : cases)
        EXPECT_EQ(kyru_phrase_format::sameConversions(c.base, 48, c.candidate, 96), c.accepted)
            << c.base << " / " << c.candidate;
}

TEST(GuiFlags, FailureValuesWithoutTheBlock)
{
    EXPECT_EQ(GUI_getLanguage(), 0);
    EXPECT_EQ(GUI_getMuteStatus(), -1);
    EXPECT_EQ(GUI_getKeypadLockStatus(), -1);
    EXPECT_EQ(GUI_getDefaultAudioPath(), -1);
    EXPECT_EQ(GUI_getOutOfRangeFlag(), 0);
    EXPECT_EQ(GUI_getUseDVP(), 0);
    EXPECT_NE(GUI_setMuteStatus(1), 0);
    EXPECT_NE(GUI_resetDictLookup(), 0);
    EXPECT_EQ(phrase(322), "");
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    // Without the block the result is empty, whereas with it an unknown text would be copied back.
    EXPECT_STREQ(GUI_lookupPhrase("Hold", buf), "");
}

TEST(GuiFlags, SettersStoreTheLowByte)
{
    // A plain TEST has no fixture to create the block, so the test does it before calling the
    // setters.
    createGuiBlock();
    struct Case {
        int (*set)(int);
        int (*get)(void);
        int offset;
    } cases[] = {
        {GUI_setLanguage, GUI_getLanguage, KYRU_GGUI_LANGUAGE},
        {GUI_setMuteStatus, GUI_getMuteStatus, KYRU_GGUI_MUTE},
        {GUI_setKeypadLock, GUI_getKeypadLockStatus, KYRU_GGUI_KEYPAD_LOCK},
        {GUI_setOutOfRangeFlag, GUI_getOutOfRangeFlag, KYRU_GGUI_OUT_OF_RANGE},
        {GUI_setUseDVP, GUI_getUseDVP, KYRU_GGUI_USE_DVP},
    };
    for (const Case &c : cases) {
        // 0x105 is 261; its low byte, 5, is what is stored.
        EXPECT_EQ(c.set(0x105), 0);
        EXPECT_EQ(c.get(), 5);
        uint8_t b = 0;
        // Reading the byte at its offset shows that setter and getter use the intended field and
        // not merely the same one.
        getGGuiVarVal(KYRU_VAL_BYTE, c.offset, &b);
        EXPECT_EQ(b, 5);
    }
    setBlockByte(KYRU_GGUI_AUDIO_PATH, 2);
    EXPECT_EQ(GUI_getDefaultAudioPath(), 2);
    LogCapture log;
    GUI_setOutOfRangeFlag(0x101);
    // The log shows the stored low byte, 1, and not the 257 that was passed.
    EXPECT_TRUE(log.contains("SetOOR: 1"));
}

} // namespace
