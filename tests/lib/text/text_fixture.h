// A GUI block with the English dictionary loaded the way the gui program loads it at start: every
// row of guiPhrases copied into a record and inserted into both indexes.
#pragma once
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct GuiBlock {
    void *block = nullptr;
    int semId = -1;
    GuiBlock() { EXPECT_EQ(getGGuiVarPoint(&block, &semId), 0); }
    ~GuiBlock() { releaseGGuiVarPoint(block, &semId); }
    PhraseRecord *records() { return reinterpret_cast<PhraseRecord *>(static_cast<char *>(block) + KYRU_GGUI_PHRASES); }
    uint8_t *bytes() { return static_cast<uint8_t *>(block); }
};

inline void createGuiBlock()
{
    ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
}

/* Loads the English rows; returns the number of records. */
inline int loadEnglishDictionary()
{
    GuiBlock b;
    int n = 0;
    for (; guiPhrases[n].index != 0; n++) {
        PhraseRecord &r = b.records()[n];
        memset(&r, 0, sizeof r);
        strncpy(r.english, guiPhrases[n].text, sizeof r.english - 1);
        r.index = guiPhrases[n].index;
        GUI_insertDictLookup(b.block, n);
    }
    return n;
}

/* The record number of a phrase index, or -1. */
inline int recordOf(int index)
{
    GuiBlock b;
    for (int n = 0; n < KYRU_GGUI_PHRASE_RECORDS; n++)
        if (b.records()[n].index == index)
            return n;
    return -1;
}

inline void setTranslation(int index, const std::string &text)
{
    int n = recordOf(index);
    ASSERT_GE(n, 0) << index;
    GuiBlock b;
    PhraseRecord &r = b.records()[n];
    memset(r.translation, 0, sizeof r.translation);
    memcpy(r.translation, text.data(), std::min(text.size(), sizeof r.translation));
}

inline void setBlockByte(int offset, uint8_t value) { ASSERT_EQ(setGGuiVarVal(KYRU_VAL_BYTE, offset, &value), 0); }

inline std::string phrase(int index)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    memset(buf, 'x', sizeof buf);
    return GUI_lookupPhraseByIndex(index, buf);
}

struct DictionaryFixture : ::testing::Test {
    int rows = 0;
    void SetUp() override
    {
        createGuiBlock();
        rows = loadEnglishDictionary();
    }
};
