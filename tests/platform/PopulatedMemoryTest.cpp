// TPopulatedMemory: a zeroed, writable buffer that holds one home at a time.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <new>
#include <utility>

#include "platform/PopulatedMemory.h"

using namespace korvanta;

namespace {

// Minor faults of this process so far.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(PopulatedMemory, IsZeroedWritableAndMovesWhole)
{
    for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4097}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        TPopulatedMemory memory(size);
        ASSERT_EQ(memory.Size(), size);
        EXPECT_TRUE(std::all_of(memory.Data(), memory.Data() + size, [](std::uint8_t b) { return b == 0; }));
        std::fill_n(memory.Data(), size, std::uint8_t{0xA5});

        TPopulatedMemory moved(std::move(memory));
        EXPECT_EQ(memory.Size(), 0u);
        EXPECT_EQ(memory.Data(), nullptr);
        ASSERT_EQ(moved.Size(), size);
        EXPECT_EQ(moved.Data()[size - 1], 0xA5);

        TPopulatedMemory assigned(16);
        assigned = std::move(moved);
        EXPECT_EQ(moved.Size(), 0u);
        EXPECT_EQ(assigned.Bytes().size(), size);
        EXPECT_EQ(assigned.Data()[0], 0xA5);
    }
    EXPECT_EQ(TPopulatedMemory(0).Data(), nullptr);
}

// What the buffer is for: filling it takes no fault per page, below the
// size for huge pages and above it.
TEST(PopulatedMemory, FillingItFaultsFarFewerPagesThanItHas)
{
    for (const std::size_t pages : {std::size_t{64}, std::size_t{300}, std::size_t{1100}}) {
        SCOPED_TRACE(pages);
        TPopulatedMemory memory(pages * 4096);
        const long before = MinorFaults();
        std::fill_n(memory.Data(), memory.Size(), std::uint8_t{1});
        EXPECT_LT(MinorFaults() - before, static_cast<long>(pages / 4));
    }
}

TEST(PopulatedMemory, RefusesWhatTheSystemCannotGive)
{
    EXPECT_THROW(TPopulatedMemory(~std::size_t{0} / 2), std::bad_alloc);
}

}  // namespace
