#include "seal/SealCipher.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "platform/Errors.h"
#include "platform/LittleEndian.h"
#include "seal/Sodium.h"

namespace korvanta {

static_assert(TSealCipher::kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(TSealCipher::kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(TSealCipher::kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

namespace {

constexpr std::size_t kBlockBytes = 64;
constexpr std::uint8_t kZeros[16] = {};

}  // namespace

struct TSealCipher::TState {
    std::uint8_t Subkey[crypto_stream_chacha20_ietf_KEYBYTES];
    std::uint8_t Nonce[crypto_stream_chacha20_ietf_NONCEBYTES];
    // The keystream block that position_ is inside of, when it is not at a
    // block's start.
    std::uint8_t Block[kBlockBytes];
    crypto_onetimeauth_poly1305_state Mac;
};

TSealCipher::TSealCipher(const TGuardedBytes& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                         std::span<const std::uint8_t> associatedData)
    : guarded_(sizeof(TState)), associatedBytes_(associatedData.size())
{
    EnsureSodium();
    if (key.Size() != kKeyBytes) throw EInvalidOperation("A sealing key has 32 bytes.");
    TState& s = state();
    crypto_core_hchacha20(s.Subkey, nonce.data(), key.Data(), nullptr);
    std::memset(s.Nonce, 0, 4);
    std::memcpy(s.Nonce + 4, nonce.data() + 16, 8);
    // Block 0 of the keystream: its first 32 bytes are the Poly1305 key.
    crypto_stream_chacha20_ietf(s.Block, kBlockBytes, s.Nonce, s.Subkey);
    crypto_onetimeauth_poly1305_init(&s.Mac, s.Block);
    sodium_memzero(s.Block, kBlockBytes);
    crypto_onetimeauth_poly1305_update(&s.Mac, associatedData.data(), associatedData.size());
    crypto_onetimeauth_poly1305_update(&s.Mac, kZeros, (16 - associatedData.size() % 16) % 16);
}

void TSealCipher::Crypt(const std::uint8_t* from, std::uint8_t* to, std::size_t size)
{
    TState& s = state();
    // The rest of a block begun by the last piece.
    if (const std::size_t into = position_ % kBlockBytes; into != 0 && size > 0) {
        const std::size_t n = std::min(size, kBlockBytes - into);
        for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>(from[i] ^ s.Block[into + i]);
        from += n;
        to += n;
        size -= n;
        position_ += n;
    }
    // Whole blocks straight from libsodium; message block k is keystream block k + 1.
    if (const std::size_t whole = size - size % kBlockBytes; whole > 0) {
        crypto_stream_chacha20_ietf_xor_ic(to, from, whole, s.Nonce,
                                           static_cast<std::uint32_t>(1 + position_ / kBlockBytes), s.Subkey);
        from += whole;
        to += whole;
        size -= whole;
        position_ += whole;
    }
    // A block begun here: its keystream is kept for the next piece.
    if (size > 0) {
        std::memset(s.Block, 0, kBlockBytes);
        crypto_stream_chacha20_ietf_xor_ic(s.Block, s.Block, kBlockBytes, s.Nonce,
                                           static_cast<std::uint32_t>(1 + position_ / kBlockBytes), s.Subkey);
        for (std::size_t i = 0; i < size; ++i) to[i] = static_cast<std::uint8_t>(from[i] ^ s.Block[i]);
        position_ += size;
    }
}

void TSealCipher::Authenticate(std::span<const std::uint8_t> ciphertext)
{
    crypto_onetimeauth_poly1305_update(&state().Mac, ciphertext.data(), ciphertext.size());
    authenticated_ += ciphertext.size();
}

std::array<std::uint8_t, TSealCipher::kTagBytes> TSealCipher::Tag()
{
    if (tagged_) throw EInvalidOperation("The sealing tag was already computed.");
    tagged_ = true;
    TState& s = state();
    crypto_onetimeauth_poly1305_update(&s.Mac, kZeros, (16 - authenticated_ % 16) % 16);
    std::uint8_t lengths[16];
    StoreLE64(lengths, associatedBytes_);
    StoreLE64(lengths + 8, authenticated_);
    crypto_onetimeauth_poly1305_update(&s.Mac, lengths, sizeof lengths);
    std::array<std::uint8_t, kTagBytes> tag{};
    crypto_onetimeauth_poly1305_final(&s.Mac, tag.data());
    return tag;
}

}  // namespace korvanta
