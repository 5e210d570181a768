// Reveals from arbitrary pictures with arbitrary passphrases, the content
// read into memory. Whatever the picture holds, the reveal must keep to the
// plausibility rules, allocate no more than the picture's capacity could
// justify, leave the picture unchanged, and read exactly the bytes that the
// per-pixel walk (the definition of a hidden bit) reads.
//
// Input: byte 0 holds the passphrase's length in its low 5 bits and the kind
// of picture in its high 3 bits; the passphrase follows, then the picture.
//   high bits 000:  the rest is a BMP file, loaded by the codec;
//   any other:      a picture built directly, so that the search reaches the
//                   record without the codec in the way: two bytes give
//                   width - 1 and height - 1, the rest fills the pixel buffer
//                   in its own layout (missing bytes are 0); the high bits
//                   modulo 4 choose 24-bit, 32-bit, 8-bit with the fixed
//                   palette or 4-bit with the standard palette.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/Gauge.h"

using namespace korvanta;

namespace {

// Live bytes allocated while a reveal runs, and their peak.
bool counting = false;
std::int64_t liveBytes = 0;
std::int64_t peakBytes = 0;

void mallocHook(const volatile void*, std::size_t size)
{
    if (!counting) return;
    liveBytes += static_cast<std::int64_t>(size);
    peakBytes = std::max(peakBytes, liveBytes);
}

void freeHook(const volatile void* pointer)
{
    if (!counting || pointer == nullptr) return;
    liveBytes -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

[[noreturn]] void fail(const char* what, const TBitmap& bitmap, const TExtractResult& result)
{
    std::fprintf(stderr,
                 "fuzz_reveal: %s (%d x %d, %d bits per pixel; name length %d, size read %d, size %d, fallback %d)\n",
                 what, bitmap.Width(), bitmap.Height(), BitsPerPixel(bitmap.PixelFormat()), result.NameLengthRead,
                 result.SizeRead, result.DataSize, result.UsedFallback ? 1 : 0);
    std::abort();
}

bool buildPicture(unsigned kind, const std::uint8_t* data, std::size_t size, TBitmap& bitmap)
{
    if (size < 2) return false;
    const int width = data[0] + 1;
    const int height = data[1] + 1;
    data += 2;
    size -= 2;
    static constexpr TPixelFormat formats[] = {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit,
                                               TPixelFormat::pf4bit};
    bitmap = TBitmap(width, height, formats[kind & 3]);
    std::uint8_t* bits = bitmap.Bits();
    const std::size_t n = std::min(size, bitmap.SizeInBytes());
    std::memcpy(bits, data, n);
    if (IsPaletteFormat(bitmap.PixelFormat())) {
        const std::size_t entries = bitmap.Palette().size();
        for (std::size_t i = 0; i < n; ++i) bits[i] = static_cast<std::uint8_t>(bits[i] % entries);
    }
    return true;
}

void checkReveal(const TBitmap& bitmap, std::string_view passphrase)
{
    const std::int64_t capacity = CapacityOf(bitmap);
    const bool small = std::int64_t{bitmap.Width()} * bitmap.Height() <= (std::int64_t{1} << 20);
    const TBitmap before = small ? bitmap : TBitmap();

    TFallbackSizeGenerator fallback;  // one per input, so that runs repeat
    TOperationEngine engine(fallback);
    TKeystream keystream;
    TSilentProgressHost host;
    TExtractResult result;
    bool refused = false;

    liveBytes = peakBytes = 0;
    counting = true;
    try {
        keystream.init_PRNG(passphrase);
        engine.StartWalk(bitmap);
        engine.ExtractFile(bitmap, keystream, host, result);
    } catch (const EKorvantaError&) {
        refused = true;
    }
    counting = false;
    keystream.Close_PRNG();

    // Growing a vector may briefly hold two buffers; everything else is small.
    if (peakBytes > 2 * std::max<std::int64_t>(capacity, 0) + (std::int64_t{1} << 20))
        fail("allocated beyond the picture's capacity", bitmap, result);

    if (result.StoredName.size() > static_cast<std::size_t>(kMaxStoredNameLength))
        fail("name longer than 12 bytes", bitmap, result);
    const std::size_t expectedName =
        result.NameLengthRead > kMaxStoredNameLength ? 8 : static_cast<std::size_t>(result.NameLengthRead);
    if (result.StoredName.size() != expectedName) fail("name length differs from the length byte", bitmap, result);

    const std::int64_t magnitude = result.SizeRead < 0 ? -std::int64_t{result.SizeRead} : result.SizeRead;
    const bool plausible = result.SizeRead == INT32_MIN || magnitude <= capacity - 16;
    if (plausible == result.UsedFallback) fail("plausibility rule not applied", bitmap, result);
    if (plausible && result.DataSize != result.SizeRead) fail("plausible size replaced", bitmap, result);
    if (!plausible && (result.DataSize < 1 || result.DataSize > std::max<std::int64_t>(1, capacity / 2)))
        fail("fallback size outside 1 .. C / 2", bitmap, result);

    if (result.DataSize < 0) {
        if (!refused) fail("negative size not refused", bitmap, result);
        if (!result.Content.empty()) fail("content read for a negative size", bitmap, result);
    } else {
        if (refused) fail("reveal refused a size it accepted", bitmap, result);
        if (result.Content.size() != static_cast<std::size_t>(result.DataSize))
            fail("content length differs from the size", bitmap, result);
    }
    if (small && !(bitmap == before)) fail("reveal changed the picture", bitmap, result);

    // The per-pixel walk reads the same content bytes after the header.
    if (!refused && small && result.DataSize <= (1 << 16)) {
        TOperationEngine walker(fallback);
        walker.StartWalk(bitmap);
        const std::size_t headerBytes = 1 + result.StoredName.size() + 4;
        for (std::size_t i = 0; i < headerBytes; ++i) walker.ExtractByte(bitmap);
        for (std::size_t i = 0; i < result.Content.size(); ++i)
            if (walker.ExtractByte(bitmap) != result.Content[i])
                fail("content differs from the per-pixel walk", bitmap, result);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile input;
    if (size < 1) return 0;
    const unsigned kind = data[0] >> 5;
    const std::size_t passphraseLength = std::min<std::size_t>(data[0] & 0x1Fu, size - 1);
    const std::string_view passphrase(reinterpret_cast<const char*>(data + 1), passphraseLength);
    const std::uint8_t* picture = data + 1 + passphraseLength;
    const std::size_t pictureSize = size - 1 - passphraseLength;

    TBitmap bitmap;
    if (kind == 0) {
        if (fuzz::ClaimsHugeAcceptablePicture(picture, pictureSize)) return 0;
        try {
            bitmap.LoadFromFile(input.Write(picture, pictureSize));
        } catch (const EKorvantaError&) {
            return 0;
        }
    } else if (!buildPicture(kind, picture, pictureSize, bitmap)) {
        return 0;
    }
    checkReveal(bitmap, passphrase);
    return 0;
}
