#pragma once
// Loads and stores of little-endian words at any byte address: the byte order
// of BMP files, of the hidden record's size field, of MD5's words and of the
// engine's packed colour values. The order is explicit, never a pointer cast:
// each is a memcpy on a little-endian machine (one unaligned move) and a byte
// swap elsewhere.

#include <bit>
#include <cstdint>
#include <cstring>

namespace korvanta {

namespace detail {
template <typename T>
T FromLittleEndian(T value)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return value;
    } else {
        T swapped = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) swapped = static_cast<T>(swapped << 8 | ((value >> (8 * i)) & 0xFF));
        return swapped;
    }
}
}  // namespace detail

inline std::uint16_t LoadLE16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return detail::FromLittleEndian(v);
}

inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return detail::FromLittleEndian(v);
}

inline std::uint64_t LoadLE64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return detail::FromLittleEndian(v);
}

// The swap is its own inverse, so the same conversion serves both ways.
inline void StoreLE16(std::uint8_t* p, std::uint16_t value)
{
    value = detail::FromLittleEndian(value);
    std::memcpy(p, &value, sizeof value);
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t value)
{
    value = detail::FromLittleEndian(value);
    std::memcpy(p, &value, sizeof value);
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t value)
{
    value = detail::FromLittleEndian(value);
    std::memcpy(p, &value, sizeof value);
}

}  // namespace korvanta
