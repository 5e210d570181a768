#pragma once
// TSealCipher: the sealed container's cipher, XChaCha20-Poly1305-IETF as
// libsodium's crypto_aead_xchacha20poly1305_ietf defines it, computed a piece
// at a time, so that a container is sealed or opened as its bytes pass
// instead of whole in memory.
//
// The construction: the HChaCha20 subkey of the key and the nonce's first 16
// bytes; ChaCha20-IETF under it with the 12-byte nonce of 4 zero bytes and the
// nonce's last 8; its block 0 gives the Poly1305 key, the message is XORed
// with the keystream from block 1 on; the tag is Poly1305 over the associated
// data, zeros to a multiple of 16, the ciphertext, zeros likewise, then the
// lengths of the associated data and the ciphertext as little-endian 64-bit.
//
// Crypt XORs the keystream into the next bytes, in pieces of any length;
// Authenticate adds ciphertext to the tag, in pieces of any length; Tag
// finishes it once. A sealer crypts then authenticates each piece; an opener
// authenticates the whole ciphertext, checks the tag, then Rewinds and crypts.
// The subkey, the Poly1305 state and the keystream block kept between pieces
// live in guarded memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "seal/GuardedBytes.h"

namespace korvanta {

class TSealCipher {
public:
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 24;
    static constexpr std::size_t kTagBytes = 16;

    // key: kKeyBytes; the associated data is authenticated here, first.
    TSealCipher(const TGuardedBytes& key, std::span<const std::uint8_t, kNonceBytes> nonce,
                std::span<const std::uint8_t> associatedData);

    // XORs the keystream at the current position into size bytes from into
    // to; from and to may be the same bytes.
    void Crypt(const std::uint8_t* from, std::uint8_t* to, std::size_t size);
    void Authenticate(std::span<const std::uint8_t> ciphertext);
    // The tag over the associated data and all ciphertext authenticated.
    // Throws EInvalidOperation when called a second time.
    std::array<std::uint8_t, kTagBytes> Tag();
    // Back to the keystream's first message byte; authentication is untouched.
    void Rewind() { position_ = 0; }

private:
    struct TState;
    TState& state() { return *reinterpret_cast<TState*>(guarded_.Data()); }

    TGuardedBytes guarded_;
    std::uint64_t position_ = 0;       // message bytes crypted
    std::uint64_t authenticated_ = 0;  // ciphertext bytes authenticated
    std::uint64_t associatedBytes_ = 0;
    bool tagged_ = false;
};

}  // namespace korvanta
