/*
 * The markup parser: tokenizer, text scanner and element parser.
 *
 * The element parser consumes exactly one element with all its descendants, recursing for each
 * child, and gives the handler of the element's grammar record its events as it goes. The text
 * scanner turns a text run or an attribute value into display text in the shared token buffer:
 * white space normalised, character entities decoded, "&name;" filled from the request's
 * parameters, "&@n;" turned into a pen-column escape and "__English text;" into its translation.
 *
 * Two guards beyond the grammar keep outside text from hurting the program: elements nested deeper
 * than MKP_MAX_DEPTH fail the parse (the deck records lead back to themselves, so nothing else
 * bounds the recursion), and a scanned value never carries a NUL byte into the text, since a
 * number reference or a column escape of 0 would otherwise end the display text in the middle.
 */
#include "gui/markup/parser.h"

#include "gui/base/strutil.h"
#include "gui/markup/grammar.h"
#include "kyru/guivar.h"
#include "gui/render/layers.h"
#include "kyru/guimsg.h"
#include "platform/log.h"

#include <cstring>

namespace {

enum { PHRASE_BUFFER_BYTES = 96 };

/* What the parser keeps between calls beside the options and outcome others read. */
struct ParserInternals {
    MkpPhraseLookup lookupPhrase;
    MkpEscapeCheck isInvalidEscape;
    const MarkupHandler *handlers; /* null: the element handlers (MKP_elementHandlers) */
    int depth;
};

struct ParserModule {
    MarkupParserState shared;
    ParserInternals own;
};
ParserModule module = {{nullptr, 0, false, false, false, false, false, 0},
                       {GUI_lookupPhrase, IsInvalidEscapeSeq, nullptr, 0}};
ParserInternals &parser = module.own;

/* What each byte is to the scanner, looked up once per byte instead of compared case by case. A
 * "stop" byte ends a run of plain text that can be copied as it stands: the terminator and the NUL,
 * white space and the other control bytes below 29, and the starts of entities and phrase
 * references. Which of them are really special depends on the options; the scanner's per-byte step
 * decides that, so a stop byte is only ever a byte to look at more closely. */
enum : uint8_t {
    CH_NAME = 1,       /* letters and digits */
    CH_SPACE = 2,      /* blank, tab, LF, VT, FF, CR */
    CH_STOP_TEXT = 4,  /* ends a plain run in text (terminator '<') */
    CH_STOP_VALUE = 8  /* ends a plain run in an attribute value (terminator '"') */
};

constexpr uint8_t classOf(unsigned c)
{
    uint8_t k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        k |= CH_NAME;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        k |= CH_SPACE;
    bool stopsEither = c < 29 || c == ' ' || c == '&' || c == '_';
    if (stopsEither || c == '<')
        k |= CH_STOP_TEXT;
    if (stopsEither || c == '"')
        k |= CH_STOP_VALUE;
    return k;
}

struct CharClasses {
    uint8_t of[256];
};

constexpr CharClasses makeCharClasses()
{
    CharClasses t = {};
    for (unsigned c = 0; c < 256; c++)
        t.of[c] = classOf(c);
    return t;
}

constexpr CharClasses charClasses = makeCharClasses();

inline uint8_t classBits(char c) { return charClasses.of[static_cast<unsigned char>(c)]; }
inline bool isNameChar(unsigned char c) { return charClasses.of[c] & CH_NAME; }

/* Most runs between tags and entities are a few bytes: they go over without a library call. */
inline void copyShort(char *to, const char *from, size_t n)
{
    enum { SHORT_RUN = 16 };
    if (n > SHORT_RUN) {
        memcpy(to, from, n);
        return;
    }
    for (size_t i = 0; i < n; i++)
        to[i] = from[i];
}
bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

/* Where the scanner writes: at most `limit` bytes, a NUL always fits after them. */
struct Output {
    char *buffer;
    int written;
    int limit;

