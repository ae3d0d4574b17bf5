/*
 * The utility block GUtilVar: a small block shared with the handset's other processes, which own
 * most of its bytes. This module creates and removes it and sets the few fields every process
 * expects once it exists: a cleared first word, the 0xFF marker and the default firmware image.
 */
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "platform/field.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kFirstWordOffset = 0;
constexpr int kMarkerOffset = 10;
constexpr uint8_t kMarker = 0xFF;
constexpr int kImageNameOffset = 11;
constexpr int kImageNameWidth = 12;
constexpr char kDefaultImageName[] = "KORVELD.zup";
static_assert(sizeof kDefaultImageName <= kImageNameWidth);
static_assert(kImageNameOffset + kImageNameWidth <= KYRU_GUTILVAR_SIZE);

void setDefaults(uint8_t *block)
{
    kyru_put_i32(block + kFirstWordOffset, 0);
    block[kMarkerOffset] = kMarker;
    kyru_field_put(block + kImageNameOffset, kImageNameWidth, kDefaultImageName);
}

} // namespace

int initGUtilVarStruct(void)
{
    int created = init_shstruct(KYRU_GUTILVAR_KEY, KYRU_GUTILVAR_SIZE, KYRU_GUTILVAR_KEY, 1, 0);
    // A block that already existed gets the defaults too.
    void *address = nullptr;
    int semId = -1;
    if (getGUtilVarPoint(&address, &semId) == 0) {
        setDefaults(static_cast<uint8_t *>(address));
        releaseGUtilVarPoint(address, &semId);
    }
    return created;
}

int rmGUtilVarStruct(void)
{
    return rm_shstruct(KYRU_GUTILVAR_KEY, KYRU_GUTILVAR_SIZE, KYRU_GUTILVAR_KEY, 1, 0);
}
