// Decodes arbitrary bytes as a PNG picture. A refusal must be one of the
// core's errors; a picture that decodes must keep the bitmap's invariants, and
// encoding it with its metadata and decoding that must give back the same
// bitmap and metadata.
//
// Every chunk carries a checksum, so nearly every mutation of a chunk would be
// refused at its checksum and never reach the code behind it. Inputs of even
// length therefore get their chunks' checksums recomputed first; inputs of odd
// length are decoded as they are, checksums and all.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include <zlib.h>

#include "platform/Bitmap.h"
#include "platform/Errors.h"
#include "platform/PngCodec.h"

using namespace korvanta;

namespace {

// Round trips of pictures above this many pixels are skipped: encoding
// millions of pixels per input would slow the search to a crawl, and the
// encoder's code does not depend on the picture's size.
constexpr std::int64_t kRoundTripPixelLimit = std::int64_t{1} << 20;

[[noreturn]] void fail(const char* what, const TBitmap& bitmap)
{
    std::fprintf(stderr, "fuzz_png_load: %s (%d x %d, %d bits per pixel)\n", what, bitmap.Width(), bitmap.Height(),
                 BitsPerPixel(bitmap.PixelFormat()));
    std::abort();
}

void checkInvariants(const TBitmap& bitmap)
{
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) fail("decoded picture without pixels", bitmap);
    const std::int64_t pixels = std::int64_t{bitmap.Width()} * bitmap.Height();
    if (pixels > kMaxPixelCount) fail("decoded picture above the pixel cap", bitmap);
    const TPixelFormat format = bitmap.PixelFormat();
    if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit)
        fail("decoded to a format the codec never gives", bitmap);
    if (format == TPixelFormat::pf8bit) {
        const std::size_t entries = bitmap.Palette().size();
        if (entries == 0 || entries > 256) fail("palette size outside 1 .. 256", bitmap);
        const std::uint8_t* bits = bitmap.Bits();
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i)
            if (bits[i] >= entries) fail("palette index beyond the palette", bitmap);
    }
}

std::uint32_t loadBig32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Rewrites the checksum of every whole chunk after the 8-byte signature.
void fixChecksums(std::vector<std::uint8_t>& file)
{
    for (std::size_t at = 8; file.size() - at >= 12;) {
        const std::uint64_t length = loadBig32(&file[at]);
        if (length > file.size() - at - 12) break;
        const auto crc = static_cast<std::uint32_t>(crc32(0, &file[at + 4], static_cast<uInt>(length + 4)));
        std::uint8_t* out = &file[at + 8 + length];
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size);
    if (size % 2 == 0 && size >= 8) fixChecksums(file);
    TPngPicture picture;
    try {
        picture = DecodePng(file, "fuzz.png");
    } catch (const EKorvantaError&) {
        return 0;
    }
    checkInvariants(picture.Bitmap);
    if (std::int64_t{picture.Bitmap.Width()} * picture.Bitmap.Height() > kRoundTripPixelLimit) return 0;

    // A failure to encode or read back our own picture is a fault: let it escape.
    const std::vector<std::uint8_t> encoded = EncodePng(picture.Bitmap, picture.Metadata);
    const TPngPicture again = DecodePng(encoded, "fuzz-again.png");
    if (!(again.Bitmap == picture.Bitmap)) fail("bitmap changed by an encode and decode", picture.Bitmap);
    if (!(again.Metadata == picture.Metadata)) fail("metadata changed by an encode and decode", picture.Bitmap);
    return 0;
}