    bool full() const { return written >= limit; }
    void put(char c)
    {
        if (written < limit)
            buffer[written++] = c;
    }
    /* Substituted values are written whole or cut where the room ends. */
    void putText(const char *text)
    {
        for (; text && *text && written < limit; text++)
            buffer[written++] = *text;
    }
    /* An escape goes in whole or not at all: a cut escape would swallow what follows it. */
    void putEscape(const char escape[DRAW_ESC_BYTES])
    {
        if (written + DRAW_ESC_BYTES <= limit)
            for (int i = 0; i < DRAW_ESC_BYTES; i++)
                buffer[written++] = escape[i];
    }
};

bool isTerminatorOrEnd(char c, char terminator) { return c == '\0' || c == terminator; }

/* "&#x41;" and "&#65;": one byte, kept to 8 bits; every character up to the ';' counts (one that is
 * no digit as 0). *p is left after the ';', or before the terminator or the NUL. */
void scanNumberReference(const char **p, char terminator, Output &out)
{
    const char *q = *p + 2;
    int base = 10;
    if (*q == 'x') {
        base = 16;
        q++;
    }
    unsigned value = 0;
    for (; *q != ';' && !isTerminatorOrEnd(*q, terminator); q++) {
        unsigned char c = static_cast<unsigned char>(*q);
        unsigned digit = base == 16 ? unsigned(hexDigit(c)) : (c >= '0' && c <= '9' ? unsigned(c - '0') : 0);
        value = (value * unsigned(base) + digit) & 0xFF;
    }
    if (*q == ';')
        q++;
    if (value != 0)
        out.put(char(value));
    *p = q;
}

/* "&@22;": the pen moves to column 22. The scan goes on after the next ';', wherever it is. */
void scanColumnEscape(const char **p, Output &out)
{
    const char *q = *p + 2;
    unsigned column = 0;
    for (; *q >= '0' && *q <= '9'; q++)
        column = (column * 10 + unsigned(*q - '0')) & 0xFF;
    if (column != 0) {
        const char escape[DRAW_ESC_BYTES] = {char(DRAW_ESC), char(DRAW_ESC_PEN), char(column), char(DRAW_ESC)};
        out.putEscape(escape);
    }
    const char *semicolon = strchr(q, ';');
    *p = semicolon ? semicolon + 1 : q + strlen(q);
}

/* "&name;": the value of the request parameter of that name, or nothing. */
void scanNamedEntity(const char **p, char terminator, RequestList *entities, Output &out)
{
    const char *q = *p + 1;
    char name[MKP_ENTITY_NAME_MAX + 1];
    int n = 0;
    for (; *q != ';' && !isTerminatorOrEnd(*q, terminator); q++)
        if (n < MKP_ENTITY_NAME_MAX)
            name[n++] = *q;
    name[n] = '\0';
    if (*q == ';')
        q++;
    if (entities)
        out.putText(static_cast<const char *>(GUI_listGet(entities, name)));
    *p = q;
}

struct FixedEntity {
    const char *text;
    char value;
};
const FixedEntity fixedEntities[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&gt;", '>'},
                                     {"&lt;", '<'},  {"&nbsp;", ' '}, {"&apos;", '\''}};

/* The fixed entity that *p starts, or null: told apart by the byte after the '&' first. */
const FixedEntity *fixedEntityAt(const char *p)
{
    for (const FixedEntity &e : fixedEntities)
        if (p[1] == e.text[1] && startsWith(p, e.text))
            return &e;
    return nullptr;
}

void scanEntity(const char **p, char terminator, RequestList *entities, Output &out)
{
    const char *q = *p;
    // "&amp;" is by far the most frequent entity of the deck: it is taken without a search.
    if (q[1] == 'a' && q[2] == 'm' && q[3] == 'p' && q[4] == ';') {
        out.put('&');
        *p += 5;
        return;
    }
    if (const FixedEntity *e = fixedEntityAt(q)) {
        out.put(e->value);
        *p += strlen(e->text);
        return;
    }
    if ((*p)[1] == '#')
        scanNumberReference(p, terminator, out);
    else if ((*p)[1] == '@')
        scanColumnEscape(p, out);
    else
        scanNamedEntity(p, terminator, entities, out);
}

/* "__" at *p: the phrase's translation when the reference is one; else false and nothing moves. */
bool scanPhraseReference(const char **p, Output &out, bool *literalUnderscores)
{
    int length = MKP_phraseRefLength(*p + 2);
    if (length == 0)
        return false;
    *literalUnderscores = true;
    if (length > MKP_PHRASE_REF_MAX)
        return true;
    const char *english = *p + 2;
    for (int i = 0; i < length; i++)
        if (english[i] == '\n' || english[i] == '\r' || (english[i] == '&' && parser.isInvalidEscape(english + i)))
            return true;
    char key[MKP_PHRASE_REF_MAX + 1];
    memcpy(key, english, size_t(length));
    key[length] = '\0';
    char translation[PHRASE_BUFFER_BYTES] = {};
    const char *text = parser.lookupPhrase ? parser.lookupPhrase(key, translation) : key;
    translation[PHRASE_BUFFER_BYTES - 1] = '\0';
    out.putText(text ? text : key);
    *literalUnderscores = false;
    *p = english + length + 1;
    return true;
}

/* Moves the cursor on to the terminator after a scan that filled its buffer. */
void skipToTerminator(const char **p, char terminator)
{
    while (!isTerminatorOrEnd(**p, terminator))
        (*p)++;
}

MarkupToken scanName(const char **cursor, char *buffer, int size)
{
    const char *start = *cursor;
    const char *p = start;
    while (classBits(*p) & CH_NAME)
        p++;
    size_t n = size_t(p - start);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    copyShort(buffer, start, n);
    buffer[n] = '\0';
    *cursor = p;
    return TOK_NAME;
}

/* "<!" runs to the next "-->", "<?" to the next ">"; an unclosed one runs to the end of the text. */
void skipMarkupDeclaration(const char **cursor)
{
    const char *p = *cursor;
    const char *end = p[1] == '!' ? strstr(p, "-->") : strchr(p, '>');
    if (!end)
        *cursor = p + strlen(p);
    else
        *cursor = end + (p[1] == '!' ? 3 : 1);
}

} // namespace

