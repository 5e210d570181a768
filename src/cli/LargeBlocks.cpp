// korvanta-cli's allocation of large blocks. A picture passes through a few
// buffers as large as its file (the file's bytes, the pixels, the encoded
// output); in fresh memory every 4 KiB page of them costs a page fault, and on
// virtual machines faults dominate the run time. Blocks of 1 MiB and more are
// therefore mapped on their own, aligned to 2 MiB and marked for transparent
// huge pages, so that one fault brings in 2 MiB; smaller requests go to malloc.
// This file is linked into the executable only (not the library that tests and
// fuzzers use), and left out of sanitizer builds, which bring their own allocator.

#ifndef KORVANTA_SANITIZED_BUILD

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

struct TMappedBlock {
    void* Base = nullptr;
    std::size_t Length = 0;
    void* User = nullptr;
};
// One thread runs korvanta-cli, and it holds only a few large blocks at a time.
std::array<TMappedBlock, 32> gBlocks;

std::size_t roundUp(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

void* mapLarge(std::size_t size)
{
    TMappedBlock* slot = nullptr;
    for (TMappedBlock& b : gBlocks)
        if (b.User == nullptr) {
            slot = &b;
            break;
        }
    if (slot == nullptr || size > (std::size_t{1} << 40)) return nullptr;
    const std::size_t usable = roundUp(size, kHugePage);
    const std::size_t length = usable + kHugePage;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto* user = reinterpret_cast<void*>(roundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage));
    ::madvise(user, usable, MADV_HUGEPAGE);
    *slot = {base, length, user};
    return user;
}

bool unmapLarge(void* p)
{
    for (TMappedBlock& b : gBlocks)
        if (b.User == p) {
            ::munmap(b.Base, b.Length);
            b = {};
            return true;
        }
    return false;
}

}  // namespace

void* operator new(std::size_t size)
{
    if (size >= kLargeBlock)
        if (void* p = mapLarge(size)) return p;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (p == nullptr || unmapLarge(p)) return;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

#endif
