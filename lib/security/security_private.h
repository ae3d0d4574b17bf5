/*
 * Library-internal parts of the signature and key-derivation modules: the toolkit key built from a
 * raw exponent and modulus, and the mapping of a derived key to the key-file password.
 */
#pragma once
#include <cstdint>

#include <openssl/evp.h>

// A toolkit RSA public key from unsigned big-endian exponent and modulus, or null. The caller frees
// it with EVP_PKEY_free.
EVP_PKEY *raw_pubkey_to_RSA_internal(const unsigned char *exponent, int exponentLength, const unsigned char *modulus,
                                     int modulusLength);

// The key-file password's 16 printable characters (33-126) and NUL from the first 16 key bytes.
void kyru_password_from_key(const unsigned char *key, char password[17]);
