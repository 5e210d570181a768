#pragma once
// TDES: the Data Encryption Standard (FIPS 46-3) as a TCrypto cipher: 8-byte
// blocks, a key of 8 characters (bytes 0 to 255; the least significant bit of
// each, the parity bit, is ignored), 16 rounds. Input kinds, chaining modes,
// IVs and files are TCrypto's.
//
// The cipher is a literal transcription of the standard: every bit of a key,
// block or intermediate value sits in a byte of its own (0 or 1), arrays are
// indexed from 1 as the standard numbers bits, and every permutation is a
// position-by-position lookup in the standard's table. Bit 1 of a byte string
// is the most significant bit of its first byte, bit 64 the least significant
// bit of its eighth.
//
// Create it with an owner (then with new; the owner deletes it) or without one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "cipher/Cryptcon.h"

namespace korvanta {

class TDES : public TCrypto {
public:
    explicit TDES(TComponent* owner = nullptr);
    ~TDES() override;

protected:
    void EncipherBlock() override;
    void DecipherBlock() override;
    // Builds the 16 subkeys from the first 8 characters of Key, from scratch.
    void SetupKey() override;

    template <std::size_t N>
    using Bits = std::array<std::uint8_t, N + 1>;  // entry 0 unused

    std::array<Bits<48>, 17> KeySchedule{};  // K1 to K16; entry 0 unused
    Bits<28> C{};                            // left half of the key register
    Bits<28> D{};                            // right half of the key register
    Bits<64> InputBits{};
    Bits<64> OutputBits{};
    Bits<32> L{};
    Bits<32> R{};
    Bits<32> RoundOutput{};

private:
    static bool GetBit(const std::uint8_t* bytes, std::size_t n);
    static void SetBit(std::uint8_t* bytes, std::size_t n, std::uint8_t v);
    static void RotateLeft(Bits<28>& half);
    void MakeSubkey(std::size_t j);
    void RoundFunction(const Bits<48>& K);
    void cipherBlock(bool decipher);
};

}  // namespace korvanta
