/*
 * Replaces the global operator new and delete of the program it is linked into, so that a probe
 * can tell the largest single request made during its lifetime. Requests pass through Allocate(),
 * which records sizes only while a probe is watching. The record is shared, so probes must not
 * overlap.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

void* Allocate(std::size_t size)
{
    // Noted before malloc(), so a request that then fails counts too.
    if (gWatching.load(std::memory_order_relaxed) && size > gLargest.load(std::memory_order_relaxed))
        gLargest.store(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure; one byte avoids that.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// GCC takes the replacement pair malloc/free for a mismatch; it is the pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form must report failure as null, so the exception ends here.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace korvanta::test {

TAllocationProbe::TAllocationProbe()
{
    // Cleared before watching starts, so no new measurement is wiped.
    gLargest = 0;
    gWatching = true;
}

TAllocationProbe::~TAllocationProbe() { gWatching = false; }

std::size_t TAllocationProbe::Largest() const { return gLargest.load(); }

}  // namespace korvanta::test
