// Signature recovery and certificate signature checks with keys and certificates made by each test.
#include "tests/lib/security/toolkit_fixture.h"

#include <algorithm>
#include <cstring>
#include <openssl/bn.h>
#include <openssl/err.h>

namespace {

// A SHA-1 DigestInfo record as signers wrap it: 15 bytes of header and the 20-byte digest of "abc".
Bytes sha1DigestRecord()
{
    Bytes record = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    unsigned char digest[20];
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(PK_compute_sha1_hash(digest, abc, 3), 1);
    // 15 + 20 gives the 35 bytes that the offsets in the recovery test are counted from.
    record.insert(record.end(), digest, digest + 20);
    return record;
}

// Gives each test a new 1024-bit key, the digest record and that record signed with the key. The
// tests work on copies of the signature, because rsa() replaces its input in place.
struct Recovery : ::testing::Test {
    void SetUp() override
    {
        key = makeRsaKey(1024);
        ASSERT_TRUE(key);
        record = sha1DigestRecord();
        signature = signRaw(key.get(), record);
        // 1024 bits are 128 bytes: a signature is as long as the modulus, and the literal lengths
        // and offsets below rely on it.
        ASSERT_EQ(signature.size(), 128u);
    }
    Pkey key;
    Bytes record;
    Bytes signature;
};

TEST_F(Recovery, EveryKindOfKeyOpensTheSignatureIntoTheBufferTail)
{
    Pkey self(makeRsaKey(1024));
    // The certificate carries the signer's key; who signed the certificate does not matter here.
    Bytes cert = makeCertificate(key.get(), self.get(), {.subject = "signer", .issuer = "other"});
    const TestKey keys[] = {TestKey::rawOf(key.get()), TestKey::der(KYRU_RSA_KEY_DER, derPublicKey(key.get())),
                             TestKey::der(KYRU_RSA_KEY_CERT, cert)};
    for (const TestKey &k : keys) {
        SCOPED_TRACE("kind " + std::to_string(k.descriptor.kind));
        // The buffer is both input and output, so each kind of key needs a new copy of the
        // signature.
        Bytes buffer = signature;
        ASSERT_EQ(rsa(buffer.data(), int(buffer.size()), &k.descriptor), 1);
        // The record is placed at the end of the buffer: 128 - 35 = 93. The call returns 1 and not
        // a length, so a caller has to know how long the record is to find where it starts.
        EXPECT_EQ(Bytes(buffer.begin() + 93, buffer.end()), record) << "the 35 bytes land in bytes 93-127";
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 93), Bytes(signature.begin(), signature.begin() + 93))
            << "the bytes before them are left as they were";
    }
}

