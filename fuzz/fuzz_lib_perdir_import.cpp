// Exchange files come from other programs and from users: whatever bytes an XML or CSV file
// holds, the importers must stay in bounds, end, and leave only contacts whose texts fit their
// fields, within the directory's limit. The first byte chooses the format and the modes.
#include "lib/directory/exchange_private.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <size_t N> void expectTerminated(const char (&field)[N])
{
    if (memchr(field, '\0', N) == nullptr)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static PerdirBlock *block = static_cast<PerdirBlock *>(calloc(1, sizeof(PerdirBlock)));
    gDir_initContactBuffers(block);
    gDir_initSpddialBuffers(block);
    uint8_t choice = data[0];
    const char *text = reinterpret_cast<const char *>(data + 1);
    int mode = 2 + (choice >> 1 & 1);
    int merge = 1 + (choice >> 2 & 1);
    int imported = (choice & 1) ? perdir_csv_import(block, text, size - 1, mode, merge)
                                : perdir_xml_import(block, text, size - 1, mode, merge);
    if (imported < 0 || block->nameCount[0] > kPerdirMaxContacts)
        abort();
    for (int i = 0; i < block->nameCount[0]; i++) {
        int slot = block->nameList[0][i];
        if (slot >= kPerdirSlots)
            abort();
        const PerdirContact &c = block->contacts[slot];
        expectTerminated(c.uuid);
        expectTerminated(c.firstName);
        expectTerminated(c.email);
        for (const auto &p : c.phone)
            expectTerminated(p);
    }
    // What came in goes out again in both formats.
    (void)perdir_xml_export_text(block);
    (void)perdir_csv_export_text(block);
    return 0;
}
