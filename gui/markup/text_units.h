/*
 * Units of display text as the layout walks it: a 4-byte inline escape, a whole UTF-8 sequence, or
 * one byte of the code page. An escape cut short by the end of the text is no unit: walking stops
 * there, so nothing ever reads or copies past the terminator.
 */
#pragma once
#include <cstring>

enum { MKP_ESCAPE_INTRODUCER = 0x80, MKP_ESCAPE_BYTES = 4 };

inline int MKP_utf8Length(const unsigned char *p)
{
    int n = p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 1;
    for (int i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return n;
}

/* Bytes of the unit at p; 0 at the end of the text or at an escape cut short. */
inline int MKP_unitLength(const unsigned char *p)
{
    if (!p || !p[0])
        return 0;
    if (p[0] == MKP_ESCAPE_INTRODUCER)
        return p[1] && p[2] && p[3] ? MKP_ESCAPE_BYTES : 0;
    return MKP_utf8Length(p);
}

inline int MKP_unitLength(const char *p) { return MKP_unitLength(reinterpret_cast<const unsigned char *>(p)); }

/* The character of a unit that is no escape: the code point of a UTF-8 sequence, else the byte. */
inline unsigned MKP_unitCharacter(const unsigned char *p, int length)
{
    switch (length) {
    case 2: return unsigned(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return unsigned(p[0] & 0x0F) << 12 | unsigned(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    case 4: return unsigned(p[0] & 0x07) << 18 | unsigned(p[1] & 0x3F) << 12 | unsigned(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    default: return p[0];
    }
}

/* Bytes of the whole units at the start of text that fit in room bytes. */
inline int MKP_unitsThatFit(const char *text, int room)
{
    int taken = 0;
    for (int n; text && (n = MKP_unitLength(text + taken)) > 0 && taken + n <= room;)
        taken += n;
    return taken;
}
