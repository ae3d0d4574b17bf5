// Stand-ins for the markup parser and the deck store until they land: no cards, no parse.
#include "gui/markup/markup_seam.h"
#include "platform/seam.h"

#include <cstring>

// Only MKP_scanText does real work here, copying text up to the next tag with its escapes decoded
// by decodeEscape; the grammar and card lookups answer null, and the element parse answers 0
// without moving the cursor.
KYRU_SEAM const uint8_t *MKP_grammar() { return nullptr; }
KYRU_SEAM bool MKP_keepLineFeeds = false;
KYRU_SEAM bool MKP_keepWhitespace = false;
KYRU_SEAM char *MKP_tokenBuffer = nullptr;
KYRU_SEAM int MKP_tokenBufferSize = 0;

namespace {
/* The five named escapes and numeric ones: what a request string carries. */
int decodeEscape(const char *p, char *out)
{
    // The names include the ';', so "&amp" without one stays plain text.
    static const struct { const char *name; char c; } names[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto &n : names)
        if (strncmp(p, n.name, strlen(n.name)) == 0) {
            *out = n.c;
            return int(strlen(n.name));
        }
    if (p[0] == '#') {
        int i = 1, v = 0;
        while (p[i] >= '0' && p[i] <= '9' && i < 5)
            v = v * 10 + (p[i++] - '0');
        // "#65;" gives 'A' and length 4. At most four digits are read, and 0 is refused because it
        // would end the text early.
        if (i > 1 && p[i] == ';' && v > 0 && v < 256) {
            *out = char(v);
            return i + 1;
        }
    }
    return 0;
}
} // namespace

KYRU_SEAM int MKP_scanText(const char **cursor, char *buffer, int size, int, RequestList *)
{
    KYRU_SEAM_ONCE("MKP_scanText");
    if (!cursor || !*cursor || !buffer || size < 1)
        return 0;
    const char *p = *cursor;
    int n = 0;
    while (*p && *p != '<' && n < size - 1) {
        char c = *p;
        int used = 0;
        // used leaves out the '&', which the p++ below passes: "&lt;" is 3 and 1.
        if (c == '&' && (used = decodeEscape(p + 1, &c)) > 0)
            p += used;
        buffer[n++] = c;
        p++;
    }
    // The loop stops at size - 1 to leave room for the NUL; when the buffer fills first, the
    // cursor stays in mid-text and another call can go on from there.
    buffer[n] = '\0';
    *cursor = p;
    return n;
}

KYRU_SEAM int MKP_parseElement(const char **, int, RequestList *)
{
    KYRU_SEAM_ONCE("MKP_parseElement");
    return 0;
}

KYRU_SEAM void MKP_initDeckStore() { KYRU_SEAM_ONCE("MKP_initDeckStore"); }

KYRU_SEAM const char *MKP_findCard(const char *deck, const char *card)
{
    KYRU_SEAM_ONCE("MKP_findCard");
    kyru_syslog(LOG_DEBUG, "deck store: no card %s/%s", deck ? deck : "", card ? card : "");
    return nullptr;
}
