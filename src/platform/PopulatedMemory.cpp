#include "platform/PopulatedMemory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace korvanta {

TPopulatedMemory::TPopulatedMemory(std::size_t size)
{
    if (size == 0) return;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = size;
}

TPopulatedMemory::~TPopulatedMemory() { release(); }

TPopulatedMemory::TPopulatedMemory(TPopulatedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

TPopulatedMemory& TPopulatedMemory::operator=(TPopulatedMemory&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void TPopulatedMemory::release() noexcept
{
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace korvanta
