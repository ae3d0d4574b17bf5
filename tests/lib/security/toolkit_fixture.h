// Keys, signatures and certificates made by each test with the toolkit, so that no sample file is
// needed: RSA keys of a chosen size, raw PKCS#1 type-1 signatures, and DER certificates signed by
// any key with any digest and any validity window.
#pragma once
#include "kyru/security.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using Bytes = std::vector<unsigned char>;

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey makeRsaKey(unsigned bits)
{
    return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}

inline Pkey makeEcKey() { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

inline Bytes bignumParam(EVP_PKEY *key, const char *name)
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return {};
    Bytes out(size_t(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return out;
}

inline Bytes derPublicKey(EVP_PKEY *key)
{
    unsigned char *der = nullptr;
    int n = i2d_PublicKey(key, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    OPENSSL_free(der);
    return out;
}

// A PKCS#1 v1.5 type-1 signature over the data as given (no digest added).
inline Bytes signRaw(EVP_PKEY *key, const Bytes &data)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    Bytes sig(size_t(EVP_PKEY_get_size(key)));
    size_t n = sig.size();
    bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_sign(ctx, sig.data(), &n, data.data(), data.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return {};
    sig.resize(n);
    return sig;
}

struct CertOptions {
    const char *subject = "handset";
    const char *issuer = "handset";
    const EVP_MD *digest = nullptr; // SHA-256 when none
    long notBeforeDays = -1;
    long notAfterDays = 365;
};

// A DER certificate for the subject key, signed with the issuer key.
inline Bytes makeCertificate(EVP_PKEY *subjectKey, EVP_PKEY *issuerKey, const CertOptions &o = {})
{
    X509 *x = X509_new();
    auto name = [](const char *cn) {
        X509_NAME *n = X509_NAME_new();
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
        return n;
    };
    X509_NAME *subject = name(o.subject);
    X509_NAME *issuer = name(o.issuer);
    bool ok = X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), 7) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), o.notBeforeDays * 86400) &&
              X509_gmtime_adj(X509_getm_notAfter(x), o.notAfterDays * 86400) &&
              X509_set_subject_name(x, subject) == 1 && X509_set_issuer_name(x, issuer) == 1 &&
              X509_set_pubkey(x, subjectKey) == 1 && X509_sign(x, issuerKey, o.digest ? o.digest : EVP_sha256()) > 0;
    X509_NAME_free(subject);
    X509_NAME_free(issuer);
    Bytes out;
    unsigned char *der = nullptr;
    int n = ok ? i2d_X509(x, &der) : 0;
    if (n > 0)
        out.assign(der, der + n);
    OPENSSL_free(der);
    X509_free(x);
    return out;
}

// A descriptor and the bytes it points into, kept together.
struct TestKey {
    Bytes first;
    Bytes second;
    RsaKeySpec descriptor{};

    static TestKey raw(const Bytes &exponent, const Bytes &modulus)
    {
        TestKey k;
        k.first = exponent;
        k.second = modulus;
        k.descriptor = {KYRU_RSA_KEY_RAW, k.first.data(), int32_t(k.first.size()), k.second.data(), int32_t(k.second.size())};
        return k;
    }
    static TestKey rawOf(EVP_PKEY *key)
    {
        return raw(bignumParam(key, OSSL_PKEY_PARAM_RSA_E), bignumParam(key, OSSL_PKEY_PARAM_RSA_N));
    }
    static TestKey der(int32_t kind, const Bytes &bytes)
    {
        TestKey k;
        k.first = bytes;
        k.descriptor = {kind, k.first.data(), int32_t(k.first.size()), nullptr, 0};
        return k;
    }
    // Copies point into their own bytes.
    TestKey() = default;
    TestKey(const TestKey &o) : first(o.first), second(o.second), descriptor(o.descriptor) { repoint(); }
    TestKey &operator=(const TestKey &o)
    {
        first = o.first;
        second = o.second;
        descriptor = o.descriptor;
        repoint();
        return *this;
    }
    void repoint()
    {
        descriptor.data1 = first.empty() ? nullptr : first.data();
        descriptor.data2 = second.empty() ? nullptr : second.data();
    }
};
