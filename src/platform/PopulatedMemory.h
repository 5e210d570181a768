#pragma once
// TPopulatedMemory: a zeroed, writable buffer of anonymous memory whose pages
// the system provides when it is made (mmap with MAP_POPULATE), rather than
// one page fault each on first touch. For a buffer that is filled whole soon
// after it is made (a container gathered before it is opened): on a virtual
// machine a fault is a trap costing tens of microseconds, so a megabyte
// touched page by page costs milliseconds that one populating call does not.
// Memory the system cannot populate is faulted in on touch as usual.
//
// Move-only; a moved-from or default-made buffer is empty. The memory is
// released (not wiped) by the destructor: nothing secret belongs in it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvanta {

class TPopulatedMemory {
public:
    TPopulatedMemory() = default;
    // Throws std::bad_alloc when the system refuses size bytes.
    explicit TPopulatedMemory(std::size_t size);
    ~TPopulatedMemory();
    TPopulatedMemory(TPopulatedMemory&& other) noexcept;
    TPopulatedMemory& operator=(TPopulatedMemory&& other) noexcept;
    TPopulatedMemory(const TPopulatedMemory&) = delete;
    TPopulatedMemory& operator=(const TPopulatedMemory&) = delete;

    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::span<std::uint8_t> Bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace korvanta
