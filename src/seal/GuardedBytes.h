#pragma once
// TGuardedBytes: secret bytes (a passphrase, a key) in libsodium's guarded
// memory. The bytes get pages of their own, fenced by inaccessible guard
// pages, locked against swapping where the system allows it, and wiped when
// they are released; nothing of them is ever copied into ordinary memory by
// this class. It is move-only, so a secret has one home at a time; a
// moved-from object is empty.
//
// Obtain one with a size and fill Data() (a reader that does not know the
// length yet allocates for the longest input it takes and then Shrink()s to
// what it got), or as CopyOf some bytes, after which the caller wipes the
// source. View() hands the bytes to code that takes a string_view without
// copying them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvanta {

class TGuardedBytes {
public:
    TGuardedBytes() = default;
    // size zero bytes. Throws EKorvantaError when guarded memory cannot be had.
    explicit TGuardedBytes(std::size_t size);
    static TGuardedBytes CopyOf(std::span<const std::uint8_t> bytes);
    static TGuardedBytes CopyOf(std::string_view text);

    ~TGuardedBytes();
    TGuardedBytes(TGuardedBytes&& other) noexcept;
    TGuardedBytes& operator=(TGuardedBytes&& other) noexcept;
    TGuardedBytes(const TGuardedBytes&) = delete;
    TGuardedBytes& operator=(const TGuardedBytes&) = delete;

    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::span<std::uint8_t> Bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
    std::string_view View() const;

    // Keeps the first size bytes and wipes the rest. Throws EInvalidOperation
    // when size is larger than Size().
    void Shrink(std::size_t size);
    // Wipes the bytes and releases the memory; the object is then empty.
    void Clear() noexcept;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace korvanta
