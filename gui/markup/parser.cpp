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

#include <algorithm>
#include <cstring>

namespace {

enum {
    PHRASE_BUFFER_BYTES = 96,
    PHRASE_BATCH_MAX = 32,     /* references looked up together */
    PHRASE_BATCH_REACH = 4096  /* how far ahead of the scanner they are looked for */
};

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

/* A name where it stands in the text, cut as the token buffer would cut it: the element parser
 * looks names up in place instead of copying each one into the token buffer first. */
struct NameView {
    const char *text;
    size_t length;
};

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

/* The fixed entity that starts at p ("&amp;" and its kin): its length and value, or 0. Told apart
 * by the byte after the '&', so that no name is compared twice. */
int fixedEntityAt(const char *p, char *value)
{
    switch (p[1]) {
    case 'a':
        if (p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            *value = '&';
            return 5;
        }
        if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') {
            *value = '\'';
            return 6;
        }
        return 0;
    case 'q':
        if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') {
            *value = '"';
            return 6;
        }
        return 0;
    case 'g':
    case 'l':
        if (p[2] == 't' && p[3] == ';') {
            *value = p[1] == 'g' ? '>' : '<';
            return 4;
        }
        return 0;
    case 'n':
        if (p[2] == 'b' && p[3] == 's' && p[4] == 'p' && p[5] == ';') {
            *value = ' ';
            return 6;
        }
        return 0;
    default:
        return 0;
    }
}

void scanEntity(const char **p, char terminator, RequestList *entities, Output &out)
{
    char value;
    if (int length = fixedEntityAt(*p, &value)) {
        out.put(value);
        *p += length;
        return;
    }
    if ((*p)[1] == '#')
        scanNumberReference(p, terminator, out);
    else if ((*p)[1] == '@')
        scanColumnEscape(p, out);
    else
        scanNamedEntity(p, terminator, entities, out);
}

/* The English text of the phrase reference whose "__" is at p, into key: its length, or 0 when
 * the scanner would leave it as text. */
int phraseKeyAt(const char *p, char (&key)[MKP_PHRASE_REF_MAX + 1])
{
    int length = MKP_phraseRefLength(p + 2);
    if (length == 0 || length > MKP_PHRASE_REF_MAX)
        return 0;
    const char *english = p + 2;
    for (int i = 0; i < length; i++)
        if (english[i] == '\n' || english[i] == '\r' || (english[i] == '&' && parser.isInvalidEscape(english + i)))
            return 0;
    memcpy(key, english, size_t(length));
    key[length] = '\0';
    return length;
}

/* The phrase references ahead of the scanner, looked up together: a card names a dozen phrases,
 * and each lookup on its own would take and give back the dictionary's block. */
struct PhraseBatch {
    int count;
    int next; /* where the next reference is expected: the scanner meets them in order */
    const char *at[PHRASE_BATCH_MAX]; /* where each reference's "__" stands in the text */
    char key[PHRASE_BATCH_MAX][MKP_PHRASE_REF_MAX + 1];
    char translation[PHRASE_BATCH_MAX][PHRASE_BUFFER_BYTES];
    NameView outerName; /* the name of the element the top-level parse reads, once read */
};
PhraseBatch batch;

/* The batch lookup through a lookup of one text that a test put in: one call per text. */
void lookupEachPhrase(int count, const char *const *keys, char *const *buffers)
{
    for (int i = 0; i < count; i++) {
        buffers[i][0] = '\0';
        const char *text = parser.lookupPhrase(keys[i], buffers[i]);
        if (!text)
            text = keys[i];
        if (text != buffers[i])
            STR_copyBounded(buffers[i], text, PHRASE_BUFFER_BYTES);
        buffers[i][PHRASE_BUFFER_BYTES - 1] = '\0';
    }
}

/* Looks up, in one pass, the references from the one at p on: as many as the batch holds, within
 * a card's reach of text. A reference found here that the scanner does not take (inside a value
 * that is skipped, say) costs one search and nothing else. */
