// Call-log files are read back after restarts and power cuts, and other programs can write /etc:
// whatever bytes a file holds, the loader must stay in bounds and hand on only lists whose links
// are sound (every later walk under the block's lock relies on it).
#include "lib/state/calllog_private.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CidList list;
    std::string why;
    int orphans = 0;
    if (!cid_parse_file(reinterpret_cast<const char *>(data), size, &list, &why) ||
        !cid_check_links(&list, &orphans, &why))
        return 0;
    // A list that passed is walked as the operations walk it: it must end within 99 steps.
    int steps = 0;
    for (int at = list.newest; at != -1; at = list.slots[at].next)
        if (at < 0 || at >= KYRU_CID_SLOTS || ++steps > KYRU_CID_SLOTS)
            abort();
    (void)cid_format_file(list);
    return 0;
}
