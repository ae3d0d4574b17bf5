// The one-shot digests against the published MD5 and SHA-1 test vectors.
#include "kyru/security.h"

#include <cstdio>
#include <string>
#include <gtest/gtest.h>

namespace {

std::string hex(const unsigned char *bytes, size_t n)
{
    std::string out;
    // Two hex digits and the NUL that snprintf adds. "%02x" keeps the leading zero, so 0x0a gives
    // "0a" and a digest of n bytes always gives 2n characters.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

const unsigned char *bytesOf(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

TEST(Digests, PublishedVectors)
{
    struct Case {
        std::string data;
        const char *md5;
        const char *sha1;
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case &c : cases) {
        // Cut to 20 characters so that a failure in the million-byte case does not print all of
        // its data.
        SCOPED_TRACE(c.data.substr(0, 20));
        unsigned char md5[16], sha1[20];
        // ASSERT rather than EXPECT: the two arrays start uninitialised, so after a failed call
        // there would be no digest for hex() to read.
        ASSERT_EQ(PK_compute_md5_hash(md5, bytesOf(c.data), int(c.data.size())), 1);
        ASSERT_EQ(PK_compute_sha1_hash(sha1, bytesOf(c.data), int(c.data.size())), 1);
        EXPECT_EQ(hex(md5, 16), c.md5);
        EXPECT_EQ(hex(sha1, 20), c.sha1);
    }
}

TEST(Digests, MissingArgumentsOrNoBytesFailAndWriteNothing)
{
    const unsigned char abc[] = {'a', 'b', 'c'};
    unsigned char out[20] = {};
    using Fn = int (*)(unsigned char *, const unsigned char *, int);
    for (Fn fn : {Fn(PK_compute_md5_hash), Fn(PK_compute_sha1_hash)}) {
        EXPECT_EQ(fn(out, abc, 0), 0);
        EXPECT_EQ(fn(out, abc, -1), 0);
        EXPECT_EQ(fn(out, nullptr, 3), 0);
        EXPECT_EQ(fn(nullptr, abc, 3), 0);
        // The buffer is zeroed once, before the loop, and never reset, so a write by an earlier
        // call of either function would show here. Twenty zero bytes give 40 '0' characters.
        EXPECT_EQ(hex(out, 20), std::string(40, '0'));
    }
}

} // namespace
