#pragma once
// The largest single allocation made while a piece of code runs, inside the
// libraries too. A test program that calls this gets the global operator new
// replaced (AllocationProbe.cpp is linked only into programs that use it);
// it shows, for example, that a refused header allocated no picture.

#include <cstddef>

namespace korvanta::test {

// Watches allocations from its construction to its destruction (one at a time).
class TAllocationProbe {
public:
    TAllocationProbe();
    ~TAllocationProbe();
    TAllocationProbe(const TAllocationProbe&) = delete;
    TAllocationProbe& operator=(const TAllocationProbe&) = delete;

    // The largest request in bytes so far.
    std::size_t Largest() const;
};

}  // namespace korvanta::test
