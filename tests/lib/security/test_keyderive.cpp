// The key derivation from the manufacturing record and the key-file password made from it.
#include "kyru/security.h"
#include "lib/security/security_private.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <gtest/gtest.h>

namespace {

// Only the manufacturing record is read, and without the manager's process: the block alone will do.
struct KeyDerivation : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        setSerial("FCH1234A0BC");
    }
    // The block must not outlive a test: KeyDerivationWithoutBlock at the end depends on finding
    // none.
    void TearDown() override { cfgmgr_sim_remove_block(); }
    static void setSerial(const char *serial)
    {
        MfgInfo &info = cfgmgr_sim_block()->mfgInfo;
        // Clearing the whole field first and copying at most its size less one leaves no tail of
        // an earlier serial and keeps a NUL at the end, even for a serial that would fill the
        // field.
        memset(info.serialNumber, 0, sizeof info.serialNumber);
        strncpy(info.serialNumber, serial, sizeof info.serialNumber - 1);
    }
    // The key for a seed as bytes, or "" when it was not derived.
    static std::string keyFor(const char *seed)
    {
        unsigned char *key = nullptr;
        int32_t length = 0;
        if (GetSystemEncryptKey(seed, &key, &length) != 0)
            return "";
        EXPECT_EQ(length, 32);
        EXPECT_EQ(key[32], 0) << "a zeroed 33-byte allocation";
        // The length is given explicitly because a key is raw bytes and may contain a zero, where
        // a C-string constructor would stop.
        std::string out(reinterpret_cast<char *>(key), 32);
        free(key);
        return out;
    }
    // The key-file password as a string, or "" when the call fails. Callers check for 16
    // characters first, since two failed calls would compare equal.
    static std::string password()
    {
        char *text = nullptr;
        if (GetCertProtectPassword(&text) != 0)
            return "";
        std::string out(text);
        free(text);
        return out;
    }
};

TEST_F(KeyDerivation, TheKeyFollowsTheSeedAndTheHandset)
{
    std::string key = keyFor("configuration");
    // Must come before the comparisons: if derivation failed, both sides of the next check would
    // be "" and it would pass for nothing.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(keyFor("configuration"), key) << "the same handset and seed always give the same key";
    EXPECT_NE(keyFor("configuratioN"), key);
    EXPECT_NE(keyFor(""), key);
    setSerial("FCH1234A0BD");
    EXPECT_NE(keyFor("configuration"), key) << "another handset, another key";
}

TEST_F(KeyDerivation, OnlyTheFirstFiftyBytesOfTheSeedCount)
{
    std::string fifty(50, 's');
    // 58 bytes against their first 50. If both derivations failed, the two empty results would
    // match here, but the next check would then fail. That check also shows that the fiftieth byte
    // still counts.
    EXPECT_EQ(keyFor((fifty + "and more").c_str()), keyFor(fifty.c_str()));
    EXPECT_NE(keyFor(fifty.substr(0, 49).c_str()), keyFor(fifty.c_str()));
}

TEST_F(KeyDerivation, MissingArgumentsFail)
{
    // Just some non-null address; with the calls expected to fail, it is neither read nor freed.
    unsigned char *key = reinterpret_cast<unsigned char *>(this);
    int32_t length = 0;
    EXPECT_EQ(GetSystemEncryptKey(nullptr, &key, &length), -1);
    EXPECT_EQ(GetSystemEncryptKey("seed", nullptr, &length), -1);
    EXPECT_EQ(GetSystemEncryptKey("seed", &key, nullptr), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(GetCertProtectPassword(nullptr), -1);
}

TEST_F(KeyDerivation, ThePasswordIsSixteenPrintableCharactersPerHandset)
{
    std::string first = password();
    ASSERT_EQ(first.size(), 16u);
    // 33 to 126 is '!' to '~', the printable ASCII range without the space.
    for (char c : first)
        EXPECT_TRUE(c >= 33 && c <= 126) << int(c);
    EXPECT_EQ(password(), first);
    setSerial("FCH9999Z9ZZ");
    std::string other = password();
    EXPECT_EQ(other.size(), 16u);
    EXPECT_NE(other, first);
}

TEST_F(KeyDerivation, NeitherKeyNorPasswordIsLogged)
{
    LogCapture log;
    std::string text = password();
    std::string key = keyFor("configuration");
    // An empty string is found in every line, so a failed derivation has to stop the test here
    // before the search gives misleading failures.
    ASSERT_EQ(text.size(), 16u);
    for (const LogCapture::Line &line : log.lines()) {
        EXPECT_EQ(line.text.find(text), std::string::npos) << line.text;
        // Looking for the first 8 raw bytes also catches a line that holds only the beginning of
        // the key.
        EXPECT_EQ(line.text.find(key.substr(0, 8)), std::string::npos) << line.text;
    }
}

// Each key byte maps into 33-126: its value modulo 127, moved up by 33 when 32 or less.
TEST(KeyFilePassword, KeyBytesMapToPrintableCharacters)
{
    const struct {
        // The values sit on both sides of each edge. 159 % 127 is 32, moved up to 65; 160 % 127 is
        // 33 and stays. 254 % 127 is 0 and gives 33, and 255 gives 1 and so 34.
        unsigned char key;
        char password;
    } cases[] = {{0, 33}, {1, 34}, {32, 65}, {33, 33}, {126, 126}, {127, 33}, {159, 65}, {160, 33}, {253, 126},
                 {254, 33}, {255, 34}};
    for (const auto &c : cases) {
        unsigned char key[32];
        // All 32 key bytes are equal, so the first and the last password character can be checked
        // against one expected value.
        memset(key, c.key, sizeof key);
        char text[17];
        // Filled with 'x' so that the NUL found at index 16 must have been written by the
        // function.
        memset(text, 'x', sizeof text);
        kyru_password_from_key(key, text);
        EXPECT_EQ(text[0], c.password) << int(c.key);
        EXPECT_EQ(text[15], c.password) << int(c.key);
        EXPECT_EQ(text[16], '\0');
    }
}

// Without the configuration block every handset would derive one and the same key.
TEST(KeyDerivationWithoutBlock, NothingIsDerived)
{
    // The variable's own address serves as a non-null start value, so the null expected below
    // shows that a failed call clears the caller's pointer. The text pointer further down is set
    // up the same way.
    unsigned char *key = reinterpret_cast<unsigned char *>(&key);
    int32_t length = 0;
    EXPECT_EQ(GetSystemEncryptKey("seed", &key, &length), -1);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(length, 0);
    char *text = reinterpret_cast<char *>(&text);
    EXPECT_EQ(GetCertProtectPassword(&text), -1);
    EXPECT_EQ(text, nullptr);
}

} // namespace
