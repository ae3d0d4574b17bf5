/*
 * The five screen regions as the dispatcher sees them: a record with four operations (reset,
 * prepare, paint, handle a key or message) and the flags the engine keeps for each. The regions'
 * own records and operations come from the card page and its painters.
 */
#pragma once
#include <cstdint>

struct AppRecord;
struct ScreenRegion;

struct ScreenRegionOps {
    void (*reset)(ScreenRegion *region);
    void (*prepare)(ScreenRegion *region);
    void (*paint)(ScreenRegion *region);
    int (*handleKey)(ScreenRegion *region, int value, uintptr_t word); /* 1 when taken */
};

enum { REGION_STATUS = 0, REGION_SOFTKEYS = 1, REGION_LABELS = 2, REGION_BODY = 3, REGION_PROMPT = 4 };

struct ScreenRegion {
    void *instances;         /* element instances of this paint pass */
    void *previousInstances; /* and of the previous one */
    uint8_t fresh;           /* set by reset, cleared by prepare */
    uint8_t changed;         /* repaint after prepare */
    uint8_t number;          /* 15 + region number */
    uint8_t dirty;           /* paint at the next repaint */
    void *data;
    const ScreenRegionOps *ops;
    AppRecord *owner;
};

/* Sets up region n (0-4) for the engine: its record and operations. */
void GUI_initRegion(int n, ScreenRegion *region);
