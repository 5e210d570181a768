#include "cipher/Desunit2.h"

#include "platform/Wipe.h"

namespace korvanta {

namespace {

// Every table below is printed in FIPS 46-3 and copied here unchanged: entry
// k (counting from 1, row by row as printed) is the number of the input bit
// that becomes bit k of the output.

// FIPS 46-3, "IP": the initial permutation of the 64 block bits.
constexpr std::uint8_t IP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

// FIPS 46-3, "IP-1": the inverse initial permutation, applied to R16 L16.
constexpr std::uint8_t IPInverse[64] = {
    40, 8, 48, 16, 56, 24, 64, 32,
    39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41, 9,  49, 17, 57, 25,
};

// FIPS 46-3, "E BIT-SELECTION TABLE": expands the 32 bits of R to 48.
constexpr std::uint8_t E[48] = {
    32, 1,  2,  3,  4,  5,
    4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32, 1,
};

// FIPS 46-3, "P": the permutation of the 32 S-box output bits.
constexpr std::uint8_t P[32] = {
    16, 7,  20, 21,
    29, 12, 28, 17,
    1,  15, 23, 26,
    5,  18, 31, 10,
    2,  8,  24, 14,
    32, 27, 3,  9,
    19, 13, 30, 6,
    22, 11, 4,  25,
};

// FIPS 46-3, "S1" to "S8": S[s][row][column], row from the outer bits b1 b6
// and column from the inner bits b2 to b5 of the six-bit group.
constexpr std::uint8_t S[8][4][16] = {
    {   // S1
        {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7},
        {0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8},
        {4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0},
        {15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    },
    {   // S2
        {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10},
        {3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5},
        {0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15},
        {13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    },
    {   // S3
        {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8},
        {13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1},
        {13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7},
        {1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    },
    {   // S4
        {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15},
        {13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9},
        {10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4},
        {3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    },
    {   // S5
        {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9},
        {14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6},
        {4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14},
        {11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    },
    {   // S6
        {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11},
        {10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8},
        {9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6},
        {4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    },
    {   // S7
        {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1},
        {13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6},
        {1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2},
        {6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    },
    {   // S8
        {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7},
        {1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2},
        {7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8},
        {2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
    },
};

// FIPS 46-3, "PERMUTED CHOICE 1" (PC-1): key bits into C (first 28 entries)
// and D (last 28). Bits 8, 16, ..., 64 (the parity bits) never appear.
constexpr std::uint8_t PC1[56] = {
    57, 49, 41, 33, 25, 17, 9,
    1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
    7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29,
    21, 13, 5,  28, 20, 12, 4,
};

// FIPS 46-3, "PERMUTED CHOICE 2" (PC-2): the 48 subkey bits chosen from the
// 56 positions of C (1 to 28) followed by D (29 to 56).
constexpr std::uint8_t PC2[48] = {
    14, 17, 11, 24, 1,  5,
    3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,
    16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

// FIPS 46-3, the table of left shifts of the key schedule: entry j is the
// number of one-position rotations of C and D before subkey j is selected.
constexpr std::uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

}  // namespace

TDES::TDES(TComponent* owner) : TCrypto(owner, 8, 8) {}

TDES::~TDES()
{
    // The subkeys and the key register give the key away as surely as the key itself.
    for (auto& subkey : KeySchedule) SecureZero(subkey.data(), subkey.size());
    SecureZero(C.data(), C.size());
    SecureZero(D.data(), D.size());
}

bool TDES::GetBit(const std::uint8_t* bytes, std::size_t n)
{
    const std::size_t i = n - 1;
    return (bytes[i / 8] & (0x80 >> (i % 8))) != 0;
}

void TDES::SetBit(std::uint8_t* bytes, std::size_t n, std::uint8_t v)
{
    const std::size_t i = n - 1;
    const auto mask = static_cast<std::uint8_t>(0x80 >> (i % 8));
    if (v == 0)
        bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] & ~mask);
    else if (v == 1)
        bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | mask);
}

void TDES::RotateLeft(Bits<28>& half)
{
    const std::uint8_t first = half[1];
    for (std::size_t i = 1; i < 28; ++i) half[i] = half[i + 1];
    half[28] = first;
}

void TDES::MakeSubkey(std::size_t j)
{
    for (std::size_t s = 0; s < Shifts[j - 1]; ++s) {
        RotateLeft(C);
        RotateLeft(D);
    }
    for (std::size_t k = 1; k <= 48; ++k) {
        const std::size_t n = PC2[k - 1];
        KeySchedule[j][k] = n <= 28 ? C[n] : D[n - 28];
    }
}

void TDES::SetupKey()
{
    const auto* key = reinterpret_cast<const std::uint8_t*>(Key.data());
    for (std::size_t i = 1; i <= 28; ++i) {
        C[i] = GetBit(key, PC1[i - 1]) ? 1 : 0;
        D[i] = GetBit(key, PC1[28 + i - 1]) ? 1 : 0;
    }
    for (std::size_t j = 1; j <= 16; ++j) MakeSubkey(j);
}

void TDES::RoundFunction(const Bits<48>& K)
{
    Bits<48> X{};
    for (std::size_t i = 1; i <= 48; ++i) X[i] = static_cast<std::uint8_t>(R[E[i - 1]] ^ K[i]);

    Bits<32> sOut{};
    for (std::size_t s = 1; s <= 8; ++s) {
        const std::uint8_t* b = &X[6 * s - 6];  // b[1] to b[6]
        const std::size_t row = 2u * b[1] + b[6];
        const std::size_t column = 8u * b[2] + 4u * b[3] + 2u * b[4] + b[5];
        const std::uint8_t v = S[s - 1][row][column];
        for (std::size_t k = 0; k < 4; ++k)
            sOut[4 * s - 3 + k] = static_cast<std::uint8_t>((v >> (3 - k)) & 1u);
    }
    for (std::size_t i = 1; i <= 32; ++i) RoundOutput[i] = sOut[P[i - 1]];
}

void TDES::cipherBlock(bool decipher)
{
    for (std::size_t i = 1; i <= 64; ++i) InputBits[i] = GetBit(Block.data(), i) ? 1 : 0;
    for (std::size_t i = 1; i <= 32; ++i) {
        L[i] = InputBits[IP[i - 1]];
        R[i] = InputBits[IP[32 + i - 1]];
    }
    for (std::size_t r = 1; r <= 16; ++r) {
        RoundFunction(KeySchedule[decipher ? 17 - r : r]);
        for (std::size_t i = 1; i <= 32; ++i) RoundOutput[i] ^= L[i];
        L = R;
        R = RoundOutput;
    }
    // The halves are swapped before the final permutation: positions 1 to 32
    // are R16, 33 to 64 are L16.
    for (std::size_t i = 1; i <= 64; ++i) {
        const std::size_t n = IPInverse[i - 1];
        OutputBits[i] = n <= 32 ? R[n] : L[n - 32];
    }
    for (std::size_t i = 1; i <= 64; ++i) SetBit(Block.data(), i, OutputBits[i]);
}

void TDES::EncipherBlock() { cipherBlock(false); }

void TDES::DecipherBlock() { cipherBlock(true); }

}  // namespace korvanta
