/*
 * The markup parser: tokenizer, text scanner and element parser.
 *
 * The element parser consumes exactly one element with all its descendants and gives the handler
 * of the element's grammar record its events as it goes. It is one loop over the bytes: each open
 * element is a frame of six state bits on a stack of MKP_MAX_DEPTH frames, and the byte under the
 * cursor picks the step at once, so a token is never built only to be taken apart again. Names are
 * looked up where they stand in the text; runs of plain bytes (names, values, text up to '<' or
 * '&') are found through one table of byte classes and copied whole.
 *
 * The text scanner turns a text run or an attribute value into display text in the shared token
 * buffer: white space normalised, character entities decoded, "&name;" filled from the request's
 * parameters, "&@n;" turned into a pen-column escape and "__English text;" into its translation.
 *
 * Two guards beyond the grammar keep outside text from hurting the program: elements nested deeper
 * than MKP_MAX_DEPTH fail the parse (the deck records lead back to themselves, so nothing else
 * bounds the nesting), and a scanned value never carries a NUL byte into the text, since a number
 * reference or a column escape of 0 would otherwise end the display text in the middle.
 */
#include "gui/markup/parser.h"

#include "gui/base/strutil.h"
#include "gui/markup/grammar.h"
#include "kyru/guivar.h"
#include "gui/render/layers.h"
#include "kyru/guimsg.h"
#include "platform/log.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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
    /* How much of the token buffer the parser wrote since it was last cleared, so that clearing it
     * before each card costs what the card used and not the buffer's whole size. */
    const char *dirtyBuffer; /* the buffer the figure is for; another one is cleared whole */
    int dirtyBytes;
};

struct ParserModule {
    MarkupParserState shared;
    ParserInternals own;
};
ParserModule module = {{nullptr, 0, false, false, false, false, false, 0},
                       {GUI_lookupPhrase, IsInvalidEscapeSeq, nullptr, 0, nullptr, 0}};
ParserInternals &parser = module.own;

/* What each byte is to the parser and the scanner, looked up once per byte instead of compared
 * case by case. A "stop" byte ends a run of plain text that can be copied as it stands: the
 * terminator and the NUL, the control bytes below 29 and the starts of entities and phrase
 * references. Which of them are really special depends on the options; the scanner's per-byte step
 * decides that, so a stop byte is only ever a byte to look at more closely. A blank is plain inside
 * a run (it is written as it stands); only right after a line break does it vanish. */
enum : uint8_t {
    CH_NAME = 1,        /* letters and digits */
    CH_SPACE = 2,       /* blank, tab, LF, VT, FF, CR: skipped between the parts of a tag */
    CH_STOP_TEXT = 4,   /* ends a plain run in text (terminator '<') */
    CH_STOP_VALUE = 8,  /* ends a plain run in an attribute value (terminator '"') */
    CH_BLANK = 16,      /* the blank: plain unless a line break was just noted */
    CH_INDENT = 32,     /* blank, tab, LF, CR: the indentation after a line break */
    CH_KEY_STOP = 64,   /* what a phrase reference's text is checked for: ';', NUL, '_', LF, CR, '&' */
    CH_NAME_END = 128   /* may end an entity's name: ';', NUL and either terminator */
};

constexpr uint8_t classOf(unsigned c)
{
    uint8_t k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        k |= CH_NAME;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        k |= CH_SPACE;
    bool stopsEither = c < 29 || c == '&' || c == '_';
    if (stopsEither || c == '<')
        k |= CH_STOP_TEXT;
    if (stopsEither || c == '"')
        k |= CH_STOP_VALUE;
    if (c == ' ')
        k |= CH_BLANK;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        k |= CH_INDENT;
    if (c == ';' || c == '\0' || c == '_' || c == '\n' || c == '\r' || c == '&')
        k |= CH_KEY_STOP;
    if (c == ';' || c == '\0' || c == '<' || c == '"')
        k |= CH_NAME_END;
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

/* Where the text is known to hold a word more (the compiled deck, up to its terminating NUL):
 * there the indentation between elements is passed over a word at a time, on processors that read
 * a word at any address at once (elsewhere a word read byte by byte gains nothing). */
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__ARM_FEATURE_UNALIGNED)
constexpr bool WORDS_AT_ANY_ADDRESS = true;
#else
constexpr bool WORDS_AT_ANY_ADDRESS = false;
#endif
struct ReadAhead {
    uintptr_t start;
    uintptr_t span;        /* a word may be read at p when p - start < span */
    uintptr_t twoWordSpan; /* the same for two words */
};
ReadAhead readAhead;

enum { READ_WORD = 8 };

/* The end of the indentation from p (blanks, tabs and line breaks). */
[[gnu::always_inline]] inline const char *indentEnd(const char *p)
{
    constexpr uint64_t blanks = 0x2020202020202020ull;
    while (WORDS_AT_ANY_ADDRESS && uintptr_t(p) - readAhead.start < readAhead.span) {
        uint64_t word;
        memcpy(&word, p, READ_WORD);
        if (uint64_t other = word ^ blanks) { // the first byte that is no blank
            int bits = std::endian::native == std::endian::little ? __builtin_ctzll(other) : __builtin_clzll(other);
            p += bits / 8;
            break;
        }
        p += READ_WORD;
    }
    while (classBits(*p) & CH_INDENT)
        p++;
    return p;
}

/* The end of the run of bytes from p that have none of the class bits `stop`. */
[[gnu::always_inline]] inline const char *runEnd(const char *p, uint8_t stop)
{
    for (;;) {
        if (classBits(p[0]) & stop)
            return p;
        if (classBits(p[1]) & stop)
            return p + 1;
        if (classBits(p[2]) & stop)
            return p + 2;
        if (classBits(p[3]) & stop)
            return p + 3;
        p += 4;
    }
}

/* The end of the run of letters and digits from p. */
[[gnu::always_inline]] inline const char *nameEnd(const char *p)
{
    for (;;) {
        if (!(classBits(p[0]) & CH_NAME))
            return p;
        if (!(classBits(p[1]) & CH_NAME))
            return p + 1;
        if (!(classBits(p[2]) & CH_NAME))
            return p + 2;
        if (!(classBits(p[3]) & CH_NAME))
            return p + 3;
        p += 4;
    }
}

/* A name where it stands in the text, cut as the token buffer would cut it: the element parser
 * looks names up in place instead of copying each one into the token buffer first. */
struct NameView {
    const char *text;
    size_t length;
};

/* Most runs between tags and entities are a few bytes: they go over without a library call, in two
 * words, or two pairs of them, that may overlap (never reading outside the run). */
