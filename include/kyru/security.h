/*
 * Signatures, certificates, digests and the handset's own key-file password, over the crypto
 * toolkit. Every call builds and frees its own toolkit objects: nothing is shared between calls
 * or threads, and failures are told by the result alone.
 */
#ifndef KYRU_SECURITY_H
#define KYRU_SECURITY_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* What the data of an RsaKeySpec holds. */
enum {
    KYRU_RSA_KEY_RAW = 1,  /* data1: public exponent, data2: modulus (unsigned big-endian) */
    KYRU_RSA_KEY_DER = 2,  /* data1: DER RSAPublicKey (PKCS#1) */
    KYRU_RSA_KEY_CERT = 3, /* data1: DER X.509 certificate whose public key is used */
};

/* A public key as the caller gives it; it stays in the caller's process, so it holds pointers. */
typedef struct RsaKeySpec {
    int32_t kind;
    const unsigned char *data1;
    int32_t length1;
    const unsigned char *data2;
    int32_t length2;
} RsaKeySpec;

/* Opens the RSA signature in buffer[0..length) with the key (PKCS#1 v1.5, type 1). On success the
 * recovered data fills the last bytes of the buffer, the bytes before it are left as they were, and
 * the result is 1; 0 otherwise, with the buffer untouched. */
KYRU_API int rsa(unsigned char *buffer, int length, const RsaKeySpec *key);

/* 1 when the signature of the DER certificate verifies with the key, else 0. Only the signature is
 * checked: validity dates, names and extensions are the caller's business. */
KYRU_API int rsa_validate_cert(const unsigned char *cert, int length, const RsaKeySpec *key);

/* One-shot digests into digest[16] and digest[20]: 1, or 0 for a missing argument, a length of 0
 * or less, or a toolkit failure. */
KYRU_API int PK_compute_md5_hash(unsigned char *digest, const unsigned char *data, int length);
KYRU_API int PK_compute_sha1_hash(unsigned char *digest, const unsigned char *data, int length);

/* A 32-byte key derived from the handset's manufacturing information and the seed text (of which at
 * most 50 bytes count), in a zeroed 33-byte allocation the caller frees; *keyLength becomes 32.
 * 0; -1 for a missing argument or unreadable manufacturing information; -2 when SHA-1 fails; -3 when
 * MD5 fails or memory runs out. */
KYRU_API int GetSystemEncryptKey(const char *seed, unsigned char **key, int32_t *keyLength);

/* The key-file password of certificate-based WLAN profiles: a new 17-byte text (16 printable
 * characters and NUL) the caller wipes and frees. 0, or -1 and none. */
KYRU_API int GetCertProtectPassword(char **password);

KYRU_END_DECLS

#endif
