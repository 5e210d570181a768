// The passphrase's key, the loose confirmation rule and the keystream.

#include <openssl/des.h>
#include <openssl/md5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cipher/Cryptcon.h"
#include "keys/PRNG.h"
#include "platform/Errors.h"

using namespace korvanta;

namespace {

std::string hex(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        out += digits;
    }
    return out;
}

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& data)
{
    return hex(data.data(), N);
}

TDesKey openSslKey(const std::string& passphrase)
{
    std::uint8_t digest[16];
    MD5(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), digest);
    TDesKey key{};
    std::copy_n(digest, 8, key.begin());
    return key;
}

// The keystream recomputed with OpenSSL's DES from its defining recurrence:
// block(n) = DES_K(r(n)); r(n+1) = r(n) bytes 1..7, then block(n)[0] XOR feedback.
std::vector<TKeystreamBlock> referenceBlocks(const std::string& passphrase, std::size_t count)
{
    DES_cblock keyBlock;
    const TDesKey key = openSslKey(passphrase);
    std::copy(key.begin(), key.end(), keyBlock);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);

    std::array<std::uint8_t, 8> reg = kInitialRegister;
    std::vector<TKeystreamBlock> blocks;
    for (std::size_t n = 0; n < count; ++n) {
        DES_cblock in;
        DES_cblock out;
        std::copy(reg.begin(), reg.end(), in);
        DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
        TKeystreamBlock block{};
        std::copy(std::begin(out), std::end(out), block.begin());
        blocks.push_back(block);
        std::rotate(reg.begin(), reg.begin() + 1, reg.end());
        reg[7] = static_cast<std::uint8_t>(block[0] ^ kFeedbackByte);
    }
    return blocks;
}

std::vector<TKeystreamBlock> draw(TKeystream& keystream, std::size_t count)
{
    std::vector<TKeystreamBlock> blocks(count);
    for (auto& block : blocks) keystream.Next_Random(block);
    return blocks;
}

}  // namespace

