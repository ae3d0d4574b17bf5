/*
 * TEMPORARY stand-in for the GUI-block accessors over the temporary store, so that the gui links
 * and runs before the store lands. Delete this file when the store is merged.
 */
#include "kyru/shstruct.h"

#include <cstring>

int getGGuiVarPoint(void **address, int *semId)
{
    return getStructPointer(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0, address, semId);
}

int releaseGGuiVarPoint(void *address, int *semId) { return releaseStructPointer(0, address, semId); }

static int copyValue(int kind, void *dst, const void *src)
{
    switch (kind) {
    case KYRU_VAL_BYTE: memcpy(dst, src, 1); return 0;
    case KYRU_VAL_HALF: memcpy(dst, src, 2); return 0;
    case KYRU_VAL_WORD: memcpy(dst, src, 4); return 0;
    }
    return -1;
}

int getGGuiVarVal(int kind, int offset, void *dest)
{
    void *block = nullptr;
    int semId = -1;
    if (offset < 0 || offset + 4 > KYRU_GGUIVAR_SIZE || getGGuiVarPoint(&block, &semId) != 0)
        return -1;
    int rc = copyValue(kind, dest, static_cast<char *>(block) + offset);
    releaseGGuiVarPoint(block, &semId);
    return rc;
}

int setGGuiVarVal(int kind, int offset, const void *src)
{
    void *block = nullptr;
    int semId = -1;
    if (offset < 0 || offset + 4 > KYRU_GGUIVAR_SIZE || getGGuiVarPoint(&block, &semId) != 0)
        return -1;
    int rc = copyValue(kind, static_cast<char *>(block) + offset, src);
    releaseGGuiVarPoint(block, &semId);
    return rc;
}
