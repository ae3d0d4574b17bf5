// What the language tests share: a GUI block, files written into the sandbox root, the generated
// resources copied in, and stand-ins for the settings' character set and the directory's chart.
#pragma once
#include "gui/render/lang.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

/* The character set LANG_getCharsetName gives (the tests define it). */
extern std::string LANG_testCharset;

inline void makeParents(const std::string &realPath)
{
    std::filesystem::create_directories(std::filesystem::path(realPath).parent_path());
}

inline void writeBytes(const char *handsetPath, const std::string &bytes)
{
    std::string path = test_path(handsetPath);
    makeParents(path);
    write_file(path, bytes);
}

/* Copies a generated file (a path under the build's resource root or locale folder). */
inline void installResource(const std::string &generated, const char *handsetPath)
{
    std::string to = test_path(handsetPath);
    makeParents(to);
    std::filesystem::copy_file(generated, to, std::filesystem::copy_options::overwrite_existing);
}
inline void installGraphics(const char *name)
{
    std::string handset = std::string("/usr/share/graphics/") + name;
    installResource(std::string(KYRU_RESOURCE_ROOT) + handset, handset.c_str());
}

using PhraseRows = std::vector<std::pair<int, std::string>>;

/* A phrase file: 72-byte records, then a record of index 0 unless `terminate` is false. */
inline std::string phraseFile(const PhraseRows &rows, bool terminate = true)
{
    std::string out;
    auto add = [&out](int index, const std::string &text) {
        char record[LANG_FILE_RECORD_SIZE] = {};
        kyru_put_i32(record, index);
        memcpy(record + 4, text.data(), std::min(text.size(), size_t(LANG_FILE_TEXT_SIZE)));
        out.append(record, sizeof record);
    };
    for (const auto &[index, text] : rows)
        add(index, text);
    if (terminate)
        add(0, "");
    return out;
}

inline std::string phrase(int index)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    return GUI_lookupPhraseByIndex(index, buf);
}
inline std::string english(int index)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    return GUI_lookupEngPhraseByIndex(index, buf);
}
inline std::string byText(const char *text)
{
    char buf[KYRU_PHRASE_BUFFER_SIZE];
    return GUI_lookupPhrase(text, buf);
}

struct LangFixture : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
        LANG_testCharset.clear();
        LANG_resetLanguage();
    }
    void TearDown() override
    {
        LANG_resetEncoder();
        GUI_InitEncodingTbl(0);
    }
};
