// The directory's record file is read back after every start, and other programs can write /etc:
// whatever bytes it holds, the loader must stay in bounds, end after a bounded number of lines and
// leave a block whose indexes the directory's calls can walk.
#include "lib/directory/record_file_private.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static PerdirBlock *block = static_cast<PerdirBlock *>(calloc(1, sizeof(PerdirBlock)));
    gDir_initContactBuffers(block);
    gDir_initSpddialBuffers(block);

    std::unique_ptr<PerdirRecordFile> file(gDir_openRecordImage(reinterpret_cast<const char *>(data), size));
    char buffer[kRecordLineBufferSize];
    PerdirContact record;
    int major = 0, minor = 0;
    if (!gDir_readPerdirRec(file.get(), buffer, int(sizeof buffer), &record) || !gDir_parseVersion(buffer, &major, &minor))
        return 0;
    for (int line = 0; line < kPerdirSlots && gDir_readPerdirRec(file.get(), buffer, int(sizeof buffer), &record);
         line++)
        if (record.itemId != 0 && !(record.flags & PERDIR_FLAG_DELETED))
            gDir_loadPerdirRec(block, &record, line, minor != kRecordVersionMinor);
    if (block->nameCount[0] > kPerdirMaxContacts || block->nameCount[1] > kPerdirMaxContacts)
        abort();
    for (int i = 0; i < block->nameCount[0]; i++)
        if (block->nameList[0][i] >= kPerdirSlots)
            abort();
    // What was loaded formats back into lines of the file's width.
    PerdirRecordFile out;
    out.truncate = true;
    for (int slot = 0; slot < kPerdirSlots; slot++)
        if (gDir_writePerdirRec(&out, buffer, int(sizeof buffer), slot, &block->contacts[slot]) !=
            int(kRecordLineLength))
            abort();
    return 0;
}
