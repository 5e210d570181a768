/*
 * Holds a picture as one block of bytes with a size, a pixel format and, at 1, 4 or 8 bits, a
 * palette, and reads and writes single pixels as colours. The constructors that take a size go
 * through allocate, which sets size, format and zeroed pixels, and then assignPalette, which
 * stores the palette and rebuilds the lookup derived from it. On a palette picture SetPixel asks
 * that lookup for an index, and GetPixel turns the index back into a colour. palette_ and lookup_
 * must change together, or the lookup would hand out indices that belong to another palette.
 */
#include "platform/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/BmpCodec.h"
#include "platform/Errors.h"
#include "platform/PixelSwap.h"
#include "platform/PopulatedMemory.h"

namespace korvanta {

namespace {

// 15/16-bit pictures keep the high bits of each value: 5 bits of red, green
// and blue, or 5-6-5. A value on the grid is the kept bits shifted back to the
// top with zeros below, the way a 16-bit BMP file's values read back.
constexpr std::uint8_t kMask5 = 0xF8;
// Green in 5-6-5 has one bit more: 135 (0x87) is kept as 132 (0x84), where kMask5 would give 128.
constexpr std::uint8_t kMask6 = 0xFC;

// For byte values the result is at most 3 * 255 * 255 = 195075, far inside an int.
int DistanceSquared(int red1, int green1, int blue1, int red2, int green2, int blue2)
{
    const int dr = red1 - red2;
    const int dg = green1 - green2;
    const int db = blue1 - blue2;
    return dr * dr + dg * dg + db * db;
}

TPalette MakeStandardPalette16()
{
    // The 16 colours of the classic 16-colour display, in the order of the
    // default 4-bit BMP palette: the dark colours (0-7) then the bright (8-15).
    static constexpr std::array<std::array<std::uint8_t, 3>, 16> kColors{{
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
        {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    }};
    TPalette palette;
    for (const auto& c : kColors) palette.push_back({c[0], c[1], c[2], 0});
    return palette;
}

TPalette MakeFixedPalette256()
{
    // The standard colours come first and so keep indices 0-15. The cube repeats some of them,
    // such as black at 16, but a search picks the lower index on a tie. A cube colour sits at 16 +
    // r + 6 * g + 36 * b.
    TPalette palette = StandardPalette16();
    // A 6 x 6 x 6 cube at levels 0, 51, ..., 255 (216 entries, red fastest).
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r)
                palette.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                   static_cast<std::uint8_t>(b * 51), 0});
    // 24 greys between the cube's six greys (0, 51, ..., 255), evenly spaced
    // inside each of the five gaps: 4 in the darkest, 5 in the others. Every
    // grey level then lies within 5 of a grey of the palette.
    for (int gap = 0; gap < 5; ++gap) {
        // 4 + 4 * 5 = 24 greys, which brings the total to 16 + 216 + 24 = 256, the most a byte
        // index can address.
        const int count = gap == 0 ? 4 : 5;
        for (int j = 1; j <= count; ++j) {
            // Adding half the divisor rounds to the nearest level. The first gap gives 10, 20, 31
            // and 41; the second gives 60, 68, 77, 85 and 94.
            const auto level = static_cast<std::uint8_t>(51 * gap + (51 * j + (count + 1) / 2) / (count + 1));
            palette.push_back({level, level, level, 0});
        }
    }
    return palette;
}

TPalette BlackAndWhite()
{
    return TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}};
}

// The palette a picture of the given palette format starts with, or takes when
// it is converted to that format.
TPalette DefaultPalette(TPixelFormat format)
{
    // Formats without a palette get an empty one, which makes the lookup answer -1.
    switch (format) {
    case TPixelFormat::pf1bit: return BlackAndWhite();
    case TPixelFormat::pf4bit: return StandardPalette16();
    case TPixelFormat::pf8bit: return FixedPalette256();
    default: return {};
    }
}

}  // namespace

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    // This is the depth of the colour values, not of the stored pixel: in memory such a pixel
    // takes 3 bytes, and the BMP encoder writes it as 16 bits.
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    return 0;
}

