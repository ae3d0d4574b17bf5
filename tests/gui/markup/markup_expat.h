// The markup tokenizer and expat read the same document into the same list of events: element
// starts with their attributes in order, texts, element ends. Texts and values are compared with
// their white space removed, since the two treat line breaks and indentation differently on
// purpose; the column escape "&@n;" and phrase references are text to both. Used by the
// differential test and the benchmark.
#pragma once
#include "gui/markup/parser.h"
#include "gui/markup/text_units.h"

#include <expat.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace markup_expat {

inline std::string withoutWhitespace(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x80 && i + 3 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x8A) {
            out += "&@" + std::to_string(static_cast<unsigned char>(text[i + 2])) + ";";
            i += 3;
            continue;
        }
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            out += char(c);
    }
    return out;
}

/* A phrase reference stays as it is written, the way expat sees it. */
inline char *phraseAsWritten(const char *english, char *buffer)
{
    std::string text = "__" + std::string(english) + ";";
    strncpy(buffer, text.c_str(), 95);
    buffer[95] = '\0';
    return buffer;
}

struct Reader {
    std::vector<std::string> events;
    std::string text;
    bool failed = false;

    void flushText()
    {
        std::string t = withoutWhitespace(text);
        if (!t.empty())
            events.push_back("T " + t);
        text.clear();
    }
};

/* The events of a document read with the markup tokenizer (no grammar: any names). */
inline Reader readWithTokenizer(const std::string &document, char *buffer, int size)
{
    Reader r;
    const char *cursor = document.c_str();
    int depth = 0;
    bool textMode = false;
    auto next = [&](bool text) { return MKP_nextToken(&cursor, buffer, size, text, nullptr); };
    for (;;) {
        MarkupToken t = next(textMode);
        if (t == TOK_END)
            break;
        if (t == TOK_TEXT) {
            r.text += buffer;
            textMode = false;
            continue;
        }
        r.flushText();
        if (t == TOK_OPEN) {
            if (next(false) != TOK_NAME) {
                r.failed = true;
                break;
            }
            std::string name = buffer;
            r.events.push_back("S " + name);
            for (;;) {
                t = next(false);
                if (t == TOK_NAME) {
                    std::string attribute = buffer;
                    if (next(false) != TOK_EQUALS || next(false) != TOK_VALUE) {
                        r.failed = true;
                        return r;
                    }
                    r.events.push_back("A " + attribute + "=" + withoutWhitespace(buffer));
                } else if (t == TOK_TAG_END) {
                    depth++;
                    break;
                } else if (t == TOK_EMPTY_END) {
                    r.events.push_back("E " + name);
                    break;
                } else {
                    r.failed = true;
                    return r;
                }
            }
        } else if (t == TOK_CLOSE_OPEN) {
            if (next(false) != TOK_NAME) {
                r.failed = true;
                break;
            }
            std::string name = buffer;
            if (next(false) != TOK_TAG_END) {
                r.failed = true;
                break;
            }
            r.events.push_back("E " + name);
            depth--;
        } else {
            r.failed = true;
            break;
        }
        textMode = depth > 0;
        if (depth == 0 && !r.events.empty())
            break;
    }
    r.flushText();
    return r;
}

/* An internal DTD that declares every entity the document uses as empty ("&nbsp;" a blank), and
 * "&@" written as text, so that expat reads the document as the markup does. */
inline std::string forExpat(const std::string &document)
{
    static const std::set<std::string> predefined = {"amp", "lt", "gt", "quot", "apos"};
    std::set<std::string> names;
    static const std::regex entity("&([A-Za-z_][A-Za-z0-9_]*);");
    for (auto it = std::sregex_iterator(document.begin(), document.end(), entity); it != std::sregex_iterator(); ++it)
        if (!predefined.count((*it)[1]))
            names.insert((*it)[1]);
    std::string dtd = "<!DOCTYPE card [\n";
    for (const std::string &n : names)
        dtd += "<!ENTITY " + n + (n == "nbsp" ? " \" \">\n" : " \"\">\n");
    dtd += "]>\n";
    std::string body = std::regex_replace(document, std::regex("&@"), "&amp;@");
    return dtd + body;
}

inline void XMLCALL expatStart(void *data, const XML_Char *name, const XML_Char **attributes)
{
    Reader *r = static_cast<Reader *>(data);
    r->flushText();
    r->events.push_back(std::string("S ") + name);
    for (int i = 0; attributes[i]; i += 2)
        r->events.push_back(std::string("A ") + attributes[i] + "=" + withoutWhitespace(attributes[i + 1]));
}

inline void XMLCALL expatEnd(void *data, const XML_Char *name)
{
    Reader *r = static_cast<Reader *>(data);
    r->flushText();
    r->events.push_back(std::string("E ") + name);
}

inline void XMLCALL expatText(void *data, const XML_Char *s, int length)
{
    static_cast<Reader *>(data)->text.append(s, size_t(length));
}

/* The events of a document (already prepared with forExpat) read with expat. */
inline Reader readWithExpat(const std::string &document, bool collect = true)
{
    Reader r;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &r);
    if (collect) {
        XML_SetElementHandler(parser, expatStart, expatEnd);
        XML_SetCharacterDataHandler(parser, expatText);
    }
    r.failed = XML_Parse(parser, document.data(), int(document.size()), 1) != XML_STATUS_OK;
    XML_ParserFree(parser);
    return r;
}

} // namespace markup_expat
