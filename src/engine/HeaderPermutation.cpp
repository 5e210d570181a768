// The header bit permutation of TOperationEngine: one keystream block turned
// into a permutation of a byte's eight bit positions.

#include <algorithm>
#include <utility>

#include "engine/BitOrder.h"
#include "engine/Operation.h"

namespace korvanta {

TBitPermutation TOperationEngine::BuildPermutation(TKeystream& keystream)
{
    TKeystreamBlock block;
    keystream.Next_Random(block);
    return BuildPermutation(block);
}

TBitPermutation TOperationEngine::BuildPermutation(const TKeystreamBlock& block)
{
    std::array<std::uint8_t, 9> p{};  // p[1..8]
    for (std::uint8_t n = 1; n <= 8; ++n) p[n] = n;
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned i = 8 - k;
        const unsigned j = block[k] % i + 1;
        std::swap(p[i], p[j]);
    }
    TBitPermutation result;
    std::copy(p.begin() + 1, p.end(), result.Position.begin());
    return result;
}

std::uint8_t TOperationEngine::PermuteByte(const TBitPermutation& p, std::uint8_t value)
{
    unsigned result = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if ((value & kPositionWeight[k]) != 0) result += kPositionWeight[p.Position[k] - 1u];
    return static_cast<std::uint8_t>(result);
}

std::uint8_t TOperationEngine::UnpermuteByte(const TBitPermutation& p, std::uint8_t value)
{
    unsigned result = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if ((value & kPositionWeight[p.Position[k] - 1u]) != 0) result += kPositionWeight[k];
    return static_cast<std::uint8_t>(result);
}

}  // namespace korvanta
