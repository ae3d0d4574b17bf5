// Signature recovery and certificate signature checks over the crypto toolkit. Keys come from the
// caller's RsaKeySpec: a raw exponent and modulus, a DER RSA public key, or a DER certificate. Every
// call builds and frees its own toolkit objects, and leaves the thread's toolkit error queue as it
// found it, so that a host process reading its own errors never sees ours.
#include "kyru/security.h"
#include "lib/security/security_private.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct X509Free {
    void operator()(X509 *p) const { X509_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Errors raised while a call runs are dropped when it returns; earlier ones stay.
struct ToolkitErrorScope {
    ToolkitErrorScope() { ERR_set_mark(); }
    ~ToolkitErrorScope() { ERR_pop_to_mark(); }
    ToolkitErrorScope(const ToolkitErrorScope &) = delete;
    ToolkitErrorScope &operator=(const ToolkitErrorScope &) = delete;
};

bool hasBytes(const unsigned char *data, int length) { return data && length > 0; }

Cert decodeCertificate(const unsigned char *der, int length)
{
    if (!hasBytes(der, length))
        return nullptr;
    const unsigned char *p = der;
    return Cert(d2i_X509(nullptr, &p, length));
}

Pkey decodeRsaPublicKey(const unsigned char *der, int length)
{
    if (!hasBytes(der, length))
        return nullptr;
    const unsigned char *p = der;
    return Pkey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length));
}

Pkey certificateKey(const unsigned char *der, int length)
{
    Cert cert = decodeCertificate(der, length);
    return Pkey(cert ? X509_get_pubkey(cert.get()) : nullptr);
}

// The key of a descriptor. Signature recovery needs an RSA key whatever the kind; a certificate
// check takes the issuer's key as the certificate holds it.
Pkey keyOf(const RsaKeySpec *descriptor, bool rsaOnly)
{
    if (!descriptor)
        return nullptr;
    Pkey key;
    switch (descriptor->kind) {
    case KYRU_RSA_KEY_RAW:
        key.reset(raw_pubkey_to_RSA_internal(descriptor->data1, descriptor->length1, descriptor->data2, descriptor->length2));
        break;
    case KYRU_RSA_KEY_DER:
        key = decodeRsaPublicKey(descriptor->data1, descriptor->length1);
        break;
    case KYRU_RSA_KEY_CERT:
        key = certificateKey(descriptor->data1, descriptor->length1);
        break;
    default:
        return nullptr;
    }
    if (key && rsaOnly && !EVP_PKEY_is_a(key.get(), "RSA"))
        return nullptr;
    return key;
}

// The data inside the signature, or an empty vector when it does not open with the key.
std::vector<unsigned char> recoverSigned(EVP_PKEY *key, const unsigned char *signature, int length)
{
    int size = EVP_PKEY_get_size(key);
    if (size <= 0)
        return {};
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    std::vector<unsigned char> out(static_cast<size_t>(size));
    size_t outLength = out.size();
    if (EVP_PKEY_verify_recover(ctx.get(), out.data(), &outLength, signature, size_t(length)) <= 0 || outLength == 0 ||
        outLength > out.size())
        return {};
    out.resize(outLength);
    return out;
}

} // namespace

EVP_PKEY *raw_pubkey_to_RSA_internal(const unsigned char *exponent, int exponentLength, const unsigned char *modulus,
                                     int modulusLength)
{
    if (!hasBytes(exponent, exponentLength) || !hasBytes(modulus, modulusLength))
        return nullptr;
    Bn e(BN_bin2bn(exponent, exponentLength, nullptr));
    Bn n(BN_bin2bn(modulus, modulusLength, nullptr));
    if (!e || !n)
        return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return key;
}

KYRU_API int rsa(unsigned char *buffer, int length, const RsaKeySpec *key)
{
    if (!hasBytes(buffer, length))
        return 0;
    ToolkitErrorScope errors;
    Pkey pkey = keyOf(key, true);
    if (!pkey)
        return 0;
    std::vector<unsigned char> data = recoverSigned(pkey.get(), buffer, length);
    if (data.empty() || data.size() > size_t(length))
        return 0;
    memcpy(buffer + (size_t(length) - data.size()), data.data(), data.size());
    return 1;
}

KYRU_API int rsa_validate_cert(const unsigned char *cert, int length, const RsaKeySpec *key)
{
    if (!hasBytes(cert, length) || !key)
        return 0;
    ToolkitErrorScope errors;
    Cert subject = decodeCertificate(cert, length);
    if (!subject)
        return 0;
    Pkey issuerKey = keyOf(key, false);
    if (!issuerKey)
        return 0;
    return X509_verify(subject.get(), issuerKey.get()) == 1 ? 1 : 0;
}
