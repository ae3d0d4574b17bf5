/*
 * UTF-8 helpers of the display texts: decoding one sequence, resolving the phrase references that
 * other processes embed in texts (0x1E or 0x80 followed by a phrase number) into the current
 * language, and shortening phone numbers and names for narrow fields. Texts come from other
 * processes and servers, so no copy ever passes a NUL or the output's size.
 */
#include "kyru/guivar.h"
#include "lib/text/text_private.h"

#include <cstring>

namespace {

constexpr size_t kResolveMax = 256;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

/* Length of the UTF-8 sequence at p (1 to 3): a lead byte whose continuation bytes are missing or
 * wrong is taken alone, so a sequence never swallows the terminating NUL. */
int sequenceLength(const unsigned char *p)
{
    if (p[0] >= 0xC0 && p[0] <= 0xDF && isContinuation(p[1]))
        return 2;
    if (p[0] >= 0xE0 && p[0] <= 0xEF && isContinuation(p[1]) && isContinuation(p[2]))
        return 3;
    return 1;
}

struct Output {
    char *out;
    size_t cap; // NUL included
    size_t used = 0;
    /* Appends n bytes when they and the NUL fit; false (nothing appended) otherwise. */
    bool append(const void *bytes, size_t n)
    {
        if (used + n + 1 > cap)
            return false;
        memcpy(out + used, bytes, n);
        used += n;
        return true;
    }
};

bool isPhraseMarker(unsigned char b) { return b == 0x1E || b == 0x80; }

} // namespace

namespace kyru_text {

size_t resolveMultiLang(int utf8, const char *in, char *out, size_t cap)
{
    if (!out || cap == 0)
        return 0;
    Output o{out, cap};
    const int language = GUI_getLanguage();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in ? in : "");
    while (*p) {
        unsigned char b = *p;
        if (b < 0x80 && b != 0x1E) {
            if (!o.append(p, 1))
                break;
            p++;
        } else if (utf8 && b > 0x80) {
            int n = sequenceLength(p);
            if (!o.append(p, size_t(n)))
                break;
            p += n;
        } else if (isPhraseMarker(b)) {
            unsigned char c = p[1];
            if (c == 0)
                break;
            if (c < 100) {
                char phrase[KYRU_PHRASE_BUFFER_SIZE];
                lookupPhrase(b == 0x1E ? c : 100 + c, false, phrase, sizeof phrase);
                char converted[3 * KYRU_PHRASE_BUFFER_SIZE + 1];
                size_t n = stringToUtf8(language, phrase, converted, sizeof converted);
                if (!o.append(converted, n))
                    break;
                p += 2;
            } else {
                size_t n = 1 + strnlen(reinterpret_cast<const char *>(p + 1), 3);
                if (!o.append(p, n))
                    break;
                p += n;
            }
        } else {
            int length = codePageCharLength(language, p);
            uint32_t code = length == 2 ? (uint32_t(p[0]) << 8 | p[1]) : p[0];
            char utf8Char[4];
            size_t n = charToUtf8(language, code, utf8Char);
            if (!o.append(utf8Char, n))
                break;
            p += length;
        }
    }
    out[o.used] = '\0';
    return o.used;
}

} // namespace kyru_text

extern "C" {

KYRU_API int GUI_decodeUTF8(unsigned int *codePoint, const char *text)
{
    unsigned int scratch;
    unsigned int &cpOut = codePoint ? *codePoint : scratch;
    if (!text) {
        cpOut = 0;
        return 0;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int n = sequenceLength(p);
    if (n == 2)
        cpOut = (unsigned(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    else if (n == 3)
        cpOut = (unsigned(p[0] & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    else
        cpOut = p[0];
    return n;
}

KYRU_API char *resolveMultiLangName(int utf8, char *text, int size)
{
    if (!text)
        return text;
    size_t limit = size <= 0 ? 0 : size_t(size) > kResolveMax ? kResolveMax : size_t(size);
    char result[kResolveMax + 1];
    size_t n = kyru_text::resolveMultiLang(utf8, text, result, limit + 1);
    memcpy(text, result, n + 1);
    return text;
}

KYRU_API const char *truncatephonenumber(const char *number, char *buffer, int n)
{
    if (!number || !buffer || n < 0)
        return number;
    size_t length = strlen(number);
    if (length <= size_t(n))
        return number;
    buffer[0] = '.';
    buffer[1] = '.';
    memcpy(buffer + 2, number + length - size_t(n), size_t(n) + 1);
    return buffer;
}

KYRU_API void truncatenameinfo(char *name, int n)
{
    if (!name || n < 0)
        return;
    size_t length = strlen(name);
    if (length <= size_t(n))
        return;
    const bool withDots = n >= 3;
    size_t cut = withDots ? size_t(n) - 2 : size_t(n);
    // Step back to the start of a character, so that no multi-byte character is split.
    while (cut > 0 && isContinuation(static_cast<unsigned char>(name[cut])))
        cut--;
    if (withDots) {
        name[cut] = '.';
        name[cut + 1] = '.';
        name[cut + 2] = '\0';
    } else {
        name[cut] = '\0';
    }
}

} // extern "C"