inline void copyShort(char *to, const char *from, size_t n)
{
    enum { SHORT_RUN = 16, LONGER_RUN = 32, WORD = 8, HALF = 4 };
    if (n >= WORD) {
        if (n > SHORT_RUN) {
            if (n > LONGER_RUN) {
                memcpy(to, from, n);
                return;
            }
            uint64_t w[4];
            memcpy(&w[0], from, 2 * WORD);
            memcpy(&w[2], from + n - 2 * WORD, 2 * WORD);
            memcpy(to, &w[0], 2 * WORD);
            memcpy(to + n - 2 * WORD, &w[2], 2 * WORD);
            return;
        }
        uint64_t head, tail;
        memcpy(&head, from, WORD);
        memcpy(&tail, from + n - WORD, WORD);
        memcpy(to, &head, WORD);
        memcpy(to + n - WORD, &tail, WORD);
        return;
    }
    if (n >= HALF) {
        uint32_t head, tail;
        memcpy(&head, from, HALF);
        memcpy(&tail, from + n - HALF, HALF);
        memcpy(to, &head, HALF);
        memcpy(to + n - HALF, &tail, HALF);
        return;
    }
    for (size_t i = 0; i < n; i++)
        to[i] = from[i];
}

/* A run of at most two words from a text that may be read ahead (the compiled deck) into a buffer
 * with two words of room: the words are merged with what the buffer holds past the run, so that
 * the copy takes no turn by the run's length and leaves every byte after it as it was. */
struct WordMasks {
    uint64_t low[2 * READ_WORD + 1];
    uint64_t high[2 * READ_WORD + 1];
};

constexpr WordMasks makeWordMasks()
{
    WordMasks m = {};
    for (unsigned n = 0; n <= 2 * READ_WORD; n++) {
        unsigned lowBytes = n < unsigned(READ_WORD) ? n : unsigned(READ_WORD), highBytes = n - lowBytes;
        m.low[n] = lowBytes == READ_WORD ? ~0ull : (1ull << (8 * lowBytes)) - 1;
        m.high[n] = highBytes == READ_WORD ? ~0ull : (1ull << (8 * highBytes)) - 1;
    }
    return m;
}

constexpr WordMasks wordMasks = makeWordMasks();

[[gnu::always_inline]] inline void mergeWords(char *to, const char *from, size_t n)
{
    uint64_t from0, from1, to0, to1;
    memcpy(&from0, from, READ_WORD);
    memcpy(&from1, from + READ_WORD, READ_WORD);
    memcpy(&to0, to, READ_WORD);
    memcpy(&to1, to + READ_WORD, READ_WORD);
    const uint64_t low = wordMasks.low[n], high = wordMasks.high[n];
    to0 = (from0 & low) | (to0 & ~low);
    to1 = (from1 & high) | (to1 & ~high);
    memcpy(to, &to0, READ_WORD);
    memcpy(to + READ_WORD, &to1, READ_WORD);
}

/* A run of n bytes of text into the token buffer at `written` of `size`. */
[[gnu::always_inline]] inline void copyRun(char *buffer, int written, int size, const char *from, size_t n)
{
    static_assert(std::endian::native == std::endian::little || !WORDS_AT_ANY_ADDRESS, "masks keep the first bytes");
    if (WORDS_AT_ANY_ADDRESS && n <= 2 * READ_WORD && uintptr_t(from) - readAhead.start < readAhead.twoWordSpan &&
        written + 2 * READ_WORD <= size)
        mergeWords(buffer + written, from, n);
    else
        copyShort(buffer + written, from, n);
}

/* The token buffer's first `end` bytes now hold what the parse wrote (for the next clear). Should
 * the buffer have been changed since it was last cleared, the figure is not used. */
inline void noteTokensWritten(int end) { parser.dirtyBytes = std::max(parser.dirtyBytes, end); }

/* The same for what is written anywhere: only the token buffer's own bytes count. */
inline void noteWritten(const char *buffer, int end)
{
    const char *tokens = module.shared.tokenBuffer;
    if (tokens != parser.dirtyBuffer)
        return; // that buffer is cleared whole the next time
    uintptr_t at = reinterpret_cast<uintptr_t>(buffer), base = reinterpret_cast<uintptr_t>(tokens);
    if (at < base || at >= base + uintptr_t(module.shared.tokenBufferSize))
        return;
    int reach = int(at - base) + end;
    if (reach > parser.dirtyBytes)
        parser.dirtyBytes = reach;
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

/* Where the scanner's slow steps write: at most `limit` bytes, a NUL always fits after them. */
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
    void putText(const char *text, size_t length)
    {
        size_t n = std::min(length, size_t(limit - written));
        copyShort(buffer + written, text, n);
        written += int(n);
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
[[gnu::always_inline]] inline int fixedEntityAt(const char *p, char *value)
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

/* Whether the English text of a reference (length characters) can be looked up: no line break,
 * and no '&' that is no valid escape. */
bool phraseKeyIsValid(const char *english, int length)
{
    for (int i = 0; i < length; i++)
        if (english[i] == '\n' || english[i] == '\r' || (english[i] == '&' && parser.isInvalidEscape(english + i)))
            return false;
    return true;
}

/* The English text of the phrase reference whose "__" is at p: its length when the scanner would
 * look it up, or 0 when it would leave it as text (as MKP_phraseRefLength and the checks of the
 * scanner find, in one pass up to the ';'). */
int phraseKeyAt(const char *p, bool *hasAmpersand)
{
    const char *text = p + 2;
    const char *q = text;
    bool lineBreak = false, ampersand = false;
    for (;; q++) {
        while (!(classBits(*q) & CH_KEY_STOP))
            q++;
        char c = *q;
        if (c == ';')
            break;
        if (c == '\0' || (c == '_' && q[1] == '_'))
            return 0;
        if (c == '\n' || c == '\r')
            lineBreak = true;
        else if (c == '&')
            ampersand = true;
    }
    int length = int(q - text);
    if (length == 0 || length > MKP_PHRASE_REF_MAX || lineBreak)
        return 0;
    if (ampersand && !phraseKeyIsValid(text, length))
        return 0;
    *hasAmpersand = ampersand;
    return length;
}

/* The phrase references ahead of the scanner, looked up together: a card names a dozen phrases,
 * and each lookup on its own would take and give back the dictionary's block. */
struct PhraseBatch {
    int count;
    int next; /* where the next reference is expected: the scanner meets them in order */
    const char *at[PHRASE_BATCH_MAX]; /* where each reference's "__" stands in the text */
    uint8_t keyLength[PHRASE_BATCH_MAX];
    bool keyHasAmpersand[PHRASE_BATCH_MAX]; /* its check reads past the key: taken the long way */
    uint8_t translationLength[PHRASE_BATCH_MAX];
    const char *key[PHRASE_BATCH_MAX]; /* terminated English texts: in keyStore or in a remembered set */
    char keyStore[PHRASE_BATCH_MAX][MKP_PHRASE_REF_MAX + 1];
    char translation[PHRASE_BATCH_MAX][PHRASE_BUFFER_BYTES];
    NameView outerName; /* the name of the element the top-level parse reads, once read */
};
PhraseBatch batch;

/* Where the references ahead of a place in a text that never changes (the compiled deck) stand,
 * found once: the cards are shown again and again, and their texts need not be searched again for
 * them. Every use still checks the reference where it stands. */
struct RememberedReference {
    const char *at;
    uint8_t keyLength;
    bool keyHasAmpersand;
};

struct RememberedReferences {
    std::vector<RememberedReference> references;
    std::string keys; /* the English texts in order, each terminated */
};

struct LookAheadStart {
    const char *from;  /* the first reference */
    const char *outer; /* the name of the outermost element: where the references end */
    bool operator==(const LookAheadStart &o) const { return from == o.from && outer == o.outer; }
};

struct LookAheadStartHash {
    size_t operator()(const LookAheadStart &s) const
    {
        return std::hash<const void *>()(s.from) ^ (std::hash<const void *>()(s.outer) << 1);
    }
};

enum { REMEMBERED_STARTS_MAX = 4096 }; /* the compiled deck has a few hundred */

typedef std::unordered_map<LookAheadStart, RememberedReferences, LookAheadStartHash> RememberedStarts;

struct UnchangingText {
    const char *start;
    const char *end;
};
UnchangingText unchanging;

/* Made at its first use: the engine may start while other programs' objects are made. */
RememberedStarts &remembered()
{
    static RememberedStarts starts;
    return starts;
}

/* The remembered starts last found, by a hash of their place: a card is shown again and again, and
 * its start is then found here at once instead of through the map's own buckets. Map entries stay
 * where they are until the map is cleared, and this is cleared with it. */
enum { RECENT_STARTS = 256, RECENT_STARTS_BITS = 8 };

struct RecentStart {
    LookAheadStart start;
    const RememberedReferences *references;
};
RecentStart recentStarts[RECENT_STARTS];

inline unsigned recentSlotOf(const LookAheadStart &s)
{
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(s.from)) ^
                  (uint64_t(reinterpret_cast<uintptr_t>(s.outer)) * 0x9E3779B97F4A7C15ull)) *
                 0xC2B2AE3D27D4EB4Full;
    return unsigned(h >> (64 - RECENT_STARTS_BITS));
}

