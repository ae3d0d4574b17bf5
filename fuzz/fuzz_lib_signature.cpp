// Signatures, certificates and keys come from servers and files: whatever the bytes, recovery and
// certificate checks must stay in bounds, free what they built and only ever answer 0 or 1.
#include "kyru/security.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 20000)
        return 0;
    // Byte 0 picks the kind, byte 1 where the first piece ends; the rest is cut into three pieces:
    // the certificate or signature, the key's first bytes and its second.
    int32_t kind = data[0] % 5;
    const uint8_t *rest = data + 2;
    size_t restSize = size - 2;
    size_t cut1 = restSize * data[1] / 255;
    size_t cut2 = cut1 + (restSize - cut1) / 2;
    std::vector<unsigned char> first(rest, rest + cut1);
    std::vector<unsigned char> second(rest + cut1, rest + cut2);
    std::vector<unsigned char> third(rest + cut2, rest + restSize);
    RsaKeySpec key = {kind, second.data(), int32_t(second.size()), third.data(), int32_t(third.size())};

    if (rsa_validate_cert(first.data(), int(first.size()), &key) > 1)
        abort();
    std::vector<unsigned char> buffer = first;
    std::vector<unsigned char> before = buffer;
    int opened = rsa(buffer.data(), int(buffer.size()), &key);
    if (opened != 0 && opened != 1)
        abort();
    if (!opened && buffer != before)
        abort();
    return 0;
}