void fetchPhrasesFrom(const char *p)
{
    batch.count = 0;
    batch.next = 0;
    const char *end = p + strnlen(p, PHRASE_BATCH_REACH);
    // A card of the compiled deck is followed by the deck's other cards: the references looked for
    // end with the outermost element's end tag.
    if (batch.outerName.length > 0) {
        char endTag[2 + MKP_ATTRIBUTE_NAME_MAX] = {'<', '/'};
        size_t n = std::min(batch.outerName.length, sizeof endTag - 2);
        memcpy(endTag + 2, batch.outerName.text, n);
        if (const void *found = memmem(p, size_t(end - p), endTag, n + 2))
            end = static_cast<const char *>(found);
    }
    for (const char *q = p; q + 1 < end && batch.count < PHRASE_BATCH_MAX;) {
        q = static_cast<const char *>(memchr(q, '_', size_t(end - q - 1)));
        if (!q)
            break;
        if (q[1] != '_') {
            q += 2;
            continue;
        }
        int length = phraseKeyAt(q, batch.key[batch.count]);
        if (length == 0) {
            q++;
            continue;
        }
        batch.at[batch.count++] = q;
        q += 2 + length + 1;
    }
    const char *keys[PHRASE_BATCH_MAX];
    char *buffers[PHRASE_BATCH_MAX];
    for (int i = 0; i < batch.count; i++) {
        keys[i] = batch.key[i];
        buffers[i] = batch.translation[i];
    }
    if (parser.lookupPhrase == GUI_lookupPhrase)
        GUI_lookupPhrases(batch.count, keys, buffers);
    else
        lookupEachPhrase(batch.count, keys, buffers);
}

int findInBatch(const char *p, const char *key)
{
    for (int n = 0; n < batch.count; n++) {
        int i = (batch.next + n) % batch.count;
        if (batch.at[i] == p && strcmp(batch.key[i], key) == 0)
            return i;
    }
    return -1;
}

