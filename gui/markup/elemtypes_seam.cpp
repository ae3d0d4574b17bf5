/*
 * Stand-ins for the element types until their module lands: no call timer slot, no registry entry,
 * date records kept in a plain list so that they are freed with their region, inline elements 0
 * pixels wide. The spacer names are the element types' fixed table.
 */
#include "gui/markup/elemtypes.h"
#include "platform/seam.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<DateRecord *> dateRecords;
const char *const spacerNames[WDG_BUILTIN_ICONS] = {"LTSPACE3", "LTSPACE6", "LTSPACE8",
                                                     "LTSPACE16", "LTSPACE32", "LTSPACE20"};
} // namespace

KYRU_SEAM int WDG_callTimerSlot(const char *, int *)
{
    KYRU_SEAM_ONCE("WDG_callTimerSlot");
    return 0;
}

KYRU_SEAM void WDG_setCallTimerStart(int, int32_t) { KYRU_SEAM_ONCE("WDG_setCallTimerStart"); }

KYRU_SEAM int WDG_registryEntry(const char *)
{
    KYRU_SEAM_ONCE("WDG_registryEntry");
    return 0;
}

KYRU_SEAM int WDG_builtinIconByName(const char *name)
{
    for (int i = 0; name && i < WDG_BUILTIN_ICONS; i++)
        if (strcmp(spacerNames[i], name) == 0)
            return i;
    return -1;
}

KYRU_SEAM void WDG_addDate(DateRecord *record)
{
    KYRU_SEAM_ONCE("WDG_addDate");
    dateRecords.push_back(record);
}

KYRU_SEAM void WDG_dropDates(ScreenRegion *region)
{
    for (auto it = dateRecords.begin(); it != dateRecords.end();)
        if ((*it)->region == region) {
            free(*it);
            it = dateRecords.erase(it);
        } else {
            ++it;
        }
}

KYRU_SEAM int WDG_inlineWidth(int, int, int)
{
    KYRU_SEAM_ONCE("WDG_inlineWidth");
    return 0;
}
