// Guarded memory for secrets: contents, ownership on move, wiping on Shrink,
// and the guard page right behind the bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/Errors.h"
#include "seal/GuardedBytes.h"

using namespace korvanta;

namespace {

TEST(GuardedBytesTest, HoldsACopyAndStartsZeroed)
{
    const TGuardedBytes copy = TGuardedBytes::CopyOf(std::string_view("rahasia \xC3\xA9"));
    EXPECT_EQ(copy.View(), "rahasia \xC3\xA9");
    EXPECT_EQ(copy.Size(), 10u);

    const TGuardedBytes fresh(40);
    ASSERT_EQ(fresh.Size(), 40u);
    EXPECT_TRUE(std::all_of(fresh.Bytes().begin(), fresh.Bytes().end(), [](std::uint8_t b) { return b == 0; }));

    const TGuardedBytes none = TGuardedBytes::CopyOf(std::string_view());
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(none.View(), "");
}

TEST(GuardedBytesTest, MovingHandsOverTheOneCopy)
{
    TGuardedBytes first = TGuardedBytes::CopyOf(std::string_view("kunci"));
    const std::uint8_t* address = first.Data();

    TGuardedBytes second(std::move(first));
    EXPECT_EQ(second.Data(), address);
    EXPECT_EQ(second.View(), "kunci");
    EXPECT_TRUE(first.Empty());  // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_EQ(first.Data(), nullptr);

    TGuardedBytes third = TGuardedBytes::CopyOf(std::string_view("old"));
    third = std::move(second);
    EXPECT_EQ(third.View(), "kunci");
    EXPECT_TRUE(second.Empty());  // NOLINT(bugprone-use-after-move)

    third.Clear();
    EXPECT_TRUE(third.Empty());
    EXPECT_EQ(third.Data(), nullptr);
}

TEST(GuardedBytesTest, ShrinkWipesTheDroppedTailAndNeverGrows)
{
    // A passphrase reader allocates for the longest line and keeps what came.
    TGuardedBytes line(16);
    std::memcpy(line.Data(), "secret\nleftover", 15);
    line.Shrink(6);
    EXPECT_EQ(line.View(), "secret");
    // The dropped bytes are still inside the allocation, so reading them is sound.
    for (std::size_t i = 6; i < 16; ++i) EXPECT_EQ(line.Data()[i], 0) << "byte " << i;

    EXPECT_THROW(line.Shrink(7), EInvalidOperation);
    line.Shrink(0);
    EXPECT_TRUE(line.Empty());
}

TEST(GuardedBytesDeathTest, TheByteAfterTheSecretIsAGuardPage)
{
    // libsodium ends an allocation whose size is a multiple of 16 right at an
    // inaccessible page: an overrun stops the program instead of reaching
    // other data. Ordinary heap memory would let this write through.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TGuardedBytes key(32);
            volatile std::uint8_t* past = key.Data() + key.Size();
            *past = 1;
        },
        "");
}

}  // namespace
