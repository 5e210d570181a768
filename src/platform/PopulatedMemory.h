#pragma once
// TPopulatedMemory: a zeroed, writable buffer of anonymous memory whose pages
// the system provides when it is made, rather than one page fault each on
// first touch. For a buffer that is filled whole soon after it is made (a
// band of rows, a container gathered before it is opened): on a virtual
// machine fresh memory is dear, each 4 KiB page a trap and a page-table
// update by the hypervisor (1.1 MB: about 13 ms faulted page by page, 8 ms
// populated in one call). So a buffer of kHugeFromBytes or more is laid on
// transparent huge pages where the system gives them (2 MiB each, one
// zeroing and one table entry: 0.5 ms for the same 1.1 MB), at the price of
// up to one huge page more resident; a smaller one is populated page by page
// (mmap with MAP_POPULATE). Memory the system cannot populate is faulted in
// on touch as usual.
//
// Move-only; a moved-from or default-made buffer is empty. The memory is
// released, not wiped, by the destructor: it holds what is read or written
// in the clear anyway (pixels, a file's content); keys and passphrases
// belong in guarded memory (seal/GuardedBytes.h).

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvanta {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// What MapOnHugePages maps for size bytes: size rounded up to whole huge pages.
std::size_t HugePageSpan(std::size_t size);
// Zeroed anonymous memory of HugePageSpan(size) bytes that starts on a
// huge-page boundary and is marked for transparent huge pages, so that each
// whole 2 MiB of it can be one page where the system gives them (otherwise
// it comes page by page, on touch, as usual). Released with munmap of
// HugePageSpan(size) bytes. Throws std::bad_alloc when the system refuses.
std::uint8_t* MapOnHugePages(std::size_t size);

class TPopulatedMemory {
public:
    static constexpr std::size_t kHugeFromBytes = std::size_t{512} << 10;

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
    std::size_t mapped_ = 0;  // what was mapped: size_, or size_ rounded up to whole huge pages
};

}  // namespace korvanta