TEST(PassphraseTest, KeyIsTheFirstHalfOfTheDigestOfTheBytesAsTyped)
{
    // RFC 1321 A.5: MD5("") = d41d8cd98f00b204e9800998ecf8427e.
    TDesKey key{};
    PassphraseToKey("", key);
    EXPECT_EQ(hex(key), "D41D8CD98F00B204");

    // Blanks at the ends and letter case are kept: each of these is another key.
    const std::string passphrases[] = {"  abc", "abc", "ABC", "abc ", "kata sandi \xC3\xA9", std::string(5000, 'z')};
    std::vector<std::string> keys;
    for (const std::string& passphrase : passphrases) {
        SCOPED_TRACE(passphrase.substr(0, 20));
        PassphraseToKey(passphrase, key);
        EXPECT_EQ(key, openSslKey(passphrase));
        keys.push_back(hex(key));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

TEST(PassphraseTest, ConfirmationComparesTrimmedTextWithAsciiLettersInOneCase)
{
    struct Case {
        std::string passphrase;
        std::string confirmation;
        bool confirmed;
    };
    const Case cases[] = {
        {"", "", true},
        {"  abc", "ABC", true},                 // leading blanks of the passphrase ignored
        {"   ", "", true},                      // only blanks against nothing
        {"\t\x01kata\r\n", "KATA", true},       // control characters count as blanks
        {"Rahasia", "rAHASIA", true},
        {"a b", "A  B", false},                 // inner blanks count
        {"abc", "abd", false},
        {"\xC3\xA9", "\xC3\x89", false},        // e-acute against E-acute: only a-z change case
        {"abc\xC2\xA0", "abc", false},          // a byte of 128 or more is never trimmed
        {"\xA0" "abc", "abc", false},
        {"stra\xC3\x9F" "e", "STRASSE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.passphrase + "\" vs \"" + c.confirmation + "\"");
        EXPECT_EQ(PassphraseConfirmed(c.passphrase, c.confirmation), c.confirmed);
        EXPECT_EQ(PassphraseConfirmed(c.confirmation, c.passphrase), c.confirmed);
    }
}

TEST(KeystreamTest, BlocksFollowTheRecurrenceFromTheInitialRegister)
{
    for (const std::string passphrase : {"", "rahasia", "  Rahasia", "kata sandi \xC3\xA9"}) {
        SCOPED_TRACE(passphrase);
        TKeystream keystream;
        keystream.init_PRNG(passphrase);
        // 20 blocks: past the 8 after which the register holds only fed-back bytes.
        EXPECT_EQ(draw(keystream, 20), referenceBlocks(passphrase, 20));
        keystream.Close_PRNG();
    }
}

// Pinned once and for all: these blocks decide where every hidden header bit
// goes, so a change here makes earlier pictures unreadable. Recomputed
// independently with OpenSSL's MD5 and DES from the recurrence.
TEST(KeystreamTest, GoldenFirstBlocks)
{
    struct Golden {
        const char* passphrase;
        const char* key;
        const char* blocks[3];
    };
    const Golden goldens[] = {
        {"", "D41D8CD98F00B204", {"C7D13CD4A266FAE4", "F8AFCB7F13A32728", "A47FE7CD267B59EA"}},
        {"rahasia", "AC43724F16E9241D", {"114F7B89B95781BE", "396948EEE45A1FE8", "C2863683EEAD5230"}},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.passphrase);
        TDesKey key{};
        PassphraseToKey(g.passphrase, key);
        EXPECT_EQ(hex(key), g.key);

        TKeystream keystream;
        keystream.init_PRNG(g.passphrase);
        for (const char* expected : g.blocks) {
            TKeystreamBlock block{};
            keystream.Next_Random(block);
            EXPECT_EQ(hex(block), expected);
        }
    }
}

TEST(KeystreamTest, EveryStartBeginsTheSameSequenceAgain)
{
    TKeystream keystream;
    keystream.init_PRNG("rahasia");
    const auto first = draw(keystream, 5);
    keystream.Close_PRNG();

    keystream.init_PRNG("rahasia");
    EXPECT_EQ(draw(keystream, 5), first);

    // A start while running discards the running sequence.
    keystream.init_PRNG("rahasia");
    EXPECT_EQ(draw(keystream, 5), first);

    keystream.init_PRNG("Rahasia");
    EXPECT_NE(draw(keystream, 1)[0], first[0]);
}

namespace {

std::vector<std::string> g_wipedKeys;

void recordWipedKey(std::string_view key) { g_wipedKeys.emplace_back(key); }

}  // namespace

TEST(KeystreamTest, OwnsItsCipherOnlyWhileRunningAndWipesItsKeyOnClose)
{
    g_wipedKeys.clear();
    TCrypto::KeyWipeObserver = recordWipedKey;
    {
        TKeystream keystream;
        TKeystreamBlock block{};
        EXPECT_FALSE(keystream.Running());
        EXPECT_THROW(keystream.Next_Random(block), EInvalidOperation);
        EXPECT_EQ(keystream.ComponentCount(), 0);

        keystream.init_PRNG("rahasia");
        EXPECT_TRUE(keystream.Running());
        EXPECT_EQ(keystream.ComponentCount(), 1);
        keystream.Next_Random(block);

        keystream.Close_PRNG();
        EXPECT_FALSE(keystream.Running());
        EXPECT_EQ(keystream.ComponentCount(), 0);
        EXPECT_THROW(keystream.Next_Random(block), EInvalidOperation);
        ASSERT_EQ(g_wipedKeys.size(), 1u);

        keystream.init_PRNG("rahasia");  // still running when the keystream is destroyed
    }
    TCrypto::KeyWipeObserver = nullptr;

    ASSERT_EQ(g_wipedKeys.size(), 2u);
    for (const std::string& key : g_wipedKeys) {
        EXPECT_GE(key.size(), 8u);
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return c == '\0'; }));
    }
}
