#pragma once
// The passphrase's key and keystream.
//
// PassphraseToKey: the DES key of a passphrase, the first 8 bytes of the MD5
// digest of its bytes exactly as typed (UTF-8 on Linux; not trimmed, case kept).
//
// PassphraseConfirmed: the rule that enables OK in the passphrase dialog: both
// entries, with characters of code 32 or below removed at both ends and a-z
// upper-cased (no other byte changes), are equal byte for byte.
//
// TKeystream: the generator of 8-byte blocks that permute the hidden header's
// bits. An 8-byte register, started at kInitialRegister, is enciphered with DES
// under the passphrase's key; the block is handed out, and the register shifts
// one byte forward taking in (block[0] XOR kFeedbackByte) at its end. The same
// passphrase yields the same blocks in every run. One keystream runs at a time:
// init_PRNG, any number of Next_Random, Close_PRNG.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/Component.h"

namespace korvanta {

class TDES;

using TDesKey = std::array<std::uint8_t, 8>;
using TKeystreamBlock = std::array<std::uint8_t, 8>;

// These two values define the format of every picture Korvanta writes.
inline constexpr std::array<std::uint8_t, 8> kInitialRegister = {0x4B, 0x6F, 0x72, 0x76,
                                                                  0x61, 0x6E, 0x74, 0x61};
inline constexpr std::uint8_t kFeedbackByte = 0x5A;

void PassphraseToKey(std::string_view passphrase, TDesKey& key);
bool PassphraseConfirmed(std::string_view passphrase, std::string_view confirmation);

class TKeystream : public TComponent {
public:
    explicit TKeystream(TComponent* owner = nullptr);
    ~TKeystream() override;

    // Starts a keystream from the passphrase; a keystream still running is closed first.
    void init_PRNG(std::string_view passphrase);
    // The next block. Throws EInvalidOperation when no keystream is running.
    void Next_Random(TKeystreamBlock& data);
    // Destroys the cipher (wiping its key). Harmless when nothing runs.
    void Close_PRNG();
    bool Running() const { return PRNG_Cipher != nullptr; }

private:
    std::array<std::uint8_t, 8> PRNG_Register{};
    TDesKey PRNG_Key{};
    std::array<std::uint8_t, 32> PRNG_Output{};
    TDES* PRNG_Cipher = nullptr;
};

}  // namespace korvanta
