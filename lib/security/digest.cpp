// One-shot MD5 and SHA-1 digests of a caller's bytes.
#include "kyru/security.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

int digestOf(const EVP_MD *md, unsigned char *digest, const unsigned char *data, int length)
{
    // A zero length fails here rather than giving the digest of an empty message.
    if (!digest || !data || length <= 0 || !md)
        return 0;
    // Errors raised after this mark are dropped below; the caller's earlier ones stay queued.
    ERR_set_mark();
    int ok = EVP_Digest(data, size_t(length), digest, nullptr, md, nullptr);
    ERR_pop_to_mark();
    return ok == 1 ? 1 : 0;
}

} // namespace

// digest must have room for 16 bytes.
KYRU_API int PK_compute_md5_hash(unsigned char *digest, const unsigned char *data, int length)
{
    return digestOf(EVP_md5(), digest, data, length);
}

// digest must have room for 20 bytes.
KYRU_API int PK_compute_sha1_hash(unsigned char *digest, const unsigned char *data, int length)
{
    return digestOf(EVP_sha1(), digest, data, length);
}