void MKP_setTextHooks(MkpPhraseLookup lookup, MkpEscapeCheck check)
{
    parser.lookupPhrase = lookup ? lookup : GUI_lookupPhrase;
    parser.isInvalidEscape = check ? check : IsInvalidEscapeSeq;
}

char *MKP_lookupPhrase(const char *english, char *buffer)
{
    if (!buffer)
        return buffer;
    if (!parser.lookupPhrase || !parser.lookupPhrase(english ? english : "", buffer))
        STR_copyBounded(buffer, english ? english : "", PHRASE_BUFFER_BYTES);
    buffer[PHRASE_BUFFER_BYTES - 1] = '\0';
    return buffer;
}

MarkupParserState &MKP_parser() { return module.shared; }

void MKP_setHandlers(const MarkupHandler *table) { parser.handlers = table; }

void MKP_clearTokenBuffer()
{
    if (module.shared.tokenBuffer && module.shared.tokenBufferSize > 0)
        memset(module.shared.tokenBuffer, 0, size_t(module.shared.tokenBufferSize));
}

int MKP_phraseRefLength(const char *text)
{
    if (!text)
        return 0;
    const char *semicolon = strchr(text, ';');
    if (!semicolon)
        return 0;
    // Only a "__" before the ';' matters: the search stops there instead of running on through
    // the rest of the deck.
    for (const char *q = text; q + 1 < semicolon; q++) {
        q = static_cast<const char *>(memchr(q, '_', size_t(semicolon - q)));
        if (!q)
            break;
        if (q[1] == '_')
            return 0;
    }
    return int(semicolon - text);
}

