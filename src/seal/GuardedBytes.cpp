#include "seal/GuardedBytes.h"

#include <sodium.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/Errors.h"
#include "seal/Sodium.h"

namespace korvanta {

TGuardedBytes::TGuardedBytes(std::size_t size)
{
    EnsureSodium();
    // At least one byte, so that an empty secret (the empty passphrase) still
    // has a valid address to hand to libsodium.
    const std::size_t allocated = size == 0 ? 1 : size;
    data_ = static_cast<std::uint8_t*>(sodium_malloc(allocated));
    if (data_ == nullptr)
        throw EKorvantaError("Cannot allocate " + std::to_string(size) +
                             " bytes of guarded memory to hold a passphrase or key.");
    // sodium_malloc fills with a canary pattern; callers expect zeros.
    sodium_memzero(data_, allocated);
    size_ = size;
}

TGuardedBytes TGuardedBytes::CopyOf(std::span<const std::uint8_t> bytes)
{
    TGuardedBytes copy(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.data_, bytes.data(), bytes.size());
    return copy;
}

TGuardedBytes TGuardedBytes::CopyOf(std::string_view text)
{
    return CopyOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TGuardedBytes::~TGuardedBytes() { Clear(); }

TGuardedBytes::TGuardedBytes(TGuardedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

TGuardedBytes& TGuardedBytes::operator=(TGuardedBytes&& other) noexcept
{
    if (this != &other) {
        Clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

std::string_view TGuardedBytes::View() const
{
    return {reinterpret_cast<const char*>(data_), size_};
}

void TGuardedBytes::Shrink(std::size_t size)
{
    if (size > size_)
        throw EInvalidOperation("Cannot grow guarded bytes from " + std::to_string(size_) + " to " +
                                std::to_string(size) + " bytes by shrinking them.");
    if (size < size_) sodium_memzero(data_ + size, size_ - size);
    size_ = size;
}

void TGuardedBytes::Clear() noexcept
{
    if (data_ == nullptr) return;
    // sodium_free wipes the whole allocation before it unmaps it.
    sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace korvanta