bool IsPaletteFormat(TPixelFormat format)
{
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

const TPalette& StandardPalette16()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The language runs this initialisation once even when threads race to it.
    static const TPalette palette = MakeStandardPalette16();
    return palette;
}

const TPalette& FixedPalette256()
{
    static const TPalette palette = MakeFixedPalette256();
    return palette;
}

// ---------------------------------------------------------------------------
// PaletteLookup

void TBitmap::PaletteLookup::Build(const TPalette& palette)
{
    // Everything is rebuilt from scratch, the memo included, because its remembered indices refer
    // to the previous palette.
    byGreen_.clear();
    byGreen_.reserve(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i)
        byGreen_.push_back({palette[i].Green, palette[i].Red, palette[i].Blue, static_cast<std::int32_t>(i)});
    std::stable_sort(byGreen_.begin(), byGreen_.end(),
                     [](const Entry& a, const Entry& b) { return a.green < b.green; });
    // Slot g holds the number of entries whose green is below g, which is also where a search for
    // g starts. With greens 0, 128 and 255, slot 0 holds 0, slots 1-128 hold 1, slots 129-255 hold
    // 2 and slot 256 holds 3.
    firstAtLeast_.assign(257, 0);
    std::size_t pos = 0;
    for (int g = 0; g <= 256; ++g) {
        while (pos < byGreen_.size() && byGreen_[pos].green < g) ++pos;
        firstAtLeast_[static_cast<std::size_t>(g)] = static_cast<std::uint16_t>(pos);
    }
    if (palette.empty()) {
        memoColor_.clear();
        memoIndex_.clear();
    } else {
        // The empty mark can never match a lookup, since NearestMemo clears the top byte of its
        // key.
        memoColor_.assign(kMemoSize, kMemoEmpty);
        memoIndex_.assign(kMemoSize, 0);
    }
}

// Exact search, without the memo. For (100, 100, 100) against black and white it starts at white,
// distance 72075, then steps down to black. The green difference alone, 10000, does not rule black
// out, and its distance of 30000 wins.
int TBitmap::PaletteLookup::Nearest(TColor color) const
{
    if (byGreen_.empty()) return -1;
    const int red = RedOf(color);
    const int green = GreenOf(color);
    const int blue = BlueOf(color);
    // Larger than any real distance, so the first entry considered is taken.
    int best = 1 << 30;
    int bestIndex = -1;
    auto consider = [&](const Entry& e) {
        const int d = DistanceSquared(red, green, blue, e.red, e.green, e.blue);
        // The index is compared explicitly because entries are visited in order of green, not of
        // index.
        if (d < best || (d == best && e.index < bestIndex)) {
            best = d;
            bestIndex = e.index;
        }
    };
    // Walk outwards from the entries whose green is closest. An entry whose
    // green difference alone exceeds the best distance cannot win, nor can any
    // entry further out; an equal one still can (ties go to the lowest index).
    const std::size_t start = firstAtLeast_[static_cast<std::size_t>(green)];
    for (std::size_t i = start; i < byGreen_.size(); ++i) {
        const int dg = byGreen_[i].green - green;
        if (dg * dg > best) break;
        consider(byGreen_[i]);
    }
    // Visits start - 1 down to 0. The test comes before the decrement takes effect, so a start of
    // 0 skips the loop instead of wrapping the unsigned counter.
    for (std::size_t i = start; i-- > 0;) {
        const int dg = green - byGreen_[i].green;
        if (dg * dg > best) break;
        consider(byGreen_[i]);
    }
    return bestIndex;
}

// Each colour has one slot, and a different colour that lands there simply replaces it, at the
// cost of another search later. The call writes to the memo, so SetPixel calls on one palette
// bitmap share state even when their pixels differ.
int TBitmap::PaletteLookup::NearestMemo(TColor color)
{
    if (memoColor_.empty()) return -1;
    const TColor key = color & 0x00FFFFFFu;
    // The product wraps at 32 bits and the shift leaves its top 12, a slot from 0 to 4095. Key 1
    // goes to slot 2531.
    const std::size_t slot = (key * 2654435761u) >> 20 & (kMemoSize - 1);
    if (memoColor_[slot] == key) return memoIndex_[slot];
    const int index = Nearest(key);
    memoColor_[slot] = key;
    memoIndex_[slot] = static_cast<std::uint8_t>(index);
    return index;
}

