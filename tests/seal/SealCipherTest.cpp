// TSealCipher against libsodium's one-shot XChaCha20-Poly1305-IETF: the same
// ciphertext and tag for every message size around the 64-byte block and the
// 16-byte Poly1305 block, whatever pieces the message passes in, and a
// message opened (authenticated, verified, rewound, decrypted) likewise.

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "platform/Errors.h"
#include "seal/SealCipher.h"
#include "seal/Sodium.h"

using namespace korvanta;

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    TBytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

struct TSealed {
    TBytes Ciphertext;
    std::array<std::uint8_t, 16> Tag{};
};

// libsodium takes no null pointer, not even for no bytes.
const std::uint8_t* At(const TBytes& bytes)
{
    static const std::uint8_t kNone = 0;
    return bytes.empty() ? &kNone : bytes.data();
}

TSealed OneShot(const TBytes& message, const TBytes& ad, const TBytes& nonce, const TBytes& key)
{
    TSealed sealed;
    std::uint8_t none = 0;
    sealed.Ciphertext.resize(message.size());
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(message.empty() ? &none : sealed.Ciphertext.data(),
                                                        sealed.Tag.data(), nullptr, At(message), message.size(),
                                                        At(ad), ad.size(), nullptr, nonce.data(), key.data());
    return sealed;
}

// Piece sizes taken in turn, over and over, until the message is done.
std::vector<std::size_t> Cut(std::size_t total, const std::vector<std::size_t>& pattern)
{
    std::vector<std::size_t> pieces;
    for (std::size_t at = 0, i = 0; at < total; ++i) {
        const std::size_t n = std::min(pattern[i % pattern.size()], total - at);
        pieces.push_back(n);
        at += n;
    }
    return pieces;
}

TEST(SealCipher, MatchesLibsodiumsOneShotForEverySizeAndCut)
{
    EnsureSodium();
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 191, 4095, 4096, 4097, 70001};
    const std::vector<std::vector<std::size_t>> cuts = {
        {~std::size_t{0}}, {1}, {7}, {64}, {63, 65}, {1, 64, 2}, {100, 3, 4096}};
    // The container's own associated data is 57 bytes; 0 and 16 test the padding.
    const std::size_t adSizes[] = {57, 0, 16};
    const TBytes key = RandomBytes(32, 1);
    const TBytes nonce = RandomBytes(24, 2);
    const TGuardedBytes guardedKey = TGuardedBytes::CopyOf(std::span<const std::uint8_t>(key));
    const auto nonceSpan = std::span<const std::uint8_t, 24>(nonce.data(), 24);

    for (const std::size_t adSize : adSizes) {
        const TBytes ad = RandomBytes(adSize, 3);
        for (const std::size_t size : sizes) {
            const TBytes message = RandomBytes(size, static_cast<unsigned>(size) + 4);
            const TSealed expected = OneShot(message, ad, nonce, key);
            for (const auto& cut : cuts) {
                SCOPED_TRACE(testing::Message() << "ad " << adSize << ", size " << size << ", cut " << cut.front());
                const std::vector<std::size_t> pieces = Cut(size, cut);

                // Sealing: crypt, then authenticate, piece by piece.
                TBytes sealed = message;
                TSealCipher sealer(guardedKey, nonceSpan, ad);
                std::size_t at = 0;
                for (const std::size_t n : pieces) {
                    sealer.Crypt(sealed.data() + at, sealed.data() + at, n);
                    sealer.Authenticate({sealed.data() + at, n});
                    at += n;
                }
                EXPECT_EQ(sealed, expected.Ciphertext);
                EXPECT_EQ(sealer.Tag(), expected.Tag);

                // Opening: authenticate all, then decrypt into other memory.
                TSealCipher opener(guardedKey, nonceSpan, ad);
                at = 0;
                for (const std::size_t n : pieces) {
                    opener.Authenticate({expected.Ciphertext.data() + at, n});
                    at += n;
                }
                EXPECT_EQ(opener.Tag(), expected.Tag);
                opener.Rewind();
                TBytes opened(size);
                at = 0;
                for (const std::size_t n : pieces) {
                    opener.Crypt(expected.Ciphertext.data() + at, opened.data() + at, n);
                    at += n;
                }
                EXPECT_EQ(opened, message);
            }
        }
    }
}

TEST(SealCipher, RefusesAShortKeyAndASecondTag)
{
    const TBytes nonce(24, 0);
    const auto nonceSpan = std::span<const std::uint8_t, 24>(nonce.data(), 24);
    EXPECT_THROW(TSealCipher(TGuardedBytes(16), nonceSpan, {}), EInvalidOperation);
    TSealCipher cipher(TGuardedBytes(32), nonceSpan, {});
    cipher.Tag();
    EXPECT_THROW(cipher.Tag(), EInvalidOperation);
}

}  // namespace
