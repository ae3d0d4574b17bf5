// The handset's own key derivation: a 32-byte key from the manufacturing information and a seed
// text, and from it the password of the PKCS#12 key files (phoneKey.pfx) that certificate-based WLAN
// profiles use. The password is stored nowhere; it is derived again whenever it is needed.
//
// The built-in texts below decide the password that the installed key files open with, so they are
// the same in every build and do not become settings: another value would leave those files
// unreadable. Neither they nor anything derived from them is ever logged, and every copy made here
// is wiped before its memory is given back.
#include "kyru/security.h"
#include "kyru/settings.h"
#include "lib/security/security_private.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace {

const size_t kFixedTextLength = 20;
const char kFixedText1[kFixedTextLength + 1] = "dADMt@vSfg~H73~v-yoQ";
const char kFixedText2[kFixedTextLength + 1] = "*Dqe6?KWjn.bwK6DaSH!";
const char kFixedText3[kFixedTextLength + 1] = "C6^3G52m.+In7q%CZ=S!";
const char kPasswordSeed[] = "v@zPkj&gBOsu2UmjGIZ:FM1rR5APH";
static_assert(sizeof kPasswordSeed - 1 == 29, "the password seed is 29 characters");

// The derivation block: fixed text, manufacturing record, fixed text, seed, fixed text, 2 zero bytes.
const size_t kBlockSize = 268;
const size_t kFixed1At = 0;
const size_t kMfgInfoAt = 20;
const size_t kFixed2At = 176;
const size_t kSeedAt = 196;
const size_t kSeedMax = 50;
const size_t kFixed3At = 246;
static_assert(kMfgInfoAt + sizeof(MfgInfo) == kFixed2At, "the manufacturing record ends at the second text");
static_assert(kSeedAt + kSeedMax == kFixed3At, "the seed ends before the third text");
static_assert(kFixed3At + kFixedTextLength <= kBlockSize, "the third text fits the block");

const int32_t kKeyLength = 32;
const size_t kKeyAllocation = 33;
const size_t kSha1Part = 18;
const size_t kMd5Part = 14;
static_assert(kSha1Part + kMd5Part == size_t(kKeyLength), "the key is its two digest parts");

const size_t kPasswordLength = 16;

// Wipes a secret when it goes out of scope, whichever way the function leaves.
struct WipeOnExit {
    void *bytes;
    size_t length;
    ~WipeOnExit() { OPENSSL_cleanse(bytes, length); }
};

void fillBlock(unsigned char *block, const MfgInfo &info, const char *seed)
{
    memset(block, 0, kBlockSize);
    memcpy(block + kFixed1At, kFixedText1, kFixedTextLength);
    memcpy(block + kMfgInfoAt, &info, sizeof info);
    memcpy(block + kFixed2At, kFixedText2, kFixedTextLength);
    memcpy(block + kSeedAt, seed, strnlen(seed, kSeedMax));
    memcpy(block + kFixed3At, kFixedText3, kFixedTextLength);
}

} // namespace

void kyru_password_from_key(const unsigned char *key, char password[17])
{
    for (size_t i = 0; i < kPasswordLength; ++i) {
        unsigned value = key[i] % 127u;
        password[i] = char(value <= 32 ? value + 33 : value);
    }
    password[kPasswordLength] = '\0';
}

KYRU_API int GetSystemEncryptKey(const char *seed, unsigned char **key, int32_t *keyLength)
{
    if (!seed || !key || !keyLength)
        return -1;
    *key = nullptr;
    // Without the manufacturing record every handset would derive the same key, and this one a
    // different key from the one its files were protected with once the record is back.
    MfgInfo info;
    WipeOnExit wipeInfo{&info, sizeof info};
    if (!getMfgInfo(&info))
        return -1;
    unsigned char block[kBlockSize];
    unsigned char sha1[20];
    unsigned char md5[16];
    WipeOnExit wipeBlock{block, sizeof block};
    WipeOnExit wipeSha1{sha1, sizeof sha1};
    WipeOnExit wipeMd5{md5, sizeof md5};
    fillBlock(block, info, seed);
    if (PK_compute_sha1_hash(sha1, block, int(kBlockSize)) != 1)
        return -2;
    if (PK_compute_md5_hash(md5, block, int(kBlockSize)) != 1)
        return -3;
    unsigned char *out = static_cast<unsigned char *>(calloc(1, kKeyAllocation));
    if (!out) {
        kyru_syslog(LOG_ERR, "GetSystemEncryptKey malloc failed\n");
        return -3;
    }
    memcpy(out, sha1, kSha1Part);
    memcpy(out + kSha1Part, md5, kMd5Part);
    *key = out;
    *keyLength = kKeyLength;
    return 0;
}

KYRU_API int GetCertProtectPassword(char **password)
{
    if (!password)
        return -1;
    *password = nullptr;
    unsigned char *key = nullptr;
    int32_t keyLength = 0;
    if (GetSystemEncryptKey(kPasswordSeed, &key, &keyLength) != 0)
        return -1;
    char *text = static_cast<char *>(malloc(kPasswordLength + 1));
    if (text)
        kyru_password_from_key(key, text);
    OPENSSL_cleanse(key, kKeyAllocation);
    free(key);
    if (!text)
        return -1;
    *password = text;
    return 0;
}