// ---------------------------------------------------------------------------
// TBitmap::PixelBuffer

TBitmap::PixelBuffer::PixelBuffer(std::size_t size) : size_(size)
{
    if (size == 0) return;
    // From the size of a huge page on, pixels are mapped from the system.
    if (size < kHugePageBytes) {
        // The trailing parentheses zero the bytes; without them the pixels would start with
        // undefined values.
        data_ = new std::uint8_t[size]();
        return;
    }
    data_ = MapOnHugePages(size);
    // Kept apart from size_: release passes this length to munmap, and a value above 0 marks the
    // memory as mapped rather than from the heap.
    mapped_ = HugePageSpan(size);
}

TBitmap::PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.size_)
{
    // An empty buffer has a null pointer, which memcpy must not be given even for 0 bytes.
    if (size_ > 0) std::memcpy(data_, other.data_, size_);
}

TBitmap::PixelBuffer& TBitmap::PixelBuffer::operator=(const PixelBuffer& other)
{
    // The copy is complete before the old pixels are released, so a failed allocation leaves this
    // buffer as it was. Both blocks exist for a moment.
    if (this != &other) *this = PixelBuffer(other);
    return *this;
}

TBitmap::PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

TBitmap::PixelBuffer& TBitmap::PixelBuffer::operator=(PixelBuffer&& other) noexcept
{
    // Without this test a self-move would release the very block it is about to take.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

TBitmap::PixelBuffer::~PixelBuffer() { release(); }

void TBitmap::PixelBuffer::release() noexcept
{
    // The two kinds of memory cannot be freed in each other's way. An empty buffer reaches
    // delete[] with a null pointer, which does nothing.
    if (mapped_ > 0) ::munmap(data_, mapped_);
    else delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

// ---------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap(TBitmap&& other) noexcept
{
    *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        format_ = std::exchange(other.format_, TPixelFormat::pf24bit);
        palette_ = std::exchange(other.palette_, TPalette{});
        pixels_ = std::exchange(other.pixels_, PixelBuffer{});
        lookup_ = std::exchange(other.lookup_, PaletteLookup{});
    }
    return *this;
}

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    allocate(width, height, format);
    assignPalette(DefaultPalette(format));
}

TBitmap::TBitmap(int width, int height, TPixelFormat format, TPalette palette)
{
    // Must run before checkPalette, which judges the palette by format_.
    allocate(width, height, format);
    checkPalette(palette);
    assignPalette(std::move(palette));
}

void TBitmap::allocate(int width, int height, TPixelFormat format)
{
    if (width < 0 || height < 0)
        throw EInvalidOperation("A picture cannot have a negative size (" + std::to_string(width) + " x " +
                                std::to_string(height) + ").");
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and slip under the limit.
    if (std::int64_t{width} * std::int64_t{height} > kMaxPixelCount)
        throw EInvalidOperation("A picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels is larger than the limit of " + std::to_string(kMaxPixelCount) +
                                " pixels.");
    width_ = width;
    height_ = height;
    // Set before the buffer is made, because BytesPerPixel reads it.
    format_ = format;
    pixels_ = PixelBuffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                          static_cast<std::size_t>(BytesPerPixel()));
}

int TBitmap::BytesPerPixel() const
{
    if (IsPaletteFormat(format_)) return 1;
    return format_ == TPixelFormat::pf32bit ? 4 : 3;
}

void TBitmap::assignPalette(TPalette palette)
{
    palette_ = std::move(palette);
    lookup_.Build(palette_);
}

int TBitmap::NearestPaletteIndex(TColor color) const { return lookup_.Nearest(color); }