void forgetRememberedStarts()
{
    remembered().clear();
    for (RecentStart &r : recentStarts)
        r = {};
}

bool isUnchanging(const char *p) { return unchanging.start && p >= unchanging.start && p < unchanging.end; }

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

/* Where the references looked up from p end: at the outermost element's end tag when there is one
 * within a card's reach (a card of the compiled deck is followed by the deck's other cards), else
 * at the reach or the end of the text. The text is read no further than it needs to be. */
const char *endOfReach(const char *p, const NameView &outer)
{
    enum { READ_AHEAD = 512 };
    char endTag[2 + MKP_ATTRIBUTE_NAME_MAX] = {'<', '/'};
    size_t n = std::min(outer.length, sizeof endTag - 2);
    if (n > 0)
        memcpy(endTag + 2, outer.text, n);
    size_t tagLength = n + 2;
    size_t readTo = 0; // bytes known to come before the NUL
    for (;;) {
        size_t ask = std::min(size_t(READ_AHEAD), size_t(PHRASE_BATCH_REACH) - readTo);
        size_t got = ask ? strnlen(p + readTo, ask) : 0;
        if (n > 0) {
            // Found by its '/', which is rarer in a card than '<'.
            for (const char *q = p + readTo, *chunkEnd = p + readTo + got; q < chunkEnd; q++) {
                q = static_cast<const char *>(memchr(q, '/', size_t(chunkEnd - q)));
                if (!q)
                    break;
                if (q == p || q[-1] != '<')
                    continue;
                size_t at = size_t(q - 1 - p);
                if (at + tagLength > size_t(PHRASE_BATCH_REACH)) // no end tag fits in the reach
                    return p + strnlen(p, PHRASE_BATCH_REACH);
                if (q[1] == endTag[2] && strncmp(q + 2, endTag + 3, tagLength - 3) == 0)
                    return q - 1;
            }
        }
        readTo += got;
        if (got < ask || readTo >= size_t(PHRASE_BATCH_REACH))
            return p + readTo;
    }
}

/* Finds the references from the one at p on: as many as the batch holds, within a card's reach of
 * text. A reference found here that the scanner does not take (inside a value that is skipped,
 * say) costs one search and nothing else. */
void findPhrasesFrom(const char *p)
{
    const char *end = endOfReach(p, batch.outerName);
    for (const char *q = p; q + 1 < end && batch.count < PHRASE_BATCH_MAX;) {
        q = static_cast<const char *>(memchr(q, '_', size_t(end - q - 1)));
        if (!q)
            break;
        if (q[1] != '_') {
            q += 2;
            continue;
        }
        bool ampersand = false;
        int length = phraseKeyAt(q, &ampersand);
        if (length == 0) {
            q++;
            continue;
        }
        int i = batch.count++;
        memcpy(batch.keyStore[i], q + 2, size_t(length));
        batch.keyStore[i][length] = '\0';
        batch.key[i] = batch.keyStore[i];
        batch.at[i] = q;
        batch.keyLength[i] = uint8_t(length);
        batch.keyHasAmpersand[i] = ampersand;
        q += 2 + length + 1;
    }
}

void rememberPhrases(const LookAheadStart &start)
{
    if (remembered().size() >= REMEMBERED_STARTS_MAX)
        return;
    RememberedReferences &r = remembered()[start];
    r.references.clear();
    r.keys.clear();
    for (int i = 0; i < batch.count; i++) {
        r.references.push_back({batch.at[i], batch.keyLength[i], batch.keyHasAmpersand[i]});
        r.keys.append(batch.key[i], batch.keyLength[i]);
        r.keys.push_back('\0');
    }
    // The batch's keys are the remembered ones from now on (its own store is reused).
    const char *key = r.keys.data();
    for (int i = 0; i < batch.count; i++) {
        batch.key[i] = key;
        key += batch.keyLength[i] + 1;
    }
}

/* The references of a look-ahead from `start` found before, or null. */
const RememberedReferences *rememberedFrom(const LookAheadStart &start)
{
    RecentStart &recent = recentStarts[recentSlotOf(start)];
    if (!recent.references || !(recent.start == start)) {
        RememberedStarts &starts = remembered();
        auto found = starts.find(start);
        if (found == starts.end())
            return nullptr;
        recent = {start, &found->second};
    }
    return recent.references;
}