/* The translation of the reference at p (key its English text) during a parse. */
const char *batchedPhrase(const char *p, const char *key)
{
    int i = findInBatch(p, key);
    if (i < 0) {
        fetchPhrasesFrom(p);
        i = findInBatch(p, key);
    }
    if (i < 0) { // not reached: the batch starts with this reference
        static char translation[PHRASE_BUFFER_BYTES];
        const char *keys[1] = {key};
        char *buffers[1] = {translation};
        lookupEachPhrase(1, keys, buffers);
        return translation;
    }
    batch.next = i + 1 < batch.count ? i + 1 : 0;
    return batch.translation[i];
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
    if (parser.depth > 0) {
        out.putText(batchedPhrase(*p, key));
    } else {
        char translation[PHRASE_BUFFER_BYTES] = {};
        const char *text = parser.lookupPhrase ? parser.lookupPhrase(key, translation) : key;
        translation[PHRASE_BUFFER_BYTES - 1] = '\0';
        out.putText(text ? text : key);
    }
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
        if (c == '\r' || (c == '\n' && !options.keepLineFeeds)) {
            lineBreakNoted = true;
            p++;
            // The indentation after a line break writes nothing: it goes over in one loop.
            if (!options.keepWhitespace)
                while (*p == ' ' || *p == '\t' || *p == '\r' || (*p == '\n' && !options.keepLineFeeds))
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

/* The text between two tags when it is only a line break and indentation (or nothing), as it is
 * between the elements of a card: it scans to nothing, and the scanner is not needed for it. */
bool takeEmptyText(const char **cursor, char *buffer)
{
    const char *p = *cursor;
    if (*p == '\n' || *p == '\r') {
        const MarkupParserState &o = module.shared;
        if (o.keepWhitespace || (*p == '\n' && o.keepLineFeeds))
            return false;
        while (*p == ' ' || *p == '\t' || *p == '\r' || (*p == '\n' && !o.keepLineFeeds))
            p++;
    }
    if (*p != '<' && *p != '\0')
        return false;
    buffer[0] = '\0';
    *cursor = p;
    return true;
}

/* A value of plain characters that fits the buffer, as most attribute values are: copied as it
 * stands, the closing quote consumed. Anything else is left to the scanner. */
bool takePlainValue(const char **cursor, char *buffer, int size)
{
    const char *start = *cursor;
    const char *p = start;
    while (!(classBits(*p) & CH_STOP_VALUE))
        p++;
    size_t length = size_t(p - start);
    if (*p != '"' || length > size_t(size - 1))
        return false;
    copyShort(buffer, start, length);
    buffer[length] = '\0';
    *cursor = p + 1;
    return true;
}


/* MKP_nextToken's work, for arguments already checked. With `name`, a name token is left in the
 * text and described there; without, it is copied into the buffer. */
[[gnu::always_inline]] inline MarkupToken nextToken(const char *&cursor, char *buffer, int size, bool textMode,
                                                    RequestList *entities, NameView *name)
{
    for (;;) {
        const char *p = cursor;
        if (*p == '\0')
            return TOK_END;
        if (textMode) {
            if (!takeEmptyText(&cursor, buffer)) {
                const char *at = cursor; // the cursor itself stays out of memory
                scanInto(&at, buffer, size, true, entities);
                cursor = at;
            }
            return TOK_TEXT;
        }
        while (classBits(*p) & CH_SPACE)
            p++;
        cursor = p;
        switch (*p) {
        case '\0':
            return TOK_END;
        case '<':
            if (p[1] == '!' || p[1] == '?') {
                skipMarkupDeclaration(&cursor);
                continue;
            }
            if (p[1] == '/') {
                cursor = p + 2;
                return TOK_CLOSE_OPEN;
            }
            cursor = p + 1;
            return TOK_OPEN;
        case '/':
            if (p[1] == '>') {
                cursor = p + 2;
                return TOK_EMPTY_END;
            }
            cursor = p + 1;
            return TOK_INVALID;
        case '>':
            cursor = p + 1;
            return TOK_TAG_END;
        case '=':
            cursor = p + 1;
            return TOK_EQUALS;
        case '"': {
            const char *at = p + 1;
            if (!takePlainValue(&at, buffer, size))
                scanInto(&at, buffer, size, false, entities);
            cursor = at;
            return TOK_VALUE;
        }
        default:
            break;
        }
        if (!isNameChar(static_cast<unsigned char>(*p))) {
            cursor = p + 1;
            return TOK_INVALID;
        }
        if (!name) {
            const char *at = p;
            MarkupToken token = scanName(&at, buffer, size);
            cursor = at;
            return token;
        }
        const char *start = p;
        while (classBits(*p) & CH_NAME)
            p++;
        cursor = p;
        name->text = start;
        name->length = std::min(size_t(p - start), size_t(size - 1));
        return TOK_NAME;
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
    const char *p = *cursor;
    MarkupToken token = nextToken(p, buffer, size, textMode != 0, entities, nullptr);
    *cursor = p;
    return token;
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

namespace {

void onAttributeNamed(int record, const char *name, size_t length, const char *value)
{
    if (module.shared.handlersOff)
        return; // no handler would run: the name need not be looked up
    uint8_t code = 0;
    const uint8_t *entry = MKP_lookupNameLength(record, name, length, &code);
    if (entry && entry[0] == MKP_ENTRY_ATTRIBUTE)
        MKP_callHandler(record, int16_t(code), const_cast<char *>(value));
}

} // namespace

void MKP_onAttribute(int record, const char *name, const char *value)
{
    if (name)
        onAttributeNamed(record, name, strlen(name), value);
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
    int record;    /* the element's grammar record once named, -1 before */
    NameView attributeName; /* in the text, cut to MKP_ATTRIBUTE_NAME_MAX characters */
};

enum StepResult { STEP_GO_ON, STEP_CLOSED, STEP_FAILED };

StepResult onElementName(ElementParse &e, const NameView &name, int context)
{
    uint8_t id = 0;
    const uint8_t *entry = MKP_lookupNameLength(context, name.text, name.length, &id);
    bool known = entry && entry[0] == MKP_ENTRY_CHILD;
    e.record = known ? int(id) : int(MKP_RECORD_UNKNOWN);
    if (parser.depth == 1)
        batch.outerName = name;
    MKP_callHandler(e.record, MKP_EV_START, nullptr);
    e.open = e.named = true;
    if (known)
        return STEP_GO_ON;
    kyru_syslog(LOG_ERR, "unknown XML tag\n");
    module.shared.parseError = MKP_PARSE_ERROR_UNKNOWN_TAG;
    return STEP_FAILED;
}

/* A child element through the parser's own entry, with a cursor of its own: the parse's cursor
 * stays in a register instead of in memory that every write into the token buffer might touch. */
bool parseChild(const char *&cursor, int record, RequestList *entities)
{
    const char *at = cursor;
    int ok = MKP_parseElement(&at, record, entities);
    cursor = at;
    return ok == 1;
}

StepResult onToken(ElementParse &e, MarkupToken token, const NameView &name, const char *&cursor, int context,
                   RequestList *entities)
{
    switch (token) {
    case TOK_OPEN:
        if (!e.open) {
            e.open = true;
            e.content = false;
            return STEP_GO_ON;
        }
        if (!parseChild(cursor, e.record, entities))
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
        MKP_callHandler(e.record, MKP_EV_END, nullptr);
        return STEP_CLOSED;
    case TOK_TAG_END:
        if (!e.open)
            return STEP_FAILED;
        if (e.closing) {
            MKP_callHandler(e.record, MKP_EV_END, nullptr);
            return STEP_CLOSED;
        }
        {
            const char *at = cursor; // the handler may move it on to skip the content
            MKP_callHandler(e.record, MKP_EV_OPENED, &at);
            cursor = at;
        }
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
        if (e.pending)
            onAttributeNamed(e.record, e.attributeName.text, e.attributeName.length, module.shared.tokenBuffer);
        else
            onAttributeNamed(e.record, "", 0, module.shared.tokenBuffer);
        e.equals = e.pending = false;
        return STEP_GO_ON;
    case TOK_NAME:
        if (e.named && e.closing)
            return STEP_GO_ON;
        if (e.named && e.open && !e.pending) {
            e.attributeName = {name.text, std::min(name.length, size_t(MKP_ATTRIBUTE_NAME_MAX))};
            e.pending = true;
            return STEP_GO_ON;
        }
        if (!e.named)
            return onElementName(e, name, context);
        return STEP_FAILED;
    case TOK_TEXT:
        if (!e.content)
            return STEP_FAILED;
        MKP_callHandler(e.record, MKP_EV_TEXT, module.shared.tokenBuffer);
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
    if (parser.depth == 0) {
        batch.count = 0; // the references of another text
        batch.outerName = {nullptr, 0};
    }
    parser.depth++;
    ElementParse e = {};
    e.record = -1;
    StepResult result = STEP_GO_ON;
    const char *p = *cursor;
    while (result == STEP_GO_ON) {
        if (module.shared.abortParse) {
            module.shared.abortParse = false;
            result = STEP_FAILED;
            break;
        }
        NameView name = {nullptr, 0};
        MarkupToken token = nextToken(p, module.shared.tokenBuffer, module.shared.tokenBufferSize, e.content,
                                      entities, &name);
        result = onToken(e, token, name, p, record, entities);
    }
    *cursor = p;
    parser.depth--;
    return result == STEP_CLOSED ? 1 : 0;
}
