// Hostile picture headers against the codec's resource bounds, and files cut
// short at every byte. The largest single allocation is measured by the
// allocation probe: a header that claims more pixels than the cap, or more
// pixel data than the file holds, must be refused before the pixels are
// allocated.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "AllocationProbe.h"
#include "BmpWriter.h"
#include "CliRunner.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "TmpfsMount.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"

using namespace korvanta;
using namespace korvanta::test;
namespace fs = std::filesystem;
using Bytes = TBytes;

namespace {

void PutAt(Bytes& file, std::size_t offset, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) file[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 54-byte Windows 3.x header followed by dataBytes bytes of pixel data.
Bytes Header(std::int32_t width, std::int32_t height, int bpp, int compression, std::size_t dataBytes,
             std::uint32_t colours = 0)
{
    const std::size_t paletteBytes = bpp <= 8 ? 4u * (colours ? colours : (1u << bpp)) : 0;
    Bytes file(54 + paletteBytes + dataBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutAt(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    PutAt(file, 10, static_cast<std::uint32_t>(54 + paletteBytes), 4);
    PutAt(file, 14, 40, 4);
    PutAt(file, 18, static_cast<std::uint32_t>(width), 4);
    PutAt(file, 22, static_cast<std::uint32_t>(height), 4);
    PutAt(file, 26, 1, 2);
    PutAt(file, 28, static_cast<std::uint32_t>(bpp), 2);
    PutAt(file, 30, static_cast<std::uint32_t>(compression), 4);
    PutAt(file, 34, static_cast<std::uint32_t>(dataBytes), 4);
    PutAt(file, 46, colours, 4);
    return file;
}

}  // namespace

TEST(BmpResourceBounds, OversizedOrUnbackedHeadersAreRefusedWithoutAllocatingThePixels)
{
    struct Case {
        const char* what;
        Bytes file;
    };
    const std::vector<Case> cases{
        {"16385 x 16384, 24-bit: 2^28 + 16384 pixels", Header(16385, 16384, 24, 0, 16)},
        {"16384 x 16385 top-down, 8-bit", Header(16384, -16385, 8, 0, 16)},
        {"2^31 - 1 x 1", Header(INT32_MAX, 1, 24, 0, 16)},
        {"1 x -2^31 (height that cannot be negated)", Header(1, INT32_MIN, 24, 0, 16)},
        {"65536 x 65536, 1-bit: a byte count that overflows 32 bits", Header(65536, 65536, 1, 0, 16)},
        {"RLE8 claiming 2^28 + 1 pixels", Header(268435457, 1, 8, 1, 2)},
        {"16384 x 16384 24-bit inside the cap, but 16 bytes of pixel data", Header(16384, 16384, 24, 0, 16)},
        {"16384 x 16384 32-bit bit fields, 16 bytes of pixel data", Header(16384, 16384, 32, 3, 16)},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "claims.bmp";
        WriteBytes(path, c.file);
        TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
        const TBitmap before = bitmap;
        std::size_t largest = 0;
        try {
            const TAllocationProbe probe;
            try {
                bitmap.LoadFromFile(path.string());
            } catch (...) {
                largest = probe.Largest();
                throw;
            }
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(std::string(e.what()).find("claims.bmp"), std::string::npos) << e.what();
        }
        EXPECT_LT(largest, std::size_t{1} << 20) << "allocated " << largest << " bytes for a " << c.file.size()
                                                 << "-byte file";
        EXPECT_TRUE(bitmap == before);
    }
}

// Every proper prefix of a valid picture is refused, the bitmap kept as it
// was; the whole file loads. The seeds of the codec's fuzz target cover
// every bit depth, RLE4 and RLE8, bit fields and the OS/2, V4 and V5 headers;
// each ends with its last pixel or its end-of-picture code.
TEST(BmpTruncation, EveryPrefixOfEveryVarietyIsRefused)
{
    const fs::path seeds = fs::path(KORVANTA_SOURCE_DIR) / "fuzz" / "corpus" / "bmp_load";
    ASSERT_TRUE(fs::is_directory(seeds)) << seeds;
    // Thousands of short files: kept in memory, as truncating a file on disk
    // thousands of times is slow on some file systems.
    const int fd = memfd_create("cut.bmp", 0);
    ASSERT_GE(fd, 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto store = [&](const std::uint8_t* data, std::size_t size) {
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, data, size, 0), static_cast<ssize_t>(size));
    };
    int varieties = 0;
    for (const auto& entry : fs::directory_iterator(seeds)) {
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes whole = ReadBytes(entry.path());
        TBitmap loaded;
        store(whole.data(), whole.size());
        ASSERT_NO_THROW(loaded.LoadFromFile(path));
        ++varieties;
        const TBitmap before(2, 2, TPixelFormat::pf8bit);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            store(whole.data(), length);
            TBitmap bitmap = before;
            try {
                bitmap.LoadFromFile(path);
                ADD_FAILURE() << "accepted the first " << length << " of " << whole.size() << " bytes";
            } catch (const EKorvantaError& e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
            EXPECT_TRUE(bitmap == before);
        }
    }
    close(fd);
    EXPECT_GE(varieties, 10);
}
