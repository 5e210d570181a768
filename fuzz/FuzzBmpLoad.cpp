// Loads arbitrary bytes as a BMP picture. A refusal must be one of the core's
// errors; a picture that loads must keep the bitmap's invariants, and saving it
// and loading the saved file must give back the same pixels. Where the bytes
// have the plain layout that korvanta-cli streams without the codec, the codec
// must accept them too and decode the very rows the layout names.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "FuzzSupport.h"
#include "platform/Bitmap.h"
#include "platform/BmpLayout.h"
#include "platform/Errors.h"

using namespace korvanta;

namespace {

// Round trips of pictures above this many pixels are skipped: writing and
// comparing millions of pixels per input would slow the search to a crawl, and
// the saver's code does not depend on the picture's size.
constexpr std::int64_t kRoundTripPixelLimit = std::int64_t{1} << 20;

[[noreturn]] void fail(const char* what, const TBitmap& bitmap)
{
    std::fprintf(stderr, "fuzz_bmp_load: %s (%d x %d, %d bits per pixel)\n", what, bitmap.Width(),
                 bitmap.Height(), BitsPerPixel(bitmap.PixelFormat()));
    std::abort();
}

void checkInvariants(const TBitmap& bitmap)
{
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) fail("loaded picture without pixels", bitmap);
    const std::int64_t pixels = std::int64_t{bitmap.Width()} * bitmap.Height();
    if (pixels > kMaxPixelCount) fail("loaded picture above the pixel cap", bitmap);
    if (bitmap.SizeInBytes() != static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bitmap.BytesPerPixel()))
        fail("pixel buffer size does not match the dimensions", bitmap);
    if (IsPaletteFormat(bitmap.PixelFormat())) {
        const std::size_t entries = bitmap.Palette().size();
        const std::size_t limit = std::size_t{1} << BitsPerPixel(bitmap.PixelFormat());
        if (entries == 0 || entries > limit) fail("palette size outside 1 .. 2^bpp", bitmap);
        const std::uint8_t* bits = bitmap.Bits();
        for (std::size_t i = 0; i < bitmap.SizeInBytes(); ++i)
            if (bits[i] >= entries) fail("palette index beyond the palette", bitmap);
    } else if (!bitmap.Palette().empty()) {
        fail("palette on a format without one", bitmap);
    }
}

// The plain layout's rows, read as stored, against the decoded picture.
void checkPlainLayout(const std::uint8_t* data, std::size_t size, const bmp::TPlainLayout& layout, const TBitmap& bitmap)
{
    if (bitmap.Width() != layout.Width || bitmap.Height() != layout.Height) fail("plain layout of another size", bitmap);
    const std::size_t bytes = static_cast<std::size_t>(layout.BitCount / 8);
    for (int y = 0; y < layout.Height; ++y) {
        const std::size_t row = static_cast<std::size_t>(layout.RowOffset(y));
        if (row + static_cast<std::size_t>(layout.RowBytes()) > size) fail("plain layout past the end of the file", bitmap);
        for (int x = 0; x < layout.Width; ++x) {
            const std::uint8_t* p = data + row + bytes * static_cast<std::size_t>(x);
            if (bitmap.GetPixel(x, y) != MakeColor(p[2], p[1], p[0])) fail("plain layout names other pixels", bitmap);
        }
    }
}

bool samePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::MemoryFile input;
    static fuzz::ScratchFile saved("saved.bmp");
    if (fuzz::ClaimsHugeAcceptablePicture(data, size)) return 0;

    // A refused file must leave the bitmap as it was.
    static const TBitmap before(2, 1, TPixelFormat::pf4bit);
    TBitmap bitmap = before;
    const auto plain = bmp::FindPlainLayout(std::span<const std::uint8_t>(data, size), size);
    try {
        bitmap.LoadFromFile(input.Write(data, size));
    } catch (const EKorvantaError&) {
        if (!(bitmap == before)) fail("a refused load changed the bitmap", bitmap);
        if (plain) fail("a plain layout the codec refuses", bitmap);
        return 0;
    }
    checkInvariants(bitmap);
    if (plain) checkPlainLayout(data, size, *plain, bitmap);
    if (std::int64_t{bitmap.Width()} * bitmap.Height() > kRoundTripPixelLimit) return 0;

    bitmap.SaveToFile(saved.Path());  // a failure to save our own picture is a fault: let it escape
    TBitmap again;
    again.LoadFromFile(saved.Path());
    checkInvariants(again);
    if (!samePixels(bitmap, again)) fail("pixels changed by a save and load", bitmap);
    // Formats are kept, except that 15-bit pictures are written as 16-bit ones.
    const bool formatKept = again.PixelFormat() == bitmap.PixelFormat() ||
                            (bitmap.PixelFormat() == TPixelFormat::pf15bit && again.PixelFormat() == TPixelFormat::pf16bit);
    if (!formatKept) fail("pixel format changed by a save and load", bitmap);
    return 0;
}
