#pragma once
// The engine's one bit order: bit position n of a byte (1 = most significant)
// has the weight kPositionWeight[n - 1]. A record byte's slots and the header
// permutation's positions both count in it.

#include <array>
#include <cstdint>

namespace korvanta {

inline constexpr std::array<std::uint8_t, 8> kPositionWeight = {128, 64, 32, 16, 8, 4, 2, 1};

}  // namespace korvanta