namespace {

/* The scanner's options, read once per scan (and again after a phrase lookup, which runs outside
 * code): writes into the buffer could otherwise alias them and force a reload on every byte. */
struct ScanOptions {
    bool keepLineFeeds;
    bool keepWhitespace;
    bool literalEntities;
};

ScanOptions currentScanOptions()
{
    return {module.shared.keepLineFeeds, module.shared.keepWhitespace, module.shared.literalEntities};
}

/* The scanner's one step for a byte that ends a plain run; false when the scan ends at it. */
bool scanSpecial(const char **cursor, char terminator, RequestList *entities, Output &out, ScanOptions &options,
                 bool &lineBreakNoted)
{
    const char *p = *cursor;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\0' || c == static_cast<unsigned char>(terminator))
        return false;
    *cursor = p + 1;
    if (c == '\n' || c == '\r') {
        if (options.keepLineFeeds && c == '\n')
            out.put('\n');
        else
            lineBreakNoted = true;
        return true;
    }
    if (c == '\v') {
        out.put('\n');
        return true;
    }
    if (!options.keepWhitespace && (c == ' ' || c == '\t')) {
        if (!lineBreakNoted)
            out.put(' ');
        return true;
    }
    if (!options.keepWhitespace && c < 29)
        return true;
    lineBreakNoted = false;
    if (c == '&' && !options.literalEntities) {
        *cursor = p;
        scanEntity(cursor, terminator, entities, out);
        return true;
    }
    if (c == '_' && p[1] == '_' && !options.literalEntities) {
        bool literal = false;
        *cursor = p;
        bool reference = scanPhraseReference(cursor, out, &literal);
        options = currentScanOptions();
        if (reference) {
            if (literal) {
                out.put('_');
                out.put('_');
                *cursor += 2;
            }
            return true;
        }
        *cursor = p + 1;
    }
    out.put(char(c));
    return true;
}

} // namespace

namespace {

/* MKP_scanText's work, for arguments already checked. */
int scanInto(const char **cursor, char *buffer, int size, bool textMode, RequestList *entities)
{
    const char terminator = textMode ? '<' : '"';
    const uint8_t stop = textMode ? CH_STOP_TEXT : CH_STOP_VALUE;
    ScanOptions options = currentScanOptions();
    Output out = {buffer, 0, size - 1};
    const char *p = *cursor;
    bool lineBreakNoted = false;
    while (!out.full()) {
        // Plain bytes go over in one copy, as far as there is room.
        const char *run = p;
        while (!(classBits(*p) & stop))
            p++;
        if (p != run) {
            size_t length = size_t(p - run);
            size_t room = size_t(out.limit - out.written);
            if (length > room) {
                length = room;
                p = run + room;
            }
            copyShort(out.buffer + out.written, run, length);
            out.written += int(length);
            lineBreakNoted = false;
            continue;
        }
        // The line breaks and indentation between elements, taken here without a call.
        char c = *p;
        if (c == '\n' && !options.keepLineFeeds) {
            lineBreakNoted = true;
            p++;
            continue;
        }
        if ((c == ' ' || c == '\t') && !options.keepWhitespace) {
            if (!lineBreakNoted)
                out.put(' ');
            p++;
            continue;
        }
        if (!scanSpecial(&p, terminator, entities, out, options, lineBreakNoted))
            break;
    }
    skipToTerminator(&p, terminator);
    if (!textMode && *p == '"')
        p++;
    buffer[out.written] = '\0';
    *cursor = p;
    return out.written;
}

/* MKP_nextToken's work, for arguments already checked. */
MarkupToken nextToken(const char **cursor, char *buffer, int size, bool textMode, RequestList *entities)
{
    for (;;) {
        const char *p = *cursor;
        if (*p == '\0')
            return TOK_END;
        if (textMode) {
            scanInto(cursor, buffer, size, true, entities);
            return TOK_TEXT;
        }
        while (classBits(*p) & CH_SPACE)
            p++;
        *cursor = p;
        switch (*p) {
        case '\0':
            return TOK_END;
        case '<':
            if (p[1] == '!' || p[1] == '?') {
                skipMarkupDeclaration(cursor);
                continue;
            }
            if (p[1] == '/') {
                *cursor = p + 2;
                return TOK_CLOSE_OPEN;
            }
            *cursor = p + 1;
            return TOK_OPEN;
        case '/':
            if (p[1] == '>') {
                *cursor = p + 2;
                return TOK_EMPTY_END;
            }
            *cursor = p + 1;
            return TOK_INVALID;
        case '>':
            *cursor = p + 1;
            return TOK_TAG_END;
        case '=':
            *cursor = p + 1;
            return TOK_EQUALS;
        case '"':
            *cursor = p + 1;
            scanInto(cursor, buffer, size, false, entities);
            return TOK_VALUE;
        default:
            break;
        }
        if (isNameChar(static_cast<unsigned char>(*p)))
            return scanName(cursor, buffer, size);
        *cursor = p + 1;
        return TOK_INVALID;
    }
}

} // namespace

