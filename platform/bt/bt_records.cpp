// Reading and writing the fields of the Bluetooth library's records.
#include "platform/bt/bt_api.h"
#include "platform/field.h"

// Fields are put together and taken apart byte by byte, lowest first, so neither the host's byte
// order nor the alignment of the offset matters: bytes 34 12 00 00 read as 0x1234.
uint32_t BT_eventWord(const BtEventRecord *ev, int at)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(ev) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void BT_setEventWord(BtEventRecord *ev, int at, uint32_t value)
{
    uint8_t *p = reinterpret_cast<uint8_t *>(ev) + at;
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(value >> (8 * i));
}

void BT_copyName(char *dest, size_t destSize, const char *field, size_t width)
{
    kyru_field_get(dest, destSize, field, width);
}
