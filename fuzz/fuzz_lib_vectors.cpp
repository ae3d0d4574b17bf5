// Test-vector files and dotted addresses are typed by people and fetched from servers: whatever
// text arrives, the parsers must stay inside it, and every field they fill must lie within it.
#include "kyru/fips.h"
#include "kyru/netutil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkInside(const char *field, const char *text, size_t size)
{
    if (field && (field < text || field > text + size))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';

    unsigned char bytes[6];
    char back[32];
    for (int count = 0; count <= 6; count++)
        if (StringToIpAddr_(bytes, text, count) == 1)
            IpAddrToString_(bytes, back, count);

    parseFIPSTestFile(text);
    const FipsTestData &d = fipsTestData;
    const char *fields[] = {d.library, d.test, d.testType, d.key, d.key1, d.key2,
                            d.key3, d.iv, d.plainText, d.cipherText, d.message, d.seed};
    for (const char *f : fields)
        checkInside(f, text, size);
    free(text);
    return 0;
}