int MKP_scanText(const char **cursor, char *buffer, int size, int textMode, RequestList *entities)
{
    if (!cursor || !*cursor || !buffer || size < 1)
        return 0;
    return scanInto(cursor, buffer, size, textMode != 0, entities);
}

MarkupToken MKP_nextToken(const char **cursor, char *buffer, int size, int textMode, RequestList *entities)
{
    if (!cursor || !*cursor || !buffer || size < 1)
        return TOK_END;
    return nextToken(cursor, buffer, size, textMode != 0, entities);
}

void MKP_callHandler(int record, int16_t event, void *data)
{
    if (module.shared.handlersOff || record < 0 || record >= MKP_GRAMMAR_RECORDS)
        return;
    uint8_t handler = MKP_grammar()[MKP_GRAMMAR_RECORD_BYTES * record];
    const MarkupHandler *handlers = parser.handlers ? parser.handlers : MKP_elementHandlers();
    if (handler < MKP_GRAMMAR_RECORDS && handlers[handler])
        handlers[handler](event, data);
}

void MKP_onAttribute(int record, const char *name, const char *value)
{
    if (module.shared.handlersOff)
        return; // no handler would run: the name need not be looked up
    uint8_t code = 0;
    const uint8_t *entry = MKP_lookupName(record, name, &code);
    if (entry && entry[0] == MKP_ENTRY_ATTRIBUTE)
        MKP_callHandler(record, int16_t(code), const_cast<char *>(value));
}

