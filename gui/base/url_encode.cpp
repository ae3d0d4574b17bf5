/*
 * Percent-encoding of the parameters that go into service URLs. Every byte of 0x80 or above and the
 * characters that would end or change a URL's parameters are written as "%" and two lower-case hex
 * digits; a server that speaks Unicode gets the text as UTF-8 first.
 *
 * An encoded byte takes three, so the result is sized for the whole text (at least the 256 bytes
 * callers have always been given) and nothing is ever cut.
 */
#include "gui/base/url_encode.h"
#include "kyru/guivar.h"
#include "kyru/callctl.h"
#include "kyru/directory.h"
#include "kyru/evmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t ENCODED_MIN_BYTES = 256;
constexpr size_t UTF8_LIMIT = 256;

constexpr char kSpecial[] = " <>\"#%{}|+&$@=?!;:,\\^~[]`";

bool needsEscape(unsigned char c) { return c >= 0x80 || (c && strchr(kSpecial, c)); }

} // namespace

char *STR_urlEncode(const char *text)
{
    if (!text)
        text = "";
    char utf8[UTF8_LIMIT];
    if (getUnicodeKV() == 1) {
        utf8[0] = '\0';
        ConvertString2UTF8(text, utf8, int(sizeof utf8));
        utf8[sizeof utf8 - 1] = '\0';
        text = utf8;
    }
    size_t length = strlen(text);
    size_t size = length * 3 + 1 > ENCODED_MIN_BYTES ? length * 3 + 1 : ENCODED_MIN_BYTES;
    char *out = static_cast<char *>(calloc(1, size));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (needsEscape(*p))
            n += size_t(snprintf(out + n, size - n, "%%%02x", *p));
        else
            out[n++] = char(*p);
    }
    return out;
}