/* The look-ahead from p, when the text never changes and that look-ahead was made before. */
const RememberedReferences *rememberedAt(const char *p)
{
    if (!isUnchanging(p) || !isUnchanging(batch.outerName.text))
        return nullptr;
    return rememberedFrom({p, batch.outerName.text});
}

/* The references of a look-ahead found before into the batch. */
void recallPhrases(const RememberedReferences &r)
{
    const char *key = r.keys.data();
    for (const RememberedReference &ref : r.references) {
        int i = batch.count++;
        batch.at[i] = ref.at;
        batch.keyLength[i] = ref.keyLength;
        batch.keyHasAmpersand[i] = ref.keyHasAmpersand;
        batch.key[i] = key;
        key += ref.keyLength + 1;
    }
}

/* The length of a text of at most `max` bytes that is as a rule a few bytes long (or empty, when
 * the dictionary is not there): counted in line, without a call. */
inline size_t shortLength(const char *text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n])
        n++;
    return n;
}

/* Looks up, in one hold of the dictionary, the references from the one at p on (`before`: the
 * look-ahead from p made before, when it is known). */
void fetchPhrasesFrom(const char *p, const RememberedReferences *before = nullptr)
{
    batch.count = 0;
    batch.next = 0;
    if (before) {
        recallPhrases(*before);
    } else if (isUnchanging(p) && isUnchanging(batch.outerName.text)) {
        LookAheadStart start = {p, batch.outerName.text};
        if (const RememberedReferences *found = rememberedFrom(start)) {
            recallPhrases(*found);
        } else {
            findPhrasesFrom(p);
            rememberPhrases(start);
        }
    } else {
        findPhrasesFrom(p);
    }
    char *buffers[PHRASE_BATCH_MAX];
    for (int i = 0; i < batch.count; i++)
        buffers[i] = batch.translation[i];
    if (parser.lookupPhrase == GUI_lookupPhrase)
        GUI_lookupPhrases(batch.count, batch.key, buffers);
    else
        lookupEachPhrase(batch.count, batch.key, buffers);
    for (int i = 0; i < batch.count; i++)
        batch.translationLength[i] = uint8_t(shortLength(batch.translation[i], PHRASE_BUFFER_BYTES - 1));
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

/* The entry of the reference at p (key its English text) during a parse, fetched if need be. */
int batchedPhrase(const char *p, const char *key)
{
    int i = findInBatch(p, key);
    if (i < 0) {
        fetchPhrasesFrom(p);
        i = findInBatch(p, key);
    }
    if (i >= 0)
        batch.next = i + 1 < batch.count ? i + 1 : 0;
    return i;
}

/* The reference at p when it is the one the batch expects next and its text still stands as it
 * was looked up: then it is a reference of that length and valid, as the long way would find. */
[[gnu::always_inline]] inline int expectedPhraseAt(const char *p)
{
    if (batch.next >= batch.count || batch.at[batch.next] != p)
        return -1;
    int i = batch.next;
    int length = batch.keyLength[i];
    // Compared up to the first difference: a text cut shorter is not read past its end.
    if (batch.keyHasAmpersand[i] || strncmp(p + 2, batch.key[i], size_t(length)) != 0 || p[2 + length] != ';')
        return -1;
    batch.next = i + 1 < batch.count ? i + 1 : 0;
    return i;
}

bool batchHoldsReferenceAt(const char *p)
{
    for (int i = 0; i < batch.count; i++)
        if (batch.at[i] == p)
            return true;
    return false;
}

/* The entry of the reference at p during a parse when it can be taken as it stands: the next one
 * of the batch, or the first of a batch fetched from p when the batch does not hold p at all (the
 * first reference of a card, as a rule). -1 leaves it to the long way. */
[[gnu::noinline]] int unexpectedPhraseAt(const char *p)
{
    if (batchHoldsReferenceAt(p))
        return -1;
    // A look-ahead made from p before began with p's reference when p's text held a key without an
    // '&': the text has not changed since, nor the check (which forgets every look-ahead).
    const RememberedReferences *before = rememberedAt(p);
    if (!before || before->references.empty() || before->references[0].at != p ||
        before->references[0].keyHasAmpersand) {
        bool ampersand = false;
        if (phraseKeyAt(p, &ampersand) == 0 || ampersand)
            return -1;
    }
    fetchPhrasesFrom(p, before);
    return expectedPhraseAt(p);
}

/* The reference the batch expects next is taken where the scanner meets it, without a call. */
[[gnu::always_inline]] inline int takenPhraseAt(const char *p)
{
    int i = expectedPhraseAt(p);
    return i >= 0 ? i : unexpectedPhraseAt(p);
}

/* "__" at *p: the phrase's translation when the reference is one; else false and nothing moves. */
bool scanPhraseReference(const char **p, Output &out, bool *literalUnderscores)
{
    if (parser.depth > 0) {
        int i = takenPhraseAt(*p);
        if (i >= 0) {
            out.putText(batch.translation[i], batch.translationLength[i]);
            *literalUnderscores = false;
            *p += 2 + batch.keyLength[i] + 1;
            return true;
        }
    }
    int length = MKP_phraseRefLength(*p + 2);
    if (length == 0)
        return false;
    *literalUnderscores = true;
    if (length > MKP_PHRASE_REF_MAX)
        return true;
    const char *english = *p + 2;
    if (!phraseKeyIsValid(english, length))
        return true;
    char key[MKP_PHRASE_REF_MAX + 1];
    memcpy(key, english, size_t(length));
    key[length] = '\0';
    if (parser.depth > 0) {
        int i = batchedPhrase(*p, key);
        if (i >= 0) {
            out.putText(batch.translation[i], batch.translationLength[i]);
        } else { // not reached: the batch starts with this reference
            char translation[PHRASE_BUFFER_BYTES];
            const char *keys[1] = {key};
            char *buffers[1] = {translation};
            lookupEachPhrase(1, keys, buffers);
            out.putText(translation);
        }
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
    const char *p = nameEnd(start);
    size_t n = size_t(p - start);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    copyShort(buffer, start, n);
    buffer[n] = '\0';
    noteWritten(buffer, int(n) + 1);
    *cursor = p;
    return TOK_NAME;
}

/* "<!" runs to the next "-->", "<?" to the next ">"; an unclosed one runs to the end of the text. */
const char *afterMarkupDeclaration(const char *p)
{
    const char *end = p[1] == '!' ? strstr(p, "-->") : strchr(p, '>');
    if (!end)
        return p + strlen(p);
    return end + (p[1] == '!' ? 3 : 1);
}

} // namespace

void MKP_setTextHooks(MkpPhraseLookup lookup, MkpEscapeCheck check)
{
    parser.lookupPhrase = lookup ? lookup : GUI_lookupPhrase;
    parser.isInvalidEscape = check ? check : IsInvalidEscapeSeq;
    forgetRememberedStarts(); // which references are taken depends on the escape check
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

void MKP_setUnchangingText(const char *start, const char *end)
{
    forgetRememberedStarts();
    bool range = start && end && start < end;
    unchanging.start = range ? start : nullptr;
    unchanging.end = range ? end : nullptr;
    // Words are read up to the text's terminating NUL, which lies at end.
    size_t length = range ? size_t(end - start) : 0;
    readAhead.start = range ? reinterpret_cast<uintptr_t>(start) : 0;
    readAhead.span = length >= READ_WORD ? length - READ_WORD + 2 : 0;
    readAhead.twoWordSpan = length >= 2 * READ_WORD ? length - 2 * READ_WORD + 2 : 0;
}

void MKP_setHandlers(const MarkupHandler *table) { parser.handlers = table; }

void MKP_clearTokenBuffer()
{
    char *tokens = module.shared.tokenBuffer;
    int size = module.shared.tokenBufferSize;
    if (!tokens || size <= 0)
        return;
    int dirty = tokens == parser.dirtyBuffer ? std::min(parser.dirtyBytes, size) : size;
    memset(tokens, 0, size_t(dirty));
    parser.dirtyBuffer = tokens;
    parser.dirtyBytes = 0;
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
[[gnu::noinline]] bool scanSpecial(const char **cursor, char terminator, RequestList *entities, Output &out,
                                   ScanOptions &options, bool &lineBreakNoted)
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

/* The end of a run of plain bytes from p: a single underscore is one of them, only "__" may start
 * a phrase reference. */
template <uint8_t Stop> [[gnu::always_inline]] inline const char *plainEnd(const char *p)
{
    p = runEnd(p, Stop);
    while (*p == '_' && p[1] != '_')
        p = runEnd(p + 1, Stop);
    return p;
}

/* "&name;" without a request's parameters: the name goes over, nothing is written. From the '&';
 * gives where the text goes on, after the ';' or at the byte that ended the name. */
[[gnu::always_inline]] inline const char *passOverEntityName(const char *p, char terminator)
{
    const char *q = p + 1;
    for (;; q++) {
        while (!(classBits(*q) & CH_NAME_END))
            q++;
        if (*q == ';' || isTerminatorOrEnd(*q, terminator))
            break;
    }
    return *q == ';' ? q + 1 : q;
}

/* At a '_' inside a card: a phrase reference the card's batch has fetched puts its translation in its
 * place and is passed over (only counted when the text is discarded). */
[[gnu::always_inline]] inline bool putTakenPhrase(const char *&p, char *buffer, int &written, int limit,
                                                  bool discard = false)
{
    int i;
    if (parser.depth <= 0 || p[1] != '_' || (i = takenPhraseAt(p)) < 0)
        return false;
    if (discard) {
        written += std::min(int(batch.translationLength[i]), limit - written);
    } else {
        Output out = {buffer, written, limit};
        out.putText(batch.translation[i], batch.translationLength[i]);
        written = out.written;
    }
    p += 2 + batch.keyLength[i] + 1;
    return true;
}

/* MKP_scanText's work, for arguments already checked: text (terminator '<') or a value ('"'). */
template <char Terminator>
[[gnu::always_inline]] inline const char *scanInto(const char *p, char *buffer, int size, RequestList *entities,
                                                   int *writtenOut, int alreadyWritten = 0)
{
    constexpr uint8_t stop = Terminator == '<' ? CH_STOP_TEXT : CH_STOP_VALUE;
    ScanOptions options = currentScanOptions();
    const int limit = size - 1;
    int written = alreadyWritten;
    bool lineBreakNoted = false;
    while (written < limit) {
        const char c = *p;
        const uint8_t k = classBits(c);
        // Plain bytes go over in one copy, as far as there is room; a blank is one of them unless it
        // follows a line break (then it is indentation, written as nothing).
        if ((!(k & stop) && (!(k & CH_BLANK) || !lineBreakNoted || options.keepWhitespace)) ||
            (c == '_' && p[1] != '_')) {
            const char *run = p;
            p = plainEnd<stop>(p + 1);
            size_t length = size_t(p - run);
            size_t room = size_t(limit - written);
            if (length > room) {
                length = room;
                p = run + room;
            }
            copyShort(buffer + written, run, length);
            written += int(length);
            lineBreakNoted = false;
            continue;
        }
        if (!options.literalEntities) {
            // The fixed entities and the phrases the batch holds, without the general step (neither
            // '&' nor '_' is white space or a terminator).
            char value;
            int length;
            if (c == '&') {
                if ((length = fixedEntityAt(p, &value)) != 0) {
                    buffer[written++] = value;
                    p += length;
                    lineBreakNoted = false;
                    continue;
                }
                if (!entities && p[1] != '#' && p[1] != '@') {
                    p = passOverEntityName(p, Terminator);
                    lineBreakNoted = false;
                    continue;
                }
            }
            if (c == '_' && putTakenPhrase(p, buffer, written, limit)) {
                lineBreakNoted = false;
                continue;
            }
        }
        // The line breaks and indentation between elements, taken here without a call.
        if (c == '\r' || (c == '\n' && !options.keepLineFeeds)) {
            lineBreakNoted = true;
            p++;
            if (!options.keepWhitespace && !options.keepLineFeeds) {
                p = indentEnd(p);
            } else if (!options.keepWhitespace) {
                while (*p == ' ' || *p == '\t' || *p == '\r')
                    p++;
            }
            continue;
        }
        if (c == Terminator || c == '\0')
            break;
        if (c == ' ' && !options.keepWhitespace) { // after a line break: indentation
            p++;
            continue;
        }
        Output out = {buffer, written, limit};
        bool goOn = scanSpecial(&p, Terminator, entities, out, options, lineBreakNoted);
        written = out.written;
        if (!goOn)
            break;
    }
    if (written >= limit)
        skipToTerminator(&p, Terminator);
    if (Terminator == '"' && *p == '"')
        p++;
    buffer[written] = '\0';
    *writtenOut = written;
    return p;
}

/* Kept out of line so that the common steps read in line stay small where the parse takes them. */
template <char Terminator>
[[gnu::noinline]] const char *scanRest(const char *p, char *buffer, int size, RequestList *entities, int *written,
                                       int alreadyWritten)
{
    return scanInto<Terminator>(p, buffer, size, entities, written, alreadyWritten);
}

/* The steps of the scanner that most texts and values need, taken where the parse reads them
 * instead of in a call: runs of plain bytes, the fixed entities, "&name;" and the phrases the batch
 * holds. Each of them leaves the scanner as it found it (no line break noted), so wherever a byte
 * needs another step the scanner takes over from there with what is written so far (false, *p and
 * *written where it goes on). True when the scan ended at the terminator or the NUL: the buffer is
 * terminated, and a value's closing quote consumed.
 *
 * A text that nobody will read (`discard`: no handler runs) is only counted: where the scan ends
 * depends on how much fits in the buffer, never on what the buffer holds, so these steps need not
 * write it. The buffer's contents are then left undefined. */
template <char Terminator>
[[gnu::always_inline]] inline bool scanCommon(const char *&p, char *buffer, int size, RequestList *entities,
                                              int &written, bool discard)
{
    constexpr uint8_t stop = Terminator == '<' ? CH_STOP_TEXT : CH_STOP_VALUE;
    const int limit = size - 1;
    const bool literalEntities = module.shared.literalEntities;
    for (;;) {
        const char *run = plainEnd<stop>(p);
        size_t length = size_t(run - p);
        if (length > size_t(limit - written))
            return false;
        if (!discard)
            copyRun(buffer, written, size, p, length);
        written += int(length);
        p = run;
        const char c = *p;
        if (c == Terminator || c == '\0') {
            if (Terminator == '"' && c == '"')
                p++;
            if (!discard)
                buffer[written] = '\0';
            return true;
        }
        if (literalEntities || written >= limit)
            return false;
        if (c == '&') {
            char value;
            if (int n = fixedEntityAt(p, &value)) {
                if (!discard)
                    buffer[written] = value;
                written++;
                p += n;
                continue;
            }
            if (p[1] == '#' || p[1] == '@')
                return false;
            if (entities) {
                Output out = {buffer, written, limit};
                scanNamedEntity(&p, Terminator, entities, out);
                written = out.written;
                continue;
            }
            p = passOverEntityName(p, Terminator);
            continue;
        }
        if (c == '_' && putTakenPhrase(p, buffer, written, limit, discard))
            continue;
        return false;
    }
}

/* A text up to the next '<' (the tokenizer's text token), or an attribute value from just after its
 * opening quote, the closing one consumed. */
template <char Terminator>
[[gnu::always_inline]] inline const char *readUpTo(const char *start, char *buffer, int size, RequestList *entities,
                                                   int *written, bool discard = false)
{
    const char *p = start;
    int n = 0;
    if (scanCommon<Terminator>(p, buffer, size, entities, n, discard)) {
        *written = n;
        return p;
    }
    return scanRest<Terminator>(p, buffer, size, entities, written, n);
}

/* The text between two tags when it is only a line break and indentation (or nothing), as it is
 * between the elements of a card: it scans to nothing, and the scanner is not needed for it. */
[[gnu::always_inline]] inline const char *takeEmptyText(const char *p, char *buffer)
{
    if (*p == '\n' || *p == '\r') {
        const MarkupParserState &o = module.shared;
        if (o.keepWhitespace || o.keepLineFeeds)
            return nullptr;
        p = indentEnd(p + 1);
    }
    if (*p != '<' && *p != '\0')
        return nullptr;
    buffer[0] = '\0';
    return p;
}

/* MKP_nextToken's work, for arguments already checked: a name token is copied into the buffer. */
MarkupToken nextToken(const char *&cursor, char *buffer, int size, bool textMode, RequestList *entities)
{
    for (;;) {
        const char *p = cursor;
        if (*p == '\0')
            return TOK_END;
        if (textMode) {
            int written = 0;
            const char *after = takeEmptyText(p, buffer);
            cursor = after ? after : readUpTo<'<'>(p, buffer, size, entities, &written);
            noteWritten(buffer, written + 1);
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
                cursor = afterMarkupDeclaration(p);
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
            int written = 0;
            cursor = readUpTo<'"'>(p + 1, buffer, size, entities, &written);
            noteWritten(buffer, written + 1);
            return TOK_VALUE;
        }
        default:
            break;
        }
        if (!isNameChar(static_cast<unsigned char>(*p))) {
            cursor = p + 1;
            return TOK_INVALID;
        }
        const char *at = p;
        MarkupToken token = scanName(&at, buffer, size);
        cursor = at;
        return token;
    }
}

} // namespace

int MKP_scanText(const char **cursor, char *buffer, int size, int textMode, RequestList *entities)
{
    if (!cursor || !*cursor || !buffer || size < 1)
        return 0;
    int written = 0;
    *cursor = textMode ? scanInto<'<'>(*cursor, buffer, size, entities, &written)
                       : scanInto<'"'>(*cursor, buffer, size, entities, &written);
    noteWritten(buffer, written + 1);
    return written;
}

MarkupToken MKP_nextToken(const char **cursor, char *buffer, int size, int textMode, RequestList *entities)
{
    if (!cursor || !*cursor || !buffer || size < 1)
        return TOK_END;
    const char *p = *cursor;
    MarkupToken token = nextToken(p, buffer, size, textMode != 0, entities);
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

/* The six state bits of one open element. */
enum : uint8_t {
    EL_OPEN = 1,     /* a '<' or the element's name was read */
    EL_PENDING = 2,  /* an attribute name waits for its value */
    EL_CONTENT = 4,  /* text may follow */
    EL_CLOSING = 8,  /* "</" was read */
    EL_NAMED = 16,
    EL_EQUALS = 32   /* '=' was read */
};

/* What the parse keeps of an element while one of its children is read. */
struct ElementFrame {
    uint8_t bits;
    int16_t record;         /* the element's grammar record once named, -1 before */
    NameView attributeName; /* in the text, cut to MKP_ATTRIBUTE_NAME_MAX characters */
    NameView elementName;   /* in the text, as its start tag has it */
};

/* Whether the end tag whose name starts at p carries the element's own name, closed by '>' at
 * once: then it is the name the long way would pass over, and that way is not needed. Told in one
 * word where the text may be read ahead. */
inline bool endTagRepeats(const char *p, const NameView &name)
{
    const size_t n = name.length;
    if (!WORDS_AT_ANY_ADDRESS || n == 0 || n > READ_WORD || uintptr_t(p) - readAhead.start >= readAhead.span ||
        uintptr_t(name.text) - readAhead.start >= readAhead.span)
        return false;
    uint64_t here, there;
    memcpy(&here, p, READ_WORD);
    memcpy(&there, name.text, READ_WORD);
    // Equal bytes are letters and digits, so none of them is the NUL and p[n] may be read.
    return ((here ^ there) & wordMasks.low[n]) == 0 && p[n] == '>';
}

/* An attribute's name of `length` letters and digits at `start`, cut as the token buffer and the
 * name's own limit cut it. */
inline NameView attributeNameOf(const char *start, size_t length)
{
    length = std::min(length, size_t(module.shared.tokenBufferSize - 1));
    return {start, std::min(length, size_t(MKP_ATTRIBUTE_NAME_MAX))};
}

/* The parse loop comes in two forms: one for a parse that starts with the handlers off, and that
 * no handler can then switch on (no handler runs), and one for every other parse, where a handler
 * may switch them off at any event. */

/* Whether a handler runs at this point of the parse: the switch is read where it is asked. */
template <bool HandlersOff> inline bool handlersRun() { return !HandlersOff && !module.shared.handlersOff; }

/* Whether the text the parse scans next goes to no handler: then it is only counted (scanCommon). */
template <bool HandlersOff> inline bool textIsDiscarded() { return !handlersRun<HandlersOff>(); }

/* The handler call of the parse loop. */
template <bool HandlersOff> inline void deliver(int record, int16_t event, void *data)
{
    if (handlersRun<HandlersOff>())
        MKP_callHandler(record, event, data);
}

/* The record the element name leads to from the context, or -1. A short name where the text may be
 * read ahead is looked up by the word that holds it. */
inline int childRecordOf(int context, const char *name, size_t length)
{
    if (WORDS_AT_ANY_ADDRESS && length <= READ_WORD && uintptr_t(name) - readAhead.start < readAhead.span) {
        uint64_t word;
        memcpy(&word, name, READ_WORD);
        return MKP_childRecordOfWord(context, word & wordMasks.low[length]);
    }
    return MKP_childRecord(context, name, length);
}

/* The element's name: the record it leads to from the context, or the unknown element's, which
 * ends the parse once its start event is delivered (false). */
template <bool HandlersOff> bool takeElementName(int &record, const char *name, size_t length, int context)
{
    int child = childRecordOf(context, name, length);
    bool known = child >= 0;
    record = known ? child : int(MKP_RECORD_UNKNOWN);
    if (parser.depth == 1)
        batch.outerName = {name, length};
    deliver<HandlersOff>(record, MKP_EV_START, nullptr);
    if (known)
        return true;
    kyru_syslog(LOG_ERR, "unknown XML tag\n");
    module.shared.parseError = MKP_PARSE_ERROR_UNKNOWN_TAG;
    return false;
}

void logTooDeep() { kyru_syslog(LOG_ERR, "markup nested deeper than %d elements\n", MKP_MAX_DEPTH); }

inline const char *skipSpace(const char *p)
{
    while (classBits(*p) & CH_SPACE)
        p++;
    return p;
}

/* Whether a handler asked the parse to stop (the flag is cleared as the stop is taken). */
inline bool abortAsked()
{
    if (!module.shared.abortParse)
        return false;
    module.shared.abortParse = false;
    return true;
}

/* The parse of one element and its descendants from p, the context record of the outermost one
 * given: 1 when it closed properly, 0 on any failure; *end is left past what was consumed.
 *
 * The element being read lives in locals (its six bits, its record, a pending attribute name);
 * its ancestors wait on a stack. Before each step the parse stops when a handler asked it to. Where
 * no handler runs between two steps (an attribute's name, '=' and value; the '<' of a child and its
 * name; an end tag's name and its '>') they are taken together, as the single steps would take
 * them.
 *
 * Two states cover nearly all of a card: inside a start tag after its name (attributes, then '>'
 * or "/>") and in an element's content (text, then an end tag or a child's start tag). Each has its
 * own path that expects what usually comes next, so that the processor meets each decision at a
 * place of its own and learns it there; whatever these paths do not expect they hand to the general
 * step, which takes every token by the element's six bits. */
template <bool HandlersOff> int parseElements(const char *p, int context, RequestList *entities, const char **end)
{
    constexpr uint8_t IN_TAG = EL_OPEN | EL_NAMED;
    constexpr uint8_t IN_CONTENT = EL_OPEN | EL_NAMED | EL_CONTENT;
    ElementFrame parents[MKP_MAX_DEPTH];
    const int baseDepth = parser.depth;
    int level = 0; // parents[0 ... level - 1] are the elements around the one being read
    uint8_t bits = 0;
    int record = -1;
    NameView attributeName = {nullptr, 0};
    NameView elementName = {nullptr, 0};
    parser.depth = baseDepth + 1;
    int result = 0;
    for (;;) {
        if (abortAsked())
            break;
        if (bits == IN_TAG)
            goto inTag;
        if (bits == IN_CONTENT)
            goto inContent;
        if (bits & EL_CONTENT) {
            // Text up to the next '<': one event, then the tag that follows.
            if (*p == '\0')
                break;
            int written = 0;
            const char *after = takeEmptyText(p, module.shared.tokenBuffer);
            p = after ? after : readUpTo<'<'>(p, module.shared.tokenBuffer, module.shared.tokenBufferSize, entities,
                                                   &written, textIsDiscarded<HandlersOff>());
            noteTokensWritten(written + 1);
            bits &= uint8_t(~EL_CONTENT);
            deliver<HandlersOff>(record, MKP_EV_TEXT, module.shared.tokenBuffer);
            continue;
        }
    nextTag:
        p = skipSpace(p);
        switch (*p) {
        case '<':
            if (p[1] == '!' || p[1] == '?') {
                p = afterMarkupDeclaration(p);
                if (*p == '\0')
                    goto failed;
                goto nextTag;
            }
            if (p[1] == '/') {
                p += 2;
                if (!(bits & EL_OPEN) || (bits & EL_CLOSING))
                    goto failed;
                bits = uint8_t((bits | EL_CLOSING) & ~EL_CONTENT);
                if (bits & EL_NAMED) {
                    // The end tag's name is not compared; its '>' closes the element.
                    p = skipSpace(nameEnd(skipSpace(p)));
                    if (*p == '>') {
                        p++;
                        goto closed;
                    }
                }
                continue;
            }
            p++;
            if (!(bits & EL_OPEN)) {
                bits = uint8_t((bits | EL_OPEN) & ~EL_CONTENT);
                continue;
            }
        child:
            // A child element, in the context of this one.
            if (baseDepth + level + 1 >= MKP_MAX_DEPTH) {
                logTooDeep();
                goto failed;
            }
            parents[level] = {bits, int16_t(record), attributeName, elementName};
            level++;
            parser.depth++;
            bits = 0;
            record = -1;
            attributeName = {nullptr, 0};
            elementName = {nullptr, 0};
            if (isNameChar(static_cast<unsigned char>(*p)))
                goto name;
            continue;
        case '/':
            if (p[1] != '>') {
                p++;
                goto failed;
            }
            p += 2;
            if (!(bits & EL_OPEN))
                goto failed;
            goto closed;
        case '>':
            p++;
            if (!(bits & EL_OPEN))
                goto failed;
            if (bits & EL_CLOSING)
                goto closed;
            {
                const char *at = p; // the handler may move it on to skip the content
                deliver<HandlersOff>(record, MKP_EV_OPENED, &at);
                p = at;
            }
            bits |= EL_CONTENT;
            continue;
        case '=':
            p++;
            if ((bits & (EL_OPEN | EL_NAMED | EL_EQUALS)) != (EL_OPEN | EL_NAMED))
                goto failed;
            bits |= EL_EQUALS;
            continue;
        case '"':
            goto value;
        default:
            break;
        }
        if (!isNameChar(static_cast<unsigned char>(*p))) {
            if (*p != '\0')
                p++;
            goto failed;
        }
    name: {
        const char *start = p;
        p = nameEnd(p);
        size_t length = std::min(size_t(p - start), size_t(module.shared.tokenBufferSize - 1));
        if ((bits & (EL_NAMED | EL_CLOSING)) == (EL_NAMED | EL_CLOSING))
            continue; // the end tag's name is not compared
        if ((bits & (EL_NAMED | EL_OPEN | EL_PENDING)) == (EL_NAMED | EL_OPEN)) {
            attributeName = {start, std::min(length, size_t(MKP_ATTRIBUTE_NAME_MAX))};
            bits |= EL_PENDING;
            // Its '=' and value as a rule follow at once.
            p = skipSpace(p);
            if (*p != '=' || (bits & EL_EQUALS))
                continue;
            bits |= EL_EQUALS;
            p = skipSpace(p + 1);
            if (*p != '"')
                continue;
            goto value;
        }
        if (bits & EL_NAMED)
            goto failed;
        int elementContext = level == 0 ? context : parents[level - 1].record;
        bool known = takeElementName<HandlersOff>(record, start, length, elementContext);
        elementName = {start, size_t(p - start)};
        bits |= EL_OPEN | EL_NAMED;
        if (!known)
            goto failed;
        if (abortAsked())
            goto failed;
        if (bits == IN_TAG)
            goto inTag;
        continue;
    }
    value: {
        int written = 0;
        p = readUpTo<'"'>(p + 1, module.shared.tokenBuffer, module.shared.tokenBufferSize, entities, &written,
                         textIsDiscarded<HandlersOff>());
        noteTokensWritten(written + 1);
        if ((bits & (EL_OPEN | EL_NAMED | EL_EQUALS)) != (EL_OPEN | EL_NAMED | EL_EQUALS))
            goto failed;
        if (!HandlersOff) {
            if (bits & EL_PENDING)
                onAttributeNamed(record, attributeName.text, attributeName.length, module.shared.tokenBuffer);
            else
                onAttributeNamed(record, "", 0, module.shared.tokenBuffer);
        }
        bits &= uint8_t(~(EL_EQUALS | EL_PENDING));
        continue;
    }
    inTag:
        // A start tag after its name: its attributes, then '>' or "/>". The one blank before an
        // attribute is passed over without a turn.
        p += *p == ' ';
        if (classBits(*p) & CH_SPACE)
            p = skipSpace(p);
        if (isNameChar(static_cast<unsigned char>(*p))) {
            // The name is cut as it is used: no handler runs before its value is read.
            const char *start = p;
            p = nameEnd(p);
            const size_t length = size_t(p - start);
            if (*p != '=')
                p = skipSpace(p);
            if (*p != '=') {
                attributeName = attributeNameOf(start, length);
                bits = IN_TAG | EL_PENDING;
                continue;
            }
            p++;
            if (*p != '"')
                p = skipSpace(p);
            if (*p != '"') {
                attributeName = attributeNameOf(start, length);
                bits = IN_TAG | EL_PENDING | EL_EQUALS;
                continue;
            }
            int written = 0;
            p = readUpTo<'"'>(p + 1, module.shared.tokenBuffer, module.shared.tokenBufferSize, entities, &written,
                         textIsDiscarded<HandlersOff>());
            noteTokensWritten(written + 1);
            if (handlersRun<HandlersOff>()) {
                const NameView name = attributeNameOf(start, length);
                onAttributeNamed(record, name.text, name.length, module.shared.tokenBuffer);
            }
            if (abortAsked())
                goto failed;
            goto inTag;
        }
        if (*p == '>') {
            const char *at = p + 1; // the handler may move it on to skip the content
            deliver<HandlersOff>(record, MKP_EV_OPENED, &at);
            p = at;
            bits = IN_CONTENT;
            if (abortAsked())
                goto failed;
            goto inContent;
        }
        if (*p == '/' && p[1] == '>') {
            p += 2;
            goto closed;
        }
        goto nextTag;
    inContent: {
        // An element's content: its text, then as a rule an end tag or a child's start tag.
        if (*p == '\0')
            goto failed;
        int written = 0;
        const char *after = takeEmptyText(p, module.shared.tokenBuffer);
        p = after ? after : readUpTo<'<'>(p, module.shared.tokenBuffer, module.shared.tokenBufferSize, entities,
                                                   &written, textIsDiscarded<HandlersOff>());
        noteTokensWritten(written + 1);
        bits = IN_TAG;
        deliver<HandlersOff>(record, MKP_EV_TEXT, module.shared.tokenBuffer);
        if (abortAsked())
            goto failed;
        // The text ends at the NUL or before a '<': no white space to skip.
        if (*p != '<' || p[1] == '!' || p[1] == '?')
            goto nextTag;
        if (p[1] != '/') {
            p++;
            goto child;
        }
        p += 2;
        bits = IN_TAG | EL_CLOSING;
        if (endTagRepeats(p, elementName)) {
            p += elementName.length + 1;
            goto closed;
        }
        p = skipSpace(nameEnd(skipSpace(p)));
        if (*p != '>')
            continue;
        p++;
        goto closed;
    }
    closed:
        deliver<HandlersOff>(record, MKP_EV_END, nullptr);
        if (level == 0) {
            result = 1;
            break;
        }
        level--;
        parser.depth--;
        bits = uint8_t(parents[level].bits | EL_CONTENT);
        record = parents[level].record;
        attributeName = parents[level].attributeName;
        elementName = parents[level].elementName;
        if (abortAsked())
            goto failed;
        if (bits == IN_CONTENT)
            goto inContent;
        continue;
    failed:
        break;
    }
    parser.depth = baseDepth;
    *end = p;
    return result;
}

} // namespace

int MKP_parseElement(const char **cursor, int record, RequestList *entities)
{
    if (!cursor || !*cursor || !module.shared.tokenBuffer || module.shared.tokenBufferSize <= 0)
        return 0;
    if (parser.depth >= MKP_MAX_DEPTH) {
        logTooDeep();
        return 0;
    }
    if (parser.depth == 0) {
        batch.count = 0; // the references of another text
        batch.next = 0;
        batch.outerName = {nullptr, 0};
    }
    const char *end = *cursor;
    int ok = module.shared.handlersOff ? parseElements<true>(*cursor, record, entities, &end)
                                       : parseElements<false>(*cursor, record, entities, &end);
    *cursor = end;
    return ok;
}
