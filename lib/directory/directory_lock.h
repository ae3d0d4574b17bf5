/*
 * The directory block held for the length of one exported call: attached and locked on entry,
 * released on every way out.
 */
#pragma once
#include "lib/directory/directory_private.h"

struct PerdirHeld {
    PerdirBlock *block = nullptr;
    int lock = -1;
    int result = -1;

    PerdirHeld()
    {
        void *p = nullptr;
        result = gDir_getVarPointer(&p, &lock);
        if (result < 0 || !p)
            result = result < 0 ? result : -1;
        else
            block = static_cast<PerdirBlock *>(p);
    }
    ~PerdirHeld()
    {
        if (block)
            gDir_releaseVarPointer(block, &lock);
    }
    PerdirHeld(const PerdirHeld &) = delete;
    PerdirHeld &operator=(const PerdirHeld &) = delete;
    explicit operator bool() const { return block != nullptr; }
};
