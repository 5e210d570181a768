#include "platform/PopulatedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace korvanta {

namespace {

std::size_t roundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::size_t HugePageSpan(std::size_t size) { return roundUp(size, kHugePageBytes); }

std::uint8_t* MapOnHugePages(std::size_t size)
{
    if (size == 0 || size > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
    // Huge pages need an address on a huge-page boundary: map one huge page
    // more than needed and give back what lies outside the aligned part.
    const std::size_t wanted = HugePageSpan(size);
    const std::size_t span = wanted + kHugePageBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* raw = static_cast<std::uint8_t*>(mapped);
    const std::size_t head = roundUp(reinterpret_cast<std::uintptr_t>(raw), kHugePageBytes) - reinterpret_cast<std::uintptr_t>(raw);
    if (head > 0) ::munmap(raw, head);
    if (span - head - wanted > 0) ::munmap(raw + head + wanted, span - head - wanted);
    // May be refused (huge pages switched off): the memory then comes page by page.
    ::madvise(raw + head, wanted, MADV_HUGEPAGE);
    return raw + head;
}

TPopulatedMemory::TPopulatedMemory(std::size_t size)
{
    if (size == 0) return;
    if (size < kHugeFromBytes || size > SIZE_MAX - 2 * kHugePageBytes) {
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(mapped);
        size_ = mapped_ = size;
        return;
    }
    data_ = MapOnHugePages(size);
    size_ = size;
    mapped_ = HugePageSpan(size);
    // May be refused (an older kernel): the memory then comes on touch.
    ::madvise(data_, roundUp(size, 4096), MADV_POPULATE_WRITE);
}

TPopulatedMemory::~TPopulatedMemory() { release(); }

TPopulatedMemory::TPopulatedMemory(TPopulatedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

TPopulatedMemory& TPopulatedMemory::operator=(TPopulatedMemory&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void TPopulatedMemory::release() noexcept
{
    if (data_ != nullptr) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

}  // namespace korvanta
