/*
 * The one parser of the user-interface markup: deck cards, card texts that applications post and
 * the pages of phone services. It reads one element at a time, checks every element and attribute
 * name against the compiled grammar and drives the element handlers with events; while it scans
 * text and attribute values it substitutes character entities, request parameters and phrases.
 *
 * Not a general XML parser: no namespaces, no single-quoted values, no CDATA; names are runs of
 * letters and digits; end tags are not compared with their start tags; whatever the grammar does
 * not list ends the parse. GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/base/reqlist.h"

/* Events given to element handlers; 241-255 are attribute values by attribute code. */
enum : int16_t {
    MKP_EV_START = 1199,  /* the element's name has been read; no data */
    MKP_EV_END = 1200,    /* "/>" or the end tag was read; no data */
    MKP_EV_TEXT = 1201,   /* the scanned text, in the token buffer until the next token */
    MKP_EV_OPENED = 1202  /* the start tag closed; data is the parse cursor (const char **) */
};

enum MarkupToken {
    TOK_INVALID = 0,
    TOK_END = 1,
    TOK_OPEN = 2,
    TOK_CLOSE_OPEN = 3,
    TOK_EMPTY_END = 4,
    TOK_TAG_END = 5,
    TOK_EQUALS = 6,
    TOK_VALUE = 7,
    TOK_NAME = 8,
    TOK_TEXT = 9
};

enum {
    MKP_TOKEN_BUFFER_BYTES = 8705,  /* allocated once at engine start */
    MKP_TOKEN_BUFFER_SIZE = 8704,   /* its usable size */
    MKP_ATTRIBUTE_NAME_MAX = 31,
    MKP_ENTITY_NAME_MAX = 95,
    MKP_PHRASE_REF_MAX = 47,
    MKP_MAX_DEPTH = 32,             /* elements nested deeper fail the parse */
    MKP_PARSE_ERROR_UNKNOWN_TAG = 2
};

/* The parser's options and outcome: process-wide, GUI thread only. */
struct MarkupParserState {
    char *tokenBuffer;    /* allocated by the engine at its start */
    int tokenBufferSize;
    bool keepLineFeeds;   /* text keeps its line feeds (preformatted service text) */
    bool keepWhitespace;  /* text keeps its blanks as they stand */
    bool literalEntities; /* "&name;" stays as written */
    bool handlersOff;     /* elements are checked but no handler runs (the deck scan, measuring) */
    bool abortParse;      /* a handler ends the parse */
    uint8_t parseError;   /* MKP_PARSE_ERROR_... of the last parse, 0 for none */
};
MarkupParserState &MKP_parser();

/* Parses one element from *cursor, with grammar record `record` as the enclosing context and the
 * request list `entities` (may be null) as the source of "&name;" values. 1 when the element was
 * closed properly, 0 on any failure; *cursor is left past what was consumed. */
int MKP_parseElement(const char **cursor, int record, RequestList *entities);
MarkupToken MKP_nextToken(const char **cursor, char *buffer, int size, int textMode, RequestList *entities);
/* Text (textMode 1, stops before '<') or an attribute value (textMode 0, *cursor just after the
 * opening quote, left after the closing one) into buffer with the substitutions; returns the
 * number of bytes written (at most size - 1, then a NUL). */
int MKP_scanText(const char **cursor, char *buffer, int size, int textMode, RequestList *entities);
/* For the text just after "__": characters before the first ';', 0 when there is none or a "__"
 * comes first. */
int MKP_phraseRefLength(const char *text);
void MKP_callHandler(int record, int16_t event, void *data);
void MKP_onAttribute(int record, const char *name, const char *value);

/* What the scanner asks of the dictionary and of the escape check. Tests put their own; null puts
 * back the library's (GUI_lookupPhrase, IsInvalidEscapeSeq). The lookup fills a 96-byte buffer. */
typedef char *(*MkpPhraseLookup)(const char *english, char *buffer);
typedef int (*MkpEscapeCheck)(const char *text);
void MKP_setTextHooks(MkpPhraseLookup lookup, MkpEscapeCheck check);
/* The translation of an English text through the lookup in use. */
char *MKP_lookupPhrase(const char *english, char *buffer);

/* The text from start up to its terminating NUL at end never changes while the program runs (the
 * compiled deck): the parser may remember where in it it found what it looks for, and read it
 * ahead in words. Null forgets the range. */
void MKP_setUnchangingText(const char *start, const char *end);

/* The handler table the parser drives (MKP_GRAMMAR_RECORDS entries): tests put a recording one;
 * null puts back ElementHandlerTable. */
typedef void (*MarkupHandler)(int16_t event, void *data);
void MKP_setHandlers(const MarkupHandler *table);

/* Clears the token buffer before a top-level parse (the engine allocates it at its start and
 * sets the parser state's tokenBuffer and tokenBufferSize). Only the bytes the parser and the
 * scanner wrote since the last clear are cleared; a buffer put in place is cleared whole the first
 * time. */
void MKP_clearTokenBuffer();
