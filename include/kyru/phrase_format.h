/*
 * Phrases used as printf formats. Translations come from a downloaded dictionary file, so a
 * translation is used as a format only when its conversions are those of its English base, in the
 * same order; a "%s" where the English has "%d" would read a pointer from an int. Header-only, so
 * that the gui program's dictionary loader applies the same rule when it reads the file.
 */
#pragma once
#include <cstddef>
#include <string>

namespace kyru_phrase_format {

inline bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'' || c == 'I'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

/* The class of a conversion character: what argument it reads. 0 for one we do not accept (%n
 * writes through its argument and is never accepted). */
inline char conversionClass(char c)
{
    switch (c) {
    case 'd': case 'i': return 'i';
    case 'u': case 'o': case 'x': case 'X': return 'u';
    case 'c': return 'c';
    case 's': return 's';
    case 'p': return 'p';
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': return 'f';
    default: return 0;
    }
}

/* Appends one token per argument the format reads (the length modifier and class of each
 * conversion, 'w' for a '*' width or precision) to `sig`. Scans at most `max` bytes. False when the
 * format has a conversion we refuse: %n, positional arguments, unknown or unfinished conversions. */
inline bool signature(const char *format, size_t max, std::string &sig)
{
    sig.clear();
    if (!format)
        return true;
    size_t i = 0;
    auto at = [&](size_t k) { return k < max ? format[k] : '\0'; };
    while (at(i)) {
        if (at(i) != '%') {
            i++;
            continue;
        }
        i++;
        if (at(i) == '%') {
            i++;
            continue;
        }
        while (isFlag(at(i)))
            i++;
        if (at(i) == '*') {
            sig += 'w';
            i++;
        }
        while (isDigit(at(i)))
            i++;
        if (at(i) == '$')
            return false;
        if (at(i) == '.') {
            i++;
            if (at(i) == '*') {
                sig += 'w';
                i++;
            }
            while (isDigit(at(i)))
                i++;
        }
        std::string length;
        while (at(i) == 'h' || at(i) == 'l' || at(i) == 'L' || at(i) == 'q' || at(i) == 'j' || at(i) == 'z' ||
               at(i) == 'Z' || at(i) == 't') {
            length += at(i);
            i++;
            if (length.size() > 2)
                return false;
        }
        char cls = conversionClass(at(i));
        if (!cls)
            return false;
        sig += length;
        sig += cls;
        sig += ';';
        i++;
    }
    return true;
}

/* True when `candidate` may stand in for `base` as a format: both are acceptable formats and read
 * the same arguments. A phrase without an English base reads no arguments. */
inline bool sameConversions(const char *base, size_t baseMax, const char *candidate, size_t candidateMax)
{
    std::string a, b;
    return signature(base, baseMax, a) && signature(candidate, candidateMax, b) && a == b;
}

} // namespace kyru_phrase_format
