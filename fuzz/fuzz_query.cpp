// Request strings come from other processes and from phone-service pages: the query parser must
// take any bytes without reading or writing out of bounds or leaking.
#include "gui/base/reqlist.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    RequestList *list = GUI_newStringList();
    GUI_parseQueryString(text.c_str(), list);
    RequestListIter *it = GUI_listIterBegin(list);
    for (; !GUI_listIterAtEnd(it); GUI_listIterNext(it))
        (void)GUI_listIterValue(it);
    GUI_listIterEnd(it);
    GUI_freeRequestList(list);
    return 0;
}