TColor TBitmap::GetPixel(int x, int y) const
{
    // As unsigned, a negative coordinate becomes a huge number, so one comparison covers both
    // ends; an empty picture rejects every position.
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
        return kColorOutside;
    const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    if (IsPaletteFormat(format_)) {
        // The index is not checked here, so code that writes through Bits() or ScanLine() must
        // keep it below the palette's size.
        const TPaletteEntry& e = palette_[pixels_[pixel]];
        return MakeColor(e.Red, e.Green, e.Blue);
    }
    const std::uint8_t* p = pixels_.data() + pixel * static_cast<std::size_t>(BytesPerPixel());
    return MakeColor(p[0], p[1], p[2]);
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(width_) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(height_))
        return;
    const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    switch (format_) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        pixels_[pixel] = static_cast<std::uint8_t>(lookup_.NearestMemo(color));
        return;
    case TPixelFormat::pf15bit: {
        std::uint8_t* p = pixels_.data() + pixel * 3;
        p[0] = RedOf(color) & kMask5;
        p[1] = GreenOf(color) & kMask5;
        p[2] = BlueOf(color) & kMask5;
        return;
    }
    case TPixelFormat::pf16bit: {
        std::uint8_t* p = pixels_.data() + pixel * 3;
        p[0] = RedOf(color) & kMask5;
        p[1] = GreenOf(color) & kMask6;
        p[2] = BlueOf(color) & kMask5;
        return;
    }
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: {
        std::uint8_t* p = pixels_.data() + pixel * static_cast<std::size_t>(BytesPerPixel());
        // The fourth byte of a 32-bit pixel is left untouched.
        p[0] = RedOf(color);
        p[1] = GreenOf(color);
        p[2] = BlueOf(color);
        return;
    }
    }
}

void TBitmap::checkPalette(const TPalette& palette) const
{
    if (!IsPaletteFormat(format_))
        throw EInvalidOperation("Only a picture of 1, 4 or 8 bits per pixel has a palette; this one has " +
                                std::to_string(BitsPerPixel(format_)) + " bits per pixel.");
    // 2, 16 or 256 entries, so an index always fits the byte a pixel takes.
    const std::size_t limit = std::size_t{1} << BitsPerPixel(format_);
    if (palette.empty() || palette.size() > limit)
        throw EInvalidOperation("A palette for " + std::to_string(BitsPerPixel(format_)) +
                                " bits per pixel takes 1 to " + std::to_string(limit) + " entries, not " +
                                std::to_string(palette.size()) + ".");
}

void TBitmap::SetPalette(TPalette palette)
{
    // Checked while palette_ is still in place, so a refused palette leaves the picture unchanged.
    checkPalette(palette);
    // Pixels hold at most 256 distinct indices: map each old entry once.
    const TPalette old = std::move(palette_);
    // Must precede the loop below, whose searches have to run over the new palette. Going from
    // {black, white} to {white, black} gives remap[0] = 1 and remap[1] = 0.
    assignPalette(std::move(palette));
    std::array<std::uint8_t, 256> remap{};
    for (std::size_t i = 0; i < old.size(); ++i)
        remap[i] = static_cast<std::uint8_t>(lookup_.Nearest(MakeColor(old[i].Red, old[i].Green, old[i].Blue)));
    RemapBytes(pixels_.data(), pixels_.size(), remap);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    // Besides saving work, this keeps a picture's own palette: the conversion below would replace
    // it with the default one.
    if (format == format_) return;
    // Starts with the default palette of the target format and zeroed pixels, so a picture
    // converted to 32 bits has 0 in each fourth byte. Old and new pixels are both in memory until
    // the final move.
    TBitmap converted(width_, height_, format);
    // Each pixel goes through the target's own SetPixel, which holds the rules
    // of the target format (nearest palette colour, the 15/16-bit grid).
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) converted.SetPixel(x, y, GetPixel(x, y));
    *this = std::move(converted);
}

void TBitmap::LoadFromFile(const std::string& path, TGauge* progress)
{
    TBitmap loaded = LoadBmp(path, progress);
    *this = std::move(loaded);
}

void TBitmap::SaveToFile(const std::string& path, const TSaveOptions& options) const { SaveBmp(*this, path, options); }

}  // namespace korvanta
