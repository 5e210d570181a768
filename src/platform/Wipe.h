#pragma once
// SecureZero: overwrites memory that held key material with zero bytes. The
// writes go through a volatile pointer, so the compiler cannot drop them as
// dead stores even when the memory is released right afterwards.

#include <cstddef>

namespace korvanta {

void SecureZero(void* data, std::size_t size) noexcept;

}  // namespace korvanta
