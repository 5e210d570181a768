#pragma once
// The largest picture accepted anywhere: 2^28 pixels. It bounds memory (at
// most 1 GiB of pixels at 4 bytes each) and keeps every capacity figure
// (3 x W x H) inside 32 bits; every reader checks it before it allocates.

#include <cstdint>

namespace korvanta {

inline constexpr std::int64_t kMaxPixelCount = std::int64_t{1} << 28;

}  // namespace korvanta
