/*
 * Fixed-width fields of records that cross a process boundary or live in shared memory or files.
 * The handset is 32-bit little-endian; fields may be unaligned, so they are read and written
 * byte-wise. Text copies are always bounded, and text read out is always terminated.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t kyru_get_u16(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t kyru_get_u32(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline int32_t kyru_get_i32(const void *p) { return int32_t(kyru_get_u32(p)); }
inline void kyru_put_u16(void *p, uint16_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
inline void kyru_put_u32(void *p, uint32_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
inline void kyru_put_i32(void *p, int32_t v) { kyru_put_u32(p, uint32_t(v)); }

/* Copies text into a field of `width` bytes, zero-filling the rest. With `terminate` the last byte
 * is always NUL (at most width-1 characters); without, a text of exactly `width` fills the field. */
inline void kyru_field_put(void *field, size_t width, const char *text, bool terminate = true)
{
    char *f = static_cast<char *>(field);
    memset(f, 0, width);
    if (!text || width == 0)
        return;
    size_t n = strnlen(text, width);
    if (terminate && n >= width)
        n = width - 1;
    memcpy(f, text, n);
}

/* Reads a field of `width` bytes into out (capacity outSize), always terminated. Returns the length. */
inline size_t kyru_field_get(char *out, size_t outSize, const void *field, size_t width)
{
    if (!out || outSize == 0)
        return 0;
    size_t n = field ? strnlen(static_cast<const char *>(field), width) : 0;
    if (n >= outSize)
        n = outSize - 1;
    if (n)
        memcpy(out, field, n);
    out[n] = '\0';
    return n;
}

/* Bounded copy into a C buffer, always terminated (like strlcpy). */
inline size_t kyru_copy(char *dst, size_t size, const char *src)
{
    return kyru_field_get(dst, size, src, src ? strlen(src) : 0);
}