TEST_F(Recovery, ASignatureThatDoesNotOpenLeavesTheBufferAlone)
{
    Pkey other(makeRsaKey(1024));
    Pkey ec(makeEcKey());
    Bytes tampered = signature;
    // A single flipped bit keeps the length right, so the refusal has to come from what the
    // signature opens into and not from a size check.
    tampered[60] ^= 0x01;
    Bytes longer = signature;
    // 129 bytes for a 128-byte key; the signature in front is intact, so only the length is wrong.
    longer.push_back(0);
    // The genuine modulus goes into the case without an exponent, so that the exponent is the only
    // thing missing there.
    Bytes modulus = bignumParam(key.get(), OSSL_PKEY_PARAM_RSA_N);
    Bytes der = derPublicKey(key.get());
    Bytes cert = makeCertificate(key.get(), key.get());
    struct Case {
        const char *what;
        Bytes buffer;
        TestKey key;
    } cases[] = {
        {"another key", signature, TestKey::rawOf(other.get())},
        {"a changed signature", tampered, TestKey::rawOf(key.get())},
        {"more bytes than the key", longer, TestKey::rawOf(key.get())},
        {"no exponent", signature, TestKey::raw({}, modulus)},
        {"a zero modulus", signature, TestKey::raw({0x01, 0x00, 0x01}, Bytes(128, 0))},
        {"a DER key cut short", signature, TestKey::der(KYRU_RSA_KEY_DER, Bytes(der.begin(), der.begin() + 40))},
        {"a DER key that is not one", signature, TestKey::der(KYRU_RSA_KEY_DER, Bytes(64, 0x5a))},
        {"a certificate cut short", signature, TestKey::der(KYRU_RSA_KEY_CERT, Bytes(cert.begin(), cert.end() - 30))},
        {"a certificate of a key that is not RSA", signature,
         TestKey::der(KYRU_RSA_KEY_CERT, makeCertificate(ec.get(), key.get()))},
        {"kind 0", signature, TestKey::der(0, der)},
        {"kind 4", signature, TestKey::der(4, der)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The call gets a copy, and c.buffer stays as the reference that shows the failed call
        // wrote nothing.
        Bytes buffer = c.buffer;
        EXPECT_EQ(rsa(buffer.data(), int(buffer.size()), &c.key.descriptor), 0);
        EXPECT_EQ(buffer, c.buffer);
    }
}

TEST_F(Recovery, MissingArgumentsFail)
{
    TestKey k = TestKey::rawOf(key.get());
    Bytes buffer = signature;
    EXPECT_EQ(rsa(nullptr, 128, &k.descriptor), 0);
    EXPECT_EQ(rsa(buffer.data(), 0, &k.descriptor), 0);
    EXPECT_EQ(rsa(buffer.data(), -128, &k.descriptor), 0);
    EXPECT_EQ(rsa(buffer.data(), 128, nullptr), 0);
    // One comparison after all the calls is enough, because none of them may change the buffer.
    EXPECT_EQ(buffer, signature);
}

// Recovered data longer than the buffer can only come from a buffer shorter than the key. A raw key
// chosen so that 2^e mod n is a valid type-1 block makes the one-byte buffer {2} open into 40 bytes.
TEST(RecoveryLength, DataLongerThanTheBufferIsRefusedAndTheBufferKept)
{
    // Builds T, a padded block of 128 bytes: 00 01, then 0xff in bytes 2-86, a zero separator at
    // 128 - 41 = 87, and 40 data bytes in 88-127. The data runs from 0x40 to 0x67.
    Bytes block(128, 0xff);
    block[0] = 0x00;
    block[1] = 0x01;
    block[128 - 41] = 0x00;
    for (int i = 0; i < 40; ++i)
        block[size_t(128 - 40 + i)] = static_cast<unsigned char>(0x40 + i); // ends odd, so n is odd
    BIGNUM *t = BN_bin2bn(block.data(), int(block.size()), nullptr);
    BIGNUM *n = BN_new();
    ASSERT_TRUE(t && n);
    // Setting bit 1024 of a new, zero number makes it 2^1024, from which T is then subtracted.
    ASSERT_EQ(BN_set_bit(n, 1024), 1);
    ASSERT_EQ(BN_sub(n, n, t), 1); // n = 2^1024 - T, so 2^1024 = T (mod n)
    Bytes modulus(128);
    // T begins with the bytes 00 01 and so is far below 2^1023. That leaves n above 2^1023, a full
    // 1024 bits filling exactly 128 bytes, and T below n, so the remainder of 2^1024 is T itself.
    ASSERT_EQ(BN_bn2binpad(n, modulus.data(), 128), 128);
    BN_free(t);
    BN_free(n);
    // The exponent bytes are big-endian: 04 00 is 4 * 256 = 1024. Opening the value 2 computes
    // 2^1024 mod n, which is T, so no private key is needed.
    TestKey k = TestKey::raw({0x04, 0x00}, modulus); // e = 1024

    Bytes shortBuffer = {0x02};
    // Placed at the end of a one-byte buffer, 40 bytes would begin 39 bytes before it, so the call
    // has to refuse before it copies anything.
    EXPECT_EQ(rsa(shortBuffer.data(), 1, &k.descriptor), 0);
    EXPECT_EQ(shortBuffer, Bytes{0x02});

    Bytes fullBuffer(128, 0);
    // The same number 2, padded with leading zeros to the key's length. This success shows that
    // the refusal above came from the buffer's size and not from the unusual key.
    fullBuffer[127] = 0x02;
    ASSERT_EQ(rsa(fullBuffer.data(), 128, &k.descriptor), 1) << "the same key opens the same value in a buffer that fits it";
    EXPECT_EQ(Bytes(fullBuffer.end() - 40, fullBuffer.end()), Bytes(block.end() - 40, block.end()));
}

// A certificate authority, a handset certificate it signed, and a stranger's key.
struct Certificates : ::testing::Test {
    void SetUp() override
    {
        // The authority's key is longer than the others, so the leaf carries a 1024-bit key under
        // a 2048-bit signature. The two sizes must not be confused when it is checked.
        ca = makeRsaKey(2048);
        handset = makeRsaKey(1024);
        stranger = makeRsaKey(1024);
        ASSERT_TRUE(ca && handset && stranger);
        caCert = makeCertificate(ca.get(), ca.get(), {.subject = "ca", .issuer = "ca"});
        leaf = makeCertificate(handset.get(), ca.get(), {.subject = "handset", .issuer = "ca"});
        ASSERT_FALSE(caCert.empty());
        ASSERT_FALSE(leaf.empty());
    }
    // The authority's public key in the form asked for. A kind that is neither raw nor DER gets
    // the certificate, so callers pass one of the three defined kinds.
    TestKey caKinds(int kind) const
    {
        if (kind == KYRU_RSA_KEY_RAW)
            return TestKey::rawOf(ca.get());
        if (kind == KYRU_RSA_KEY_DER)
            return TestKey::der(kind, derPublicKey(ca.get()));
        return TestKey::der(kind, caCert);
    }
    static int validate(const Bytes &cert, const TestKey &k)
    {
        // Empty bytes become a null pointer with length 0, which is how the "no certificate" case
        // below reaches the function.
        return rsa_validate_cert(cert.empty() ? nullptr : cert.data(), int(cert.size()), &k.descriptor);
    }
    Pkey ca, handset, stranger;
    Bytes caCert, leaf;
};

TEST_F(Certificates, TheIssuersKeyInEveryFormVerifies)
{
    for (int kind : {KYRU_RSA_KEY_RAW, KYRU_RSA_KEY_DER, KYRU_RSA_KEY_CERT}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        EXPECT_EQ(validate(leaf, caKinds(kind)), 1);
        EXPECT_EQ(validate(caCert, caKinds(kind)), 1) << "a self-signed certificate verifies with its own key";
    }
    // The leaf contains this very key, so the check must use the key it is given and not the one
    // inside the certificate.
    EXPECT_EQ(validate(leaf, TestKey::rawOf(handset.get())), 0) << "the subject's own key did not sign it";
}

TEST_F(Certificates, OlderDigestsVerifyToo)
{
    // The digest is the only thing varied, and no argument tells the check which one was used; it
    // has to follow the certificate itself.
    for (const EVP_MD *md : {EVP_sha1(), EVP_md5()}) {
        SCOPED_TRACE(EVP_MD_get0_name(md));
        Bytes cert = makeCertificate(handset.get(), ca.get(), {.issuer = "ca", .digest = md});
        ASSERT_FALSE(cert.empty());
        EXPECT_EQ(validate(cert, caKinds(KYRU_RSA_KEY_CERT)), 1);
        // The same certificate has to fail under another key, or the success above could mean that
        // older digests skip the check.
        EXPECT_EQ(validate(cert, TestKey::rawOf(stranger.get())), 0);
    }
}

// Only the signature is checked here; whether the dates hold is for the caller, whose clock may not
// be set yet when it asks.
TEST_F(Certificates, DatesAreNotThisChecksBusiness)
{
    // Valid from 30 days ago until yesterday; the next one becomes valid only in 30 days. Both
    // signatures are good, so both must pass.
    Bytes expired = makeCertificate(handset.get(), ca.get(), {.issuer = "ca", .notBeforeDays = -30, .notAfterDays = -1});
    Bytes future = makeCertificate(handset.get(), ca.get(), {.issuer = "ca", .notBeforeDays = 30, .notAfterDays = 60});
    EXPECT_EQ(validate(expired, caKinds(KYRU_RSA_KEY_CERT)), 1);
    EXPECT_EQ(validate(future, caKinds(KYRU_RSA_KEY_DER)), 1);
    // Ignoring the dates must not turn into ignoring the signature: the expired certificate still
    // fails with the wrong key.
    EXPECT_EQ(validate(expired, TestKey::rawOf(stranger.get())), 0);
}

TEST_F(Certificates, AnythingElseFails)
{
    Bytes badSignature = leaf;
    // A DER certificate ends with its signature, so this changes one bit of the signature and
    // leaves every length right. The certificate still parses, and the comparison itself has to
    // fail.
    badSignature.back() ^= 0x01;
    Bytes badBody = leaf;
    const char subject[] = "handset";
    // Finds the 7 letters of the subject, without the literal's NUL. Changing one letter to a
    // capital keeps the encoding's lengths but alters the signed bytes, so the untouched signature
    // no longer fits.
    auto at = std::search(badBody.begin(), badBody.end(), subject, subject + 7);
    // Must stop the test when nothing was found, because the next line writes through the
    // iterator.
    ASSERT_NE(at, badBody.end());
    *at = 'H';
    Bytes strangerCert = makeCertificate(stranger.get(), stranger.get());
    // Names the real authority as issuer but is signed with the stranger's key, so matching names
    // alone must not be enough.
    Bytes strangerSigned = makeCertificate(handset.get(), stranger.get(), {.issuer = "ca"});
    struct Case {
        const char *what;
        Bytes cert;
        TestKey key;
    } cases[] = {
        {"a stranger's certificate as issuer", leaf, TestKey::der(KYRU_RSA_KEY_CERT, strangerCert)},
        {"a stranger's DER key", leaf, TestKey::der(KYRU_RSA_KEY_DER, derPublicKey(stranger.get()))},
        {"signed by a stranger under the issuer's name", strangerSigned, caKinds(KYRU_RSA_KEY_CERT)},
        {"a changed signature", badSignature, caKinds(KYRU_RSA_KEY_CERT)},
        {"a changed subject", badBody, caKinds(KYRU_RSA_KEY_RAW)},
        {"a certificate cut short", Bytes(leaf.begin(), leaf.begin() + long(leaf.size() / 2)),
         caKinds(KYRU_RSA_KEY_CERT)},
        {"bytes that are no certificate", Bytes(300, 0x30), caKinds(KYRU_RSA_KEY_CERT)},
        {"no certificate", Bytes{}, caKinds(KYRU_RSA_KEY_CERT)},
        {"an issuer certificate cut short", leaf,
         TestKey::der(KYRU_RSA_KEY_CERT, Bytes(caCert.begin(), caCert.begin() + 100))},
        {"a DER key that is not one", leaf, TestKey::der(KYRU_RSA_KEY_DER, Bytes(40, 0x02))},
        {"a raw key without a modulus", leaf, TestKey::raw({0x01, 0x00, 0x01}, {})},
        {"kind 0", leaf, TestKey::der(0, caCert)},
        {"kind 7", leaf, TestKey::der(7, caCert)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validate(c.cert, c.key), 0);
    }
    TestKey k = caKinds(KYRU_RSA_KEY_CERT);
    // Here the pointer is good and the length is not, the reverse of what the table covers. A
    // missing key descriptor is tried as well.
    EXPECT_EQ(rsa_validate_cert(leaf.data(), 0, &k.descriptor), 0);
    EXPECT_EQ(rsa_validate_cert(leaf.data(), -5, &k.descriptor), 0);
    EXPECT_EQ(rsa_validate_cert(leaf.data(), int(leaf.size()), nullptr), 0);
}

TEST_F(Certificates, TheCallersToolkitErrorsAreLeftAsTheyWere)
{
    // Starts with an empty queue, so that an entry found at the end can only come from the check.
    ERR_clear_error();
    // The junk serves as both the certificate and the issuer's key, so whichever is parsed first
    // fails.
    Bytes junk(50, 0x30);
    TestKey k = TestKey::der(KYRU_RSA_KEY_CERT, junk);
    EXPECT_EQ(validate(junk, k), 0);
    // Peeking returns the oldest entry without removing it, and 0 when the queue is empty.
    EXPECT_EQ(ERR_peek_error(), 0ul) << "a failed check leaves nothing in the thread's error queue";
}

} // namespace
