// Shared pieces of the markup tests: a token buffer of the engine's size, a small dictionary, a
// fixed-width font for layout, request lists from pairs, and escapes written as bytes.
#pragma once
#include "gui/base/reqlist.h"
#include "gui/markup/handlers.h"
#include "gui/markup/parser.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace markup_test {

/* English text -> translation; anything else is looked up as itself. */
inline char *dictionary(const char *english, char *buffer)
{
    static const std::pair<const char *, const char *> phrases[] = {
        {"Phone Settings", "Telefoneinstellungen"}, {"Exit", "Ende"}, {"Select", "Wahl"}, {"Back", "Zurueck"}};
    const char *out = english;
    for (const auto &p : phrases)
        if (strcmp(p.first, english) == 0)
            out = p.second;
    strncpy(buffer, out, 95);
    buffer[95] = '\0';
    return buffer;
}

/* Every character 6 pixels wide, every inline element 10. */
inline int fixedAdvance(unsigned) { return 6; }
inline int fixedInline(int, int, int) { return 10; }
inline const MkpTextMetrics fixedMetrics = {fixedAdvance, fixedInline};

/* The token buffer and text hooks the engine would set up; put back when it goes. */
struct ParserSetup {
    char *buffer;
    ParserSetup()
    {
        buffer = static_cast<char *>(calloc(1, MKP_TOKEN_BUFFER_BYTES));
        MKP_parser().tokenBuffer = buffer;
        MKP_parser().tokenBufferSize = MKP_TOKEN_BUFFER_SIZE;
        MKP_parser().keepLineFeeds = MKP_parser().keepWhitespace = MKP_parser().literalEntities = MKP_parser().handlersOff = false;
        MKP_parser().abortParse = false;
        MKP_parser().parseError = 0;
        MKP_setTextHooks(dictionary, nullptr);
        MKP_setTextMetrics(&fixedMetrics);
    }
    ~ParserSetup()
    {
        MKP_setTextHooks(nullptr, nullptr);
        MKP_setTextMetrics(nullptr);
        MKP_setHandlers(nullptr);
        MKP_parser().tokenBuffer = nullptr;
        MKP_parser().tokenBufferSize = 0;
        free(buffer);
    }
};

inline RequestList *entities(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    RequestList *list = GUI_newStringList();
    for (const auto &p : pairs)
        GUI_listSet(list, p.first, p.second);
    return list;
}

/* The 4-byte escape {0x80, code, a, b} as a string. */
inline std::string esc(int code, int a, int b)
{
    return std::string{char(0x80), char(code), char(a), char(b)};
}

} // namespace markup_test