namespace {

/* The six state bits of one element's parse. */
struct ElementParse {
    bool open;     /* a '<' or the element's name was read */
    bool pending;  /* an attribute name waits for its value */
    bool content;  /* text may follow */
    bool closing;  /* "</" was read */
    bool named;
    bool equals;
    int record;    /* the element's grammar record once named */
    char attributeName[MKP_ATTRIBUTE_NAME_MAX + 1];
};

enum StepResult { STEP_GO_ON, STEP_CLOSED, STEP_FAILED };

/* An attribute name, cut to its first MKP_ATTRIBUTE_NAME_MAX characters. */
void copyName(char (&to)[MKP_ATTRIBUTE_NAME_MAX + 1], const char *from)
{
    int n = 0;
    for (; n < MKP_ATTRIBUTE_NAME_MAX && from[n]; n++)
        to[n] = from[n];
    to[n] = '\0';
}

StepResult onElementName(ElementParse &e, int context)
{
    uint8_t id = 0;
    const uint8_t *entry = MKP_lookupName(context, module.shared.tokenBuffer, &id);
    bool known = entry && entry[0] == MKP_ENTRY_CHILD;
    e.record = known ? int(id) : int(MKP_RECORD_UNKNOWN);
    MKP_callHandler(e.record, MKP_EV_START, nullptr);
    e.open = e.named = true;
    if (known)
        return STEP_GO_ON;
    kyru_syslog(LOG_ERR, "unknown XML tag\n");
    module.shared.parseError = MKP_PARSE_ERROR_UNKNOWN_TAG;
    return STEP_FAILED;
}

StepResult onToken(ElementParse &e, MarkupToken token, const char **cursor, int context, RequestList *entities)
{
    switch (token) {
    case TOK_OPEN:
        if (!e.open) {
            e.open = true;
            e.content = false;
            return STEP_GO_ON;
        }
        if (!MKP_parseElement(cursor, e.named ? e.record : -1, entities))
            return STEP_FAILED;
        e.content = true;
        return STEP_GO_ON;
    case TOK_CLOSE_OPEN:
        if (!e.open || e.closing)
            return STEP_FAILED;
        e.closing = true;
        e.content = false;
        return STEP_GO_ON;
    case TOK_EMPTY_END:
        if (!e.open)
            return STEP_FAILED;
        MKP_callHandler(e.named ? e.record : -1, MKP_EV_END, nullptr);
        return STEP_CLOSED;
    case TOK_TAG_END:
        if (!e.open)
            return STEP_FAILED;
        if (e.closing) {
            MKP_callHandler(e.named ? e.record : -1, MKP_EV_END, nullptr);
            return STEP_CLOSED;
        }
        MKP_callHandler(e.named ? e.record : -1, MKP_EV_OPENED, cursor);
        e.content = true;
        return STEP_GO_ON;
    case TOK_EQUALS:
        if (!e.open || !e.named || e.equals)
            return STEP_FAILED;
        e.equals = true;
        return STEP_GO_ON;
    case TOK_VALUE:
        if (!e.open || !e.named || !e.equals || e.content)
            return STEP_FAILED;
        MKP_onAttribute(e.record, e.pending ? e.attributeName : "", module.shared.tokenBuffer);
        e.equals = e.pending = false;
        return STEP_GO_ON;
    case TOK_NAME:
        if (e.named && e.closing)
            return STEP_GO_ON;
        if (e.named && e.open && !e.pending) {
            copyName(e.attributeName, module.shared.tokenBuffer);
            e.pending = true;
            return STEP_GO_ON;
        }
        if (!e.named)
            return onElementName(e, context);
        return STEP_FAILED;
    case TOK_TEXT:
        if (!e.content)
            return STEP_FAILED;
        MKP_callHandler(e.named ? e.record : -1, MKP_EV_TEXT, module.shared.tokenBuffer);
        e.content = false;
        return STEP_GO_ON;
    default:
        return STEP_FAILED;
    }
}

} // namespace

int MKP_parseElement(const char **cursor, int record, RequestList *entities)
{
    if (!cursor || !*cursor || !module.shared.tokenBuffer || module.shared.tokenBufferSize <= 0)
        return 0;
    if (parser.depth >= MKP_MAX_DEPTH) {
        kyru_syslog(LOG_ERR, "markup nested deeper than %d elements\n", MKP_MAX_DEPTH);
        return 0;
    }
    parser.depth++;
    ElementParse e = {};
    e.record = -1;
    StepResult result = STEP_GO_ON;
    while (result == STEP_GO_ON) {
        if (module.shared.abortParse) {
            module.shared.abortParse = false;
            result = STEP_FAILED;
            break;
        }
        MarkupToken token = nextToken(cursor, module.shared.tokenBuffer, module.shared.tokenBufferSize, e.content, entities);
        result = onToken(e, token, cursor, record, entities);
    }
    parser.depth--;
    return result == STEP_CLOSED ? 1 : 0;
}
