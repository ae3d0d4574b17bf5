/*
 * The five screen regions as the dispatcher sets them up. The region record itself (four operations
 * and the flags the engine keeps for each) is one of the region records (region_records.h).
 */
#pragma once
#include <cstdint>

#include "gui/render/region_records.h"

/* A region's number as the element instances know it (ScreenRegion::number): this plus its index. */
enum { REGION_NUMBER_BASE = 15 };

/* Sets up region n (0-4) for the engine: its record and operations. */
void GUI_initRegion(int n, ScreenRegion *region);
